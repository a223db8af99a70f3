#pragma once

// The boot loader's byte formats: checks, scrambling, framing, the fixed
// control frames and the plan of an image transfer. Pure functions on bytes,
// no I/O, so every rule here is tested against published values and worked
// examples without a port.

#include "common/bytes.h"

#include <array>
#include <cstdint>
#include <span>

// CRC16, blockCrc, Crypt2 and the iap frames keep the names the module's
// loader tools give them.
namespace ovrel::loader {

using ovrel::Bytes;

inline constexpr std::uint8_t ESC = 0x1B;
inline constexpr std::uint8_t DLE = 0x10;
inline constexpr std::uint8_t STX = 0x02;
inline constexpr std::uint8_t ETX = 0x03;
inline constexpr std::uint8_t EOT = 0x04;
inline constexpr std::uint8_t ACK = 0x06;
inline constexpr std::uint8_t to_loader = 0x6A;    // direction byte of ESC frames we send
inline constexpr std::uint8_t from_loader = 0xA6;  // direction byte of the loader's ESC replies
inline constexpr std::uint8_t cmd_connect = 0x49;
inline constexpr std::uint8_t cmd_eot = 0x4A;

inline constexpr std::size_t scramble_table_size = 258;
using ScrambleTable = std::span<const std::uint8_t, scramble_table_size>;

// One step of the image checksum, CRC-16/XMODEM (poly 0x1021, init 0, not
// reflected, no final XOR). Over "123456789" from 0 it gives 0x31C3.
std::uint16_t CRC16(std::uint16_t old, std::uint8_t byte);

// The frame check before its final complement: CRC-16/X-25 (IBM-SDLC), a
// reflected 0x1021 worked a nibble at a time from 0xFFFF. The complemented
// value over "123456789" is 0x906E.
std::uint16_t blockCrc(std::span<const std::uint8_t> bytes);

// The two check bytes appended to a frame: the complemented blockCrc, low
// byte first. Never escaped.
std::array<std::uint8_t, 2> frame_check(std::span<const std::uint8_t> bytes);

// XORs `bytes` in place with the scramble table from entry 0 and returns them.
// The first overload uses the table of this build. More than 258 bytes is a
// programming error; the extra bytes are left as they are.
Bytes& Crypt2(Bytes& bytes);
Bytes& Crypt2(Bytes& bytes, ScrambleTable table);

// An ESC frame to the loader: 1B 6A L command data check, L = data + 4.
Bytes esc_frame(std::uint8_t command, std::span<const std::uint8_t> data);

// DLE STX, the (already scrambled) payload with every 0x10 doubled, DLE ETX,
// then the check over all of that. At most 518 bytes for 256 payload bytes.
Bytes dle_frame(std::span<const std::uint8_t> payload);

// The fixed frames. The connect frame carries this build's connect parameter
// block and its check.
Bytes iap180Connect();
inline const Bytes iapEOT{ESC, to_loader, 0x04, cmd_eot, 0x63, 0x03};
inline const Bytes iapPOLL{DLE, 0x05, 0xFF};
inline const Bytes iapUpdate{DLE, 0x01, 0x03, 0xFF};
inline const Bytes iapEndMarker{DLE, EOT, 0xFF};

// What of the image file is sent, and how it is cut into blocks.
inline constexpr std::uint64_t image_skip = 32768;  // the first 32 KiB are never sent
inline constexpr std::size_t block_size = 256;

struct ImagePlan {
    std::uint64_t firmware_size = 0;  // F: bytes after the skipped part
    std::uint64_t block_count = 0;    // N: F / 256 rounded up; 0 when F is 0

    std::uint64_t block_offset(std::uint64_t n) const { return image_skip + block_size * n; }
    // Raw bytes of block n in the file (the last block may be short).
    std::size_t block_length(std::uint64_t n) const;
    bool is_last(std::uint64_t n) const { return n + 1 == block_count; }
};

ImagePlan plan_image(std::uint64_t file_size);

// The largest image sent: far above the flash of any module of the family,
// and far below what a package of another kind sealed by mistake would be.
inline constexpr std::uint64_t max_image_size = 16u << 20;  // bytes

// Whether the boot loader can take an image of `size` bytes: one with no
// block after the skipped part ends a transfer with nothing sent, and so does
// one past max_image_size. Checked before the boot command, so that a module
// is never left in its boot loader for an image it cannot take.
constexpr bool image_fits_loader(std::uint64_t size) { return size > image_skip && size <= max_image_size; }

// The held-back bytes of block 0 (file offsets 32772 to 32775); the record
// carries the first four. Bytes the image does not reach stay 0.
using BaseWord = std::array<std::uint8_t, 8>;

// The payload of block n of a transfer of `block_count` blocks, built from the
// block's raw bytes: byte 0 as it is; in block 0, bytes 4 to 7 go to
// `base_word` and 0xFF is sent in their place; in the last block its last two
// bytes are dropped; everything else as it is. The rules are applied in that
// order, so a held-back byte is replaced even when it is among the last two.
Bytes block_payload(std::span<const std::uint8_t> raw, std::uint64_t n, std::uint64_t block_count, BaseWord& base_word);

// Folds `payload` into a running image checksum with CRC16.
std::uint16_t image_crc(std::uint16_t crc, std::span<const std::uint8_t> payload);

// Progress before block `sent` of `block_count`: 100 / N * sent in double
// precision, truncated. Before block 97 of 194 this is 49, not 50.
int progress_percent(std::uint64_t sent, std::uint64_t block_count);

// The 16-byte checksum record before scrambling: "CRC16:", the checksum low
// byte first, base-word bytes 0 to 3, FF FF FF FF.
Bytes checksum_record(std::uint16_t crc, const BaseWord& base_word);

}  // namespace ovrel::loader
