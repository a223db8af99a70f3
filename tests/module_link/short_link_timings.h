// Module-link timings for tests that only need "a silence" or "a deadline".
#pragma once

#include "module_link/ovrel_serial.h"

#include <chrono>

namespace ovrel::test {

// Short enough that a silence costs a fraction of a second; long enough that
// the virtual module's deliberate pauses (a 150-ms reply delay, a 60-ms split,
// chatter every 300 ms) and a loaded machine or a sanitizer never pass for
// one. The reply deadline stays more than two read time-outs, as in the real
// figures. The keep-alive keeps its real schedule, so that no poll slips in
// between the exchanges a test makes and counts.
inline constexpr LinkTimings short_link_timings{
    .read_timeout = std::chrono::milliseconds(500),
    .reply_deadline = std::chrono::milliseconds(1500),
};

// Seconds, for comparing with measured durations.
inline double seconds_of(std::chrono::milliseconds d) { return std::chrono::duration<double>(d).count(); }

}  // namespace ovrel::test
