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
//   OVREL_TEST_PLAIN_HTTP_URL    (optional) a plain TCP listener on another port
#include "cloud/api/authentication_request.h"
#include "cloud/api/firmware_request.h"
#include "cloud/cloud_error.h"
#include "cloud/data/auth_token.h"
#include "cloud/data/user.h"
#include "cloud/request.h"
#include "ovrel/build_settings.h"
#include "tests/windows/test_environment.h"
#include "tools/local_cloud/test_ca.h"

#include <gtest/gtest.h>

namespace ovrel::wintest {
namespace {

class CloudOverSchannel : public ::testing::Test {
protected:
    AuthenticationRequest auth_client(std::string base_url = std::string(build_settings::auth_base_url)) const {
        return {std::move(base_url), std::string(build_settings::client_id), std::string(build_settings::client_secret)};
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

    tools::TempDir dir("ovrel-wine-firmware");
    const auto file = dir.path() / "dta.qv";
    ASSERT_TRUE(request::getFirmware(description.at("download_url").get<std::string>(), file));
    const std::string image = read_file(required_env("OVREL_TEST_FIRMWARE_IMAGE"));
    ASSERT_FALSE(image.empty());
    EXPECT_TRUE(read_file(file) == image) << "the opened package differs from the sealed image";
}

// Wine's own certificate check takes any chain, so this case shows the pin:
// a server with a valid certificate from a CA the build does not name is
// refused, before any credential is sent.
TEST_F(CloudOverSchannel, ServerOfAnotherCaIsRefused) {
    const std::string foreign = required_env("OVREL_TEST_FOREIGN_CLOUD_URL");
    try {
        const auto result = auth_client(foreign).login_with_email(email, password);
        ADD_FAILURE() << "signed in at a server the build does not trust (result " << static_cast<int>(result.first)
                      << ")";
    } catch (const CloudError& error) {
        const std::string text = error.what();
        EXPECT_EQ(text.find(password), std::string::npos);
    }
}

}  // namespace
}  // namespace ovrel::wintest
