#include "tools/local_cloud/local_cloud.h"

#include "cloud/crypto.h"
#include "ovrel/build_settings.h"
#include "tools/secret_record/secret_record.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include <sys/socket.h>

namespace ovrel::tools {

// What an endpoint hands back to handle(), which applies the delay and writes the response.
// Endpoints never touch the httplib response themselves.
struct LocalCloud::Answer {
    Answer(int status_, std::string body_, std::string content_type_ = "application/json")
        : status(status_), body(std::move(body_)), content_type(std::move(content_type_)) {}

    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    // Waited out once, before anything is sent.
    std::chrono::milliseconds delay{0};
    // The pause before each piece of the body; zero sends the body in one go.
    std::chrono::milliseconds trickle{0};
    // Size of a piece when trickling: a body of 1300 bytes goes out as 512, 512 and 276.
    std::size_t trickle_bytes = 512;
};

namespace {

using json = nlohmann::json;
// Compared as a whole in check_headers, so a form type with a charset parameter added does not
// match.
constexpr const char* form_type = "application/x-www-form-urlencoded";
constexpr const char* package_prefix = "/packages/";
constexpr const char* release_date = "2026-11-30";  // of every release the local cloud offers

// Every header that carries a credential or session state; each endpoint says
// which of them it takes, and any other one present is a fault of the client.
const std::vector<std::string>& credential_headers() {
    // check_headers walks this list alone, so a new credential header must be added here to be
    // noticed. The order is also the order of the problems in its message.
    static const std::vector<std::string> names = {"X-API-KEY",   "SIGNATURE", "TIMESTAMP",   "Authorization",
                                                   "X-CSRFToken", "Cookie",    "Access-Token"};
    return names;
}

// HTTP header names do not depend on case.
bool iequals(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many characters of b as a has. The
    // casts are needed since tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string hex(const crypto::Bytes& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        // High half first, so 0x3A becomes "3a" and 16 bytes give 32 digits.
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
    return out;
}

// Returns -1 for a character that is no hex digit, which unescape takes as a bad escape.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decoding; `plus_is_space` for form bodies. Empty on a bad escape.
std::optional<std::string> unescape(std::string_view text, bool plus_is_space) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // Two characters must follow the '%': "%4" fails here with 2 >= 2, while "%41" passes.
            if (i + 2 >= text.size()) {
                return std::nullopt;
            }
            const int hi = hex_value(text[i + 1]);
            const int lo = hex_value(text[i + 2]);
            if (hi < 0 || lo < 0) {
                return std::nullopt;
            }
            // "%41" gives 4 * 16 + 1 = 65, the letter A.
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else if (c == '+' && plus_is_space) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

// An empty body is a valid form with no pairs; nullopt means the body is malformed. Order and
// duplicates are kept, so callers can insist on an exact layout.
std::optional<std::vector<std::pair<std::string, std::string>>> parse_form(const std::string& body) {
    std::vector<std::pair<std::string, std::string>> pairs;
    if (body.empty()) {
        return pairs;
    }
    std::size_t start = 0;
    // With <=, a trailing '&' yields one more, empty item, which is refused for want of '='. For
    // "a=1" start moves to 4, past the size of 3, and the loop ends.
    while (start <= body.size()) {
        const auto end = std::min(body.find('&', start), body.size());
        const std::string_view item(body.data() + start, end - start);
        const auto eq = item.find('=');
        if (eq == std::string_view::npos) {
            return std::nullopt;
        }
        // Decoding comes after splitting, so an escaped '&' or '=' stays part of its key or value.
        auto key = unescape(item.substr(0, eq), true);
        auto value = unescape(item.substr(eq + 1), true);
        if (!key || !value) {
            return std::nullopt;
        }
        pairs.emplace_back(std::move(*key), std::move(*value));
        start = end + 1;
    }
    return pairs;
}

// Comparing the result with a fixed list checks names, order and number of fields at once, so an
// extra or repeated field fails too.
std::vector<std::string> pair_keys(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::vector<std::string> keys;
    keys.reserve(pairs.size());
    for (const auto& p : pairs) keys.push_back(p.first);
    return keys;
}

std::string utc_text(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
    // gmtime_r fills the caller's buffer, so threads do not share one as with gmtime. The text is
    // 20 characters long, as in 2026-01-02T03:04:05Z.
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

// Finds the first cookie of exactly this name, with case counting; nullopt if there is none. An
// empty value is returned as an empty string.
std::optional<std::string> cookie_value(const std::string& cookie_header, const std::string& name) {
    std::size_t start = 0;
    while (start < cookie_header.size()) {
        auto end = cookie_header.find(';', start);
        if (end == std::string::npos) end = cookie_header.size();
        std::string item = cookie_header.substr(start, end - start);
        // Browsers and clients separate cookies by "; ", so the space before the second and later
        // names has to go. An item of spaces alone becomes empty and is passed over.
        item.erase(0, item.find_first_not_of(' '));
        const auto eq = item.find('=');
        if (eq != std::string::npos && item.substr(0, eq) == name) {
            return item.substr(eq + 1);
        }
        start = end + 1;
    }
    return std::nullopt;
}

// Has the outward shape of a PEM block, but the content is random and parses as neither
// certificate nor key.
std::string fake_pem(const char* label) {
    std::string text = std::string("-----BEGIN ") + label + "-----\n";
    for (int line = 0; line < 3; ++line) {
        // 48 bytes make 64 base64 characters, the usual PEM line length, without padding.
        text += crypto::base64(crypto::random_bytes(48)) + "\n";
    }
    return text + "-----END " + label + "-----\n";
}

// Going through the JSON library escapes quotes and control characters in the text.
std::string detail(const std::string& text) { return json{{"detail", text}}.dump(); }

}  // namespace

// If a header was sent more than once, the first one recorded counts.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (iequals(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

// Takes the client's credentials and the package key from the build settings. The port and the
// timestamp window keep the defaults of the struct.
LocalCloudSettings LocalCloudSettings::from_build_settings(std::filesystem::path cert_file,
                                                           std::filesystem::path key_file) {
    LocalCloudSettings settings;
    settings.cert_file = std::move(cert_file);
    settings.key_file = std::move(key_file);
    settings.client_id = std::string(build_settings::client_id);
    settings.client_secret = std::string(build_settings::client_secret);
    settings.package_key = build_settings::ksv_key;
    return settings;
}

LocalCloud::LocalCloud(LocalCloudSettings settings) : settings_(std::move(settings)) {
    // Registration refuses unknown unit types, so this one is there from the start. The last value
    // marks a type as deprecated.
    unit_types_.emplace_back("qv-module", "IP module of the Ovrel Control family", false);
}

// stop() joins the thread; destroying a std::thread that is still joinable would end the program.
LocalCloud::~LocalCloud() { stop(); }

// Does nothing if the server is already up. Accounts, tokens, devices and queued answers are left
// alone, so a restart carries on where stop() left off.
void LocalCloud::start() {
    if (server_) {
        return;
    }
    {
        // A cloud stopped and started again (the service going down and
        // coming back) holds its answers as before.
        std::lock_guard lock(mutex_);
        stopping_ = false;
    }
    // Kept in a local until the port is bound, so that a throw before then leaves server_ empty
    // and start() can be tried again.
    auto server = std::make_unique<httplib::SSLServer>(settings_.cert_file.c_str(), settings_.key_file.c_str());
    if (!server->is_valid()) {
        throw std::runtime_error("local cloud: cannot load the server certificate or key");
    }
    // Bodies of this API are small forms; anything larger is refused.
    server->set_payload_max_length(1u << 20);
    // Without it a response written in two parts waits out the client's
    // delayed acknowledgement (some 40 ms) on every request.
    server->set_tcp_nodelay(true);
    // httplib would also set SO_REUSEPORT, letting a second cloud share a
    // fixed port unnoticed.
    server->set_socket_options([](int socket) {
        // Lets a restart bind a fixed port again while old connections still linger in TIME_WAIT.
        int on = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    });
    httplib::Server::Handler handler = [this](const httplib::Request& req, httplib::Response& res) {
        handle(req, res);
    };
    server->Get(".*", handler);
    server->Post(".*", handler);
    // Port 0 lets the system choose, so a restart may come up on another port. A cloud that must
    // return at the same address needs a fixed one.
    if (settings_.port == 0) {
        port_ = server->bind_to_any_port("127.0.0.1");
    } else {
        port_ = server->bind_to_port("127.0.0.1", settings_.port) ? settings_.port : -1;
    }
    if (port_ <= 0) {
        throw std::runtime_error("local cloud: cannot bind 127.0.0.1");
    }
    server_ = std::move(server);
    // Shared with the thread so that the wait below ends at once if listening fails, rather than
    // after the full ten seconds.
    auto listening_ended = std::make_shared<std::atomic<bool>>(false);
    // The thread uses a plain pointer to the server, so stop() has to join it before server_ is
    // reset.
    thread_ = std::thread([server = server_.get(), listening_ended] {
        server->listen_after_bind();
        *listening_ended = true;
    });
    // httplib's stop() does nothing until the accept loop runs, so a stop
    // right after start would leave the thread serving forever.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server_->is_running() && !*listening_ended && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!server_->is_running()) {
        stop();
        throw std::runtime_error("local cloud: the server did not start");
    }
}

// The order matters: held answers are woken first, then the server is told to stop, then the
// thread is joined, and last the server is destroyed. Calling it twice, or before start(), is
// harmless.
void LocalCloud::stop() {
    {
        // Set under the lock so that a waiting handler cannot miss the change between testing
        // stopping_ and going to sleep. The lock is let go before the join, because handlers need
        // it to finish.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopping_cv_.notify_all();
    if (server_) {
        server_->stop();
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    server_.reset();
}

// Takes no lock, so that latest() and firmware_download_url() can call it with mutex_ held. port_
// gets its value in start().
std::string LocalCloud::base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }

void LocalCloud::add_account(const Account& account) {
    record_secret(account.password);
    std::lock_guard lock(mutex_);
    // Accounts are keyed by e-mail address; adding the same address again replaces the account.
    accounts_[account.email] = account;
}

void LocalCloud::set_account_state(const std::string& email, Account::State state) {
    std::lock_guard lock(mutex_);
    // at() throws std::out_of_range for an unknown address instead of creating an empty account.
    accounts_.at(email).state = state;
}

// The caller holds mutex_. Earlier tokens of the same account stay valid, so one account can have
// several sessions.
json LocalCloud::issue_token_locked(const std::string& email) {
    const std::string access = hex(crypto::random_bytes(16));
    const std::string refresh = hex(crypto::random_bytes(16));
    record_secret(access);
    record_secret(refresh);
    // Keyed by the access token, which requests present; the refresh token is kept beside it for
    // refresh() to compare.
    tokens_[access] = Token{email, refresh};
    issued_.push_back(access);
    issued_.push_back(refresh);
    // expire_at is only told to the client. Validity here depends on the token being in tokens_,
    // not on the clock.
    return json{{"access_token", access},
                {"refresh_token", refresh},
                {"expire_at", utc_text(std::chrono::system_clock::now() + std::chrono::hours(1))}};
}

// For callers outside the request path; endpoints already hold the lock and use issue_token_locked
// directly. The address is not checked against the accounts.
std::string LocalCloud::issue_token_json(const std::string& email) {
    std::lock_guard lock(mutex_);
    return issue_token_locked(email).dump();
}

std::vector<std::string> LocalCloud::issued_tokens() const {
    std::lock_guard lock(mutex_);
    return issued_;
}

bool LocalCloud::token_is_valid(const std::string& access_token) const {
    std::lock_guard lock(mutex_);
    return tokens_.count(access_token) != 0;
}

void LocalCloud::set_firmware(const std::string& version_name, const crypto::Bytes& image) {
    // Sealing needs none of the guarded state, so it is done before locking. Version and package
    // then change together, and no request sees a new name with old bytes.
    const auto package = crypto::seal_package(settings_.package_key, crypto::random_bytes(16), image);
    std::lock_guard lock(mutex_);
    firmware_version_ = version_name;
    package_.assign(package.begin(), package.end());
}

// Unlike the firmware image, the loader arrives as a finished package and is stored as it is.
void LocalCloud::set_loader(const std::string& version_name, const crypto::Bytes& package) {
    std::lock_guard lock(mutex_);
    loader_version_ = version_name;
    loader_package_.assign(package.begin(), package.end());
}

// Swaps the served bytes without sealing them or changing the version, so the download URL stays
// the same while the content may no longer verify.
void LocalCloud::set_package_bytes(const std::string& bytes) {
    std::lock_guard lock(mutex_);
    package_ = bytes;
}

std::string LocalCloud::package_bytes() const {
    std::lock_guard lock(mutex_);
    return package_;
}

std::string LocalCloud::firmware_download_url() const {
    std::lock_guard lock(mutex_);
    // package() compares the requested name with this same pattern and latest() builds it too; the
    // three must stay in step.
    return base_url() + package_prefix + "qv-module-" + firmware_version_ + ".qv";
}

void LocalCloud::add_unit_type(const std::string& name, const std::string& description, bool deprecated) {
    std::lock_guard lock(mutex_);
    unit_types_.emplace_back(name, description, deprecated);
}

void LocalCloud::add_device(const DeviceRecord& record) {
    std::lock_guard lock(mutex_);
    // Replaces a record with the same serial number. The unit type and a MAC address already in
    // use are not checked, as registration() would do.
    devices_[record.serial_no] = record;
}

// Hands out a copy, so the caller can read it while requests go on changing the record.
std::optional<DeviceRecord> LocalCloud::device(const std::string& serial_no) const {
    std::lock_guard lock(mutex_);
    const auto it = devices_.find(serial_no);
    return it == devices_.end() ? std::nullopt : std::optional<DeviceRecord>(it->second);
}

// The key is method, space and decoded path without the query, as in "POST /user/token/refresh/".
// Answers for one key are used up in the order queued, one per request, after which the normal
// behaviour returns.
void LocalCloud::queue_answer(const std::string& method, const std::string& path, const CannedAnswer& answer) {
    std::lock_guard lock(mutex_);
    canned_[method + " " + path].push_back(answer);
}

// Switched off, csrf_fetch hands out no further tokens; those already issued still pass
// check_csrf.
void LocalCloud::set_csrf_cookie(bool on) {
    std::lock_guard lock(mutex_);
    csrf_cookie_ = on;
}

std::vector<RecordedRequest> LocalCloud::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void LocalCloud::clear_requests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

std::vector<std::string> LocalCloud::violations() const {
    std::lock_guard lock(mutex_);
    return violations_;
}

void LocalCloud::clear_violations() {
    std::lock_guard lock(mutex_);
    violations_.clear();
}

// Called on httplib's worker threads, possibly several at once.
void LocalCloud::handle(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest request;
    request.method = req.method;
    request.target = req.target;
    for (const auto& [name, value] : req.headers) {
        // httplib adds the peer's address as pseudo headers.
        if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" && name != "LOCAL_PORT") {
            request.headers.emplace_back(name, value);
        }
    }
    request.body = req.body;
    // Without a '?' find gives npos and substr keeps the whole target.
    const std::string raw_path = request.target.substr(0, request.target.find('?'));
    const auto decoded = unescape(raw_path, false);
    // A path that cannot be decoded is recorded raw, so the log and the violation still show what
    // came in.
    request.path = decoded.value_or(raw_path);

    // Held from recording through routing, so requests are logged in the order they are handled
    // and each sees a consistent state.
    std::unique_lock lock(mutex_);
    requests_.push_back(request);
    Answer answer = decoded ? route(request) : violation(request, "the path holds a bad escape");
    if (answer.delay.count() > 0) {
        // The wait releases mutex_, so other requests are served meanwhile. stop() cuts it short,
        // and the answer is then written without further delay. Any change the endpoint made has
        // already taken effect before the wait.
        stopping_cv_.wait_for(lock, answer.delay, [this] { return stopping_; });
    }
    lock.unlock();

    res.status = answer.status;
    for (const auto& [name, value] : answer.headers) {
        res.set_header(name, value);
    }
    if (answer.trickle.count() > 0) {
        trickle(res, std::move(answer));
        return;
    }
    res.set_content(answer.body, answer.content_type);
}

void LocalCloud::trickle(httplib::Response& res, Answer answer) {
    // httplib calls the provider after handle() has returned, so the body must live as long as the
    // lambda does.
    auto body = std::make_shared<std::string>(std::move(answer.body));
    const auto interval = answer.trickle;
    // At least one byte, since a piece of zero would never reach the end of the body.
    const std::size_t piece = std::max<std::size_t>(answer.trickle_bytes, 1);
    res.set_content_provider(body->size(), answer.content_type,
                             [this, body, interval, piece](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 {
                                     std::unique_lock lock(mutex_);
                                     // Pauses before the first piece as well: 1300 bytes at 100 ms
                                     // take about 300 ms. Returning false aborts the transfer, so
                                     // on stop() the client gets a body shorter than announced.
                                     if (stopping_cv_.wait_for(lock, interval, [this] { return stopping_; }))
                                         return false;
                                 }
                                 // The last piece is what remains: at offset 1024 of 1300 that is
                                 // 276 bytes.
                                 const std::size_t length = std::min(piece, body->size() - offset);
                                 return sink.write(body->data() + offset, length);
                             });
}

// For requests a correct client would not send. Plain refusals, such as a wrong password, build
// their Answer directly and leave violations_ alone.
LocalCloud::Answer LocalCloud::violation(const RecordedRequest& request, const std::string& problem, int status) {
    violations_.push_back(request.method + " " + request.path + ": " + problem);
    return Answer{status, detail(problem)};
}

// Returns nullopt if the headers fit, else the answer to send. All problems go into one violation:
// with Authorization required and only a Cookie sent, it reads "missing header Authorization;
// unexpected header Cookie".
std::optional<LocalCloud::Answer> LocalCloud::check_headers(const RecordedRequest& request,
                                                            const std::vector<std::string>& required,
                                                            const std::vector<std::string>& optional) {
    auto listed = [](const std::vector<std::string>& names, const std::string& name) {
        return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return iequals(n, name); });
    };
    std::string problems;
    for (const auto& name : credential_headers()) {
        const bool present = request.has_header(name);
        if (listed(required, name) && !present) {
            problems += "missing header " + name + "; ";
        } else if (present && !listed(required, name) && !listed(optional, name)) {
            problems += "unexpected header " + name + "; ";
        }
    }
    const auto content_type = request.header("Content-Type");
    // Comparing optionals makes a missing content type fail as well as a different one.
    if (!request.body.empty() && content_type != std::optional<std::string>(form_type)) {
        problems += "a body without the form content type; ";
    }
    if (request.body.empty() && content_type) {
        problems += "a content type without a body; ";
    }
    if (problems.empty()) {
        return std::nullopt;
    }
    // Drops the last "; "; problems is not empty here, so there are always two characters to cut.
    problems.resize(problems.size() - 2);
    return violation(request, problems);
}

