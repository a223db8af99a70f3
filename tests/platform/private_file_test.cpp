/*
 * Pins down how the file writers treat a name that is already taken, each test in a temporary
 * folder of its own. write_private_file overwrites a regular file but refuses a symbolic link,
 * replace_file puts a new file in the place of a file, link or FIFO, and create_new_file leaves
 * whatever holds the name alone. unsafe_folder_reason judges the folder instead of the file. The
 * tests on rights, links and owners rely on POSIX and are left out on Windows.
 */
#include "platform/private_file.h"

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ovrel::platform {
namespace {

namespace fs = std::filesystem;

TEST(PrivateFile, WritesTheWholeContentOverWhatWasThere) {
    test::TempDir dir;
    const fs::path file = dir.path() / "module.key";
    // The old content is far longer than the new, so a write that did not cut the file would leave
    // a tail of x behind.
    test::write_file(file, std::string(5000, 'x'));
    ASSERT_TRUE(write_private_file(file, "short"));
    EXPECT_EQ(test::read_file(file), "short");
    // A missing parent folder is a failure; it is not created on the way.
    EXPECT_FALSE(write_private_file(dir.path() / "no-such-folder" / "module.key", "short"));
}

#ifndef _WIN32
TEST(PrivateFile, OnlyItsOwnerMayReadIt) {
    test::TempDir dir;
    const fs::path fresh = dir.path() / "fresh.key";
    ASSERT_TRUE(write_private_file(fresh, "secret"));
    // The mask keeps the nine read, write and execute bits, so the check is for exactly 0600.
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
    // The write has to fail as a whole: following the link would put the secret into a file whose
    // place and rights somebody else chose.
    EXPECT_FALSE(write_private_file(link, "secret"));
    EXPECT_EQ(test::read_file(target), "untouched");
}
#endif

// What is left in a folder but the names given: a replace must leave no
// half-written or temporary file behind.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted to compare them. The
    // order is by byte value, which puts capitals first: "Logo.png" comes before "icon.gif".
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ReplaceFile, PutsTheContentInPlaceWithoutOpeningWhatIsThere) {
    test::TempDir dir;
    const fs::path file = dir.path() / "Logo.png";
    ASSERT_TRUE(replace_file(file, "first", FileAccess::everyone_reads));
    EXPECT_EQ(test::read_file(file), "first");
    ASSERT_TRUE(replace_file(file, "second, longer", FileAccess::everyone_reads));
    EXPECT_EQ(test::read_file(file), "second, longer");
    // One name left after two replaces shows that neither of them left a temporary file.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"Logo.png"});

    // A name that is a folder, or a folder that is not there: refused, nothing left.
    fs::create_directory(dir.path() / "icon.gif");
    EXPECT_FALSE(replace_file(dir.path() / "icon.gif", "x", FileAccess::everyone_reads));
    EXPECT_FALSE(replace_file(dir.path() / "missing" / "icon.gif", "x", FileAccess::everyone_reads));
    // The same check after the refusals: a failed replace has to clear up after itself too.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"Logo.png", "icon.gif"}));
}

TEST(CreateNewFile, NeverWritesIntoAFileSomeoneElseMade) {
    test::TempDir dir;
    const fs::path file = dir.path() / "QV24000123.key";
    EXPECT_EQ(create_new_file(file, "secret", FileAccess::owner_only), CreateOutcome::created);
    EXPECT_EQ(test::read_file(file), "secret");
    // A taken name has an outcome of its own, apart from failed, so a caller can tell it from a
    // folder that is missing.
    EXPECT_EQ(create_new_file(file, "other", FileAccess::owner_only), CreateOutcome::exists);
    EXPECT_EQ(test::read_file(file), "secret");
    EXPECT_EQ(create_new_file(dir.path() / "missing" / "x.key", "secret", FileAccess::owner_only),
              CreateOutcome::failed);
}

#ifndef _WIN32
TEST(ReplaceFile, ReplacesAPlantedLinkOrFifoInsteadOfUsingIt) {
    test::TempDir dir;
    const fs::path target = dir.path() / "elsewhere";
    test::write_file(target, "untouched");
    const fs::path link = dir.path() / "dta.qv";
    fs::create_symlink(target, link);
    // Unlike write_private_file, which refuses a link, this succeeds: the link itself gives way to
    // a new file and its target is not touched.
    ASSERT_TRUE(replace_file(link, "image", FileAccess::owner_only));
    EXPECT_EQ(test::read_file(target), "untouched");
    // is_symlink looks at the name itself, while read_file would give "image" through a link as
    // well.
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(test::read_file(link), "image");
    EXPECT_EQ(fs::status(link).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // Opening a FIFO for writing waits for a reader, for ever: it is never opened.
    const fs::path fifo = dir.path() / "Logo.png";
    // No reader is ever attached, so code that opened the FIFO to write would hang the test
    // instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    ASSERT_TRUE(replace_file(fifo, "picture", FileAccess::everyone_reads));
    EXPECT_TRUE(fs::is_regular_file(fifo));
    EXPECT_EQ(test::read_file(fifo), "picture");
}

TEST(CreateNewFile, TakesADanglingLinkAsTaken) {
    test::TempDir dir;
    const fs::path target = dir.path() / "would-be-made";
    const fs::path link = dir.path() / "QV24000123.crt";
    fs::create_symlink(target, link);
    // The target does not exist, so a check that follows the link would find the name free, and a
    // plain create would make the file at the far end. The link alone has to count as taken.
    EXPECT_EQ(create_new_file(link, "cert", FileAccess::owner_only), CreateOutcome::exists);
    EXPECT_FALSE(fs::exists(target));
}

TEST(UnsafeFolder, AFolderOthersMayWriteToIsNoPlaceForSecrets) {
    test::TempDir dir;
    // The fresh folder has to pass first, so that the refusals below come from what each step
    // changes.
    EXPECT_EQ(unsafe_folder_reason(dir.path()), std::nullopt);
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all);
    const auto open_to_all = unsafe_folder_reason(dir.path());
    ASSERT_TRUE(open_to_all);
    EXPECT_NE(open_to_all->find("other users may write to"), std::string::npos) << *open_to_all;
    // Back to owner-only rights, so that the next refusals cannot be due to the open mode.
    fs::permissions(dir.path(), fs::perms::owner_all);
    test::write_file(dir.path() / "file", "x");
    // Something that is no folder, or is not there at all, gives a reason as well, not the nullopt
    // that stands for a good folder.
    EXPECT_TRUE(unsafe_folder_reason(dir.path() / "file"));
    EXPECT_TRUE(unsafe_folder_reason(dir.path() / "missing"));
    if (::geteuid() == 0) {
        // Root can hand the folder to somebody else, which a user cannot.
        ASSERT_EQ(::chown(dir.path().c_str(), 65534, 65534), 0);
        // The mode is still owner-only here, so the new owner is the only thing left to object to.
        const auto theirs = unsafe_folder_reason(dir.path());
        ASSERT_TRUE(theirs);
        EXPECT_NE(theirs->find("belongs to another user"), std::string::npos) << *theirs;
        ASSERT_EQ(::chown(dir.path().c_str(), 0, 0), 0);
    }
}
#endif

}  // namespace
}  // namespace ovrel::platform
