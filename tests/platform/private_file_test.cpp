#include "platform/private_file.h"

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace ovrel::platform {
namespace {

namespace fs = std::filesystem;

TEST(PrivateFile, WritesTheWholeContentOverWhatWasThere) {
    test::TempDir dir;
    const fs::path file = dir.path() / "module.key";
    test::write_file(file, std::string(5000, 'x'));
    ASSERT_TRUE(write_private_file(file, "short"));
    EXPECT_EQ(test::read_file(file), "short");
    EXPECT_FALSE(write_private_file(dir.path() / "no-such-folder" / "module.key", "short"));
}

#ifndef _WIN32
TEST(PrivateFile, OnlyItsOwnerMayReadIt) {
    test::TempDir dir;
    const fs::path fresh = dir.path() / "fresh.key";
    ASSERT_TRUE(write_private_file(fresh, "secret"));
    EXPECT_EQ(fs::status(fresh).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // A file that was open to everybody is narrowed before the secret goes in.
    const fs::path open_file = dir.path() / "open.key";
    test::write_file(open_file, "old");
    fs::permissions(open_file, fs::perms::all);
    ASSERT_TRUE(write_private_file(open_file, "secret"));
    EXPECT_EQ(fs::status(open_file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(PrivateFile, DoesNotWriteThroughASymbolicLink) {
    test::TempDir dir;
    const fs::path target = dir.path() / "elsewhere";
    test::write_file(target, "untouched");
    const fs::path link = dir.path() / "module.key";
    fs::create_symlink(target, link);
    EXPECT_FALSE(write_private_file(link, "secret"));
    EXPECT_EQ(test::read_file(target), "untouched");
}
#endif

}  // namespace
}  // namespace ovrel::platform
