#pragma once

#include "app/cli/exit_status.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ovrel::cli {

struct OptionSpec {
    std::string_view name;   // with its dashes, e.g. "--port"
    std::string_view value;  // the value's name in the help, e.g. "P"; empty for a flag
    bool repeatable = false;
    std::string_view help;
};

struct CommandSpec {
    std::string_view name;
    std::string_view synopsis;  // the line after the name in the usage
    std::string_view summary;
    std::vector<OptionSpec> options;
    std::string_view details;  // more help, may be empty
};

// The commands the program knows, with their options.
const std::vector<CommandSpec>& command_specs();
const CommandSpec* find_command(std::string_view name);

// One run's command line, parsed.
struct Invocation {
    std::string command;  // empty when none was given
    bool json = false;
    bool verbose = false;
    bool help = false;
    bool version = false;
    std::map<std::string, std::vector<std::string>, std::less<>> values;  // an option's values, in order

    bool has(std::string_view option) const;
    std::optional<std::string> value(std::string_view option) const;
    std::vector<std::string> all(std::string_view option) const;
};

// Parses the arguments after the program's name. --json, --verbose, --help
// and --version may stand anywhere; the other options must be the command's
// own, as "--name value" or "--name=value". Everything wrong is a usage
// failure that names what is wrong.
std::variant<Invocation, Failure> parse_command_line(const std::vector<std::string>& args);

// The usage texts.
std::string program_help();
std::string command_help(const CommandSpec& command);

}  // namespace ovrel::cli
