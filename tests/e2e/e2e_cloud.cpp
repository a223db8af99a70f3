// e2e-cloud: the local cloud as the end-to-end test needs it, driven over
// standard input and output by the test.
//
//   e2e-cloud --port N --cert FILE --key FILE --account EMAIL:PASSWORD
//             --firmware FILE --version NAME
//
// It prints "ready" once it serves. Then it takes one command per line and
// answers each with one line:
//   tamper    serve the firmware package with one ciphertext byte flipped
//             (it no longer verifies)                          -> "ok"
//   restore   serve the sealed package again                   -> "ok"
//   report    one line of JSON: {"requests": [[method, path], ...],
//             "violations": [...], "tokens_seen": [...], "secrets": [...]}
//   quit      (or the end of input) stops the server
//
// "secrets" holds every token that the cloud handed out to the program and
// the account's password, so that the test can look for them where they must
// never appear. Tokens of a sign-in are taken from the requests that carry
// them later (the profile and firmware requests, the refresh); the answers to
// refreshes are tokens issued here in advance, so none of them is unknown.
#include "tools/local_cloud/local_cloud.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <string>

namespace {

using ovrel::tools::LocalCloud;

int usage() {
    std::cerr << "usage: e2e-cloud --port N --cert FILE --key FILE --account EMAIL:PASSWORD "
                 "--firmware FILE --version NAME\n";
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

nlohmann::json report(const LocalCloud& cloud, const std::set<std::string>& issued, const std::string& password) {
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
    std::set<std::string> secrets = issued;
    secrets.insert(seen.begin(), seen.end());
    secrets.insert(password);
    return {{"requests", requests}, {"violations", cloud.violations()}, {"tokens_seen", seen}, {"secrets", secrets}};
}

}  // namespace

int main(int argc, char** argv) {
    int port = 0;
    std::string cert, key, account, firmware_file, version;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        const std::string value = argv[i + 1];
        if (arg == "--port") port = std::atoi(value.c_str());
        else if (arg == "--cert") cert = value;
        else if (arg == "--key") key = value;
        else if (arg == "--account") account = value;
        else if (arg == "--firmware") firmware_file = value;
        else if (arg == "--version") version = value;
        else return usage();
    }
    const auto colon = account.find(':');
    if (argc % 2 == 0 || port <= 0 || cert.empty() || key.empty() || colon == std::string::npos ||
        firmware_file.empty() || version.empty()) {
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

        ovrel::tools::Account demo;
        demo.email = account.substr(0, colon);
        demo.password = account.substr(colon + 1);
        demo.username = demo.email.substr(0, demo.email.find('@'));
        demo.first_name = "Erin";
        demo.last_name = "Installer";
        demo.profile_img_url = cloud.base_url() + "/static/profile.png";
        cloud.add_account(demo);

        // Answers for the refreshes, issued now so that every token is known.
        std::set<std::string> issued;
        for (int n = 0; n < 8; ++n) {
            const auto token = nlohmann::json::parse(cloud.issue_token_json(demo.email));
            issued.insert(token.at("access_token").get<std::string>());
            issued.insert(token.at("refresh_token").get<std::string>());
            cloud.queue_answer("POST", "/user/token/refresh/",
                               ovrel::tools::CannedAnswer{200, nlohmann::json{{"payload", token}}.dump()});
        }

        std::cout << "ready" << std::endl;
        std::string command;
        while (std::getline(std::cin, command) && command != "quit") {
            if (command == "tamper") {
                std::string tampered = sealed;
                tampered.back() = static_cast<char>(tampered.back() ^ 0x01);  // the last ciphertext byte
                cloud.set_package_bytes(tampered);
                std::cout << "ok" << std::endl;
            } else if (command == "restore") {
                cloud.set_package_bytes(sealed);
                std::cout << "ok" << std::endl;
            } else if (command == "report") {
                std::cout << report(cloud, issued, demo.password).dump() << std::endl;
            } else {
                std::cout << "unknown command" << std::endl;
            }
        }
        cloud.stop();
    } catch (const std::exception& e) {
        std::cerr << "e2e-cloud: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
