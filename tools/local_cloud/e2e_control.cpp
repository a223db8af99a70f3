/*
 * Reads commands line by line and turns them into calls on two LocalCloud objects, so that a test
 * in another process can steer the service while the program under test talks to it. The package
 * bytes and the download path are taken once before the first command; later commands change what
 * is served or queue one-off answers under that path. A report gathers what the cloud recorded,
 * together with the secrets to search for. The caller sets up the firmware and starts `cloud`
 * beforehand; both clouds are stopped on the way out.
 */
#include "tools/local_cloud/e2e_control.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <istream>
#include <ostream>
#include <set>
#include <sstream>

namespace ovrel::tools {

namespace {

// access_token=...&refresh_token=... as a refresh sends it.
void add_form_values(const std::string& body, std::set<std::string>& out) {
    // Values are kept as sent, without percent-decoding. Pairs with no '=' or nothing after it are
    // skipped: "a=1&b=&c" adds only "1".
    std::size_t start = 0;
    while (start < body.size()) {
        const auto end = std::min(body.find('&', start), body.size());
        const auto pair = body.substr(start, end - start);
        const auto equals = pair.find('=');
        if (equals != std::string::npos && equals + 1 < pair.size()) {
            out.insert(pair.substr(equals + 1));
        }
        // Without a further '&', end is body.size(), so this steps past the end and finishes the
        // loop.
        start = end + 1;
    }
}

// A token a client sent counts as a secret even if the cloud never issued it, which is why `seen`
// is merged into `secrets`. The sets drop duplicates and sort the values.
nlohmann::json report(const LocalCloud& cloud, const std::string& password) {
    nlohmann::json requests = nlohmann::json::array();
    std::set<std::string> seen;
    for (const auto& request : cloud.requests()) {
        requests.push_back({request.method, request.path});
        const auto authorization = request.header("Authorization").value_or("");
        // "Bearer " is 7 characters long, so a header with nothing after the scheme adds no empty
        // token.
        if (authorization.rfind("Bearer ", 0) == 0 && authorization.size() > 7) {
            seen.insert(authorization.substr(7));
        }
        if (request.path == "/user/token/refresh/") {
            add_form_values(request.body, seen);
        }
    }
    const auto issued = cloud.issued_tokens();
    std::set<std::string> secrets(issued.begin(), issued.end());
    secrets.insert(seen.begin(), seen.end());
    secrets.insert(password);
    return {{"requests", requests}, {"violations", cloud.violations()}, {"tokens_seen", seen}, {"secrets", secrets}};
}

}  // namespace

void serve_e2e_commands(LocalCloud& cloud, LocalCloud& untrusted, const std::string& password, std::istream& in,
                        std::ostream& out) {
    // The untouched package that tamper, short and restore start from. It must not be empty, since
    // tamper changes its last byte.
    const std::string sealed = cloud.package_bytes();
    const std::string download_url = cloud.firmware_download_url();
    // Queued answers are looked up by path alone, so the scheme, host and port are cut off.
    const std::string package_path = download_url.substr(download_url.find("/packages/"));

    out << "ready" << std::endl;
    std::string line;
    while (std::getline(in, line) && line != "quit") {
        std::istringstream words(line);
        std::string command;
        int number = 0;
        words >> command;
        // False for a missing or non-numeric argument; a command that needs a number then falls
        // through to "unknown command".
        const bool with_number = static_cast<bool>(words >> number);
        const char* answer = "ok";
        if (command == "stop") {
            cloud.stop();
            untrusted.stop();
        } else if (command == "start") {
            // Both clouds bind the same port, so one has to let go of it before the other can
            // start.
            untrusted.stop();
            cloud.start();
        } else if (command == "untrusted") {
            cloud.stop();
            untrusted.start();
        } else if (command == "tamper") {
            std::string tampered = sealed;
            tampered.back() = static_cast<char>(tampered.back() ^ 0x01);  // the last ciphertext byte
            cloud.set_package_bytes(tampered);
        } else if (command == "short" && with_number && number >= 0) {
            // substr clamps, so a number beyond the package size serves the whole package.
            cloud.set_package_bytes(sealed.substr(0, static_cast<std::size_t>(number)));
        } else if (command == "restore") {
            cloud.set_package_bytes(sealed);
        } else if (command == "refuse-package" && with_number) {
            cloud.queue_answer("GET", package_path, CannedAnswer{number, R"({"detail": "refused"})"});
        } else if (command == "hold-package" && with_number && number > 0) {
            // The bytes are copied now: a later tamper or restore does not alter an answer that is
            // already queued.
            CannedAnswer held{200, cloud.package_bytes(), "application/octet-stream"};
            held.delay = std::chrono::seconds(number);
            cloud.queue_answer("GET", package_path, held);
        } else if (command == "trickle-package" && with_number && number > 0) {
            CannedAnswer slow{200, cloud.package_bytes(), "application/octet-stream"};
            slow.trickle = std::chrono::milliseconds(number);
            cloud.queue_answer("GET", package_path, slow);
        } else if (command == "refuse-refresh" && with_number) {
            cloud.queue_answer("POST", "/user/token/refresh/", CannedAnswer{number, R"({"detail": "refused"})"});
        } else if (command == "hold-refresh" && with_number && number > 0) {
            CannedAnswer held{503, R"({"detail": "busy"})"};
            held.delay = std::chrono::seconds(number);
            cloud.queue_answer("POST", "/user/token/refresh/", held);
        } else if (command == "bad-register-mac") {
            // A registration answered with a MAC address of another form,
            // with a command of its own hidden in it: it must never reach a module.
            cloud.queue_answer("POST", "/device/register/",
                               CannedAnswer{200, R"({"payload": {"mac_address": "70:B3:D5:00:01\r-s QV00000000"}})"});
        } else if (command == "report") {
            // The JSON is itself the one answer line, so the "ok" below is skipped.
            out << report(cloud, password).dump() << std::endl;
            continue;
        } else {
            answer = "unknown command";
        }
        out << answer << std::endl;
    }
    // Either cloud may be the one running, and stopping one that is not running does nothing.
    untrusted.stop();
    cloud.stop();
}

}  // namespace ovrel::tools
