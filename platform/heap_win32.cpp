#include "platform/heap.h"

#include <malloc.h>

namespace ovrel::platform {

// The Windows heap serves all threads from one heap already.
void share_one_heap_arena() {}

void return_free_heap() { _heapmin(); }

}  // namespace ovrel::platform