// An unknown token is a plain 401 and no violation, since a client may well hold one that a
// refresh has replaced. `email` is written only on success and may be null.
std::optional<LocalCloud::Answer> LocalCloud::check_bearer(const RecordedRequest& request, std::string* email) const {
    const auto header = request.header("Authorization").value_or("");
    const std::string prefix = "Bearer ";
    // rfind with position 0 tests whether the header begins with the prefix; the scheme's case
    // must match.
    const auto it = header.rfind(prefix, 0) == 0 ? tokens_.find(header.substr(prefix.size())) : tokens_.end();
    if (it == tokens_.end()) {
        return Answer{401, detail("authentication credentials were not provided or are invalid")};
    }
    if (email != nullptr) {
        *email = it->second.email;
    }
    return std::nullopt;
}

std::optional<LocalCloud::Answer> LocalCloud::check_csrf(const RecordedRequest& request) const {
    const auto token = request.header("X-CSRFToken").value_or("");
    const auto cookie = cookie_value(request.header("Cookie").value_or(""), "csrftoken");
    // Header and cookie must carry the same token, and this cloud must have issued it. The token
    // is not used up, so it can serve for several requests.
    if (token.empty() || !cookie || *cookie != token || csrf_tokens_.count(token) == 0) {
        return Answer{403, detail("CSRF verification failed")};
    }
    return std::nullopt;
}

