#pragma once

// The module's steps, one function each, in the one order both the window's
// state machine and ovrel-cli take them: the read-out (firmware, MAC, serial
// number, network string, monitoring string), the save (the serial number
// asked again, the network string, the monitoring string, then both strings
// read again and compared with what was sent) and the boot command. Each step asks the module once and says what came of it; the
// pauses between steps, the window's status texts and what a failure leads
// to stay with the caller.

#include "common/unit.h"
#include "module_link/cfg.h"

#include <array>
#include <string>
#include <vector>

namespace ovrel {
class ovrel_serial;
}

namespace ovrel::module_steps {

enum class StepFailure {
    none,
    no_answer,     // the module gave no usable reply
    other_module,  // another serial number answers than the read-out's
    not_taken,     // the module did not take what was sent
    not_kept,      // the module holds otherwise than it was sent
};

struct StepResult {
    StepFailure failure = StepFailure::none;
    // The installer's messages for a failure, in order; none on success. The
    // window shows them in one box, ovrel-cli as its messages.
    std::vector<std::string> messages;

    bool ok() const { return failure == StepFailure::none; }
    // The messages as one text.
    std::string text() const;
};

// What a read-out found. The replies are kept as the link returned them,
// line ends included; each step keeps its reply also when it failed, as the
// window has always shown it.
struct ReadOut {
    std::string firmware_reply;
    Unit unit;
    // The serial number reply without its line end, exactly as the module
    // gave it (the unit keeps only one of the expected length); what a save
    // compares with.
    std::string serial_read;
    network_settings net;
    monitor_settings mon;
    // The settings strings exactly as the link returned them, for the
    // snapshots of the local store.
    std::string network_string;
    std::string monitoring_string;
};

enum class ReadStep { firmware, mac, serial, network, monitoring };
inline constexpr std::array<ReadStep, 5> read_out_order{ReadStep::firmware, ReadStep::mac, ReadStep::serial,
                                                        ReadStep::network, ReadStep::monitoring};

enum class SaveStep { same_module, network, monitoring };
inline constexpr std::array<SaveStep, 3> save_order{SaveStep::same_module, SaveStep::network, SaveStep::monitoring};

// One read-out step into `out`. A null link is a module that does not answer.
StepResult take(ReadStep step, ovrel_serial* link, ReadOut& out);

// One save step: `serial_read` is the read-out's serial number, `net` and
// `mon` the records to write.
StepResult take(SaveStep step, ovrel_serial* link, const std::string& serial_read, const network_settings& net,
                const monitor_settings& mon);

// After a save, the module's two strings as read again (`back`) against what
// was sent: a failure names the fields the module did not keep, by the
// window's labels and never with their values.
StepResult check_kept(const network_settings& net, const monitor_settings& mon, const ReadOut& back);

// The boot command: true when the module took it and will restart into its
// boot loader.
bool send_boot(ovrel_serial* link);

}  // namespace ovrel::module_steps
