/*
 * Talks to the console itself through CONIN$ and CONOUT$, so a prompt and its answer work even
 * when the standard streams are redirected. read_secret_line holds a QuietConsole while it writes
 * the prompt, collects UTF-16 pieces up to the line end and converts them to UTF-8; the destructor
 * restores the input mode on every return path. is_terminal stands apart and looks at the standard
 * handles instead.
 */
#include "platform/console.h"

#include <windows.h>

#include <vector>

namespace ovrel::platform {

namespace {

// The console's input, echo off while the object lives.
class QuietConsole {
public:
    QuietConsole()
        : input_(CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr)) {
        if (input_ == INVALID_HANDLE_VALUE || !GetConsoleMode(input_, &saved_)) return;
        // Line input is forced on so that a read ends at Enter; the other mode bits keep their
        // saved values.
        quiet_ = SetConsoleMode(input_, (saved_ & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT) != 0;
    }
    ~QuietConsole() {
        // Restored only if the mode was really changed; otherwise saved_ may never have been
        // filled.
        if (quiet_) SetConsoleMode(input_, saved_);
        if (input_ != INVALID_HANDLE_VALUE) CloseHandle(input_);
    }
    QuietConsole(const QuietConsole&) = delete;
    QuietConsole& operator=(const QuietConsole&) = delete;

    bool usable() const { return quiet_; }
    HANDLE handle() const { return input_; }

private:
    HANDLE input_;
    DWORD saved_ = 0;
    bool quiet_ = false;
};

std::string to_utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    }
    return out;
}

void write_to_console(const std::string& text) {
    HANDLE output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (output == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteConsoleA(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(output);
}

}  // namespace

bool is_terminal(ConsoleStream stream) {
    DWORD mode = 0;
    HANDLE handle = GetStdHandle(stream == ConsoleStream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    // GetConsoleMode fails for a file or a pipe, which tells a redirected stream from a console.
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode) != 0;
}

std::optional<std::string> read_secret_line(const std::string& prompt) {
    QuietConsole console;
    if (!console.usable()) return std::nullopt;
    write_to_console(prompt);
    std::wstring line;
    std::vector<wchar_t> buffer(256);
    for (;;) {
        DWORD got = 0;
        if (!ReadConsoleW(console.handle(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            return std::nullopt;
        }
        if (got == 0) break;
        line.append(buffer.data(), got);
        // A long line arrives in pieces: 300 characters with CR LF take two reads, of 256 and 46.
        if (line.find(L'\n') != std::wstring::npos) break;
    }
    line = line.substr(0, line.find_first_of(L"\r\n"));
    // With echo off the Enter key moved no cursor, so the line is ended here.
    write_to_console("\r\n");
    return to_utf8(line);
}

}  // namespace ovrel::platform
