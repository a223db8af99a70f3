// Every event the window, the link and the loader can post, in every state a
// run can be in, at a random moment: whatever arrives when, each run ends in
// a state a run may end in, offers Connect exactly once, and leaves no press
// half taken. Run under ThreadSanitizer too, where it is the machine's
// data-race test.
#include "app/workflow/update_machine.h"
#include "common/working_files.h"
#include "tests/workflow/fake_services.h"
#include "tests/workflow/recording_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

namespace ovrel::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Pauses a thousandth of what was asked (a connect pause is 3 ms, a waiting
// pass 0.1 ms), really waiting, and ends at once on a stop.
class ScaledSleeper : public Sleeper {
public:
    using Sleeper::sleep_for;
    void sleep_for(std::chrono::duration<double> seconds, std::stop_token stop) override {
        std::unique_lock lock(mutex_);
        woken_.wait_for(lock, stop, std::chrono::duration_cast<Clock::duration>(seconds / 1000), [] { return false; });
    }

private:
    std::mutex mutex_;
    std::condition_variable_any woken_;
};

enum class Poke {
    connect,
    save,
    update,
    stop,
    link_closed_ok,
    link_closed_failed,
    loader_ok,
    loader_failed,
    loader_other_file,
    progress,
    close,
};

const char* name_of(Poke poke) {
    switch (poke) {
    case Poke::connect: return "Connect";
    case Poke::save: return "Save config";
    case Poke::update: return "Update firmware";
    case Poke::stop: return "File, Settings...";
    case Poke::link_closed_ok: return "link closed";
    case Poke::link_closed_failed: return "link handshake failed";
    case Poke::loader_ok: return "loader ok";
    case Poke::loader_failed: return "loader timeout";
    case Poke::loader_other_file: return "loader report for another file";
    case Poke::progress: return "loader progress";
    case Poke::close: return "closing";
    }
    return "?";
}

constexpr Poke pokes[] = {Poke::connect,   Poke::save,           Poke::update,
                          Poke::stop,      Poke::link_closed_ok, Poke::link_closed_failed,
                          Poke::loader_ok, Poke::loader_failed,  Poke::loader_other_file,
                          Poke::progress,  Poke::close};

// Every state a run can be in, and a reserved one no step handles.
constexpr states first_states[] = {
    states::connect,
    states::getFirmwareVersion,
    states::getMac,
    states::getSerial,
    states::getNetSettings,
    states::getMonSettings,
    states::idle,
    states::notConnectedIdle,
    states::saveNetSettings,
    states::saveMonSettings,
    states::updateComplete,
    states::requestFirmware,
    states::serialFirmware,
    states::bombOut,
    states::flashSegger,
};

// Presses come from the GUI thread (the test's own), reports from threads of
// their own, as the link's and the loader's do.
void poke_machine(UpdateMachine& machine, RecordingView& view, Poke poke) {
    const auto from_another_thread = [](auto call) { std::thread(call).join(); };
    switch (poke) {
    case Poke::connect: machine.OnConnect(); break;
    case Poke::save: machine.requestSave(); break;
    case Poke::update: machine.OnUpdate(); break;
    case Poke::stop: machine.requestStop(); break;
    case Poke::link_closed_ok: from_another_thread([&] { machine.ovrel_callback(serialResponse::ok); }); break;
    case Poke::link_closed_failed: from_another_thread([&] { machine.ovrel_callback(serialResponse::fail); }); break;
    case Poke::loader_ok:
        from_another_thread([&] { machine.update_complete_callback(firmware_image_file, serialResponse::ok); });
        break;
    case Poke::loader_failed:
        from_another_thread([&] { machine.update_complete_callback(firmware_image_file, serialResponse::timeout); });
        break;
    case Poke::loader_other_file:
        from_another_thread([&] { machine.update_complete_callback("updateloader.ksv", serialResponse::ok); });
        break;
    case Poke::progress: from_another_thread([&] { machine.percentage_callback(50); }); break;
    case Poke::close:
        view.closing();
        machine.close();
        break;
    }
}

// What the machine showed, without the fakes' own log lines.
Events shown(const RecordingView& view) {
    Events out;
    for (const std::string& event : view.events()) {
        if (event.rfind("download:", 0) != 0 && event.rfind("loader:", 0) != 0 && event.rfind("reported:", 0) != 0) {
            out.push_back(event);
        }
    }
    return out;
}

std::size_t count_of(const Events& events, const std::string& event) {
    return static_cast<std::size_t>(std::count(events.begin(), events.end(), event));
}

TEST(MachineEvents, EveryEventInEveryStateAtARandomMoment) {
#ifdef _WIN32
    // Under wine its 2,600 runs of short real waits outlast the suite's time
    // limit. The machine is the same code as on Linux, where this runs in
    // every build, ThreadSanitizer's included.
    GTEST_SKIP() << "too slow under wine; runs in the Linux builds";
#endif
    ScaledSleeper sleeper;
    std::mt19937 random(20261219);
    std::uniform_int_distribution<int> moment_us(0, 4000);
    constexpr int rounds = 16;
    int runs = 0;
    for (int round = 0; round < rounds; ++round) {
        for (const states first : first_states) {
            for (const Poke poke : pokes) {
                const std::string label =
                    std::string(to_string(first)) + " + " + name_of(poke) + ", round " + std::to_string(round);
                RecordingView view;
                FakeServices fakes(view);
                fakes.loader.percentages = {0, 50};
                auto machine = std::make_unique<UpdateMachine>(view, fakes.services(), sleeper);
                machine->set_firmware(FirmwareDescription{"QV-2.5.0", "https://device.example.invalid/fw.bin"});
                const std::uint64_t runs_before = machine->run_number();

                machine->start_run_for_test(first);
                std::this_thread::sleep_for(std::chrono::microseconds(moment_us(random)));
                poke_machine(*machine, view, poke);

                if (poke == Poke::close) {
                    // Closed: the thread has ended, and nothing is shown after.
                    const std::size_t closed_at = shown(view).size();
                    EXPECT_FALSE(machine->run_active()) << label;
                    const states last = machine->STATE.load();
                    EXPECT_TRUE(last == states::bombOut || last == states::notConnectedIdle)
                        << label << ": " << to_string(last);
                    machine->wait_for_loader();
                    EXPECT_EQ(shown(view).size(), closed_at) << label;
                    runs += static_cast<int>(machine->run_number() - runs_before);
                    continue;
                }

                // The installer stops whatever still waits, as often as it is
                // refused, until the machine has nothing left to do.
                // Pending events first: a run becomes active only by an event
                // taken, so once none is pending an inactive machine stays so.
                const auto busy = [&] {
                    const bool pending = machine->events_pending_for_test();
                    return pending || machine->run_active() || machine->loader_running();
                };
                const auto deadline = Clock::now() + 10s;
                while (busy() && Clock::now() < deadline) {
                    if (!machine->writing_to_module()) machine->requestStop();
                    std::this_thread::sleep_for(200us);
                }
                ASSERT_FALSE(machine->run_active())
                    << label << ": the run did not end; state " << to_string(machine->STATE.load()) << ", runs "
                    << machine->run_number() - runs_before << ", pending " << machine->events_pending_for_test()
                    << ", deadline passed " << (Clock::now() >= deadline);
                machine->wait_for_loader();

                const std::uint64_t started = machine->run_number() - runs_before;
                runs += static_cast<int>(started);
                // A stopped run reads as over just before it offers Connect:
                // give the offer the moment it needs on a loaded machine.
                const auto offer_deadline = Clock::now() + 2s;
                while (count_of(shown(view), "connect:1") < started && Clock::now() < offer_deadline) {
                    std::this_thread::sleep_for(200us);
                }
                const Events events = shown(view);
                EXPECT_EQ(count_of(events, "connect:1"), started) << label;
                // A stop may call off the run before it starts: then nothing shows.
                if (started > 0) {
                    EXPECT_EQ(events.back(), "connect:1") << label << ": something was shown after Connect was offered";
                } else {
                    EXPECT_TRUE(events.empty()) << label;
                }
                const states last = machine->STATE.load();
                EXPECT_TRUE(last == states::idle || last == states::notConnectedIdle)
                    << label << ": " << to_string(last);
                EXPECT_FALSE(machine->isIdle()) << label;
                EXPECT_FALSE(machine->writing_to_module()) << label;
                EXPECT_TRUE(machine->connect_possible()) << label;
                view.closing();
            }
        }
    }
    std::cout << runs << " runs" << std::endl;
    EXPECT_GE(runs, rounds * static_cast<int>(std::size(first_states) * std::size(pokes)) * 9 / 10);
}

}  // namespace
}  // namespace ovrel::test
