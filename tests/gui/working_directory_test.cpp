// The window's own folder on Linux: where it is, and that it is made for the
// user alone and entered, whatever folder the program was started in.
#include "app/gui/working_directory.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace ovrel::gui {
namespace {

// An absolute first variable wins and only gets the program's folder name appended; otherwise the
// home path is used, with .local/share in between. With neither absolute the result is an empty
// path, which enter_folder must refuse.
TEST(ProgramFolder, FollowsXdgDataHomeOrHome) {
    struct Case {
        const char* xdg_data_home;
        const char* home;
        const char* folder;
    };
    const Case cases[] = {
        {"/data", "/home/ann", "/data/ovrel-config-tool"},
        {"", "/home/ann", "/home/ann/.local/share/ovrel-config-tool"},
        {"relative/data", "/home/ann", "/home/ann/.local/share/ovrel-config-tool"},  // ignored, as the rules say
        {"", "", ""},
        {"", "relative-home", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(program_folder_for(c.xdg_data_home, c.home), std::filesystem::path(c.folder))
            << c.xdg_data_home << " | " << c.home;
    }
}

// Masking with 07777 strips the file type from st_mode, so a directory compares directly with
// 0700. A failed stat is reported without stopping the test, and the zeroed status then yields 0.
mode_t mode_of(const std::filesystem::path& path) {
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

TEST(ProgramFolder, MissingFoldersAreMadeForTheUserAloneAndEntered) {
    test::TempDir home("program-folder");
    const auto folder = program_folder_for("", home.path().string());
    {
        test::ScopedWorkdir started_in("started-in");
        ASSERT_TRUE(enter_folder(folder));
        EXPECT_EQ(std::filesystem::current_path(), folder);
        // The working directory belongs to the whole process, so the test steps back out before it
        // looks at the folders.
        std::filesystem::current_path(started_in.path());
    }
    // The two parents were missing as well, so a private mode on the last folder alone would not
    // pass.
    for (const auto& made : {home.path() / ".local", home.path() / ".local/share", folder}) {
        EXPECT_EQ(mode_of(made), 0700u) << made;
    }
}

TEST(ProgramFolder, AnExistingFolderKeepsItsModeAndItsFiles) {
    test::TempDir data("program-folder-data");
    const auto folder = program_folder_for(data.path().string(), "");
    std::filesystem::create_directory(folder);
    // 0750 differs from the 0700 that a newly made folder gets, so a reset of the mode would show.
    std::filesystem::permissions(folder, std::filesystem::perms(0750));
    test::write_file(folder / "Logo.png", "kept");
    test::ScopedWorkdir started_in("started-in");
    ASSERT_TRUE(enter_folder(folder));
    std::filesystem::current_path(started_in.path());
    EXPECT_EQ(mode_of(folder), 0750u);
    EXPECT_EQ(test::read_file(folder / "Logo.png"), "kept");
}

TEST(ProgramFolder, AFileInTheWayOrNoFolderIsRefused) {
    test::TempDir data("program-folder-blocked");
    test::write_file(data.path() / "ovrel-config-tool", "a file, not a folder");
    test::ScopedWorkdir started_in("started-in");
    EXPECT_FALSE(enter_folder(program_folder_for(data.path().string(), "")));
    EXPECT_FALSE(enter_folder(program_folder_for("", "")));
    // Neither refusal may have moved the process elsewhere.
    EXPECT_EQ(std::filesystem::current_path(), started_in.path());
}

}  // namespace
}  // namespace ovrel::gui
