// One operation's record from start to end: ended exactly once, with the
// last failure noted, and never failing the work when its writer throws.
#include "app/store/operation_records.h"
#include "app/workflow/operation_recorder.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace ovrel {
namespace {

using store::Outcome;

// Keeps in memory what the recorder hands to its writer. The lambdas capture this object by
// pointer, so a Written must outlive the recorder using it; the tests declare it first for that
// reason.
struct Written {
    std::vector<store::OperationRecord> begun;
    std::vector<store::OperationRecord> ended;
    bool throws = false;

    // The id returned for a begun record is the vector's size after the push, so the first record
    // gets 1, the id its ended record must carry. Both calls throw before they store, so a failed
    // write leaves no entry. The flag is read at each call, not when the writer is made.
    RecordWriter writer() {
        return {[this](const store::OperationRecord& r) -> std::int64_t {
                    if (throws) throw std::runtime_error("disk full");
                    begun.push_back(r);
                    return static_cast<std::int64_t>(begun.size());
                },
                [this](const store::OperationRecord& r) {
                    if (throws) throw std::runtime_error("disk full");
                    ended.push_back(r);
                }};
    }
};

// The MAC address and the firmware reply carry the line end "\r\n", so that the tests show it
// stripped in the record, while the settings digest is taken over both strings with their "\n"
// kept.
module_steps::ReadOut read_module() {
    module_steps::ReadOut readout;
    readout.serial_read = "QV24000123";
    readout.unit.mac_address = "00:1A:2B:3C:4D:5E\r\n";
    readout.firmware_reply = "QV-2.4.1\r\n";
    readout.network_string = "n\n";
    readout.monitoring_string = "m\n";
    return readout;
}

TEST(OperationRecorder, EndsOnceWithTheLastFailureNoted) {
    Written written;
    {
        // The inner scope destroys the recorder before the ended records are counted, so a second
        // end written by the destructor would show up too.
        OperationRecorder recorder(written.writer());
        recorder.note(Outcome::failed, "before any record");  // nothing open: dropped
        recorder.begin(store::Operation::save, {"op@example.com", "/dev/ttyUSB0", {"0403", "6001", "S1"}},
                       read_module());
        ASSERT_EQ(written.begun.size(), 1u);
        const store::OperationRecord& begun = written.begun[0];
        EXPECT_EQ(begun.outcome, Outcome::started);
        EXPECT_EQ(begun.mac, "00:1A:2B:3C:4D:5E");
        EXPECT_EQ(begun.firmware_before, "QV-2.4.1");
        EXPECT_EQ(begun.settings_digest_before, store::settings_digest("n\n", "m\n"));
        EXPECT_EQ(begun.adapter_serial, "S1");
        recorder.note({module_steps::StepFailure::not_taken, {"Failed to set network settings.\n"}});
        // The later note replaces the earlier one: no_answer gives stopped_answering, and its two
        // lines are joined into one message.
        recorder.note({module_steps::StepFailure::no_answer, {"Failed to get Serial number.\n", "Nothing.\n"}});
        // The argument is only the outcome for when nothing was noted; here the noted failure wins
        // over cancelled.
        recorder.end_as_noted(Outcome::cancelled);
        recorder.end_as_noted(Outcome::cancelled);  // already ended
        recorder.end(Outcome::done, "", read_module(), "");
    }
    ASSERT_EQ(written.ended.size(), 1u);
    const store::OperationRecord& ended = written.ended[0];
    EXPECT_EQ(ended.id, 1);
    EXPECT_EQ(ended.outcome, Outcome::stopped_answering);
    EXPECT_EQ(ended.message, "Failed to get Serial number.\nNothing.\n");
    EXPECT_EQ(ended.settings_digest_after, "") << "an end as noted knows nothing of the settings after";
    EXPECT_FALSE(ended.ended_at.empty());
}

TEST(OperationRecorder, ALostLinkIsAModuleThatStoppedAnswering) {
    Written written;
    OperationRecorder recorder(written.writer());
    recorder.begin(store::Operation::save, {}, {});
    // With the second argument true, even a not_taken step ends as stopped_answering.
    recorder.note({module_steps::StepFailure::not_taken, {"Failed to set monitor settings.\n"}}, true);
    // The record was begun with an empty readout, so the serial number checked below can come only
    // from the one passed here.
    recorder.end_as_noted(Outcome::cancelled, read_module());
    ASSERT_EQ(written.ended.size(), 1u);
    EXPECT_EQ(written.ended[0].outcome, Outcome::stopped_answering);
    EXPECT_EQ(written.ended[0].serial, "QV24000123") << "the identity learned on the way";
}

TEST(OperationRecorder, NothingNotedEndsAsTheCallerSaysAndAnOpenOneEndsAtTheEnd) {
    Written written;
    {
        OperationRecorder recorder(written.writer());
        recorder.begin(store::Operation::read_out, {}, {});
        recorder.end_as_noted(Outcome::cancelled);
        recorder.begin(store::Operation::firmware_update, {}, read_module());
        // Beginning while a record is open first ends that one as failed, and the scope's end does
        // the same to this one. The ended records are therefore cancelled, failed, failed, in the
        // order they were begun.
        recorder.begin(store::Operation::read_out, {}, {});  // the update was never ended
    }
    ASSERT_EQ(written.ended.size(), 3u);
    EXPECT_EQ(written.ended[0].outcome, Outcome::cancelled);
    EXPECT_EQ(written.ended[0].message, "");
    EXPECT_EQ(written.ended[1].operation, store::Operation::firmware_update);
    EXPECT_EQ(written.ended[1].outcome, Outcome::failed);
    EXPECT_EQ(written.ended[2].operation, store::Operation::read_out);
    EXPECT_EQ(written.ended[2].outcome, Outcome::failed);
}

TEST(OperationRecorder, AWriterThatThrowsChangesNothingForTheCaller) {
    Written written;
    written.throws = true;
    OperationRecorder recorder(written.writer());
    EXPECT_NO_THROW(recorder.begin(store::Operation::save, {}, read_module()));
    // The record counts as open although the writer threw and gave no id.
    EXPECT_TRUE(recorder.open());
    EXPECT_NO_THROW(recorder.end(Outcome::done, "ok", read_module(), "QV-2.4.1"));
    EXPECT_FALSE(recorder.open());
    OperationRecorder without_writer;
    EXPECT_NO_THROW(without_writer.begin(store::Operation::save, {}, {}));
    EXPECT_NO_THROW(without_writer.end_as_noted(Outcome::done));
}

}  // namespace
}  // namespace ovrel
