#pragma once

#include <optional>
#include <string>

// What a command-line program needs of the console it runs in.
namespace ovrel::platform {

enum class ConsoleStream { output, error };

// True when the stream goes to a terminal (not a file or a pipe), so that
// redrawing a line with a carriage return makes sense there.
bool is_terminal(ConsoleStream stream);

// Writes `prompt` to the terminal and reads one line from it with echo off,
// without its line end. Nothing when the program has no terminal to ask on
// (a pipe, a service) or reading failed; the terminal is put back as it was
// in every case.
std::optional<std::string> read_secret_line(const std::string& prompt);

}  // namespace ovrel::platform
