#pragma once

#include <string_view>

namespace ovrel::station {

// Where a port's worker is with its module, in the order it goes.
enum class Step {
    waiting,     // for a module to answer
    reading,     // its identity and settings
    writing,     // the profile, then its read-back
    updating,    // the firmware transfer
    restarting,  // waiting for the updated module to answer again
    checking,    // the health check after the update
    recording,
    unplug,  // done with this module: waiting until it is gone
};

// The word the table and the events show.
constexpr std::string_view step_text(Step step) {
    switch (step) {
    case Step::waiting: return "waiting";
    case Step::reading: return "reading";
    case Step::writing: return "writing";
    case Step::updating: return "updating";
    case Step::restarting: return "restarting";
    case Step::checking: return "checking";
    case Step::recording: return "recording";
    case Step::unplug: return "unplug";
    }
    return "waiting";
}

}  // namespace ovrel::station
