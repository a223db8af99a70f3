// aesOpen over package files: random ones, and genuine ones with damage.
//
// Input (FuzzedDataProvider): from the end, the kind of package; the rest,
// from the front, its material.
//   Random: the bytes are the whole package file. It must never verify: aesOpen
//     raises CloudError, the file keeps its bytes, and no other file is left
//     beside it.
//   Genuine: an image sealed under this build's key with a nonce from the
//     input. Untouched, it must open to exactly the image, and leave only the
//     file. Damaged (one byte changed anywhere, or the package cut short), it
//     must be refused like a random one.
// The files live in a directory of their own under the system's temporary
// directory, emptied after every input.

#include "cloud/cloud_error.h"
#include "cloud/crypto.h"
#include "cloud/request.h"
#include "fuzz/fuzz_check.h"
#include "ovrel/build_settings.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

fs::path work_dir;

void remove_work_dir() {
    std::error_code ignored;
    if (!work_dir.empty()) fs::remove_all(work_dir, ignored);
}

void write(const fs::path& file, const Bytes& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> files_in_work_dir() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(work_dir)) names.push_back(entry.path().filename().string());
    return names;
}

bool opens(const fs::path& file) {
    try {
        ovrel::aesOpen(file);
        return true;
    } catch (const ovrel::CloudError&) {
        return false;
    }
}

void refused(const fs::path& file, const Bytes& package, const char* what) {
    FUZZ_CHECK(!opens(file),
               std::string(what) + " verified: " +
                   ovrel::fuzz::hex(std::string_view(reinterpret_cast<const char*>(package.data()), package.size())));
    FUZZ_CHECK(read(file) == package, std::string(what) + ": the file was changed");
    FUZZ_CHECK(files_in_work_dir() == std::vector<std::string>{"dta.qv"},
               std::string(what) + ": a file was left behind");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ovrel-fuzz-aes-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    work_dir = pattern;
    std::atexit(remove_work_dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const fs::path file = work_dir / "dta.qv";
    const int kind = in.ConsumeIntegralInRange<int>(0, 3);

    if (kind == 0) {
        const Bytes package = in.ConsumeRemainingBytes<std::uint8_t>();
        write(file, package);
        refused(file, package, "a random package");
    } else {
        const Bytes nonce = in.ConsumeBytes<std::uint8_t>(16);
        if (nonce.size() != 16) return 0;
        const bool cut = kind == 2;
        const bool changed = kind == 3;
        const auto where = in.ConsumeIntegral<std::uint32_t>();
        const auto mask = in.ConsumeIntegralInRange<std::uint8_t>(1, 255);
        const Bytes image = in.ConsumeRemainingBytes<std::uint8_t>();
        Bytes package = ovrel::crypto::seal_package(ovrel::build_settings::ksv_key, nonce, image);
        FUZZ_CHECK(package.size() == image.size() + 32, "package size");
        if (cut) {
            package.resize(where % package.size());
        } else if (changed) {
            package[where % package.size()] ^= mask;
        }
        write(file, package);
        if (cut || changed) {
            refused(file, package, cut ? "a package cut short" : "a changed package");
        } else {
            FUZZ_CHECK(opens(file), "a genuine package did not open");
            FUZZ_CHECK(read(file) == image, "the opened image differs from what was sealed");
            FUZZ_CHECK(files_in_work_dir() == std::vector<std::string>{"dta.qv"}, "a file was left behind");
        }
    }
    std::error_code ignored;
    fs::remove(file, ignored);
    return 0;
}
