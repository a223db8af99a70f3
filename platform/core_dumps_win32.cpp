#include "platform/core_dumps.h"

namespace ovrel::platform {

// Windows Error Reporting keeps no local dump unless an administrator has
// configured LocalDumps; a program cannot refuse one that was.
void keep_out_of_core_dumps() {}

}  // namespace ovrel::platform
