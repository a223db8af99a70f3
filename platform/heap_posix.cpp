#include "platform/heap.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace ovrel::platform {

void share_one_heap_arena() {
#ifdef __GLIBC__
    mallopt(M_ARENA_MAX, 1);
#endif
}

}  // namespace ovrel::platform
