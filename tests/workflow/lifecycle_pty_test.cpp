// The life of a run while the module is being written to: the real machine,
// the real module link and the real loader run (serial_updater), against the
// virtual module and its virtual boot loader on a pseudo-terminal. Only the
// download is a stand-in; it gives a known image. At each waiting point the
// test does what the window may do (stop the run, as File, Settings... does,
// and press Connect) and checks that nothing breaks the update, that the
// outcome is shown, that Connect comes back only once the old thread has
// ended, and that no call the window makes on its own thread waits.
#include "app/services/device_services.h"
#include "platform/serial_port.h"
#include "tests/support/files.h"
#include "tests/workflow/machine_fixture.h"
#include "tools/virtual_loader/virtual_loader.h"

#include <algorithm>
#include <filesystem>
#include <future>
#include <iostream>
#include <optional>

namespace ovrel::test {
namespace {

using Clock = std::chrono::steady_clock;

// The part of an image file that the loader does not send.
constexpr std::size_t skipped_part = 32768;

const std::string completion_message =
    "message:Update complete\nMAC: 00:1A:2B:3C:4D:5E\n\nSerial: QV24000123\nFW Version: QV-2.5.0\n";

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The machine fixture with the real loader run behind a stand-in download,
// and every call of the window's timed.
class RunLifecycle : public MachineOnPty {
protected:
    std::string image;                    // a file of what the download gives, the loader's reference
    std::shared_ptr<Gate> download_gate;  // holds the download when set
    std::atomic<int> downloads{0};

    std::mutex loader_mutex;
    std::vector<tools::VirtualLoaderReport> loader_reports;  // one per boot-loader session

    std::atomic<bool> connect_offered_while_running{false};

    void SetUp() override {
        ASSERT_FALSE(module.port_path().empty());
        image = (workdir.path() / "expected-image.qv").string();
        write_random_image(image, skipped_part + 16 * 1024, 12);

        module.set_on_boot([this](tools::PtyDevice& device) {
            tools::VirtualLoaderConfig config;
            config.image_path = image;
            // At line speed the transfer lasts long enough to act during it.
            config.wire_emulation = true;
            config.idle_limit = 4s;
            tools::VirtualLoader loader(config);
            tools::VirtualLoaderReport report = loader.serve(device);
            std::lock_guard lock(loader_mutex);
            loader_reports.push_back(std::move(report));
        });
        new_machine(sleeper);
    }

    void TearDown() override {
        MachineOnPty::TearDown();
        std::cout << "longest GUI-thread call: " << gui_clock.longest_ms() << " ms" << std::endl;
    }

    UpdateServices services() override {
        UpdateServices services = device_update_services();
        services.download_firmware = [this](const std::string&) {
            ++downloads;
            if (download_gate) download_gate->pass();
            return std::optional<Bytes>(read_bytes(image));
        };
        services.abandon_download = [this] {
            if (download_gate) download_gate->open();
        };
        return services;
    }

    // Connect offered at a moment when the machine would not take it (a run
    // under way that has not reached its end, a transfer still going) would be
    // a dead button; checked as the call is made.
    void machine_made() override {
        view.set_observer([this](const std::string& event) {
            if (event == "connect:1" && machine && !machine->connect_possible()) connect_offered_while_running = true;
        });
    }

    // A call the window makes on the GUI thread must never wait.
    void gui_call_took(Clock::duration took) override {
        EXPECT_LT(took, gui_call_bound) << "the GUI thread waited " << ms(took) << " ms";
    }

    std::size_t loader_sessions() {
        std::lock_guard lock(loader_mutex);
        return loader_reports.size();
    }

