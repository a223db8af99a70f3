#include "app/gui/cloud_startup.h"

#include "cloud/api/authentication_request.h"
#include "cloud/api/firmware_request.h"
#include "cloud/data/auth_token.h"
#include "cloud/data/user.h"
#include "cloud/transport.h"
#include "common/diagnostics.h"
#include "common/repeating_thread.h"
#include "module_link/cfg.h"
#include "ovrel/build_settings.h"

#include <wx/msgdlg.h>

#include <atomic>
#include <chrono>
#include <string>
#include <memory>
#include <stop_token>

namespace ovrel::gui {

// The installer's token and profile, filled by the sign-in and kept fresh by
// the refresh thread. No lock: the sign-in and the firmware request run on
// the GUI thread before the refresh thread starts, and afterwards only that
// thread touches the token.
struct CloudSession {
    explicit CloudSession(CloudEndpoints e) : endpoints(std::move(e)) {}

    const CloudEndpoints endpoints;
    AuthenticationToken auth_token{
        nlohmann::json{{"access_token", ""}, {"refresh_token", ""}, {"expire_at", ""}}};
    User userData{nlohmann::json{
        {"username", ""}, {"first_name", ""}, {"last_name", ""}, {"email", ""}, {"profile_img_url", ""}}};
    // The token upkeep; made by start_refresh, stopped and joined by
    // stop_refresh (when the window closes) or with the session.
    std::unique_ptr<RepeatingThread> refreshThread;
};

namespace {

constexpr std::chrono::milliseconds refresh_interval{600'000};

AuthenticationRequest auth_request(const CloudEndpoints& e) {
    return AuthenticationRequest(e.auth_base_url, e.client_id, e.client_secret);
}

SignInResult to_sign_in_result(AuthenticationRequestResult result) {
    switch (result) {
    case AuthenticationRequestResult::SuccessfullyLoggedIn: return SignInResult::SuccessfullyLoggedIn;
    case AuthenticationRequestResult::AccountDoesNotExists: return SignInResult::AccountDoesNotExists;
    case AuthenticationRequestResult::TermsAndCOnditionsChanged: return SignInResult::TermsAndCOnditionsChanged;
    case AuthenticationRequestResult::LoginRequired: return SignInResult::LoginRequired;
    default: return SignInResult::UnknownError;
    }
}

// One refresh of the token; a network failure is reported and the old token
// kept. Runs on the refresh thread; a stop abandons the request in flight.
void refresh_auth(CloudSession& session, const WorkerMessageFn& message, std::stop_token stop) {
    auto abandon = std::make_shared<std::atomic<bool>>(false);
    std::stop_callback abandon_on_stop(stop, [abandon] { abandon->store(true); });
    TransportOptions options = transport_defaults();
    options.abandon = abandon;
    const CloudEndpoints& e = session.endpoints;
    try {
        AuthenticationRequest request(e.auth_base_url, e.client_id, e.client_secret, options);
        auto [result, token] = request.refresh_token(session.auth_token);
        if (result == AuthenticationRequestResult::SuccessfullyLoggedIn && token) {
            session.auth_token.updateAuthToken(*token);
        }
    } catch (const std::exception&) {
        // An abandoned request is no network failure: the program is closing.
        if (message && !stop.stop_requested()) message("Please check network connection\n", "Network connection lost");
    }
}

// The sign-in dialog's two cloud calls on the session's token and user.
SignInService cloud_sign_in(const std::shared_ptr<CloudSession>& session) {
    SignInService service;
    service.login_with_email = [session](const std::string& email, const std::string& password) {
        auto [result, token] = auth_request(session->endpoints).login_with_email(email, password);
        if (result == AuthenticationRequestResult::SuccessfullyLoggedIn) {
            if (!token) return SignInResult::UnknownError;
            session->auth_token.updateAuthToken(*token);
        }
        return to_sign_in_result(result);
    };
    service.get_user_profile = [session] {
        auto [result, profile] = auth_request(session->endpoints).get_user_profile(session->auth_token);
        if (result == AuthenticationRequestResult::SuccessfullyLoggedIn) {
            if (!profile) return SignInResult::UnknownError;
            session->userData.update_userdata(*profile);
        }
        return to_sign_in_result(result);
    };
    return service;
}

// The release facts the description may carry besides the two members the
// update needs. They are only shown, so a member that is missing or of
// another type is left out rather than failing the start-up.
FirmwareRelease release_of(const nlohmann::json& payload) {
    FirmwareRelease release;
    const auto text = [&](const char* key) {
        const auto found = payload.find(key);
        return found != payload.end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    release.released_date = text("released_date");
    release.release_note = text("release_note");
    const auto size = payload.find("size");
    if (size != payload.end() && size->is_number_unsigned()) release.size_bytes = size->get<std::uint64_t>();
    return release;
}

}  // namespace

CloudEndpoints CloudEndpoints::from_build_settings() {
    return CloudEndpoints{std::string(build_settings::auth_base_url), std::string(build_settings::device_base_url),
                          std::string(build_settings::client_id), std::string(build_settings::client_secret)};
}

StartupServices cloud_startup_services(CloudEndpoints endpoints) {
    auto session = std::make_shared<CloudSession>(std::move(endpoints));
    StartupServices services;
    services.splash = show_splash;
    services.sign_in_loop = [session](wxWindow* frame, const MessageFn& message) {
        run_sign_in_loop(frame, message, cloud_sign_in(session));
    };
    services.fetch_latest_firmware = [session](wxWindow* frame,
                                               const MessageFn& message) -> std::optional<FirmwareDescription> {
        try {
            const CloudEndpoints& e = session->endpoints;
            FirmwareRequest request(e.device_base_url, e.client_id, e.client_secret);
            auto [result, payload] = request.get_latest_firmware(session->auth_token);
            if (result != FirmwareRequestResult::Success) {
                diag("Cant get firmware");
                return std::nullopt;
            }
            FirmwareDescription firmware{payload.at("version_name").get<std::string>(),
                                         payload.at("download_url").get<std::string>(), release_of(payload)};
            diag("Firmware OK");
            return firmware;
        } catch (const std::exception&) {
            message("Please check network connection\n", "Network connection lost", wxOK | wxICON_INFORMATION,
                    frame);
            return std::nullopt;
        }
    };
    services.user_name = [session] {
        return std::make_pair(session->userData.first_name, session->userData.last_name);
    };
    services.start_refresh = [session](WorkerMessageFn message) {
        // The thread holds the session and the message function by value, so
        // it never reaches into a window that is gone; the window stops it
        // when it closes, and a refresh in flight is abandoned then.
        session->refreshThread = std::make_unique<RepeatingThread>(
            refresh_interval, [session = session.get(), message = std::move(message)](std::stop_token stop) {
                refresh_auth(*session, message, stop);
            });
    };
    services.stop_refresh = [session] {
        if (session->refreshThread) session->refreshThread->stop();
    };
    return services;
}

}  // namespace ovrel::gui
