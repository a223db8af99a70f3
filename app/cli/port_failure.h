#pragma once

#include "app/cli/exit_status.h"

#include <string>

namespace ovrel::cli {

// The failure of a port that could not be opened: the window's line, which
// scripts may look for, then the cause and what may help (not present, held
// by another program, no permission and the group to join). The cause is
// learnt by trying the port once more: the link and the loader only tell
// that it failed. When the port opens after all, the cause has gone in the
// meantime and the window's line stands alone.
Failure port_failure(const std::string& port);

}  // namespace ovrel::cli
