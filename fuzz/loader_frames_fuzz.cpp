// The loader's frame builder over random images and payloads.
//
// Input: byte 0 chooses the part, the rest is its material.
//   0 (mod 3): a payload for dle_frame. The frame must start with DLE STX,
//     unescape (written here: DLE DLE is one 0x10, DLE ETX ends the body, any
//     other byte after a DLE is an error) to exactly the payload, end with DLE
//     ETX and two check bytes equal to a bit-by-bit CRC-16/X-25 over
//     everything before them, low byte first, and be at most 2n + 6 bytes.
//   1: an ESC frame (command byte, then data of at most 251 bytes): length
//     byte, layout and check, as above; and the scramble undoes itself.
//   2: a firmware part (the image's bytes after the skipped 32 KiB). It is
//     cut into blocks and payloads as a transfer does; checked against the
//     per-byte rules written out here: which bytes are sent, the held-back
//     base word, the image checksum against a bit-by-bit CRC-16/XMODEM, the
//     checksum record, progress 0..99 before every block, and every frame of
//     the scrambled payloads unescaping and unscrambling to its payload.

#include "fuzz/fuzz_check.h"
#include "loader/frames.h"
#include "ovrel/build_settings.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace {

using ovrel::loader::Bytes;

std::uint16_t x25_bitwise(std::span<const std::uint8_t> bytes) {
    std::uint16_t crc = 0xFFFF;
    for (const std::uint8_t b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0x8408) : crc >> 1;
    }
    return static_cast<std::uint16_t>(crc ^ 0xFFFF);
}

std::uint16_t xmodem_bitwise(std::uint16_t crc, std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t b : bytes) {
        crc ^= static_cast<std::uint16_t>(b << 8);
        for (int k = 0; k < 8; ++k)
            crc =
                (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021) : static_cast<std::uint16_t>(crc << 1);
    }
    return crc;
}

