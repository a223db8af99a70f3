#pragma once

#include "common/bytes.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace ovrel::platform {

using ovrel::Bytes;

enum class OpenError {
    none,
    not_found,      // no such port
    in_use,         // another program (or another link of ours) holds it
    no_permission,  // the user may not open it
    bad_settings,   // the port refused the speed or format
    other,
};

enum class ReadStatus {
    data,       // at least one byte was appended
    nothing,    // the read time-out passed without a byte
    port_error  // the port is closed or failed (cable pulled)
};

// One open serial port: 8 data bits, no parity, 1 stop bit, no flow control.
// Closing twice does nothing; every operation on a closed port fails at once.
// Not thread-safe: one thread at a time may use a port (the protocols above
// serialise their exchanges themselves).
class SerialPort {
public:
    struct OpenResult {
        std::unique_ptr<SerialPort> port;  // null when opening failed
        OpenError error = OpenError::none;
        std::string message;  // for a person: what went wrong and what may help
    };

    // read_timeout: the longest a read waits for its first byte.
    static OpenResult open(const std::string& name, int baudrate, std::chrono::milliseconds read_timeout);

    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    bool is_open() const;
    const std::string& name() const { return name_; }
    int baudrate() const { return baudrate_; }

    // Appends every byte waiting on the port; when none is waiting, blocks up to
    // the read time-out for one byte and appends that one.
    ReadStatus read_waiting_or_one(Bytes& out);

    // Writes all bytes; false when the port is closed, the write failed, or
    // it did not complete within write_time_limit() (an adapter that stopped
    // taking bytes). After a write that timed out the port counts as broken,
    // like a pulled cable: every later read and write fails at once, and
    // closing drops the bytes still queued instead of waiting for them.
    bool write(std::span<const std::uint8_t> bytes);
    bool write(const std::string& text) {
        return write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }

    // Changes the speed of the open port; false when closed or refused.
    bool set_baudrate(int baudrate);

    void close();

    struct Native;  // the OS handle, defined by each side
    // Frees a side's handle record; each side defines it beside its Native,
    // so that the rest of the class is written once for both.
    struct NativeDeleter {
        void operator()(Native* native) const;
    };
    using NativePtr = std::unique_ptr<Native, NativeDeleter>;

private:
    SerialPort(std::string name, int baudrate, std::chrono::milliseconds read_timeout, NativePtr native);

    std::string name_;
    int baudrate_;
    std::chrono::milliseconds read_timeout_;
    NativePtr native_;
};

const char* to_string(OpenError error);

// For a person: why `name` could not be opened (`error`), and what may help;
// the text of OpenResult::message. On POSIX a port without rights names the
// group that owns the device, read from it, for the user to join, or says
// that joining it would not help.
std::string open_failure_text(OpenError error, const std::string& name);

// Why `name` cannot be opened now, learnt by opening it once more (the links
// only tell that their open failed); nothing when it opens after all, the
// cause having gone in the meantime. The port is closed again at once.
std::optional<std::string> why_open_fails(const std::string& name);

// The longest a write of `bytes` may take at `baudrate`: 2 s plus the time the
// bytes take on the wire (10 bit times each: start, 8 data bits, stop).
std::chrono::milliseconds write_time_limit(std::size_t bytes, int baudrate);

}  // namespace ovrel::platform
