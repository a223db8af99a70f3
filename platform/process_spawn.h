#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace ovrel::platform {

// Runs `program` with `arguments`, directly and never through a shell, so
// that no argument (a module's serial number, say) is ever read as shell
// syntax. A program without a directory is looked for on PATH. The child
// reads nothing (standard input is empty) and writes to this process's
// standard error, standard output included, so that what it prints never
// mixes with a script's output. Waits for its end, at most `limit`: a
// program still running then is killed.
//
// Nothing when the program ran and ended with status 0; otherwise what went
// wrong, for a person: "exit status 3", "ended by signal 9", "did not end
// within 60 s", "could not be started: No such file or directory".
std::optional<std::string> run_program(const std::string& program, const std::vector<std::string>& arguments,
                                       std::chrono::milliseconds limit);

#ifdef _WIN32
// The command line CreateProcessW gets for these arguments: each quoted so
// that the program's C runtime splits it back into exactly these arguments.
std::wstring windows_command_line(const std::vector<std::wstring>& arguments);
#endif

}  // namespace ovrel::platform
