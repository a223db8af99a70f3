// The loader's byte formats against published check values and worked
// examples, and the plan of a transfer at the sizes where it has edges.
#include "loader/frames.h"

#include "ovrel/build_settings.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>

using namespace ovrel::loader;

namespace {
Bytes ascii(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The bytes wrap modulo 256: counting(256) runs from 0x20 to 0xFF and on from 0x00 to 0x1F, so
// each value occurs once.
Bytes counting(std::size_t n, std::uint8_t first = 0x20) {
    Bytes b(n);
    std::iota(b.begin(), b.end(), first);
    return b;
}
}  // namespace

TEST(Checks, MatchTheCatalogueCheckValues) {
    const Bytes input = ascii("123456789");
    // blockCrc returns the register before the final inversion, hence the XOR here; frame_check
    // applies it itself and puts the low byte first.
    EXPECT_EQ(blockCrc(input) ^ 0xFFFF, 0x906E);  // CRC-16/X-25 (IBM-SDLC)
    EXPECT_EQ(frame_check(input), (std::array<std::uint8_t, 2>{0x6E, 0x90}));
    std::uint16_t crc = 0;
    for (const auto byte : input) {
        crc = CRC16(crc, byte);
    }
    EXPECT_EQ(crc, 0x31C3);  // CRC-16/XMODEM
    EXPECT_EQ(image_crc(0, input), 0x31C3);
}

TEST(EscFrames, CarryTheirCheckLowByteFirst) {
    // The check covers the two leading bytes 1B 6A too, not just what follows them.
    EXPECT_EQ(frame_check(Bytes{0x1B, 0x6A, 0x04, 0x4A}), (std::array<std::uint8_t, 2>{0x63, 0x03}));
    EXPECT_EQ(esc_frame(cmd_eot, {}), iapEOT);
    EXPECT_EQ(iapEOT, (Bytes{0x1B, 0x6A, 0x04, 0x4A, 0x63, 0x03}));

    const Bytes connect = iap180Connect();
    ASSERT_EQ(connect.size(), 14u);
    // The third byte is 04 in the frame without data and 0C here with eight data bytes, which fits
    // a count of the four leading bytes plus the data, without the check.
    EXPECT_EQ(Bytes(connect.begin(), connect.begin() + 4), (Bytes{0x1B, 0x6A, 0x0C, 0x49}));
    const auto& block = ovrel::build_settings::loader_connect_block;
    EXPECT_TRUE(std::equal(block.begin(), block.end(), connect.begin() + 4));
    const auto check = frame_check(std::span(connect).first(12));
    EXPECT_EQ(connect[12], check[0]);
    EXPECT_EQ(connect[13], check[1]);
}

TEST(DleFrames, MatchTheWorkedExample) {
    // 10 02 opens the frame, the 10 in the body is sent twice, 10 03 closes it, and the two check
    // bytes follow.
    EXPECT_EQ(dle_frame(Bytes{0x41, 0x10, 0x42}), (Bytes{0x10, 0x02, 0x41, 0x10, 0x10, 0x42, 0x10, 0x03, 0x6F, 0x8A}));
}

TEST(DleFrames, DoubleEveryDleInTheBodyButNeverInTheCheck) {
    const Bytes worst(256, DLE);
    const Bytes frame = dle_frame(worst);
    // 518 is 2 opening bytes, 2 * 256 doubled body bytes, 2 closing bytes and 2 check bytes.
    ASSERT_EQ(frame.size(), 518u);
    EXPECT_EQ(std::count(frame.begin() + 2, frame.end() - 4, DLE), 512);

    // A payload whose check contains 0x10 keeps that byte single.
    bool found = false;
    for (int value = 0; value < 256 && !found; ++value) {
        const Bytes payload{static_cast<std::uint8_t>(value)};
        // The expected frame is built by hand because the check is taken over the bytes as sent:
        // opening pair, doubled body and closing pair.
        Bytes framed{0x10, 0x02, payload[0]};
        if (payload[0] == DLE) {
            framed.push_back(DLE);
        }
        framed.push_back(0x10);
        framed.push_back(0x03);
        const auto check = frame_check(framed);
        if (check[0] != DLE && check[1] != DLE) {
            continue;
        }
        found = true;
        const Bytes frame1 = dle_frame(payload);
        // Exactly two bytes may follow the closing pair; a doubled check byte would make a third.
        ASSERT_EQ(frame1.size(), framed.size() + 2) << "payload " << value;
        EXPECT_EQ(frame1[frame1.size() - 2], check[0]);
        EXPECT_EQ(frame1[frame1.size() - 1], check[1]);
    }
    EXPECT_TRUE(found) << "no one-byte payload with a 0x10 check byte";
}

TEST(Crypt2, XorsFromEntryZeroAndUndoesItself) {
    std::array<std::uint8_t, 258> table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        // Neighbouring entries differ by 7 modulo 256, so a start at the wrong entry fails at
        // once: entry 0 is 3, entry 1 is 10.
        table[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    const Bytes plain = counting(16);
    Bytes b = plain;
    Crypt2(b, table);
    for (std::size_t j = 0; j < b.size(); ++j) {
        EXPECT_EQ(b[j], plain[j] ^ table[j]) << j;
    }
    // The first call changed b in place, so this one XORs the scrambled bytes with the same
    // entries, which cancels out.
    EXPECT_EQ(Crypt2(b, table), plain);

    Bytes zeros(256, 0);  // the build's own table comes out of zeros
    Crypt2(zeros);
    const auto& own = ovrel::build_settings::loader_scramble_table;
    EXPECT_TRUE(std::equal(zeros.begin(), zeros.end(), own.begin()));
}

namespace {
// The payload is two bytes shorter than the raw block but never shorter than one byte: 256 gives
// 254, while 3, 2 and 1 all give 1.
struct PlanCase {
    const char* name;
    std::uint64_t file_size;
    std::uint64_t blocks;
    std::size_t last_raw;      // raw bytes of the last block
    std::size_t last_payload;  // what of it is sent
};
}  // namespace

TEST(ImagePlan, CutsTheFirmwareIntoBlocksAndDropsItsLastTwoBytes) {
    const PlanCase cases[] = {
        {"only the skipped part", 32768, 0, 0, 0},
        {"shorter than the skipped part", 100, 0, 0, 0},
        {"empty file", 0, 0, 0, 0},
        {"256 k", 32768 + 256 * 194, 194, 256, 254},
        {"256 k + 1", 32768 + 256 * 194 + 1, 195, 1, 1},
        {"256 k + 2", 32768 + 256 * 194 + 2, 195, 2, 1},
        {"256 k + 3", 32768 + 256 * 194 + 3, 195, 3, 1},
        {"256 k + 255", 32768 + 256 * 194 + 255, 195, 255, 253},
        {"one byte of firmware", 32768 + 1, 1, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImagePlan plan = plan_image(c.file_size);
        EXPECT_EQ(plan.block_count, c.blocks);
        // Without blocks there is no last one to look at, and c.blocks - 1 would wrap round to a
        // huge unsigned index.
        if (c.blocks == 0) {
            continue;
        }
        EXPECT_EQ(plan.block_offset(0), 32768u);
        // With 195 blocks the last one starts at 32768 + 256 * 194 = 82432.
        EXPECT_EQ(plan.block_offset(c.blocks - 1), 32768u + 256 * (c.blocks - 1));
        EXPECT_EQ(plan.block_length(c.blocks - 1), c.last_raw);
        EXPECT_TRUE(plan.is_last(c.blocks - 1));
        BaseWord base{};
        EXPECT_EQ(block_payload(counting(c.last_raw), c.blocks - 1, c.blocks, base).size(), c.last_payload);
        if (c.blocks > 1) {
            EXPECT_EQ(plan.block_length(0), 256u);
            EXPECT_EQ(block_payload(counting(256), 0, c.blocks, base).size(), 256u);
            // Raising the total by one makes block 1 a middle block even when there are only two,
            // so it must go out whole.
            EXPECT_EQ(block_payload(counting(256), 1, c.blocks + 1, base).size(), 256u);
        }
    }
}

TEST(ImagePlan, HoldsBackTheBaseWordOfTheFirstBlockOnly) {
    const Bytes raw = counting(256, 0x30);
    BaseWord base{};
    const Bytes first = block_payload(raw, 0, 3, base);
    EXPECT_EQ(first[0], 0x30);
    EXPECT_EQ(first[3], 0x33);
    // Bytes 4 to 7 go into base and 0xFF is sent in their place, so the block keeps its length and
    // later bytes their offsets.
    EXPECT_EQ(Bytes(first.begin() + 4, first.begin() + 8), Bytes(4, 0xFF));
    EXPECT_EQ(first[8], 0x38);
    EXPECT_EQ(base, (BaseWord{0x34, 0x35, 0x36, 0x37, 0, 0, 0, 0}));

    BaseWord untouched{};
    // Block 1 of 3 is neither first nor last: nothing is held back, nothing is dropped, and the
    // base word is not written.
    EXPECT_EQ(block_payload(raw, 1, 3, untouched), raw);
    EXPECT_EQ(untouched, BaseWord{});
}

// A single block is both first and last, and holding back wins over dropping. Of 6 bytes, A4 and
// A5 are the last two, yet they are held and sent as FF, so the payload stays 6 long. Of 9 bytes,
// A7 is held and only A8 is dropped, which leaves 8. Byte 0 is sent even when it is among the last
// two.
TEST(ImagePlan, SingleShortBlockHoldsBackBytesEvenAmongItsLastTwo) {
    struct Case {
        std::size_t firmware;
        Bytes payload;
        BaseWord base;
    };
    // Raw bytes are A0 A1 A2 ...
    const Case cases[] = {
        {6, {0xA0, 0xA1, 0xA2, 0xA3, 0xFF, 0xFF}, {0xA4, 0xA5, 0, 0, 0, 0, 0, 0}},
        {5, {0xA0, 0xA1, 0xA2, 0xFF}, {0xA4, 0, 0, 0, 0, 0, 0, 0}},  // byte 3 dropped, byte 4 held
        {9, {0xA0, 0xA1, 0xA2, 0xA3, 0xFF, 0xFF, 0xFF, 0xFF}, {0xA4, 0xA5, 0xA6, 0xA7, 0, 0, 0, 0}},
        {3, {0xA0}, {}},
        {2, {0xA0}, {}},
        {1, {0xA0}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firmware);
        BaseWord base{};
        EXPECT_EQ(block_payload(counting(c.firmware, 0xA0), 0, 1, base), c.payload);
        EXPECT_EQ(base, c.base);
    }
}

TEST(Progress, IsTruncatedAndNeverReaches100BeforeTheEnd) {
    EXPECT_EQ(progress_percent(97, 194), 49);  // 100 / 194 * 97 is just below 50
    EXPECT_EQ(progress_percent(0, 194), 0);
    EXPECT_EQ(progress_percent(1, 3), 33);
    EXPECT_EQ(progress_percent(2, 3), 66);
    EXPECT_EQ(progress_percent(0, 1), 0);
    // n - 1 of n is the highest count before the end. Rounding to nearest would already show 100
    // at 199 of 200, which is 99.5.
    for (std::uint64_t n = 1; n <= 3000; ++n) {
        ASSERT_LT(progress_percent(n - 1, n), 100) << n;
    }
}

TEST(ChecksumRecord, CarriesChecksumLowFirstAndTheHeldBackBytes) {
    // The EE bytes mark the upper half of the base word, which must not reach the record: after
    // the six letters come the checksum, the four held bytes and four FF, 16 bytes in all.
    const BaseWord base{0x01, 0x02, 0x03, 0x04, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(checksum_record(0x31C3, base),
              (Bytes{'C', 'R', 'C', '1', '6', ':', 0xC3, 0x31, 0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFF}));
}

namespace ovrel::loader {
namespace {

// Checked before the boot command: an image with no block after its 32 KiB
// header, or one larger than any module's flash, is never sent.
TEST(ImageFitsLoader, TakesAtLeastOneFirmwareByteAndNoMoreThanTheLimit) {
    // The lower edge agrees with plan_image: 32768 bytes give no block, 32769 give one block of a
    // single byte. The upper limit itself still fits.
    const std::pair<std::uint64_t, bool> cases[] = {
        {0, false},
        {32768, false},
        {32769, true},
        {32768 + 256 * 1024, true},
        {max_image_size, true},
        {max_image_size + 1, false},
    };
    for (const auto& [size, fits] : cases) EXPECT_EQ(image_fits_loader(size), fits) << size;
}

}  // namespace
}  // namespace ovrel::loader
