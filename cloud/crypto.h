#pragma once

#include "common/bytes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The cryptography of the cloud client, all from Crypto++.
namespace ovrel::crypto {

using ovrel::Bytes;
using Key128 = std::array<std::uint8_t, 16>;

// HMAC-SHA256 of `message` keyed with `key`: 32 bytes.
Bytes hmac_sha256(std::string_view key, std::string_view message);

// Base64 with the standard alphabet and "=" padding, on one line.
std::string base64(std::span<const std::uint8_t> bytes);

// The request signature: Base64 of HMAC-SHA256 over the signing text, keyed with
// the client secret; 44 characters.
std::string request_signature(std::string_view client_secret, std::string_view signing_text);

// Layout of a firmware package: nonce, tag, then the ciphertext.
inline constexpr std::size_t package_nonce_size = 16;
inline constexpr std::size_t package_tag_size = 16;
inline constexpr std::size_t package_header_size = package_nonce_size + package_tag_size;

// AES-128-EAX with a 16-byte tag; packages carry no associated data (`header`).
// Empty when the tag does not verify.
std::optional<Bytes> eax_open(const Key128& key, std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> tag,
                              std::span<const std::uint8_t> ciphertext, std::span<const std::uint8_t> header = {});

// AES-128-EAX: the ciphertext followed by the 16-byte tag.
Bytes eax_seal(const Key128& key, std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> plaintext,
               std::span<const std::uint8_t> header = {});

// Opens a whole package (nonce, tag, ciphertext). Empty when it is shorter than
// 32 bytes or does not verify.
std::optional<Bytes> open_package(const Key128& key, std::span<const std::uint8_t> package);

// Seals `image` into a package under `nonce` (16 bytes).
Bytes seal_package(const Key128& key, std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> image);

// `count` bytes from the operating system's random source.
Bytes random_bytes(std::size_t count);

}  // namespace ovrel::crypto
