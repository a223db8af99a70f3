#include "app/gui/login_dialog.h"
#include "app/gui/startup_services.h"
#include "module_link/cfg.h"
#include "tests/gui/gui_test_support.h"

#include <wx/button.h>
#include <wx/hyperlink.h>
#include <wx/textctrl.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

namespace ovrel::gui::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr long info = wxOK | wxICON_INFORMATION;

// What the scripted cloud answers to one call: a result, or a thrown failure.
struct Answer {
    std::optional<SignInResult> result;  // nothing: throws
};
const Answer throws{std::nullopt};
Answer gives(SignInResult r) { return Answer{r}; }

class LoginDialogTest : public ::testing::Test {
protected:
    void SetUp() override { cfg::LOGGED_IN = false; }
    void TearDown() override { cfg::LOGGED_IN = false; }

    SignInService scripted(Answer login, Answer profile) {
        SignInService service;
        service.login_with_email = [this, login](const std::string& email, const std::string& password) {
            calls.push_back("login " + email + " " + password);
            if (!login.result) throw std::runtime_error("connection refused");
            return *login.result;
        };
        service.get_user_profile = [this, profile] {
            calls.push_back("profile");
            if (!profile.result) throw std::runtime_error("timed out");
            return *profile.result;
        };
        return service;
    }

    MessageRecorder recorder;
    std::vector<std::string> calls;
    ModalDriver<LoginDialog> driver;
};

TEST_F(LoginDialogTest, ControlsAndLimits) {
    LoginDialog dialog(nullptr, -1, "ignored", scripted(gives(SignInResult::UnknownError), throws), recorder.fn());
    EXPECT_EQ(dialog.GetTitle(), "Installer Login");
    EXPECT_EQ(dialog.login->GetLabel(), "Login");
    EXPECT_EQ(dialog.login->GetId(), ID_LOGIN());
    EXPECT_EQ(dialog.login->GetBackgroundColour(), wxColour(51, 153, 255));
    EXPECT_EQ(dialog.login->GetForegroundColour(), *wxWHITE);
    EXPECT_EQ(dialog.link->GetLabel(), "Signup");
    EXPECT_TRUE(dialog.password->HasFlag(wxTE_PASSWORD));
    EXPECT_EQ(max_length(dialog.password), 16);
    EXPECT_EQ(max_length(dialog.email), 0);
}

TEST_F(LoginDialogTest, OutcomesOfOnePress) {
    using R = SignInResult;
    const Message check_account{"Please check account details and connection\n", "Failed login", info};
    const Message network{"Please check network connection\n", "Failed login", info};
    struct Case {
        const char* name;
        Answer login;
        Answer profile;
        std::vector<Message> messages;
        bool logged_in;
        bool profile_asked;
    };
    const Case cases[] = {
        {"signed in", gives(R::SuccessfullyLoggedIn), gives(R::SuccessfullyLoggedIn), {}, true, true},
        {"no profile",
         gives(R::SuccessfullyLoggedIn),
         gives(R::AccountDoesNotExists),
         {{"Could not get user info\n", "Check you network connection and try again", info}},
         false,
         true},
        {"profile unknown error", gives(R::SuccessfullyLoggedIn), gives(R::UnknownError), {}, false, true},
        {"profile needs sign-in",
         gives(R::SuccessfullyLoggedIn),
         gives(R::LoginRequired),
         {{"Could not get user info\n", "User not logged in", info}},
         false,
         true},
        {"profile fetch fails", gives(R::SuccessfullyLoggedIn), throws, {network}, true, true},
        {"no such account", gives(R::AccountDoesNotExists), throws, {check_account}, false, false},
        {"refused", gives(R::UnknownError), throws, {check_account}, false, false},
        {"terms changed",
         gives(R::TermsAndCOnditionsChanged),
         throws,
         {{"Please check the accept the new OvrelCloud Terms and conditions before proceeding\n", "Failed login",
           info}},
         false,
         false},
        {"no network", throws, throws, {network}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cfg::LOGGED_IN = false;
        calls.clear();
        MessageRecorder messages;
        LoginDialog dialog(nullptr, -1, "", scripted(c.login, c.profile), messages.fn());
        driver.then([](LoginDialog& d) {
            d.email->SetValue(" installer@example.com");
            d.password->SetValue("s3cret pass");
            click(d.login);
        });

        EXPECT_EQ(dialog.ShowModal(), wxID_OK);  // whatever the outcome

        EXPECT_EQ(messages.messages(), c.messages);
        EXPECT_EQ(cfg::LOGGED_IN.load(), c.logged_in);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls[0], "login  installer@example.com s3cret pass");  // as typed, blank included
        EXPECT_EQ(calls.size() == 2, c.profile_asked);
        EXPECT_EQ(dialog.EMAIL, " installer@example.com");
    }
}

TEST_F(LoginDialogTest, EmptyFieldsAreSentAsTheyAre) {
    LoginDialog dialog(nullptr, -1, "", scripted(gives(SignInResult::UnknownError), throws), recorder.fn());
    driver.then([](LoginDialog& d) { click(d.login); });
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    EXPECT_THAT(calls, ElementsAre("login  "));
    EXPECT_THAT(recorder.texts(), ElementsAre("Please check account details and connection\n"));
}

TEST_F(LoginDialogTest, ClosingTheDialogSignsNothingIn) {
    LoginDialog dialog(nullptr, -1, "",
                       scripted(gives(SignInResult::SuccessfullyLoggedIn), gives(SignInResult::SuccessfullyLoggedIn)),
                       recorder.fn());
    driver.then([](LoginDialog& d) {
        d.email->SetValue("installer@example.com");
        close_box(&d);
    });
    EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL);
    EXPECT_THAT(calls, IsEmpty());
    EXPECT_FALSE(cfg::LOGGED_IN);
    EXPECT_THAT(recorder.messages(), IsEmpty());
}

TEST_F(LoginDialogTest, SignInLoopShowsFreshDialogsUntilSignedIn) {
    int login_presses = 0;
    SignInService service;
    service.login_with_email = [&](const std::string&, const std::string&) {
        return ++login_presses == 1 ? SignInResult::AccountDoesNotExists : SignInResult::SuccessfullyLoggedIn;
    };
    service.get_user_profile = [] { return SignInResult::SuccessfullyLoggedIn; };
    std::vector<std::string> emails_seen;
    driver.then([](LoginDialog& d) { close_box(&d); })
        .then([&](LoginDialog& d) {
            emails_seen.push_back(to_utf8(d.email->GetValue()));
            d.email->SetValue("wrong@example.com");
            click(d.login);
        })
        .then([&](LoginDialog& d) {
            emails_seen.push_back(to_utf8(d.email->GetValue()));  // a fresh dialog: empty again
            d.email->SetValue("right@example.com");
            click(d.login);
        });

    run_sign_in_loop(nullptr, recorder.fn(), service);

    EXPECT_TRUE(cfg::LOGGED_IN);
    EXPECT_EQ(driver.handled(), 3);
    EXPECT_THAT(emails_seen, ElementsAre("", ""));
    EXPECT_THAT(recorder.texts(), ElementsAre("Please check account details and connection\n"));
}

}  // namespace
}  // namespace ovrel::gui::test
