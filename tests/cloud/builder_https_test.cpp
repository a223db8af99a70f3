/*
 * Sends BaseRequest objects over HTTPS and checks both the answers and what went over the wire. A
 * request gets its address, path and method first, then body, headers and signature, and is sent
 * last. The order matters: the signature covers the body as it is when sign_request runs, and
 * get_csrf_token makes a GET of its own before the real request. The local cloud records requests
 * and violations, and tests that compare the violations clear them afterwards. A raw capture
 * serves where exact header lines count, and transport failures arrive as CloudError.
 */
#include "cloud/api/base_request.h"
#include "cloud/cloud_error.h"
#include "ovrel/build_settings.h"
#include "tests/support/local_cloud_fixture.h"
#include "tools/local_cloud/raw_https_capture.h"

#include <chrono>
#include <functional>

namespace ovrel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

const std::string client_id(build_settings::client_id);
const std::string client_secret(build_settings::client_secret);

using BaseRequestOverHttps = LocalCloudTest;

TEST_F(BaseRequestOverHttps, SignedSignInWithAwkwardCharactersIsAcceptedByTheService) {
    // The cloud recomputes the signature over the body exactly as it arrived.
    BaseRequest request(base_url() + "/", "/user/login/", RequestType::POST);
    request.set_body({{"email", email}, {"password", password}});
    request.set_api_key(client_id);
    request.sign_request(client_secret);
    request.set_content_type("application/x-www-form-urlencoded");
    const auto [status, body] = request.send_request();
    EXPECT_EQ(status, 200);
    EXPECT_THAT(body, HasSubstr("access_token"));

    const auto sent = requests_to("POST", "/user/login/");
    ASSERT_EQ(sent.size(), 1u);
    // The base address ends in a slash and the path begins with one; joining them must leave a
    // single slash.
    EXPECT_EQ(sent[0].target, "/user/login/");
    // The body is form-encoded from UTF-8: @ becomes %40, a comma %2C, a space a plus sign, and ö,
    // two bytes long, becomes %C3%B6. The signature only matches if these exact bytes are what was
    // signed.
    EXPECT_EQ(sent[0].body, "email=jo.smith%40example.com&password=p%40ss%2C+w%C3%B6rd+%C3%86r%C3%B8");
    // The values held by the request are the ones sent, so the time and signature are fixed by
    // sign_request and not made again on sending.
    EXPECT_EQ(sent[0].header("TIMESTAMP"), *request.headers().find("TIMESTAMP"));
    EXPECT_EQ(sent[0].header("SIGNATURE"), *request.headers().find("SIGNATURE"));
}

TEST_F(BaseRequestOverHttps, SignatureMadeBeforeTheBodyChangedIsRefused) {
    BaseRequest request(base_url(), "/user/login/", RequestType::POST);
    request.set_body({{"email", email}, {"password", "wrong"}});
    request.set_api_key(client_id);
    request.sign_request(client_secret);
    // The body now holds the right password but the signature still belongs to the wrong one. A
    // wrong password also gives 401, so the violation text is what shows that the signature caused
    // it.
    request.set_body({{"email", email}, {"password", password}});
    request.set_content_type("application/x-www-form-urlencoded");
    EXPECT_EQ(request.send_request().first, 401);
    EXPECT_THAT(cloud().violations(), ElementsAre(HasSubstr("SIGNATURE does not match")));
    cloud().clear_violations();
}

TEST_F(BaseRequestOverHttps, StaleTimestampIsRefused) {
    BaseRequest request(base_url(), "/user/login/", RequestType::POST);
    request.set_body({{"email", email}, {"password", password}});
    request.set_api_key(client_id);
    // The second argument replaces the current time. The email and password are right, and the
    // violation has to name TIMESTAMP, so it is the age of the request that is refused.
    request.sign_request(client_secret, 1700000000);
    request.set_content_type("application/x-www-form-urlencoded");
    EXPECT_EQ(request.send_request().first, 401);
    EXPECT_THAT(cloud().violations(), ElementsAre(HasSubstr("TIMESTAMP")));
    cloud().clear_violations();
}

TEST_F(BaseRequestOverHttps, CsrfTokenTravelsBackWithItsCookie) {
    cloud().set_firmware("1.0.0", {1, 2, 3});
    BaseRequest request(base_url(), "/firmware/qv-module/latest", RequestType::GET);
    request.set_authentication(token().access_token);
    // This sends a GET to the request's own path and keeps the token from the cookie as a header
    // for the next send.
    request.get_csrf_token();
    const std::string csrf = *request.headers().find("X-CSRFToken");
    EXPECT_FALSE(csrf.empty());
    EXPECT_EQ(request.send_request().first, 200);

    const auto sent = requests_to("GET", "/firmware/qv-module/latest");
    // One call to send_request leaves two requests: the bare fetch, then the real one with the
    // token in both the header and the cookie.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_FALSE(sent[0].has_header("X-CSRFToken"));
    EXPECT_FALSE(sent[0].has_header("Cookie"));
    EXPECT_EQ(sent[1].header("X-CSRFToken"), csrf);
    EXPECT_EQ(sent[1].header("Cookie"), "csrftoken=" + csrf);
}

