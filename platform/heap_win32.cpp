#include "platform/heap.h"

namespace ovrel::platform {

// The Windows heap serves all threads from one heap already.
void share_one_heap_arena() {}

}  // namespace ovrel::platform
