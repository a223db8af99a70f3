// The keep-alive schedule at real time: the one slow test of the link.
#include "link_fixture.h"

#include <ctime>

namespace ovrel::test {
namespace {

double seconds_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// The first module->host record at or after `from`.
Clock::time_point first_reply_after(const std::vector<VirtualModule::Traffic>& traffic, Clock::time_point from) {
    for (const auto& record : traffic) {
        if (record.direction == VirtualModule::Direction::from_module && record.at >= from) {
            return record.at;
        }
    }
    ADD_FAILURE() << "no reply after the given time";
    return from;
}

TEST_F(LinkTest, PollsTenSecondsAfterTheHandshakeThenFiveAfterEachPollExchange) {
    const std::clock_t cpu_before = std::clock();
    auto link = open_link();
    ASSERT_TRUE(module.wait_for_commands(3, 20s)) << module.transcript_text();
    const std::clock_t cpu_after = std::clock();
    link->close_port();

    const auto commands = module.commands();
    const auto traffic = module.transcript();
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(commands[0].text, "-a");
    EXPECT_EQ(commands[1].text, "-q");
    EXPECT_EQ(commands[2].text, "-q");
    EXPECT_EQ(commands[3].text, "-p");

    // The handshake ends when its reply has been read: take the module's CONNOK.
    const Clock::time_point handshake_end = first_reply_after(traffic, commands[0].at);
    const double first_poll = seconds_between(handshake_end, commands[1].at);
    const Clock::time_point first_poll_end = first_reply_after(traffic, commands[1].at);
    const double second_poll = seconds_between(first_poll_end, commands[2].at);
    EXPECT_GE(first_poll, 9.95);
    EXPECT_LT(first_poll, 10.5);
    EXPECT_GE(second_poll, 4.95);
    EXPECT_LT(second_poll, 5.5);

    // Waiting between polls costs no processor time worth the name.
    const double cpu_seconds = static_cast<double>(cpu_after - cpu_before) / CLOCKS_PER_SEC;
    EXPECT_LT(cpu_seconds, 1.0);
}

}  // namespace
}  // namespace ovrel::test
