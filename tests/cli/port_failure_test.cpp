// What ovrel-cli says about a port it could not open, against real
// pseudo-terminals.
#include "app/cli/port_failure.h"
#include "app/workflow/machine_messages.h"
#include "tests/support/pty_port.h"
#include "tools/pty/pty_device.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

namespace ovrel::cli {
namespace {

using ::testing::ElementsAre;

// port_failure gets only a path, no error code, so the cause has to be found by looking at the
// port when asked. Each case compares the whole list: the fixed line first, then at most one line
// for the cause.
TEST(PortFailure, TheWindowsLineThenTheCause) {
    tools::PtyDevice held;
    tools::PtyDevice free;
    // The holder has to stay alive until the loop ends, because its open port is what makes the
    // slave path count as in use.
    const auto holder = test::open_pty_port(held);
    ASSERT_TRUE(holder);
    const struct {
        const char* what;
        std::string port;
        std::vector<std::string> messages;
    } cases[] = {
        {"not present",
         "/dev/ttyUSB-not-there",
         {machine_messages::could_not_connect,
          "Port /dev/ttyUSB-not-there is not present; check the programming cable.\n"}},
        {"held by another program",
         held.slave_path(),
         {machine_messages::could_not_connect,
          "Port " + held.slave_path() + " is in use by another program; close it and try again.\n"}},
        {"no port given", "", {machine_messages::could_not_connect, "No port chosen.\n"}},
        // The cause went away before it was asked for: nothing is guessed.
        {"free again", free.slave_path(), {machine_messages::could_not_connect}},
    };
    for (const auto& c : cases) {
        // The cases share the same expectations, so the trace tells which one failed.
        SCOPED_TRACE(c.what);
        const Failure failure = port_failure(c.port);
        EXPECT_EQ(failure.status, ExitStatus::port);
        EXPECT_EQ(failure.messages, c.messages);
    }
}

}  // namespace
}  // namespace ovrel::cli