std::string show(std::span<const std::uint8_t> b) {
    return ovrel::fuzz::hex(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

// The body of a DLE frame, unescaped; empty optional when the frame is not
// well formed (a lone DLE, no DLE ETX, not exactly two check bytes after it,
// or wrong check bytes).
std::optional<Bytes> unframe(const Bytes& frame) {
    if (frame.size() < 6 || frame[0] != 0x10 || frame[1] != 0x02) return std::nullopt;
    Bytes body;
    std::size_t i = 2;
    for (;;) {
        if (i >= frame.size()) return std::nullopt;
        if (frame[i] != 0x10) {
            body.push_back(frame[i++]);
            continue;
        }
        if (i + 1 >= frame.size()) return std::nullopt;
        if (frame[i + 1] == 0x10) {
            body.push_back(0x10);
            i += 2;
        } else if (frame[i + 1] == 0x03) {
            i += 2;
            break;
        } else {
            return std::nullopt;
        }
    }
    if (frame.size() != i + 2) return std::nullopt;
    const std::uint16_t check = x25_bitwise(std::span(frame.data(), i));
    if (frame[i] != (check & 0xFF) || frame[i + 1] != (check >> 8)) return std::nullopt;
    return body;
}

void check_dle(const Bytes& payload) {
    const Bytes frame = ovrel::loader::dle_frame(payload);
    const auto body = unframe(frame);
    FUZZ_CHECK(body.has_value(), "frame not well formed: " + show(frame));
    FUZZ_CHECK(*body == payload, "frame " + show(frame) + " unescapes to " + show(*body));
    FUZZ_CHECK(frame.size() <= 2 * payload.size() + 6, "frame too long");
    // The check through the code's own path agrees with the bit-by-bit one.
    const auto check = ovrel::loader::frame_check(std::span(frame.data(), frame.size() - 2));
    FUZZ_CHECK(check[0] == frame[frame.size() - 2] && check[1] == frame.back(), "frame_check differs");
}

void check_esc(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return;
    const std::uint8_t command = data[0];
    const Bytes payload(data + 1, data + std::min<std::size_t>(size, 252));
    const Bytes frame = ovrel::loader::esc_frame(command, payload);
    FUZZ_CHECK(frame.size() == payload.size() + 6, "ESC frame length");
    FUZZ_CHECK(frame[0] == 0x1B && frame[1] == 0x6A && frame[2] == payload.size() + 4 && frame[3] == command,
               "ESC frame head " + show(frame));
    FUZZ_CHECK(Bytes(frame.begin() + 4, frame.end() - 2) == payload, "ESC frame data");
    const std::uint16_t check = x25_bitwise(std::span(frame.data(), frame.size() - 2));
    FUZZ_CHECK(frame[frame.size() - 2] == (check & 0xFF) && frame.back() == (check >> 8), "ESC check " + show(frame));

    // Scrambling twice gives the bytes back, beyond the table's end too.
    Bytes twice = payload;
    ovrel::loader::Crypt2(ovrel::loader::Crypt2(twice));
    FUZZ_CHECK(twice == payload, "scrambling twice is not the identity");
    Bytes once = payload;
    ovrel::loader::Crypt2(once);
    for (std::size_t j = 0; j < once.size(); ++j) {
        FUZZ_CHECK(once[j] == (payload[j] ^ ovrel::build_settings::loader_scramble_table[j]), "scramble byte");
    }
}

// The block plan's arithmetic for any file size, the first 8 bytes read as one.
void check_plan(const std::uint8_t* data, std::size_t size) {
    std::uint64_t file_size = 0;
    for (std::size_t i = 0; i < 8 && i < size; ++i) file_size = (file_size << 8) | data[i];
    const auto plan = ovrel::loader::plan_image(file_size);
    if (file_size <= ovrel::loader::image_skip) {
        FUZZ_CHECK(plan.block_count == 0 && plan.firmware_size == 0, "an image without firmware has blocks");
        return;
    }
    const std::uint64_t f = file_size - ovrel::loader::image_skip;
    const std::uint64_t n = plan.block_count;
    FUZZ_CHECK(plan.firmware_size == f && n == f / 256 + (f % 256 ? 1 : 0),
               "block count for " + std::to_string(file_size));
    const std::size_t last = plan.block_length(n - 1);
    FUZZ_CHECK(last >= 1 && last <= 256 && (n - 1) * 256 + last == f, "last block length");
    FUZZ_CHECK(plan.block_length(n) == 0, "a block past the end has bytes");
    if (n < (std::uint64_t{1} << 40)) {
        const int percent = ovrel::loader::progress_percent(n - 1, n);
        FUZZ_CHECK(percent >= 0 && percent <= 99, "progress before the last block " + std::to_string(percent));
    }
}

void check_image(const std::uint8_t* data, std::size_t size) {
    check_plan(data, size);
    const Bytes firmware(data, data + size);  // the file bytes after the skipped part
    const std::uint64_t file_size = ovrel::loader::image_skip + firmware.size();
    const auto plan = ovrel::loader::plan_image(file_size);
    const std::uint64_t blocks = (firmware.size() + 255) / 256;
    FUZZ_CHECK(plan.firmware_size == firmware.size() && plan.block_count == blocks, "block plan");

    ovrel::loader::BaseWord base{};
    std::uint16_t crc = 0;
    Bytes sent_all;
    for (std::uint64_t n = 0; n < blocks; ++n) {
        const int percent = ovrel::loader::progress_percent(n, blocks);
        FUZZ_CHECK(percent >= 0 && percent <= 99, "progress " + std::to_string(percent));
        const std::size_t offset = static_cast<std::size_t>(256 * n);
        FUZZ_CHECK(plan.block_offset(n) == ovrel::loader::image_skip + offset, "block offset");
        const std::size_t length = std::min<std::size_t>(256, firmware.size() - offset);
        FUZZ_CHECK(plan.block_length(n) == length, "block length");
        const std::span<const std::uint8_t> raw(firmware.data() + offset, length);

        // The per-byte rules, in their order: the first byte as it is; bytes
        // 4 to 7 of block 0 held back and sent as 0xFF; the last block's last
        // two bytes dropped; the rest as it is.
        Bytes want;
        for (std::size_t i = 0; i < length; ++i) {
            // NOLINTBEGIN(bugprone-branch-clone): the rules in their order, the first byte before the last two.
            if (i == 0)
                want.push_back(raw[i]);
            else if (n == 0 && i >= 4 && i <= 7)
                want.push_back(0xFF);
            else if (n + 1 == blocks && i >= length - 2)
                continue;
            else
                want.push_back(raw[i]);
            // NOLINTEND(bugprone-branch-clone)
        }
        const Bytes payload = ovrel::loader::block_payload(raw, n, blocks, base);
        FUZZ_CHECK(payload == want, "block " + std::to_string(n) + " payload " + show(payload));
        FUZZ_CHECK(payload.size() <= 256, "payload too long");
        crc = ovrel::loader::image_crc(crc, payload);
        sent_all.insert(sent_all.end(), payload.begin(), payload.end());

        Bytes scrambled = payload;
        ovrel::loader::Crypt2(scrambled);
        const Bytes frame = ovrel::loader::dle_frame(scrambled);
        FUZZ_CHECK(frame.size() <= 518, "frame longer than 518 bytes");
        auto body = unframe(frame);
        FUZZ_CHECK(body.has_value(), "block frame not well formed");
        ovrel::loader::Crypt2(*body);
        FUZZ_CHECK(*body == payload, "block frame does not give the payload back");
    }
    FUZZ_CHECK(crc == xmodem_bitwise(0, sent_all), "image checksum differs from CRC-16/XMODEM");

    for (std::size_t k = 0; k < 8; ++k) {
        const std::uint8_t want = k < 4 && 4 + k < firmware.size() ? firmware[4 + k] : 0;
        FUZZ_CHECK(base[k] == want, "base word byte " + std::to_string(k));
    }
    const Bytes record = ovrel::loader::checksum_record(crc, base);
    const Bytes want_record{'C',
                            'R',
                            'C',
                            '1',
                            '6',
                            ':',
                            static_cast<std::uint8_t>(crc & 0xFF),
                            static_cast<std::uint8_t>(crc >> 8),
                            base[0],
                            base[1],
                            base[2],
                            base[3],
                            0xFF,
                            0xFF,
                            0xFF,
                            0xFF};
    FUZZ_CHECK(record == want_record, "checksum record " + show(record));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    switch (data[0] % 3) {
    case 0: check_dle(Bytes(data + 1, data + size)); break;
    case 1: check_esc(data + 1, size - 1); break;
    default: check_image(data + 1, size - 1); break;
    }
    return 0;
}
