#include "app/cli/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ovrel::cli {
namespace {

Invocation parsed(const std::vector<std::string>& args) {
    auto result = parse_command_line(args);
    if (auto* failure = std::get_if<Failure>(&result)) {
        ADD_FAILURE() << "refused: " << (failure->messages.empty() ? "" : failure->messages.front());
        return {};
    }
    return std::get<Invocation>(result);
}

TEST(CommandLine, ReadsOptionsInBothFormsAndGlobalFlagsAnywhere) {
    const Invocation invocation = parsed({"write", "--port", "/dev/ttyUSB0", "--json", "--set=dhcp=false", "--set",
                                          "subnetMask=255.0.0.0", "--dry-run"});
    EXPECT_EQ(invocation.command, "write");
    EXPECT_TRUE(invocation.json);
    EXPECT_EQ(invocation.value("--port"), "/dev/ttyUSB0");
    EXPECT_EQ(invocation.all("--set"), (std::vector<std::string>{"dhcp=false", "subnetMask=255.0.0.0"}));
    EXPECT_TRUE(invocation.has("--dry-run"));
    EXPECT_FALSE(invocation.has("--from"));

    const Invocation before = parsed({"--verbose", "--json", "ports"});
    EXPECT_EQ(before.command, "ports");
    EXPECT_TRUE(before.verbose);
    EXPECT_TRUE(before.json);
}

TEST(CommandLine, HelpAndVersionNeedNoCommand) {
    EXPECT_TRUE(parsed({"--help"}).help);
    EXPECT_TRUE(parsed({"--version"}).version);
    const Invocation command_help = parsed({"update", "-h"});
    EXPECT_TRUE(command_help.help);
    EXPECT_EQ(command_help.command, "update");
}

TEST(CommandLine, RefusesWhatItCannotUse) {
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const std::vector<Case> cases{
        {{"flash"}, "unknown command flash"},
        {{"--port", "x", "read"}, "unknown option --port"},
        {{"read", "--from", "f.json"}, "unknown option --from for read"},
        {{"read", "--port"}, "--port needs a value"},
        {{"read", "--port", "a", "--port", "b"}, "--port given twice"},
        {{"read", "/dev/ttyUSB0"}, "unexpected argument /dev/ttyUSB0"},
        {{"write", "--dry-run=yes"}, "--dry-run takes no value"},
        // The password never travels on the command line, in either form.
        {{"update", "--password", "secret"}, "never taken on the command line"},
        {{"update", "--password=secret"}, "never taken on the command line"},
    };
    for (const Case& c : cases) {
        auto result = parse_command_line(c.args);
        auto* failure = std::get_if<Failure>(&result);
        ASSERT_NE(failure, nullptr) << c.says;
        EXPECT_EQ(failure->status, ExitStatus::usage);
        ASSERT_FALSE(failure->messages.empty());
        EXPECT_NE(failure->messages.front().find(c.says), std::string::npos) << failure->messages.front();
        EXPECT_EQ(failure->messages.front().find("secret"), std::string::npos) << "a refused password is not repeated";
    }
}

TEST(CommandLine, EveryCommandHasHelpNamingItsOptions) {
    for (const CommandSpec& command : command_specs()) {
        const std::string help = command_help(command);
        EXPECT_NE(help.find("usage: ovrel-cli " + std::string(command.name)), std::string::npos);
        for (const OptionSpec& option : command.options) {
            EXPECT_NE(help.find(std::string(option.name)), std::string::npos) << command.name << " " << option.name;
        }
        EXPECT_NE(program_help().find(std::string(command.name)), std::string::npos);
    }
}

}  // namespace
}  // namespace ovrel::cli
