/*
 * Holds the table of commands and options, reads the arguments against it and prints the help from
 * it. parse_command_line picks the command with find_command, then accepts only the options in
 * that command's entry and collects their values by name in an Invocation, which the commands
 * query through has, value and all. Because parsing and help share the table, an option added
 * there is both accepted and listed. Parsing checks names, repetition and the presence of values;
 * whether required options are there and fit together is left to the commands.
 */
#include "app/cli/command_line.h"

#include <algorithm>

namespace ovrel::cli {

namespace {

// Shared by the commands that work on one port. The station has its own --port entry, because
// there the option may be repeated.
const OptionSpec port_option{"--port", "P", false,
                             "the serial port of the programming cable, e.g. /dev/ttyUSB0 or COM3"};
const OptionSpec email_option{"--email", "E", false, "the e-mail address of the cloud account"};
const OptionSpec password_file_option{"--password-file", "F", false,
                                      "read the account's password from the first line of F (else it is asked for)"};

// Adds the line end itself, so the texts passed in must not have one.
Failure usage_failure(std::string text) { return Failure{ExitStatus::usage, {std::move(text) + "\n"}}; }

// Each match sets its flag and returns the assigned value, true, which tells the parser that the
// argument is used up. Only the exact text matches: --json=1 is not taken here and is later
// refused as an unknown option. As these flags belong to no command, they are not in the option
// lists of the table.
bool is_global_flag(std::string_view arg, Invocation& invocation) {
    if (arg == "--json") return invocation.json = true;
    if (arg == "--verbose") return invocation.verbose = true;
    if (arg == "--help" || arg == "-h") return invocation.help = true;
    if (arg == "--version") return invocation.version = true;
    return false;
}

}  // namespace

// The table is built at the first call and lives until the program ends, so pointers into it, as
// find_command returns them, stay valid.
const std::vector<CommandSpec>& command_specs() {
    // An entry holds the name, synopsis, summary, options and details, in that order; an option
    // holds its name, the name of its value, whether it may be repeated, and its help. An empty
    // value name makes it a flag: --dry-run refuses a value, while --set with KEY=VALUE demands
    // one each time. The synopsis is only printed, never parsed, so a changed option has to be
    // changed there by hand as well. The order of the entries is the order in the help.
    static const std::vector<CommandSpec> specs{
        {"ports", "", "list the serial ports with their description and hardware id", {}, ""},
        {"read",
         "--port P [--show-secrets]",
         "read the module's identity, firmware version, network and monitoring settings",
         {port_option, {"--show-secrets", "", false, "also show the receiver password"}},
         "The settings are shown under the key names that write takes."},
        {"write",
         "--port P (--from FILE.json | --set KEY=VALUE ...) [--dry-run] [--show-secrets]",
         "check and write network and monitoring settings, then read them back",
         {port_option,
          {"--from", "FILE", false,
           "a settings profile the window exported, or a JSON object of settings as read --json prints under "
           "\"settings\""},
          {"--set", "KEY=VALUE", true,
           "one setting; may be given many times; monitorPass alone asks for the receiver password"},
          {"--dry-run", "", false, "check and show what would be written, write nothing"},
          {"--show-secrets", "", false, "show the receiver password in what is printed"}},
         "Keys not given keep the module's values. The checks are those of the window's Save config;\n"
         "a refused write sends nothing to the module. The receiver password is never taken on the\n"
         "command line, where other users can read it: --set monitorPass asks for it at the terminal."},
        {"download",
         "--out FILE --email E [--password-file F]",
         "download the latest firmware package, check it and keep it in FILE",
         {{"--out", "FILE", false, "where to keep the package"}, email_option, password_file_option},
         ""},
        {"update",
         "--port P (--package FILE | --email E [--password-file F]) [--force]",
         "update the module's firmware through its boot loader",
         {port_option,
          {"--package", "FILE", false, "a package kept by download, instead of the latest from the cloud"},
          email_option,
          password_file_option,
          {"--force", "", false, "update even when the module already runs the latest firmware"}},
         "The package is verified before anything is sent to the module."},
        {"provision",
         "--port P --email E [--password-file F] [--by-mac]",
         "register the connected module with the device service",
         {port_option,
          email_option,
          password_file_option,
          {"--by-mac", "", false, "create the record by the module's MAC address instead of its serial number"}},
         "Registering by serial number gives the module its MAC address, which is written to the module\n"
         "when it differs from the one it holds."},
        {"request-cert",
         "--port P --email E [--password-file F] [--cert-out DIR [--force]]",
         "activate the connected module and store its certificate and key in it",
         {port_option,
          email_option,
          password_file_option,
          {"--cert-out", "DIR", false, "also keep the certificate and key in DIR, readable by you only"},
          {"--force", "", false, "with --cert-out: replace the module's files in DIR when they are there"}},
         "Without --cert-out nothing secret is written to disk. DIR must be yours, and nobody else may\n"
         "write to it; files that are there already are never written into."},
        {"snapshots",
         "(--serial S | --port P) [--show-secrets]",
         "list the snapshots this computer keeps of a module, newest first",
         {{"--serial", "S", false, "the module's serial number"},
          port_option,
          {"--show-secrets", "", false, "with --json: show the receiver password in the monitoring strings"}},
         "read, write and update keep a snapshot of what the module held (the window does the same);\n"
         "the newest 50 of each module are kept. With --port the module is asked for its serial number."},
        {"restore",
         "--port P [--snapshot ID] [--dry-run] [--show-secrets]",
         "write back the settings one of the module's snapshots holds, then read them back",
         {port_option,
          {"--snapshot", "ID", false, "the snapshot, by the number snapshots shows; it must be this module's"},
          {"--dry-run", "", false, "show what would change, write nothing"},
          {"--show-secrets", "", false, "show the receiver password in what is printed"}},
         "Without --snapshot: the newest snapshot of the module that holds other settings than it holds\n"
         "now. Its two settings strings are written as they were, after the checks of the window's\n"
         "Save config; a refused restore sends nothing to the module."},
        {"station",
         "--profile FILE (--port P ... | --all-cables) [--update --email E [--password-file F]] [--allow-repeat]\n"
         "                  [--on-pass PROGRAM] [--record URI [--require-record]]",
         "a production station: write a profile (and update the firmware) on module after module",
         {{"--profile", "FILE", false, "the settings profile every module gets (File > Export settings...)"},
          {"--port", "P", true, "a port to serve; may be given many times, one worker each"},
          {"--all-cables", "", false, "serve every USB serial port present, and those plugged in later"},
          {"--update", "", false, "also update modules whose firmware is not the cloud's latest"},
          email_option,
          password_file_option,
          {"--allow-repeat", "", false, "take a module that already passed (else: FAIL ... already done)"},
          {"--on-pass", "PROGRAM", false, "run PROGRAM (no shell) after each PASS with the record's fields"},
          {"--record", "URI", false,
           "also keep every record in the line's PostgreSQL database (postgresql://HOST/DB; password in ~/.pgpass)"},
          {"--require-record", "", false, "take no module while the line's database cannot be reached"}},
         "Each port waits for a module, reads it, writes the profile and reads it back, updates it when\n"
         "asked and checks it again after its restart, records it and prints one line:\n"
         "  PASS <port> <serial> <MAC> <firmware> <seconds>\n"
         "  FAIL <port> <serial> <reason>\n"
         "then waits until the module is gone (unplugged, or another one answers). On a terminal a live\n"
         "table shows every port; --json prints JSON Lines events instead. Ctrl+C stops taking modules,\n"
         "lets those under way finish and prints a summary; the status is 0 only when none failed.\n"
         "--on-pass arguments, in order: record id, started, ended, tool version, host, operator, port,\n"
         "adapter vendor id, product id and serial, serial number, MAC, firmware before, firmware after,\n"
         "operation, outcome, message, settings digest before, after, duration in ms."},
        {"history",
         "[--serial S] [--since DATE] [--json | --csv] [--prune-before DATE]",
         "list the record of every operation on a module made on this computer, newest first",
         {{"--serial", "S", false, "only the records of the module with this serial number or MAC address"},
          {"--since", "DATE", false, "only records started on DATE or later (UTC, 2026-12-01 or 2026-12-01T08:00:00Z)"},
          {"--csv", "", false, "as CSV with a header row, one row per record"},
          {"--prune-before", "DATE", false,
           "delete the records started before DATE, and the snapshots taken before it, instead of listing"}},
         "The window and ovrel-cli record each read-out, save, firmware update, provision and certificate\n"
         "request in the local store. --json gives one JSON object per line. The settings are kept only as\n"
         "SHA-256 digests; nothing is deleted except by --prune-before."},
    };
    return specs;
}

// The name must match in full, without abbreviations; null means there is no such command.
const CommandSpec* find_command(std::string_view name) {
    const auto& specs = command_specs();
    const auto found = std::find_if(specs.begin(), specs.end(), [&](const CommandSpec& c) { return c.name == name; });
    return found == specs.end() ? nullptr : &*found;
}

// True for flags too, since the parser enters them with an empty list of values.
bool Invocation::has(std::string_view option) const { return values.find(option) != values.end(); }

std::optional<std::string> Invocation::value(std::string_view option) const {
    const auto found = values.find(option);
    // A flag that was given and an option that was not both return nothing here, so flags have to
    // be asked for with has.
    if (found == values.end() || found->second.empty()) return std::nullopt;
    // For a repeatable option this is the last value given; all returns every one in the order
    // typed.
    return found->second.back();
}

std::vector<std::string> Invocation::all(std::string_view option) const {
    const auto found = values.find(option);
    return found == values.end() ? std::vector<std::string>{} : found->second;
}

// Returns the first mistake as a Failure instead of throwing. The command may still be empty in a
// successful result, as with --version alone or no arguments, so the caller has to look at that
// before it runs anything.
std::variant<Invocation, Failure> parse_command_line(const std::vector<std::string>& args) {
    Invocation invocation;
    const CommandSpec* command = nullptr;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Tested before all else, so these flags work on either side of the command: "--json read"
        // and "read --json" mean the same.
        if (is_global_flag(arg, invocation)) continue;
        if (!command) {
            if (arg.starts_with("-")) return usage_failure("unknown option " + arg + " (a command comes first)");
            command = find_command(arg);
            if (!command) return usage_failure("unknown command " + arg);
            invocation.command = arg;
            continue;
        }
        // Once the command is known every other argument must be a long option. A second bare word
        // or a short option such as -p ends up here.
        if (!arg.starts_with("--")) {
            return usage_failure("unexpected argument " + arg + " for " + invocation.command);
        }
        const auto equals = arg.find('=');
        // Only the first equals sign separates name and value: --set=KEY=VALUE gives the name
        // --set and the value KEY=VALUE. Without one, find returns npos and substr takes the whole
        // argument.
        const std::string name = arg.substr(0, equals);
        // The name is already cut off at the equals sign, so --password=abc is caught as well, and
        // the answer does not repeat what was typed.
        if (name == "--password") {
            // A password on the command line ends up in the shell's history
            // and in every process list.
            return usage_failure(
                "the password is never taken on the command line: give --password-file F, "
                "or type it when asked");
        }
        const auto& options = command->options;
        // Searches this command's options only: --force is known to update but unknown to read.
        const auto spec =
            std::find_if(options.begin(), options.end(), [&](const OptionSpec& o) { return o.name == name; });
        if (spec == options.end()) return usage_failure("unknown option " + name + " for " + invocation.command);
        // A second --port is an error for read, where one value would silently lose, but adds
        // another port for station.
        if (!spec->repeatable && invocation.has(name)) return usage_failure(name + " given twice");
        if (spec->value.empty()) {
            if (equals != std::string::npos) return usage_failure(name + " takes no value");
            // The bare index is what records the flag: it creates an entry with no values, which
            // has() finds and which makes a second use count as given twice.
            invocation.values[name];
            continue;
        }
        std::string value;
        if (equals != std::string::npos) {
            // Nothing after the equals sign gives an empty value, not a missing one: --email= is
            // accepted here, and sign_in has to refuse the empty address itself.
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            // Takes the next argument whatever it looks like and steps over it, so in "--out
            // --json" the second word becomes the file name and does not switch on JSON. This also
            // lets values begin with a dash.
            value = args[++i];
        } else {
            return usage_failure(name + " needs a value (" + std::string(spec->value) + ")");
        }
        // Repeated options append, so the values keep their order on the command line.
        invocation.values[name].push_back(value);
    }
    return invocation;
}

