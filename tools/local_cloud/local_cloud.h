#pragma once

#include "cloud/crypto.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace httplib {
class SSLServer;
struct Request;
struct Response;
}  // namespace httplib

namespace ovrel::tools {

// A request as the local cloud received it.
struct RecordedRequest {
    std::string method;
    std::string target;  // the request target as sent, escapes and query included
    std::string path;    // the target's path, unescaped
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // Header lookup ignores case, as HTTP does. Empty when absent.
    std::optional<std::string> header(std::string_view name) const;
    bool has_header(std::string_view name) const { return header(name).has_value(); }
};

// An answer to give instead of the normal one (a fault on demand).
struct CannedAnswer {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    // Waits this long before answering: longer than the client's time-out, it
    // is a hang. The wait ends early when the cloud stops.
    std::chrono::milliseconds delay{0};
    // When set, the body goes out slowly: `trickle_bytes` at a time, one piece
    // every `trickle` (a slow download that keeps moving). The pauses end
    // early when the cloud stops or the client goes.
    std::chrono::milliseconds trickle{0};
    std::size_t trickle_bytes = 512;
};

struct Account {
    enum class State { active, email_unverified, terms_changed };

    std::string email;
    std::string username;
    std::string password;
    std::string first_name;
    std::string last_name;
    // Left out of the profile when empty.
    std::optional<std::string> profile_img_url;
    State state = State::active;
};

// A module record of the device service.
struct DeviceRecord {
    std::string device_type;
    std::string serial_no;
    std::string mac_address;
    bool activated = false;
    std::string public_key;   // PEM-like text with line feeds
    std::string private_key;  // PEM-like text with line feeds
};

struct LocalCloudSettings {
    std::filesystem::path cert_file;  // PEM: the server certificate (chain)
    std::filesystem::path key_file;   // PEM: its private key
    std::string client_id;            // expected as X-API-KEY
    std::string client_secret;        // keys the sign-in signatures
    crypto::Key128 package_key{};     // seals the firmware packages
    int port = 0;                     // 0: any free port
    // How far a sign-in's TIMESTAMP may be from the cloud's clock.
    std::chrono::seconds timestamp_window{300};

    // The client settings and firmware key of the build.
    static LocalCloudSettings from_build_settings(std::filesystem::path cert_file, std::filesystem::path key_file);
};

// Both cloud services on one HTTPS server on 127.0.0.1, for tests and the demo.
// It plays the authentication service (sign-in, refresh, profile) and the
// device service (latest firmware and loader descriptions, packages sealed with
// the firmware key, registration, activation, deactivation, unit types), and
// checks what a real service would: the sign-in's API key, TIMESTAMP window and
// SIGNATURE over the exact signing text, the bearer token of the other calls,
// the cross-site-request token against its cookie, and that each request
// carries exactly the credential headers its endpoint takes (and a form
// content type exactly when it has a body). A request that breaks one of
// these is answered 400 (401 or 403 for a wrong credential) and noted in
// violations().
//
// Every request is recorded. Faults on demand: queue_answer() gives canned
// answers (any status, a body that is not JSON or lacks "payload", a hang),
// set_package_bytes() serves any bytes as the package, set_csrf_cookie(false)
// withholds the cookie. Thread-safe: tests call it while its server threads
// answer.
class LocalCloud {
public:
    explicit LocalCloud(LocalCloudSettings settings);
    ~LocalCloud();
    LocalCloud(const LocalCloud&) = delete;
    LocalCloud& operator=(const LocalCloud&) = delete;

    // Binds 127.0.0.1 and serves on a thread of its own; std::runtime_error
    // when the certificate does not load or the port cannot be bound. After
    // stop() it serves again, with everything it held (accounts, tokens).
    void start();
    // Ends waiting answers and the server thread. Idempotent.
    void stop();

    int port() const { return port_; }
    std::string base_url() const;  // https://127.0.0.1:<port>

    void add_account(const Account& account);
    void set_account_state(const std::string& email, Account::State state);

