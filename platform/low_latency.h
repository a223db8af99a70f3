#pragma once

#include <functional>
#include <optional>

namespace ovrel::platform {

// The serial driver's flags word, as Linux's TIOCGSERIAL and TIOCSSERIAL read
// and write it. Each call gives false when the driver refuses (a
// pseudo-terminal knows neither; a built-in UART may refuse the write).
struct SerialFlagsAccess {
    std::function<bool(int& flags)> read;
    std::function<bool(int flags)> write;
};

// ASYNC_LOW_LATENCY of <linux/serial.h>, spelt out so that this stays OS-free.
inline constexpr int low_latency_flag = 1 << 13;

// Asks the driver to pass received bytes on at once. The FTDI driver
// (ftdi_sio) also sets the adapter's latency timer to 1 ms on it, so a short
// reply is not held up to 16 ms in the adapter. Gives the
// flags to write back when the port closes, or nothing when there is nothing
// to undo: the driver does not know the flag, refused it, or had it already.
std::optional<int> ask_low_latency(const SerialFlagsAccess& driver);

}  // namespace ovrel::platform