// The command list comes from the table, but the option and status texts around it are fixed.
std::string program_help() {
    std::string text =
        "usage: ovrel-cli [--json] [--verbose] COMMAND [OPTIONS]\n"
        "       ovrel-cli COMMAND --help | --help | --version\n\n"
        "The Ovrel Control IP module from a terminal: settings, firmware updates and registration.\n\n"
        "commands:\n";
    for (const CommandSpec& command : command_specs()) {
        std::string name(command.name);
        // Pads the name to 15 columns, or to two spaces past its end when it is longer. "read"
        // gets 11 spaces and "request-cert" three; a name of more than 13 characters would push
        // its summary to the right instead of running into it.
        name.resize(std::max<std::size_t>(name.size() + 2, 15), ' ');
        text += "  " + name + std::string(command.summary) + "\n";
    }
    // The status numbers are written out by hand, so a change to the values of ExitStatus has to
    // be repeated here.
    text +=
        "\noptions of every command:\n"
        "  --json         print one JSON object on standard output, for scripts\n"
        "  --verbose      also print the program's diagnostic lines, on standard error\n\n"
        "exit statuses:\n"
        "  0  success                        7  sign-in refused\n"
        "  1  internal failure               8  cloud unreachable or failing, or no firmware offered\n"
        "  2  usage                          9  package does not verify or cannot be read\n"
        "  3  port could not be opened       10 firmware transfer failed\n"
        "  4  module not answering           11 registration or activation refused\n"
        "  5  settings refused, none written 12 a file could not be read or written\n"
        "  6  write not taken, or read back different\n"
        "  13 station: at least one module failed\n";
    return text;
}

