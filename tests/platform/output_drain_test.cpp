/*
 * Runs wait_for_output_to_drain against scripted queue lengths and a sleeper that only counts, so
 * the waits take no real time. Each look at the queue takes the next entry of the case's script,
 * and the sleeper adds up what it was asked to sleep. Result and sum must both match, which shows
 * what ended the wait: an empty queue, a limit or a driver without an answer.
 */
#include "platform/output_drain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace ovrel::platform {
namespace {

using namespace std::chrono_literals;

// Counts the time slept instead of sleeping.
class CountingSleeper : public Sleeper {
public:
    void sleep_for(std::chrono::duration<double> seconds, std::stop_token) override {
        // The cast cuts off fractions, so a step below 1 ms would add nothing to the sum.
        slept += std::chrono::duration_cast<std::chrono::milliseconds>(seconds);
    }
    std::chrono::milliseconds slept{0};
};

struct DrainCase {
    const char* what;
    // The queue at each look, the last repeated for ever.
    std::vector<std::optional<std::size_t>> queue;
    bool drained;
    std::chrono::milliseconds slept;
};

class DrainTest : public testing::TestWithParam<DrainCase> {};

TEST_P(DrainTest, WaitsWhileTheQueueMovesAndNoLonger) {
    const DrainCase& c = GetParam();
    std::size_t look = 0;
    CountingSleeper sleeper;
    // Looks past the end repeat the last entry: {3} reads as a queue stuck at 3.
    const bool drained = wait_for_output_to_drain([&] { return c.queue[std::min(look++, c.queue.size() - 1)]; },
                                                  sleeper, DrainLimits{.stall = 100ms, .total = 500ms, .step = 10ms});
    EXPECT_EQ(drained, c.drained);
    EXPECT_EQ(sleeper.slept, c.slept);
}

std::vector<std::optional<std::size_t>> shrinking(std::size_t from, std::size_t by) {
    std::vector<std::optional<std::size_t>> queue;
    // Taking at most what is left keeps the unsigned count from wrapping below 0.
    for (std::size_t left = from; left > 0; left -= std::min(left, by)) queue.push_back(left);
    queue.push_back(0);
    return queue;
}

// A queue that moves only every `every`-th look, by one byte.
std::vector<std::optional<std::size_t>> moving_every(std::size_t every, std::size_t from) {
    std::vector<std::optional<std::size_t>> queue;
    // moving_every(9, 3) gives 27 looks above 0, so 270 ms in 10 ms steps; with 11 looks per byte
    // the 100 ms stall limit passes before the first move.
    for (std::size_t left = from; left > 0; --left) queue.insert(queue.end(), every, left);
    queue.push_back(0);
    return queue;
}

INSTANTIATE_TEST_SUITE_P(
    Queues, DrainTest,
    testing::Values(DrainCase{"empty already: no wait", {0}, true, 0ms},
                    // 30 looks, longer than the stall limit in all: it moved at every look.
                    DrainCase{"draining for 300 ms", shrinking(30, 1), true, 300ms},
                    DrainCase{"an adapter that stopped: given up after the stall limit", {3}, false, 100ms},
                    DrainCase{"moving now and then, within the stall limit", moving_every(9, 3), true, 270ms},
                    DrainCase{"moving too rarely", moving_every(11, 3), false, 100ms},
                    DrainCase{"moving but never empty: the total limit", shrinking(1000, 1), false, 500ms},
                    DrainCase{"the driver cannot tell", {std::nullopt}, false, 0ms},
                    DrainCase{"the driver stops telling", {5, 4, std::nullopt}, false, 20ms}),
    [](const testing::TestParamInfo<DrainCase>& info) {
        // GoogleTest wants letters, digits and underscores here, and each name once: texts that
        // differ only in punctuation would clash.
        std::string name = info.param.what;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

}  // namespace
}  // namespace ovrel::platform
