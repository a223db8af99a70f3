#pragma once

#include "app/cli/exit_status.h"
#include "app/workflow/module_steps.h"
#include "common/clock.h"
#include "common/unit.h"
#include "module_link/cfg.h"
#include "module_link/ovrel_serial.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ovrel::cli {

// What a read-out finds in the module. Texts are as the module sent them,
// without their line ends.
struct ModuleReadout {
    std::string firmware;
    Unit unit;
    network_settings net;
    monitor_settings mon;
};

// The link to one module for the length of a command, with the steps the
// window takes, in the window's order and with its messages. Every step that
// fails throws a Failure; the link is closed in order (disconnect) when the
// session ends.
class ModuleSession {
public:
    // Opens the port; Failure(port) when it cannot be opened. The pauses
    // between steps, the boot countdown and the link's own deadlines run on
    // `clock`, which must outlive the session.
    explicit ModuleSession(std::string port, Clock& clock = real_clock());
    ~ModuleSession();
    ModuleSession(const ModuleSession&) = delete;
    ModuleSession& operator=(const ModuleSession&) = delete;

    const std::string& port() const { return port_; }

    // The firmware version; Failure(module) when the module does not answer.
    std::string firmware();
    // The MAC address and serial number.
    Unit identity();
    void read_settings(network_settings& net, monitor_settings& mon);
    // firmware, identity and settings in the window's order.
    ModuleReadout read_all();

    // The window's save: the network string, then the monitoring string.
    // Failure(write) naming the string the module did not take; when the
    // network string went and the monitoring string did not, the message says
    // so, since the module then holds half a save. First the serial number is
    // asked for again and must be the one identity() read: otherwise nothing
    // is written (Failure(write) for another module, Failure(module) for no
    // answer).
    // `before_first_string` is called once the same module has answered,
    // before anything is written.
    void write_settings(const network_settings& net, const monitor_settings& mon,
                        const std::function<void()>& before_first_string = {});
    // Stores the MAC address, or the certificate and the key; Failure(write)
    // when the module does not take them or reads back something else.
    void write_mac(const std::string& mac);
    void write_certificate(const std::string& cert, const std::string& key);

    // Everything the session has read so far, the replies as the module
    // gave them (the settings strings of the last read of them): what a
    // snapshot keeps.
    const module_steps::ReadOut& as_read() const { return read_; }

    // The boot command and the window's three-second countdown, then the link
    // is closed so that the boot loader may have the port. False when the
    // module did not take the command (it may already be in its boot loader).
    bool enter_boot();

private:
    void pause_between_steps();
    // One step of the read-out or the save, then the pause after it; the
    // step's Failure when it fails.
    void take(module_steps::ReadStep step, module_steps::ReadOut& out);
    void take(module_steps::SaveStep step, const network_settings& net, const monitor_settings& mon);

    const std::string port_;
    Clock& clock_;
    std::unique_ptr<ovrel_serial> link_;
    // The serial number reply of identity(), without its line end; nothing
    // before it ran.
    std::optional<std::string> serial_read_;
    module_steps::ReadOut read_;
};

}  // namespace ovrel::cli
