/*
 * Checks the form of text values by plain ASCII comparisons, which do not depend on the locale.
 * The checks look at shape only: nothing is decoded, and a well-formed value may still be
 * meaningless.
 */
#include "app/cli/cloud_values.h"

#include <algorithm>
#include <string>

namespace ovrel::cli {

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_base64(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=';
}

// "RSA PRIVATE KEY" passes; an empty label, " KEY", "RSA  KEY" with two spaces and "Rsa KEY" do
// not.
bool is_label(std::string_view label) {
    if (label.empty() || label.front() == ' ' || label.back() == ' ') return false;
    if (label.find("  ") != std::string_view::npos) return false;
    return std::all_of(label.begin(), label.end(), [](char c) { return (c >= 'A' && c <= 'Z') || c == ' '; });
}

bool ends_with(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

bool is_mac_address(std::string_view text) {
    if (text.size() != 17) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Positions 2, 5, 8, 11 and 14 must hold colons and the other twelve hexadecimal digits.
        if (i % 3 == 2 ? text[i] != ':' : !is_hex(text[i])) return false;
    }
    return true;
}

bool is_pem_block(std::string_view text, std::string_view label) {
    constexpr std::string_view begin = "-----BEGIN ";
    constexpr std::string_view dashes = "-----";
    if (text.substr(0, begin.size()) != begin) return false;
    // The search starts behind the opening marker, so its own leading dashes are not taken for the
    // label's end.
    const std::size_t label_end = text.find(dashes, begin.size());
    if (label_end == std::string_view::npos) return false;
    const std::string_view found = text.substr(begin.size(), label_end - begin.size());
    if (!is_label(found)) return false;
    if (label.empty() ? !ends_with(found, "PRIVATE KEY") : found != label) return false;
    const std::string end = "-----END " + std::string(found) + "-----";
    const std::size_t body_start = label_end + dashes.size();
    // The size test keeps the footer from overlapping the header and the subtraction below from
    // wrapping around.
    if (text.size() < body_start + end.size() || !ends_with(text, end)) return false;
    const std::string_view body = text.substr(body_start, text.size() - body_start - end.size());
    return !body.empty() && std::all_of(body.begin(), body.end(), is_base64);
}

}  // namespace ovrel::cli
