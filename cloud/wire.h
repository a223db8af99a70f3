#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Pure text work of the cloud requests: no I/O, no clock.
namespace ovrel {

// A map of texts that keeps its keys in insertion order: headers, form bodies
// and query parameters go on the wire in the order they were set. Setting a key
// that is present overwrites its value in place.
class OrderedMap {
public:
    using value_type = std::pair<std::string, std::string>;
    using const_iterator = std::vector<value_type>::const_iterator;

    OrderedMap() = default;
    OrderedMap(std::initializer_list<value_type> pairs);

    void set(const std::string& key, const std::string& value);
    // Null when absent.
    const std::string* find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    bool empty() const { return pairs_.empty(); }
    std::size_t size() const { return pairs_.size(); }
    const_iterator begin() const { return pairs_.begin(); }
    const_iterator end() const { return pairs_.end(); }

    friend bool operator==(const OrderedMap&, const OrderedMap&) = default;

private:
    std::vector<value_type> pairs_;
};

// Each pair as key "=" value in the map's order, joined with "&", nothing
// escaped. The empty text for an empty map.
std::string build_body_param(const OrderedMap& map);

// The query text: empty for an empty map, otherwise build_body_param.
std::string build_url_param(const OrderedMap& url_param);

// Base address without one trailing "/", then "/" unless `uri` starts with one,
// then `uri`, then "?" and `param` when `param` is not empty.
std::string build_request_url(std::string_view base_url, std::string_view uri, std::string_view param);

// application/x-www-form-urlencoded of one text: ASCII letters, digits and
// "-._~" stay, a space becomes "+", every other byte becomes "%XX" (upper case).
std::string form_encode(std::string_view text);

// The form body: form_encode of each key and value, pairs joined with "&".
std::string form_encode(const OrderedMap& body);

// The text that a request signature covers: method, path, form-encoded body,
// timestamp (decimal seconds since the epoch) and the client secret, joined
// with ",".
std::string signing_text(std::string_view method, std::string_view api_uri, const OrderedMap& body,
                         std::int64_t timestamp, std::string_view client_secret);

// Makes outside input (a serial number or MAC address from the module) safe as
// one path segment: every byte but ASCII letters, digits and "-._~" is
// percent-encoded ("/", "?", "#" and "%" included), and so are the dots of a
// value made of dots only, so the value can neither add nor climb path
// segments nor start a query or fragment.
std::string encode_path_segment(std::string_view value);

// `text` without any line feed.
std::string remove_line_feeds(std::string_view text);

}  // namespace ovrel
