#pragma once

#include <functional>
#include <optional>
#include <string>

namespace ovrel {

// What the cloud answered to one of the two sign-in calls, under the names
// the cloud's clients know (odd spellings included).
enum class SignInResult {
    SuccessfullyLoggedIn,
    AccountDoesNotExists,
    TermsAndCOnditionsChanged,
    LoginRequired,
    UnknownError,
};

// The two cloud calls of a sign-in, handed in so that the sign-in step can be
// tested without a cloud. Either may throw on a transport failure or a
// malformed answer.
struct SignInService {
    // Signs in with the texts as typed; on success the new token has been
    // copied into the shared token before this returns.
    std::function<SignInResult(const std::string& email, const std::string& password)> login_with_email;
    // Fetches the profile with the shared token; on success the shared user
    // record has been updated.
    std::function<SignInResult()> get_user_profile;
};

// Receives a message for the installer and its caption.
using SignInMessageFn = std::function<void(const char* text, const char* caption)>;

// One sign-in: the login, then the profile; every failure ends in one
// message to `say`. Returns what the signed-in flag becomes: true only when
// both calls succeeded, false after a refusal; nothing when the login failed
// on the network before the flag was touched. A profile request that fails
// on the network after a good login leaves it true, as the window has always
// done.
std::optional<bool> sign_in_step(const SignInService& service, const std::string& email, const std::string& password,
                                 const SignInMessageFn& say);

}  // namespace ovrel
