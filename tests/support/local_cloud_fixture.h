#pragma once

#include "cloud/data/auth_token.h"
#include "cloud/transport.h"
#include "tests/support/temp_dir.h"
#include "tools/local_cloud/local_cloud.h"
#include "tools/local_cloud/test_ca.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace ovrel::test {

// The local cloud on 127.0.0.1 with a throwaway CA, started once per suite.
// The client trusts that CA (besides the system store) and uses no proxy, so
// no test reaches anything but 127.0.0.1. Each test starts with no recorded
// requests, and ends by checking that the cloud saw no faulty request.
//
// The suite's account is Jo Smith (`email`, `password`); a suite that needs
// another one, or a firmware package from the start, hides SetUpTestSuite
// with its own that calls start_cloud.
class LocalCloudTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Starts the cloud with `account` and makes the client trust it;
    // `connect_timeout`, when given, replaces the build's.
    static void start_cloud(const tools::Account& account, std::chrono::seconds connect_timeout = {});
    // An active account whose user name is the first name in lower case.
    static tools::Account account(const std::string& email, const std::string& password, const std::string& first_name,
                                  const std::string& last_name);

    static tools::LocalCloud& cloud() { return *cloud_; }
    static const tools::TestCertificates& certificates() { return *certificates_; }
    static std::string base_url() { return cloud_->base_url(); }

    // A valid token for the suite's account, issued without HTTP.
    static AuthenticationToken token();
    // A token the cloud does not know.
    static AuthenticationToken unknown_token();

    static TransportOptions trusting_options();

    // The requests the cloud recorded for `method` and `path` (unescaped).
    static std::vector<tools::RecordedRequest> requests_to(const std::string& method, const std::string& path);

    static inline const std::string email = "jo.smith@example.com";
    static inline const std::string password = "p@ss, w\xC3\xB6rd \xC3\x86r\xC3\xB8";

private:
    static inline std::string account_email_;
    static inline std::unique_ptr<TempDir> dir_;
    static inline std::unique_ptr<tools::TestCertificates> certificates_;
    static inline std::unique_ptr<tools::LocalCloud> cloud_;
    static inline std::unique_ptr<ScopedTransportDefaults> transport_;
};

// Success when `text` holds none of `secrets`.
::testing::AssertionResult holds_none_of(const std::string& text, std::initializer_list<std::string> secrets);

}  // namespace ovrel::test
