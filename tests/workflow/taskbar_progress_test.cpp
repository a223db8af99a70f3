// What the taskbar button shows, fed the view calls of whole runs in the form
// the recording view logs them, as the machine makes them.
#include "app/workflow/taskbar_progress.h"
#include "tests/workflow/recording_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ovrel::test {
namespace {

using State = TaskbarShow::State;

// Feeds one logged view call ("status:Loading 57%", "gauge:57",
// "message:...") and gives what it returned; other calls leave the button
// alone and are not fed, as the window feeds only these three.
bool feed(TaskbarProgress& taskbar, const std::string& event) {
    // Strips the prefix by length alone, so it is right only after the matching starts_with check.
    // For "status:" with nothing behind it, the text passed on is empty.
    const auto value = [&](const std::string& prefix) { return event.substr(prefix.size()); };
    if (event.starts_with("status:")) return taskbar.status(value("status:"));
    // The rest must begin with a number: std::stoi throws on anything else.
    if (event.starts_with("gauge:")) return taskbar.gauge(std::stoi(value("gauge:")));
    if (event.starts_with("message:")) return taskbar.message(value("message:"));
    return false;
}

// Keeps the order of the parts, since the result depends on the order of calls. A single call
// joins in as a one-element list, such as {module_failure}.
Events joined(const std::vector<Events>& parts) {
    Events all;
    for (const Events& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The line breaks belong to the one logged call, so the whole text reaches message() at once.
const std::string module_failure =
    "message:Failed to connect to the module.\nCheck your module connection and power the module on and off and "
    "try again.\nThis software is only for updating DI-Rudada 2.10 to OvrelCLoud.\n";
const std::string cloud_failure =
    "message:Failed to connect to OvrelCloud.\nCheck your internet connection and try again.\n";
// This too arrives as a message, yet the completed cases expect a plain button, so a message alone
// must not count as a failure.
const std::string completed = "message:Update complete\nMAC: 00:11:22:33:44:55\nSerial: 1234\nFW Version: 3.1.0\n";

// The gauge climbs to 90 and falls back to 0 without any transfer, so a gauge call by itself must
// not light the button. "fw:2.10" and "values" are dropped by feed().
const Events read_out = {"gauge:0",
                         "status:Connecting",
                         "gauge:0",
                         "status:Get FW",
                         "gauge:5",
                         "fw:2.10",
                         "status:Get Mac",
                         "gauge:5",
                         "status:Get Serial",
                         "gauge:10",
                         "status:Get Network config",
                         "gauge:90",
                         "status:Get Monitoring config",
                         "gauge:90",
                         "values",
                         "status:Connected",
                         "gauge:0"};
// "status:Updating" must stay last: the countdown case cuts it off with end() - 1 to show that the
// steps up to 90 leave the button plain, and that this status is what starts the progress.
const Events boot_countdown = {"gauge:0",  "status:Enter boot",   "gauge:30", "status:Enter boot.",
                               "gauge:60", "status:Enter boot..", "gauge:90", "status:Enter boot...",
                               "gauge:0",  "status:Updating"};
const Events half_transfer = {"status:Loading 0%", "gauge:0", "status:Loading 57%", "gauge:57"};
// Separate from the first half so that a failure can be placed right after 57%.
const Events rest_of_transfer = {"status:Loading 99%", "gauge:99"};
const Events completion = {"status:Update complete!", "gauge:100", "status:Update complete", completed};
// bombOut, then the end of the run.
const Events run_end = {"status:", "update:0", "save:0", "gauge:0", "connect:1"};

// Each case checks only the state left after its last call; what is shown on the way there is not
// compared. An empty {} expects a default TaskbarShow, the plain button.
TEST(TaskbarProgress, FollowsTheTransferAndKeepsAFailureUntilTheNextRun) {
    struct Case {
        const char* name;
        Events calls;
        TaskbarShow shown;
    };
    // A failure counts only once "status:Updating" has been seen, so failed read-outs and
    // downloads leave the button plain. It then shows 100 in the error state, even from 57, and
    // outlasts the empty status and "gauge:0" of run_end. The next run's opening "gauge:0" does
    // not clear it either; the "status:Connecting" after it does.
    const Case cases[] = {
        {"nothing yet", {}, {}},
        {"a read-out", read_out, {}},
        {"the boot countdown", joined({read_out, {boot_countdown.begin(), boot_countdown.end() - 1}}), {}},
        {"the loader starting", joined({read_out, boot_countdown}), {State::normal, 0}},
        {"half way", joined({read_out, boot_countdown, half_transfer}), {State::normal, 57}},
        {"completed", joined({read_out, boot_countdown, half_transfer, rest_of_transfer, completion, run_end}), {}},
        {"loader failed half way",
         joined({read_out, boot_countdown, half_transfer, {module_failure}, run_end}),
         {State::error, 100}},
        {"boot loader never answered",
         joined({read_out, boot_countdown, {module_failure}, run_end}),
         {State::error, 100}},
        {"a module without firmware, straight into the loader, failing",
         {"status:Connecting", "gauge:0", "status:Get FW", "gauge:5", "fw:", "status:Idle",
          "message:Failed to get Firmware version.\n", "update:1", "status:Updating", "status:Loading 0%", "gauge:0",
          module_failure, "status:", "gauge:0"},
         {State::error, 100}},
        {"download failed before the transfer", joined({read_out, {cloud_failure}, run_end}), {}},
        {"read-out failed",
         {"status:Connecting", "gauge:0", "status:Get FW", "gauge:5", "message:Failed to get Firmware version.\n",
          "status:Idle"},
         {}},
        {"a save, which completes as an update does",
         joined({read_out, {"status:Saving", "gauge:98", "status:Saving", "gauge:99"}, completion, run_end}),
         {}},
        {"Connect after a failure",
         joined({read_out, boot_countdown, half_transfer, {module_failure}, run_end, read_out}),
         {}},
        {"Connect after a failure, still connecting",
         joined({read_out, boot_countdown, half_transfer, {module_failure}, run_end, {"gauge:0"}}),
         {State::error, 100}},
        {"a second update after a completed one fails",
         joined({read_out,
                 boot_countdown,
                 half_transfer,
                 completion,
                 run_end,
                 read_out,
                 boot_countdown,
                 {module_failure},
                 run_end}),
         {State::error, 100}},
    };
    for (const Case& c : cases) {
        // A new object for each case, so that an error kept from one cannot leak into the next.
        TaskbarProgress taskbar;
        for (const std::string& call : c.calls) feed(taskbar, call);
        EXPECT_EQ(taskbar.shown(), c.shown) << c.name;
    }
}

// The window touches the button only when a call changes what it shows.
TEST(TaskbarProgress, SaysWhenWhatItShowsChanged) {
    // One object takes all the calls, because each answer depends on what the calls before it left
    // showing.
    TaskbarProgress taskbar;
    // "Loading 1%" already moves the value from 0 to 1, so "gauge:1" changes nothing, while
    // "gauge:2" does. The failure changes the button, the empty status and "gauge:0" leave the
    // error standing, and the last "Connecting" clears it. The first "Connecting" finds nothing to
    // clear and so reports no change.
    const Events calls = {"status:Connecting", "status:Updating", "gauge:0",          "status:Loading 0%",
                          "status:Loading 1%", "gauge:1",         "gauge:2",          module_failure,
                          "status:",           "gauge:0",         "status:Connecting"};
    std::vector<bool> changed;
    for (const std::string& call : calls) changed.push_back(feed(taskbar, call));
    // One answer per call, in the same order, so a call added above needs its value here. The
    // parentheses around the vector keep the macro from splitting it at its commas.
    EXPECT_EQ(changed, (std::vector<bool>{false, true, false, false, true, false, true, true, false, false, true}));
}

}  // namespace
}  // namespace ovrel::test
