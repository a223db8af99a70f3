#include "common/sleeper.h"

#include <condition_variable>
#include <mutex>

namespace ovrel {

namespace {
class RealSleeper final : public Sleeper {
public:
    using Sleeper::sleep_for;
    void sleep_for(std::chrono::duration<double> seconds, std::stop_token stop) override {
        // A condition that nothing signals: only the time or the stop request
        // ends the wait.
        std::mutex mutex;
        std::condition_variable_any woken;
        std::unique_lock lock(mutex);
        woken.wait_for(lock, stop, std::chrono::duration_cast<std::chrono::nanoseconds>(seconds), [] { return false; });
    }
};
}  // namespace

Sleeper& real_sleeper() {
    static RealSleeper sleeper;
    return sleeper;
}

}  // namespace ovrel
