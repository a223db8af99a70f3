/*
 * Checks a timeout built from seconds held in a double: 0.05 gives a span of exactly 50 ms between
 * start and end, and reset_timer begins a new span.
 */
#include "common/deadline.h"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;

TEST(Timeout, ExpiresAtItsEndAndRestartsWithANewDuration) {
    ovrel::timeout deadline(0.05);
    EXPECT_FALSE(deadline.is_timeout());
    EXPECT_EQ(deadline.end_time() - deadline.start_time(),
              std::chrono::duration_cast<ovrel::timeout::clock::duration>(50ms));
    std::this_thread::sleep_for(60ms);
    EXPECT_TRUE(deadline.is_timeout());
    deadline.reset_timer(10.0);
    EXPECT_FALSE(deadline.is_timeout());
    deadline.reset_timer(0);
    EXPECT_TRUE(deadline.is_timeout()) << "a zero deadline has passed at once";
}
