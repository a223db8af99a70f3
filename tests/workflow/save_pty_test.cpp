// What a save writes, and into which module: the serial number asked for
// again before the first string, a save the module took only half of, and a
// save that closing the window or a stop must not split. Against the real
// module link and the virtual module on a pseudo-terminal.
#include "tests/workflow/machine_fixture.h"

#include <algorithm>
#include <functional>
#include <future>

namespace ovrel::test {
namespace {

using ::testing::ElementsAre;

const std::string p01 = pause_event(0.1);

// The commands from the `from`th on, without the keep-alive polls, which may
// fall anywhere.
std::vector<std::string> without_polls(const std::vector<std::string>& sent) {
    std::vector<std::string> out;
    std::copy_if(sent.begin(), sent.end(), std::back_inserter(out), [](const std::string& c) { return c != "-q"; });
    return out;
}

// Module A read, then the cable moved to module B (or B no longer answering)
// before Save: nothing is written, and the message says why.
TEST_F(MachineOnPty, SaveIntoAnotherModuleThanWasReadIsRefused) {
    const std::string nothing = machine_messages::nothing_written;
    const struct {
        const char* name;
        std::string serial_read;  // what module A answers during the read-out
        std::string serial_now;   // what answers the save's question
        bool silent_now;
        std::string message;
    } cases[] = {
        {"another module", "QV24000123", "QV24000999", false,
         "Another module is connected: serial QV24000123 was read, QV24000999 answers now.\n" + nothing},
        // The identity keeps no serial of the wrong length; the comparison
        // is on what the module said.
        {"another module, both serials of the wrong length", "QV2400012", "QV2400099", false,
         "Another module is connected: serial QV2400012 was read, QV2400099 answers now.\n" + nothing},
        {"no answer", "QV24000123", "QV24000123", true, "Failed to get Serial number.\n" + nothing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tools::ModuleContents a;
        a.serial = c.serial_read;
        module.set_contents(a);
        module.set_faults({});
        ASSERT_GE(read_out(), 0);

        tools::ModuleContents b;
        b.serial = c.serial_now;
        b.network = "true,172.16.0.2,255.255.0.0,172.16.0.1,172.16.0.254,1.1.1.1,1.0.0.1,";
        b.monitoring = "true,9999,801,802,1,10.9.9.7,10.9.9.8,,,4000,4001,12,0,other,otherpw,";
        module.set_contents(b);
        tools::ModuleFaults faults;
        faults.silent = c.silent_now;
        module.set_faults(faults);
        const std::size_t sent_before = commands().size();
        network_settings edited_net = machine->net_record();
        monitor_settings edited_mon = machine->mon_record();
        edited_net.primary_dns = "10.0.0.9";
        const std::size_t from = view.size();
        ASSERT_TRUE(machine->requestSave(edited_net, edited_mon));
        ASSERT_TRUE(run_ended(from));
        ASSERT_TRUE(module.wait_for_commands(sent_before + 2, 5s));

        EXPECT_THAT(slice(view.events(), "status:Saving", "connect:1", from),
                    ElementsAre("status:Saving", p01, "message:" + c.message, "gauge:98", "status:", "update:0",
                                "save:0", "gauge:0", "connect:1"));
        EXPECT_THAT(without_polls(commands(sent_before)), ElementsAre("-i ", "-p"));
        EXPECT_EQ(module.contents().network, b.network);
        EXPECT_EQ(module.contents().monitoring, b.monitoring);
    }
}

// The cable pulled part way through a save: the installer is told what the
// module now holds. After the network string only that one is written; after
// both, the read-back cannot be made, and nothing claims the save complete.
TEST_F(MachineOnPty, SaveCutShortSaysWhatWasWritten) {
    const struct {
        const char* name;
        int pulled_after;  // exchanges answered: six of the read-out, the serial number, ...
        std::string message;
        bool monitoring_stored;
    } cases[] = {
        {"as the monitoring string arrives", 8,
         machine_messages::monitoring_not_saved + machine_messages::only_network_saved, false},
        {"as the network string is read back", 9, machine_messages::read_back_no_answer, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tools::VirtualModule fresh;  // a pulled cable stays pulled
        ASSERT_FALSE(fresh.port_path().empty());
        machine->set_port(fresh.port_path());
        ASSERT_GE(read_out(), 0);
        const std::string monitoring_before = fresh.contents().monitoring;
        tools::ModuleFaults faults;
        faults.pull_after_exchanges = c.pulled_after;
        fresh.set_faults(faults);
        network_settings edited_net = machine->net_record();
        monitor_settings edited_mon = machine->mon_record();
        edited_net.primary_dns = "10.0.0.9";
        edited_mon.account_code = "4321";
        const std::size_t from = view.size();
        ASSERT_TRUE(machine->requestSave(edited_net, edited_mon));
        ASSERT_TRUE(run_ended(from));

        EXPECT_THAT(view.filtered({"message:"}, from), ElementsAre("message:" + c.message));
        EXPECT_EQ(fresh.contents().network, edited_net.get_string());
        EXPECT_EQ(fresh.contents().monitoring, c.monitoring_stored ? edited_mon.get_string() : monitoring_before);
    }
}

// The module answers SETOK to both strings but keeps something else in one
// place: the read-back names the field by the window's label (the receiver
// password too, never its value) and the run ends as a failed save does,
// without the completion message.
TEST_F(MachineOnPty, ReadBackNamesTheFieldsTheModuleDidNotKeep) {
    const std::string header = machine_messages::not_kept;
    const struct {
        const char* name;
        tools::StoredOther stored;
        std::string message;
    } cases[] = {
        {"a network address", {'d', 5, "10.9.9.9"}, header + "Primary DNS\n"},
        {"the DHCP flag", {'d', 0, "false"}, header + "DHCP Enable\n"},
        {"a receiver's host name beside its address", {'e', 7, "rx-other"}, header + "Primary Monitor IP\n"},
        {"the receiver password", {'e', 14, "other"}, header + "Password\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        module.set_contents({});
        module.set_faults({});
        ASSERT_GE(read_out(), 0);
        tools::ModuleFaults faults;
        faults.store_other = c.stored;
        module.set_faults(faults);
        network_settings edited_net = machine->net_record();
        monitor_settings edited_mon = machine->mon_record();
        edited_net.primary_dns = "10.0.0.9";
        edited_mon.monitor_pass = "secret7";
        const std::size_t sent_before = commands().size();
        const std::size_t from = view.size();
        ASSERT_TRUE(machine->requestSave(edited_net, edited_mon));
        ASSERT_TRUE(run_ended(from));
        // Connect is offered before the link's disconnect: wait for this run's.
        ASSERT_TRUE(module.wait_for_commands(sent_before + 6, 5s));

        EXPECT_THAT(
            slice(view.events(), "status:Saving", "connect:1", from),
            ElementsAre("status:Saving", p01, p01, p01, "gauge:98", "status:Saving", p01, p01, p01, p01, "gauge:99",
                        "message:" + c.message, "status:", "update:0", "save:0", "gauge:0", "connect:1"));
        EXPECT_THAT(
            without_polls(commands(sent_before)),
            ElementsAre("-i ", "-d " + edited_net.get_string(), "-e " + edited_mon.get_string(), "-h ", "-g ", "-p"));
    }
}

// What may arrive while a save is between its two strings.
enum class Interruption { close, stop, link_close_report };

// Pauses through the fixture's sleeper; at the first pause at which the armed
// moment has come it interrupts the run, and holds that pause until the run
// has been stopped (when the interruption stops it), as a pause that a close
// fell into. The moment and the interruption run on the state thread.
class InterruptingSleeper : public Sleeper {
public:
    explicit InterruptingSleeper(RecordingSleeper& inner) : inner_(inner) {}
    using Sleeper::sleep_for;

    void arm(std::function<bool()> moment, std::function<void()> interrupt, bool stops) {
        std::lock_guard lock(mutex_);
        moment_ = std::move(moment);
        interrupt_ = std::move(interrupt);
        stops_ = stops;
    }
    void disarm() { arm(nullptr, nullptr, false); }

    void sleep_for(std::chrono::duration<double> seconds, std::stop_token stop) override {
        inner_.sleep_for(seconds, stop);
        std::function<void()> interrupt;
        bool stops = false;
        {
            std::lock_guard lock(mutex_);
            if (moment_ && moment_()) {
                interrupt = std::exchange(interrupt_, nullptr);
                moment_ = nullptr;
                stops = stops_;
            }
        }
        if (!interrupt) return;
        interrupt();
        const auto limit = std::chrono::steady_clock::now() + 5s;
        while (stops && !stop.stop_requested() && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(1ms);
        }
    }

private:
    RecordingSleeper& inner_;
    std::mutex mutex_;
    std::function<bool()> moment_;
    std::function<void()> interrupt_;
    bool stops_ = false;
};

// When, in a save, the interruption comes.
enum class Moment {
    before_network_string,     // the pause after the serial number was confirmed
    awaiting_setok,            // the network string sent, its SETOK held back by the module
    right_after_setok,         // the first pause once the module stored the network string
    before_monitoring_string,  // the second such pause
};

// Closing the window (or another interruption) from just before to just after
// the module answered the network string: whenever the module took the
// network string, it gets the monitoring string too, and then the disconnect.
TEST_F(MachineOnPty, NothingSplitsASaveOnceItsFirstStringIsAnswered) {
    const struct {
        const char* name;
        Interruption interruption;
        Moment moment;
    } cases[] = {
        {"close before the network string", Interruption::close, Moment::before_network_string},
        {"close while the network string waits for SETOK", Interruption::close, Moment::awaiting_setok},
        {"close right after SETOK", Interruption::close, Moment::right_after_setok},
        {"close before the monitoring string", Interruption::close, Moment::before_monitoring_string},
        {"stop right after SETOK", Interruption::stop, Moment::right_after_setok},
        {"the link's close report right after SETOK", Interruption::link_close_report, Moment::right_after_setok},
    };
    InterruptingSleeper pauses(sleeper);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        module.set_contents({});
        module.set_faults({});
        new_machine(pauses);
        ASSERT_GE(read_out(), 0);
        network_settings edited_net = machine->net_record();
        monitor_settings edited_mon = machine->mon_record();
        edited_net.primary_dns = "10.0.0.9";
        edited_mon.account_code = "4321";
        const std::string net_string = edited_net.get_string();
        const std::string mon_string = edited_mon.get_string();
        const std::size_t sent_before = commands().size();
        const auto sent_in_save = [&] { return without_polls(commands(sent_before)); };

        std::future<void> closed;
        std::promise<void> interrupted;  // `closed` is set before it is kept
        std::future<void> interrupt_done = interrupted.get_future();
        const auto interrupt = [&, interruption = c.interruption] {
            switch (interruption) {
            case Interruption::close:
                // What the window does: its closing flag, then the machine's share.
                view.closing();
                closed = std::async(std::launch::async, [&] { machine->close(); });
                break;
            case Interruption::stop:
                // Refused while the module is being written to: nothing stops.
                EXPECT_FALSE(machine->requestStop());
                break;
            case Interruption::link_close_report: machine->ovrel_callback(serialResponse::ok); break;
            }
            interrupted.set_value();
        };
        // Whatever happens to this case, nothing of it runs once it is over.
        struct Disarm {
            InterruptingSleeper& pauses;
            std::unique_ptr<UpdateMachine>& machine;
            std::future<void>& interrupt_done;
            std::future<void>& closed;
            ~Disarm() {
                pauses.disarm();
                if (interrupt_done.valid() && interrupt_done.wait_for(0s) == std::future_status::ready &&
                    closed.valid()) {
                    closed.wait();  // one close at a time
                }
                machine->close();
            }
        } disarm{pauses, machine, interrupt_done, closed};

        const bool stops = c.interruption != Interruption::link_close_report;
        int pauses_since_stored = 0;  // state thread only
        const auto stored = [&] { return module.contents().network == net_string; };
        switch (c.moment) {
        case Moment::before_network_string:
            pauses.arm([&] { return sent_in_save() == std::vector<std::string>{"-i "}; }, interrupt, stops);
            break;
        case Moment::awaiting_setok: {
            tools::ModuleFaults slow;
            slow.reply_delay = 300ms;
            module.set_faults(slow);
            break;
        }
        case Moment::right_after_setok:
        case Moment::before_monitoring_string: {
            const int wanted = c.moment == Moment::right_after_setok ? 1 : 2;
            pauses.arm([&, wanted] { return stored() && ++pauses_since_stored == wanted; }, interrupt, stops);
            break;
        }
        }
        const std::size_t from = view.size();
        ASSERT_TRUE(machine->requestSave(edited_net, edited_mon));
        if (c.moment == Moment::awaiting_setok) {
            // This save's network string, not an earlier case's.
            const auto deadline = std::chrono::steady_clock::now() + 5s;
            const auto network_string_sent = [&] {
                const auto sent = sent_in_save();
                return std::find(sent.begin(), sent.end(), "-d " + net_string) != sent.end();
            };
            while (!network_string_sent() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(1ms);
            }
            ASSERT_TRUE(network_string_sent());
            interrupt();
        }
        ASSERT_EQ(interrupt_done.wait_for(10s), std::future_status::ready);
        if (closed.valid()) {
            ASSERT_EQ(closed.wait_for(10s), std::future_status::ready);
        } else {
            ASSERT_TRUE(run_ended(from));
        }
        // Connect is offered with the end of the run, before the link's
        // disconnect: wait for this save's.
        const auto disconnected = [&] {
            const std::vector<std::string> sent = sent_in_save();
            return std::find(sent.begin(), sent.end(), "-p") != sent.end();
        };
        for (const auto until = std::chrono::steady_clock::now() + 10s;
             !disconnected() && std::chrono::steady_clock::now() < until;) {
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_TRUE(disconnected());

        ASSERT_TRUE(stored()) << "the network string was not stored";
        std::vector<std::string> writes;
        for (const std::string& command : sent_in_save()) {
            if (command.rfind("-d", 0) == 0 || command.rfind("-e", 0) == 0 || command == "-p") {
                writes.push_back(command);
            }
        }
        EXPECT_THAT(writes, ElementsAre("-d " + net_string, "-e " + mon_string, "-p"));
        EXPECT_EQ(module.contents().monitoring, mon_string);
    }
}

}  // namespace
}  // namespace ovrel::test
