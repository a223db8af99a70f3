/*
 * Runs a program to its end within a time limit and returns nothing when it exits with 0,
 * otherwise a text saying what went wrong. The UTF-8 program name and arguments are widened,
 * quoted into one command line and handed to CreateProcessW. The child reads from NUL and sends
 * both its outputs to this process's standard error.
 */
#include "platform/process_spawn.h"

#include <windows.h>

#include <limits>

namespace ovrel::platform {

namespace {

std::wstring widen(const std::string& text) {
    // The API takes the length as an int, so longer text gives an empty result, as a failed
    // conversion does.
    if (text.empty() || text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return {};
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

// One argument as the C runtime's splitting reads it back: in quotes, with
// the backslashes before a quote (or before the closing quote) doubled and
// every quote escaped.
void append_quoted(std::wstring& line, const std::wstring& argument) {
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            // With one backslash before a quote, 1 * 2 + 1 = 3 are written: two read back as the
            // backslash, the third escapes the quote.
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        backslashes = 0;
        line += c;
    }
    // Without the doubling, an argument ending in a backslash, such as C:\dir\, would escape its
    // own closing quote and run into the next argument.
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

struct Handle {
    HANDLE value = nullptr;
    ~Handle() {
        if (value && value != INVALID_HANDLE_VALUE) CloseHandle(value);
    }
};

}  // namespace

std::wstring windows_command_line(const std::vector<std::wstring>& arguments) {
    std::wstring line;
    for (const std::wstring& argument : arguments) {
        // Even an empty argument adds two quotes, so the line is empty only before the first one.
        if (!line.empty()) line += L' ';
        append_quoted(line, argument);
    }
    return line;
}

std::optional<std::string> run_program(const std::string& program, const std::vector<std::string>& arguments,
                                       std::chrono::milliseconds limit) {
    std::vector<std::wstring> wide{widen(program)};
    for (const std::string& argument : arguments) wide.push_back(widen(argument));
    std::wstring line = windows_command_line(wide);

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle nothing_to_read{
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr)};
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing_to_read.value;
    startup.hStdOutput = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    // With no application name given, Windows takes the program from the start of the line, which
    // must be writable. Inheritance is on so that the child can use the standard handles.
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        return "could not be started: error " + std::to_string(GetLastError());
    }
    const Handle child{process.hProcess};
    const Handle thread{process.hThread};
    if (WaitForSingleObject(child.value, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
        TerminateProcess(child.value, 1);
        // TerminateProcess returns before the process is gone; this waits until it is.
        WaitForSingleObject(child.value, INFINITE);
        return "did not end within " + std::to_string(limit.count() / 1000) + " s";
    }
    DWORD code = 0;
    GetExitCodeProcess(child.value, &code);
    if (code == 0) return std::nullopt;
    return "exit status " + std::to_string(code);
}

}  // namespace ovrel::platform
