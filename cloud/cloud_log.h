#pragma once

#include <functional>
#include <string_view>

namespace ovrel::cloud_log {

// Debug-level lines of the cloud clients (response codes). Nothing in the
// program installs a sink, so they go nowhere; a test or a tool may install one.
// Thread-safe.
void debug(std::string_view line);

// Installs the sink (an empty function removes it).
void set_debug_sink(std::function<void(std::string_view)> sink);

}  // namespace ovrel::cloud_log
