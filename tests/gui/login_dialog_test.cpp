/*
 * Drives the sign-in dialog and the loop that reopens it, with the cloud, the message boxes and
 * the quit question replaced by functions that follow a script and record what reached them. A
 * test builds a service from canned answers, queues steps on the modal driver, and only then calls
 * ShowModal or the loop, because that call returns only after the dialog has ended. The queued
 * steps act on the live dialog from inside it. Afterwards the test compares the recorded calls,
 * messages and questions, and the global cfg::LOGGED_IN, with what it expects.
 */
#include "app/gui/login_dialog.h"
#include "app/gui/startup_services.h"
#include "module_link/cfg.h"
#include "tests/gui/gui_test_support.h"

#include <wx/button.h>
#include <wx/hyperlink.h>
#include <wx/textctrl.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <ostream>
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
// An empty result makes the scripted call throw, which is how the tests play a lost connection.
const Answer throws{std::nullopt};
Answer gives(SignInResult r) { return Answer{r}; }

// Answers the quit question from a script, and records each time it was asked.
struct QuitQuestions {
    // The returned function holds a pointer to this object, so the object must stay in place for
    // as long as a dialog may ask. An unexpected question fails the test but is still answered No,
    // so the run carries on to its other checks.
    QuestionFn fn() {
        return [this](const wxString& text, const wxString& caption, wxWindow*) {
            // The callback is given no style, so the yes/no style is filled in here to make the
            // record comparable with a whole Message such as quit_asked.
            asked.push_back({to_utf8(text), to_utf8(caption), wxYES_NO | wxICON_QUESTION});
            if (answers.empty()) {
                ADD_FAILURE() << "asked with no answer queued";
                return false;
            }
            const bool yes = answers.front();
            answers.pop_front();
            return yes;
        };
    }
    std::deque<bool> answers;  // true: Yes
    std::vector<Message> asked;
};

const Message quit_asked{"Quit Ovrel Control Config Tool?\n", "Installer Login", wxYES_NO | wxICON_QUESTION};

// Enter pressed in a field, as the toolkit reports it.
void press_enter(wxTextCtrl* field) {
    // The event is made by hand and skips the native field, so it would arrive even if the field
    // lacked wxTE_PROCESS_ENTER. That flag is therefore checked separately in ControlsAndLimits.
    wxCommandEvent event(wxEVT_TEXT_ENTER, field->GetId());
    event.SetEventObject(field);
    event.SetString(field->GetValue());
    field->ProcessWindowEvent(event);
}

// Escape pressed while the dialog has the keyboard.
void press_escape(wxWindow* window) {
    // A char hook event reaches the window before ordinary key handling, so the dialog can act on
    // Escape whichever control has the focus.
    wxKeyEvent event(wxEVT_CHAR_HOOK);
    event.m_keyCode = WXK_ESCAPE;
    event.SetEventObject(window);
    window->ProcessWindowEvent(event);
}

class LoginDialogTest : public ::testing::Test {
protected:
    // The flag is global and outlives a test, so it is cleared on both sides: no test starts
    // signed in because of an earlier one, and none leaves it set for the next.
    void SetUp() override { cfg::LOGGED_IN = false; }
    void TearDown() override { cfg::LOGGED_IN = false; }

