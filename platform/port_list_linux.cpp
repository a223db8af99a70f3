#include "platform/port_list.h"

#include "ovrel/build_settings.h"
#include "platform/serial_port.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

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

std::chrono::system_clock::time_point change_time(const struct stat& st) {
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(st.st_ctim.tv_sec) + std::chrono::nanoseconds(st.st_ctim.tv_nsec)));
}

// The later change time of the name itself (a link is made when its port
// appears) and of the device node behind it.
std::optional<std::chrono::system_clock::time_point> appeared_at(const fs::path& device_path) {
    struct stat own {};
    struct stat node {};
    const std::string path = device_path.string();
    if (::lstat(path.c_str(), &own) != 0 || ::stat(path.c_str(), &node) != 0) {
        return std::nullopt;
    }
    return std::max(change_time(own), change_time(node));
}

PortInfo describe(const fs::path& device_path) {
    PortInfo info{device_path.string(), "n/a", "n/a", appeared_at(device_path)};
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

bool all_digits(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

using DeviceNumber = std::pair<unsigned, unsigned>;  // major, minor

// The controlling terminal in one line of /proc/<pid>/stat, if the process
// has one. The command name in parentheses may itself hold blanks and
// parentheses, so the fields are counted from the last ')'.
std::optional<DeviceNumber> controlling_terminal(const std::string& stat_line) {
    const auto close = stat_line.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(stat_line.substr(close + 1));
    std::string state;
    long long ppid = 0, pgrp = 0, session = 0, tty_nr = 0;
    if (!(fields >> state >> ppid >> pgrp >> session >> tty_nr) || tty_nr <= 0) {
        return std::nullopt;
    }
    // The kernel's own encoding: minor in bits 0-7 and 20-31, major in 8-19.
    const auto nr = static_cast<unsigned long long>(tty_nr);
    return DeviceNumber{static_cast<unsigned>((nr >> 8) & 0xfff),
                        static_cast<unsigned>((nr & 0xff) | ((nr >> 12) & 0xfff00))};
}

// Every terminal that some process (as far as /proc shows it) has as its
// controlling terminal: those belong to shells, terminal multiplexers and
// the like.
std::set<DeviceNumber> controlling_terminals() {
    std::set<DeviceNumber> terminals;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        if (!all_digits(entry.path().filename().string())) {
            continue;
        }
        std::ifstream in(entry.path() / "stat");
        std::string line;
        if (in && std::getline(in, line)) {
            if (const auto tty = controlling_terminal(line)) {
                terminals.insert(*tty);
            }
        }
    }
    return terminals;
}

// Pseudo-terminals that stand in for serial ports: virtual serial ports
// (socat), simulators and the virtual module are pseudo-terminals of the
// user that no process has as its controlling terminal. Those of other users
// could not be opened anyway, and a terminal that a shell runs on is no port.
void add_pseudo_terminals(std::vector<PortInfo>& ports) {
    std::error_code ec;
    fs::directory_iterator dir("/dev/pts", ec);
    if (ec) {
        return;
    }
    std::set<DeviceNumber> in_use;
    bool scanned = false;
    const uid_t user = geteuid();
    for (const auto& entry : dir) {
        const std::string path = entry.path().string();
        struct stat st {};
        if (!all_digits(entry.path().filename().string()) || ::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode) ||
            st.st_uid != user) {
            continue;
        }
        if (!scanned) {
            in_use = controlling_terminals();
            scanned = true;
        }
        if (in_use.count(DeviceNumber{major(st.st_rdev), minor(st.st_rdev)}) != 0) {
            continue;
        }
        ports.push_back(PortInfo{path, "Pseudo-terminal", "n/a", change_time(st)});
    }
}

}  // namespace

std::vector<PortInfo> list_ports() {
    return list_ports_with(build_settings::list_pseudo_terminals ? PseudoTerminals::listed : PseudoTerminals::left_out);
}

std::vector<PortInfo> list_ports_with(PseudoTerminals pseudo_terminals) {
    return list_ports_in("/dev", pseudo_terminals);
}

std::vector<PortInfo> list_ports_in(const std::string& directory, PseudoTerminals pseudo_terminals) {
    std::vector<PortInfo> ports;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(directory, ec)) {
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
    if (pseudo_terminals == PseudoTerminals::listed) {
        add_pseudo_terminals(ports);
    }
    return ports;
}

std::optional<std::string> missing_rights(const std::string& device) {
    if (device.empty() || device.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    // The rights of the effective user, as open() checks them.
    if (::faccessat(AT_FDCWD, device.c_str(), R_OK | W_OK, AT_EACCESS) == 0 || (errno != EACCES && errno != EPERM)) {
        return std::nullopt;
    }
    // Refused before the device is touched; the port's own hint says how to fix it.
    const auto opened = SerialPort::open(device, 9600, std::chrono::milliseconds(0));
    if (opened.error != OpenError::no_permission) {
        return std::nullopt;
    }
    return opened.message;
}

}  // namespace ovrel::platform
