#include "platform/heap.h"

// <malloc.h> is where glibc declares mallopt; other C libraries may have no
// such header, or no such knob.
#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

namespace ovrel::platform {

void share_one_heap_arena() {
#ifdef M_ARENA_MAX
    mallopt(M_ARENA_MAX, 1);  // NOLINT(concurrency-mt-unsafe): called in main before any thread starts
#endif
}

void return_free_heap() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

}  // namespace ovrel::platform