    // Issues a token for an account as a sign-in would, without HTTP: a JSON
    // object with "access_token", "refresh_token" and "expire_at".
    std::string issue_token_json(const std::string& email);
    bool token_is_valid(const std::string& access_token) const;
    // Every token handed out so far, in order: access and refresh tokens of
    // sign-ins and refreshes, cross-site-request tokens.
    std::vector<std::string> issued_tokens() const;

    // Seals `image` under a fresh nonce and offers it as the latest firmware;
    // its download_url is an absolute https://127.0.0.1:<port>/packages/ address.
    void set_firmware(const std::string& version_name, const crypto::Bytes& image);
    void set_loader(const std::string& version_name, const crypto::Bytes& package);
    // Serves `bytes` as the firmware package from now on (tampered, short...).
    void set_package_bytes(const std::string& bytes);
    std::string package_bytes() const;
    std::string firmware_download_url() const;

    void add_unit_type(const std::string& name, const std::string& description, bool deprecated = false);
    void add_device(const DeviceRecord& record);
    std::optional<DeviceRecord> device(const std::string& serial_no) const;

    // Answers the next request of `method` to `path` (unescaped, no query) with
    // `answer`, after the header checks. Queued answers are used in order.
    void queue_answer(const std::string& method, const std::string& path, const CannedAnswer& answer);
    // Whether the cross-site-request fetch sets the "csrftoken" cookie (default on).
    void set_csrf_cookie(bool on);

    std::vector<RecordedRequest> requests() const;
    void clear_requests();
    std::vector<std::string> violations() const;
    void clear_violations();

private:
    struct Answer;
    void handle(const httplib::Request& req, httplib::Response& res);
    // Serves `answer`'s body slowly, as its trickle fields say.
    void trickle(httplib::Response& res, Answer answer);
    Answer route(const RecordedRequest& request);
    Answer sign_in(const RecordedRequest& request);
    Answer refresh(const RecordedRequest& request);
    Answer profile(const RecordedRequest& request);
    Answer latest(const RecordedRequest& request, bool loader);
    Answer package(const RecordedRequest& request, const std::string& name);
    Answer registration(const RecordedRequest& request, bool by_mac);
    static Answer already_registered(const DeviceRecord& record);
    Answer activation(const RecordedRequest& request, const std::string& serial);
    Answer deactivation(const RecordedRequest& request, const std::string& mac);
    Answer unit_types(const RecordedRequest& request);

    // The helpers below run with mutex_ held.
    std::optional<Answer> check_headers(const RecordedRequest& request, const std::vector<std::string>& required,
                                        const std::vector<std::string>& optional = {});
    std::optional<Answer> check_bearer(const RecordedRequest& request, std::string* email = nullptr) const;
    std::optional<Answer> check_csrf(const RecordedRequest& request) const;
    std::optional<Answer> take_canned(const RecordedRequest& request);
    Answer violation(const RecordedRequest& request, const std::string& problem, int status = 400);
    Answer csrf_fetch(const RecordedRequest& request, Answer answer);
    nlohmann::json issue_token_locked(const std::string& email);

    LocalCloudSettings settings_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable stopping_cv_;
    bool stopping_ = false;
    std::vector<RecordedRequest> requests_;
    std::vector<std::string> violations_;
    std::map<std::string, std::deque<CannedAnswer>> canned_;
    std::map<std::string, Account> accounts_;  // by e-mail
    struct Token {
        std::string email;
        std::string refresh_token;
    };
    std::map<std::string, Token> tokens_;  // by access token
    std::set<std::string> csrf_tokens_;
    std::vector<std::string> issued_;
    bool csrf_cookie_ = true;
    std::string firmware_version_;
    std::string package_;
    std::string loader_version_;
    std::string loader_package_;
    std::vector<std::tuple<std::string, std::string, bool>> unit_types_;
    std::map<std::string, DeviceRecord> devices_;  // by serial number
    unsigned next_mac_ = 1;
};

}  // namespace ovrel::tools
