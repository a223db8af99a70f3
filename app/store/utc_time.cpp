/*
 * Turns a clock moment into UTC text by splitting it into a calendar day and a time of day. Both
 * public forms share one routine and differ only in the printf pattern, which must take an int,
 * two unsigned and three ints, in that order.
 */
#include "app/store/utc_time.h"

#include <cstdio>

namespace ovrel::store {

namespace {

std::string formatted(std::chrono::system_clock::time_point moment, const char* pattern) {
    // floor rounds towards the past also before 1970, so the time of day is never negative: one
    // second before the epoch gives 1969-12-31 and 23:59:59.
    const auto day = std::chrono::floor<std::chrono::days>(moment);
    const std::chrono::year_month_day date{day};
    const std::chrono::hh_mm_ss time{std::chrono::floor<std::chrono::seconds>(moment - day)};
    char text[32];
    std::snprintf(text, sizeof text, pattern, static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
    return text;
}

}  // namespace

std::string utc_time_text(std::chrono::system_clock::time_point moment) {
    return formatted(moment, "%04d-%02u-%02uT%02d:%02d:%02dZ");
}

std::string utc_time_for_file_name(std::chrono::system_clock::time_point moment) {
    return formatted(moment, "%04d%02u%02uT%02d%02d%02dZ");
}

}  // namespace ovrel::store
