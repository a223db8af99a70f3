/*
 * Makes the account's calls to the cloud and keeps what they bring back. Each call builds its own
 * request object from the stored endpoints, so what carries over from one call to the next is
 * auth_token_: a login fills it, and the profile, firmware and refresh calls send it. A login
 * therefore has to come before the others. Token and profile are overwritten only by a reply that
 * reports success and carries data.
 */
#include "app/account/cloud_account.h"

#include "cloud/api/authentication_request.h"
#include "cloud/api/firmware_request.h"
#include "common/diagnostics.h"
#include "ovrel/build_settings.h"

namespace ovrel {

namespace {

AuthenticationRequest auth_request(const CloudEndpoints& endpoints) {
    return AuthenticationRequest(endpoints.auth_base_url, endpoints.client_id, endpoints.client_secret);
}

// Keeps the cloud client's enum out of the sign-in code. A result without a case of its own,
// including one added to that enum later, arrives as UnknownError.
SignInResult to_sign_in_result(AuthenticationRequestResult result) {
    switch (result) {
    case AuthenticationRequestResult::SuccessfullyLoggedIn: return SignInResult::SuccessfullyLoggedIn;
    case AuthenticationRequestResult::AccountDoesNotExists: return SignInResult::AccountDoesNotExists;
    case AuthenticationRequestResult::TermsAndCOnditionsChanged: return SignInResult::TermsAndCOnditionsChanged;
    case AuthenticationRequestResult::LoginRequired: return SignInResult::LoginRequired;
    default: return SignInResult::UnknownError;
    }
}

}  // namespace

CloudEndpoints CloudEndpoints::from_build_settings() {
    return CloudEndpoints{std::string(build_settings::auth_base_url), std::string(build_settings::device_base_url),
                          std::string(build_settings::client_id), std::string(build_settings::client_secret)};
}

CloudAccount::CloudAccount(CloudEndpoints endpoints)
    : endpoints_(std::move(endpoints)),
      auth_token_(nlohmann::json{{"access_token", ""}, {"refresh_token", ""}, {"expire_at", ""}}),
      user_data_(nlohmann::json{
          {"username", ""}, {"first_name", ""}, {"last_name", ""}, {"email", ""}, {"profile_img_url", ""}}) {}

// Both functions capture this account by pointer, so the returned service must not be called once
// the account is gone.
SignInService CloudAccount::sign_in_service() {
    SignInService service;
    service.login_with_email = [this](const std::string& email, const std::string& password) {
        auto [result, token] = auth_request(endpoints_).login_with_email(email, password);
        if (result == AuthenticationRequestResult::SuccessfullyLoggedIn) {
            // A success without a token is reported as a failure; otherwise the profile request
            // would follow with whatever token was held before.
            if (!token) return SignInResult::UnknownError;
            auth_token_.updateAuthToken(*token);
        }
        return to_sign_in_result(result);
    };
    service.get_user_profile = [this] {
        auto [result, profile] = auth_request(endpoints_).get_user_profile(auth_token_);
        if (result == AuthenticationRequestResult::SuccessfullyLoggedIn) {
            if (!profile) return SignInResult::UnknownError;
            user_data_.update_userdata(*profile);
        }
        return to_sign_in_result(result);
    };
    return service;
}

std::optional<FirmwareDescription> CloudAccount::latest_firmware() {
    FirmwareRequest request(endpoints_.device_base_url, endpoints_.client_id, endpoints_.client_secret);
    auto [result, payload] = request.get_latest_firmware(auth_token_);
    if (result != FirmwareRequestResult::Success) {
        diag("Cant get firmware");
        return std::nullopt;
    }
    // The name and the address are required: at() throws when one is missing and get() when it is
    // not a string. release_of is lenient about the rest.
    FirmwareDescription firmware{payload.at("version_name").get<std::string>(),
                                 payload.at("download_url").get<std::string>(), release_of(payload)};
    diag("Firmware OK");
    return firmware;
}

void CloudAccount::refresh(const TransportOptions& options) {
    AuthenticationRequest request(endpoints_.auth_base_url, endpoints_.client_id, endpoints_.client_secret, options);
    auto [result, token] = request.refresh_token(auth_token_);
    // A refusal is not reported to the caller; it shows only in the token staying as it was.
    if (result == AuthenticationRequestResult::SuccessfullyLoggedIn && token) auth_token_.updateAuthToken(*token);
}

FirmwareRelease release_of(const nlohmann::json& payload) {
    FirmwareRelease release;
    const auto text = [&](const char* key) {
        const auto found = payload.find(key);
        return found != payload.end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    release.released_date = text("released_date");
    release.release_note = text("release_note");
    const auto size = payload.find("size");
    // Only an unsigned integer counts: 1048576 is taken, while -1, 1.5 or "1048576" leave
    // size_bytes at its default.
    if (size != payload.end() && size->is_number_unsigned()) release.size_bytes = size->get<std::uint64_t>();
    return release;
}

}  // namespace ovrel
