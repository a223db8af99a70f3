// What the device service hands out is checked for its form before it goes
// into a module.
#include "app/cli/cloud_values.h"

#include <gtest/gtest.h>

#include <string>

namespace ovrel::cli {
namespace {

TEST(CloudValues, AMacAddressIsSixHexPairs) {
    struct Case {
        std::string text;
        bool ok;
    };
    const Case cases[] = {
        {"70:B3:D5:00:01:02", true},   {"70:b3:d5:0a:ff:00", true},
        {"70:B3:D5:00:01", false},     {"70:B3:D5:00:01:02:03", false},
        {"70-B3-D5-00-01-02", false},  {"70:B3:D5:00:01:0G", false},
        {"70:B3:D5:00:01:2", false},   {"70:B3:D5:00:01:02\r", false},
        {"70:B3:D5:00:01:0\r", false}, {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_mac_address(c.text), c.ok) << c.text;
}

TEST(CloudValues, ACertificateOrKeyIsOnePemBlock) {
    const std::string body = "MIIBszCCAVmgAwIBAgIU+/abc=";
    struct Case {
        std::string text;
        std::string label;
        bool ok;
    };
    const Case cases[] = {
        {"-----BEGIN CERTIFICATE-----" + body + "-----END CERTIFICATE-----", "CERTIFICATE", true},
        {"-----BEGIN PRIVATE KEY-----" + body + "-----END PRIVATE KEY-----", "", true},
        {"-----BEGIN EC PRIVATE KEY-----" + body + "-----END EC PRIVATE KEY-----", "", true},
        {"-----BEGIN PRIVATE KEY-----" + body + "-----END PRIVATE KEY-----", "CERTIFICATE", false},
        {"-----BEGIN CERTIFICATE-----" + body + "-----END CERTIFICATE-----", "", false},
        {"-----BEGIN CERTIFICATE-----" + body + "-----END PRIVATE KEY-----", "CERTIFICATE", false},
        {"-----BEGIN CERTIFICATE-----" + body + "\r-p\r-----END CERTIFICATE-----", "CERTIFICATE", false},
        {"-----BEGIN CERTIFICATE-----" + body + "\n-----END CERTIFICATE-----", "CERTIFICATE", false},
        {"-----BEGIN CERTIFICATE----------END CERTIFICATE-----", "CERTIFICATE", false},
        {"-----BEGIN CERTIFICATE-----" + body, "CERTIFICATE", false},
        {"x-----BEGIN CERTIFICATE-----" + body + "-----END CERTIFICATE-----", "CERTIFICATE", false},
        {"-----BEGIN  CERTIFICATE-----" + body + "-----END  CERTIFICATE-----", "", false},
        {"", "CERTIFICATE", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_pem_block(c.text, c.label), c.ok) << c.text;
}

}  // namespace
}  // namespace ovrel::cli
