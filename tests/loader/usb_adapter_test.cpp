// The adapter model decides every adapter figure of the loader benchmark, so
// its holding and passing on must be right to the byte and the microsecond.
#include "tools/virtual_loader/usb_adapter.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace std::chrono_literals;
using ovrel::tools::adapter_deliveries;
using ovrel::tools::AdapterDelivery;
using ovrel::tools::UsbAdapter;
using std::chrono::nanoseconds;

namespace ovrel::tools {
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// AdapterDelivery. Without it a failed comparison would show a delivery as raw bytes.
void PrintTo(const AdapterDelivery& d, std::ostream* out) { *out << d.bytes << " bytes at " << d.at.count() << " ns"; }
}  // namespace ovrel::tools

namespace {

// `count` bytes back to back on the wire, the first arriving at `first`.
std::vector<nanoseconds> back_to_back(std::size_t count, nanoseconds byte_time, nanoseconds first) {
    std::vector<nanoseconds> arrivals;
    for (std::size_t i = 0; i < count; ++i) {
        // The cast keeps the product in the signed type of nanoseconds; a bare size_t would make
        // it unsigned. With `first` at 5 ms and 115200 baud, byte 2 arrives at 5,173,612 ns.
        arrivals.push_back(first + static_cast<long long>(i) * byte_time);
    }
    return arrivals;
}

// 10 / 115200 s is 86,805.6 ns, rounded up; the 9600 figure below is rounded the same way.
constexpr nanoseconds at115200 = 86'806ns;  // one byte's 10 bit times
constexpr nanoseconds at9600 = 1'041'667ns;

struct Case {
    const char* name;
    UsbAdapter adapter;
    std::vector<nanoseconds> arrivals;
    std::vector<AdapterDelivery> expected;
};

}  // namespace

TEST(UsbAdapterModel, HoldsShortRepliesToTheTimersTickAndPassesFullPackets) {
    // Ticks fall on multiples of the latency: a byte at 100.5 ms has missed 96 ms and leaves at
    // 112 ms. In the 70-byte case byte 64 arrives at about 5.47 ms and fills the packet, so the
    // last six leave 16 ms after that, not at the 16 ms tick.
    const Case cases[] = {
        {"no adapter: each byte as it arrives",
         {0us, 64},
         back_to_back(3, at115200, at115200),
         {{at115200, 1}, {2 * at115200, 1}, {3 * at115200, 1}}},
        {"no adapter: bytes arriving together stay together", {0us, 64}, {5us, 5us, 9us}, {{5us, 2}, {9us, 1}}},
        {"acknowledgement held to the next tick", {16ms, 64}, back_to_back(3, at115200, 5ms), {{16ms, 3}}},
        {"acknowledgement just after a tick held almost the whole latency",
         {16ms, 64},
         back_to_back(3, at115200, 16ms + at115200),
         {{32ms, 3}}},
        {"acknowledgement held to the next 1 ms tick", {1ms, 64}, back_to_back(3, at115200, at115200), {{1ms, 3}}},
        {"ticks go on while nothing arrives", {16ms, 64}, {100ms + 500us}, {{112ms, 1}}},
        {"a byte arriving as the timer runs out misses that tick", {1ms, 64}, {0ms, 1ms}, {{1ms, 1}, {2ms, 1}}},
        {"a tick within a reply splits it", {4ms, 64}, back_to_back(5, at9600, 0ns), {{4ms, 4}, {8ms, 1}}},
        {"bytes slower than the timer go one by one",
         {1ms, 64},
         back_to_back(3, at9600, 0ns),
         {{1ms, 1}, {2ms, 1}, {3ms, 1}}},
        {"a full packet passed at once", {16ms, 64}, back_to_back(64, at115200, 0ns), {{63 * at115200, 64}}},
        {"a full packet restarts the timer for the rest",
         {16ms, 64},
         back_to_back(70, at115200, 0ns),
         {{63 * at115200, 64}, {63 * at115200 + 16ms, 6}}},
        {"a smaller packet size", {4ms, 2}, back_to_back(3, at115200, 0ns), {{at115200, 2}, {at115200 + 4ms, 1}}},
        {"nothing arrives", {16ms, 64}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Whole vectors are compared, so the number of deliveries, their order, sizes and times
        // must match exactly, with no tolerance.
        EXPECT_EQ(adapter_deliveries(c.adapter, c.arrivals), c.expected);
    }
}