std::optional<LocalCloud::Answer> LocalCloud::take_canned(const RecordedRequest& request) {
    const auto it = canned_.find(request.method + " " + request.path);
    // An emptied queue stays in the map, so finding the key is not enough.
    if (it == canned_.end() || it->second.empty()) {
        return std::nullopt;
    }
    // Copied, because pop_front destroys the element.
    const CannedAnswer canned = it->second.front();
    it->second.pop_front();
    Answer answer{canned.status, canned.body, canned.content_type};
    answer.delay = canned.delay;
    answer.trickle = canned.trickle;
    answer.trickle_bytes = canned.trickle_bytes;
    return answer;
}

// Attaches a new token as a cookie to whatever answer is given, refusals included. It is added to
// issued_ so that a report counts it among the secrets.
LocalCloud::Answer LocalCloud::csrf_fetch(const RecordedRequest&, Answer answer) {
    if (csrf_cookie_) {
        const std::string token = hex(crypto::random_bytes(32));
        record_secret(token);
        csrf_tokens_.insert(token);
        issued_.push_back(token);
        answer.headers.emplace_back("Set-Cookie", "csrftoken=" + token + "; Path=/; SameSite=Lax");
    }
    return answer;
}

// The caller holds mutex_. Literal paths are compared decoded; paths with a variable part are
// matched by their segments.
LocalCloud::Answer LocalCloud::route(const RecordedRequest& request) {
    std::vector<std::string> segments;  // unescaped, between the slashes
    const std::string raw_path = request.target.substr(0, request.target.find('?'));
    // Splitting before decoding keeps an escaped slash inside its segment. The <= turns a trailing
    // slash into a last empty segment: "/device/cloud/A1/activate/" gives device, cloud, A1,
    // activate and "", which is why the checks below count five and test the last for emptiness.
    for (std::size_t start = 1; start <= raw_path.size();) {
        const auto end = std::min(raw_path.find('/', start), raw_path.size());
        segments.push_back(unescape(std::string_view(raw_path).substr(start, end - start), false).value_or(""));
        start = end + 1;
    }
    const auto& m = request.method;
    const auto& p = request.path;
    if (m == "POST" && p == "/user/login/") return sign_in(request);
    if (m == "POST" && p == "/user/token/refresh/") return refresh(request);
    if (m == "GET" && p == "/user/profile/") return profile(request);
    if (m == "GET" && p == "/firmware/qv-module/latest") return latest(request, false);
    if (m == "GET" && p == "/firmware/qv-module-loader/latest") return latest(request, true);
    if (m == "GET" && p.rfind(package_prefix, 0) == 0 && segments.size() == 2) return package(request, segments[1]);
    // Passed on whatever the method, because registration() answers GET itself to hand out the
    // token.
    if (p == "/device/register/") return registration(request, false);
    if (p == "/device/create/") return registration(request, true);
    if (m == "GET" && segments.size() == 5 && segments[0] == "device" && segments[1] == "cloud" &&
        segments[3] == "activate" && segments[4].empty()) {
        return activation(request, segments[2]);
    }
    if (m == "GET" && segments.size() == 6 && segments[0] == "api" && segments[1] == "v1" && segments[2] == "unit" &&
        segments[4] == "deactivate" && segments[5].empty()) {
        return deactivation(request, segments[3]);
    }
    if (m == "GET" && p == "/api/v1/type/list/") return unit_types(request);
    // Reached for paths without an endpoint, so a test can queue answers for those too. The
    // endpoints take theirs after their own checks.
    if (auto canned = take_canned(request)) return *canned;
    return Answer{404, detail("not found")};
}

