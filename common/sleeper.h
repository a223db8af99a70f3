#pragma once

#include <chrono>

namespace ovrel {

// The one way the workflow pauses. Production code uses real_sleeper(); tests
// hand in a sleeper that returns at once (or records the pauses) so that a
// read-out with its prescribed pauses runs in milliseconds.
class Sleeper {
public:
    virtual ~Sleeper() = default;
    virtual void sleep_for(std::chrono::duration<double> seconds) = 0;
};

// Sleeps on the calling thread for the given time. Thread-safe.
Sleeper& real_sleeper();

}  // namespace ovrel
