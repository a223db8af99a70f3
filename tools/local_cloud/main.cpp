// local-cloud: serves both cloud services on https://127.0.0.1 for the demo.
//
//   local-cloud [--port N] [--certs DIR] [--cert FILE --key FILE]
//               [--account EMAIL:PASSWORD] [--firmware FILE] [--version NAME]
//
// Without --cert/--key it uses the throwaway CA and server certificate in DIR
// (made there when missing; a temporary directory without --certs). Build the
// program with OVREL_EXTRA_CA_FILE set to DIR/ca.pem and both base addresses
// set to the address printed here. Runs until interrupted.
#include "tools/local_cloud/local_cloud.h"
#include "tools/local_cloud/test_ca.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

namespace {

int usage() {
    std::cerr << "usage: local-cloud [--port N] [--certs DIR] [--cert FILE --key FILE]\n"
                 "                   [--account EMAIL:PASSWORD] [--firmware FILE] [--version NAME]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace ovrel::tools;
    int port = 0;
    std::string certs_dir, cert_file, key_file, firmware_file;
    std::string account = "installer@example.com:demo-password";
    std::string version = "2.0.0";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) {
            return usage();
        }
        const std::string value = argv[++i];
        if (arg == "--port") {
            try {
                port = std::stoi(value);
            } catch (const std::exception&) {
                return usage();
            }
        } else if (arg == "--certs") {
            certs_dir = value;
        } else if (arg == "--cert") {
            cert_file = value;
        } else if (arg == "--key") {
            key_file = value;
        } else if (arg == "--account") {
            account = value;
        } else if (arg == "--firmware") {
            firmware_file = value;
        } else if (arg == "--version") {
            version = value;
        } else {
            return usage();
        }
    }
    const auto colon = account.find(':');
    if (colon == std::string::npos || cert_file.empty() != key_file.empty()) {
        return usage();
    }

    // Block the stop signals before any thread starts, so that only sigwait
    // below receives them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    try {
        std::optional<TempDir> temp;
        if (cert_file.empty()) {
            if (certs_dir.empty()) {
                temp.emplace("ovrel-local-cloud");
                certs_dir = temp->path().string();
            }
            std::filesystem::create_directories(certs_dir);
            const auto paths = test_certificates_exist(certs_dir) ? test_certificate_paths(certs_dir)
                                                                 : make_test_certificates(certs_dir);
            cert_file = paths.server_cert.string();
            key_file = paths.server_key.string();
            std::cout << "CA certificate: " << paths.ca_file.string() << "\n";
        }

        auto settings = LocalCloudSettings::from_build_settings(cert_file, key_file);
        settings.port = port;
        LocalCloud cloud(settings);

        ovrel::crypto::Bytes image;
        if (!firmware_file.empty()) {
            std::ifstream in(firmware_file, std::ios::binary);
            if (!in) {
                std::cerr << "local-cloud: cannot read " << firmware_file << "\n";
                return 1;
            }
            image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } else {
            for (int i = 0; i < 4096; ++i) {
                image.push_back(static_cast<std::uint8_t>(i * 7));
            }
        }

        cloud.start();
        cloud.set_firmware(version, image);
        Account demo;
        demo.email = account.substr(0, colon);
        demo.username = demo.email.substr(0, demo.email.find('@'));
        demo.password = account.substr(colon + 1);
        demo.first_name = "Demo";
        demo.last_name = "Installer";
        demo.profile_img_url = cloud.base_url() + "/static/profile.png";
        cloud.add_account(demo);

        // The password is the one given on the command line; it is not repeated.
        std::cout << "Local cloud on " << cloud.base_url() << "\n"
                  << "Account: " << demo.email << "\n"
                  << "Latest firmware: " << version << " (" << image.size() << " bytes) at "
                  << cloud.firmware_download_url() << std::endl;

        int received = 0;
        sigwait(&stop_signals, &received);
        cloud.stop();
        std::cout << "Stopped." << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "local-cloud: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