    // Builds a service whose two calls give the same answer each time. The answers are copied into
    // the lambdas, but the calls are logged through the fixture, so the service must not be used
    // after the test ends.
    SignInService scripted(Answer login, Answer profile) {
        SignInService service;
        service.login_with_email = [this, login](const std::string& email, const std::string& password) {
            // Logged before the answer is looked at, so an attempt that throws is recorded too.
            // Single blanks join the parts: two empty fields give "login" followed by two blanks.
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
    QuitQuestions questions;
    std::vector<std::string> calls;
    ModalDriver<LoginDialog> driver;
};

TEST_F(LoginDialogTest, ControlsAndLimits) {
    // The title argument is deliberately unlike the expected title, which shows that the dialog
    // sets its own.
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
    // Without it the native field swallows Enter and no event comes.
    EXPECT_TRUE(dialog.password->HasFlag(wxTE_PROCESS_ENTER));
    // An ordinary address shows whole, without scrolling in the field.
    const wxString address = "firstname.lastname@example.com";
    // The text is measured in the field's own font, so the check does not depend on which font the
    // desktop supplies.
    EXPECT_GE(dialog.email->GetClientSize().GetWidth(), dialog.email->GetTextExtent(address).GetWidth());
    EXPECT_TRUE(dialog.email->IsEmpty());

    // Tab goes as the dialog shows them: the fields, then Signup, left of Login.
    const wxWindowList& children = dialog.GetChildren();
    // Tab order in wxWidgets follows the order of the child list, so an index here stands for a
    // place in the tab sequence. The list looks up non-const pointers, hence the cast; nothing is
    // modified.
    const auto position = [&children](const wxWindow* window) {
        return children.IndexOf(const_cast<wxWindow*>(window));
    };
    EXPECT_LT(position(dialog.email), position(dialog.password));
    EXPECT_LT(position(dialog.password), position(dialog.link));
    EXPECT_LT(position(dialog.link), position(dialog.login));
    EXPECT_LT(dialog.link->GetPosition().x, dialog.login->GetPosition().x);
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
    // Where the login does not succeed, the profile answer is `throws` and profile_asked is false:
    // a profile request made anyway would show up as a second entry in calls.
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
        // SetUp runs once for the whole test, not once per row, so the flag and the call log are
        // reset here. Otherwise the first row's successful sign-in would leak into the next.
        cfg::LOGGED_IN = false;
        calls.clear();
        // A recorder of its own for each row, so the messages compared below come from this row
        // alone.
        MessageRecorder messages;
        LoginDialog dialog(nullptr, -1, "", scripted(c.login, c.profile), messages.fn());
        // Must be queued before ShowModal, which blocks. The driver is shared by all rows, so each
        // row queues exactly one step for its one dialog.
        driver.then([](LoginDialog& d) {
            d.email->SetValue(" installer@example.com");
            d.password->SetValue("s3cret pass");
            click(d.login);
        });

        EXPECT_EQ(dialog.ShowModal(), wxID_OK);  // whatever the outcome

        EXPECT_EQ(messages.messages(), c.messages);
        EXPECT_EQ(cfg::LOGGED_IN.load(), c.logged_in);
        // Stops the test here if no call was made, because the next check reads the first entry.
        ASSERT_FALSE(calls.empty());
        // Of the two blanks after "login", one is the log's separator and the other was typed
        // before the address.
        EXPECT_EQ(calls[0], "login  installer@example.com s3cret pass");  // as typed, blank included
        EXPECT_EQ(calls.size() == 2, c.profile_asked);
        // The dialog object outlives its modal run, so the address it kept can still be read.
        EXPECT_EQ(dialog.EMAIL, " installer@example.com");
    }
}

TEST_F(LoginDialogTest, EmptyFieldsAreSentAsTheyAre) {
    LoginDialog dialog(nullptr, -1, "", scripted(gives(SignInResult::UnknownError), throws), recorder.fn());
    driver.then([](LoginDialog& d) { click(d.login); });
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    // The blanks are the log's two separators with an empty address and an empty password around
    // the second, so the service was called even with nothing typed.
    EXPECT_THAT(calls, ElementsAre("login  "));
    EXPECT_THAT(recorder.texts(), ElementsAre("Please check account details and connection\n"));
}

TEST_F(LoginDialogTest, EnterInThePasswordFieldSignsIn) {
    LoginDialog dialog(nullptr, -1, "",
                       scripted(gives(SignInResult::SuccessfullyLoggedIn), gives(SignInResult::SuccessfullyLoggedIn)),
                       recorder.fn(), questions.fn());
    // Login is never clicked here, so the two calls below can only come from Enter.
    driver.then([](LoginDialog& d) {
        d.email->SetValue("installer@example.com");
        d.password->SetValue("s3cret");
        press_enter(d.password);
    });
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    EXPECT_THAT(calls, ElementsAre("login installer@example.com s3cret", "profile"));
    EXPECT_TRUE(cfg::LOGGED_IN);
}

// Closing signs nothing in and asks whether to quit: No leaves the dialog up
// with what was typed, Yes ends it for good.
TEST_F(LoginDialogTest, ClosingAsksWhetherToQuit) {
    const struct {
        const char* name;
        std::function<void(LoginDialog&)> close;
    } cases[] = {
        {"close box", [](LoginDialog& d) { close_box(&d); }},
        {"Escape", [](LoginDialog& d) { press_escape(&d); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigning over the member drops leftover answers and old records while keeping its
        // address, which is what the function handed to the dialog points to.
        questions = QuitQuestions();
        // The first attempt to close is answered No and the second Yes, so one dialog goes through
        // both outcomes.
        questions.answers = {false, true};
        LoginDialog dialog(
            nullptr, -1, "",
            scripted(gives(SignInResult::SuccessfullyLoggedIn), gives(SignInResult::SuccessfullyLoggedIn)),
            recorder.fn(), questions.fn());
        // Starts false so that the check below also fails if the second step never runs.
        bool up_after_no = false;
        std::string email_after_no;
        driver
            .then([&](LoginDialog& d) {
                d.email->SetValue("installer@example.com");
                c.close(d);
            })
            .then([&](LoginDialog& d) {
                // Comparing addresses proves that this is the same dialog still running, not a new
                // one opened in its place.
                up_after_no = d.IsModal() && &d == &dialog;
                email_after_no = to_utf8(d.email->GetValue());
                c.close(d);
            });
        // Quitting has its own return code, whereas a press of Login ends with wxID_OK whatever
        // the outcome.
        EXPECT_EQ(dialog.ShowModal(), sign_in_quit);
        EXPECT_TRUE(up_after_no);
        EXPECT_EQ(email_after_no, "installer@example.com");
        EXPECT_THAT(questions.asked, ElementsAre(quit_asked, quit_asked));
        // The service would have accepted a sign-in, so an empty log shows that closing never
        // reached it.
        EXPECT_THAT(calls, IsEmpty());
        EXPECT_FALSE(cfg::LOGGED_IN);
        EXPECT_THAT(recorder.messages(), IsEmpty());
    }
}

// The dialog takes Escape only; every other key goes on to the fields.
TEST_F(LoginDialogTest, OtherKeysGoOnToTheFields) {
    LoginDialog dialog(nullptr, -1, "", scripted(gives(SignInResult::UnknownError), throws), recorder.fn(),
                       questions.fn());
    wxKeyEvent event(wxEVT_CHAR_HOOK);
    event.m_keyCode = 'a';
    event.SetEventObject(&dialog);
    dialog.ProcessWindowEvent(event);
    // A skipped event is one a handler passed on, and wxWidgets then goes on with its normal key
    // handling. Without the skip, typing into the fields would stop working.
    EXPECT_TRUE(event.GetSkipped());
    EXPECT_THAT(questions.asked, IsEmpty());
}

// What the installer finds in each dialog of the loop.
struct Fields {
    std::string email;
    std::string password;
    // ElementsAre needs equality to compare the recorded fields with the expected ones.
    bool operator==(const Fields&) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// Fields. It makes a failed match print readable values instead of raw bytes.
void PrintTo(const Fields& f, std::ostream* os) { *os << "{" << f.email << ", " << f.password << "}"; }

// Three steps over two dialogs: the first dialog is closed, answered No, and then used for a
// failed login; the second starts with the failed address and signs in.
TEST_F(LoginDialogTest, SignInLoopShowsFreshDialogsKeepingTheEmailUntilSignedIn) {
    int login_presses = 0;
    SignInService service;
    service.login_with_email = [&](const std::string&, const std::string&) {
        // The counter is raised before the comparison, so press 1 is refused and press 2 succeeds.
        return ++login_presses == 1 ? SignInResult::AccountDoesNotExists : SignInResult::SuccessfullyLoggedIn;
    };
    service.get_user_profile = [] { return SignInResult::SuccessfullyLoggedIn; };
    // One answer only: a second question would find the queue empty and fail the test.
    questions.answers = {false};
    std::vector<Fields> seen;
    const auto look = [&seen](LoginDialog& d) {
        seen.push_back({to_utf8(d.email->GetValue()), to_utf8(d.password->GetValue())});
    };
    driver
        .then([&](LoginDialog& d) {
            look(d);
            close_box(&d);  // and No: the same dialog stays
        })
        .then([&](LoginDialog& d) {
            d.email->SetValue("wrong@example.com");
            d.password->SetValue("first try");
            click(d.login);
        })
        .then([&](LoginDialog& d) {
            look(d);  // a fresh dialog: the e-mail kept, the password not
            d.email->SetValue("right@example.com");
            d.password->SetValue("second try");
            click(d.login);
        });
    bool quit = false;

    // Returns once the second login succeeds; the last argument is the callback for quitting,
    // which must not run here.
    run_sign_in_loop(nullptr, recorder.fn(), service, questions.fn(), [&quit] { quit = true; });

    EXPECT_TRUE(cfg::LOGGED_IN);
    EXPECT_FALSE(quit);
    EXPECT_EQ(driver.handled(), 3);
    // Two entries for three steps, since the middle step types without looking first.
    EXPECT_THAT(seen, ElementsAre(Fields{"", ""}, Fields{"wrong@example.com", ""}));
    EXPECT_THAT(questions.asked, ElementsAre(quit_asked));
    EXPECT_THAT(recorder.texts(), ElementsAre("Please check account details and connection\n"));
}

// The first dialog fails for want of a network and the loop opens another; closing that one with
// Yes ends the loop though nobody is signed in.
TEST_F(LoginDialogTest, SignInLoopEndsWhenTheInstallerQuits) {
    SignInService service = scripted(throws, throws);  // no network
    questions.answers = {true};
    driver
        .then([](LoginDialog& d) {
            d.email->SetValue("installer@example.com");
            click(d.login);
        })
        .then([](LoginDialog& d) { close_box(&d); });
    // A count rather than a flag, so that a callback run twice would be noticed.
    int quits = 0;

    run_sign_in_loop(nullptr, recorder.fn(), service, questions.fn(), [&quits] { ++quits; });

    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(cfg::LOGGED_IN);
    EXPECT_EQ(driver.handled(), 2);
    // One login only, ending in the separator because no password was typed. The second dialog was
    // closed without an attempt.
    EXPECT_THAT(calls, ElementsAre("login installer@example.com "));
    EXPECT_THAT(questions.asked, ElementsAre(quit_asked));
    EXPECT_THAT(recorder.texts(), ElementsAre("Please check network connection\n"));
}

}  // namespace
}  // namespace ovrel::gui::test
