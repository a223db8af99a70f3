#pragma once

#include "app/workflow/machine_messages.h"
#include "app/workflow/update_machine.h"
#include "tests/module_link/short_link_timings.h"
#include "tests/support/gui_call_clock.h"
#include "tests/support/temp_dir.h"
#include "tests/workflow/fake_services.h"
#include "tests/workflow/recording_view.h"
#include "tools/virtual_module/virtual_module.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace ovrel::test {

inline const FirmwareDescription latest_offered{"QV-2.5.0", "https://device.example.invalid/fw/qv-2.5.0.bin"};

inline const std::string module_failure_message = "message:" + machine_messages::module_failure;
inline const std::string cloud_failure_message = "message:" + machine_messages::cloud_failure;
inline const std::string firmware_question_failed = "message:Failed to get Firmware version.\n";

// The last value sent for a control ("connect:", "save:", ...), or "" if none.
inline std::string last_of(const Events& events, const std::string& prefix) {
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
        if (it->rfind(prefix, 0) == 0) return it->substr(prefix.size());
    }
    return "";
}

// Events without the pauses: for stretches where the loader's thread and the
// state thread's waiting passes interleave.
inline Events without_pauses(const Events& events) {
    Events out;
    for (const std::string& e : events) {
        if (e.rfind("pause:", 0) != 0) out.push_back(e);
    }
    return out;
}

// Holds the state thread at the first pause of the given length (3 s: the
// connect pause; 1 s: the first step of the boot countdown) until the test
// opens the gate; every pause is still recorded.
class PauseHold : public Sleeper {
public:
    PauseHold(RecordingSleeper& inner, double seconds) : inner_(inner), seconds_(seconds) {}
    using Sleeper::sleep_for;
    void sleep_for(std::chrono::duration<double> seconds, std::stop_token stop) override {
        inner_.sleep_for(seconds, stop);
        if (seconds.count() == seconds_ && !held_.exchange(true)) gate.pass();
    }
    Gate gate;

private:
    RecordingSleeper& inner_;
    const double seconds_;
    std::atomic<bool> held_{false};
};

// The two ways the window stops a run: File, Settings... (the run is told to
// stop, the window stays) and closing the window. File, Settings... comes
// first in a loop over both: the view's closing cannot be undone.
struct StopWay {
    const char* name;
    bool closing;
};
inline constexpr StopWay stop_ways[] = {{"File, Settings...", false}, {"closing the window", true}};

// Stops the run whose state thread `hold` holds, the given way, then lets the
// thread go on and returns once the run is over.
inline void stop_held_run(UpdateMachine& machine, RecordingView& view, PauseHold& hold, const StopWay& way) {
    std::future<void> closed;
    if (way.closing) {
        view.closing();
        closed = std::async(std::launch::async, [&] { machine.close(); });
        // The close is posted before the held thread goes on.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!machine.stop_pending_for_test() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_TRUE(machine.stop_pending_for_test());
    } else {
        ASSERT_TRUE(machine.requestStop());
        ASSERT_TRUE(machine.stop_pending_for_test());
    }
    hold.gate.open();
    if (way.closing) {
        ASSERT_EQ(closed.wait_for(10s), std::future_status::ready);
    } else {
        machine.close();
    }
}

// The real module link to a virtual module on a pseudo-terminal (with short
// link timings: a silent module costs half a second, not two), a machine with
// a recording view, a fast recording sleeper and, unless a suite plugs in
// others through services(), the fake download and loader, in a fresh
// working directory.
//
// The calls the window makes on the GUI thread go through on_gui(), which
// times each and hands the time to gui_call_took(): a suite that checks that
// the GUI thread never waits overrides it.
class MachineOnPty : public ::testing::Test {
protected:
    using Clock = std::chrono::steady_clock;

    ScopedWorkdir workdir;
    tools::VirtualModule module;
    RecordingView view;
    RecordingSleeper sleeper{view};
    FakeServices fakes{view};
    std::unique_ptr<UpdateMachine> machine;
    GuiCallClock gui_clock;

    void SetUp() override {
        ASSERT_FALSE(module.port_path().empty());
        new_machine(sleeper);
    }

    void TearDown() override {
        view.closing();
        machine.reset();
        view.set_observer(nullptr);
    }

    // What a new machine gets for the download and the loader.
    virtual UpdateServices services() { return fakes.services(); }
    // Called after each new machine is made, to watch it.
    virtual void machine_made() {}
    // Called with the time each on_gui() call took.
    virtual void gui_call_took(Clock::duration) {}

    // A fresh machine on the module's port, offered the latest firmware,
    // pausing through `pauses` (the fixture's sleeper, or one that holds it).
    // The old one goes first, with any observer that looks at it.
    void new_machine(Sleeper& pauses) {
        view.set_observer(nullptr);
        machine.reset();
        machine = std::make_unique<UpdateMachine>(view, services(), pauses, short_link_timings);
        machine->set_port(module.port_path());
        machine->set_firmware(latest_offered);
        machine_made();
    }

    // A call the window makes on the GUI thread, timed.
    template <typename Call>
    auto on_gui(Call call) {
        auto result = gui_clock.time(call);
        gui_call_took(gui_clock.last());
        return result;
    }

    // Connect and wait for the first idle pass; the index of its "gauge:0",
    // or -1.
    long read_out() {
        const std::size_t from = view.size();
        if (!on_gui([&] { return machine->OnConnect(); })) return -1;
        const long connected = view.wait_for("status:Connected", 15s, from);
        if (connected < 0) return -1;
        return view.wait_for("gauge:0", 5s, static_cast<std::size_t>(connected));
    }

    // Connect to a module with `faults` that cost the firmware question, and
    // wait until the run has said so and greyed Connect (not connected, idle).
    // The index of the message, or -1.
    long connect_failing_firmware_question(const tools::ModuleFaults& faults) {
        module.set_faults(faults);
        machine->OnConnect();
        const long message = view.wait_for(firmware_question_failed, 15s);
        if (message < 0) return -1;
        return view.wait_for("connect:0", 5s, static_cast<std::size_t>(message)) >= 0 ? message : -1;
    }

    // Waits for the end of the run: Connect enabled again, which the state
    // thread does last.
    bool run_ended(std::size_t from, std::chrono::milliseconds limit = 15s) {
        return view.wait_for("connect:1", limit, from) >= 0;
    }

    // Stops a run that waits (as File, Settings... does) and waits until its
    // thread has ended, so that the next Connect is taken.
    bool stop_run() {
        const std::size_t from = view.size();
        return on_gui([&] { return machine->requestStop(); }) && run_ended(from) && !machine->run_active();
    }

    // The commands the module received, from the `from`th on.
    std::vector<std::string> commands(std::size_t from = 0) const {
        std::vector<std::string> out;
        const auto all = module.commands();
        for (std::size_t i = from; i < all.size(); ++i) out.push_back(all[i].text);
        return out;
    }

    // Waits until the module has received `text` as a command.
    bool module_received(const std::string& text, std::chrono::milliseconds limit = 10s) const {
        const auto deadline = Clock::now() + limit;
        do {
            for (const auto& c : module.commands()) {
                if (c.text == text) return true;
            }
            std::this_thread::sleep_for(5ms);
        } while (Clock::now() < deadline);
        return false;
    }
};

}  // namespace ovrel::test
