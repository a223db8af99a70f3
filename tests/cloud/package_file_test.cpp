/*
 * Tests aesOpen, which opens a sealed package file in place. Each test writes a package made with
 * the build's key into a fresh directory, calls aesOpen and looks at what the directory holds
 * afterwards. On success the image stands under the same name; on failure CloudError is raised and
 * the file keeps its bytes.
 */
#include "cloud/cloud_error.h"
#include "cloud/crypto.h"
#include "cloud/request.h"
#include "ovrel/build_settings.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace ovrel {
namespace {

using test::read_file;
using test::write_file;

crypto::Bytes image_of(std::size_t size) {
    crypto::Bytes image(size);
    for (std::size_t i = 0; i < size; ++i) {
        // Cut to a byte this runs 7, 38, 69 and so on; as 31 is odd, any 256 successive bytes all
        // differ.
        image[i] = static_cast<std::uint8_t>(i * 31 + 7);
    }
    return image;
}

class PackageFile : public ::testing::Test {
protected:
    test::TempDir dir{"ovrel-package"};
    std::filesystem::path file = dir.path() / "dta.qv";
    crypto::Bytes nonce = crypto::Bytes(16, 0x5A);
};

TEST_F(PackageFile, VerifiedPackageIsReplacedByItsImage) {
    const auto image = image_of(3000);
    write_file(file, crypto::seal_package(build_settings::ksv_key, nonce, image));
    aesOpen(file);
    EXPECT_EQ(read_file(file), std::string(image.begin(), image.end()));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "dta.qv.part"));
}

TEST_F(PackageFile, ThirtyTwoBytePackageGivesAnEmptyImage) {
    write_file(file, crypto::seal_package(build_settings::ksv_key, nonce, {}));
    aesOpen(file);
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
}

TEST_F(PackageFile, PackageThatDoesNotVerifyIsKeptAsDownloaded) {
    const auto package = crypto::seal_package(build_settings::ksv_key, nonce, image_of(100));
    // One byte in the nonce, the tag and the cipher text each; a cut-off
    // package; one shorter than nonce and tag; an empty file.
    std::vector<crypto::Bytes> bad;
    // The package has 32 + 100 = 132 bytes: 0 lies in the nonce, 20 in the tag, 40 in the cipher
    // text, and 131 is the last byte.
    for (std::size_t at : {0u, 20u, 40u, 131u}) {
        auto altered = package;
        altered[at] ^= 0x10;
        bad.push_back(altered);
    }
    bad.emplace_back(package.begin(), package.end() - 1);
    bad.emplace_back(package.begin(), package.begin() + 31);
    bad.emplace_back();
    for (const auto& bytes : bad) {
        write_file(file, bytes);
        EXPECT_THROW(aesOpen(file), CloudError) << bytes.size();
        // Compares the whole content, so neither a truncated file nor unverified plain text would
        // pass.
        EXPECT_EQ(read_file(file), std::string(bytes.begin(), bytes.end()));
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "dta.qv.part"));
    }
}

// The directory is new and nothing has been written to it, so the path names no file.
TEST_F(PackageFile, MissingFileIsAFailure) { EXPECT_THROW(aesOpen(file), CloudError); }

}  // namespace
}  // namespace ovrel