// The checks run from the outside in: headers, API key, time, signature, form, and only then the
// account. A client that signs wrongly is thus reported as a violation even when the password is
// wrong too.
LocalCloud::Answer LocalCloud::sign_in(const RecordedRequest& request) {
    if (auto bad = check_headers(request, {"X-API-KEY", "SIGNATURE", "TIMESTAMP"})) return *bad;
    if (request.header("X-API-KEY") != settings_.client_id) {
        return violation(request, "wrong API key", 401);
    }
    const std::string timestamp = *request.header("TIMESTAMP");
    // At most 18 digits, which always fit a long long, so the stoll below cannot throw. Leading
    // zeros are refused, except for "0" itself.
    const bool digits =
        !timestamp.empty() && timestamp.size() < 19 &&
        std::all_of(timestamp.begin(), timestamp.end(), [](unsigned char c) { return std::isdigit(c); }) &&
        (timestamp == "0" || timestamp[0] != '0');
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // The digits test comes first so that stoll never sees other text. A difference of exactly the
    // window is still accepted, in either direction.
    if (!digits || std::llabs(std::stoll(timestamp) - now) > settings_.timestamp_window.count()) {
        return violation(request, "TIMESTAMP is not the current time", 401);
    }
    // The body as it arrived is the form-encoded body the client signed.
    const std::string raw_path = request.target.substr(0, request.target.find('?'));
    // The path goes in as sent, not decoded, since the client signed those bytes.
    const std::string text = "POST," + raw_path + "," + request.body + "," + timestamp + "," + settings_.client_secret;
    if (request.header("SIGNATURE") != crypto::request_signature(settings_.client_secret, text)) {
        return violation(request, "SIGNATURE does not match", 401);
    }
    const auto form = parse_form(request.body);
    // Exactly two fields in this order: the address or user name first, the password second.
    if (!form || form->size() != 2 || (*form)[1].first != "password" ||
        ((*form)[0].first != "email" && (*form)[0].first != "username")) {
        return violation(request, "the body is not (email or username, password)");
    }
    // Taken after the checks, so a queued answer neither hides a malformed request nor is spent on
    // one.
    if (auto canned = take_canned(request)) return *canned;
    const Account* account = nullptr;
    // The map is keyed by address, so a user name needs a walk through all accounts. Should
    // several match, the last one counts.
    for (const auto& [email, candidate] : accounts_) {
        const std::string& id = (*form)[0].first == "email" ? candidate.email : candidate.username;
        if (id == (*form)[0].second) {
            account = &candidate;
        }
    }
    if (account == nullptr) {
        return Answer{404, detail("account does not exist")};
    }
    if (account->password != (*form)[1].second) {
        return Answer{401, detail("wrong password")};
    }
    // The state is told only after the password matched.
    if (account->state == Account::State::email_unverified) {
        return Answer{403, detail("e-mail address not verified")};
    }
    if (account->state == Account::State::terms_changed) {
        return Answer{451, detail("terms and conditions changed")};
    }
    return Answer{200, json{{"payload", issue_token_locked(account->email)}}.dump()};
}

