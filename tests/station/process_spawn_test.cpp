// The hand-off program: run directly, its arguments exactly as given, its
// end told as it was.
#include "platform/process_spawn.h"

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fcntl.h>
#include <unistd.h>

namespace ovrel::platform {
namespace {

using namespace std::chrono_literals;

TEST(RunProgram, ArgumentsReachTheProgramExactlyAndNoShellReadsThem) {
    test::TempDir dir("spawn");
    const std::filesystem::path out = dir.path() / "argv";
    const std::filesystem::path marker = dir.path() / "marker";
    // Each argument on a line of its own; a shell would expand or run these.
    const std::vector<std::string> arguments{out.string(), "two words",        "$(touch " + marker.string() + ")",
                                             "*",          "quote\"and\\back", ""};
    ASSERT_FALSE(run_program("/bin/sh",
                             {"-c", "shift; for a; do printf '%s\\n' \"$a\"; done > \"$0\"", arguments[0], arguments[0],
                              arguments[1], arguments[2], arguments[3], arguments[4], arguments[5]},
                             10s));
    EXPECT_EQ(test::read_file(out), "two words\n$(touch " + marker.string() + ")\n*\nquote\"and\\back\n\n");
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(RunProgram, HowItEnded) {
    EXPECT_EQ(run_program("/bin/sh", {"-c", "exit 0"}, 10s), std::nullopt);
    EXPECT_EQ(run_program("sh", {"-c", "exit 3"}, 10s), "exit status 3");  // found on PATH
    EXPECT_EQ(run_program("/bin/sh", {"-c", "kill -9 $$"}, 10s), "ended by signal 9");
    const auto missing = run_program("/nonexistent/hand-off", {}, 10s);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->rfind("could not be started: ", 0), 0U) << *missing;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(run_program("/bin/sleep", {"30"}, 300ms), "did not end within 0 s");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(RunProgram, ReadsNothingAndPrintsOnStandardError) {
    test::TempDir dir("spawn");
    const std::filesystem::path err = dir.path() / "err";
    // This process's standard error is a file for a moment: the child's
    // standard output must end up there.
    const int saved = dup(STDERR_FILENO);
    const int file = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    dup2(file, STDERR_FILENO);
    close(file);
    const auto ended = run_program("/bin/sh", {"-c", "[ -z \"$(cat)\" ] && echo to-standard-output"}, 10s);
    dup2(saved, STDERR_FILENO);
    close(saved);
    EXPECT_EQ(ended, std::nullopt);
    EXPECT_EQ(test::read_file(err), "to-standard-output\n");
}

}  // namespace
}  // namespace ovrel::platform
