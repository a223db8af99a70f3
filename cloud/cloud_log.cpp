/*
 * Passes debug lines to one process-wide sink, dropping them when none is installed.
 */
#include "cloud/cloud_log.h"

#include <mutex>

namespace ovrel::cloud_log {
namespace {

std::mutex& sink_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<void(std::string_view)>& sink() {
    static std::function<void(std::string_view)> installed;
    return installed;
}

}  // namespace

void debug(std::string_view line) {
    std::lock_guard lock(sink_mutex());
    if (sink()) {
        // The sink runs with the mutex held, so it must not call debug or set_debug_sink itself.
        sink()(line);
    }
}

void set_debug_sink(std::function<void(std::string_view)> new_sink) {
    std::lock_guard lock(sink_mutex());
    sink() = std::move(new_sink);
}

}  // namespace ovrel::cloud_log
