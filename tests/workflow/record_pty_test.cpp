// The record of operations the window's machine writes: one record for each
// read-out, save and firmware update, begun as it starts and ended with the
// outcome and the message the installer was shown, for every way one ends.
// The store is the real one, in a folder of the test's own.
#include "app/services/snapshot_keeper.h"
#include "app/store/operation_records.h"
#include "app/store/snapshots.h"
#include "ovrel/build_settings.h"
#include "platform/host.h"
#include "tests/workflow/machine_fixture.h"

#include <functional>

namespace ovrel::test {
namespace {

using store::Operation;
using store::OperationRecord;
using store::Outcome;

constexpr const char* installer = "installer@example.com";

class RecordsOnPty : public MachineOnPty {
protected:
    TempDir store_dir{"records"};

    UpdateServices services() override {
        UpdateServices with_store = fakes.services();
        auto keeper = std::make_shared<SnapshotKeeper>(
            store_dir.path(), [](const std::string& text) { ADD_FAILURE() << "the store said: " << text; });
        with_store.keep_snapshot = SnapshotKeeper::callback(keeper);
        with_store.record = SnapshotKeeper::record_writer(keeper);
        return with_store;
    }

    void machine_made() override { machine->set_operator(installer); }

    std::vector<OperationRecord> records() {
        store::LocalStore store(store_dir.path());
        return store::list_records(store, {});
    }

    // The records once there are `count` and none is still under way: a
    // failed run offers Connect again just before it ends its record.
    std::vector<OperationRecord> ended_records(std::size_t count) {
        const auto deadline = Clock::now() + 5s;
        std::vector<OperationRecord> found;
        do {
            found = records();
            const bool all_ended = std::none_of(found.begin(), found.end(),
                                                [](const OperationRecord& r) { return r.outcome == Outcome::started; });
            if (found.size() >= count && all_ended) break;
            std::this_thread::sleep_for(5ms);
        } while (Clock::now() < deadline);
        return found;
    }

    std::int64_t newest_snapshot_id(const std::string& serial) {
        store::LocalStore store(store_dir.path());
        const auto newest = store::newest_snapshot(store, serial);
        return newest ? newest->id : -1;
    }

