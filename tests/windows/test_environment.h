// What scripts/test-windows hands the Windows suites through the environment:
// the COM port mapped to the virtual module's pseudo-terminal, the paths of
// the files it shares with the Linux helpers (Windows paths), and the values
// the helpers were started with.
#pragma once

#include "tests/support/files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace ovrel::wintest {

// The value of a variable the runner must set. A missing one is a failure of
// the run, not a skip: a skipped suite would look like a passed one.
inline std::string required_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        ADD_FAILURE() << name << " is not set; run the suite through scripts/test-windows";
        return {};
    }
    return value;
}

using test::read_file;

// Polls `condition` every 50 ms until it holds or `within` has passed.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds within) {
    const auto end = std::chrono::steady_clock::now() + within;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

}  // namespace ovrel::wintest
