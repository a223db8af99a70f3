/*
 * Builds the texts that a cloud request is made of: query strings, form bodies, URLs, path
 * segments and the text to be signed. OrderedMap supplies the pairs, and its order is the order of
 * the output. The body inside signing_text comes from form_encode, so a body sent with the same
 * map and function matches the signed one byte for byte.
 */
#include "cloud/wire.h"

#include <algorithm>

namespace ovrel {
namespace {

constexpr char hex_digits[] = "0123456789ABCDEF";

// Plain ASCII ranges, independent of the locale: bytes from 0x80 up fail here, so the encoders
// escape UTF-8 byte by byte.
bool is_alnum(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The high four bits pick the first digit, the low four the second: '/' is 0x2F and gives "%2F".
// The parameter must stay unsigned, since a negative char would index before the table.
void append_percent(std::string& out, unsigned char c) {
    out += '%';
    out += hex_digits[c >> 4];
    out += hex_digits[c & 0x0F];
}

}  // namespace

OrderedMap::OrderedMap(std::initializer_list<value_type> pairs) {
    // Going through set() keeps keys unique: a=1, b=2, a=3 ends as a=3, b=2.
    for (const auto& [key, value] : pairs) {
        set(key, value);
    }
}

void OrderedMap::set(const std::string& key, const std::string& value) {
    auto it = std::find_if(pairs_.begin(), pairs_.end(), [&](const value_type& p) { return p.first == key; });
    if (it != pairs_.end()) {
        it->second = value;
    } else {
        pairs_.emplace_back(key, value);
    }
}

// The pointer leads into the vector, so a later set() that adds a key may leave it dangling.
const std::string* OrderedMap::find(std::string_view key) const {
    auto it = std::find_if(pairs_.begin(), pairs_.end(), [&](const value_type& p) { return p.first == key; });
    return it == pairs_.end() ? nullptr : &it->second;
}

std::string build_body_param(const OrderedMap& map) {
    std::string out;
    for (const auto& [key, value] : map) {
        // An empty `out` marks the first pair reliably, because each pair adds at least its "=".
        if (!out.empty()) {
            out += '&';
        }
        out += key;
        out += '=';
        out += value;
    }
    return out;
}

std::string build_url_param(const OrderedMap& url_param) {
    return url_param.empty() ? std::string() : build_body_param(url_param);
}

std::string build_request_url(std::string_view base_url, std::string_view uri, std::string_view param) {
    std::string url(base_url);
    // Base "host/" with uri "v1" or "/v1" gives "host/v1" either way. Only one slash is dropped,
    // so "host//" keeps one.
    if (!url.empty() && url.back() == '/') {
        url.pop_back();
    }
    if (uri.empty() || uri.front() != '/') {
        url += '/';
    }
    url += uri;
    if (!param.empty()) {
        url += '?';
        url += param;
    }
    return url;
}

std::string form_encode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (is_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            append_percent(out, c);
        }
    }
    return out;
}

std::string form_encode(const OrderedMap& body) {
    std::string out;
    for (const auto& [key, value] : body) {
        if (!out.empty()) {
            out += '&';
        }
        out += form_encode(key);
        out += '=';
        out += form_encode(value);
    }
    return out;
}

std::string signing_text(std::string_view method, std::string_view api_uri, const OrderedMap& body,
                         std::int64_t timestamp, std::string_view client_secret) {
    std::string text(method);
    text += ',';
    text += api_uri;
    text += ',';
    // Commas within keys or values arrive here as "%2C", so the body adds no separators of its
    // own.
    text += form_encode(body);
    text += ',';
    text += std::to_string(timestamp);
    text += ',';
    text += client_secret;
    return text;
}

std::string encode_path_segment(std::string_view value) {
    // "." and ".." would be taken as "this segment" and "the one above".
    const bool only_dots = !value.empty() && value.find_first_not_of('.') == std::string_view::npos;
    std::string out;
    out.reserve(value.size());
    for (unsigned char c : value) {
        // "1.2" keeps its dot, while ".." becomes "%2E%2E". A space becomes "%20" here, since "+"
        // means a space only in form encoding.
        if (is_alnum(c) || c == '-' || c == '_' || c == '~' || (c == '.' && !only_dots)) {
            out += static_cast<char>(c);
        } else {
            append_percent(out, c);
        }
    }
    return out;
}

std::string remove_line_feeds(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::copy_if(text.begin(), text.end(), std::back_inserter(out), [](char c) { return c != '\n'; });
    return out;
}

}  // namespace ovrel
