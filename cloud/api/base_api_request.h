#pragma once

#include "cloud/api/base_request.h"
#include "cloud/data/auth_token.h"

#include <memory>
#include <optional>
#include <string>

namespace ovrel {

// Owns one builder for clients that keep it for their lifetime.
class BaseApiRequest {
public:
    // Makes the builder from `base_url`, `api_uri` and `method`; with a token,
    // the builder carries its access token as "Access-Token".
    BaseApiRequest(const std::string& base_url, const std::optional<AuthenticationToken>& auth_token,
                   const std::string& api_uri, RequestType method);
    virtual ~BaseApiRequest();
    BaseApiRequest(const BaseApiRequest&) = delete;
    BaseApiRequest& operator=(const BaseApiRequest&) = delete;

    // Adds "Access-Token" with the token's access token to the builder.
    void set_authentication(const AuthenticationToken& auth_token);

    // The owned builder; std::logic_error for a client made without one.
    BaseRequest& get_request_client();

protected:
    // For clients that make a builder per call instead.
    BaseApiRequest();

    std::unique_ptr<BaseRequest> request_client;
};

}  // namespace ovrel
