/*
 * Maps each exit status to the fixed word that Output::fail prints beside the number in JSON mode,
 * so status 4 goes out as "module".
 */
#include "app/cli/exit_status.h"

namespace ovrel::cli {

const char* kind_word(ExitStatus status) {
    switch (status) {
    case ExitStatus::ok: return "ok";
    case ExitStatus::internal: return "internal";
    case ExitStatus::usage: return "usage";
    case ExitStatus::port: return "port";
    case ExitStatus::module: return "module";
    case ExitStatus::refused: return "refused";
    case ExitStatus::write: return "write";
    case ExitStatus::sign_in: return "sign-in";
    case ExitStatus::cloud: return "cloud";
    case ExitStatus::package: return "package";
    case ExitStatus::transfer: return "transfer";
    case ExitStatus::registration: return "registration";
    case ExitStatus::file: return "file";
    case ExitStatus::station: return "station";
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return "internal";
}

}  // namespace ovrel::cli
