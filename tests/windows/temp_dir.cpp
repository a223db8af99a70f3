// TempDir for the Windows build of the test suites, where the local cloud's
// helpers (and mkdtemp) are not available: a fresh directory under the
// user's temporary directory, made with a name nobody else holds.
#include "tools/local_cloud/test_ca.h"

#include <windows.h>

#include <random>
#include <stdexcept>
#include <system_error>

namespace ovrel::tools {

TempDir::TempDir(const std::string& prefix) {
    const auto base = std::filesystem::temp_directory_path();
    std::random_device seed;
    std::mt19937_64 random(seed() ^ (static_cast<std::uint64_t>(::GetCurrentProcessId()) << 32) ^
                           static_cast<std::uint64_t>(::GetTickCount64()));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto candidate = base / (prefix + "-" + std::to_string(random() % 1000000000ULL));
        // CreateDirectoryW fails when the name exists: the directory is ours alone.
        if (::CreateDirectoryW(candidate.wstring().c_str(), nullptr)) {
            path_ = candidate;
            return;
        }
        if (::GetLastError() != ERROR_ALREADY_EXISTS) {
            break;
        }
    }
    throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace ovrel::tools
