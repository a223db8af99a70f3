// The snapshots the machine hands out: after a read-out, before a save's
// first string and before an update's download, each with the module's
// strings exactly as they were read; and a keeper that throws changes
// nothing of the run.
#include "tests/workflow/machine_fixture.h"

#include <mutex>
#include <stdexcept>

namespace ovrel::test {
namespace {

class SnapshotsOnPty : public MachineOnPty {
protected:
    bool keeper_throws = false;
    // What the store gives as the snapshot before the module's last update.
    std::optional<Snapshot> before_update;
    bool lookup_throws = false;
    std::mutex kept_mutex;
    std::vector<Snapshot> kept;
    // The module's "-d" commands (a save's first string) when each snapshot was handed out.
    std::vector<std::size_t> network_writes_before;

    UpdateServices services() override {
        UpdateServices with_keeper = fakes.services();
        with_keeper.keep_snapshot = [this](const Snapshot& snapshot) {
            view.record("snapshot:" + std::string(reason_text(snapshot.why)));
            std::size_t writes = 0;
            for (const auto& c : module.commands()) writes += c.text.rfind("-d", 0) == 0;
            {
                std::lock_guard lock(kept_mutex);
                kept.push_back(snapshot);
                network_writes_before.push_back(writes);
            }
            if (keeper_throws) throw std::runtime_error("the store is gone");
        };
        with_keeper.snapshot_before_update = [this](const std::string& serial) {
            view.record("snapshot:before update asked:" + serial);
            if (lookup_throws) throw std::runtime_error("the store is gone");
            return before_update;
        };
        return with_keeper;
    }

