#pragma once

#include <chrono>
#include <string>

namespace ovrel::store {

// "2026-12-19T20:33:57Z": how the store writes a moment, in whole seconds.
std::string utc_time_text(std::chrono::system_clock::time_point moment);
// "20261219T203357Z": the same for a file name (no colon, which Windows refuses).
std::string utc_time_for_file_name(std::chrono::system_clock::time_point moment);

}  // namespace ovrel::store
