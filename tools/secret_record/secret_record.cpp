#include "tools/secret_record/secret_record.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

namespace ovrel::tools {
namespace {

// Enough of a prefix to find candidates quickly, short enough to tell nothing
// useful about a secret of 16 characters or more.
constexpr std::size_t prefix_length = 4;
// Shorter values (test passwords like "pw") would match everywhere.
constexpr std::size_t shortest_recorded = 6;

std::string sha256_hex(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        return {};
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += digits[digest[i] >> 4];
        out += digits[digest[i] & 0x0f];
    }
    return out;
}

std::string hex_of(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 0x0f];
    }
    return out;
}

std::string with_case(std::string_view text, int (*change)(int)) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [change](unsigned char c) { return static_cast<char>(change(c)); });
    return out;
}

}  // namespace

void record_secret(std::string_view secret) {
    const char* file = std::getenv("OVREL_SECRET_RECORD");
    if (file == nullptr || *file == '\0' || secret.size() < shortest_recorded) {
        return;
    }
    const std::set<std::string> forms{std::string(secret), with_case(secret, ::toupper), with_case(secret, ::tolower)};
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    std::FILE* out = std::fopen(file, "a");
    if (out == nullptr) {
        return;
    }
    for (const auto& form : forms) {
        // One line per form: length, hex of the first characters, SHA-256.
        std::fprintf(out, "%zu %s %s\n", form.size(), hex_of(form.substr(0, prefix_length)).c_str(),
                     sha256_hex(form).c_str());
    }
    std::fclose(out);
}

}  // namespace ovrel::tools
