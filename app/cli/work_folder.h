#pragma once

#include <filesystem>

namespace ovrel::cli {

// A folder of the program's own under the system's temporary folder, open to
// this user only, removed with everything in it when the object goes. The
// firmware image is unpacked there, never in the folder the command runs in.
class WorkFolder {
public:
    WorkFolder();  // Failure(file) when no folder can be made
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Removes every working folder still there, for a program that is being
// ended without unwinding (a signal). Any thread.
void remove_work_folders();

}  // namespace ovrel::cli
