#pragma once

#include "cloud/data/auth_token.h"
#include "cloud/transport.h"
#include "tools/local_cloud/local_cloud.h"
#include "tools/local_cloud/test_ca.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace ovrel::testing {

// The local cloud on 127.0.0.1 with a throwaway CA, started once per suite.
// The client trusts that CA (besides the system store) and uses no proxy, so
// no test reaches anything but 127.0.0.1. Each test starts with no recorded
// requests, and ends by checking that the cloud saw no faulty request.
class LocalCloudTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    static tools::LocalCloud& cloud() { return *cloud_; }
    static const tools::TestCertificates& certificates() { return *certificates_; }
    static std::string base_url() { return cloud_->base_url(); }

    // A valid token for the demo account, issued without HTTP.
    static AuthenticationToken token();
    // A token the cloud does not know.
    static AuthenticationToken unknown_token();

    static TransportOptions trusting_options();

    // The requests the cloud recorded for `method` and `path` (unescaped).
    static std::vector<tools::RecordedRequest> requests_to(const std::string& method, const std::string& path);

    static inline const std::string email = "jo.smith@example.com";
    static inline const std::string password = "p@ss, w\xC3\xB6rd \xC3\x86r\xC3\xB8";

private:
    static inline std::unique_ptr<tools::TempDir> dir_;
    static inline std::unique_ptr<tools::TestCertificates> certificates_;
    static inline std::unique_ptr<tools::LocalCloud> cloud_;
    static inline std::unique_ptr<ScopedTransportDefaults> transport_;
};

// Success when `text` holds none of `secrets`.
::testing::AssertionResult holds_none_of(const std::string& text, std::initializer_list<std::string> secrets);

}  // namespace ovrel::testing
