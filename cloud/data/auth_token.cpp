/*
 * Reads an access token, its refresh token and their expiry from JSON, and decides whether the
 * token has run out. The constructor checks the two texts but stores the expiry as it came;
 * parse_expiry interprets it each time is_expired asks. An expiry in an unreadable form therefore
 * raises nothing on construction and shows up later as an expired token.
 */
#include "cloud/data/auth_token.h"

#include "cloud/cloud_error.h"

#include <cctype>
#include <cmath>
#include <ctime>
#include <regex>

namespace ovrel {
namespace {

std::string token_text(const nlohmann::json& data, const char* key) {
    const auto it = data.find(key);
    if (it == data.end()) {
        throw CloudError(std::string("the token lacks \"") + key + "\"");
    }
    if (!it->is_string()) {
        throw CloudError(std::string("the token's \"") + key + "\" is not text");
    }
    return it->get<std::string>();
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    return std::chrono::sys_days(std::chrono::year_month_day(std::chrono::year(static_cast<int>(y)),
                                                             std::chrono::month(m), std::chrono::day(d)))
        .time_since_epoch()
        .count();
}

// The clock counts nanoseconds in 64 bits, which ends in 2262: later (or much
// earlier) times are held at the clock's ends rather than wrapping around.
std::chrono::system_clock::time_point clock_point(double seconds) {
    using namespace std::chrono;
    // About 285 years, so the cut falls near 2255, a little before the nanosecond count would
    // overflow at roughly 9.22e9 seconds. Infinities are caught by these comparisons too; NaN
    // would pass both, so parse_expiry filters it out first.
    constexpr double limit = 9.0e9;  // seconds; within the clock's range
    if (seconds >= limit) {
        return system_clock::time_point::max();
    }
    if (seconds <= -limit) {
        return system_clock::time_point::min();
    }
    return system_clock::time_point(duration_cast<system_clock::duration>(duration<double>(seconds)));
}

}  // namespace

AuthenticationToken::AuthenticationToken(const nlohmann::json& data) {
    if (!data.is_object()) {
        throw CloudError("the token is not an object");
    }
    access_token = token_text(data, "access_token");
    refresh_token = token_text(data, "refresh_token");
    const auto expiry = data.find("expire_at");
    if (expiry == data.end()) {
        throw CloudError("the token lacks \"expire_at\"");
    }
    expiry_date = *expiry;
}

bool AuthenticationToken::is_expired() const { return is_expired(std::chrono::system_clock::now()); }

bool AuthenticationToken::is_expired(std::chrono::system_clock::time_point now) const {
    const auto expiry = parse_expiry(expiry_date);
    // The comparison is strict: a token whose expiry equals `now` still counts as valid.
    return !expiry || *expiry < now;
}

// All three fields are replaced together, so the expiry keeps belonging to the tokens it came
// with.
void AuthenticationToken::updateAuthToken(const AuthenticationToken& data) {
    access_token = data.access_token;
    refresh_token = data.refresh_token;
    expiry_date = data.expiry_date;
}

std::optional<std::chrono::system_clock::time_point> parse_expiry(const nlohmann::json& value) {
    using namespace std::chrono;
    // A number is taken as seconds since 1970 in UTC, fractions included.
    if (value.is_number()) {
        const double seconds = value.get<double>();
        if (std::isnan(seconds)) {
            return std::nullopt;
        }
        return clock_point(seconds);
    }
    if (!value.is_string()) {
        return std::nullopt;
    }
    static const std::regex iso(
        R"(^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,]\d+)?)?(Z|[+-]\d{2}:?\d{2})?$)");
    // The regex engine recurses once per character of a repeated part, so a
    // long run of fraction digits would exhaust the stack; no date and time
    // needs more than a few dozen characters.
    constexpr std::size_t longest_date_time = 64;
    std::smatch m;
    // The match results point into this string, so it has to be a named variable that lives as
    // long as `m` is read.
    const std::string text = value.get<std::string>();
    if (text.size() > longest_date_time) {
        return std::nullopt;
    }
    if (!std::regex_match(text, m, iso)) {
        return std::nullopt;
    }
    const int year = std::stoi(m[1]);
    const unsigned month = static_cast<unsigned>(std::stoi(m[2]));
    const unsigned day = static_cast<unsigned>(std::stoi(m[3]));
    const int hour = std::stoi(m[4]);
    const int minute = std::stoi(m[5]);
    const int second = m[6].matched ? std::stoi(m[6]) : 0;
    // The pattern only checks digit counts, so 2023-02-29 or hour 24 gets this far and is refused
    // here. Second 60 is let through for leap seconds and rolls into the next minute in the sums
    // below.
    if (!year_month_day(std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)).ok() || hour > 23 ||
        minute > 59 || second > 60) {
        return std::nullopt;
    }
    if (!m[7].matched) {
        // No offset: a local time.
        std::tm local{};
        local.tm_year = year - 1900;
        local.tm_mon = static_cast<int>(month) - 1;
        local.tm_mday = static_cast<int>(day);
        local.tm_hour = hour;
        local.tm_min = minute;
        local.tm_sec = second;
        // A negative value lets mktime work out whether daylight saving time applies on that date.
        local.tm_isdst = -1;
        const std::time_t t = std::mktime(&local);
        if (t == static_cast<std::time_t>(-1)) {
            return std::nullopt;
        }
        return clock_point(static_cast<double>(t));
    }
    // Any fraction of a second was matched but not captured, so it is dropped.
    std::int64_t seconds = days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    const std::string zone = m[7];
    if (zone != "Z") {
        const int sign = zone[0] == '-' ? -1 : 1;
        const std::string digits = zone.substr(1);
        const int zone_hours = std::stoi(digits.substr(0, 2));
        // Taking the last two characters works for both "+0530" and "+05:30".
        const int zone_minutes = std::stoi(digits.substr(digits.size() - 2));
        // An offset ahead of UTC is subtracted. For 1970-01-02T01:00+01:00 the sum is 86400 + 3600
        // = 90000, and taking off 3600 leaves 86400, midnight UTC.
        seconds -= sign * (zone_hours * 3600 + zone_minutes * 60);
    }
    return clock_point(static_cast<double>(seconds));
}

}  // namespace ovrel
