// The firmware update: the module link over the pseudo-terminal is real, the
// download and the boot loader are scripted fakes.
#include "tests/workflow/machine_fixture.h"

#include <filesystem>
#include <future>

namespace ovrel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

const std::string download_event = "download:" + latest_offered.download_url;

// The view calls after `from`, without the waiting passes' pauses and the
// fakes' own "reported:" lines, whose place among the state thread's calls
// depends on scheduling.
Events calls_since(const RecordingView& view, std::size_t from) {
    Events out;
    for (const std::string& e : without_pauses(view.events_since(from))) {
        if (e.rfind("reported:", 0) != 0) out.push_back(e);
    }
    return out;
}

// Everything the host wrote to the module after the first `skip` writes, as hex.
std::string host_bytes_after(const tools::VirtualModule& module, std::size_t skip) {
    std::vector<std::uint8_t> bytes;
    std::size_t seen = 0;
    for (const auto& t : module.transcript()) {
        if (t.direction != tools::VirtualModule::Direction::to_module) continue;
        if (seen++ < skip) continue;
        bytes.insert(bytes.end(), t.bytes.begin(), t.bytes.end());
    }
    return tools::VirtualModule::hex(bytes);
}

std::size_t host_writes(const tools::VirtualModule& module) {
    std::size_t n = 0;
    for (const auto& t : module.transcript()) n += t.direction == tools::VirtualModule::Direction::to_module;
    return n;
}

// Connect comes last: the thread offers it once it has closed the link.
const Events end_of_run = {"status:", "update:0", "save:0", "gauge:0", "connect:1"};

