#include "cloud/crypto.h"

#include <crypto++/aes.h>
#include <crypto++/base64.h>
#include <crypto++/eax.h>
#include <crypto++/filters.h>
#include <crypto++/hmac.h>
#include <crypto++/osrng.h>
#include <crypto++/sha.h>

#include <stdexcept>

namespace ovrel::crypto {
namespace {

const CryptoPP::byte* bytes_of(std::string_view text) { return reinterpret_cast<const CryptoPP::byte*>(text.data()); }

// Crypto++ takes a pointer and a length; an empty span may carry a null
// pointer, which some of its checks refuse even with a zero length.
const CryptoPP::byte* data_of(std::span<const std::uint8_t> bytes) {
    static const CryptoPP::byte none = 0;
    return bytes.empty() ? &none : bytes.data();
}

}  // namespace

Bytes hmac_sha256(std::string_view key, std::string_view message) {
    CryptoPP::HMAC<CryptoPP::SHA256> mac(bytes_of(key), key.size());
    mac.Update(bytes_of(message), message.size());
    Bytes digest(mac.DigestSize());
    mac.Final(digest.data());
    return digest;
}

std::string base64(std::span<const std::uint8_t> bytes) {
    std::string out;
    // No line breaks: the text goes into a header.
    CryptoPP::Base64Encoder encoder(new CryptoPP::StringSink(out), false);
    encoder.Put(bytes.data(), bytes.size());
    encoder.MessageEnd();
    return out;
}

std::string request_signature(std::string_view client_secret, std::string_view signing_text) {
    return base64(hmac_sha256(client_secret, signing_text));
}

// The one-call EncryptAndAuthenticate and DecryptAndVerify of Crypto++ 8.7 do
// not give the published EAX results after the key and nonce were set (the
// nonce is taken in twice), so each step is made explicitly: nonce, associated
// data, message, tag.
std::optional<Bytes> eax_open(const Key128& key, std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> tag,
                              std::span<const std::uint8_t> ciphertext, std::span<const std::uint8_t> header) {
    if (tag.size() != package_tag_size || nonce.empty()) {
        return std::nullopt;
    }
    CryptoPP::EAX<CryptoPP::AES>::Decryption eax;
    eax.SetKeyWithIV(key.data(), key.size(), nonce.data(), nonce.size());
    eax.Update(data_of(header), header.size());
    // One spare byte keeps the output pointer valid for an empty message.
    Bytes plain(ciphertext.size() + 1);
    eax.ProcessData(plain.data(), data_of(ciphertext), ciphertext.size());
    if (!eax.TruncatedVerify(tag.data(), tag.size())) {
        return std::nullopt;
    }
    plain.resize(ciphertext.size());
    return plain;
}

Bytes eax_seal(const Key128& key, std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> plaintext,
               std::span<const std::uint8_t> header) {
    CryptoPP::EAX<CryptoPP::AES>::Encryption eax;
    eax.SetKeyWithIV(key.data(), key.size(), nonce.data(), nonce.size());
    eax.Update(data_of(header), header.size());
    Bytes out(plaintext.size() + package_tag_size);
    eax.ProcessData(out.data(), data_of(plaintext), plaintext.size());
    eax.TruncatedFinal(out.data() + plaintext.size(), package_tag_size);
    return out;
}

std::optional<Bytes> open_package(const Key128& key, std::span<const std::uint8_t> package) {
    if (package.size() < package_header_size) {
        return std::nullopt;
    }
    return eax_open(key, package.subspan(0, package_nonce_size), package.subspan(package_nonce_size, package_tag_size),
                    package.subspan(package_header_size));
}

Bytes seal_package(const Key128& key, std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> image) {
    if (nonce.size() != package_nonce_size) {
        throw std::invalid_argument("a package nonce is 16 bytes");
    }
    const Bytes sealed = eax_seal(key, nonce, image);
    Bytes package(nonce.begin(), nonce.end());
    // Package order is tag first, then the ciphertext.
    package.insert(package.end(), sealed.end() - package_tag_size, sealed.end());
    package.insert(package.end(), sealed.begin(), sealed.end() - package_tag_size);
    return package;
}

Bytes random_bytes(std::size_t count) {
    CryptoPP::AutoSeededRandomPool rng;
    Bytes out(count);
    rng.GenerateBlock(out.data(), out.size());
    return out;
}

}  // namespace ovrel::crypto
