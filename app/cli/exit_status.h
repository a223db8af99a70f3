#pragma once

#include <string>
#include <vector>

namespace ovrel::cli {

// The program's exit statuses, one per kind of failure, so that a script can
// tell what to do next without reading the messages. The numbers are part of
// the program's interface: never renumber one.
enum class ExitStatus : int {
    ok = 0,
    internal = 1,       // an unexpected failure of the program itself
    usage = 2,          // a bad command line, an unknown key, a settings file that cannot be used
    port = 3,           // the port could not be opened
    module = 4,         // the module did not answer, or stopped answering (cable pulled)
    refused = 5,        // the settings checks refused the write: nothing was written
    write = 6,          // the module did not take a write, or reads back something else
    sign_in = 7,        // the cloud refused the sign-in
    cloud = 8,          // the cloud could not be reached, failed, or offers no firmware
    package = 9,        // the firmware package does not verify or cannot be read
    transfer = 10,      // the boot loader's transfer failed
    registration = 11,  // the device service refused a registration or an activation
    file = 12,          // a file could not be read or written
    station = 13,       // the station ran, and at least one module failed
};

// The short word a script finds in the "error" member of --json output.
const char* kind_word(ExitStatus status);

// A failure that ends the command with `status`; `messages` are for the
// person or script at the other end, in the order they arose. Never carries a
// secret.
struct Failure {
    ExitStatus status;
    std::vector<std::string> messages;
};

}  // namespace ovrel::cli
