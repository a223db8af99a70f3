// Records the calls of a module link's close callback, for the link's tests
// on a pseudo-terminal and on a COM port under wine.
#pragma once

#include "module_link/ovrel_serial.h"
#include "tests/support/call_log.h"

#include <chrono>
#include <vector>

namespace ovrel::test {

// Records every call of a link's close callback, from whatever thread.
class CloseRecorder {
public:
    ovrel_serial::CloseCallback callback() {
        return [this](serialResponse result) { log_.add(result); };
    }
    bool wait_for(std::size_t count, std::chrono::milliseconds within) { return log_.wait_for(count, within); }
    std::vector<serialResponse> results() { return log_.values(); }
    std::vector<std::chrono::steady_clock::time_point> times() { return log_.times(); }

private:
    CallLog<serialResponse> log_;
};

}  // namespace ovrel::test
