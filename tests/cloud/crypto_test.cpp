/*
 * Checks the cryptographic helpers against published vectors, then the package format built on
 * them. The hex helpers turn the vector texts into bytes and keys, and digests back into text. The
 * EAX tests seal and open the same table and flip single bits to see that opening is refused; the
 * package tests compare seal_package with eax_seal part by part. A refused opening gives no value,
 * which is distinct from a successful opening that gives an empty message.
 */
#include "cloud/crypto.h"

#include <gtest/gtest.h>

#include <string>

namespace ovrel::crypto {
namespace {

Bytes from_hex(std::string_view hex) {
    Bytes out;
    // Reads two digits at a time; the bound i + 1 drops an odd last digit, so "ABC" gives the
    // single byte 0xAB.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

std::string to_hex(const Bytes& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        // High half first, so that 0xB0 becomes "b0" and the text reads like the published
        // digests.
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
    return out;
}

Key128 key_from_hex(std::string_view hex) {
    Key128 key{};
    const Bytes bytes = from_hex(hex);
    // The text may hold at most 32 digits, since std::copy writes as many bytes as were decoded. A
    // shorter text leaves the rest of the key zero.
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

TEST(HmacSha256, Rfc4231TestCases) {
    struct Case {
        std::string key;
        std::string data;
        const char* mac;
    };
    // The third key has 131 bytes, more than the 64-byte block of SHA-256, so HMAC hashes it
    // first; the other two keys are shorter than a block and are padded instead.
    const Case cases[] = {
        {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_hex(hmac_sha256(c.key, c.data)), c.mac) << c.data;
    }
}

TEST(Base64, Rfc4648TestVectors) {
    const std::pair<std::string, std::string> cases[] = {{"", ""},
                                                         {"f", "Zg=="},
                                                         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},
                                                         {"foob", "Zm9vYg=="},
                                                         {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"}};
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(base64(Bytes(plain.begin(), plain.end())), encoded) << plain;
    }
    // A 32-byte digest gives 44 characters on one line (it goes into a header).
    const std::string signature = request_signature("secret", std::string(5000, 'x'));
    // 32 bytes are ten groups of three and one of two: 11 groups of 4 characters make 44, the last
    // one being padding.
    EXPECT_EQ(signature.size(), 44u);
    EXPECT_EQ(signature.find('\n'), std::string::npos);
}

// AES-128 vectors of the EAX paper (Bellare, Rogaway, Wagner); the cipher text
// is followed by the 16-byte tag.
struct EaxVector {
    const char* key;
    const char* nonce;
    const char* header;
    const char* message;
    // Holds 16 bytes more than the message: the 2-byte F7FB gives 18 bytes, and the empty message
    // gives the tag alone.
    const char* cipher;
};
const EaxVector eax_vectors[] = {
    {"233952DEE4D5ED5F9B9C6D6FF80FF478", "62EC67F9C3A4A407FCB2A8C49031A8B3", "6BFB914FD07EAE6B", "",
     "E037830E8389F27B025A2D6527E79D01"},
    {"91945D3F4DCBEE0BF45EF52255F095A4", "BECAF043B0A23D843194BA972C66DEBD", "FA3BFD4806EB53FA", "F7FB",
     "19DD5C4C9331049D0BDAB0277408F67967E5"},
    {"01F74AD64077F2E704C0F60ADA3DD523", "70C3DB4F0D26368400A10ED05D2BFF5E", "234A3463C1264AC6", "1A47CB4933",
     "D851D5BAE03A59F238A23E39199DC9266626C40F80"},
    {"BD8E6E11475E60B268784C38C62FEB22", "6EAC5C93072D8E8513F750935E46DA1B", "D4482D1CA78DCE0F",
     "4DE3B35C3FC039245BD1FB7D", "835BB4F15D743E350E728414ABB8644FD6CCB86947C5E10590210A4F"},
    {"7C77D6E813BED5AC98BAA417477A2E7D", "1A8C98DCD73D38393B2BF1569DEEFC19", "65D2017990D62528",
     "8B0A79306C9CE7ED99DAE4F87F8DD61636", "02083E3979DA014812F59F11D52630DA30137327D10649B0AA6E1C181DB617D7F2"},
};

TEST(AesEax, SealsThePublishedVectors) {
    for (const auto& v : eax_vectors) {
        EXPECT_EQ(eax_seal(key_from_hex(v.key), from_hex(v.nonce), from_hex(v.message), from_hex(v.header)),
                  from_hex(v.cipher))
            << v.message;
    }
}

TEST(AesEax, OpensThePublishedVectorsAndRefusesAnyAlteredByte) {
    for (const auto& v : eax_vectors) {
        const Bytes cipher = from_hex(v.cipher);
        // eax_open takes the tag and the cipher text apart, while the table and eax_seal have them
        // joined with the tag last.
        const Bytes body(cipher.begin(), cipher.end() - 16);
        const Bytes tag(cipher.end() - 16, cipher.end());
        const auto key = key_from_hex(v.key);
        EXPECT_EQ(eax_open(key, from_hex(v.nonce), tag, body, from_hex(v.header)), from_hex(v.message));

        // Goes over cipher text and tag alike: an index below size - 16 alters the cipher text, a
        // higher one the tag. For the empty message all 16 positions lie in the tag.
        for (std::size_t i = 0; i < cipher.size(); ++i) {
            Bytes altered = cipher;
            altered[i] ^= 0x01;
            EXPECT_FALSE(eax_open(key, from_hex(v.nonce), Bytes(altered.end() - 16, altered.end()),
                                  Bytes(altered.begin(), altered.end() - 16), from_hex(v.header)))
                << "byte " << i;
        }
        // The nonce is not part of the sealed bytes, so its alteration needs a check of its own.
        Bytes nonce = from_hex(v.nonce);
        nonce[0] ^= 0x80;
        EXPECT_FALSE(eax_open(key, nonce, tag, body, from_hex(v.header)));
    }
}

TEST(Package, LayoutIsNonceTagCiphertext) {
    const Key128 key = key_from_hex("233952DEE4D5ED5F9B9C6D6FF80FF478");
    const Bytes nonce = from_hex("62EC67F9C3A4A407FCB2A8C49031A8B3");
    const Bytes image = {1, 2, 3, 4, 5};
    const Bytes package = seal_package(key, nonce, image);
    // Sealed with the same key and nonce and no header, so the parts must match the package byte
    // for byte. Only the order differs: eax_seal puts the tag last, the package puts it before the
    // cipher text.
    const Bytes sealed = eax_seal(key, nonce, image);
    ASSERT_EQ(package.size(), 32u + image.size());
    EXPECT_EQ(Bytes(package.begin(), package.begin() + 16), nonce);
    EXPECT_EQ(Bytes(package.begin() + 16, package.begin() + 32), Bytes(sealed.end() - 16, sealed.end()));
    EXPECT_EQ(Bytes(package.begin() + 32, package.end()), Bytes(sealed.begin(), sealed.end() - 16));
    EXPECT_EQ(open_package(key, package), image);
}

TEST(Package, EmptyImageAndShortPackages) {
    const Key128 key{};
    const Bytes package = seal_package(key, Bytes(16, 7), {});
    ASSERT_EQ(package.size(), 32u);
    EXPECT_EQ(open_package(key, package), Bytes{});
    // 31 bytes cannot hold the 16-byte nonce and the 16-byte tag, so there is nothing to verify.
    EXPECT_FALSE(open_package(key, Bytes(package.begin(), package.end() - 1)));
    EXPECT_FALSE(open_package(key, Bytes{}));
    Key128 other{};
    other[15] = 1;
    // The keys differ in one bit. Even with an empty image the tag depends on the key, so the
    // wrong key is noticed.
    EXPECT_FALSE(open_package(other, package));
}

}  // namespace
}  // namespace ovrel::crypto
