#pragma once

#include "app/account/sign_in.h"
#include "app/workflow/update_services.h"
#include "cloud/data/auth_token.h"
#include "cloud/data/user.h"
#include "cloud/transport.h"

#include <optional>
#include <string>

namespace ovrel {

// Where the cloud is and how the program names itself to it.
struct CloudEndpoints {
    std::string auth_base_url;
    std::string device_base_url;
    std::string client_id;
    std::string client_secret;

    // The settings of the build.
    static CloudEndpoints from_build_settings();
};

// The installer's account with the cloud: the token and the profile that a
// sign-in fills, and the calls made with them. Used by one thread at a time;
// the window hands it from start-up to its refresh thread.
class CloudAccount {
public:
    explicit CloudAccount(CloudEndpoints endpoints = CloudEndpoints::from_build_settings());

    // The sign-in's two calls on this account's token and profile.
    SignInService sign_in_service();

    // The latest firmware the cloud offers, or nothing when the service
    // refuses the request. Throws on a transport failure or a malformed answer.
    std::optional<FirmwareDescription> latest_firmware();

    // Asks for a fresh token with the refresh token; keeps the old one when
    // the service refuses. Throws on a transport failure (or when `options`
    // abandon the request).
    void refresh(const TransportOptions& options);

    const CloudEndpoints& endpoints() const { return endpoints_; }
    const AuthenticationToken& token() const { return auth_token_; }
    const User& user() const { return user_data_; }

private:
    const CloudEndpoints endpoints_;
    AuthenticationToken auth_token_;
    User user_data_;
};

// The release facts a firmware description may carry besides the two members
// an update needs. They are only shown, so a member that is missing or of
// another type is left out rather than failing.
FirmwareRelease release_of(const nlohmann::json& payload);

}  // namespace ovrel
