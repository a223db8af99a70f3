#include "platform/heap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace ovrel::platform {
namespace {

#ifdef __GLIBC__
// How many arenas the allocator has made so far: malloc_info lists one
// <heap> element for each.
int arena_count() {
    char* text = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&text, &size);
    if (stream == nullptr) return -1;
    malloc_info(0, stream);
    fclose(stream);
    const std::string info(text, size);
    free(text);
    int count = 0;
    for (auto at = info.find("<heap nr="); at != std::string::npos; at = info.find("<heap nr=", at + 1)) ++count;
    return count;
}
#endif

// Run alone in its process (as the test runner does), a thread that
// allocates after the call must not get an arena of its own.
TEST(HeapArena, ThreadsAllocateFromTheSharedArena) {
#ifdef __GLIBC__
    share_one_heap_arena();
    const int before = arena_count();
    ASSERT_GT(before, 0);
    std::thread worker([] {
        std::vector<void*> blocks;
        blocks.reserve(64);
        for (int n = 0; n < 64; ++n) blocks.push_back(std::malloc(512));
        for (void* block : blocks) std::free(block);
    });
    worker.join();
    EXPECT_EQ(arena_count(), before);
#else
    GTEST_SKIP() << "the C library has no arenas to count";
#endif
}

}  // namespace
}  // namespace ovrel::platform