// Swaps a token pair for a new one. The old access token must still be known, and it has to appear
// both in the header and in the form.
LocalCloud::Answer LocalCloud::refresh(const RecordedRequest& request) {
    if (auto bad = check_headers(request, {"Authorization"})) return *bad;
    const auto form = parse_form(request.body);
    if (!form || pair_keys(*form) != std::vector<std::string>{"access_token", "refresh_token"}) {
        return violation(request, "the body is not (access_token, refresh_token)");
    }
    std::string email;
    // Fetches the address now, because the token entry that holds it is erased further down.
    if (auto bad = check_bearer(request, &email)) return *bad;
    if (*request.header("Authorization") != "Bearer " + (*form)[0].second) {
        return violation(request, "the bearer token and the body's access_token differ");
    }
    // Before anything is erased, so after a queued refusal the old pair still works and the client
    // can try again.
    if (auto canned = take_canned(request)) return *canned;
    // Always found: check_bearer has just found the header's token, the form's is equal to it, and
    // mutex_ has been held throughout. A wrong refresh token leaves the entry in place.
    const auto old = tokens_.find((*form)[0].second);
    if (old->second.refresh_token != (*form)[1].second) {
        return Answer{401, detail("wrong refresh token")};
    }
    // From here on the old access token gets a 401, and its refresh token is gone with it.
    tokens_.erase(old);
    return Answer{200, json{{"payload", issue_token_locked(email)}}.dump()};
}