Events concat(Events a, const Events& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class UpdateOnPty : public MachineOnPty {
protected:
    std::string loader_event() const { return "loader:" + module.port_path() + ":dta.qv"; }
};

TEST_F(UpdateOnPty, FromIdleCountsDownIntoTheBootLoaderAndCompletes) {
    fakes.loader.percentages = {0, 50, 99};
    ASSERT_GE(read_out(), 0);
    const std::size_t writes = host_writes(module);
    const std::size_t from = view.size();
    ASSERT_TRUE(machine->OnUpdate());
    ASSERT_TRUE(run_ended(from));

    // The download leaves the status and the gauge alone; the countdown takes
    // a second per step; the link is closed before the loader takes the port.
    const Events events = view.events();
    EXPECT_THAT(slice(events, download_event, "status:Updating", from),
                ElementsAre(download_event, "gauge:0", "status:Enter boot", pause_event(1), "gauge:30",
                            "status:Enter boot.", pause_event(1), "gauge:60", "status:Enter boot..", pause_event(1),
                            "gauge:90", "status:Enter boot...", "gauge:0", "status:Updating"));
    const long updating = index_of(events, "status:Updating", from);
    const std::string complete_message =
        "message:Update complete\nMAC: 00:1A:2B:3C:4D:5E\n\nSerial: QV24000123\nFW Version: QV-2.5.0\n";
    EXPECT_THAT(
        calls_since(view, static_cast<std::size_t>(updating)),
        ElementsAreArray(concat({"status:Updating", loader_event(), "status:Loading 0%", "gauge:0",
                                 "status:Loading 50%", "gauge:50", "status:Loading 99%", "gauge:99",
                                 "status:Update complete!", "gauge:100", "status:Update complete", complete_message},
                                end_of_run)));
    // "-m " then "-p"; nothing after, since the link is already closed.
    EXPECT_EQ(host_bytes_after(module, writes), "2D 6D 20 0D 2D 70 0D");
    // The loader run got the downloaded image itself; no file was written.
    EXPECT_THAT(fakes.loaded_images(), ElementsAre(fakes.image));
    EXPECT_FALSE(std::filesystem::exists("dta.qv"));
}

TEST_F(UpdateOnPty, FromNotConnectedIdleStartsTheLoaderAtOnce) {
    tools::ModuleFaults faults;
    faults.silent = true;
    ASSERT_GE(connect_failing_firmware_question(faults), 0);

    const std::size_t writes = host_writes(module);
    const std::size_t from = view.size();
    ASSERT_TRUE(machine->OnUpdate());
    ASSERT_TRUE(run_ended(from));

    EXPECT_THAT(calls_since(view, from),
                ElementsAreArray(concat({"save:0", "update:0", download_event, "status:Updating", loader_event(),
                                         "status:Update complete!", "gauge:100", "status:Update complete",
                                         "message:Update complete\nMAC: \nSerial: \nFW Version: QV-2.5.0\n"},
                                        end_of_run)));
    EXPECT_EQ(host_bytes_after(module, writes), "");  // no boot command on a closed link
}

TEST_F(UpdateOnPty, DownloadFailuresShowTheCloudMessageAndEndTheRun) {
    struct Case {
        const char* name;
        std::optional<FirmwareDescription> latest;
        FakeServices::Download download;
        Events expected;
        // A package that verifies but whose image the boot loader cannot
        // take: refused before the boot command, as a failed download is.
        std::optional<std::size_t> image_size = std::nullopt;
    };
    // The press taken greys both buttons at once.
    const Events pressed = {"save:0", "update:0"};
    const Case cases[] = {
        {"no description", std::nullopt, FakeServices::Download::ok,
         concat(pressed, concat({cloud_failure_message}, end_of_run))},
        {"no address", FirmwareDescription{"QV-2.5.0", ""}, FakeServices::Download::ok,
         concat(pressed, concat({cloud_failure_message}, end_of_run))},
        {"refused", latest_offered, FakeServices::Download::refused,
         concat(pressed, concat({download_event, cloud_failure_message}, end_of_run))},
        {"throws", latest_offered, FakeServices::Download::throws,
         concat(pressed, concat({download_event, cloud_failure_message}, end_of_run))},
        {"image with no block", latest_offered, FakeServices::Download::ok,
         concat(pressed, concat({download_event, cloud_failure_message}, end_of_run)), 32768},
        {"image too long", latest_offered, FakeServices::Download::ok,
         concat(pressed, concat({download_event, cloud_failure_message}, end_of_run)), (16u << 20) + 1},
    };
    int runs = 0;
    const Bytes loader_size = fakes.image;
    for (const Case& c : cases) {
        machine->set_firmware(c.latest);
        fakes.download = c.download;
        fakes.image = c.image_size ? FakeServices::recognisable_image(*c.image_size) : loader_size;
        ASSERT_GE(read_out(), 0) << c.name;
        const std::size_t writes = host_writes(module);
        const std::size_t from = view.size();
        ASSERT_TRUE(machine->OnUpdate()) << c.name;
        ASSERT_TRUE(run_ended(from)) << c.name;
        ++runs;
        ASSERT_TRUE(module.wait_for_commands(7 * runs, 5s)) << c.name;  // the run's "-p"

        EXPECT_THAT(calls_since(view, from), ElementsAreArray(c.expected)) << c.name;
        EXPECT_EQ(host_bytes_after(module, writes), "2D 70 0D") << c.name;  // the end of the run closes the link
    }
    EXPECT_EQ(fakes.loader_runs.load(), 0);
}

TEST_F(UpdateOnPty, LoaderOutcomesOtherThanOkEndTheRun) {
    struct Case {
        const char* name;
        serialResponse outcome;
        bool port_in_use;
        Events expected_after_loader;
    };
    const Case cases[] = {
        {"timeout", serialResponse::timeout, false, concat({module_failure_message}, end_of_run)},
        {"fail", serialResponse::fail, false, concat({module_failure_message}, end_of_run)},
        {"port in use", serialResponse::fail, true, concat({module_failure_message}, end_of_run)},
    };
    for (const Case& c : cases) {
        fakes.loader.outcome = c.outcome;
        fakes.loader.port_in_use = c.port_in_use;
        ASSERT_GE(read_out(), 0) << c.name;
        const std::size_t from = view.size();
        ASSERT_TRUE(machine->OnUpdate()) << c.name;
        ASSERT_TRUE(run_ended(from)) << c.name;

        const Events events = view.events();
        const long loader = index_of(events, loader_event(), from);
        ASSERT_GE(loader, 0) << c.name;
        EXPECT_THAT(calls_since(view, static_cast<std::size_t>(loader) + 1), ElementsAreArray(c.expected_after_loader))
            << c.name;
        // The image lived in memory only: nothing is left in the folder.
        EXPECT_FALSE(std::filesystem::exists("dta.qv")) << c.name;
    }
}

TEST_F(UpdateOnPty, PressesDuringTheDownloadChangeNothing) {
    fakes.download_gate = std::make_shared<Gate>();
    ASSERT_GE(read_out(), 0);
    ASSERT_TRUE(machine->OnUpdate());
    ASSERT_TRUE(fakes.download_gate->wait_until_waiting());

    EXPECT_FALSE(machine->OnUpdate());
    EXPECT_FALSE(machine->requestSave());
    EXPECT_FALSE(machine->isIdle());
    EXPECT_EQ(machine->STATE.load(), states::requestFirmware);

    const std::size_t from = view.size();
    fakes.download_gate->open();
    ASSERT_TRUE(run_ended(from));
    EXPECT_EQ(fakes.downloads.load(), 1);
    EXPECT_EQ(fakes.loader_runs.load(), 1);
}

TEST_F(UpdateOnPty, ReportForAnotherFileAndPressesLeaveTheTransferWaiting) {
    auto gate = std::make_shared<Gate>();
    fakes.loader.other_file_reports = {"updateloader.ksv"};
    fakes.loader.before_outcome = gate;
    ASSERT_GE(read_out(), 0);
    const std::size_t from = view.size();
    ASSERT_TRUE(machine->OnUpdate());
    ASSERT_GE(view.wait_for("reported:updateloader.ksv:ok", 10s, from), 0);
    ASSERT_TRUE(gate->wait_until_waiting());
    // Several waiting passes go by.
    for (int i = 0; i < 5; ++i) ASSERT_GE(view.wait_for(pause_event(0.1), 5s, view.size()), 0);

    EXPECT_EQ(machine->STATE.load(), states::serialFirmware);
    EXPECT_FALSE(machine->OnUpdate());
    EXPECT_FALSE(machine->requestSave());
    EXPECT_EQ(machine->STATE.load(), states::serialFirmware);
    EXPECT_LT(index_of(view.events(), "connect:1", from), 0);

    gate->open();
    ASSERT_TRUE(run_ended(from));
    EXPECT_GE(index_of(view.events(), "status:Update complete", from), 0);
    EXPECT_EQ(fakes.loader_runs.load(), 1);
}

TEST_F(UpdateOnPty, ClosingDuringATransferLeavesTheLoaderRunToItsEnd) {
    auto gate = std::make_shared<Gate>();
    fakes.loader.before_outcome = gate;
    ASSERT_GE(read_out(), 0);
    ASSERT_TRUE(machine->OnUpdate());
    ASSERT_TRUE(gate->wait_until_waiting());

    // The state thread stops waiting at once; the loader is not interrupted.
    const auto start = std::chrono::steady_clock::now();
    view.closing();
    machine->close();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_TRUE(gate->waiting());

    // Dropping the machine waits for the run, which still calls back into it.
    auto destroyed = std::async(std::launch::async, [&] { machine.reset(); });
    EXPECT_EQ(destroyed.wait_for(300ms), std::future_status::timeout);
    gate->open();
    ASSERT_EQ(destroyed.wait_for(10s), std::future_status::ready);
    EXPECT_GE(view.wait_for("reported:dta.qv:ok", 1s), 0);
    EXPECT_FALSE(std::filesystem::exists("dta.qv"));
}

TEST_F(UpdateOnPty, ClosingDuringTheDownloadAbandonsIt) {
    // A download that would go on for as long as the cloud takes (up to the
    // gate's 10 s here) unless it is abandoned.
    fakes.download_gate = std::make_shared<Gate>();
    ASSERT_GE(read_out(), 0);
    const std::size_t writes = host_writes(module);
    ASSERT_TRUE(machine->OnUpdate());
    ASSERT_TRUE(fakes.download_gate->wait_until_waiting());

    const auto start = std::chrono::steady_clock::now();
    view.closing();
    machine->close();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(fakes.abandoned.load(), 1);
    EXPECT_EQ(fakes.loader_runs.load(), 0);
    // No boot command; the link closed with the disconnect command.
    const std::string sent = host_bytes_after(module, writes);
    EXPECT_EQ(sent.find("2D 6D 20 0D"), std::string::npos) << sent;
    EXPECT_TRUE(sent.ends_with("2D 70 0D")) << sent;
}

// File, Settings... is refused once the boot command is sent (the module is
// being written to); closing the window is the one stop left there.
TEST_F(UpdateOnPty, StoppedDuringTheBootCountdownStartsNoTransfer) {
    for (const StopWay& way : stop_ways) {
        if (!way.closing) continue;
        SCOPED_TRACE(way.name);
        PauseHold hold(sleeper, 1.0);
        new_machine(hold);
        fakes.abandoned = 0;  // closing abandons downloads for good
        const int runs = fakes.loader_runs.load();
        ASSERT_GE(read_out(), 0);
        const std::size_t writes = host_writes(module);
        const std::size_t from = view.size();
        ASSERT_TRUE(machine->OnUpdate());
        ASSERT_TRUE(hold.gate.wait_until_waiting());
        EXPECT_FALSE(machine->requestStop());

        stop_held_run(*machine, view, hold, way);

        // The countdown ran out and closed the link; no loader run followed.
        EXPECT_EQ(fakes.loader_runs.load(), runs);
        EXPECT_LT(index_of(view.events(), "status:Updating", from), 0);
        EXPECT_EQ(host_bytes_after(module, writes), "2D 6D 20 0D 2D 70 0D");
        machine.reset();
    }
}

}  // namespace
}  // namespace ovrel::test
