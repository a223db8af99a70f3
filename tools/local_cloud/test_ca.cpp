/*
 * Builds two unrelated pairs of CA and server certificate with OpenSSL and writes them as PEM
 * files. make_test_certificates() calls make_pair() once for each CA; that makes fresh keys, has
 * issue() sign the CA with its own key and the server certificate with the CA's, and writes files
 * only once both certificates exist. The CA keys are never written and go away when make_pair()
 * returns, so nothing more can be issued under either CA afterwards. Checked failures leave
 * through require() as exceptions, and files written before one stay in the directory.
 */
#include "tools/local_cloud/test_ca.h"

#include "tools/secret_record/secret_record.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace ovrel::tools {
namespace {

// These deleters matter on the failure path: require() throws from the middle of issue() and
// make_pair(), and unwinding then frees the keys and certificates made so far.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

void require(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("test certificates: ") + what);
    }
}

Key new_key() {
    Key key(EVP_EC_gen("P-256"));
    require(key != nullptr, "cannot make a key");
    return key;
}

// The context hands both certificates to the text parser, because some values are computed from
// them: "hash" from the subject's public key, "keyid:always" from the issuer's subject key
// identifier. The public key must therefore be set before this is called.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    require(ext != nullptr, "cannot make an extension");
    // X509_add_ext() stores a copy, so this one is freed whether or not the add worked, and before
    // require() can throw.
    const int added = X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
    require(added == 1, "cannot add an extension");
}

// Issues a certificate for `key` named `common_name`, signed by `issuer_key`
// (self-signed when `issuer` is null).
Cert issue(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key, bool is_ca) {
    Cert cert(X509_new());
    require(cert != nullptr, "cannot make a certificate");
    // The version field counts from zero: 2 means X.509 v3, the version that allows extensions.
    require(X509_set_version(cert.get(), 2) == 1, "version");
    BIGNUM* serial = BN_new();
    // At most 63 random bits keep the serial positive and within eight bytes.
    require(serial != nullptr && BN_rand(serial, 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1, "serial");
    BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert.get()));
    BN_free(serial);
    // Starting an hour back keeps the certificate valid for a peer whose clock is somewhat behind.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2 * 24 * 3600);
    require(X509_set_pubkey(cert.get(), key) == 1, "public key");
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Ovrel test"), -1, -1,
                               0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1,
                               0);
    X509* signer = issuer != nullptr ? issuer : cert.get();
    // The issuer name is copied from the signer's subject, so a self-signed certificate must have
    // its own subject filled in by now.
    require(X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) == 1, "issuer");
    if (is_ca) {
        add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        // The authority key identifier of the server certificate is taken from this one, so the CA
        // has to carry it.
        add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
    } else {
        add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        add_extension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
        add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        // A client that connects to the bare address matches it against the IP entry, not against
        // DNS names, so both are listed.
        add_extension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    }
    // The signature covers all fields and extensions, so it comes last; a change after it would
    // make the certificate invalid.
    require(X509_sign(cert.get(), issuer_key, EVP_sha256()) > 0, "cannot sign");
    return cert;
}

// Every line of a PEM file but its BEGIN and END lines, for the secrets audit.
void record_pem_body(const std::filesystem::path& file) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        // rfind() with position 0 matches only at the start of the line, which makes this a
        // starts-with test.
        if (line.rfind("-----", 0) != 0) {
            record_secret(line);
        }
    }
}

void write_cert(const std::filesystem::path& file, X509* cert) {
    FILE* out = std::fopen(file.c_str(), "wb");
    require(out != nullptr, "cannot write a certificate file");
    const int ok = PEM_write_X509(out, cert);
    // fclose() stands first so that the file is closed even after a failed write; it also reports
    // errors that appear only when the buffer is flushed.
    require(std::fclose(out) == 0 && ok == 1, "cannot write a certificate file");
    record_pem_body(file);
}

void write_key(const std::filesystem::path& file, EVP_PKEY* key) {
    FILE* out = std::fopen(file.c_str(), "wb");
    require(out != nullptr, "cannot write a key file");
    ::chmod(file.c_str(), 0600);
    // The mode is set before this, while the file is still empty. The null cipher writes the key
    // unencrypted, so it loads without a password.
    const int ok = PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
    require(std::fclose(out) == 0 && ok == 1, "cannot write a key file");
    record_pem_body(file);
}

void make_pair(const std::filesystem::path& ca_file, const std::filesystem::path& cert_file,
               const std::filesystem::path& key_file, const char* ca_name) {
    Key ca_key = new_key();
    Cert ca = issue(ca_key.get(), ca_name, nullptr, ca_key.get(), true);
    Key server_key = new_key();
    Cert server = issue(server_key.get(), "127.0.0.1", ca.get(), ca_key.get(), false);
    write_cert(ca_file, ca.get());
    write_cert(cert_file, server.get());
    write_key(key_file, server_key.get());
}

}  // namespace

TestCertificates test_certificate_paths(const std::filesystem::path& dir) {
    return TestCertificates{dir / "ca.pem",           dir / "server.pem",           dir / "server.key",
                            dir / "untrusted-ca.pem", dir / "untrusted-server.pem", dir / "untrusted-server.key"};
}

// Looks only at whether the six paths are regular files; contents and validity dates are not read.
bool test_certificates_exist(const std::filesystem::path& dir) {
    const auto p = test_certificate_paths(dir);
    for (const auto& file : {p.ca_file, p.server_cert, p.server_key, p.untrusted_ca_file, p.untrusted_server_cert,
                             p.untrusted_server_key}) {
        if (!std::filesystem::is_regular_file(file)) {
            return false;
        }
    }
    return true;
}

TestCertificates make_test_certificates(const std::filesystem::path& dir) {
    auto p = test_certificate_paths(dir);
    make_pair(p.ca_file, p.server_cert, p.server_key, "Ovrel test CA");
    make_pair(p.untrusted_ca_file, p.untrusted_server_cert, p.untrusted_server_key, "Ovrel untrusted CA");
    return p;
}

}  // namespace ovrel::tools