LocalCloud::Answer LocalCloud::profile(const RecordedRequest& request) {
    if (auto bad = check_headers(request, {"Authorization"})) return *bad;
    std::string email;
    if (auto bad = check_bearer(request, &email)) return *bad;
    if (auto canned = take_canned(request)) return *canned;
    const auto it = accounts_.find(email);
    // Possible with a token from issue_token_json, which accepts an address without an account.
    if (it == accounts_.end()) {
        return Answer{404, detail("account does not exist")};
    }
    const Account& a = it->second;
    json user = {
        {"username", a.username}, {"first_name", a.first_name}, {"last_name", a.last_name}, {"email", a.email}};
    // Without a picture the field is left out rather than sent as null.
    if (a.profile_img_url) {
        user["profile_img_url"] = *a.profile_img_url;
    }
    return Answer{200, json{{"payload", user}}.dump()};
}

LocalCloud::Answer LocalCloud::latest(const RecordedRequest& request, bool loader) {
    // The first GET of a client fetches the cross-site-request token; the
    // second carries it back with its cookie.
    const bool preliminary = !request.has_header("X-CSRFToken");
    if (preliminary) {
        if (auto bad = check_headers(request, {"Authorization"})) return *bad;
    } else {
        if (auto bad = check_headers(request, {"Authorization", "X-CSRFToken"}, {"Cookie"})) return *bad;
    }
    if (auto bad = check_bearer(request)) return *bad;
    if (!preliminary) {
        if (auto bad = check_csrf(request)) return *bad;
        // Not taken on the first GET, so a queued answer is kept for the request that carries the
        // token.
        if (auto canned = take_canned(request)) return *canned;
    }
    const std::string& version = loader ? loader_version_ : firmware_version_;
    // An empty version means that no release was set. Even then a token goes out, on the second
    // GET as well.
    if (version.empty()) {
        return csrf_fetch(request, Answer{404, detail("no release")});
    }
    const std::string name = std::string(loader ? "qv-module-loader-" : "qv-module-") + version + ".qv";
    // The size is that of the bytes served at present, so it follows set_package_bytes. The name
    // in the URL has to match what package() expects.
    json description = {{"version_name", version},
                        {"download_url", base_url() + package_prefix + name},
                        {"unit_type", loader ? "qv-module-loader" : "qv-module"},
                        {"release_note", "Local cloud release"},
                        {"released_date", release_date},
                        {"size", (loader ? loader_package_ : package_).size()}};
    Answer answer{200, json{{"payload", description}}.dump()};
    return preliminary ? csrf_fetch(request, answer) : answer;
}

