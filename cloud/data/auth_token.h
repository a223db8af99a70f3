#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>

namespace ovrel {

// The credentials that every authorised request carries. One instance is owned
// by the main window and changed in place; no lock (the order of start-up keeps
// its writers apart).
struct AuthenticationToken {
    std::string access_token;
    std::string refresh_token;
    // "expire_at" exactly as the service sent it (the empty text for an
    // unsigned token).
    nlohmann::json expiry_date;

    // Reads "access_token", "refresh_token" and "expire_at" from a JSON object
    // (a std::map of texts converts to one). A missing key, a token that is not
    // text, or `data` not being an object raises CloudError.
    explicit AuthenticationToken(const nlohmann::json& data);

    // True when the expiry lies before the current time. "expire_at" is read as
    // seconds since the Unix epoch (a number), or as an ISO 8601 date and time
    // ("2024-05-01T12:00:00", optional fraction, "Z" or a "+hh:mm" offset; local
    // time without one). A value that reads as neither counts as expired, so an
    // unsigned token is expired.
    bool is_expired() const;
    bool is_expired(std::chrono::system_clock::time_point now) const;

    // Copies the three fields of `data` into this token.
    void updateAuthToken(const AuthenticationToken& data);
};

// The point in time of an "expire_at" value; empty when it cannot be read.
std::optional<std::chrono::system_clock::time_point> parse_expiry(const nlohmann::json& value);

}  // namespace ovrel
