#include "app/workflow/taskbar_progress.h"

#include <algorithm>
#include <charconv>

namespace ovrel {

namespace {

using State = TaskbarShow::State;

bool starts_with(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The percentage of a loader status, "Loading 57%"; -1 for any other text.
int loading_percent(const std::string& text) {
    const std::string prefix = "Loading ";
    if (!starts_with(text, prefix) || text.size() < prefix.size() + 2 || text.back() != '%') return -1;
    int value = -1;
    const char* first = text.data() + prefix.size();
    const char* last = text.data() + text.size() - 1;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last) return -1;
    return std::clamp(value, 0, 100);
}

// Both the status of a completed update and its message start so.
bool completion(const std::string& text) { return starts_with(text, "Update complete"); }

}  // namespace

bool TaskbarProgress::status(const std::string& text) {
    if (text == "Connecting") {
        // A new run: whatever the last one ended with is old news.
        transferring_ = false;
        return show({});
    }
    if (text == "Updating") {
        transferring_ = true;
        return show({State::normal, 0});
    }
    if (const int percent = loading_percent(text); percent >= 0) {
        transferring_ = true;
        return show({State::normal, percent});
    }
    if (transferring_ && completion(text)) {
        transferring_ = false;
        return show({});
    }
    return false;
}

bool TaskbarProgress::gauge(int value) {
    if (!transferring_) return false;
    return show({State::normal, std::clamp(value, 0, 100)});
}

bool TaskbarProgress::message(const std::string& text) {
    if (!transferring_) return false;
    transferring_ = false;
    // During a transfer the machine says nothing but its outcome.
    if (completion(text)) return show({});
    return show({State::error, 100});
}

bool TaskbarProgress::show(TaskbarShow next) {
    if (next == shown_) return false;
    shown_ = next;
    return true;
}

}  // namespace ovrel
