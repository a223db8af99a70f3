/*
 * Asks Windows for the computer and account names in UTF-16 and passes both through narrow to get
 * UTF-8; a failure ends as an empty string.
 */
#include "platform/host.h"

#include <windows.h>

#include <lmcons.h>

namespace ovrel::platform {

namespace {

std::string narrow(const wchar_t* text, DWORD length) {
    if (length == 0) return {};
    const int count = static_cast<int>(length);
    // The first call only measures; with an explicit count, no terminator is included in the
    // result.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, count, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return {};
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, count, out.data(), bytes, nullptr, nullptr);
    return out;
}

}  // namespace

std::string host_name() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &length)) return {};
    // Unlike GetUserNameW, this length leaves out the terminator.
    return narrow(name, length);
}

std::string user_name() {
    wchar_t name[UNLEN + 1] = {};
    DWORD length = UNLEN + 1;
    // The length given back counts the terminator.
    if (!GetUserNameW(name, &length) || length == 0) return {};
    return narrow(name, length - 1);
}

}  // namespace ovrel::platform