    // The virtual loader ends its session a moment after the host's run.
    bool wait_for_loader_sessions(std::size_t count) {
        const auto deadline = Clock::now() + 10s;
        while (loader_sessions() < count && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
        return loader_sessions() >= count;
    }

    tools::VirtualLoaderReport last_loader_report() {
        std::lock_guard lock(loader_mutex);
        return loader_reports.empty() ? tools::VirtualLoaderReport{} : loader_reports.back();
    }
};

// What the window may try at each point of a firmware update: every one is
// refused, at once, and the update goes on to its end with its outcome shown.
// Meanwhile a second window in the same working folder writes its own
// "dta.qv" (its download, another release): this run still sends exactly the
// image it verified, and leaves the other window's file alone.
TEST_F(RunLifecycle, NothingFromTheWindowBreaksAFirmwareUpdate) {
    enum class Point { download, boot_countdown, transfer };
    struct Case {
        const char* name;
        Point point;
    };
    const Case cases[] = {
        {"during the download", Point::download},
        {"during the boot countdown", Point::boot_countdown},
        {"during the transfer", Point::transfer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PauseHold hold(sleeper, 1.0);  // the first step of the boot countdown
        new_machine(c.point == Point::boot_countdown ? static_cast<Sleeper&>(hold) : sleeper);
        download_gate = c.point == Point::download ? std::make_shared<Gate>() : nullptr;
        const std::size_t sessions = loader_sessions();
        ASSERT_GE(read_out(), 0);
        const std::size_t from = view.size();
        ASSERT_TRUE(on_gui([&] { return machine->OnUpdate(); }));

        switch (c.point) {
        case Point::download: ASSERT_TRUE(download_gate->wait_until_waiting()); break;
        case Point::boot_countdown: ASSERT_TRUE(hold.gate.wait_until_waiting()); break;
        case Point::transfer: ASSERT_GE(view.wait_for("status:Loading 25%", 20s, from), 0); break;
        }
        write_random_image(firmware_image_file, skipped_part + 16 * 1024, 99);
        const std::string other_window = read_file(firmware_image_file);

        // File, Settings... and the other presses: each refused at once.
        EXPECT_TRUE(machine->writing_to_module());
        EXPECT_FALSE(on_gui([&] { return machine->requestStop(); }));
        EXPECT_FALSE(on_gui([&] { return machine->OnConnect(); }));
        EXPECT_FALSE(on_gui([&] { return machine->OnUpdate(); }));
        EXPECT_FALSE(on_gui([&] { return machine->requestSave(); }));

        if (download_gate) download_gate->open();
        hold.gate.open();
        ASSERT_TRUE(run_ended(from, 30s));

        // The module holds the whole image and the installer was told.
        ASSERT_TRUE(wait_for_loader_sessions(sessions + 1));
        EXPECT_EQ(loader_sessions(), sessions + 1);
        const tools::VirtualLoaderReport report = last_loader_report();
        EXPECT_TRUE(report.transfer_ok()) << report.summary();
        const Events events = view.events_since(from);
        EXPECT_EQ(std::count(events.begin(), events.end(), completion_message), 1);
        EXPECT_FALSE(connect_offered_while_running.load());

        // Connect works again: the module is back at its commands.
        ASSERT_GE(read_out(), 0);
        EXPECT_TRUE(read_file(firmware_image_file) == other_window) << "the other window's dta.qv was changed";
        ASSERT_TRUE(stop_run());
    }
    EXPECT_EQ(downloads.load(), 3);
}

// A read that fails again and again (a module that stopped answering one
// question): File, Settings... stops the run at once from the window's side;
// the thread ends after the exchange in progress, shows nothing more, and
// only then offers Connect, which reads the module afresh.
TEST_F(RunLifecycle, StopDuringAFailingReadThenConnect) {
    tools::ModuleFaults faults;
    faults.failing_mac_reads = 1000;
    faults.failing_mac_reads_silent = true;
    module.set_faults(faults);
    const tools::ModuleContents before = module.contents();

    ASSERT_TRUE(on_gui([&] { return machine->OnConnect(); }));
    // Into the second MAC read, which waits for an answer that will not come.
    const long first_failure = view.wait_for("message:Failed to get MAC.\n", 15s);
    ASSERT_GE(first_failure, 0);
    ASSERT_GE(view.wait_for("status:Get Mac", 5s, static_cast<std::size_t>(first_failure)), 0);
    std::this_thread::sleep_for(short_link_timings.read_timeout / 5);  // into the read, well before its end

    const std::size_t from = view.size();
    const std::size_t commands_before = module.commands().size();
    const auto stopped_at = Clock::now();
    EXPECT_FALSE(machine->writing_to_module());
    ASSERT_TRUE(on_gui([&] { return machine->requestStop(); }));
    // Still inside its exchange: Connect is refused, not waited for.
    EXPECT_FALSE(on_gui([&] { return machine->OnConnect(); }));
    EXPECT_FALSE(on_gui([&] { return machine->requestSave(); }));

    ASSERT_TRUE(run_ended(from, 15s));
    const auto offered_after = Clock::now() - stopped_at;
    EXPECT_FALSE(connect_offered_while_running.load());
    EXPECT_FALSE(machine->run_active());
    // The stopped read shows no message; the run's controls are cleared.
    EXPECT_THAT(view.filtered({"message:"}, from), ::testing::IsEmpty());
    EXPECT_EQ(last_of(view.events(), "save:"), "0");
    EXPECT_EQ(last_of(view.events(), "status:"), "");
    // The module was left untouched: no setting written, the link closed.
    const std::vector<std::string> sent = commands(commands_before);
    EXPECT_THAT(sent, ::testing::Contains("-p"));
    for (const std::string& command : sent) {
        EXPECT_FALSE(command.rfind("-d", 0) == 0 || command.rfind("-e", 0) == 0) << command;
    }
    EXPECT_EQ(module.contents().network, before.network);
    EXPECT_EQ(module.contents().monitoring, before.monitoring);
    // Offered within the exchange in progress (one silent read) and the disconnect.
    EXPECT_LT(offered_after, 4 * short_link_timings.read_timeout);
    std::cout << "Connect offered " << ms(offered_after) << " ms after the stop" << std::endl;

    module.set_faults({});
    ASSERT_GE(read_out(), 0);
    EXPECT_EQ(machine->unit_record().serial_no, "QV24000123");
}

// A USB adapter that stops taking bytes: the write gives up within its limit
// and counts as a pulled cable; the run ends with its message, nothing is
// stored, and closing the window during such a write ends promptly.
TEST_F(RunLifecycle, AnAdapterThatStopsTakingBytesEndsTheWriteInTime) {
    const std::string network_before = module.contents().network;
    const std::string monitoring_before = module.contents().monitoring;
    const auto write_bound = platform::write_time_limit(100, ovrel_serial::baudrate);

    // A save into the wedged adapter.
    ASSERT_GE(read_out(), 0);
    tools::ModuleFaults wedged;
    wedged.stop_taking_bytes = true;
    module.set_faults(wedged);
    std::this_thread::sleep_for(200ms);  // the module has filled its buffers
    network_settings edited_net = machine->net_record();
    monitor_settings edited_mon = machine->mon_record();
    edited_net.static_ip_address = "10.0.0.9";
    std::size_t from = view.size();
    const auto pressed = Clock::now();
    ASSERT_TRUE(on_gui([&] { return machine->requestSave(edited_net, edited_mon); }));
    // The save's first write, the serial number question, meets the wedge.
    const long failed =
        view.wait_for("message:" + machine_messages::no_serial_number + machine_messages::nothing_written, 15s, from);
    ASSERT_GE(failed, 0);
    const auto failed_after = view.time_of(static_cast<std::size_t>(failed)) - pressed;
    // The keep-alive poll may meet the wedge first and hold the link for one
    // write limit; the save's own write then fails at once.
    EXPECT_LT(failed_after, 2 * write_bound + 1s);
    ASSERT_TRUE(run_ended(from, 10s));
    EXPECT_LT(Clock::now() - pressed, 2 * write_bound + 2s);
    EXPECT_FALSE(connect_offered_while_running.load());
    std::cout << "failed write reported " << ms(failed_after) << " ms after the press" << std::endl;

    // Closing while a write hangs on the adapter.
    module.set_faults({});
    std::this_thread::sleep_for(300ms);  // the module takes bytes again
    ASSERT_GE(read_out(), 0) << module.transcript_text();
    module.set_faults(wedged);
    std::this_thread::sleep_for(200ms);
    from = view.size();
    ASSERT_TRUE(on_gui([&] { return machine->requestSave(); }));
    ASSERT_GE(view.wait_for("status:Saving", 5s, from), 0);
    std::this_thread::sleep_for(300ms);  // inside the write
    const auto closing = Clock::now();
    view.closing();
    machine->close();
    const auto closed_after = Clock::now() - closing;
    // At most the exchange in progress: its write limit, or, should the
    // adapter take the bytes at the last moment, the wait for a reply (one
    // read time-out).
    EXPECT_LT(closed_after, write_bound + short_link_timings.read_timeout + 500ms);
    std::cout << "closed " << ms(closed_after) << " ms into a hanging write" << std::endl;

    EXPECT_EQ(module.contents().network, network_before);
    EXPECT_EQ(module.contents().monitoring, monitoring_before);
}

}  // namespace
}  // namespace ovrel::test
