// Timing of the calls the window makes on the GUI thread, which must never
// wait for a worker.
#pragma once

#include <algorithm>
#include <chrono>
#include <type_traits>
#include <utility>

namespace ovrel::test {

// Longest a call of the window's may take. Such calls take well under a
// millisecond; the bound leaves room for a loaded machine or a sanitizer,
// and is still far below the shortest wait on a worker (a silent module
// exchange: one read time-out, even of the short link timings the tests
// use).
inline constexpr std::chrono::milliseconds gui_call_bound{200};

// Times each call it runs and keeps the last and the longest time.
class GuiCallClock {
public:
    using Clock = std::chrono::steady_clock;

    // Runs `call` and gives what it gives.
    template <typename Call>
    decltype(auto) time(Call&& call) {
        const auto start = Clock::now();
        if constexpr (std::is_void_v<std::invoke_result_t<Call>>) {
            std::forward<Call>(call)();
            note(Clock::now() - start);
        } else {
            auto result = std::forward<Call>(call)();
            note(Clock::now() - start);
            return result;
        }
    }

    Clock::duration last() const { return last_; }
    Clock::duration longest() const { return longest_; }
    double longest_ms() const { return as_ms(longest_); }
    static double as_ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

private:
    void note(Clock::duration took) {
        last_ = took;
        longest_ = std::max(longest_, took);
    }

    Clock::duration last_{};
    Clock::duration longest_{};
};

}  // namespace ovrel::test
