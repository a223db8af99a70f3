/*
 * Drives AuthenticationRequest over HTTPS against the local cloud, through sign-in, token refresh
 * and profile. The calls return a result paired with an optional token or profile, while an answer
 * that cannot make a token and a broken transport surface as CloudError. A test sets up the
 * service through cloud(), calls the client and then looks at the requests the service recorded.
 * Account states set on the cloud outlast a single call, so a test that changes them puts them
 * back.
 */
#include "cloud/api/authentication_request.h"
#include "cloud/cloud_error.h"
#include "cloud/data/user.h"
#include "ovrel/build_settings.h"
#include "tests/support/local_cloud_fixture.h"

namespace ovrel::test {
namespace {

using ::testing::HasSubstr;
using R = AuthenticationRequestResult;

class Authentication : public LocalCloudTest {
protected:
    // base_url() is called while the fixture object is being built, before SetUp runs, so the
    // cloud's address has to be known by then.
    AuthenticationRequest client{base_url(), std::string(build_settings::client_id),
                                 std::string(build_settings::client_secret)};
};

TEST_F(Authentication, SignInByEmailOrUserNameGivesATokenTheServiceKnows) {
    const auto [result, token] = client.login_with_email(email, password);
    EXPECT_EQ(result, R::SuccessfullyLoggedIn);
    ASSERT_TRUE(token);
    // The service itself is asked, so a token that was merely parsed without error is not enough.
    EXPECT_TRUE(cloud().token_is_valid(token->access_token));
    EXPECT_FALSE(token->refresh_token.empty());
    EXPECT_FALSE(token->is_expired());

    const auto by_name = client.login_with_username("jo", password);
    EXPECT_EQ(by_name.first, R::SuccessfullyLoggedIn);
    ASSERT_TRUE(by_name.second);
    EXPECT_TRUE(cloud().token_is_valid(by_name.second->access_token));

    // The requests are kept in the order they arrived: the first is the sign-in by email, the
    // second the one by user name.
    const auto sent = requests_to("POST", "/user/login/");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].header("X-API-KEY"), std::string(build_settings::client_id));
    EXPECT_EQ(sent[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_FALSE(sent[0].has_header("Authorization"));
    // The 12 characters are "username=jo&"; the closing ampersand shows that the name ends there
    // and another field follows.
    EXPECT_EQ(sent[1].body.substr(0, 12), "username=jo&");
}

TEST_F(Authentication, SignInStatusesMapTo404OrUnknownError) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string email;
        std::string password;
        R result;
    };
    // Only the missing account has a result of its own. The other refusals, a server error and an
    // unreadable answer all give UnknownError, so the result alone cannot tell a caller which of
    // them happened.
    const Case cases[] = {
        {"no such account", [] {}, "nobody@example.com", password, R::AccountDoesNotExists},
        {"401 wrong password", [] {}, email, "wrong", R::UnknownError},
        {"403 unverified", [] { cloud().set_account_state(email, tools::Account::State::email_unverified); }, email,
         password, R::UnknownError},
        {"451 new terms", [] { cloud().set_account_state(email, tools::Account::State::terms_changed); }, email,
         password, R::UnknownError},
        {"500",
         [] {
             // The email and password are right in this case, so only the queued answer can make
             // the sign-in fail.
             cloud().queue_answer("POST", "/user/login/", {500, "{\"detail\":\"boom\"}"});
         },
         email, password, R::UnknownError},
        {"200 not JSON",
         [] {
             cloud().queue_answer("POST", "/user/login/", {200, "<html>ok</html>", "text/html"});
         },
         email, password, R::UnknownError},
    };
    for (const auto& c : cases) {
        c.arrange();
        const auto [result, token] = client.login_with_email(c.email, c.password);
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_FALSE(token) << c.name;
        // The state is held by the cloud, not by the client, so without this an unverified account
        // would carry over into the following cases.
        cloud().set_account_state(email, tools::Account::State::active);
    }
}

TEST_F(Authentication, SuccessfulAnswerThatCannotMakeATokenIsRaised) {
    // These bodies are valid JSON without a usable token: no payload, a payload with an empty
    // expiry and no refresh token, and an array. They throw, whereas the 200 answer that is not
    // JSON at all gives UnknownError.
    const char* bodies[] = {
        R"({"data":{}})",
        R"({"payload":{"access_token":"a","expire_at":""}})",
        R"([1,2])",
    };
    for (const char* body : bodies) {
        cloud().queue_answer("POST", "/user/login/", {200, body});
        EXPECT_THROW(client.login_with_email(email, password), CloudError) << body;
    }
}