    // The text of the last message the view showed since `from`; empty if none.
    std::string last_message(std::size_t from) {
        const Events messages = view.filtered({"message:"}, from);
        return messages.empty() ? std::string() : messages.back().substr(std::string("message:").size());
    }
};

std::string digest_of(const std::string& network, const std::string& monitoring) {
    // The strings as the link returns them, with their line ends.
    return store::settings_digest(network + "\n", monitoring + "\n");
}

TEST_F(RecordsOnPty, ReadOutSaveAndUpdateEachLeaveOneDoneRecord) {
    const tools::ModuleContents contents;
    ASSERT_GE(read_out(), 0);
    std::vector<OperationRecord> found = ended_records(1);
    ASSERT_EQ(found.size(), 1u);
    const OperationRecord read = found[0];
    EXPECT_EQ(read.operation, Operation::read_out);
    EXPECT_EQ(read.outcome, Outcome::done);
    EXPECT_EQ(read.message, "");
    EXPECT_EQ(read.operator_name, installer);
    EXPECT_EQ(read.port, module.port_path());
    EXPECT_EQ(read.tool_version, build_settings::program_version);
    EXPECT_EQ(read.host, platform::host_name());
    EXPECT_EQ(read.serial, contents.serial);
    EXPECT_EQ(read.mac, contents.mac);
    EXPECT_EQ(read.firmware_before, contents.firmware);
    EXPECT_EQ(read.firmware_after, contents.firmware);
    EXPECT_EQ(read.settings_digest_before, digest_of(contents.network, contents.monitoring));
    EXPECT_EQ(read.settings_digest_after, read.settings_digest_before);
    EXPECT_EQ(read.snapshot_id, std::optional<std::int64_t>(newest_snapshot_id(contents.serial)));
    EXPECT_FALSE(read.started_at.empty());
    EXPECT_GE(read.ended_at, read.started_at);
    EXPECT_GE(read.duration_ms, 0);
    // A pseudo-terminal has no USB adapter behind it.
    EXPECT_EQ(read.adapter_vendor_id + read.adapter_product_id + read.adapter_serial, "");

    network_settings edited = machine->net_record();
    edited.primary_dns = "10.0.0.9";
    std::size_t from = view.size();
    ASSERT_TRUE(machine->requestSave(edited, machine->mon_record()));
    ASSERT_TRUE(run_ended(from));
    found = ended_records(2);
    ASSERT_EQ(found.size(), 2u);
    const OperationRecord& save = found[0];
    EXPECT_EQ(save.operation, Operation::save);
    EXPECT_EQ(save.outcome, Outcome::done);
    EXPECT_EQ(save.message, last_message(from));
    EXPECT_EQ(save.settings_digest_before, read.settings_digest_before);
    EXPECT_EQ(save.settings_digest_after, digest_of(edited.get_string(), contents.monitoring));
    EXPECT_EQ(save.firmware_after, contents.firmware);
    EXPECT_GT(*save.snapshot_id, *read.snapshot_id) << "the snapshot before the save";

    ASSERT_GE(read_out(), 0);
    from = view.size();
    ASSERT_TRUE(machine->OnUpdate());
    ASSERT_TRUE(run_ended(from, 20s));
    found = ended_records(4);
    ASSERT_EQ(found.size(), 4u);
    const OperationRecord& update = found[0];
    EXPECT_EQ(update.operation, Operation::firmware_update);
    EXPECT_EQ(update.outcome, Outcome::done);
    EXPECT_EQ(update.message, last_message(from));
    EXPECT_EQ(update.firmware_before, contents.firmware);
    EXPECT_EQ(update.firmware_after, latest_offered.version_name);
    EXPECT_EQ(update.snapshot_id, std::optional<std::int64_t>(newest_snapshot_id(contents.serial)));
    EXPECT_EQ(found[1].operation, Operation::read_out);
}

// Every way an operation fails: the record says how, with the text the
// installer was shown, and there is exactly one record per operation.
TEST_F(RecordsOnPty, EachFailureEndsItsRecordWithItsOutcomeAndMessage) {
    struct Case {
        const char* name;
        Operation operation;
        // Faults for the module before the operation, and anything else to set.
        std::function<void(tools::VirtualModule&, FakeServices&)> arrange;
        Outcome outcome;
    };
    auto save_faults = [](const tools::ModuleFaults& faults) {
        return [faults](tools::VirtualModule& m, FakeServices&) { m.set_faults(faults); };
    };
    tools::ModuleFaults pulled_at_monitoring;
    pulled_at_monitoring.pull_after_exchanges = 8;
    tools::ModuleFaults pulled_at_read_back;
    pulled_at_read_back.pull_after_exchanges = 9;
    tools::ModuleFaults refusing;
    refusing.refuse_settings = true;
    auto another_module = [](tools::VirtualModule& m, FakeServices&) {
        tools::ModuleContents other;
        other.serial = "QV24000999";
        m.set_contents(other);
    };
    tools::ModuleFaults rewriting;
    rewriting.store_other = {'d', 5, "1.1.1.1"};
    tools::ModuleFaults silent;
    silent.silent = true;
    auto download = [](FakeServices::Download how) {
        return [how](tools::VirtualModule&, FakeServices& f) { f.download = how; };
    };
    auto loader = [](serialResponse outcome, bool port_in_use) {
        return [outcome, port_in_use](tools::VirtualModule&, FakeServices& f) {
            f.loader.outcome = outcome;
            f.loader.port_in_use = port_in_use;
        };
    };
    const Case cases[] = {
        {"a silent module", Operation::read_out, save_faults(silent), Outcome::stopped_answering},
        {"the cable pulled as the monitoring string goes", Operation::save, save_faults(pulled_at_monitoring),
         Outcome::stopped_answering},
        {"the cable pulled at the read-back", Operation::save, save_faults(pulled_at_read_back),
         Outcome::stopped_answering},
        {"the settings refused", Operation::save, save_faults(refusing), Outcome::failed},
        {"another module on the cable", Operation::save, another_module, Outcome::failed},
        {"a value not kept", Operation::save, save_faults(rewriting), Outcome::failed},
        {"a package that does not verify", Operation::firmware_update, download(FakeServices::Download::throws),
         Outcome::failed},
        {"a download refused", Operation::firmware_update, download(FakeServices::Download::refused), Outcome::failed},
        {"the boot loader stops answering", Operation::firmware_update, loader(serialResponse::timeout, false),
         Outcome::stopped_answering},
        {"the transfer fails", Operation::firmware_update, loader(serialResponse::fail, false),
         Outcome::stopped_answering},
        {"the port held by another program", Operation::firmware_update, loader(serialResponse::fail, true),
         Outcome::failed},
    };
    std::size_t count = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tools::VirtualModule fresh;  // a pulled cable stays pulled
        ASSERT_FALSE(fresh.port_path().empty());
        machine->set_port(fresh.port_path());
        fakes.download = FakeServices::Download::ok;
        fakes.loader = {};
        std::size_t from = view.size();
        if (c.operation == Operation::read_out) {
            c.arrange(fresh, fakes);
            ASSERT_TRUE(machine->OnConnect());
            ASSERT_GE(view.wait_for(firmware_question_failed, 15s, from), 0);
            ASSERT_TRUE(stop_run());
        } else {
            ASSERT_GE(read_out(), 0);
            ++count;
            c.arrange(fresh, fakes);
            from = view.size();
            if (c.operation == Operation::save) {
                network_settings edited = machine->net_record();
                edited.primary_dns = "10.0.0.9";
                ASSERT_TRUE(machine->requestSave(edited, machine->mon_record()));
            } else {
                ASSERT_TRUE(machine->OnUpdate());
            }
            ASSERT_TRUE(run_ended(from));
        }
        ++count;
        const std::vector<OperationRecord> found = ended_records(count);
        ASSERT_EQ(found.size(), count);
        const OperationRecord& last = found[0];
        EXPECT_EQ(last.operation, c.operation);
        EXPECT_EQ(last.outcome, c.outcome) << store::outcome_text(last.outcome);
        EXPECT_EQ(last.message, last_message(from));
        EXPECT_FALSE(last.message.empty());
        EXPECT_EQ(last.port, fresh.port_path());
        EXPECT_FALSE(last.ended_at.empty());
    }
}

// A Save the window sent nothing for: the form's checks refused it, or the
// installer cancelled the review. Kept as a save of the module read, which
// still holds what it held.
TEST_F(RecordsOnPty, ASaveRefusedOrCancelledInTheWindowIsRecorded) {
    ASSERT_GE(read_out(), 0);
    const OperationRecord read = ended_records(1).at(0);
    machine->record_save_declined(Outcome::refused, "Invalid Primary DNS address\n");
    machine->record_save_declined(Outcome::cancelled, "");
    const std::vector<OperationRecord> found = ended_records(3);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[1].outcome, Outcome::refused);
    EXPECT_EQ(found[1].message, "Invalid Primary DNS address\n");
    EXPECT_EQ(found[0].outcome, Outcome::cancelled);
    for (const OperationRecord& declined : {found[0], found[1]}) {
        EXPECT_EQ(declined.operation, Operation::save);
        EXPECT_EQ(declined.serial, read.serial);
        EXPECT_EQ(declined.settings_digest_before, read.settings_digest_before);
        EXPECT_EQ(declined.settings_digest_after, read.settings_digest_before);
        EXPECT_EQ(declined.operator_name, installer);
    }
    // Outside idle there is no save to decline: nothing is written.
    ASSERT_TRUE(stop_run());
    machine->record_save_declined(Outcome::refused, "late");
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(records().size(), 3u);
}

// The installer stops a read-out that keeps failing (File, Settings...):
// one record, ended with the failure that was shown.
TEST_F(RecordsOnPty, AReadOutStoppedWhileFailingEndsWithTheFailureShown) {
    tools::ModuleFaults faults;
    faults.failing_mac_reads = 1000;
    module.set_faults(faults);
    const std::size_t from = view.size();
    ASSERT_TRUE(machine->OnConnect());
    ASSERT_GE(view.wait_for("message:" + machine_messages::no_mac, 15s, from), 0);
    ASSERT_TRUE(stop_run());
    const std::vector<OperationRecord> found = ended_records(1);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].operation, Operation::read_out);
    // A reply that is no MAC address is no answer to the question.
    EXPECT_EQ(found[0].outcome, Outcome::stopped_answering);
    EXPECT_EQ(found[0].message, machine_messages::no_mac);
    EXPECT_EQ(found[0].firmware_before, tools::ModuleContents{}.firmware);
}

}  // namespace
}  // namespace ovrel::test