TEST_F(BaseRequestOverHttps, CsrfTokenOnTheWireWithAndWithoutTheCookie) {
    // The raw capture shows the header lines as sent; an HTTP server library
    // would drop a header with an empty value.
    struct Case {
        const char* answer;
        // The line breaks on both sides tie the match to a whole header line, so "X-CSRFToken:"
        // followed directly by a break matches only an empty value.
        const char* token_line;
        const char* cookie_line;
    };
    // With a csrftoken cookie the header repeats its value. With only a session cookie the header
    // is sent empty and the cookie still goes back. With no cookie at all the header is empty and
    // there is no Cookie line, which the null pointer stands for.
    const Case cases[] = {
        {"200 OK\r\nSet-Cookie: csrftoken=abc123; Path=/", "\r\nX-CSRFToken: abc123\r\n",
         "\r\nCookie: csrftoken=abc123\r\n"},
        {"200 OK\r\nSet-Cookie: sessionid=s1; Path=/", "\r\nX-CSRFToken:\r\n", "\r\nCookie: sessionid=s1\r\n"},
        {"200 OK", "\r\nX-CSRFToken:\r\n", nullptr},
    };
    for (const auto& c : cases) {
        tools::RawHttpsCapture capture(certificates().server_cert, certificates().server_key, c.answer);
        BaseRequest request(capture.base_url(), "/device/register/", RequestType::POST);
        request.set_authentication("tok");
        request.set_body({{"serial_no", "A123456789"}});
        request.get_csrf_token();
        EXPECT_EQ(request.send_request().first, 200);
        const auto raw = capture.requests();
        ASSERT_EQ(raw.size(), 2u) << c.answer;
        // The fetch is a GET even though the request itself is a POST. The 27 characters stop just
        // before the HTTP version, so the test does not depend on it.
        EXPECT_EQ(raw[0].substr(0, 27), "GET /device/register/ HTTP/");
        EXPECT_THAT(raw[0], Not(HasSubstr("X-CSRFToken")));
        EXPECT_THAT(raw[0], Not(HasSubstr("Cookie")));
        EXPECT_EQ(raw[1].substr(0, 28), "POST /device/register/ HTTP/");
        EXPECT_THAT(raw[1], HasSubstr(c.token_line)) << c.answer;
        if (c.cookie_line != nullptr) {
            EXPECT_THAT(raw[1], HasSubstr(c.cookie_line)) << c.answer;
        } else {
            EXPECT_THAT(raw[1], Not(HasSubstr("Cookie"))) << c.answer;
        }
        // The blank line ends the headers, so this also shows that the body follows them directly.
        EXPECT_THAT(raw[1], HasSubstr("\r\n\r\nserial_no=A123456789"));
    }
}

TEST_F(BaseRequestOverHttps, WithoutTheCookieTheServiceDecides) {
    cloud().set_firmware("1.0.0", {1, 2, 3});
    cloud().set_csrf_cookie(false);
    BaseRequest request(base_url(), "/firmware/qv-module/latest", RequestType::GET);
    request.set_authentication(token().access_token);
    request.get_csrf_token();
    // The header is present with an empty value, not absent, so reading it through find works here
    // too.
    EXPECT_EQ(*request.headers().find("X-CSRFToken"), "");
    // Without a cookie the local cloud cannot tell this GET from a first
    // fetch, and answers it.
    EXPECT_EQ(request.send_request().first, 200);
    // The cookie setting belongs to the cloud, which outlives this request, so it is switched back
    // on.
    cloud().set_csrf_cookie(true);
    const auto sent = requests_to("GET", "/firmware/qv-module/latest");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_FALSE(sent[1].has_header("Cookie"));
}

TEST_F(BaseRequestOverHttps, CsrfTokenNotMatchingItsCookieIsRefused) {
    cloud().set_firmware("1.0.0", {1, 2, 3});
    BaseRequest request(base_url(), "/firmware/qv-module/latest", RequestType::GET);
    request.set_authentication(token().access_token);
    request.get_csrf_token();
    // Only the header is overwritten; the cookie keeps the fetched value, and the service refuses
    // the pair because the two differ.
    request.set_auth_header({{"X-CSRFToken", "forged"}});
    EXPECT_EQ(request.send_request().first, 403);
}

