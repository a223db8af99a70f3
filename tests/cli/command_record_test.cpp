// The record a command leaves: its outcome by the failure's status, the
// messages without a secret the command knows, and a record ended when
// something else than a Failure ends the command.
#include "app/cli/command_record.h"
#include "app/store/operation_records.h"
#include "platform/host.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace ovrel::cli {
namespace {

TEST(CommandRecord, AFailuresStatusGivesItsOutcome) {
    struct Case {
        ExitStatus status;
        store::Outcome outcome;
    };
    const Case cases[] = {
        {ExitStatus::refused, store::Outcome::refused},
        {ExitStatus::module, store::Outcome::stopped_answering},
        {ExitStatus::transfer, store::Outcome::stopped_answering},
        {ExitStatus::port, store::Outcome::failed},
        {ExitStatus::write, store::Outcome::failed},
        {ExitStatus::package, store::Outcome::failed},
        {ExitStatus::cloud, store::Outcome::failed},
        {ExitStatus::internal, store::Outcome::failed},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome_of(c.status), c.outcome) << static_cast<int>(c.status);
}

#ifndef _WIN32
class CommandRecordInStore : public ::testing::Test {
protected:
    ovrel::test::TempDir data{"cli-record"};
    std::ostringstream printed;
    std::ostringstream errors;
    Output out{false, printed, errors};

    // The program's folder under a data folder of the test's own; the test
    // runs alone in its process, before any thread.
    void SetUp() override { setenv("XDG_DATA_HOME", data.path().c_str(), 1); }  // NOLINT(concurrency-mt-unsafe)
    void TearDown() override { unsetenv("XDG_DATA_HOME"); }                     // NOLINT(concurrency-mt-unsafe)

    std::vector<store::OperationRecord> records() {
        store::LocalStore local(store::LocalStore::default_folder(), store::LocalStore::Access::read_only);
        return store::list_records(local, {});
    }
};

TEST_F(CommandRecordInStore, AFailureEndsTheRecordWithoutTheSecretsItWasToldOf) {
    {
        CommandSnapshots snapshots(out);
        CommandRecord record(snapshots, store::Operation::save, "/dev/ttyUSB7");
        ASSERT_EQ(records().at(0).outcome, store::Outcome::started) << "begun before the work";
        record.never_keep("s3cret");
        record.never_keep("");
        EXPECT_THROW(record.run([] {
            throw Failure{ExitStatus::refused,
                          {"monitorPass would not be stored as given (the module would hold \"s3cret\").\n",
                           "Nothing was written.\n"}};
        }),
                     Failure);
    }
    const auto found = records();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].outcome, store::Outcome::refused);
    EXPECT_EQ(found[0].message,
              "monitorPass would not be stored as given (the module would hold \"(hidden)\").\nNothing was written.\n");
    EXPECT_EQ(found[0].operator_name, platform::user_name());
    EXPECT_EQ(found[0].port, "/dev/ttyUSB7");
    EXPECT_EQ(found[0].host, platform::host_name());
}

TEST_F(CommandRecordInStore, AnythingElseThatEndsTheCommandEndsTheRecordAsFailed) {
    try {
        CommandSnapshots snapshots(out);
        CommandRecord record(snapshots, store::Operation::provision, "/dev/ttyUSB7");
        record.signed_in("installer@example.com");
        record.run([] { throw std::runtime_error("no memory"); });
    } catch (const std::runtime_error&) {
    }
    const auto found = records();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].outcome, store::Outcome::failed);
    EXPECT_EQ(found[0].message, "An unexpected failure ended the command.\n");
    EXPECT_EQ(found[0].operator_name, "installer@example.com");
}
#endif

}  // namespace
}  // namespace ovrel::cli