    std::vector<Snapshot> kept_now() {
        std::lock_guard lock(kept_mutex);
        return kept;
    }
};

// What the module holds: a receiver user with bytes that are not UTF-8 and
// a host name beside the address, which the form never shows.
tools::ModuleContents odd_contents() {
    tools::ModuleContents contents;
    contents.serial = "QV24000777";
    contents.network = "false,10.1.2.3,255.255.0.0,10.1.0.1,,9.9.9.9,,";
    contents.monitoring = "true,4321,801,802,1,10.0.0.7,10.0.0.8,alarm.example,,3000,3001,24,0,us\xff\xfer,pw,";
    return contents;
}

TEST_F(SnapshotsOnPty, ReadOutSaveAndUpdateEachKeepTheStringsAsRead) {
    const tools::ModuleContents contents = odd_contents();
    module.set_contents(contents);
    ASSERT_GE(read_out(), 0);
    ASSERT_EQ(view.wait_for("snapshot:read-out", 5s), index_of(view.events(), "snapshot:read-out"));

    std::size_t from = view.size();
    ASSERT_TRUE(machine->requestSave());
    ASSERT_TRUE(run_ended(from));

    ASSERT_GE(read_out(), 0);
    from = view.size();
    ASSERT_TRUE(machine->OnUpdate());
    ASSERT_TRUE(run_ended(from, 20s));
    const Events events = view.events_since(from);
    const long before_update = index_of(events, "snapshot:before update");
    ASSERT_GE(before_update, 0);
    EXPECT_LT(before_update, index_of(events, "download:" + latest_offered.download_url));

    const std::vector<Snapshot> snapshots = kept_now();
    ASSERT_EQ(snapshots.size(), 4u);
    const SnapshotReason expected[] = {SnapshotReason::read_out, SnapshotReason::before_save, SnapshotReason::read_out,
                                       SnapshotReason::before_update};
    for (std::size_t i = 0; i < snapshots.size(); ++i) {
        SCOPED_TRACE(i);
        const Snapshot& s = snapshots[i];
        EXPECT_EQ(s.why, expected[i]);
        EXPECT_EQ(s.serial, "QV24000777");
        EXPECT_EQ(s.mac, tools::ModuleContents{}.mac);
        EXPECT_EQ(s.firmware, tools::ModuleContents{}.firmware);
        // As the link returned them: the line end after the newline translation included.
        EXPECT_EQ(s.network_string, contents.network + "\n");
        EXPECT_EQ(s.monitoring_string, contents.monitoring + "\n");
    }
    // Taken once the same module answered, and before its first string.
    std::lock_guard lock(kept_mutex);
    EXPECT_EQ(network_writes_before[1], 0u);
    EXPECT_EQ(network_writes_before[3], 1u);
}

TEST_F(SnapshotsOnPty, NoSaveIntoAnotherModuleNoSnapshotBeforeIt) {
    ASSERT_GE(read_out(), 0);
    tools::ModuleContents other;
    other.serial = "QV24000999";
    module.set_contents(other);
    const std::size_t from = view.size();
    ASSERT_TRUE(machine->requestSave());
    ASSERT_TRUE(run_ended(from));
    EXPECT_EQ(index_of(view.events(), "snapshot:before save"), -1);
    EXPECT_EQ(kept_now().size(), 1u);
}

TEST_F(SnapshotsOnPty, AKeeperThatThrowsChangesNothingOfTheRun) {
    // The same read-out and save, once with a keeper that throws and once
    // with none: the same view calls, the same commands, the same module.
    auto run = [this](bool with_keeper) {
        keeper_throws = true;
        if (!with_keeper) {
            new_machine(sleeper);  // services() again, then drop the keeper
            machine.reset();
            UpdateServices plain = fakes.services();
            machine = std::make_unique<UpdateMachine>(view, plain, sleeper, short_link_timings);
            machine->set_port(module.port_path());
            machine->set_firmware(latest_offered);
        }
        module.set_contents(odd_contents());
        const std::size_t from = view.size();
        const std::size_t sent = commands().size();
        EXPECT_GE(read_out(), 0);
        network_settings edited = machine->net_record();
        edited.primary_dns = "10.0.0.9";
        EXPECT_TRUE(machine->requestSave(edited, machine->mon_record()));
        EXPECT_TRUE(run_ended(from));
        Events calls;
        for (const std::string& e : without_pauses(view.events_since(from))) {
            if (e.rfind("snapshot:", 0) != 0) calls.push_back(e);
        }
        // The disconnect command may still be on its way to the module.
        std::vector<std::string> sent_now;
        const auto deadline = Clock::now() + 5s;
        do {
            sent_now.clear();
            for (const std::string& c : commands(sent)) {
                if (c != "-q") sent_now.push_back(c);
            }
            if (!sent_now.empty() && sent_now.back() == "-p") break;
            std::this_thread::sleep_for(5ms);
        } while (Clock::now() < deadline);
        return std::make_tuple(calls, sent_now, module.contents().network);
    };
    const auto thrown = run(true);
    EXPECT_EQ(kept_now().size(), 2u) << "handed a read-out and a save's snapshot, which both threw";
    const auto plain = run(false);
    EXPECT_EQ(kept_now().size(), 2u);
    EXPECT_EQ(std::get<0>(thrown), std::get<0>(plain));
    EXPECT_EQ(std::get<1>(thrown), std::get<1>(plain));
    EXPECT_EQ(std::get<2>(thrown), "false,10.1.2.3,255.255.0.0,10.1.0.1,,10.0.0.9,,");
    EXPECT_EQ(std::get<2>(thrown), std::get<2>(plain));
}

// The read-out after a firmware update is compared with the snapshot
// before it, once the form shows the read-out and before the read-out's own
// snapshot is kept; only a difference is offered for restoring.
TEST_F(SnapshotsOnPty, AReadOutAfterAnUpdateOffersWhatTheUpdateChanged) {
    const tools::ModuleContents contents = odd_contents();
    Snapshot same;
    same.why = SnapshotReason::before_update;
    same.serial = contents.serial;
    same.network_string = contents.network + "\n";
    same.monitoring_string = contents.monitoring + "\n";
    Snapshot changed = same;
    changed.network_string = "false,10.1.2.3,255.255.0.0,10.1.0.1,,10.0.0.9,,\n";
    changed.monitoring_string =
        "true,4321,801,802,1,10.0.0.7,10.0.0.8,alarm.example,,3000,3001,24,0,us\xff\xfer,old,\n";
    const struct {
        const char* name;
        std::optional<Snapshot> before;
        bool throws;
        std::string offer;  // empty: none
    } cases[] = {
        {"no update since the last read-out", std::nullopt, false, ""},
        {"an update that changed nothing", same, false, ""},
        {"an update that changed a DNS server and the password", changed, false, "offerRestore:Primary DNS|Password"},
        {"a store that throws", changed, true, ""},
    };
    module.set_contents(contents);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        before_update = c.before;
        lookup_throws = c.throws;
        const std::size_t from = view.size();
        ASSERT_GE(read_out(), 0);
        ASSERT_GE(view.wait_for("snapshot:read-out", 5s, from), 0);
        const Events events = without_pauses(view.events_since(from));
        const long asked = index_of(events, "snapshot:before update asked:QV24000777");
        ASSERT_GE(asked, 0);
        EXPECT_GT(asked, index_of(events, "checkMonEnabled"));
        const Events offers = view.filtered({"offerRestore:"}, from);
        if (c.offer.empty()) {
            EXPECT_THAT(offers, ::testing::IsEmpty());
        } else {
            EXPECT_THAT(offers, ::testing::ElementsAre(c.offer));
            EXPECT_LT(index_of(events, c.offer), index_of(events, "snapshot:read-out"));
        }
        // read_out() waited for the idle pass: the run goes on as ever.
        ASSERT_TRUE(stop_run());
    }
}

}  // namespace
}  // namespace ovrel::test
