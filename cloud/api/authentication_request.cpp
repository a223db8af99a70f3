/*
 * Signs users in, renews their tokens and fetches their profile. Each public operation builds its
 * own BaseRequest, sends it through send_logged and hands the status and body to a mapping
 * function; the two sign-in variants share login for everything after the body. The mapping
 * functions do no network work, and the token and profile ones both start from
 * map_authentication_answer, which keeps the status rules in one place.
 */
#include "cloud/api/authentication_request.h"

#include "cloud/api/answer.h"
#include "cloud/cloud_error.h"
#include "cloud/cloud_log.h"

namespace ovrel {
namespace {

constexpr const char* form_content_type = "application/x-www-form-urlencoded";

// Logs the status alone, because the body of a sign-in or refresh answer carries tokens that must
// stay out of the log.
std::pair<int, std::string> send_logged(BaseRequest& request) {
    auto answer = request.send_request();
    cloud_log::debug("[authentication_request] Received response from server: " + std::to_string(answer.first));
    return answer;
}

}  // namespace

std::pair<AuthenticationRequestResult, std::optional<nlohmann::json>> map_authentication_answer(
    int status, const std::string& body) {
    if (status == 200) {
        auto parsed = answer::parse(body);
        if (!parsed) {
            return {AuthenticationRequestResult::UnknownError, std::nullopt};
        }
        // The payload is copied into the returned pair, since member gives a reference into
        // `parsed`, which ends with this block. {"payload":null} still counts as a payload here:
        // the optional is then filled with a JSON null.
        return {AuthenticationRequestResult::SuccessfullyLoggedIn,
                answer::member(*parsed, "payload", "authentication service")};
    }
    if (status == 404) {
        return {AuthenticationRequestResult::AccountDoesNotExists, std::nullopt};
    }
    // 401, 403 and 451 end here as well, although the enumeration has values for them.
    return {AuthenticationRequestResult::UnknownError, std::nullopt};
}

AuthenticationRequest::TokenResult map_token_answer(int status, const std::string& body) {
    auto mapped = map_authentication_answer(status, body);
    // Without a payload there is nothing to build a token from, so the mapped result goes on
    // unchanged, for instance AccountDoesNotExists for a 404.
    if (!mapped.second) {
        return {mapped.first, std::nullopt};
    }
    return {mapped.first, AuthenticationToken(*mapped.second)};
}

AuthenticationRequest::ProfileResult map_profile_answer(int status, const std::string& body) {
    auto mapped = map_authentication_answer(status, body);
    // The type is checked when there is a payload, so a 404 passes through with its empty
    // optional, while a 200 with {"payload":null} or a list raises.
    if (mapped.second && !mapped.second->is_object()) {
        throw CloudError("authentication service: the profile is not a JSON object");
    }
    return mapped;
}

AuthenticationRequest::AuthenticationRequest(std::string base_url_, std::string client_id_, std::string client_secret_)
    : AuthenticationRequest(std::move(base_url_), std::move(client_id_), std::move(client_secret_),
                            transport_defaults()) {}

AuthenticationRequest::AuthenticationRequest(std::string base_url_, std::string client_id_, std::string client_secret_,
                                             TransportOptions options_)
    : base_url(std::move(base_url_)),
      client_id(std::move(client_id_)),
      client_secret(std::move(client_secret_)),
      options(std::move(options_)) {}

AuthenticationRequest::TokenResult AuthenticationRequest::login_with_email(const std::string& email,
                                                                           const std::string& password) {
    BaseRequest request(base_url, "/user/login/", RequestType::POST, options);
    request.set_body({{"email", email}, {"password", password}});
    return login(request);
}

AuthenticationRequest::TokenResult AuthenticationRequest::login_with_username(const std::string& username,
                                                                              const std::string& password) {
    BaseRequest request(base_url, "/user/login/", RequestType::POST, options);
    request.set_body({{"username", username}, {"password", password}});
    return login(request);
}

// The caller must have set the body already, because the signature covers it. The API key and
// content type are headers outside the signing text, so their place around sign_request does not
// matter.
AuthenticationRequest::TokenResult AuthenticationRequest::login(BaseRequest& request) {
    request.set_api_key(client_id);
    request.sign_request(client_secret);
    request.set_content_type(form_content_type);
    const auto [status, body] = send_logged(request);
    return map_token_answer(status, body);
}

// Unlike login, this is neither signed nor given the API key: the access token in the header and
// the token pair in the body identify the session.
AuthenticationRequest::TokenResult AuthenticationRequest::refresh_token(const AuthenticationToken& token) {
    BaseRequest request(base_url, "/user/token/refresh/", RequestType::POST, options);
    request.set_authentication(token.access_token);
    request.set_body({{"access_token", token.access_token}, {"refresh_token", token.refresh_token}});
    const auto [status, body] = send_logged(request);
    return map_token_answer(status, body);
}

AuthenticationRequest::ProfileResult AuthenticationRequest::get_user_profile(const AuthenticationToken& token) {
    BaseRequest request(base_url, "/user/profile/", RequestType::GET, options);
    request.set_authentication(token.access_token);
    // With an empty body send_request passes no form at all, not an empty one.
    request.set_body({});
    const auto [status, body] = send_logged(request);
    return map_profile_answer(status, body);
}

}  // namespace ovrel
