#include "platform/port_list.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace ovrel::platform {

namespace fs = std::filesystem;

namespace {

// Device names that can be a serial port; serial ports of USB adapters and
// of the board itself, and Bluetooth serial links.
constexpr const char* kPrefixes[] = {"ttyUSB", "ttyACM", "ttyS", "ttyAMA", "rfcomm", "ttyXRUSB"};

std::string read_line(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    if (in && std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
            line.pop_back();
        }
        return line;
    }
    return {};
}

bool has_prefix(const std::string& name) {
    for (const char* prefix : kPrefixes) {
        if (name.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

// The USB device directory above a tty's interface directory, if any.
fs::path usb_device_dir(const fs::path& device_dir) {
    std::error_code ec;
    fs::path dir = fs::canonical(device_dir, ec);
    if (ec) {
        return {};
    }
    for (int depth = 0; depth < 4 && !dir.empty() && dir != dir.root_path(); ++depth) {
        if (fs::exists(dir / "idVendor", ec)) {
            return dir;
        }
        dir = dir.parent_path();
    }
    return {};
}

PortInfo describe(const fs::path& device_path) {
    PortInfo info{device_path.string(), "n/a", "n/a"};
    std::error_code ec;
    const fs::path target = fs::canonical(device_path, ec);
    if (ec) {
        return info;
    }
    const fs::path sys_device = fs::path("/sys/class/tty") / target.filename() / "device";
    if (!fs::exists(sys_device, ec)) {
        return info;  // a pseudo-terminal or a port sysfs knows nothing of
    }
    const fs::path usb = usb_device_dir(sys_device);
    if (!usb.empty()) {
        const std::string product = read_line(usb / "product");
        const std::string manufacturer = read_line(usb / "manufacturer");
        if (!product.empty()) {
            info.description = product;
        } else if (!manufacturer.empty()) {
            info.description = manufacturer;
        }
        std::string hwid = "USB VID:PID=" + read_line(usb / "idVendor") + ":" + read_line(usb / "idProduct");
        const std::string serial = read_line(usb / "serial");
        if (!serial.empty()) {
            hwid += " SER=" + serial;
        }
        hwid += " LOCATION=" + usb.filename().string();
        info.hardware_id = hwid;
    } else {
        info.description = target.filename().string();
    }
    return info;
}

// Legacy ttyS ports exist as device nodes whether or not hardware is behind
// them; keep only those that a real driver (not the bare platform stub) owns.
bool is_phantom_legacy_port(const fs::path& device_path) {
    const std::string name = device_path.filename().string();
    if (name.rfind("ttyS", 0) != 0 || fs::is_symlink(device_path)) {
        return false;
    }
    std::error_code ec;
    const fs::path subsystem = fs::read_symlink(fs::path("/sys/class/tty") / name / "device" / "subsystem", ec);
    return ec || subsystem.filename() == "platform";
}

}  // namespace

std::vector<PortInfo> list_ports() {
    std::vector<PortInfo> ports;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/dev", ec)) {
        const std::string name = entry.path().filename().string();
        if (!has_prefix(name) || is_phantom_legacy_port(entry.path())) {
            continue;
        }
        std::error_code status_ec;
        if (!fs::is_character_file(entry.path(), status_ec)) {
            continue;  // also drops dangling symlinks
        }
        ports.push_back(describe(entry.path()));
    }
    return ports;
}

}  // namespace ovrel::platform
