// local-cloud: both cloud services on https://127.0.0.1, for the demo and the
// end-to-end test.
//
//   local-cloud [--mode demo] [--port N] (--certs DIR | --cert FILE --key FILE)
//               [--account EMAIL:PASSWORD] [--firmware FILE] [--version NAME]
//   local-cloud --mode e2e --port N --cert FILE --key FILE
//               --untrusted-cert FILE --untrusted-key FILE
//               --account EMAIL:PASSWORD --firmware FILE --version NAME
//
// demo (the default): serves until interrupted. With --certs it uses the
// throwaway CA and server certificate in DIR, made there when missing; build
// the program with OVREL_EXTRA_CA_FILE set to DIR/ca.pem and both base
// addresses set to the address printed here.
//
// e2e: commanded by the test over standard input and output (see
// e2e_control.h), with a second server of an untrusted CA on the same port.
#include "tools/local_cloud/e2e_control.h"
#include "tools/local_cloud/local_cloud.h"
#include "tools/local_cloud/test_ca.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace {

using namespace ovrel::tools;

int usage() {
    std::cerr << "usage: local-cloud [--mode demo] [--port N] (--certs DIR | --cert FILE --key FILE)\n"
                 "                   [--account EMAIL:PASSWORD] [--firmware FILE] [--version NAME]\n"
                 "       local-cloud --mode e2e --port N --cert FILE --key FILE --untrusted-cert FILE\n"
                 "                   --untrusted-key FILE --account EMAIL:PASSWORD --firmware FILE --version NAME\n";
    return 2;
}

// The command line as option names (without "--") and values; nothing when
// an option is unknown, repeated or has no value.
std::optional<std::map<std::string, std::string>> parse(int argc, char** argv) {
    static const std::set<std::string> known = {"mode",    "port",     "certs",   "cert",           "key",
                                                "account", "firmware", "version", "untrusted-cert", "untrusted-key"};
    std::map<std::string, std::string> options;
    for (int i = 1; i < argc; i += 2) {
        const std::string arg = argv[i];
        if (i + 1 >= argc || arg.rfind("--", 0) != 0 || !known.count(arg.substr(2)) ||
            !options.emplace(arg.substr(2), argv[i + 1]).second) {
            return std::nullopt;
        }
    }
    return options;
}

std::string option(const std::map<std::string, std::string>& options, const std::string& name,
                   const std::string& fallback = "") {
    const auto found = options.find(name);
    return found == options.end() ? fallback : found->second;
}

// The installer's account from "EMAIL:PASSWORD"; nothing without the colon.
std::optional<Account> installer_account(const std::string& spec, const std::string& base_url) {
    const auto colon = spec.find(':');
    if (colon == std::string::npos) return std::nullopt;
    Account account;
    account.email = spec.substr(0, colon);
    account.password = spec.substr(colon + 1);
    account.username = account.email.substr(0, account.email.find('@'));
    account.first_name = "Demo";
    account.last_name = "Installer";
    account.profile_img_url = base_url + "/static/profile.png";
    return account;
}

std::optional<ovrel::crypto::Bytes> read_image(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::cerr << "local-cloud: cannot read " << file << "\n";
        return std::nullopt;
    }
    return ovrel::crypto::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fixed image for a demo started without --firmware.
ovrel::crypto::Bytes made_up_image() {
    ovrel::crypto::Bytes image;
    for (int i = 0; i < 4096; ++i) image.push_back(static_cast<std::uint8_t>(i * 7));
    return image;
}

LocalCloud make_cloud(int port, const std::string& cert, const std::string& key) {
    auto settings = LocalCloudSettings::from_build_settings(cert, key);
    settings.port = port;
    return LocalCloud(settings);
}

int run_demo(int port, std::string cert, std::string key, const std::string& certs_dir, const std::string& account,
             const std::string& firmware_file, const std::string& version) {
    // Block the stop signals before any thread starts, so that only sigwait
    // below receives them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    if (cert.empty()) {
        std::filesystem::create_directories(certs_dir);
        const auto paths =
            test_certificates_exist(certs_dir) ? test_certificate_paths(certs_dir) : make_test_certificates(certs_dir);
        cert = paths.server_cert.string();
        key = paths.server_key.string();
        std::cout << "CA certificate: " << paths.ca_file.string() << "\n";
    }
    const auto image = firmware_file.empty() ? std::optional(made_up_image()) : read_image(firmware_file);
    if (!image) return 1;

    LocalCloud cloud = make_cloud(port, cert, key);
    cloud.start();
    cloud.set_firmware(version, *image);
    const auto demo = installer_account(account, cloud.base_url());
    cloud.add_account(*demo);

    // The password is the one given on the command line; it is not repeated.
    std::cout << "Local cloud on " << cloud.base_url() << "\n"
              << "Account: " << demo->email << "\n"
              << "Latest firmware: " << version << " (" << image->size() << " bytes) at "
              << cloud.firmware_download_url() << std::endl;

    int received = 0;
    sigwait(&stop_signals, &received);
    cloud.stop();
    std::cout << "Stopped." << std::endl;
    return 0;
}

int run_e2e(int port, const std::map<std::string, std::string>& options) {
    const auto image = read_image(option(options, "firmware"));
    if (!image) return 1;
    LocalCloud cloud = make_cloud(port, option(options, "cert"), option(options, "key"));
    cloud.start();
    cloud.set_firmware(option(options, "version"), *image);
    LocalCloud untrusted = make_cloud(port, option(options, "untrusted-cert"), option(options, "untrusted-key"));
    const auto installer = installer_account(option(options, "account"), cloud.base_url());
    cloud.add_account(*installer);
    serve_e2e_commands(cloud, untrusted, installer->password, std::cin, std::cout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = parse(argc, argv);
    if (!options) return usage();
    const std::string mode = option(*options, "mode", "demo");
    const std::string cert = option(*options, "cert"), key = option(*options, "key");
    const std::string account = option(*options, "account", "installer@example.com:demo-password");
    int port = 0;
    try {
        port = std::stoi(option(*options, "port", "0"));
    } catch (const std::exception&) {
        return usage();
    }
    if (port < 0 || port > 65535 || account.find(':') == std::string::npos || cert.empty() != key.empty()) {
        return usage();
    }

    try {
        if (mode == "demo") {
            const std::string certs_dir = option(*options, "certs");
            if (cert.empty() == certs_dir.empty() || options->count("untrusted-cert") ||
                options->count("untrusted-key")) {
                return usage();
            }
            return run_demo(port, cert, key, certs_dir, account, option(*options, "firmware"),
                            option(*options, "version", "2.0.0"));
        }
        if (mode == "e2e") {
            for (const char* required :
                 {"port", "cert", "untrusted-cert", "untrusted-key", "account", "firmware", "version"}) {
                if (option(*options, required).empty()) return usage();
            }
            if (port == 0 || options->count("certs")) return usage();
            return run_e2e(port, *options);
        }
        return usage();
    } catch (const std::exception& e) {
        std::cerr << "local-cloud: " << e.what() << "\n";
        return 1;
    }
}
