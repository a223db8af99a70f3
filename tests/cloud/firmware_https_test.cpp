/*
 * Drives the firmware client over HTTPS against the local cloud, from asking for the latest
 * version to downloading and opening the package. The fixture publishes a 5000-byte image as
 * version 3.1.4 before each test, and tests queue canned answers or replace the package bytes to
 * provoke failures. Three outcomes are kept apart: a named status gives its result member, a
 * refused download gives no value, and an unusable answer, a package that does not verify or a
 * broken transfer raises CloudError. The request log shows what was sent and with which headers.
 */
#include "cloud/api/firmware_request.h"
#include "cloud/cloud_error.h"
#include "cloud/crypto.h"
#include "cloud/request.h"
#include "ovrel/build_settings.h"
#include "tests/support/files.h"
#include "tests/support/local_cloud_fixture.h"
#include "tests/support/temp_dir.h"

#include <atomic>
#include <filesystem>
#include <iterator>
#include <memory>
#include <thread>

namespace ovrel::test {
namespace {

using ::testing::HasSubstr;
using R = FirmwareRequestResult;
using tools::CannedAnswer;

class Firmware : public LocalCloudTest {
protected:
    void SetUp() override {
        // The base class clears the request log, so the counts in the tests below start from zero.
        LocalCloudTest::SetUp();
        image.resize(5000);
        for (std::size_t i = 0; i < image.size(); ++i) {
            // Mixing in the higher bits makes neighbouring 256-byte stretches differ: byte 0 is 0
            // and byte 256 is 1. A lost or swapped stretch would therefore show in the comparison.
            image[i] = static_cast<std::uint8_t>(i ^ (i >> 8));
        }
        cloud().set_firmware("3.1.4", image);
    }

