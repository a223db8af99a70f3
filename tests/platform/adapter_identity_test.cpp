// The USB identity of a port's adapter, as the port lists of both systems
// write it into the hardware id, and this computer's and user's names.
#include "platform/adapter_identity.h"
#include "platform/host.h"

#include <gtest/gtest.h>

namespace ovrel::platform {
namespace {

TEST(AdapterIdentity, IsReadFromTheHardwareIdOfEitherSystem) {
    struct Case {
        const char* hardware_id;
        AdapterIdentity expected;
    };
    const Case cases[] = {
        {"USB VID:PID=0403:6001 SER=A10K3XYZ LOCATION=1-1.2", {"0403", "6001", "A10K3XYZ"}},
        {"USB VID:PID=10C4:EA60 SER=0001", {"10C4", "EA60", "0001"}},  // as Windows' list writes it
        {"USB VID:PID=067B:2303 LOCATION=3-2", {"067B", "2303", ""}},  // an adapter without a serial
        {"n/a", {}},                                                   // a port on the board, a pseudo-terminal
        {"", {}},
        {"PCI VID:PID=8086:9D3D SER=X", {}},
        {"USB VID:PID=0403", {}},
    };
    for (const Case& c : cases) {
        const AdapterIdentity got = adapter_identity(c.hardware_id);
        EXPECT_EQ(got.vendor_id, c.expected.vendor_id) << c.hardware_id;
        EXPECT_EQ(got.product_id, c.expected.product_id) << c.hardware_id;
        EXPECT_EQ(got.serial, c.expected.serial) << c.hardware_id;
    }
}

TEST(AdapterIdentity, IsThatOfThePortNamed) {
    const std::vector<PortInfo> ports = {
        {"/dev/ttyUSB0", "FT232R", "USB VID:PID=0403:6001 SER=FIRST", std::nullopt},
        {"/dev/ttyUSB1", "CP2102", "USB VID:PID=10C4:EA60 SER=SECOND", std::nullopt},
    };
    EXPECT_EQ(adapter_of("/dev/ttyUSB1", ports).serial, "SECOND");
    EXPECT_EQ(adapter_of("/dev/ttyUSB2", ports).vendor_id, "") << "a port no longer there";
}

TEST(Host, NamesThisComputerAndItsUser) {
    EXPECT_FALSE(host_name().empty());
    EXPECT_FALSE(user_name().empty());
    EXPECT_EQ(host_name().find('\0'), std::string::npos);
}

}  // namespace
}  // namespace ovrel::platform
