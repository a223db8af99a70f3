#include "platform/serial_port.h"

#include "platform/output_drain.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <limits>
#include <optional>

namespace ovrel::platform {

struct SerialPort::Native {
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool broken = false;  // a write timed out: the adapter takes no more bytes
};

void SerialPort::NativeDeleter::operator()(Native* native) const { delete native; }

namespace {

// The device path of a port. "COM3" works with CreateFileW only up to COM9;
// from COM10 on the name must be given in the device namespace, and the prefix
// is harmless for the low numbers, so it is always added.
std::wstring device_path(const std::wstring& name) {
    static const std::wstring kPrefix = L"\\\\.\\";
    if (name.compare(0, kPrefix.size(), kPrefix) == 0) {
        return name;
    }
    return kPrefix + name;
}

// Port names are UTF-8 inside the program. Empty result for invalid UTF-8,
// and for a name with a NUL inside, which would open the port named by the
// part before it.
std::wstring widen(const std::string& text) {
    if (text.empty() || text.find('\0') != std::string::npos ||
        text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (length <= 0) {
        return {};
    }
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length);
    return wide;
}

// The system's own text for an error code, in UTF-8, without the final
// line break FormatMessage adds; empty when there is none.
std::string system_message(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (length > 0 && buffer != nullptr) {
        const int bytes =
            WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
        if (bytes > 0) {
            text.resize(static_cast<std::size_t>(bytes));
            WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), text.data(), bytes, nullptr, nullptr);
        }
    }
    LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
        text.pop_back();
    }
    return text;
}

OpenError classify(DWORD code) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH: return OpenError::not_found;
    // A COM port is opened without sharing, so a port held by another program
    // (or by another link of ours) is refused with "access denied". COM ports
    // are open to every user, so this is practically never a rights issue.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return OpenError::in_use;
    default: return OpenError::other;
    }
}

std::string hint(OpenError error, const std::string& name, DWORD code) {
    switch (error) {
    case OpenError::not_found: return "Port " + name + " is not present; check the programming cable.";
    case OpenError::in_use:
        return "Port " + name +
               " is in use by another program (a terminal, another copy of this tool); close it and try "
               "again.";
    case OpenError::no_permission: return "No permission to open " + name + ".";
    case OpenError::bad_settings: return "Port " + name + " refused 8N1 at the requested speed.";
    default: break;
    }
    if (code == 0) return "Port " + name + " could not be opened.";
    const std::string reason = system_message(code);
    return "Port " + name + " could not be opened" + (reason.empty() ? std::string() : ": " + reason) + " (error " +
           std::to_string(code) + ").";
}

// 8N1 at `baudrate` with every kind of flow control off. DTR and RTS are held
// on, as terminal programs leave them: USB CDC devices commonly send nothing
// while DTR is off.
bool configure(HANDLE handle, int baudrate) {
    if (baudrate <= 0) {
        return false;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    // Start from the driver's state so that fields this code does not set
    // (XonLim, XoffLim, the special characters) keep values the driver
    // accepts; some drivers refuse a DCB whose limits exceed their buffers.
    if (!GetCommState(handle, &dcb)) {
        return false;
    }
    dcb.BaudRate = static_cast<DWORD>(baudrate);
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;  // frames carry 0x00 bytes; the driver must not drop them
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    // With abort-on-error a single framing error (usual right after the loader
    // switches speed) makes every later read and write fail until the error is
    // cleared; reads clear errors themselves, writes would not.
    dcb.fAbortOnError = FALSE;
    return SetCommState(handle, &dcb) != FALSE;
}

// A read returns what is buffered at once; with nothing buffered it returns at
// the first byte or after `read_timeout` (the documented MAXDWORD/MAXDWORD/
// constant combination). A write ends after 2 s plus its bytes' time on the
// wire at `baudrate` (a whole millisecond or more per byte): with flow control
// off a sound driver drains at line speed, but an adapter can stop taking
// bytes, and an endless write would hold the link for ever.
bool set_timeouts(HANDLE handle, std::chrono::milliseconds read_timeout, int baudrate) {
    COMMTIMEOUTS timeouts{};
    const auto ms = read_timeout.count();
    if (ms <= 0) {
        // Constant 0 with the multiplier at MAXDWORD is not a documented
        // combination; interval MAXDWORD alone means "return at once".
        timeouts.ReadIntervalTimeout = MAXDWORD;
    } else {
        timeouts.ReadIntervalTimeout = MAXDWORD;
        timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
        // MAXDWORD itself would mean "wait for ever"; stay below it.
        timeouts.ReadTotalTimeoutConstant =
            static_cast<DWORD>(std::min<long long>(ms, static_cast<long long>(MAXDWORD) - 1));
    }
    const auto limit_of_one = write_time_limit(1, baudrate) - write_time_limit(0, baudrate);
    timeouts.WriteTotalTimeoutMultiplier = static_cast<DWORD>(std::max<long long>(1, limit_of_one.count()));
    timeouts.WriteTotalTimeoutConstant = static_cast<DWORD>(write_time_limit(0, baudrate).count());
    return SetCommTimeouts(handle, &timeouts) != FALSE;
}

}  // namespace

// Without the system's error code: the text for the kind of failure alone.
std::string open_failure_text(OpenError error, const std::string& name) {
    if (name.empty()) return "No port chosen.";
    return hint(error, name, 0);
}

