#include "platform/output_drain.h"

namespace ovrel::platform {

bool wait_for_output_to_drain(const std::function<std::optional<std::size_t>()>& queued, Sleeper& sleeper,
                              const DrainLimits& limits) {
    std::optional<std::size_t> left = queued();
    // Time is counted in the pauses taken, so that a test's sleeper drives it.
    std::chrono::milliseconds waited{0};
    std::chrono::milliseconds since_progress{0};
    while (left && *left > 0) {
        if (waited >= limits.total || since_progress >= limits.stall) return false;
        sleeper.sleep_for(limits.step);
        waited += limits.step;
        since_progress += limits.step;
        const std::optional<std::size_t> now = queued();
        if (now && *now < *left) since_progress = std::chrono::milliseconds{0};
        left = now;
    }
    return left.has_value();
}

}  // namespace ovrel::platform
