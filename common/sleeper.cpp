#include "common/sleeper.h"

#include <thread>

namespace ovrel {

namespace {
class RealSleeper final : public Sleeper {
public:
    void sleep_for(std::chrono::duration<double> seconds) override {
        std::this_thread::sleep_for(seconds);
    }
};
}  // namespace

Sleeper& real_sleeper() {
    static RealSleeper sleeper;
    return sleeper;
}

}  // namespace ovrel
