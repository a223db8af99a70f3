#include "platform/port_list.h"
#include "platform/windows_hardware_id.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <setupapi.h>
// initguid.h turns the GUID declarations of the two headers after it into
// definitions, so no GUID library needs to be linked. winioctl.h carries the
// COM port interface GUID without the driver-kit types of ntddser.h.
#include <initguid.h>
#include <devguid.h>
#include <winioctl.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace ovrel::platform {

namespace {

std::string narrow(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) {
        return {};
    }
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), bytes, nullptr, nullptr);
    return out;
}

// Owns one SetupAPI device information set.
class DeviceSet {
public:
    DeviceSet(const GUID& guid, DWORD flags) : set_(SetupDiGetClassDevsW(&guid, nullptr, nullptr, flags)) {}
    ~DeviceSet() {
        if (set_ != INVALID_HANDLE_VALUE) {
            SetupDiDestroyDeviceInfoList(set_);
        }
    }
    DeviceSet(const DeviceSet&) = delete;
    DeviceSet& operator=(const DeviceSet&) = delete;

    bool valid() const { return set_ != INVALID_HANDLE_VALUE; }
    HDEVINFO get() const { return set_; }

private:
    HDEVINFO set_;
};

// A text property of the device; for a list (REG_MULTI_SZ, as the hardware
// ids are) its first entry. Empty when the device does not have it.
std::wstring text_property(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
    DWORD type = 0;
    DWORD size = 0;
    SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type, nullptr, 0, &size);
    if (size == 0) {
        return {};
    }
    // Two spare characters: registry strings are not always terminated.
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 2, L'\0');
    if (!SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type, reinterpret_cast<BYTE*>(buffer.data()), size,
                                           nullptr)) {
        return {};
    }
    if (type != REG_SZ && type != REG_MULTI_SZ && type != REG_EXPAND_SZ) {
        return {};
    }
    return std::wstring(buffer.data());
}

// The port's name ("COM3") from the value the serial driver keeps in the
// device's hardware key; the device's friendly name only usually contains it.
std::wstring port_name(HDEVINFO set, SP_DEVINFO_DATA& device) {
    HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE) || key == nullptr) {
        return {};
    }
    wchar_t value[256] = {};
    DWORD size = sizeof(value) - sizeof(wchar_t);  // keep room for a terminator
    DWORD type = 0;
    const LONG rc = RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ) {
        return {};
    }
    value[size / sizeof(wchar_t)] = L'\0';
    return value;
}

std::wstring instance_id(HDEVINFO set, SP_DEVINFO_DATA& device) {
    DWORD needed = 0;  // in characters, terminator included
    SetupDiGetDeviceInstanceIdW(set, &device, nullptr, 0, &needed);
    if (needed == 0) {
        return {};
    }
    std::vector<wchar_t> buffer(needed + 1, L'\0');
    if (!SetupDiGetDeviceInstanceIdW(set, &device, buffer.data(), needed, nullptr)) {
        return {};
    }
    return buffer.data();
}

bool same_name(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
    });
}

void collect(const DeviceSet& devices, std::vector<PortInfo>& ports) {
    if (!devices.valid()) {
        return;
    }
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof(device);
    for (DWORD index = 0; SetupDiEnumDeviceInfo(devices.get(), index, &device); ++index) {
        const std::string name = narrow(port_name(devices.get(), device));
        // The "Ports" class also holds the printer ports.
        if (name.empty() || windows_ids_detail::starts_with_nocase(name, "LPT")) {
            continue;
        }
        if (std::any_of(ports.begin(), ports.end(), [&](const PortInfo& p) { return same_name(p.device, name); })) {
            continue;
        }
        PortInfo info{name, "n/a", "n/a"};
        std::string description = narrow(text_property(devices.get(), device, SPDRP_FRIENDLYNAME));
        if (description.empty()) {
            description = narrow(text_property(devices.get(), device, SPDRP_DEVICEDESC));
        }
        if (!description.empty()) {
            info.description = description;
        }
        info.hardware_id = windows_hardware_id(narrow(text_property(devices.get(), device, SPDRP_HARDWAREID)),
                                               narrow(instance_id(devices.get(), device)));
        ports.push_back(std::move(info));
    }
}

// Every serial port the system's drivers have started is also named in the
// SERIALCOMM key, including ports of drivers that register no device with
// SetupAPI (some virtual port drivers; wine's mapped ports). Those come last,
// with nothing known about them but the name.
void collect_serialcomm(std::vector<PortInfo>& ports) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return;
    }
    for (DWORD index = 0;; ++index) {
        wchar_t value_name[256] = {};
        DWORD name_length = 255;  // characters, without the terminator
        wchar_t data[256] = {};
        DWORD data_size = sizeof(data) - sizeof(wchar_t);  // keep room for a terminator
        DWORD type = 0;
        const LONG rc = RegEnumValueW(key, index, value_name, &name_length, nullptr, &type,
                                      reinterpret_cast<BYTE*>(data), &data_size);
        if (rc == ERROR_MORE_DATA) {
            continue;  // a name or value too long for a port: not one
        }
        if (rc != ERROR_SUCCESS) {
            break;
        }
        if (type != REG_SZ) {
            continue;
        }
        data[data_size / sizeof(wchar_t)] = L'\0';
        const std::string name = narrow(data);
        if (name.empty() || windows_ids_detail::starts_with_nocase(name, "LPT")) {
            continue;
        }
        if (std::any_of(ports.begin(), ports.end(), [&](const PortInfo& p) { return same_name(p.device, name); })) {
            continue;
        }
        ports.push_back(PortInfo{name, "n/a", "n/a"});
    }
    RegCloseKey(key);
}

}  // namespace

std::vector<PortInfo> list_ports() {
    std::vector<PortInfo> ports;
    // Ports that offer the COM port interface: what most USB adapters and
    // the built-in ports do.
    collect(DeviceSet(GUID_DEVINTERFACE_COMPORT, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE), ports);
    // Adapters whose drivers put the port into the "Ports" class without the
    // interface (older vendor drivers, virtual port pairs). A port found both
    // ways is listed once.
    collect(DeviceSet(GUID_DEVCLASS_PORTS, DIGCF_PRESENT), ports);
    collect_serialcomm(ports);
    return ports;
}

std::optional<std::string> missing_rights(const std::string&) { return std::nullopt; }

}  // namespace ovrel::platform
