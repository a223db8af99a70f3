#include "cloud/api/base_request.h"
#include "cloud/crypto.h"
#include "cloud/wire.h"

#include <gtest/gtest.h>

namespace ovrel {
namespace {

const std::string secret = "fedcba9876543210fedcba9876543210";

TEST(UrlRule, BaseAddressPathAndQueryAreJoinedByTheRule) {
    struct Case {
        const char* base;
        const char* uri;
        const char* param;
        const char* url;
    };
    const Case cases[] = {
        {"https://h.example", "/device/register/", "", "https://h.example/device/register/"},
        {"https://h.example/", "/device/register/", "", "https://h.example/device/register/"},
        {"https://h.example", "device/register/", "", "https://h.example/device/register/"},
        {"https://h.example/", "device/register/", "", "https://h.example/device/register/"},
        // Only one trailing slash is removed.
        {"https://h.example//", "/device/register/", "", "https://h.example//device/register/"},
        {"https://h.example:8443", "/x/", "a=1&b=2", "https://h.example:8443/x/?a=1&b=2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(build_request_url(c.base, c.uri, c.param), c.url) << c.base << " + " << c.uri;
    }
}

TEST(UrlRule, QueryParametersGoInOrderAndUnescaped) {
    EXPECT_EQ(build_url_param({}), "");
    EXPECT_EQ(build_url_param({{"a", "1"}, {"b", "2"}}), "a=1&b=2");
    EXPECT_EQ(build_url_param({{"b", "2"}, {"a", "x y&z"}}), "b=2&a=x y&z");

    BaseRequest request("https://h.example/", "/device/register/", RequestType::GET);
    EXPECT_EQ(request.request_url(), "https://h.example/device/register/");
    request.set_url_param({{"a", "1"}, {"b", "2"}});
    EXPECT_EQ(request.request_url(), "https://h.example/device/register/?a=1&b=2");
}

TEST(SigningText, WorkedExample) {
    EXPECT_EQ(signing_text("POST", "/user/login/", {{"a", "1"}, {"b", "x y"}}, 1700000000, secret),
              "POST,/user/login/,a=1&b=x+y,1700000000," + secret);
}

TEST(SigningText, EmptyBodyLeavesTheThirdFieldEmpty) {
    EXPECT_EQ(signing_text("GET", "/user/profile/", {}, 1700000000, secret),
              "GET,/user/profile/,,1700000000," + secret);
}

TEST(SigningText, BodyIsFormEncodedByteByByte) {
    // Space, comma, at sign and non-ASCII letters (UTF-8 bytes), in keys too;
    // letters, digits and -._~ stay.
    const OrderedMap body = {{"email", "jo smith@example.com"},
                             {"password", "p@ss, w\xC3\xB6rd \xC3\x86r\xC3\xB8"},
                             {"k\xC3\xA9y", "A-z.0_9~*/+%"}};
    EXPECT_EQ(signing_text("POST", "/user/login/", body, 42, secret),
              "POST,/user/login/,email=jo+smith%40example.com&password=p%40ss%2C+w%C3%B6rd+%C3%86r%C3%B8"
              "&k%C3%A9y=A-z.0_9~%2A%2F%2B%25,42," +
                  secret);
}

TEST(SigningText, PathIsUsedVerbatim) {
    EXPECT_EQ(signing_text("POST", "user/login", {}, 1, "s"), "POST,user/login,,1,s");
}

TEST(Signature, BuilderSignsTheWorkedExample) {
    BaseRequest request("https://h.example", "/user/login/", RequestType::POST);
    request.set_body({{"a", "1"}, {"b", "x y"}});
    request.sign_request(secret, 1700000000);
    // Computed independently (Python's hmac and base64 modules).
    EXPECT_EQ(*request.headers().find("SIGNATURE"), "mHllduIZuepLBRDPrCcm7PY1ysp6xvtd1PKQZAGtrH0=");
    EXPECT_EQ(*request.headers().find("TIMESTAMP"), "1700000000");
}

TEST(Signature, TimestampIsTheCurrentUtcSecondAndTheSignedOne) {
    BaseRequest request("https://h.example", "/user/login/", RequestType::POST);
    request.set_body({{"email", "a@b.c"}});
    const auto before =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    request.sign_request(secret);
    const auto after =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const std::string timestamp = *request.headers().find("TIMESTAMP");
    ASSERT_FALSE(timestamp.empty());
    EXPECT_NE(timestamp.front(), '0');
    EXPECT_GE(std::stoll(timestamp), before);
    EXPECT_LE(std::stoll(timestamp), after);
    EXPECT_EQ(*request.headers().find("SIGNATURE"),
              crypto::request_signature(
                  secret, signing_text("POST", "/user/login/", {{"email", "a@b.c"}}, std::stoll(timestamp), secret)));
}

TEST(Headers, CredentialsOverwriteInPlaceAndSetHeaderDropsThem) {
    BaseRequest request("https://h.example", "/x/", RequestType::POST);
    request.set_api_key("id-1");
    request.set_authentication("tok-1");
    request.set_api_key("id-2");
    EXPECT_EQ(request.headers(), (OrderedMap{{"X-API-KEY", "id-2"}, {"Authorization", "Bearer tok-1"}}));
    request.set_header({{"Accept", "application/json"}});
    EXPECT_EQ(request.headers(), (OrderedMap{{"Accept", "application/json"}}));
    request.set_auth_header({{"Access-Token", "tok-2"}});
    EXPECT_EQ(request.headers(), (OrderedMap{{"Accept", "application/json"}, {"Access-Token", "tok-2"}}));
}

TEST(Headers, BearerOfAnEmptyTokenIsBearerAndASpace) {
    BaseRequest request("https://h.example", "/x/", RequestType::GET);
    request.set_authentication("");
    EXPECT_EQ(*request.headers().find("Authorization"), "Bearer ");
}

TEST(PathSegment, OutsideInputCannotChangeThePath) {
    struct Case {
        const char* value;
        const char* segment;
    };
    const Case cases[] = {
        {"A123456789", "A123456789"}, {"1.2.3", "1.2.3"},     {"a-b_c~d", "a-b_c~d"},
        {"AB/../x", "AB%2F..%2Fx"},   {"..", "%2E%2E"},       {".", "%2E"},
        {"a?b=1#f", "a%3Fb%3D1%23f"}, {"%41", "%2541"},       {"00:11:22:33:44:55", "00%3A11%3A22%3A33%3A44%3A55"},
        {"a b\r\n", "a%20b%0D%0A"},   {"\xC3\xA9", "%C3%A9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encode_path_segment(c.value), c.segment) << c.value;
    }
}

}  // namespace
}  // namespace ovrel
