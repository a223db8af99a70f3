#include "app/gui/cloud_startup.h"

#include "cloud/transport.h"
#include "common/repeating_thread.h"

#include <wx/msgdlg.h>

#include <atomic>
#include <chrono>
#include <string>
#include <memory>
#include <stop_token>

namespace ovrel::gui {

// The installer's account and its token upkeep. No lock: the sign-in and the
// firmware request run on the GUI thread before the refresh thread starts,
// and afterwards only that thread touches the token.
struct CloudSession {
    explicit CloudSession(CloudEndpoints given) : account(std::move(given)) {}

    CloudAccount account;
    // The token upkeep; made by start_refresh, stopped and joined by
    // stop_refresh (when the window closes) or with the session.
    std::unique_ptr<RepeatingThread> refreshThread;
};

namespace {

constexpr std::chrono::milliseconds refresh_interval{600'000};

// One refresh of the token; a network failure is reported and the old token
// kept. Runs on the refresh thread; a stop abandons the request in flight.
void refresh_auth(CloudSession& session, const WorkerMessageFn& message, std::stop_token stop) {
    auto abandon = std::make_shared<std::atomic<bool>>(false);
    std::stop_callback abandon_on_stop(stop, [abandon] { abandon->store(true); });
    TransportOptions options = transport_defaults();
    options.abandon = abandon;
    try {
        session.account.refresh(options);
    } catch (const std::exception&) {
        // An abandoned request is no network failure: the program is closing.
        if (message && !stop.stop_requested()) message("Please check network connection\n", "Network connection lost");
    }
}

}  // namespace

StartupServices cloud_startup_services(CloudEndpoints endpoints) {
    auto session = std::make_shared<CloudSession>(std::move(endpoints));
    StartupServices services;
    services.splash = show_splash;
    services.sign_in_loop = [session](wxWindow* frame, const MessageFn& message) {
        run_sign_in_loop(frame, message, session->account.sign_in_service());
    };
    services.fetch_latest_firmware = [session](wxWindow* frame,
                                               const MessageFn& message) -> std::optional<FirmwareDescription> {
        try {
            return session->account.latest_firmware();
        } catch (const std::exception&) {
            message("Please check network connection\n", "Network connection lost", wxOK | wxICON_INFORMATION, frame);
            return std::nullopt;
        }
    };
    services.user_name = [session] {
        return std::make_pair(session->account.user().first_name, session->account.user().last_name);
    };
    services.user_email = [session] { return session->account.user().email; };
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
