/*
 * Writes diagnostic lines to a selectable stream and keeps the latest ones in memory. Both diag
 * and diag_history work on one shared History under its mutex, so lines from several threads stay
 * whole and a snapshot is consistent.
 */
#include "common/diagnostics.h"

#include <cstdio>
#include <deque>
#include <mutex>

namespace ovrel {

namespace {

struct History {
    std::mutex mutex;
    std::deque<std::string> lines;
    // Sum of the line lengths plus one line feed each, which is exactly what the lines take up in
    // diag_history.
    std::size_t bytes = 0;
    std::size_t dropped = 0;
};

History& history() {
    static History h;
    return h;
}

std::FILE* diagnostics_stream = stdout;  // nothing: the history only

}  // namespace

void set_diagnostics_output(DiagnosticsOutput output) {
    switch (output) {
    case DiagnosticsOutput::standard_output: diagnostics_stream = stdout; break;
    case DiagnosticsOutput::standard_error: diagnostics_stream = stderr; break;
    case DiagnosticsOutput::history_only: diagnostics_stream = nullptr; break;
    }
}

void diag(std::string_view line) {
    History& h = history();
    std::lock_guard lock(h.mutex);
    if (diagnostics_stream) {
        std::fwrite(line.data(), 1, line.size(), diagnostics_stream);
        std::fputc('\n', diagnostics_stream);
        std::fflush(diagnostics_stream);
    }
    h.lines.emplace_back(line);
    h.bytes += line.size() + 1;
    // Drops the oldest lines until the rest fits. A line that alone exceeds the limit is dropped
    // too, leaving the history empty.
    while (h.bytes > diag_history_limit && !h.lines.empty()) {
        h.bytes -= h.lines.front().size() + 1;
        h.lines.pop_front();
        ++h.dropped;
    }
}

std::string diag_history() {
    History& h = history();
    std::lock_guard lock(h.mutex);
    std::string out;
    if (h.dropped > 0) out = "(" + std::to_string(h.dropped) + " earlier lines left out)\n";
    out.reserve(out.size() + h.bytes);
    for (const std::string& line : h.lines) {
        out += line;
        out += '\n';
    }
    return out;
}

}  // namespace ovrel
