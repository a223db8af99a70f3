/*
 * Checks what a command prints, with string streams standing in for standard output and standard
 * error. An Output is fed text and result members first and then closed by succeed or fail, whose
 * return value is the exit status. In JSON mode the answer is one object on the first stream; in
 * human mode lines and messages go to the first stream, notes and failures to the second.
 * ProgressDisplay is fed percentages and then finished. The last tests pin how control characters
 * become visible text.
 */
#include "app/cli/output.h"
#include "app/cli/progress.h"

#include <gtest/gtest.h>

#include <sstream>

namespace ovrel::cli {
namespace {

TEST(Output, JsonModeWritesOneObjectAndNothingElse) {
    std::ostringstream out, err;
    Output output(true, out, err);
    output.line("a line for people");
    output.note("a step");
    output.message("Saved.\n");
    output.result()["serial_no"] = "QV24000123";
    EXPECT_EQ(output.succeed(), 0);
    // parse throws on trailing text, so a line or a note that leaked onto the stream next to the
    // object would fail here.
    const nlohmann::json object = nlohmann::json::parse(out.str());
    EXPECT_EQ(object["ok"], true);
    EXPECT_EQ(object["serial_no"], "QV24000123");
    EXPECT_EQ(object["messages"], nlohmann::json::array({"Saved."}));
    EXPECT_EQ(err.str(), "");
}

TEST(Output, AFailureCarriesItsStatusKindAndMessages) {
    std::ostringstream out, err;
    Output output(true, out, err);
    // A member set before the failure stays in the failure object, next to ok, status, error and
    // messages.
    output.result()["written"] = false;
    EXPECT_EQ(output.fail(Failure{ExitStatus::refused, {"Port must be from 1 to 65535\n"}}), 5);
    const nlohmann::json object = nlohmann::json::parse(out.str());
    EXPECT_EQ(object["ok"], false);
    EXPECT_EQ(object["status"], 5);
    EXPECT_EQ(object["error"], "refused");
    EXPECT_EQ(object["messages"], nlohmann::json::array({"Port must be from 1 to 65535"}));
    EXPECT_EQ(object["written"], false);

    std::ostringstream human_out, human_err;
    Output human(false, human_out, human_err);
    EXPECT_EQ(human.fail(Failure{ExitStatus::port, {"Could not connect.\nplease check your serial cable.\n"}}), 3);
    EXPECT_EQ(human_out.str(), "");
    EXPECT_EQ(human_err.str(), "Could not connect.\nplease check your serial cable.\n");
}

TEST(Output, BytesThatAreNotUtf8DoNotBreakTheJson) {
    std::ostringstream out, err;
    Output output(true, out, err);
    // The bytes 0xff and 0xfe never occur in UTF-8, and the JSON library's dump throws on such
    // text by default, so the output has to deal with them itself.
    output.result()["firmware"] = std::string("QV\xff\xfe-2");
    EXPECT_EQ(output.succeed(), 0);
    EXPECT_TRUE(nlohmann::json::accept(out.str()));
}

TEST(Progress, PlainLinesAtEveryTenthWhenNotATerminal) {
    std::ostringstream err;
    ProgressDisplay progress(err, false, "Loading");
    // 0 prints; 3 is in the same ten; 10 prints once; 55 prints as 50; 54 adds nothing; 99 prints
    // as 90; 100 prints once.
    for (int percent : {0, 3, 10, 10, 55, 54, 99, 100, 100}) progress.show(percent);
    progress.finish();
    EXPECT_EQ(err.str(), "Loading 0%\nLoading 10%\nLoading 50%\nLoading 90%\nLoading 100%\n");
    EXPECT_EQ(err.str().find_first_of("\r\x1b"), std::string::npos);
}

TEST(Progress, OneBarRedrawnInPlaceOnATerminal) {
    std::ostringstream err;
    ProgressDisplay progress(err, true, "Loading");
    progress.show(0);
    progress.show(50);
    progress.show(40);  // never backwards
    // 150 is drawn as 100, and the 40 before it drew nothing, so exactly three bars are expected.
    progress.show(150);
    progress.finish();
    const std::string text = err.str();
    EXPECT_EQ(text, "\r" + progress_bar("Loading", 0) + "\r" + progress_bar("Loading", 50) + "\r" +
                        progress_bar("Loading", 100) + "\n");
    EXPECT_EQ(progress_bar("Loading", 50, 10), "Loading [#####     ]  50%");
    EXPECT_EQ(progress_bar("Loading", -5, 4), "Loading [    ]   0%");
}

}  // namespace
}  // namespace ovrel::cli

namespace ovrel::cli {
namespace {

// A module or the cloud decides some of the text the command line prints: its
// control characters must reach the terminal as text, never as commands.
TEST(Output, ControlCharactersFromOutsideAreShownEscaped) {
    struct Case {
        std::string text;
        bool keep_line_ends;
        std::string shown;
    };
    // The bytes c2 9b are escaped but c2 a0 passes, so the first byte alone cannot decide. The
    // literal is split after \x9b because the hex escape would otherwise take in the digits of
    // 31m.
    const Case cases[] = {
        {"3.1.0\x1b[2K\r3.1.0 (genuine, up to date)", false, "3.1.0\\x1b[2K\\x0d3.1.0 (genuine, up to date)"},
        {"a\nb", false, "a\\x0ab"},
        {"a\nb", true, "a\nb"},
        {"tab\tstays", false, "tab\tstays"},
        {"bell\x07 del\x7f nul" + std::string(1, '\0'), false, "bell\\x07 del\\x7f nul\\x00"},
        {"csi \xc2\x9b"
         "31m",
         false, "csi \\xc2\\x9b31m"},                                       // U+009B, a C1 control
        {"caf\xc3\xa9 \xc2\xa0 \xe4", false, "caf\xc3\xa9 \xc2\xa0 \xe4"},  // letters, a no-break space, a stray byte
        {"", false, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(shown_on_terminal(c.text, c.keep_line_ends), c.shown) << c.shown;
}

TEST(Output, HumanLinesMessagesAndFailuresAreEscaped) {
    std::ostringstream out, err;
    Output output(false, out, err);
    output.line("Firmware        3.1\x1b[1A");
    // The line ends survive but the carriage return does not: a terminal would go back to the
    // start of the line and print 24000123 over "Serial: QV".
    output.message("Update complete\nSerial: QV\r24000123\n");
    output.note("step \x1b]0;title\x07");
    output.fail(Failure{ExitStatus::module, {"Cannot read QV\x1b[0m\n"}});
    EXPECT_EQ(out.str(), "Firmware        3.1\\x1b[1A\nUpdate complete\nSerial: QV\\x0d24000123\n");
    EXPECT_EQ(err.str(), "step \\x1b]0;title\\x07\nCannot read QV\\x1b[0m\n");
}

}  // namespace
}  // namespace ovrel::cli
