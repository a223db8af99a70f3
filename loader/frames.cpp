/*
 * Builds the byte frames sent to the loader and prepares a firmware image for sending in blocks.
 * Both framings end in the two bytes of frame_check, a different CRC from the running one kept
 * over the image. plan_image fixes the block count, block_payload turns raw blocks into what is
 * sent, and checksum_record closes with the CRC and the four bytes held back. Block 0 must
 * therefore pass through block_payload before checksum_record is built.
 */
#include "loader/frames.h"

#include "ovrel/build_settings.h"

#include <algorithm>

namespace ovrel::loader {

// One byte step of the CRC with polynomial 0x1021, high bit first, done with shifts instead of a
// table; the cast drops what moves past bit 15.
std::uint16_t CRC16(std::uint16_t old, std::uint8_t byte) {
    unsigned x = ((old >> 8) ^ byte) & 0xFFu;
    x ^= x >> 4;
    return static_cast<std::uint16_t>((static_cast<unsigned>(old) << 8) ^ (x << 12) ^ (x << 5) ^ x);
}

std::uint16_t blockCrc(std::span<const std::uint8_t> bytes) {
    // Entry k of the loader's 16-entry nibble table is k * 0x1081; computing it
    // keeps the function table-free.
    auto step = [](unsigned value, unsigned nibble) {
        return ((value >> 4) & 0x0FFFu) ^ (((value ^ nibble) & 0xFu) * 0x1081u);
    };
    unsigned value = 0xFFFF;
    for (const std::uint8_t byte : bytes) {
        // Low nibble first, since this CRC runs in reflected bit order.
        value = step(value, byte & 0xFu);
        value = step(value, byte >> 4);
    }
    return static_cast<std::uint16_t>(value);
}

std::array<std::uint8_t, 2> frame_check(std::span<const std::uint8_t> bytes) {
    // Complemented, then sent low byte first: a check of 0x1234 goes out as 34 12.
    const std::uint16_t check = blockCrc(bytes) ^ 0xFFFF;
    return {static_cast<std::uint8_t>(check & 0xFF), static_cast<std::uint8_t>(check >> 8)};
}

Bytes& Crypt2(Bytes& bytes) { return Crypt2(bytes, build_settings::loader_scramble_table); }

Bytes& Crypt2(Bytes& bytes, ScrambleTable table) {
    // Bytes past the end of the table stay as they are; XOR makes a second call with the same
    // table undo the first.
    const std::size_t n = std::min(bytes.size(), table.size());
    for (std::size_t j = 0; j < n; ++j) {
        bytes[j] ^= table[j];
    }
    return bytes;
}

Bytes esc_frame(std::uint8_t command, std::span<const std::uint8_t> data) {
    Bytes frame;
    frame.reserve(data.size() + 6);
    frame.push_back(ESC);
    frame.push_back(to_loader);
    // Counts everything before the check bytes, ESC included. It is a single byte, so data may
    // hold at most 251 bytes.
    frame.push_back(static_cast<std::uint8_t>(data.size() + 4));
    frame.push_back(command);
    for (const std::uint8_t byte : data) {
        frame.push_back(byte);
    }
    const auto check = frame_check(frame);
    frame.push_back(check[0]);
    frame.push_back(check[1]);
    return frame;
}

Bytes dle_frame(std::span<const std::uint8_t> payload) {
    Bytes frame;
    frame.reserve(2 + 2 * payload.size() + 2 + 2);
    frame.push_back(DLE);
    frame.push_back(STX);
    for (const std::uint8_t byte : payload) {
        frame.push_back(byte);
        // A DLE in the payload is doubled, so that a single DLE before ETX can only mean the end.
        if (byte == DLE) {
            frame.push_back(DLE);
        }
    }
    frame.push_back(DLE);
    frame.push_back(ETX);
    // Covers the frame as sent, doubled DLEs and both markers included; the check bytes themselves
    // are not doubled.
    const auto check = frame_check(frame);
    frame.push_back(check[0]);
    frame.push_back(check[1]);
    return frame;
}

Bytes iap180Connect() { return esc_frame(cmd_connect, build_settings::loader_connect_block); }

std::size_t ImagePlan::block_length(std::uint64_t n) const {
    // Also keeps the unsigned subtraction below from wrapping.
    if (n >= block_count) {
        return 0;
    }
    const std::uint64_t rest = firmware_size - block_size * n;
    return static_cast<std::size_t>(std::min<std::uint64_t>(rest, block_size));
}

ImagePlan plan_image(std::uint64_t file_size) {
    ImagePlan plan;
    if (file_size > image_skip) {
        plan.firmware_size = file_size - image_skip;
        // Rounds up, so a partial final block counts as one.
        plan.block_count = (plan.firmware_size + block_size - 1) / block_size;
    }
    return plan;
}

Bytes block_payload(std::span<const std::uint8_t> raw, std::uint64_t n, std::uint64_t block_count,
                    BaseWord& base_word) {
    const bool last = n + 1 == block_count;
    Bytes payload;
    payload.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // NOLINTNEXTLINE(bugprone-branch-clone): the first byte goes out even when it is one of the last two.
        if (i == 0) {
            payload.push_back(raw[i]);
        } else if (n == 0 && i >= 4 && i <= 7) {
            base_word[i - 4] = raw[i];
            payload.push_back(0xFF);
        } else if (last && i + 2 >= raw.size()) {
            // The last two bytes of the image are not sent.
        } else {
            payload.push_back(raw[i]);
        }
    }
    return payload;
}

// Passing each result into the next call gives the same CRC as one pass over the joined payloads.
std::uint16_t image_crc(std::uint16_t crc, std::span<const std::uint8_t> payload) {
    for (const std::uint8_t byte : payload) {
        crc = CRC16(crc, byte);
    }
    return crc;
}

int progress_percent(std::uint64_t sent, std::uint64_t block_count) {
    if (block_count == 0) {
        return 0;
    }
    // Truncates: 1 of 3 blocks gives 33.
    return static_cast<int>(100.0 / static_cast<double>(block_count) * static_cast<double>(sent));
}

Bytes checksum_record(std::uint16_t crc, const BaseWord& base_word) {
    Bytes record{'C', 'R', 'C', '1', '6', ':'};
    record.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    record.push_back(static_cast<std::uint8_t>(crc >> 8));
    // The real bytes 4 to 7 of the image, which block 0 carried as 0xFF.
    record.insert(record.end(), base_word.begin(), base_word.begin() + 4);
    record.insert(record.end(), {0xFF, 0xFF, 0xFF, 0xFF});
    return record;
}

}  // namespace ovrel::loader
