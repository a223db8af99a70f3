// The virtual module through a whole firmware update, as the tool runs one:
// the boot command on the module link, the loader run with the image, and a
// new connection afterwards. Only a transfer the loader took whole changes
// the firmware version the module answers.
#include "loader/serial_update.h"
#include "module_link/ovrel_serial.h"
#include "tests/support/close_recorder.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tools/virtual_module/module_boot_loader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>

using namespace std::chrono_literals;
using ovrel::ovrel_serial;
using ovrel::serial_updater;
using ovrel::serialResponse;
using ovrel::tools::ModuleBootLoader;
using ovrel::tools::VirtualLoaderReport;
using ovrel::tools::VirtualModule;

namespace {

constexpr std::size_t skipped = 32768;  // the image's part the loader never gets
const std::string old_firmware = VirtualModule::Contents{}.firmware;

struct UpdateCase {
    const char* name;
    std::string updated_firmware;          // what the module is told the image is
    std::optional<std::size_t> nak_frame;  // the loader refuses this frame
    bool other_image = false;              // the host sends an image the loader was not given
    // The boot link is closed as the window closes it, with the disconnect
    // command, which reaches the loader before its handshake (and is passed
    // over there).
    bool disconnect_into_loader = false;
    bool transfer_ok;
    std::string firmware_after;
};

void PrintTo(const UpdateCase& c, std::ostream* out) { *out << c.name; }

class ModuleUpdate : public ::testing::TestWithParam<UpdateCase> {
protected:
    // The module's firmware reply on a fresh connection, without its line end.
    std::string firmware_reply() {
        ovrel::test::CloseRecorder closes;
        ovrel_serial link(module.port_path(), closes.callback());
        EXPECT_TRUE(link.init);
        auto [status, text] = link.get_firmware();
        EXPECT_EQ(status, serialResponse::ok);
        link.close_port();
        while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
        return text;
    }

    // The boot command, then a loader run with `image`; the loader's report.
    VirtualLoaderReport update(const std::string& image, bool disconnect_into_loader) {
        {
            ovrel::test::CloseRecorder closes;
            ovrel_serial link(module.port_path(), closes.callback());
            EXPECT_TRUE(link.init);
            EXPECT_EQ(link.send_boot(), serialResponse::ok);
            if (disconnect_into_loader) link.close_port();
        }
        serial_updater updater(
            module.port_path(), image, ovrel::test::read_bytes(image), false, [](const std::string&, serialResponse) {},
            [](int) {});
        updater.update();
        updater.wait();
        std::unique_lock lock(mutex);
        EXPECT_TRUE(session_ended.wait_for(lock, 30s, [&] { return report.has_value(); }));
        return report.value_or(VirtualLoaderReport{});
    }

    std::string make_image(const char* name, unsigned seed) {
        const auto path = dir.path() / name;
        ovrel::test::write_random_image(path, skipped + 3 * 256 + 100, seed);
        return path.string();
    }

    ovrel::test::TempDir dir{"module-update"};
    std::mutex mutex;
    std::condition_variable session_ended;
    std::optional<VirtualLoaderReport> report;  // the loader session's, once it ended
    VirtualModule module;                       // last: its thread ends before the above go
};

TEST_P(ModuleUpdate, AnswersTheImagesVersionOnlyAfterAWholeTransfer) {
    const UpdateCase& c = GetParam();
    ASSERT_FALSE(module.port_path().empty());
    const std::string image = make_image("image.qv", 3);
    ModuleBootLoader setup;
    setup.loader.image_path = image;
    setup.loader.nak_frame = c.nak_frame;
    // Beyond the wait of the disconnect command for a reply that never comes.
    setup.loader.idle_limit = c.disconnect_into_loader ? 10s : 2s;
    setup.updated_firmware = c.updated_firmware;
    setup.on_session = [this](const VirtualLoaderReport& session) {
        std::lock_guard lock(mutex);
        report = session;
        session_ended.notify_all();
    };
    attach_boot_loader(module, setup);

    EXPECT_EQ(firmware_reply(), old_firmware);
    const VirtualLoaderReport session =
        update(c.other_image ? make_image("other.qv", 4) : image, c.disconnect_into_loader);
    EXPECT_EQ(session.transfer_ok(), c.transfer_ok) << session.summary();
    EXPECT_EQ(firmware_reply(), c.firmware_after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModuleUpdate,
    ::testing::Values(UpdateCase{"whole_transfer", "3.1.0", std::nullopt, false, false, true, "3.1.0"},
                      UpdateCase{"disconnect_command_into_the_loader", "3.1.0", std::nullopt, false, true, true,
                                 "3.1.0"},
                      UpdateCase{"no_version_given", "", std::nullopt, false, false, true, old_firmware},
                      UpdateCase{"frame_refused", "3.1.0", 1, false, false, false, old_firmware},
                      UpdateCase{"another_image_sent", "3.1.0", std::nullopt, true, false, false, old_firmware}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
