#pragma once

#include "app/station/module_result.h"

#include <map>
#include <string>
#include <vector>

namespace ovrel::station {

// The run's count: what the station prints when it stops, and its exit
// status. Not thread-safe: the station's main thread keeps it.
class Summary {
public:
    void add(const ModuleResult& result);

    int passed() const { return passed_; }
    int failed() const { return failed_; }
    // The failures by reason, most frequent first (then by reason).
    std::vector<std::pair<std::string, int>> by_reason() const;

    // "Passed: 3", "Failed: 1", then "  transfer failed: 1" per reason.
    std::vector<std::string> lines() const;

    // A station run succeeds only when no module failed.
    bool all_passed() const { return failed_ == 0; }

private:
    int passed_ = 0;
    int failed_ = 0;
    std::map<std::string, int> reasons_;
};

}  // namespace ovrel::station
