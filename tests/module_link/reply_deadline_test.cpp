// The reply wait of one exchange against its 5-second deadline, on a clock
// the test moves: reads that take their time on it show when chatter ends in
// timeout and silence in fail, at no cost in real time.
#include "module_link/reply_classifier.h"
#include "tests/support/fake_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace ovrel {
namespace {

using namespace std::chrono_literals;

// One read: it takes `takes` on the clock and brings `text` (empty: the read
// waited out its time-out in silence).
struct ScriptedRead {
    std::chrono::milliseconds takes;
    std::string text;
};

TEST(ReadReply, EndsInTimeoutOnlyOnceTheGivenClockPassesTheDeadlineAfterARead) {
    struct Case {
        const char* name;
        serialMessageType expected;
        std::vector<ScriptedRead> reads;
        serialResponse result;
        std::size_t reads_made;
    };
    const ScriptedRead poll{1s, "POLL\n"};  // a stale token a settings write skips
    const Case cases[] = {
        {"chatter until the deadline",
         serialMessageType::set_net,
         {poll, poll, poll, poll, poll, poll},
         serialResponse::timeout,
         5},
        {"the reply in the read that reaches the deadline still counts",
         serialMessageType::set_net,
         {poll, poll, poll, poll, {1s, "SETOK\n"}},
         serialResponse::ok,
         5},
        {"silence before the deadline is a failure, not a time-out",
         serialMessageType::set_net,
         {poll, poll, {2s, ""}},
         serialResponse::fail,
         3},
        {"a data line cut off by the deadline",
         serialMessageType::get_firmware,
         {{3s, "1.2"}, {2s, ".3"}, {1s, "\n"}},
         serialResponse::timeout,
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeClock clock;
        std::size_t made = 0;
        const ReadChunk read = [&]() -> Received {
            const ScriptedRead step = made < c.reads.size() ? c.reads[made] : ScriptedRead{2s, ""};
            ++made;
            clock.advance(step.takes);
            return {step.text.empty() ? serialResponse::fail : serialResponse::ok,
                    platform::Bytes(step.text.begin(), step.text.end())};
        };
        ReplyLines lines;
        EXPECT_EQ(read_reply(read, lines, c.expected, 5.0, clock).first, c.result);
        EXPECT_EQ(made, c.reads_made);
    }
}

}  // namespace
}  // namespace ovrel