// Parts that are empty in the table are left out along with their headings: "ports" has no
// synopsis, details or options, so only its usage line, its summary and the closing --json line
// remain.
std::string command_help(const CommandSpec& command) {
    std::string text = "usage: ovrel-cli " + std::string(command.name);
    if (!command.synopsis.empty()) text += " " + std::string(command.synopsis);
    text += "\n\n" + std::string(command.summary) + ".\n";
    if (!command.details.empty()) text += "\n" + std::string(command.details) + "\n";
    if (!command.options.empty()) text += "\noptions:\n";
    for (const OptionSpec& option : command.options) {
        // The head is the option with its value name, as it would be typed: "--port P", or just
        // "--force" for a flag.
        std::string head(option.name);
        if (!option.value.empty()) head += " " + std::string(option.value);
        // The same padding as in program_help with a wider column: "--port P" has 8 characters and
        // gets 14 spaces, and a head of more than 20 still keeps two before its help.
        head.resize(std::max<std::size_t>(head.size() + 2, 22), ' ');
        text += "  " + head + std::string(option.help) + "\n";
    }
    // The station prints an event per line rather than one object at the end.
    text += command.name == "station" ? "  --json                JSON Lines events on standard output, one per line\n"
                                      : "  --json                one JSON object on standard output\n";
    return text;
}

}  // namespace ovrel::cli
