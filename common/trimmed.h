#pragma once

#include <string>
#include <string_view>

namespace ovrel {

// The blanks a module may pad a reply with, and that an installer may type
// around a number: the ASCII white space of the C locale (space, tab, line
// feed, vertical tab, form feed, carriage return). The settings records'
// patterns use their own, wider white space (every Unicode space, as their
// regular expressions' \s has it), which is not this.
constexpr bool is_ascii_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The text without the ASCII blanks at both ends: a module's reply without
// its line terminator, a typed number without its spaces.
constexpr std::string_view trimmed_view(std::string_view text) {
    while (!text.empty() && is_ascii_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_ascii_blank(text.back())) text.remove_suffix(1);
    return text;
}

inline std::string trimmed(std::string_view text) { return std::string(trimmed_view(text)); }

}  // namespace ovrel
