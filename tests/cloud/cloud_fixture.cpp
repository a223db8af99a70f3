/*
 * Runs one local cloud per test suite and makes the client's default transport trust it. The suite
 * set-up builds a temporary directory, the certificates in it, the cloud, a demo account and the
 * transport defaults in that order, because the later steps use what the earlier ones made. The
 * statics live on between tests, so SetUp clears the recorded requests and violations, and
 * TearDown then judges one test alone.
 */
#include "tests/cloud/cloud_fixture.h"

namespace ovrel::testing {

TransportOptions LocalCloudTest::trusting_options() {
    TransportOptions options = TransportOptions::from_build_settings();
    options.extra_ca_file = certificates_->ca_file.string();
    options.use_environment_proxy = false;
    return options;
}

void LocalCloudTest::SetUpTestSuite() {
    dir_ = std::make_unique<tools::TempDir>("ovrel-cloud-test");
    certificates_ = std::make_unique<tools::TestCertificates>(tools::make_test_certificates(dir_->path()));
    cloud_ = std::make_unique<tools::LocalCloud>(
        tools::LocalCloudSettings::from_build_settings(certificates_->server_cert, certificates_->server_key));
    cloud_->start();
    tools::Account jo;
    jo.email = email;
    jo.username = "jo";
    jo.password = password;
    jo.first_name = "Jo";
    jo.last_name = "Smith";
    jo.profile_img_url = "https://img.example/jo.png";
    cloud_->add_account(jo);
    transport_ = std::make_unique<ScopedTransportDefaults>(trusting_options());
}

void LocalCloudTest::TearDownTestSuite() {
    // Reverse order of the set-up: the defaults that name the CA file go before the certificates
    // and the directory that holds them.
    transport_.reset();
    cloud_.reset();
    certificates_.reset();
    dir_.reset();
}

void LocalCloudTest::SetUp() {
    cloud_->clear_requests();
    cloud_->clear_violations();
}

void LocalCloudTest::TearDown() { EXPECT_THAT(cloud_->violations(), ::testing::IsEmpty()); }

AuthenticationToken LocalCloudTest::token() {
    return AuthenticationToken(nlohmann::json::parse(cloud_->issue_token_json(email)));
}

AuthenticationToken LocalCloudTest::unknown_token() {
    return AuthenticationToken(nlohmann::json{{"access_token", "0000"}, {"refresh_token", "1111"}, {"expire_at", ""}});
}

std::vector<tools::RecordedRequest> LocalCloudTest::requests_to(const std::string& method,
                                                                const std::string& path) {
    std::vector<tools::RecordedRequest> found;
    for (auto& request : cloud_->requests()) {
        if (request.method == method && request.path == path) {
            found.push_back(std::move(request));
        }
    }
    return found;
}

::testing::AssertionResult holds_none_of(const std::string& text, std::initializer_list<std::string> secrets) {
    for (const auto& secret : secrets) {
        // An empty secret is skipped, as find("") matches at position 0 of any text and would fail
        // the check.
        if (!secret.empty() && text.find(secret) != std::string::npos) {
            // The message repeats neither the text nor the secret, which keeps both out of the
            // test log.
            return ::testing::AssertionFailure() << "the text holds a secret";
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace ovrel::testing
