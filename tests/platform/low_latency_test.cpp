// The low-latency request against a driver whose answers the test chooses:
// no USB adapter is needed to see what is asked, what is kept and what is
// written back.
#include "platform/low_latency.h"

#include <gtest/gtest.h>

#include <vector>

using ovrel::platform::ask_low_latency;
using ovrel::platform::low_latency_flag;
using ovrel::platform::SerialFlagsAccess;

namespace {

struct Driver {
    bool reads = true;
    bool accepts = true;
    int flags = 0;
    std::vector<int> written;

    SerialFlagsAccess access() {
        return {[this](int& out) {
                    out = flags;
                    return reads;
                },
                [this](int value) {
                    written.push_back(value);
                    if (accepts) {
                        flags = value;
                    }
                    return accepts;
                }};
    }
};

constexpr int other_flags = 0x0440;  // unrelated flags the driver had set

}  // namespace

TEST(LowLatency, IsSetWhereSupportedAndLeftAloneElsewhere) {
    struct Case {
        const char* name;
        Driver driver;
        std::optional<int> to_restore;
        std::vector<int> written;
    };
    const Case cases[] = {
        {"a USB adapter's driver", {true, true, other_flags, {}}, other_flags, {other_flags | low_latency_flag}},
        {"a pseudo-terminal: the flags cannot be read", {false, true, other_flags, {}}, std::nullopt, {}},
        {"a UART that refuses the change",
         {true, false, other_flags, {}},
         std::nullopt,
         {other_flags | low_latency_flag}},
        {"already low latency", {true, true, other_flags | low_latency_flag, {}}, std::nullopt, {}},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ask_low_latency(c.driver.access()), c.to_restore);
        EXPECT_EQ(c.driver.written, c.written);
    }
}
