#include "platform/port_list.h"
#include "tools/pty/pty_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <unistd.h>

namespace {
// A free /dev/ttyACM<N> name for the test's symlink, or empty when /dev is not
// writable (an ordinary user outside CI).
std::string free_acm_name() {
    if (access("/dev", W_OK) != 0) {
        return {};
    }
    for (int n = 90; n < 200; ++n) {
        std::string name = "/dev/ttyACM" + std::to_string(n);
        std::error_code ec;
        if (!std::filesystem::exists(std::filesystem::symlink_status(name, ec))) {
            return name;
        }
    }
    return {};
}
}  // namespace

TEST(PortList, ShowsAPseudoTerminalLinkedAsAUsbAdapterWithUnknownFieldsAsNa) {
    const std::string link = free_acm_name();
    if (link.empty()) {
        GTEST_SKIP() << "needs write access to /dev to make a port visible";
    }
    {
        ovrel::tools::PtyDevice device;
        ASSERT_TRUE(device.add_symlink(link));
        const auto ports = ovrel::platform::list_ports();
        const auto it = std::find_if(ports.begin(), ports.end(), [&](const auto& p) { return p.device == link; });
        ASSERT_NE(it, ports.end());
        EXPECT_EQ(it->description, "n/a");
        EXPECT_EQ(it->hardware_id, "n/a");
    }
    const auto after = ovrel::platform::list_ports();
    EXPECT_TRUE(std::none_of(after.begin(), after.end(), [&](const auto& p) { return p.device == link; }))
        << "a port that went away must not be listed";
}
