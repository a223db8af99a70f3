#pragma once

#include <filesystem>
#include <string>

namespace ovrel::tools {

// Throwaway certificates for the local cloud, made at run time so that nothing
// secret is ever committed: a CA and a server certificate it signed for
// 127.0.0.1 and localhost, and a second, unrelated CA with its own server
// certificate for the same names, which a client trusting only the first CA
// must refuse. ECDSA P-256 keys, valid from an hour ago for two days.
struct TestCertificates {
    std::filesystem::path ca_file;
    std::filesystem::path server_cert;
    std::filesystem::path server_key;
    std::filesystem::path untrusted_ca_file;
    std::filesystem::path untrusted_server_cert;
    std::filesystem::path untrusted_server_key;
};

// Writes the files into `dir` (which must exist); std::runtime_error on failure.
TestCertificates make_test_certificates(const std::filesystem::path& dir);

// The files that make_test_certificates writes into `dir`, when they are all
// there already (for the demo, which configures a build against its CA).
bool test_certificates_exist(const std::filesystem::path& dir);
TestCertificates test_certificate_paths(const std::filesystem::path& dir);

}  // namespace ovrel::tools
