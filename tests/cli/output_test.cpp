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
    const nlohmann::json object = nlohmann::json::parse(out.str());
    EXPECT_EQ(object["ok"], true);
    EXPECT_EQ(object["serial_no"], "QV24000123");
    EXPECT_EQ(object["messages"], nlohmann::json::array({"Saved."}));
    EXPECT_EQ(err.str(), "");
}

TEST(Output, AFailureCarriesItsStatusKindAndMessages) {
    std::ostringstream out, err;
    Output output(true, out, err);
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
    output.result()["firmware"] = std::string("QV\xff\xfe-2");
    EXPECT_EQ(output.succeed(), 0);
    EXPECT_TRUE(nlohmann::json::accept(out.str()));
}

TEST(Progress, PlainLinesAtEveryTenthWhenNotATerminal) {
    std::ostringstream err;
    ProgressDisplay progress(err, false, "Loading");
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
