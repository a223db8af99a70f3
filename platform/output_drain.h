#pragma once

#include "common/sleeper.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>

namespace ovrel::platform {

// How long closing a port lets its queued output go out. Closing a terminal
// waits for the driver's queue to drain (up to 30 s on USB serial drivers),
// also when the adapter has stopped transmitting; a queue that no longer
// moves is therefore discarded before the close. One that moves is the tail
// of a write that succeeded (the disconnect command, say), which the module
// is to receive.
struct DrainLimits {
    std::chrono::milliseconds stall{100};  // the longest without a byte leaving the queue
    std::chrono::milliseconds total{500};  // the longest in all
    std::chrono::milliseconds step{5};     // between two looks at the queue
};

// Waits while `queued()` (the bytes in the driver's output queue; nothing
// when the driver cannot tell) keeps shrinking. True when the queue is
// empty, false when it stalled, ran out of time or cannot be asked.
bool wait_for_output_to_drain(const std::function<std::optional<std::size_t>()>& queued, Sleeper& sleeper,
                              const DrainLimits& limits = {});

}  // namespace ovrel::platform
