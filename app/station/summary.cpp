/*
 * Counts results as they are added and derives the closing text from those counts. Each failure
 * raises both the total and the count of its reason, so the reasons always add up to failed().
 */
#include "app/station/summary.h"

#include <algorithm>

namespace ovrel::station {

void Summary::add(const ModuleResult& result) {
    if (result.passed) {
        ++passed_;
        return;
    }
    ++failed_;
    ++reasons_[result.reason.empty() ? std::string("failed") : result.reason];
}

std::vector<std::pair<std::string, int>> Summary::by_reason() const {
    // The map hands over its reasons in alphabetical order and the stable sort keeps that order
    // among equal counts.
    std::vector<std::pair<std::string, int>> sorted(reasons_.begin(), reasons_.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& left, const auto& right) { return left.second > right.second; });
    return sorted;
}

std::vector<std::string> Summary::lines() const {
    std::vector<std::string> text{"Passed: " + std::to_string(passed_), "Failed: " + std::to_string(failed_)};
    for (const auto& [reason, count] : by_reason()) text.push_back("  " + reason + ": " + std::to_string(count));
    return text;
}

}  // namespace ovrel::station
