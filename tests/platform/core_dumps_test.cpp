/*
 * Checks that after keep_out_of_core_dumps both the soft and the hard core size limit of the
 * process read 0; on Windows the test is skipped.
 */
#include "platform/core_dumps.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace ovrel::platform {
namespace {

TEST(CoreDumps, AreSwitchedOffForGood) {
#ifndef _WIN32
    keep_out_of_core_dumps();
    rlimit core{};
    ASSERT_EQ(getrlimit(RLIMIT_CORE, &core), 0);
    EXPECT_EQ(core.rlim_cur, 0u);
    EXPECT_EQ(core.rlim_max, 0u) << "a hard limit above 0 would let the process raise it again";
#else
    GTEST_SKIP() << "Windows keeps no dump unless an administrator configured one";
#endif
}

}  // namespace
}  // namespace ovrel::platform
