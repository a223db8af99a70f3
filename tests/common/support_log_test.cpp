// The support log: the facts support asks first, then what the program
// printed, with the oldest lines dropped once the history is full.
#include "common/diagnostics.h"
#include "common/support_log.h"

#include <gtest/gtest.h>

#include <string>

namespace ovrel::test {
namespace {

TEST(SupportLog, FactsHeadTheLogAndMissingOnesSaySo) {
    const struct {
        const char* name;
        SupportLogFacts facts;
        std::string head;
    } cases[] = {
        {"all facts",
         {"1.0.0", "Debian GNU/Linux 12", "/dev/ttyUSB0", "2026-12-15 23:40:12"},
         "Ovrel Control Config Tool support log\nProgram version: 1.0.0\nOperating system: Debian GNU/Linux 12\n"
         "Serial port: /dev/ttyUSB0\nSaved: 2026-12-15 23:40:12\n\n"},
        {"no port chosen",
         {"1.0.0", "Windows 10", "", "2026-12-15 23:40:12"},
         "Ovrel Control Config Tool support log\nProgram version: 1.0.0\nOperating system: Windows 10\n"
         "Serial port: (none)\nSaved: 2026-12-15 23:40:12\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(support_log_text(c.facts, "Connected\n"),
                  c.head + "What the program printed since it started:\nConnected\n");
    }
}

// One process-wide history: this test fills it past its limit and must be the
// only one in its program that looks at the start of it.
TEST(SupportLog, HistoryKeepsTheNewestLinesWithinItsLimit) {
    diag("the first line");
    EXPECT_NE(diag_history().find("the first line\n"), std::string::npos);

    const std::string filler(1000, 'f');
    const std::size_t lines = diag_history_limit / filler.size() + 10;
    ::testing::internal::CaptureStdout();
    for (std::size_t i = 0; i < lines; ++i) diag(filler);
    diag("the newest line");
    ::testing::internal::GetCapturedStdout();

    const std::string history = diag_history();
    EXPECT_LE(history.size(), diag_history_limit + 100);
    EXPECT_EQ(history.find("the first line"), std::string::npos);
    EXPECT_EQ(history.rfind('(', 0), 0u) << history.substr(0, 60);
    EXPECT_NE(history.find(" earlier lines left out)\n"), std::string::npos);
    EXPECT_EQ(history.substr(history.size() - 16), "the newest line\n");
}

}  // namespace
}  // namespace ovrel::test
