/*
 * Runs one local cloud for a whole suite and points the client's transport defaults at its CA. The
 * state is static, one copy shared by all suites derived from the fixture, so start_cloud must run
 * before any helper that uses the cloud or the certificates. Around each test the cloud's records
 * are cleared and its violations checked.
 */
#include "tests/support/local_cloud_fixture.h"

#include <cctype>

namespace ovrel::test {

TransportOptions LocalCloudTest::trusting_options() {
    TransportOptions options = TransportOptions::from_build_settings();
    options.extra_ca_file = certificates_->ca_file.string();
    options.use_environment_proxy = false;
    return options;
}

void LocalCloudTest::SetUpTestSuite() { start_cloud(account(email, password, "Jo", "Smith")); }

tools::Account LocalCloudTest::account(const std::string& email, const std::string& password,
                                       const std::string& first_name, const std::string& last_name) {
    std::string username = first_name;
    // The cast to unsigned char matters: tolower is undefined for a negative char, which a
    // non-ASCII name can hold. "Jo" gives the user name "jo" and the picture jo.png.
    for (char& c : username) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    tools::Account made;
    made.email = email;
    made.username = username;
    made.password = password;
    made.first_name = first_name;
    made.last_name = last_name;
    made.profile_img_url = "https://img.example/" + username + ".png";
    return made;
}

void LocalCloudTest::start_cloud(const tools::Account& account, std::chrono::seconds connect_timeout) {
    dir_ = std::make_unique<TempDir>("ovrel-cloud-test");
    certificates_ = std::make_unique<tools::TestCertificates>(tools::make_test_certificates(dir_->path()));
    cloud_ = std::make_unique<tools::LocalCloud>(
        tools::LocalCloudSettings::from_build_settings(certificates_->server_cert, certificates_->server_key));
    cloud_->start();
    cloud_->add_account(account);
    // Kept because token() issues for this account, which need not be the default one.
    account_email_ = account.email;
    TransportOptions options = trusting_options();
    // Zero, the default argument, keeps the time-out of the build settings.
    if (connect_timeout.count() > 0) options.connect_timeout = connect_timeout;
    transport_ = std::make_unique<ScopedTransportDefaults>(options);
}

void LocalCloudTest::TearDownTestSuite() {
    // Undone in the reverse order of start_cloud: the client's options name the CA file, so they
    // go before the certificates, and the folder goes last.
    transport_.reset();
    cloud_.reset();
    certificates_.reset();
    dir_.reset();
}

void LocalCloudTest::SetUp() {
    cloud_->clear_requests();
    // A violation left by an earlier test would otherwise fail this one in TearDown.
    cloud_->clear_violations();
}

void LocalCloudTest::TearDown() { EXPECT_THAT(cloud_->violations(), ::testing::IsEmpty()); }

AuthenticationToken LocalCloudTest::token() {
    return AuthenticationToken(nlohmann::json::parse(cloud_->issue_token_json(account_email_)));
}

AuthenticationToken LocalCloudTest::unknown_token() {
    return AuthenticationToken(nlohmann::json{{"access_token", "0000"}, {"refresh_token", "1111"}, {"expire_at", ""}});
}

std::vector<tools::RecordedRequest> LocalCloudTest::requests_to(const std::string& method, const std::string& path) {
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
        // An empty secret is skipped because find would match it at position 0 of any text. The
        // failure message leaves the secret out of the test log.
        if (!secret.empty() && text.find(secret) != std::string::npos) {
            return ::testing::AssertionFailure() << "the text holds a secret";
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace ovrel::test