SerialPort::OpenResult SerialPort::open(const std::string& name, int baudrate, std::chrono::milliseconds read_timeout) {
    OpenResult result;
    if (name.empty()) {
        result.error = OpenError::not_found;
        result.message = "No port chosen.";
        return result;
    }
    const std::wstring wide = widen(name);
    if (wide.empty()) {
        result.error = OpenError::not_found;
        result.message = "The port name is not valid text.";
        return result;
    }
    // Share mode 0: exclusive use, so that a second program (or a second link
    // of ours) cannot open the port and steal half the replies.
    HANDLE handle = CreateFileW(device_path(wide).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        result.error = classify(code);
        result.message = hint(result.error, name, code);
        return result;
    }
    // Ask for roomy driver buffers: a firmware frame and its reply must fit
    // while the program is busy elsewhere. Only a request; drivers that keep
    // their own sizes (some virtual ports fail the call) still work. The sizes
    // do not decide when a short reply reaches us: an FTDI adapter holds it
    // for its latency timer (16 ms by default), a per-device driver setting
    // that only an administrator may change (Device Manager, Port Settings,
    // Advanced), so the port is used as the driver has it. The read time-outs
    // below add no wait of ours on top.
    SetupComm(handle, 4096, 4096);
    if (!configure(handle, baudrate) || !set_timeouts(handle, read_timeout, baudrate)) {
        CloseHandle(handle);
        result.error = OpenError::bad_settings;
        result.message = hint(result.error, name, 0);
        return result;
    }
    // Bytes that reached the adapter while the port was closed can still sit
    // in its buffer and arrive now; they belong to no exchange of ours.
    PurgeComm(handle, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);

    NativePtr native(new Native());
    native->handle = handle;
    result.port.reset(new SerialPort(name, baudrate, read_timeout, std::move(native)));
    return result;
}

bool SerialPort::is_open() const { return native_->handle != INVALID_HANDLE_VALUE; }

ReadStatus SerialPort::read_waiting_or_one(Bytes& out) {
    const HANDLE handle = native_->handle;
    if (handle == INVALID_HANDLE_VALUE || native_->broken) {
        return ReadStatus::port_error;
    }
    // ClearCommError both reports the bytes waiting and clears line errors
    // (framing, overrun) that would otherwise stall the port. It fails once
    // the device is gone (ERROR_BAD_COMMAND from usbser.sys, ERROR_ACCESS_DENIED
    // or ERROR_OPERATION_ABORTED from other drivers).
    DWORD line_errors = 0;
    COMSTAT status{};
    if (!ClearCommError(handle, &line_errors, &status)) {
        return ReadStatus::port_error;
    }
    // With bytes waiting the read returns them at once; with none it waits for
    // one byte up to the read time-out (see set_timeouts).
    const DWORD wanted = status.cbInQue > 0 ? status.cbInQue : 1;
    const std::size_t old_size = out.size();
    out.resize(old_size + wanted);
    DWORD got = 0;
    if (!ReadFile(handle, out.data() + old_size, wanted, &got, nullptr)) {
        out.resize(old_size);
        return ReadStatus::port_error;
    }
    out.resize(old_size + std::min(got, wanted));
    if (got > 0) {
        return ReadStatus::data;
    }
    // Some drivers, and wine on a hung-up line, end reads on a vanished
    // device with "no bytes" instead of an error. Asking for the line state
    // tells the two apart; it costs one call per quiet time-out.
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    return GetCommState(handle, &dcb) ? ReadStatus::nothing : ReadStatus::port_error;
}

bool SerialPort::write(std::span<const std::uint8_t> bytes) {
    const HANDLE handle = native_->handle;
    if (handle == INVALID_HANDLE_VALUE || native_->broken) {
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, MAXDWORD));
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data() + done, chunk, &written, nullptr)) {
            return false;
        }
        if (written < chunk) {
            // The write time-out ran out (see set_timeouts): the adapter
            // stopped taking bytes. Retrying would wait as long again.
            native_->broken = true;
            return false;
        }
        done += written;
    }
    return true;
}

bool SerialPort::set_baudrate(int baudrate) {
    if (native_->handle == INVALID_HANDLE_VALUE || !configure(native_->handle, baudrate) ||
        !set_timeouts(native_->handle, read_timeout_, baudrate)) {
        return false;
    }
    baudrate_ = baudrate;
    return true;
}

namespace {

// The bytes in the driver's output queue; nothing when it cannot tell.
std::optional<std::size_t> queued_output(HANDLE handle) {
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(handle, &errors, &status)) return std::nullopt;
    return static_cast<std::size_t>(status.cbOutQue);
}

}  // namespace

void SerialPort::close() {
    if (native_->handle != INVALID_HANDLE_VALUE) {
        // Bytes an adapter would not take would hold the close. What still
        // leaves goes first (a disconnect command just written is the
        // module's); only what no longer moves, or what a write that timed
        // out left, is discarded.
        const HANDLE handle = native_->handle;
        const bool drained =
            !native_->broken && wait_for_output_to_drain([handle] { return queued_output(handle); }, real_sleeper());
        if (!drained) PurgeComm(handle, PURGE_TXABORT | PURGE_TXCLEAR);
        CloseHandle(native_->handle);
        native_->handle = INVALID_HANDLE_VALUE;
    }
}

}  // namespace ovrel::platform
