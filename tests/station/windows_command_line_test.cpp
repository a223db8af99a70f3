// The hand-off program's command line on Windows: each argument quoted so
// that the program's C runtime splits the line back into exactly the
// arguments given (backslashes doubled only before a quote or the end).
#include "platform/process_spawn.h"

#include <gtest/gtest.h>

namespace ovrel::platform {
namespace {

TEST(WindowsCommandLine, EachArgumentComesBackAsGiven) {
    const struct {
        std::vector<std::wstring> arguments;
        std::wstring line;
    } cases[] = {
        {{L"C:\\Program Files\\hand-off.exe", L"two words", L""},
         L"\"C:\\Program Files\\hand-off.exe\" \"two words\" \"\""},
        {{L"dir\\", L"a\\\"b", L"say \"hi\"", L"\\\\server\\share"},
         L"\"dir\\\\\" \"a\\\\\\\"b\" \"say \\\"hi\\\"\" \"\\\\server\\share\""},
    };
    for (const auto& c : cases) EXPECT_EQ(windows_command_line(c.arguments), c.line);
}

}  // namespace
}  // namespace ovrel::platform
