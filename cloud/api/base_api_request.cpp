/*
 * Holds a BaseRequest for clients that keep one across calls and guards the access to it. The
 * default constructor leaves request_client null; get_request_client then throws, and so does
 * set_authentication, which reaches the builder through it.
 */
#include "cloud/api/base_api_request.h"

#include <stdexcept>

namespace ovrel {

BaseApiRequest::BaseApiRequest() = default;

BaseApiRequest::BaseApiRequest(const std::string& base_url, const std::optional<AuthenticationToken>& auth_token,
                               const std::string& api_uri, RequestType method)
    : request_client(std::make_unique<BaseRequest>(base_url, api_uri, method)) {
    if (auth_token) {
        set_authentication(*auth_token);
    }
}

BaseApiRequest::~BaseApiRequest() = default;

void BaseApiRequest::set_authentication(const AuthenticationToken& auth_token) {
    get_request_client().set_auth_header({{"Access-Token", auth_token.access_token}});
}

BaseRequest& BaseApiRequest::get_request_client() {
    if (!request_client) {
        throw std::logic_error("this client keeps no builder");
    }
    return *request_client;
}

}  // namespace ovrel
