#include "platform/windows_hardware_id.h"

#include <gtest/gtest.h>

namespace {

struct IdCase {
    const char* what;
    const char* hardware_id;  // first SPDRP_HARDWAREID entry
    const char* instance_id;  // SetupDiGetDeviceInstanceId
    const char* shown;
};

// Ids as Windows reports them for the adapters installers plug in, and for
// ports that are not USB at all.
const IdCase kCases[] = {
    {"FTDI on the in-box driver", "USB\\VID_0403&PID_6001&REV_0600", "USB\\VID_0403&PID_6001\\A12345BC",
     "USB VID:PID=0403:6001 SER=A12345BC"},
    {"FTDI on FTDI's own bus driver", "FTDIBUS\\COMPORT&VID_0403&PID_6001",
     "FTDIBUS\\VID_0403+PID_6001+A12345BCA\\0000", "USB VID:PID=0403:6001 SER=A12345BCA"},
    {"FTDI bus id without a serial", "FTDIBUS\\COMPORT&VID_0403&PID_6001", "FTDIBUS\\VID_0403+PID_6001\\0000",
     "USB VID:PID=0403:6001"},
    {"composite device: Windows made the last part up", "USB\\VID_2341&PID_8036&REV_0100&MI_00",
     "USB\\VID_2341&PID_8036&MI_00\\6&3A5B1234&0&0000", "USB VID:PID=2341:8036"},
    {"lower-case hex is shown upper-case", "USB\\VID_10c4&PID_ea60&REV_0100", "usb\\vid_10c4&pid_ea60\\0001",
     "USB VID:PID=10C4:EA60 SER=0001"},
    {"instance id unreadable: ids from the hardware id", "USB\\VID_067B&PID_2303&REV_0300", "",
     "USB VID:PID=067B:2303"},
    {"built-in port keeps its raw id", "ACPI\\PNP0501", "ACPI\\PNP0501\\1", "ACPI\\PNP0501"},
    {"Bluetooth link keeps its raw id", "BTHENUM\\{00001101-0000-1000-8000-00805f9b34fb}_LOCALMFG&0002",
     "BTHENUM\\{00001101-0000-1000-8000-00805f9b34fb}_LOCALMFG&0002\\7&1F2E3D4C&0&000000000000_00000000",
     "BTHENUM\\{00001101-0000-1000-8000-00805f9b34fb}_LOCALMFG&0002"},
    {"nothing known", "", "", "n/a"},
    {"USB id without hex digits is not turned into numbers", "USB\\VID_04&PID_ZZZZ", "USB\\VID_04",
     "USB\\VID_04&PID_ZZZZ"},
    {"ids cut short end the search at the end of the text", "", "USB\\VID_0403&PID_60", "n/a"},
    {"USB hub id without VID", "USB\\ROOT_HUB30", "USB\\ROOT_HUB30\\4&1C2B3A&0&0", "USB\\ROOT_HUB30"},
};

TEST(WindowsHardwareId, ShowsUsbAdaptersInTheFamiliarFormAndOtherPortsRaw) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ovrel::platform::windows_hardware_id(c.hardware_id, c.instance_id), c.shown);
    }
}

}  // namespace
