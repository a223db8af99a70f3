/*
 * Lowers the process's core size limit with one setrlimit call.
 */
#include "platform/core_dumps.h"

#include <sys/resource.h>

namespace ovrel::platform {

void keep_out_of_core_dumps() {
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

}  // namespace ovrel::platform
