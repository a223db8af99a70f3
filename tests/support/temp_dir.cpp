#include "tests/support/temp_dir.h"

#include <atomic>
#include <chrono>
#include <random>
#include <stdexcept>
#include <system_error>

namespace ovrel::test {

namespace {

// Seeds that differ between processes even where std::random_device is a
// fixed sequence (older mingw-w64): the clock and a count in this process.
std::uint64_t fresh_seed() {
    static std::atomic<std::uint64_t> count{0};
    std::random_device device;
    const auto now = static_cast<std::uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
    return (static_cast<std::uint64_t>(device()) << 32) ^ now ^ (count++ * 0x9E3779B97F4A7C15ULL);
}

}  // namespace

TempDir::TempDir(const std::string& prefix) {
    const auto base = std::filesystem::temp_directory_path();
    std::mt19937_64 random(fresh_seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto candidate = base / (prefix + "-" + std::to_string(random() % 1000000000000ULL));
        std::error_code error;
        // False without an error when the name is taken: a folder we create
        // is ours alone.
        if (std::filesystem::create_directory(candidate, error)) {
            std::filesystem::permissions(candidate, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace, error);
            path_ = candidate;
            return;
        }
        if (error) break;
    }
    throw std::runtime_error("cannot make a temporary folder under " + base.string());
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

WorkingDirectory::WorkingDirectory(const std::filesystem::path& folder) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
}

WorkingDirectory::~WorkingDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
}

}  // namespace ovrel::test
