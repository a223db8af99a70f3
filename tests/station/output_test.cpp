// What the station prints: result lines, JSON Lines events, the table and
// the summary.
#include "app/station/events.h"
#include "app/station/live_table.h"
#include "app/station/result_line.h"
#include "app/station/summary.h"

#include <gtest/gtest.h>

namespace ovrel::station {
namespace {

// Builds passed and failed module results by hand and compares the exact text made from them. One
// pair of helper functions feeds the tests of result lines, of the summary and of the events, so
// changing a helper's value changes the expected strings in several places. The summary adds up
// results one at a time and is then itself turned into an event. The table test uses port views of
// its own, with a finished result line as plain text in one of them.
ModuleResult pass(std::string port, std::string serial) {
    return {std::move(port), std::move(serial), "00:1A:2B:3C:4D:5E", "3.1.0", 42.25, true, "", false};
}

// The MAC is left empty, and neither the firmware nor the 3 seconds shows up in a FAIL line, which
// ends with the reason.
ModuleResult fail(std::string port, std::string serial, std::string reason) {
    return {std::move(port), std::move(serial), "", "3.0.0", 3, false, std::move(reason), false};
}

// The seconds are cut to one decimal: 42.25 prints as 42.2. A space inside the serial number
// becomes \x20, because readers split the line at spaces, while the reason comes last and keeps
// its spaces. An empty reason prints as "failed".
TEST(ResultLine, Shapes) {
    const struct {
        ModuleResult result;
        std::string line;
    } cases[] = {
        {pass("/dev/ttyUSB0", "QV24000123"), "PASS /dev/ttyUSB0 QV24000123 00:1A:2B:3C:4D:5E 3.1.0 42.2"},
        {fail("/dev/ttyUSB1", "QV24000124", "transfer failed"), "FAIL /dev/ttyUSB1 QV24000124 transfer failed"},
        // No serial number yet: the field is still there.
        {fail("COM3", "", "no answer"), "FAIL COM3 - no answer"},
        // A field stays one word, and no control character reaches a terminal.
        {fail("P", "QV 24\r\x1b", "bad\nreason"), "FAIL P QV\\x2024\\x0D\\x1B bad\\x0Areason"},
        {fail("P", "S", ""), "FAIL P S failed"},
    };
    for (const auto& c : cases) EXPECT_EQ(result_line(c.result), c.line);
}

TEST(Summary, CountsByReasonMostFrequentFirst) {
    Summary summary;
    // A summary with no results counts as all passed; one failure is enough to turn that round.
    EXPECT_TRUE(summary.all_passed());
    summary.add(pass("A", "1"));
    summary.add(fail("A", "2", "transfer failed"));
    summary.add(fail("B", "3", "already done"));
    summary.add(fail("B", "4", "already done"));
    summary.add(pass("B", "5"));
    EXPECT_EQ(summary.passed(), 2);
    EXPECT_EQ(summary.failed(), 3);
    EXPECT_FALSE(summary.all_passed());
    // "transfer failed" was added first but has one entry against two, so it is listed second.
    const std::vector<std::string> expected{"Passed: 2", "Failed: 3", "  already done: 2", "  transfer failed: 1"};
    EXPECT_EQ(summary.lines(), expected);
}

TEST(Events, EveryKindIsOneVersionedJsonLine) {
    Summary summary;
    summary.add(fail("B", "QV2", "transfer failed"));
    const std::vector<nlohmann::json> events{found_event("A", "QV1"),
                                             step_event("A", "QV1", Step::updating),
                                             progress_event("A", "QV1", 40),
                                             result_event(pass("A", "QV1")),
                                             result_event(fail("B", "QV2", "transfer failed")),
                                             hook_event("A", "QV1", "exit status 3"),
                                             summary_event(summary)};
    // Matches the events above by position, so an event added or moved there needs the same change
    // here and in the numbered checks below.
    const std::vector<std::string> kinds{"found", "step", "progress", "result", "result", "hook", "summary"};
    for (std::size_t i = 0; i < events.size(); ++i) {
        const std::string line = event_line(events[i]);
        EXPECT_EQ(line.find('\n'), std::string::npos);
        const nlohmann::json parsed = nlohmann::json::parse(line);
        EXPECT_EQ(parsed["format"], 1);
        EXPECT_EQ(parsed["event"], kinds[i]);
    }
    EXPECT_EQ(events[1]["step"], "updating");
    EXPECT_EQ(events[2]["percent"], 40);
    EXPECT_EQ(events[3]["passed"], true);
    // A pass has an empty reason in its result, and the event turns that into null rather than an
    // empty string.
    EXPECT_TRUE(events[3]["reason"].is_null());
    EXPECT_EQ(events[3]["line"], "PASS A QV1 00:1A:2B:3C:4D:5E 3.1.0 42.2");
    EXPECT_EQ(events[4]["reason"], "transfer failed");
    EXPECT_EQ(events[5]["ok"], false);
    EXPECT_EQ(events[5]["problem"], "exit status 3");
    // An empty problem text is what marks the hook as having gone well.
    EXPECT_EQ(hook_event("A", "QV1", "")["ok"], true);
    EXPECT_EQ(events[6]["by_reason"]["transfer failed"], 1);
}

// The bytes FF and FE never occur in UTF-8, and the JSON library throws on such text by default
// when it writes it out, so event_line has to deal with them itself.
TEST(Events, ABrokenByteOfTheModuleDoesNotBreakTheLine) {
    const std::string line = event_line(found_event("A", "QV\xff\xfe"));
    EXPECT_TRUE(nlohmann::json::accept(line));
}

TEST(LiveTable, OneLinePerPortCutToTheWidth) {
    const std::vector<PortView> ports{
        {"/dev/ttyUSB0", "QV24000123", Step::updating, 45, 83.9, ""},
        {"/dev/ttyUSB1", "", Step::waiting, std::nullopt, 0, "PASS /dev/ttyUSB1 QV1 M 3.1.0 40.0"},
        {"/dev/ttyUSB2", "QV\x1b[2J", Step::writing, std::nullopt, 3725, ""},
    };
    // A width of 200 is more than these rows need, so nothing is cut; the four lines are the
    // header and three ports.
    const std::vector<std::string> lines = table_lines(ports, 200);
    ASSERT_EQ(lines.size(), 4U);
    EXPECT_EQ(lines[0].rfind("port", 0), 0U);
    // The bar is 20 places wide: 45 percent fills 9 of them. The time drops its fraction, so 83.9
    // seconds shows as 1:23.
    EXPECT_EQ(lines[1], "/dev/ttyUSB0     QV24000123   updating    [#########           ]  45% 1:23");
    EXPECT_EQ(lines[2],
              "/dev/ttyUSB1     -            waiting                                 -  "
              "PASS /dev/ttyUSB1 QV1 M 3.1.0 40.0");
    // An escape sequence from the module never reaches the terminal.
    EXPECT_EQ(lines[3].find('\x1b'), std::string::npos);
    // 3725 seconds is one hour, two minutes and five seconds; the hours appear only once there are
    // some.
    EXPECT_NE(lines[3].find("1:02:05"), std::string::npos);
    for (const std::string& line : table_lines(ports, 30)) EXPECT_LE(line.size(), 30U);
}

}  // namespace
}  // namespace ovrel::station
