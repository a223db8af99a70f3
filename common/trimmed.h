#pragma once

#include <algorithm>
#include <iterator>
#include <string>

namespace ovrel {

// A module's reply without its line terminator and the blanks a module may
// pad it with.
inline std::string trimmed(const std::string& text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    auto first = std::find_if_not(text.begin(), text.end(), blank);
    auto last = std::find_if_not(text.rbegin(), std::make_reverse_iterator(first), blank).base();
    return std::string(first, last);
}

}  // namespace ovrel
