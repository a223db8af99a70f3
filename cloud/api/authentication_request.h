#pragma once

#include "cloud/api/base_request.h"
#include "cloud/data/auth_token.h"
#include "cloud/transport.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <utility>

namespace ovrel {

// The result names, odd spellings included, are kept as the cloud's other
// clients know them.
enum class AuthenticationRequestResult : int {
    SuccessfullyLoggedIn = 200,
    LoginRequired = 401,
    AccountDoesNotExists = 404,
    EmailVerificationRequired = 403,
    TermsAndCOnditionsChanged = 451,
    UnknownError = -1,
};

// Client of the authentication service: sign-in, token refresh, profile. Each
// call makes its own builder and session. Results: 200 with a JSON body gives
// SuccessfullyLoggedIn and the answer's "payload"; 404 AccountDoesNotExists;
// a 200 that is not JSON and every other status UnknownError. A transport
// failure, or a JSON answer without "payload" or without a key that the token
// needs, raises CloudError.
class AuthenticationRequest {
public:
    using TokenResult = std::pair<AuthenticationRequestResult, std::optional<AuthenticationToken>>;
    using ProfileResult = std::pair<AuthenticationRequestResult, std::optional<nlohmann::json>>;

    AuthenticationRequest(std::string base_url, std::string client_id, std::string client_secret);
    // With transport options of its own (for instance an abandon flag, so that
    // a refresh in flight can be given up when the program closes).
    AuthenticationRequest(std::string base_url, std::string client_id, std::string client_secret,
                          TransportOptions options);

    // Signed POST "/user/login/" with the API key.
    TokenResult login_with_email(const std::string& email, const std::string& password);
    TokenResult login_with_username(const std::string& username, const std::string& password);

    // POST "/user/token/refresh/" with the bearer token. `token` is left as it
    // is: the caller copies the result in with updateAuthToken.
    TokenResult refresh_token(const AuthenticationToken& token);

    // GET "/user/profile/" with the bearer token: the profile object, for
    // User::update_userdata.
    ProfileResult get_user_profile(const AuthenticationToken& token);

private:
    TokenResult login(BaseRequest& request);

    std::string base_url;
    std::string client_id;
    std::string client_secret;
    TransportOptions options;
};

// The answer mapping shared by the three operations: the result and, on
// success, the payload.
std::pair<AuthenticationRequestResult, std::optional<nlohmann::json>> map_authentication_answer(
    int status, const std::string& body);

// The answers of sign-in and refresh (a token on success) and of the profile
// (an object on success), built on that mapping.
AuthenticationRequest::TokenResult map_token_answer(int status, const std::string& body);
AuthenticationRequest::ProfileResult map_profile_answer(int status, const std::string& body);

}  // namespace ovrel