TEST_F(BaseRequestOverHttps, NoCookieOutlivesItsBuilder) {
    cloud().set_firmware("1.0.0", {1, 2, 3});
    for (int i = 0; i < 2; ++i) {
        BaseRequest request(base_url(), "/firmware/qv-module/latest", RequestType::GET);
        request.set_authentication(token().access_token);
        request.get_csrf_token();
        EXPECT_EQ(request.send_request().first, 200);
    }
    const auto sent = requests_to("GET", "/firmware/qv-module/latest");
    // Two rounds of fetch and send make four requests. Index 2 is the second builder's fetch: a
    // cookie there would mean that cookies are shared between builders.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_FALSE(sent[2].has_header("Cookie"));
    EXPECT_NE(sent[1].header("X-CSRFToken"), sent[3].header("X-CSRFToken"));
}

TEST_F(BaseRequestOverHttps, LocalCloudRefusesRequestsWithoutExactlyTheirHeaders) {
    cloud().set_firmware("1.0.0", {1, 2, 3});
    // The lambdas below capture this token by reference and run later, inside the loop, so it has
    // to outlive the table.
    const AuthenticationToken held = token();
    struct Case {
        RequestType method;
        std::string path;
        std::function<void(BaseRequest&)> arrange;
        const char* problem;
    };
    const Case cases[] = {
        {RequestType::POST, "/user/token/refresh/",
         [&](BaseRequest& r) {
             r.set_authentication(held.access_token);
             r.set_body({{"access_token", held.access_token}, {"refresh_token", held.refresh_token}});
             // The refresh would be accepted with the bearer token and body alone; the added key
             // is the one thing wrong with it.
             r.set_api_key(client_id);
         },
         "unexpected header X-API-KEY"},
        {RequestType::GET, "/packages/qv-module-1.0.0.qv",
         [&](BaseRequest& r) { r.set_authentication(held.access_token); }, "unexpected header Authorization"},
        {RequestType::GET, "/user/profile/",
         [&](BaseRequest& r) {
             r.set_authentication(held.access_token);
             r.set_content_type("application/x-www-form-urlencoded");
         },
         "a content type without a body"},
        {RequestType::POST, "/user/login/",
         [&](BaseRequest& r) {
             r.set_body({{"email", email}, {"password", password}});
             // sign_request is left out on purpose, so the key arrives without a signature.
             r.set_api_key(client_id);
         },
         "missing header SIGNATURE"},
        {RequestType::POST, "/device/register/",
         [&](BaseRequest& r) {
             // get_csrf_token is not called, so the registration arrives without the token header
             // it needs.
             r.set_authentication(held.access_token);
             r.set_body({{"device_type", "qv-module"}, {"serial_no", "A123456789"}, {"mac_address", ""}});
         },
         "missing header X-CSRFToken"},
    };
    for (const auto& c : cases) {
        BaseRequest request(base_url(), c.path, c.method);
        c.arrange(request);
        EXPECT_EQ(request.send_request().first, 400) << c.path;
        // ElementsAre with a single matcher asks for exactly one violation, so a case that breaks
        // a second rule by accident fails as well.
        EXPECT_THAT(cloud().violations(), ElementsAre(HasSubstr(c.problem))) << c.path;
        // Without this the next case would find the earlier violation in the list next to its own.
        cloud().clear_violations();
    }
}

TEST_F(BaseRequestOverHttps, SendGetJoinsThePathAndUnescapedQueryToTheBaseAddress) {
    // The path is left empty because send_get brings its own; the slash between the two comes from
    // the base address.
    BaseRequest request(base_url() + "/", "", RequestType::GET);
    request.set_auth_header({{"Access-Token", token().access_token}});
    const auto [status, body] = request.send_get("api/v1/type/list/", {{"a", "1"}, {"b", "2"}});
    EXPECT_EQ(status, 200);
    const auto sent = cloud().requests();
    ASSERT_EQ(sent.size(), 1u);
    // The parameters are appended in the order given, the first after a question mark and the
    // second after an ampersand.
    EXPECT_EQ(sent[0].target, "/api/v1/type/list/?a=1&b=2");
}

TEST_F(BaseRequestOverHttps, EveryStatusIsReturnedUnchanged) {
    // 301 is in the list because a redirect must come back as it is instead of being followed. The
    // error statuses do not throw either, so judging the status is left to the caller.
    for (int status : {201, 301, 400, 404, 418, 500, 503}) {
        cloud().queue_answer("GET", "/user/profile/", {status, "{\"x\":1}"});
        BaseRequest request(base_url(), "/user/profile/", RequestType::GET);
        request.set_authentication(token().access_token);
        const auto answer = request.send_request();
        EXPECT_EQ(answer.first, status);
        EXPECT_EQ(answer.second, "{\"x\":1}");
    }
}

