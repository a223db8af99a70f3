/*
 * Formats a module's result as its closing PASS or FAIL line, escaping each text field so that the
 * line can still be split on spaces. The live table and its rows use the same word form through
 * line_word().
 */
#include "app/station/result_line.h"

#include <cstdio>

namespace ovrel::station {

namespace {

std::string escaped(const std::string& text, bool keep_spaces) {
    std::string shown;
    for (const char c : text) {
        // Unsigned, because where char is signed a byte from 0x80 up would be negative and pass
        // the < 0x20 test. Such bytes go through unchanged, while "A 1" becomes "A\x201" unless
        // spaces are kept.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || (byte == ' ' && !keep_spaces)) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            shown += hex;
        } else {
            shown += c;
        }
    }
    return shown;
}

}  // namespace

std::string line_word(const std::string& text) { return text.empty() ? "-" : escaped(text, false); }

std::string result_line(const ModuleResult& result) {
    if (!result.passed) {
        return "FAIL " + line_word(result.port) + " " + line_word(result.serial) + " " +
               (result.reason.empty() ? std::string("failed") : escaped(result.reason, true));
    }
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", result.seconds);
    return "PASS " + line_word(result.port) + " " + line_word(result.serial) + " " + line_word(result.mac) + " " +
           line_word(result.firmware) + " " + seconds;
}

}  // namespace ovrel::station
