// e2e-cloud: the local cloud as the end-to-end test needs it, driven over
// standard input and output by the test.
//
//   e2e-cloud --port N --cert FILE --key FILE --untrusted-cert FILE
//             --untrusted-key FILE --account EMAIL:PASSWORD
//             --firmware FILE --version NAME
//
// It prints "ready" once it serves. Then it takes one command per line and
// answers each with one line ("ok" unless said otherwise):
//   stop             the service goes down (connections are refused)
//   start            the service is back, holding what it held
//   untrusted        the service is up on the same port, but with a
//                    certificate from a CA the program does not trust
//   tamper           serve the firmware package with one ciphertext byte
//                    flipped (it no longer verifies)
//   short N          serve only the package's first N bytes
//   restore          serve the sealed package again
//   refuse-package S answer the next package download with status S
//   hold-package T   answer the next package download only after T seconds
//   refuse-refresh S answer the next token refresh with status S
//   hold-refresh T   answer the next token refresh (with status 503) only
//                    after T seconds
//   report           one line of JSON: {"requests": [[method, path], ...],
//                    "violations": [...], "tokens_seen": [...], "secrets": [...]}
//   quit             (or the end of input) stops the server
//
// "secrets" holds every token that the cloud handed out (sign-ins, refreshes,
// cross-site-request tokens) and the account's password, so that the test can
// look for them where they must never appear. "tokens_seen" are the tokens
// that came back in later requests (bearer tokens, the refresh's form).
#include "tools/local_cloud/local_cloud.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

namespace {

using ovrel::tools::LocalCloud;

int usage() {
    std::cerr << "usage: e2e-cloud --port N --cert FILE --key FILE --untrusted-cert FILE --untrusted-key FILE "
                 "--account EMAIL:PASSWORD --firmware FILE --version NAME\n";
    return 2;
}

// access_token=...&refresh_token=... as a refresh sends it.
void add_form_values(const std::string& body, std::set<std::string>& out) {
    std::size_t start = 0;
    while (start < body.size()) {
        const auto end = std::min(body.find('&', start), body.size());
        const auto pair = body.substr(start, end - start);
        const auto equals = pair.find('=');
        if (equals != std::string::npos && equals + 1 < pair.size()) {
            out.insert(pair.substr(equals + 1));
        }
        start = end + 1;
    }
}

nlohmann::json report(const LocalCloud& cloud, const std::string& password) {
    nlohmann::json requests = nlohmann::json::array();
    std::set<std::string> seen;
    for (const auto& request : cloud.requests()) {
        requests.push_back({request.method, request.path});
        const auto authorization = request.header("Authorization").value_or("");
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

int main(int argc, char** argv) {
    int port = 0;
    std::string cert, key, untrusted_cert, untrusted_key, account, firmware_file, version;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        const std::string value = argv[i + 1];
        if (arg == "--port") port = std::atoi(value.c_str());
        else if (arg == "--cert") cert = value;
        else if (arg == "--key") key = value;
        else if (arg == "--untrusted-cert") untrusted_cert = value;
        else if (arg == "--untrusted-key") untrusted_key = value;
        else if (arg == "--account") account = value;
        else if (arg == "--firmware") firmware_file = value;
        else if (arg == "--version") version = value;
        else return usage();
    }
    const auto colon = account.find(':');
    if (argc % 2 == 0 || port <= 0 || cert.empty() || key.empty() || untrusted_cert.empty() ||
        untrusted_key.empty() || colon == std::string::npos || firmware_file.empty() || version.empty()) {
        return usage();
    }
    std::ifstream in(firmware_file, std::ios::binary);
    if (!in) {
        std::cerr << "e2e-cloud: cannot read " << firmware_file << "\n";
        return 1;
    }
    const ovrel::crypto::Bytes image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

    try {
        auto settings = ovrel::tools::LocalCloudSettings::from_build_settings(cert, key);
        settings.port = port;
        LocalCloud cloud(settings);
        cloud.start();
        cloud.set_firmware(version, image);
        const std::string sealed = cloud.package_bytes();
        const std::string download_url = cloud.firmware_download_url();
        const std::string package_path = download_url.substr(download_url.find("/packages/"));

        // The same service behind a certificate the program has no reason to
        // trust: it serves nothing, since no request gets past the handshake.
        auto untrusted_settings = ovrel::tools::LocalCloudSettings::from_build_settings(untrusted_cert, untrusted_key);
        untrusted_settings.port = port;
        LocalCloud untrusted(untrusted_settings);

        ovrel::tools::Account demo;
        demo.email = account.substr(0, colon);
        demo.password = account.substr(colon + 1);
        demo.username = demo.email.substr(0, demo.email.find('@'));
        demo.first_name = "Erin";
        demo.last_name = "Installer";
        demo.profile_img_url = cloud.base_url() + "/static/profile.png";
        cloud.add_account(demo);

        std::cout << "ready" << std::endl;
        std::string line;
        while (std::getline(std::cin, line) && line != "quit") {
            std::istringstream words(line);
            std::string command;
            int number = 0;
            words >> command;
            const bool with_number = static_cast<bool>(words >> number);
            const char* answer = "ok";
            if (command == "stop") {
                cloud.stop();
                untrusted.stop();
            } else if (command == "start") {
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
                cloud.set_package_bytes(sealed.substr(0, static_cast<std::size_t>(number)));
            } else if (command == "restore") {
                cloud.set_package_bytes(sealed);
            } else if (command == "refuse-package" && with_number) {
                cloud.queue_answer("GET", package_path, ovrel::tools::CannedAnswer{number, R"({"detail": "refused"})"});
            } else if (command == "hold-package" && with_number && number > 0) {
                ovrel::tools::CannedAnswer held{200, cloud.package_bytes(), "application/octet-stream"};
                held.delay = std::chrono::seconds(number);
                cloud.queue_answer("GET", package_path, held);
            } else if (command == "refuse-refresh" && with_number) {
                cloud.queue_answer("POST", "/user/token/refresh/",
                                   ovrel::tools::CannedAnswer{number, R"({"detail": "refused"})"});
            } else if (command == "hold-refresh" && with_number && number > 0) {
                ovrel::tools::CannedAnswer held{503, R"({"detail": "busy"})"};
                held.delay = std::chrono::seconds(number);
                cloud.queue_answer("POST", "/user/token/refresh/", held);
            } else if (command == "report") {
                std::cout << report(cloud, demo.password).dump() << std::endl;
                continue;
            } else {
                answer = "unknown command";
            }
            std::cout << answer << std::endl;
        }
        untrusted.stop();
        cloud.stop();
    } catch (const std::exception& e) {
        std::cerr << "e2e-cloud: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
