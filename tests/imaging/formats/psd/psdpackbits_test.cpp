/*
 * Checks the PackBits coder for PSD rows in both directions: exact packed bytes for chosen rows,
 * round trips through the decoder, and the decoder's limits on malformed input. The packed size is
 * also held against PSDPackBitsBound, which has to be an upper limit for it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "imaging/formats/psd/psdpackbits.h"

namespace velbrin {
namespace {

std::vector<uint8_t> Pack(const std::vector<uint8_t>& Row) {
    std::vector<uint8_t> Out;
    PSDPackBits(Row.data(), Row.size(), Out);
    return Out;
}

TEST(PSDPackBitsTest, RunsAndLiteralsAreCodedAsTheFormatWants) {
    struct Case {
        const char* Name;
        std::vector<uint8_t> Row, Packed;
    };
    std::vector<uint8_t> Long(300, 7);
    std::vector<uint8_t> Mixed = {1, 2, 2, 3, 3, 3, 4, 4, 4, 4, 5};
    // A header n up to 127 announces n + 1 literal bytes, one above 128 announces 257 - n copies
    // of the next byte: 0x81 is 128 copies, -43 is 44. In the mixed row 5 covers the six bytes 1
    // to 3, -3 the four 4s, and 0 the last 5.
    const Case Cases[] = {
        {"300 equal bytes: two runs of 128 and one of 44", Long, {0x81, 7, 0x81, 7, uint8_t(-43), 7}},
        {"runs of two and three stay literal, four repeat", Mixed, {5, 1, 2, 2, 3, 3, 3, uint8_t(-3), 4, 0, 5}},
        {"a single byte", {9}, {0, 9}},
        {"empty row", {}, {}},
    };
    for (const Case& C : Cases) EXPECT_EQ(Pack(C.Row), C.Packed) << C.Name;
}

TEST(PSDPackBitsTest, LiteralRunsHoldAtMost128Bytes) {
    std::vector<uint8_t> Row(200);
    for (size_t i = 0; i < Row.size(); ++i) Row[i] = uint8_t(i);
    const std::vector<uint8_t> Packed = Pack(Row);
    // No value repeats, so the row splits into literals of 128 and 72 bytes with a header each:
    // 200 + 2. The second header is at 1 + 128 = 129 and holds 72 - 1 = 71.
    ASSERT_EQ(Packed.size(), 202u);
    EXPECT_EQ(Packed[0], 127);
    EXPECT_EQ(Packed[129], 71);
    std::vector<uint8_t> Back(200);
    EXPECT_EQ(PSDUnpackBits(Packed.data(), Packed.size(), Back.data(), Back.size()), 200u);
    EXPECT_EQ(Back, Row);
    EXPECT_LE(Packed.size(), PSDPackBitsBound(Row.size()));
}

TEST(PSDPackBitsTest, RoundTripsRandomRows) {
    uint32_t Seed = 99;
    for (int Trial = 0; Trial < 50; ++Trial) {
        std::vector<uint8_t> Row(size_t(1 + Trial * 37));
        for (uint8_t& b : Row) {
            Seed = Seed * 1103515245u + 12345u;
            // Every third row draws from two values and so has many runs; the others are mostly
            // literals. The high bits are used because the low ones of such a generator repeat
            // quickly.
            b = uint8_t((Seed >> 16) % (Trial % 3 == 0 ? 2 : 200));
        }
        const std::vector<uint8_t> Packed = Pack(Row);
        EXPECT_LE(Packed.size(), PSDPackBitsBound(Row.size()));
        std::vector<uint8_t> Back(Row.size());
        ASSERT_EQ(PSDUnpackBits(Packed.data(), Packed.size(), Back.data(), Back.size()), Row.size());
        ASSERT_EQ(Back, Row) << Trial;
    }
}

// Hostile packed rows never read or write outside their buffers.
TEST(PSDPackBitsTest, UnpackingStaysInsideBothBuffers) {
    // Written is the count the decoder returns, limited by input and output alike. In the last
    // case 0xFD means 257 - 253 = 4 copies, so the second run is cut to one byte and the third is
    // not used.
    struct Case {
        const char* Name;
        std::vector<uint8_t> In;
        size_t OutLen, Written;
    } Cases[] = {
        {"repeat of 129 into 10 bytes", {0x80, 5}, 10, 10},
        {"literal of 128 announced, 3 present", {127, 1, 2, 3}, 10, 3},
        {"repeat header without its byte", {0xFE}, 10, 0},
        {"more runs than the row holds", {0xFD, 1, 0xFD, 2, 0xFD, 3}, 5, 5},
    };
    for (const Case& C : Cases) {
        // The four extra bytes are guards: any write past OutLen changes their 0xEE.
        std::vector<uint8_t> Out(C.OutLen + 4, 0xEE);
        EXPECT_EQ(PSDUnpackBits(C.In.data(), C.In.size(), Out.data(), C.OutLen), C.Written) << C.Name;
        for (size_t i = C.OutLen; i < Out.size(); ++i) EXPECT_EQ(Out[i], 0xEE) << C.Name;
    }
}

}  // namespace
}  // namespace velbrin