// Downloads take no credentials: a client that sends its token or API key along causes a
// violation.
LocalCloud::Answer LocalCloud::package(const RecordedRequest& request, const std::string& name) {
    if (auto bad = check_headers(request, {})) return *bad;
    if (auto canned = take_canned(request)) return *canned;
    // Without the test for an empty version, "qv-module-.qv" would be found before any firmware
    // was set.
    if (!firmware_version_.empty() && name == "qv-module-" + firmware_version_ + ".qv") {
        return Answer{200, package_, "application/octet-stream"};
    }
    if (!loader_version_.empty() && name == "qv-module-loader-" + loader_version_ + ".qv") {
        return Answer{200, loader_package_, "application/octet-stream"};
    }
    return Answer{404, detail("no such package")};
}

// A registration by serial number that finds the record: the answer names the
// record as a registration's would, so that a client whose MAC write failed
// the first time can finish the job.
LocalCloud::Answer LocalCloud::already_registered(const DeviceRecord& record) {
    json answer = {{"detail", "already registered"}};
    answer["payload"] = {
        {"device_type", record.device_type}, {"serial_no", record.serial_no}, {"mac_address", record.mac_address}};
    return Answer{409, answer.dump()};
}

// With by_mac the client brings the MAC address and the cloud stores it; otherwise the cloud
// assigns one and ignores the value in the form.
LocalCloud::Answer LocalCloud::registration(const RecordedRequest& request, bool by_mac) {
    if (request.method == "GET") {
        if (auto bad = check_headers(request, {"Authorization"})) return *bad;
        // The 405 is expected here: the client makes this GET for the cookie that csrf_fetch
        // attaches.
        return csrf_fetch(request, Answer{405, detail("use POST")});
    }
    if (request.method != "POST") {
        return Answer{405, detail("use POST")};
    }
    if (auto bad = check_headers(request, {"Authorization", "X-CSRFToken"}, {"Cookie"})) return *bad;
    if (auto bad = check_bearer(request)) return *bad;
    if (auto bad = check_csrf(request)) return *bad;
    const auto form = parse_form(request.body);
    if (!form || pair_keys(*form) != std::vector<std::string>{"device_type", "serial_no", "mac_address"}) {
        return violation(request, "the body is not (device_type, serial_no, mac_address)");
    }
    // Comes before the record is stored, so a queued answer leaves the device unregistered even if
    // it reports success.
    if (auto canned = take_canned(request)) return *canned;
    DeviceRecord record;
    record.device_type = (*form)[0].second;
    record.serial_no = (*form)[1].second;
    record.mac_address = (*form)[2].second;
    const bool known_type = std::any_of(unit_types_.begin(), unit_types_.end(),
                                        [&](const auto& t) { return std::get<0>(t) == record.device_type; });
    if (!known_type) {
        return Answer{404, detail("unit type does not exist")};
    }
    if (by_mac) {
        // Devices are keyed by serial number, so the MAC address needs a search. It is compared as
        // text, so case matters.
        const bool taken = std::any_of(devices_.begin(), devices_.end(),
                                       [&](const auto& d) { return d.second.mac_address == record.mac_address; });
        if (taken || devices_.count(record.serial_no) != 0) {
            return Answer{409, detail("already registered")};
        }
    } else {
        if (const auto held = devices_.find(record.serial_no); held != devices_.end()) {
            return already_registered(held->second);
        }
        // 17 characters and the terminating zero.
        char mac[18];
        // The low 16 bits of the counter fill the last two groups: 258 is 0x0102 and gives
        // "70:B3:D5:00:01:02".
        std::snprintf(mac, sizeof mac, "70:B3:D5:00:%02X:%02X", (next_mac_ >> 8) & 0xFF, next_mac_ & 0xFF);
        ++next_mac_;
        record.mac_address = mac;
    }
    devices_[record.serial_no] = record;
    json payload = {
        {"device_type", record.device_type}, {"serial_no", record.serial_no}, {"mac_address", record.mac_address}};
    return Answer{200, json{{"payload", payload}}.dump()};
}