    // Built anew for each test. base_url() needs the running cloud, which SetUpTestSuite has
    // started before googletest constructs the fixture.
    FirmwareRequest client{base_url(), std::string(build_settings::client_id),
                           std::string(build_settings::client_secret)};
    crypto::Bytes image;
    TempDir dir{"ovrel-firmware"};
    // Must stay below dir, as members are initialized in the order of their declaration and this
    // one uses dir.
    std::filesystem::path file = dir.path() / "dta.qv";
};

TEST_F(Firmware, LatestDescriptionComesWithBearerAndCsrfTokenOnly) {
    const AuthenticationToken held = token();
    const auto [result, description] = client.get_latest_firmware(held);
    EXPECT_EQ(result, R::Success);
    EXPECT_EQ(description.at("version_name"), "3.1.4");
    EXPECT_EQ(description.at("download_url"), cloud().firmware_download_url());
    EXPECT_TRUE(description.contains("release_note"));  // carried unread

    const auto sent = requests_to("GET", "/firmware/qv-module/latest");
    // One call makes two requests to the same path. Both carry the bearer token, and the second
    // must also carry the CSRF token and a cookie.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + held.access_token);
    EXPECT_EQ(sent[1].header("Authorization"), "Bearer " + held.access_token);
    EXPECT_TRUE(sent[1].has_header("X-CSRFToken"));
    EXPECT_TRUE(sent[1].has_header("Cookie"));
    for (const char* absent : {"X-API-KEY", "SIGNATURE", "TIMESTAMP", "Access-Token"}) {
        EXPECT_FALSE(sent[1].has_header(absent)) << absent;
    }
}

TEST_F(Firmware, NamedStatusesGiveTheirMemberAndAnEmptyDescription) {
    const std::pair<int, R> cases[] = {{404, R::DoesNotExistError},   {412, R::UnitTypeDoesNotExistError},
                                       {500, R::ServerError},         {503, R::ServerIsBusyError},
                                       {401, R::AuthenticationError}, {400, R::ParameterError}};
    for (const auto& [status, expected] : cases) {
        // The body holds a payload although the status is a refusal, so an empty description shows
        // that the payload of a refused answer is not passed on.
        cloud().queue_answer("GET", "/firmware/qv-module/latest", {status, "{\"payload\":{\"version_name\":\"x\"}}"});
        const auto [result, description] = client.get_latest_firmware(token());
        EXPECT_EQ(result, expected) << status;
        EXPECT_TRUE(description.empty()) << status;
    }
    // The service's own refusal of an unknown token.
    EXPECT_EQ(client.get_latest_firmware(unknown_token()).first, R::AuthenticationError);
}

TEST_F(Firmware, UnnamedStatusesAndUnusableAnswersFailAsAWhole) {
    // The first two have statuses without a result member. The others are 200 answers that fail on
    // their body: not JSON, "data" in place of "payload", no download_url, a number as
    // version_name, and a text as payload.
    const CannedAnswer answers[] = {
        {403, "{}"},
        {502, "{}"},
        {200, "<html>maintenance</html>", "text/html"},
        {200, R"({"data":{"version_name":"1","download_url":"https://x"}})"},
        {200, R"({"payload":{"version_name":"1"}})"},
        {200, R"({"payload":{"version_name":1,"download_url":"https://x"}})"},
        {200, R"({"payload":"1.0"})"},
    };
    for (const auto& answer : answers) {
        cloud().queue_answer("GET", "/firmware/qv-module/latest", answer);
        EXPECT_THROW(client.get_latest_firmware(token()), CloudError) << answer.status << " " << answer.body;
    }
}

TEST_F(Firmware, LatestLoaderUsesItsOwnPath) {
    cloud().set_loader("0.9", {1, 2, 3});
    const auto [result, description] = client.get_latest_loader(token());
    EXPECT_EQ(result, R::Success);
    EXPECT_EQ(description.at("version_name"), "0.9");
    // The loader is asked for with the same pair of requests as the firmware, on its own path.
    EXPECT_EQ(requests_to("GET", "/firmware/qv-module-loader/latest").size(), 2u);
}

TEST_F(Firmware, PackageIsDownloadedWithoutCredentialsAndOpenedInMemory) {
    // The working folder holds another image under the old name: the download
    // neither reads nor replaces it, and writes nothing beside it.
    WorkingDirectory in_dir(dir.path());
    write_file(file, "another window's image");
    const std::optional<Bytes> opened = getFirmware(cloud().firmware_download_url());
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, image);
    EXPECT_EQ(read_file(file), "another window's image");
    // The one entry is the file written above; a temporary or partial file left by the download
    // would raise the count.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    const auto sent = cloud().requests();
    // The download is a single request, without the preceding exchange that the description calls
    // make.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, "/packages/qv-module-3.1.4.qv");
    for (const char* absent : {"Authorization", "Cookie", "X-CSRFToken", "X-API-KEY", "SIGNATURE", "TIMESTAMP"}) {
        EXPECT_FALSE(sent[0].has_header(absent)) << absent;
    }
}

TEST_F(Firmware, SealedPackageIsDownloadedAsItCame) {
    const auto package = request::download_package(cloud().firmware_download_url());
    ASSERT_TRUE(package);
    // download_package leaves the bytes sealed and open_package opens them as a separate step;
    // getFirmware gives the opened image in one call.
    EXPECT_EQ(std::string(package->begin(), package->end()), cloud().package_bytes());
    EXPECT_EQ(request::open_package(*package), image);
}

TEST_F(Firmware, RefusedDownloadGivesNothing) {
    for (int status : {403, 404, 500}) {
        cloud().queue_answer("GET", "/packages/qv-module-3.1.4.qv", {status, "{}"});
        // An error status gives an empty result here, while a package that arrives but does not
        // verify raises CloudError, as the next test shows.
        EXPECT_FALSE(getFirmware(cloud().firmware_download_url())) << status;
    }
}

TEST_F(Firmware, TamperedPackageIsRaised) {
    const std::string sealed = cloud().package_bytes();
    for (std::size_t at :
         {std::size_t{3}, std::size_t{17}, std::size_t{32}, sealed.size() - 1}) {  // nonce, tag, cipher text
        // Starts from the intact package each time, so that exactly one bit is wrong. Offset 3
        // lies in the nonce (0 to 15), 17 in the tag (16 to 31), and 32 is the first byte of the
        // cipher text.
        std::string tampered = sealed;
        tampered[at] = static_cast<char>(tampered[at] ^ 0x04);
        cloud().set_package_bytes(tampered);
        EXPECT_THROW(getFirmware(cloud().firmware_download_url()), CloudError) << at;
    }
}

TEST_F(Firmware, ShortPackagesAndTheEmptyImage) {
    // Sealing nothing leaves nonce and tag, 32 bytes, which is the shortest package that can be
    // opened.
    const auto empty_image = crypto::seal_package(build_settings::ksv_key, crypto::random_bytes(16), {});
    cloud().set_package_bytes(std::string(empty_image.begin(), empty_image.end()));
    const auto opened = getFirmware(cloud().firmware_download_url());
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->empty());

    // One byte too few for nonce and tag, and no bytes at all. Both must raise instead of passing
    // for an empty image.
    for (std::size_t size : {31u, 0u}) {
        const std::string short_package(empty_image.begin(), empty_image.begin() + static_cast<long>(size));
        cloud().set_package_bytes(short_package);
        EXPECT_THROW(getFirmware(cloud().firmware_download_url()), CloudError) << size;
    }
}

TEST_F(Firmware, StalledDownloadIsATransportFailure) {
    TransportOptions quick = trusting_options();
    quick.stall_timeout = std::chrono::seconds(1);
    // Replaces the suite's defaults until the end of this test; getFirmware picks them up because
    // it is called without options.
    ScopedTransportDefaults scoped(quick);
    cloud().queue_answer("GET", "/packages/qv-module-3.1.4.qv",
                         {200, "x", "application/octet-stream", std::chrono::seconds(10)});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(getFirmware(cloud().firmware_download_url()), CloudError);
    // The bound lies between the stall limit of 1 s and the 10 s for which the answer is held
    // back, so passing it means that the client gave up by itself.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(Firmware, AbandonedDownloadEndsAtOnce) {
    // A download that would take 20 s, abandoned after 0.3 s: one whose answer
    // is held back, and one that trickles in (a piece every 50 ms, about
    // 20 s for the package); then one asked for after the abandon, which is
    // not even sent.
    CannedAnswer held{200, cloud().package_bytes(), "application/octet-stream", std::chrono::seconds(20)};
    CannedAnswer trickling{200, cloud().package_bytes(), "application/octet-stream"};
    trickling.trickle = std::chrono::milliseconds(50);
    // For the 5032-byte package this is 5032 / 400 + 1 = 13 bytes a piece, about 388 pieces, and
    // at 50 ms each some 19 s. The added 1 keeps a piece from being empty for a package under 400
    // bytes.
    trickling.trickle_bytes = cloud().package_bytes().size() / 400 + 1;
    for (const auto& [what, answer] : {std::pair{"held", held}, std::pair{"trickling", trickling}}) {
        SCOPED_TRACE(what);
        TransportOptions options = trusting_options();
        // Shared ownership keeps the flag alive for both the thread and the options, whichever
        // ends last.
        auto abandon = std::make_shared<std::atomic<bool>>(false);
        options.abandon = abandon;
        cloud().queue_answer("GET", "/packages/qv-module-3.1.4.qv", answer);
        std::thread abandoning([abandon] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            abandon->store(true);
        });
        const auto start = std::chrono::steady_clock::now();
        try {
            getFirmware(cloud().firmware_download_url(), options);
            ADD_FAILURE() << "an abandoned download gave a result";
        } catch (const CloudError& e) {
            EXPECT_THAT(e.what(), HasSubstr("abandoned"));
        }
        // Leaves 1.2 s after the abandon at 0.3 s, far below the 20 s that either answer would
        // take.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
        // After the join the flag is certainly set, which the next call relies on. A std::thread
        // destroyed while still joinable would also end the process.
        abandoning.join();

        const auto asked = cloud().requests().size();
        EXPECT_THROW(getFirmware(cloud().firmware_download_url(), options), CloudError);
        // An unchanged count shows that the second call failed before it sent anything.
        EXPECT_EQ(cloud().requests().size(), asked);
    }
}

TEST_F(Firmware, PlainHttpAddressIsRefused) {
    const std::string url = cloud().firmware_download_url();
    // substr(5) cuts off "https" and leaves "://" and the rest, so the address differs in its
    // scheme alone.
    EXPECT_THROW(getFirmware("http" + url.substr(5)), CloudError);
}

TEST_F(Firmware, LoaderPackageIsStoredAsItCame) {
    const crypto::Bytes package = {9, 8, 7};
    cloud().set_loader("0.9", package);
    const auto [result, description] = client.get_latest_loader(token());
    // Stops the test here on a refusal, since the description would then be empty and
    // at("download_url") below would throw.
    ASSERT_EQ(result, R::Success);
    const auto loader_file = dir.path() / "updateloader.ksv";
    EXPECT_TRUE(getLoader(description.at("download_url").get<std::string>(), loader_file));
    // Three bytes are too few for nonce and tag, so this also shows that getLoader does not try to
    // open the package, unlike getFirmware.
    EXPECT_EQ(read_file(loader_file), "\x09\x08\x07");
}

}  // namespace
}  // namespace ovrel::test
