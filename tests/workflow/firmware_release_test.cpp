// The release facts as the installer reads them beside the latest version.
#include "app/workflow/firmware_release.h"

#include <gtest/gtest.h>

namespace ovrel::test {
namespace {

// Checks the one-line and the full text against the same release, case by case. A fact that is
// absent or not valid drops out together with its separator, so an empty release gives two empty
// strings.
TEST(FirmwareRelease, LineAndDetailsShowWhatCanBeShown) {
    struct Case {
        const char* name;
        FirmwareRelease release;
        std::string line;
        std::string details;
    };
    const std::string long_note(100, 'x');
    // Sizes count in 1024s: 421888 / 1024 is 412 KB, and 3 MB plus 200 KB is 3.195, shown as 3.2
    // MB. The line cuts a note at 80 bytes; after 79 x's a two-byte character would straddle that
    // limit, so it is left out whole and 79 remain.
    const Case cases[] = {
        {"all facts",
         {"2026-11-30", 421888, "Faster polling\nFixes the DNS fallback"},
         "Released 2026-11-30, 412 KB. What's new: Faster polling",
         "Released 2026-11-30, 412 KB\n\nFaster polling\nFixes the DNS fallback"},
        {"nothing", {}, "", ""},
        {"note only", {"", std::nullopt, "  Fixes\n"}, "What's new: Fixes", "Fixes"},
        {"small and large sizes", {"", 900, ""}, "900 bytes", "900 bytes"},
        {"megabytes", {"", 3 * 1024 * 1024 + 200 * 1024, ""}, "3.2 MB", "3.2 MB"},
        {"a date that is not one", {"30/11/2026", 2048, ""}, "2 KB", "2 KB"},
        {"month out of range", {"2026-13-01", std::nullopt, "n"}, "What's new: n", "n"},
        {"control characters shown as spaces",
         {"", std::nullopt, "a\tb\x1b[2Jc\r\nd"},
         "What's new: a b [2Jc",
         "a b [2Jc\nd"},
        {"a long first line is cut",
         {"", std::nullopt, long_note},
         "What's new: " + long_note.substr(0, 80) + "...",
         long_note},
        {"cut between characters, not inside one",
         {"", std::nullopt, std::string(79, 'x') + "\xc3\xa9" + "z"},
         "What's new: " + std::string(79, 'x') + "...",
         std::string(79, 'x') + "\xc3\xa9" + "z"},
    };
    for (const Case& c : cases) {
        // Names the case in a failure message, as the expectations let the loop go on to the
        // remaining cases.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(release_line(c.release), c.line);
        EXPECT_EQ(release_details(c.release), c.details);
    }
}

}  // namespace
}  // namespace ovrel::test