TEST_F(Authentication, RefreshReturnsANewTokenAndLeavesTheGivenOneAlone) {
    AuthenticationToken held = client.login_with_email(email, password).second.value();
    const AuthenticationToken before = held;
    cloud().clear_requests();

    const auto [result, renewed] = client.refresh_token(held);
    EXPECT_EQ(result, R::SuccessfullyLoggedIn);
    ASSERT_TRUE(renewed);
    // refresh_token hands back a new token and leaves the old one to the caller, who has to apply
    // it with updateAuthToken as done below.
    EXPECT_EQ(held.access_token, before.access_token);
    EXPECT_EQ(held.refresh_token, before.refresh_token);
    EXPECT_EQ(held.expiry_date, before.expiry_date);
    EXPECT_NE(renewed->access_token, before.access_token);

    const auto sent = requests_to("POST", "/user/token/refresh/");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + before.access_token);
    // The refresh proves itself with the bearer token alone; the local cloud counts an X-API-KEY
    // on this path as a violation.
    for (const char* absent : {"X-API-KEY", "SIGNATURE", "TIMESTAMP", "X-CSRFToken", "Cookie"}) {
        EXPECT_FALSE(sent[0].has_header(absent)) << absent;
    }
    EXPECT_EQ(sent[0].body, "access_token=" + before.access_token + "&refresh_token=" + before.refresh_token);

    held.updateAuthToken(*renewed);
    EXPECT_TRUE(cloud().token_is_valid(held.access_token));
    // The service drops the old access token on refresh, so a caller that ignores the renewed one
    // is left holding a token that no longer works.
    EXPECT_FALSE(cloud().token_is_valid(before.access_token));
}

TEST_F(Authentication, FailedRefreshGivesNothing) {
    AuthenticationToken held = token();
    // The access token stays as issued, so the wrong refresh token is the only reason for the
    // refusal.
    held.refresh_token = "not-the-right-one";
    const auto [result, renewed] = client.refresh_token(held);
    EXPECT_EQ(result, R::UnknownError);
    EXPECT_FALSE(renewed);
    EXPECT_EQ(client.refresh_token(unknown_token()).first, R::UnknownError);
}

TEST_F(Authentication, ProfileFillsTheUser) {
    // The fields start out empty, so the values checked below can only have come from the profile.
    User user(std::map<std::string, std::string>{
        {"username", ""}, {"first_name", ""}, {"last_name", ""}, {"email", ""}, {"profile_img_url", ""}});
    const auto [result, profile] = client.get_user_profile(token());
    ASSERT_EQ(result, R::SuccessfullyLoggedIn);
    ASSERT_TRUE(profile);
    user.update_userdata(*profile);
    EXPECT_EQ(user.username, "jo");
    EXPECT_EQ(user.email, email);
    EXPECT_EQ(user.profile_image_url, "https://img.example/jo.png");

    const auto sent = requests_to("GET", "/user/profile/");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].body.empty());
    // A GET without a body must not name a content type; the local cloud counts that as a
    // violation.
    EXPECT_FALSE(sent[0].has_header("Content-Type"));
    EXPECT_EQ(client.get_user_profile(unknown_token()).first, R::UnknownError);
}

TEST_F(Authentication, ProfileWithoutImageFailsAfterTheEarlierFieldsWereWritten) {
    // The last member is the profile image, and leaving it out is what makes the update fail.
    cloud().add_account(tools::Account{"ann@example.com", "ann", "pw", "Ann", "Lee", std::nullopt});
    const AuthenticationToken ann(nlohmann::json::parse(cloud().issue_token_json("ann@example.com")));
    // The user starts with another person's details, so a field that was written can be told from
    // one that was not.
    User user(nlohmann::json{{"username", "jo"},
                             {"first_name", "Jo"},
                             {"last_name", "Smith"},
                             {"email", email},
                             {"profile_img_url", "jo.png"}});
    const auto [result, profile] = client.get_user_profile(ann);
    ASSERT_EQ(result, R::SuccessfullyLoggedIn);
    // The update is not all or nothing. The image comes last, so when it is missing the names and
    // the email are already Ann's while the image is still jo.png. A caller that catches the error
    // must not take the user for unchanged.
    EXPECT_THROW(user.update_userdata(*profile), CloudError);
    EXPECT_EQ(user.username, "ann");
    EXPECT_EQ(user.first_name, "Ann");
    EXPECT_EQ(user.last_name, "Lee");
    EXPECT_EQ(user.email, "ann@example.com");
    EXPECT_EQ(user.profile_image_url, "jo.png");
}

TEST_F(Authentication, TransportFailureTextCarriesNoSecret) {
    TransportOptions quick = trusting_options();
    quick.stall_timeout = std::chrono::seconds(1);
    // The client is given no transport options of its own, so the one second limit goes in through
    // the defaults; the queued answer takes ten seconds.
    ScopedTransportDefaults scoped(quick);
    cloud().queue_answer("POST", "/user/login/", {200, "{}", "application/json", std::chrono::seconds(10)});
    try {
        client.login_with_email(email, password);
        FAIL() << "no failure";
    } catch (const CloudError& e) {
        // The failed request carried the password, so the error text must not quote what was sent.
        EXPECT_TRUE(holds_none_of(
            e.what(), {password, std::string(build_settings::client_secret), std::string(build_settings::client_id)}));
    }
}

}  // namespace
}  // namespace ovrel::test
