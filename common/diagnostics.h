#pragma once

#include <string>
#include <string_view>

namespace ovrel {

// Writes one diagnostic line to standard output. Lines from different threads
// never interleave. Callers must never pass a password, token, key or
// certificate material.
void diag(std::string_view line);

// The lines written since the program started, each ending in "\n", for the
// support log. When they grow past `diag_history_limit` bytes the oldest
// lines are dropped, and the history starts with a line saying so.
std::string diag_history();
inline constexpr std::size_t diag_history_limit = 2 * 1024 * 1024;

// Where diag() writes its lines besides the history. The window writes them
// to standard output; a command-line program, whose standard output belongs
// to its results, sends them to standard error or keeps them only in the
// history. Set once at start-up, before any other thread runs.
enum class DiagnosticsOutput { standard_output, standard_error, history_only };
void set_diagnostics_output(DiagnosticsOutput output);

}  // namespace ovrel
