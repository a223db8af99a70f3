// Temporary folders and working-folder switches for the tests: each test
// that writes files gets a folder of its own, so that no two tests (nor two
// runs of the suites at once) ever meet in one.
#pragma once

#include <filesystem>
#include <string>

namespace ovrel::test {

// A fresh private folder under the system's temporary folder (TMPDIR on
// POSIX), removed with everything in it when the object goes.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "ovrel");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Makes `folder` the working folder for the life of the object, and the one
// before it again afterwards.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::filesystem::path& folder);
    ~WorkingDirectory();
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    std::filesystem::path previous_;
};

// A fresh temporary folder as the working folder for the object's life: for
// the program's own files (the image file, the pictures), which it writes
// where it runs.
class ScopedWorkdir {
public:
    explicit ScopedWorkdir(const std::string& prefix = "ovrel-workdir") : dir_(prefix), cwd_(dir_.path()) {}
    const std::filesystem::path& path() const { return dir_.path(); }

private:
    TempDir dir_;
    WorkingDirectory cwd_;
};

}  // namespace ovrel::test
