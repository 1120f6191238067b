/*
 * Checks the work bitmap, a zeroed pixel buffer that is addressed by row and typed column. A table
 * of sizes covers the row layout, and single tests cover cell addresses, bit order, reallocation
 * and refused arguments. Rows lie bottom-up, so row 0 is at the end of the buffer and the last row
 * starts at Bits().
 */
#include "imaging/core/vlworkbitmap.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "imaging/core/vlbitmap.h"
#include "tests/support/paramprint.h"

namespace velbrin {
namespace {

bool AllZero(TVLWorkBitmap& W) {
    // Covers the padding bytes too. The product is formed in 64 bits so that a large bitmap cannot
    // overflow it.
    for (int64_t i = 0; i < int64_t(W.RowLen()) * W.Height(); ++i)
        if (W.Bits()[i] != 0) return false;
    return true;
}

struct LayoutCase {
    // RowLen is the expected result in bytes: 3 pixels of 24 bits are 72 bits, rounded up to 96,
    // which is 12 bytes.
    int32_t Width, Height, BitCount, RowLen;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LayoutCase.
void PrintTo(const LayoutCase& C, std::ostream* Os) {
    qmtest::PrintFields(*Os, "Width", C.Width, "Height", C.Height, "BitCount", C.BitCount, "RowLen", C.RowLen);
}

class WorkBitmapLayout : public ::testing::TestWithParam<LayoutCase> {};

// Rows are 32-bit aligned, stored bottom-up, the buffer is aligned and starts zeroed.
TEST_P(WorkBitmapLayout, BottomUpAlignedZeroedRows) {
    const LayoutCase& c = GetParam();
    TVLWorkBitmap w(c.Width, c.Height, c.BitCount);
    EXPECT_EQ(w.Width(), c.Width);
    EXPECT_EQ(w.Height(), c.Height);
    EXPECT_EQ(w.BitCount(), c.BitCount);
    EXPECT_EQ(w.RowLen(), c.RowLen);
    // Fatal, because the checks below read through the pointer.
    ASSERT_NE(w.Bits(), nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(w.Bits()) % 32, 0u);
    EXPECT_TRUE(AllZero(w));
    for (int32_t y = 0; y < c.Height; ++y)
        EXPECT_EQ(w.GetScanline(y), w.Bits() + ptrdiff_t(c.Height - 1 - y) * c.RowLen);
}

INSTANTIATE_TEST_SUITE_P(Sizes, WorkBitmapLayout,
                         ::testing::Values(LayoutCase{1, 1, 1, 4},      // one bit still takes 4 bytes
                                           LayoutCase{33, 2, 1, 8},     // 33 bits need two 32-bit words
                                           LayoutCase{3, 4, 8, 4},      // 3 bytes padded to 4
                                           LayoutCase{3, 2, 24, 12},    // 9 bytes padded to 12
                                           LayoutCase{5, 3, 32, 20},    // floats and integers
                                           LayoutCase{3, 2, 64, 24}));  // doubles

// Each accessor scales the column by its own cell size, not by the bitmap's bit count: column 2 is
// byte 16 for doubles but byte 6 for 3-byte RGB.
TEST(WorkBitmap, TypedCellsAddressTheirRowAndColumn) {
    TVLWorkBitmap w(4, 3, 64);
    uint8_t* row1 = w.GetScanline(1);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(w.GetPDouble(1, 2)), row1 + 16);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(w.GetPSingle(1, 3)), row1 + 12);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(w.GetPInteger(1, 1)), row1 + 4);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(w.GetPRGB(1, 2)), row1 + 6);
    EXPECT_EQ(w.GetPByte(1, 5), row1 + 5);
    // A value written through one row never shows in another.
    *w.GetPDouble(0, 1) = 0.25;
    *w.GetPDouble(2, 1) = -3.5;
    EXPECT_EQ(*w.GetPDouble(0, 1), 0.25);
    EXPECT_EQ(*w.GetPDouble(2, 1), -3.5);
    EXPECT_EQ(*w.GetPDouble(1, 1), 0.0);
    // Row 0 is the last row of the buffer.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(w.GetPDouble(0, 0)), w.Bits() + ptrdiff_t(2) * w.RowLen());
}

TEST(WorkBitmap, SetBitSetsAndClearsMostSignificantFirst) {
    TVLWorkBitmap w(20, 2, 1);
    w.SetBit(1, 0, true);
    // Column 9 is bit 1 of byte 1, mask 0x80 >> 1 = 0x40. Together with column 15, mask 0x01, the
    // byte becomes 0x41.
    w.SetBit(1, 9, true);
    w.SetBit(1, 15, true);
    w.SetBit(0, 7, true);
    EXPECT_EQ(w.GetScanline(1)[0], 0x80);
    EXPECT_EQ(w.GetScanline(1)[1], 0x41);
    EXPECT_EQ(w.GetScanline(0)[0], 0x01);
    w.SetBit(1, 9, false);
    EXPECT_EQ(w.GetScanline(1)[1], 0x01);
    EXPECT_EQ(w.GetScanline(1)[0], 0x80);
}

TEST(WorkBitmap, ReallocationKeepsOnlyUnchangedBuffers) {
    TVLWorkBitmap w(4, 4, 8);
    *w.GetPByte(2, 3) = 77;
    w.AllocateBits(4, 4, 8);  // unchanged: the contents stay
    EXPECT_EQ(*w.GetPByte(2, 3), 77);
    w.AllocateBits(4, 5, 8);  // changed: a new zeroed buffer
    EXPECT_EQ(w.Height(), 5);
    EXPECT_TRUE(AllZero(w));
    w.AllocateBits(6, 5, 24);
    // 6 x 24 = 144 bits, rounded up to 160, is 20 bytes.
    EXPECT_EQ(w.RowLen(), 20);
    EXPECT_TRUE(AllZero(w));
}

TEST(WorkBitmap, EmptyBitmapsAndBadArguments) {
    TVLWorkBitmap none(0, 5, 8);
    EXPECT_EQ(none.Bits(), nullptr);
    // One zero dimension empties the whole bitmap, so the requested height of 5 is not kept.
    EXPECT_EQ(none.Height(), 0);
    TVLWorkBitmap w(3, 3, 8);
    EXPECT_THROW(w.GetScanline(3), EVLBitmapError);
    EXPECT_THROW(w.GetScanline(-1), EVLBitmapError);
    EXPECT_THROW(w.AllocateBits(3, 3, 0), EVLBitmapError);
    EXPECT_EQ(w.Width(), 3);  // a refused call changes nothing
    w.FreeBits();
    EXPECT_EQ(w.Bits(), nullptr);
    EXPECT_EQ(w.Width() + w.Height() + w.BitCount() + w.RowLen(), 0);
    EXPECT_THROW(w.GetScanline(0), EVLBitmapError);
    // A negative size gives an empty bitmap without an exception, unlike the bit count of 0 above.
    w.AllocateBits(-2, 4, 8);
    EXPECT_EQ(w.Bits(), nullptr);
}

}  // namespace
}  // namespace velbrin
