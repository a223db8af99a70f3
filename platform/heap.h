#pragma once

namespace ovrel::platform {

// Makes every thread of the process allocate from one heap arena. glibc
// gives each thread that allocates an arena of its own, whose freed memory
// stays with the process; a program whose threads allocate little and seldom
// at once keeps less resident with one. Elsewhere it does nothing. Call it
// first thing in main, before any thread starts.
void share_one_heap_arena();

// Hands the free pages inside the heap back to the system. Worth it right
// after a large, short-lived use of memory (a picture shown once) that later
// allocations would otherwise keep pinned in place.
void return_free_heap();

}  // namespace ovrel::platform
