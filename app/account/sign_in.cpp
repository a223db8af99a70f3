/*
 * Runs the login and, only when it succeeds, the profile request, and reduces both answers to one
 * flag, with texts passed to the caller's message function. The token and profile never pass
 * through here; the service's functions store them.
 */
#include "app/account/sign_in.h"

namespace ovrel {

std::optional<bool> sign_in_step(const SignInService& service, const std::string& email, const std::string& password,
                                 const SignInMessageFn& say) {
    std::optional<bool> logged_in;
    try {
        switch (service.login_with_email(email, password)) {
        case SignInResult::SuccessfullyLoggedIn:
            // Set before the profile request, so that an exception from that call leaves true
            // behind instead of an empty flag.
            logged_in = true;
            switch (service.get_user_profile()) {
            case SignInResult::SuccessfullyLoggedIn: logged_in = true; break;
            case SignInResult::AccountDoesNotExists:
                say("Could not get user info\n", "Check you network connection and try again");
                logged_in = false;
                break;
            case SignInResult::LoginRequired:
                say("Could not get user info\n", "User not logged in");
                logged_in = false;
                break;
            case SignInResult::TermsAndCOnditionsChanged:
            case SignInResult::UnknownError: logged_in = false; break;
            }
            break;
        case SignInResult::TermsAndCOnditionsChanged:
            say("Please check the accept the new OvrelCloud Terms and conditions before proceeding\n", "Failed login");
            logged_in = false;
            break;
        case SignInResult::AccountDoesNotExists:
        case SignInResult::LoginRequired:
        case SignInResult::UnknownError:
            say("Please check account details and connection\n", "Failed login");
            logged_in = false;
            break;
        }
    } catch (...) {
        // Both calls end here when they throw, with the same text. Only the return value tells
        // them apart: empty for the login, true for the profile.
        say("Please check network connection\n", "Failed login");
    }
    return logged_in;
}

}  // namespace ovrel
