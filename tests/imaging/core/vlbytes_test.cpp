/*
 * Checks reading and writing of integers in both byte orders, first with the plain VLGet and VLPut
 * functions, then with TVLByteReader and TVLByteWriter. The reader tests follow one position
 * through a small block: a successful read moves it, a failed one leaves it alone. The writer test
 * reads its output back with a reader of the same order, then patches values in place.
 */
#include "imaging/core/vlbytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace velbrin {
namespace {

TEST(ByteOrder, NumbersReadAndWriteInBothOrders) {
    const uint8_t b[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    EXPECT_EQ(VLGetU16(b, true), 0x0201);
    EXPECT_EQ(VLGetU16(b, false), 0x0102);
    EXPECT_EQ(VLGetU32(b, true), 0x04030201u);
    EXPECT_EQ(VLGetU32(b, false), 0x01020304u);
    EXPECT_EQ(VLGetU64(b, true), 0x0807060504030201ull);
    EXPECT_EQ(VLGetU64(b, false), 0x0102030405060708ull);
    for (bool Little : {true, false}) {
        uint8_t w[8] = {};
        VLPutU16(w, 0xBEEF, Little);
        EXPECT_EQ(VLGetU16(w, Little), 0xBEEF);
        VLPutU32(w, 0xDEADBEEF, Little);
        EXPECT_EQ(VLGetU32(w, Little), 0xDEADBEEFu);
        VLPutU64(w, 0x0123456789ABCDEFull, Little);
        EXPECT_EQ(VLGetU64(w, Little), 0x0123456789ABCDEFull);
        // The 64-bit value was written last, so w[0] holds its lowest byte in little-endian order
        // and its highest otherwise.
        EXPECT_EQ(w[0], Little ? 0xEF : 0x01);
    }
}

TEST(ByteReader, ReadsInOrderAndFailsAtTheEndWithoutMoving) {
    const uint8_t b[7] = {0x4D, 0x4D, 0x00, 0x2A, 0x00, 0x00, 0x08};
    TVLByteReader r(b, sizeof b, false);
    uint16_t w = 0;
    ASSERT_TRUE(r.U16(w));
    EXPECT_EQ(w, 0x4D4D);
    ASSERT_TRUE(r.U16(w));
    EXPECT_EQ(w, 42);
    uint32_t d = 0;
    EXPECT_FALSE(r.U32(d));  // three bytes left
    EXPECT_EQ(r.Position(), 4u);
    uint64_t q = 0;
    EXPECT_FALSE(r.U64(q));
    const uint8_t* p = nullptr;
    EXPECT_FALSE(r.Bytes(4, p));
    ASSERT_TRUE(r.Bytes(3, p));
    // Bytes returns a pointer into the block itself, not to a copy.
    EXPECT_EQ(p, b + 4);
    EXPECT_EQ(r.Remaining(), 0u);
    uint8_t one = 0;
    EXPECT_FALSE(r.U8(one));
    // The end, position 7 of 7, is a valid place to seek to; one further is not.
    EXPECT_TRUE(r.Seek(7));
    EXPECT_FALSE(r.Seek(8));
    EXPECT_TRUE(r.Seek(2));
    // The order can change midway: the bytes 00 2A gave 42 before and now give 0x2A00.
    r.SetLittleEndian(true);
    ASSERT_TRUE(r.U16(w));
    EXPECT_EQ(w, 0x2A00);
    // From position 4 an unchecked sum would wrap to 3 and look valid.
    EXPECT_FALSE(r.Skip(UINT64_MAX));  // no wrap-around of the position
    EXPECT_TRUE(r.Skip(3));
}

TEST(ByteReader, SignedPeekAndSubReader) {
    const uint8_t b[9] = {0xFF, 0xFE, 0x80, 0x00, 0x00, 0x01, 0xAA, 0xBB, 0xCC};
    TVLByteReader r(b, sizeof b, false);
    int16_t s = 0;
    ASSERT_TRUE(r.I16(s));
    EXPECT_EQ(s, -2);
    int32_t i = 0;
    ASSERT_TRUE(r.I32(i));
    // 80 00 00 01 is the sign bit plus one.
    EXPECT_EQ(i, INT32_MIN + 1);
    const uint8_t* p = nullptr;
    ASSERT_TRUE(r.Peek(3, p));
    EXPECT_EQ(p, b + 6);
    EXPECT_EQ(r.Position(), 6u);
    EXPECT_FALSE(r.Peek(4, p));
    EXPECT_FALSE(r.I32(i));
    EXPECT_EQ(r.Position(), 6u);

    TVLByteReader sub(nullptr, 0, true);
    EXPECT_FALSE(r.Sub(4, sub));
    EXPECT_EQ(r.Position(), 6u);
    // Sub moves the outer reader past the two bytes and gives sub its big-endian order, replacing
    // the little-endian one sub was built with.
    ASSERT_TRUE(r.Sub(2, sub));
    EXPECT_EQ(r.Position(), 8u);
    EXPECT_EQ(sub.Size(), 2u);
    EXPECT_FALSE(sub.LittleEndian());
    uint16_t w = 0;
    ASSERT_TRUE(sub.U16(w));
    EXPECT_EQ(w, 0xAABB);
    uint8_t one = 0;
    EXPECT_FALSE(sub.U8(one));  // bounded by its own range, not by the outer block
    ASSERT_TRUE(r.U8(one));
    EXPECT_EQ(one, 0xCC);
}

TEST(ByteReader, NullBlockIsEmpty) {
    // A null pointer overrides the stated size of 100.
    TVLByteReader r(nullptr, 100, true);
    uint8_t b = 0;
    EXPECT_EQ(r.Size(), 0u);
    EXPECT_FALSE(r.U8(b));
}

TEST(ByteWriter, AppendsInItsOrderAndPatchesOnlyInside) {
    for (bool Little : {true, false}) {
        TVLByteWriter w(Little);
        w.U8(1);
        w.U16(0x0203);
        w.U32(0x04050607);
        w.U64(0x08090A0B0C0D0E0Full);
        const char t[] = "ab";
        w.Bytes(t, 2);
        w.Zeros(1);
        // 1 + 2 + 4 + 8 + 2 + 1 bytes.
        ASSERT_EQ(w.Size(), 18u);
        TVLByteReader r(w.Data().data(), w.Size(), Little);
        uint8_t a = 0;
        uint16_t b = 0;
        uint32_t c = 0;
        uint64_t d = 0;
        ASSERT_TRUE(r.U8(a) && r.U16(b) && r.U32(c) && r.U64(d));
        EXPECT_EQ(a, 1);
        EXPECT_EQ(b, 0x0203);
        EXPECT_EQ(c, 0x04050607u);
        EXPECT_EQ(d, 0x08090A0B0C0D0E0Full);
        // Offset 14 is the last with room for four bytes, as 14 + 4 = 18. Patches never extend the
        // data.
        EXPECT_TRUE(w.PutU32At(14, 0x11223344));
        EXPECT_EQ(VLGetU32(w.Data().data() + 14, Little), 0x11223344u);
        EXPECT_FALSE(w.PutU32At(15, 0));
        EXPECT_FALSE(w.PutU16At(17, 0));
        // Adding 2 to this offset would wrap to 1, so it must be refused without relying on that
        // sum.
        EXPECT_FALSE(w.PutU16At(UINT64_MAX, 0));
        EXPECT_TRUE(w.PutU16At(16, 0x5566));
        EXPECT_EQ(VLGetU16(w.Data().data() + 16, Little), 0x5566);
        const std::vector<uint8_t> taken = w.Take();
        EXPECT_EQ(taken.size(), 18u);
    }
}

}  // namespace
}  // namespace velbrin
