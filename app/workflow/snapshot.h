#pragma once

#include <string>
#include <string_view>

namespace ovrel {

// Why a snapshot of a module was taken.
enum class SnapshotReason { read_out, before_save, before_update, restore };

// The words the store and ovrel-cli use for a reason.
constexpr std::string_view reason_text(SnapshotReason why) {
    switch (why) {
    case SnapshotReason::read_out: return "read-out";
    case SnapshotReason::before_save: return "before save";
    case SnapshotReason::before_update: return "before update";
    case SnapshotReason::restore: return "restore";
    }
    return "read-out";
}

// What a module held at one moment, as it was read: the identity replies
// without their line ends, and the settings strings exactly as the link
// returned them, so that they can be compared or sent back byte for byte.
// Nothing here is checked: a serial number may be anything the module said.
struct Snapshot {
    SnapshotReason why = SnapshotReason::read_out;
    std::string serial;
    std::string mac;
    std::string firmware;
    std::string network_string;
    std::string monitoring_string;  // holds the receiver password
};

}  // namespace ovrel
