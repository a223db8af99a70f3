// The cloud client of the Windows build over Windows' own TLS (curl on
// Schannel; wine's Schannel under test) against the Linux local cloud, whose
// server certificate comes from a throwaway CA that this build names in
// OVREL_EXTRA_CA_FILE; both base addresses of the build point at it.
//
// Environment (set by scripts/test-windows):
//   OVREL_TEST_CLOUD_EMAIL, OVREL_TEST_CLOUD_PASSWORD   the local cloud's account
//   OVREL_TEST_FIRMWARE_VERSION  the version the cloud offers
//   OVREL_TEST_FIRMWARE_IMAGE    the image the cloud sealed (Windows path)
//   OVREL_TEST_FOREIGN_CLOUD_URL the same local cloud program on another port,
//                                serving a certificate of an unrelated CA
//   OVREL_TEST_FOREIGN_CA_FILE   that CA (Windows path)
#include "cloud/api/authentication_request.h"
#include "cloud/api/firmware_request.h"
#include "cloud/cloud_error.h"
#include "cloud/data/auth_token.h"
#include "cloud/data/user.h"
#include "cloud/request.h"
#include "ovrel/build_settings.h"
#include "tests/windows/test_environment.h"
#include "tests/support/temp_dir.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <ostream>

namespace ovrel::wintest {
namespace {

class CloudOverSchannel : public ::testing::Test {
protected:
    AuthenticationRequest auth_client(std::string base_url = std::string(build_settings::auth_base_url)) const {
        return {std::move(base_url), std::string(build_settings::client_id),
                std::string(build_settings::client_secret)};
    }
    FirmwareRequest firmware_client() const {
        return {std::string(build_settings::device_base_url), std::string(build_settings::client_id),
                std::string(build_settings::client_secret)};
    }
    AuthenticationToken sign_in() {
        auto [result, token] = auth_client().login_with_email(email, password);
        EXPECT_EQ(result, AuthenticationRequestResult::SuccessfullyLoggedIn);
        if (!token) {
            ADD_FAILURE() << "no token";
            return AuthenticationToken(nlohmann::json{{"access_token", ""}, {"refresh_token", ""}, {"expire_at", ""}});
        }
        return *token;
    }

    const std::string email = required_env("OVREL_TEST_CLOUD_EMAIL");
    const std::string password = required_env("OVREL_TEST_CLOUD_PASSWORD");
};

TEST_F(CloudOverSchannel, SignInProfileAndRefreshAgainstTheTrustedCloud) {
    const AuthenticationToken token = sign_in();
    EXPECT_FALSE(token.access_token.empty());
    EXPECT_FALSE(token.is_expired());

    const auto [profile_result, profile] = auth_client().get_user_profile(token);
    ASSERT_EQ(profile_result, AuthenticationRequestResult::SuccessfullyLoggedIn);
    ASSERT_TRUE(profile.has_value());
    const User user(*profile);
    EXPECT_EQ(user.email, email);
    EXPECT_EQ(user.first_name, "Demo");

    const auto [refresh_result, refreshed] = auth_client().refresh_token(token);
    ASSERT_EQ(refresh_result, AuthenticationRequestResult::SuccessfullyLoggedIn);
    ASSERT_TRUE(refreshed.has_value());
    EXPECT_NE(refreshed->access_token, token.access_token);
    // The new token is one the cloud accepts.
    EXPECT_EQ(auth_client().get_user_profile(*refreshed).first, AuthenticationRequestResult::SuccessfullyLoggedIn);

    // Refusals come back as results, not as transport errors.
    EXPECT_EQ(auth_client().login_with_email(email, password + "x").first, AuthenticationRequestResult::UnknownError);
    EXPECT_EQ(auth_client().login_with_email("nobody@example.com", password).first,
              AuthenticationRequestResult::AccountDoesNotExists);
}

TEST_F(CloudOverSchannel, LatestFirmwareDownloadsAndOpensToTheImageTheCloudSealed) {
    const auto [result, description] = firmware_client().get_latest_firmware(sign_in());
    ASSERT_EQ(result, FirmwareRequestResult::Success);
    EXPECT_EQ(description.at("version_name"), required_env("OVREL_TEST_FIRMWARE_VERSION"));

    const auto opened = request::getFirmware(description.at("download_url").get<std::string>());
    ASSERT_TRUE(opened);
    const std::string image = read_file(required_env("OVREL_TEST_FIRMWARE_IMAGE"));
    ASSERT_FALSE(image.empty());
    EXPECT_TRUE(std::string(opened->begin(), opened->end()) == image)
        << "the opened package differs from the sealed image";
}

// The build names the local cloud's CA in OVREL_EXTRA_CA_FILE, and the client
// tries that file before the system store. Under wine the system store part
// proves nothing (wine's Schannel takes any chain there), and the client
// falls back to it on a certificate error, so the check that can be shown
// here is the one against the file, made as the client makes it (this
// build's libcurl on Schannel, CURLOPT_CAINFO naming the build's file): it
// accepts the local cloud and refuses a server whose certificate comes from
// another CA. Both are addressed by host name: this libcurl matches a
// certificate against its DNS names only, so an address given as an IP
// number fails the check against the file whatever the CA.
struct Fetch {
    CURLcode code = CURLE_FAILED_INIT;
    std::string detail;  // curl's error text, for a failure message
};
std::ostream& operator<<(std::ostream& out, const Fetch& fetch) {
    return out << fetch.code << " (" << fetch.detail << ")";
}

Fetch fetch_with_ca_file(const std::string& url, const std::string& ca_file) {
    Fetch fetch;
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        return fetch;
    }
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
    curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
    fetch.code = curl_easy_perform(curl);
    fetch.detail = error;
    curl_easy_cleanup(curl);
    return fetch;
}

TEST(ExtraCaFile, AcceptsTheLocalCloudAndRefusesAServerOfAnotherCa) {
    const std::string ca_file(build_settings::extra_ca_file);
    ASSERT_FALSE(ca_file.empty()) << "the test build names no extra CA file";
    const std::string trusted = std::string(build_settings::auth_base_url) + "/user/profile/";
    const std::string foreign = required_env("OVREL_TEST_FOREIGN_CLOUD_URL") + "/user/profile/";

    const Fetch accepted = fetch_with_ca_file(trusted, ca_file);
    EXPECT_EQ(accepted.code, CURLE_OK) << accepted;
    const Fetch refused = fetch_with_ca_file(foreign, ca_file);
    EXPECT_EQ(refused.code, CURLE_PEER_FAILED_VERIFICATION) << refused;
    // The foreign server itself is sound: its own CA accepts it.
    const Fetch own = fetch_with_ca_file(foreign, required_env("OVREL_TEST_FOREIGN_CA_FILE"));
    EXPECT_EQ(own.code, CURLE_OK) << own;
}

}  // namespace
}  // namespace ovrel::wintest