// Works by serial number, whereas deactivation() goes by MAC address.
LocalCloud::Answer LocalCloud::activation(const RecordedRequest& request, const std::string& serial) {
    if (auto bad = check_headers(request, {"Authorization"})) return *bad;
    if (auto bad = check_bearer(request)) return *bad;
    if (auto canned = take_canned(request)) return *canned;
    const auto it = devices_.find(serial);
    if (it == devices_.end()) {
        return Answer{404, detail("unit not found")};
    }
    // The keys are handed out once per activation; asking again gives a 409 without them. After a
    // deactivation a new pair is made.
    if (it->second.activated) {
        return Answer{409, detail("unit already activated")};
    }
    it->second.activated = true;
    it->second.public_key = fake_pem("CERTIFICATE");
    it->second.private_key = fake_pem("PRIVATE KEY");
    json material = {{"public_key", it->second.public_key}, {"private_key", it->second.private_key}};
    return Answer{200, json{{"payload", material}}.dump()};
}

// Takes no token: any credential header here is a violation, and the MAC address alone selects the
// device.
LocalCloud::Answer LocalCloud::deactivation(const RecordedRequest& request, const std::string& mac) {
    if (auto bad = check_headers(request, {})) return *bad;
    if (auto canned = take_canned(request)) return *canned;
    const auto it =
        std::find_if(devices_.begin(), devices_.end(), [&](const auto& d) { return d.second.mac_address == mac; });
    if (it == devices_.end()) {
        return Answer{404, detail("unit not found")};
    }
    if (!it->second.activated) {
        return Answer{409, detail("unit already deactivated")};
    }
    // The record stays, with its MAC address and old keys, so the unit can be activated again
    // without registering.
    it->second.activated = false;
    return Answer{200, json{{"payload", json::object()}}.dump()};
}

LocalCloud::Answer LocalCloud::unit_types(const RecordedRequest& request) {
    // A client without a token sends the list request without the header, and
    // is refused like one with a token the service does not know.
    if (auto bad = check_headers(request, {}, {"Access-Token"})) return *bad;
    // This header carries the bare access token without "Bearer ". A missing one is looked up as
    // "", which is no issued token, since those are 32 hex digits.
    if (tokens_.count(request.header("Access-Token").value_or("")) == 0) {
        return Answer{401, detail("invalid access token")};
    }
    if (auto canned = take_canned(request)) return *canned;
    json types = json::array();
    // Deprecated types are listed too, with the flag set; it is left to the client what to do with
    // them.
    for (const auto& [name, description, deprecated] : unit_types_) {
        types.push_back({{"name", name}, {"description", description}, {"is_deprecated", deprecated}});
    }
    return Answer{200, json{{"data", {{"types", types}}}}.dump()};
}

}  // namespace ovrel::tools
