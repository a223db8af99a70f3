// The keep-alive schedule: on a clock the test moves, and once at real time.
#include "link_fixture.h"
#include "tests/support/fake_clock.h"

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

// The module leaves the first poll unanswered, so that exchange lasts one
// (short) read time-out of real time, and the test moves the clock while it
// is under way: the next poll must count from the exchange's end, not its
// start. A failed poll must not stop the polling either.
TEST_F(LinkTest, PollsTenSecondsAfterTheHandshakeThenFiveAfterEachPollExchange) {
    set_faults([](VirtualModule::Faults& f) { f.ignore_polls = true; });
    FakeClock clock;
    const auto start = clock.now();
    auto link = open_link(short_link_timings, clock);

    const auto first_due = clock.next_deadline(5s);
    ASSERT_TRUE(first_due) << "the link thread never waited for its first poll";
    EXPECT_EQ(seconds_between(start, *first_due), 10.0) << "the handshake took no time on this clock";
    clock.advance_to(*first_due - 1ms);
    EXPECT_FALSE(module.wait_for_commands(2, 100ms)) << "polled early";
    clock.advance_to(*first_due);
    ASSERT_TRUE(module.wait_for_commands(2, 2s)) << module.transcript_text();
    EXPECT_EQ(command_texts(), (std::vector<std::string>{"-a", "-q"}));

    clock.advance(1s);  // while the poll waits for an answer that never comes
    const auto second_due = clock.next_deadline(5s);
    ASSERT_TRUE(second_due);
    EXPECT_EQ(seconds_between(*first_due, *second_due), 1.0 + 5.0);
    set_faults([](VirtualModule::Faults& f) { f.ignore_polls = false; });
    clock.advance_to(*second_due);
    ASSERT_TRUE(module.wait_for_commands(3, 2s)) << module.transcript_text();

    link->close_port();
    EXPECT_TRUE(clock.await_waiters(0, 2s)) << "closing must end the wait for the next poll";
    EXPECT_EQ(command_texts(), (std::vector<std::string>{"-a", "-q", "-q", "-p"}));
}

TEST_F(LinkTest, KeepAliveScheduleAtRealTime) {
    const std::clock_t cpu_before = std::clock();
    auto link = open_link();
    ASSERT_TRUE(module.wait_for_commands(3, 20s)) << module.transcript_text();
    const std::clock_t cpu_after = std::clock();
    link->close_port();

    const auto commands = module.commands();
    const auto traffic = module.transcript();
    ASSERT_GE(commands.size(), 4u);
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