TEST_F(BaseRequestOverHttps, LatinOneAnswerIsDecodedToUtf8) {
    cloud().queue_answer("GET", "/user/profile/",
                         {200, "{\"n\":\"\xE6r\xF8\"}", "application/json; charset=ISO-8859-1"});
    BaseRequest request(base_url(), "/user/profile/", RequestType::GET);
    request.set_authentication(token().access_token);
    // The charset in the content type decides the decoding: the single bytes E6 and F8 become the
    // pairs C3 A6 and C3 B8.
    EXPECT_EQ(request.send_request().second, "{\"n\":\"\xC3\xA6r\xC3\xB8\"}");
}

TEST_F(BaseRequestOverHttps, HeaderValueWithALineBreakIsNeverSent) {
    BaseRequest request(base_url(), "/user/profile/", RequestType::GET);
    // The value is accepted here and refused only by send_request. If it were sent, the text after
    // the line break would arrive as a header of its own.
    request.set_authentication("tok\r\nX-Injected: 1");
    try {
        request.send_request();
        FAIL() << "sent";
    } catch (const CloudError& e) {
        // The error may say that a header is bad but must not repeat its value, which here holds
        // the token.
        EXPECT_TRUE(holds_none_of(e.what(), {"tok", "Injected"}));
    }
    EXPECT_THAT(cloud().requests(), IsEmpty());
}

TEST_F(BaseRequestOverHttps, UnreachableServiceIsATransportFailureWithoutSecrets) {
    int closed_port = 0;
    {
        tools::LocalCloud other(
            tools::LocalCloudSettings::from_build_settings(certificates().server_cert, certificates().server_key));
        other.start();
        // A second cloud is started only to obtain a port number. It is destroyed at the end of
        // the block, so nothing is listening on that port when the request is sent.
        closed_port = other.port();
    }
    BaseRequest request("https://127.0.0.1:" + std::to_string(closed_port), "/user/login/", RequestType::POST);
    request.set_body({{"email", email}, {"password", password}});
    request.set_api_key(client_id);
    request.sign_request(client_secret);
    try {
        request.send_request();
        FAIL() << "no failure";
    } catch (const CloudError& e) {
        EXPECT_THAT(e.what(), HasSubstr("cannot connect"));
        // The signature is taken from the request itself, as its value depends on when it was
        // signed.
        EXPECT_TRUE(
            holds_none_of(e.what(), {password, client_id, client_secret, *request.headers().find("SIGNATURE")}));
    }
}

TEST_F(BaseRequestOverHttps, HangLongerThanTheTimeOutIsATransportFailure) {
    TransportOptions quick = trusting_options();
    quick.stall_timeout = std::chrono::seconds(1);
    cloud().queue_answer("GET", "/user/profile/", {200, "{}", "application/json", std::chrono::seconds(10)});
    // The fourth argument gives this one request its own transport options and leaves the defaults
    // alone.
    BaseRequest request(base_url(), "/user/profile/", RequestType::GET, quick);
    request.set_authentication(token().access_token);
    const auto start = std::chrono::steady_clock::now();
    try {
        request.send_request();
        FAIL() << "no failure";
    } catch (const CloudError& e) {
        EXPECT_THAT(e.what(), HasSubstr("no answer in time"));
    }
    // The answer is held back for ten seconds, so ending within five shows that the one second
    // limit stopped the wait and not the answer coming in.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(BaseRequestOverHttps, ServerCertificateFromAnUntrustedCaIsRefused) {
    tools::LocalCloud impostor(tools::LocalCloudSettings::from_build_settings(certificates().untrusted_server_cert,
                                                                              certificates().untrusted_server_key));
    impostor.start();
    // The impostor knows the same account and password, so nothing but its certificate stands in
    // the way of a sign-in.
    impostor.add_account(tools::Account{email, "jo", password, "Jo", "Smith", std::nullopt});
    BaseRequest request(impostor.base_url(), "/user/login/", RequestType::POST);
    request.set_body({{"email", email}, {"password", password}});
    try {
        request.send_request();
        FAIL() << "trusted";
    } catch (const CloudError& e) {
        EXPECT_THAT(e.what(), HasSubstr("certificate"));
    }
    // The connection is given up before the request goes out, so the password in the body never
    // reaches the impostor.
    EXPECT_THAT(impostor.requests(), IsEmpty());
}

TEST_F(BaseRequestOverHttps, WithoutTheExtraCaOnlyTheSystemStoreIsTrusted) {
    TransportOptions system_only = trusting_options();
    // With the extra CA file cleared only the system's own certificates count, and the local
    // cloud's is not vouched for by them. This also shows that the other tests connect because of
    // that file and not because checking is off.
    system_only.extra_ca_file.clear();
    BaseRequest request(base_url(), "/user/profile/", RequestType::GET, system_only);
    EXPECT_THROW(request.send_request(), CloudError);
    EXPECT_THAT(cloud().requests(), IsEmpty());
}

}  // namespace
}  // namespace ovrel::test
