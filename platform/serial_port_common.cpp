/*
 * Parts of the serial port that are the same on both systems: construction, the write time limit,
 * the error names and a probe that tells why a port does not open.
 */
#include "platform/serial_port.h"

#include <utility>

namespace ovrel::platform {

SerialPort::SerialPort(std::string name, int baudrate, std::chrono::milliseconds read_timeout, NativePtr native)
    : name_(std::move(name)), baudrate_(baudrate), read_timeout_(read_timeout), native_(std::move(native)) {}

// Members are destroyed after this body, so close() still finds native_ in place.
SerialPort::~SerialPort() { close(); }

std::chrono::milliseconds write_time_limit(std::size_t bytes, int baudrate) {
    using namespace std::chrono_literals;
    if (baudrate <= 0) return 2000ms;
    const auto bits = static_cast<unsigned long long>(bytes) * 10ULL * 1000ULL;
    // Rounds up to a whole millisecond: one byte at 115200 gives (10000 + 115199) / 115200 = 1, so
    // a limit of 2001 ms.
    const auto wire_ms =
        (bits + static_cast<unsigned long long>(baudrate) - 1) / static_cast<unsigned long long>(baudrate);
    return 2000ms + std::chrono::milliseconds(static_cast<long long>(wire_ms));
}

const char* to_string(OpenError error) {
    switch (error) {
    case OpenError::none: return "none";
    case OpenError::not_found: return "not found";
    case OpenError::in_use: return "in use";
    case OpenError::no_permission: return "no permission";
    case OpenError::bad_settings: return "bad settings";
    case OpenError::other: return "other";
    }
    return "other";
}

std::optional<std::string> why_open_fails(const std::string& name) {
    const SerialPort::OpenResult again = SerialPort::open(name, 9600, std::chrono::milliseconds(0));
    // The probe's port is owned by `again`, whose destruction on return closes it.
    if (again.port) return std::nullopt;
    return again.message;
}

}  // namespace ovrel::platform
