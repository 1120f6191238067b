// The library bitmap's packed-DIB entry points.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vldib.h"
#include "imaging/core/vldibbitmap.h"
#include "platform/rtl/sysutils.h"
#include "tests/imaging/core/bitmapstorage.h"

namespace velbrin {
namespace {

using storagetest::LocationName;
using storagetest::MakeBitmap;

// Gives each position its own colour, so a shifted, mirrored or swapped row shows up: Colour(4, 2)
// is {41, 42, 9}. The first member wraps past 255 from x = 26 and the second from y = 13, so keep
// test images smaller than that.
TRGB Colour(int x, int y) { return TRGB{uint8_t(10 * x + 1), uint8_t(20 * y + 2), uint8_t(x + y + 3)}; }

// Needs a vl24RGB bitmap, because it steps three bytes per pixel. Alignment bytes at the row ends
// are not written.
void Paint24(TVLBitmap& B) {
    for (int y = 0; y < B.GetHeight(); ++y)
        for (int x = 0; x < B.GetWidth(); ++x) {
            const TRGB c = Colour(x, y);
            std::memcpy(B.GetScanLine(y) + ptrdiff_t(x) * 3, &c, 3);
        }
}

// Reads the raw row bytes instead of using a pixel getter, so the checks rest on the stored layout
// alone. Like Paint24, it is valid only for vl24RGB.
TRGB At24(TVLBitmap& B, int x, int y) {
    TRGB c;
    std::memcpy(&c, B.GetScanLine(y) + ptrdiff_t(x) * 3, 3);
    return c;
}

TEST(PackedDib, RoundTripsAreLosslessInEveryStorage) {
    storagetest::TempFiles files;
    for (TVLLocation l : {vlMemory, vlFile, vlTBitmap}) {
        SCOPED_TRACE(LocationName(l));
        auto a = MakeBitmap(l, 5, 3, vl24RGB);
        Paint24(*a);
        const TVLPackedDIB dib = a->CreateDIB();
        // The target starts with another size and format, so the copy has to replace both.
        auto b = MakeBitmap(l, 1, 1, vl8g);
        b->CopyFromDIB(dib);
        ASSERT_EQ(b->GetPixelFormat(), vl24RGB);
        ASSERT_EQ(b->GetWidth(), 5);
        ASSERT_EQ(b->GetHeight(), 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) EXPECT_EQ(At24(*b, x, y), Colour(x, y)) << x << "," << y;

        // 13 pixels need two bytes, and the second holds only 5 of them. The mask 0xF8 keeps those
        // top 5 bits and ignores the 3 unused ones.
        auto m = MakeBitmap(l, 13, 2, vl1g);
        std::memcpy(m->GetScanLine(0), "\xA5\x38", 2);
        std::memcpy(m->GetScanLine(1), "\x0F\xF0", 2);
        auto n = MakeBitmap(l, 1, 1, vl24RGB);
        n->CopyFromDIB(m->CreateDIB());
        ASSERT_EQ(n->GetPixelFormat(), vl1g);
        ASSERT_EQ(n->GetWidth(), 13);
        EXPECT_EQ(n->GetScanLine(0)[0], 0xA5);
        EXPECT_EQ(n->GetScanLine(0)[1] & 0xF8, 0x38);
        EXPECT_EQ(n->GetScanLine(1)[0], 0x0F);
        EXPECT_EQ(n->GetScanLine(1)[1] & 0xF8, 0xF0);
    }
}

// A vl8p image does not come back as vl8p: the indexes 7, 0 and 255 are resolved through the
// palette and arrive as vl24RGB colours.
TEST(PackedDib, PalettedImagesComeBackInTheirColours) {
    auto p = MakeBitmap(vlMemory, 3, 1, vl8p);
    p->SetPalette(0, TRGB{1, 2, 3});
    p->SetPalette(7, TRGB{4, 5, 6});
    p->SetPalette(255, TRGB{7, 8, 9});
    // The literal has a zero byte in the middle, so it is copied by count and not as a string.
    std::memcpy(p->GetScanLine(0), "\x07\x00\xFF", 3);
    TVLBitmap b;
    b.CopyFromDIB(p->CreateDIB());
    ASSERT_EQ(b.GetPixelFormat(), vl24RGB);
    EXPECT_EQ(At24(b, 0, 0), (TRGB{4, 5, 6}));
    EXPECT_EQ(At24(b, 1, 0), (TRGB{1, 2, 3}));
    EXPECT_EQ(At24(b, 2, 0), (TRGB{7, 8, 9}));
}

TEST(PackedDib, RegionsAndZeroForTheFarEdge) {
    auto a = MakeBitmap(vlMemory, 6, 4, vl24RGB);
    Paint24(*a);
    TVLBitmap b;
    // The arguments are left, top, right and bottom, the last two exclusive. A right edge of 0
    // stands for the width 6, so 6 - 2 = 4 columns and 3 - 1 = 2 rows result.
    b.CopyFromDIB(a->CreateDIB(2, 1, 0, 3));  // columns 2..5, rows 1..2
    ASSERT_EQ(b.GetWidth(), 4);
    ASSERT_EQ(b.GetHeight(), 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(At24(b, x, y), Colour(x + 2, y + 1));
}

TEST(PackedDib, SeparateHeaderAndBits) {
    plat::TBitmapInfo info;
    info.bmiHeader.biWidth = 2;
    info.bmiHeader.biHeight = 2;  // bottom-up: the first row in memory is the bottom row
    info.bmiHeader.biBitCount = 24;
    // Two 24-bit pixels take 6 bytes, padded to 8 because DIB rows are aligned to 4 bytes; two
    // rows make 16.
    const uint8_t bits[16] = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    TVLBitmap b;
    b.CopyFromDIB(info, bits, sizeof bits);
    ASSERT_EQ(b.GetHeight(), 2);
    // The second stored row is the top one, so (0, 0) reads 7, 8, 9, and (1, 1) reads 4, 5, 6 from
    // the first stored row.
    EXPECT_EQ(At24(b, 0, 0), (TRGB{7, 8, 9}));
    EXPECT_EQ(At24(b, 1, 1), (TRGB{4, 5, 6}));
    // Too few bytes for the rows: refused, the bitmap unchanged.
    EXPECT_THROW(b.CopyFromDIB(info, bits, 10), plat::EReadError);
    EXPECT_EQ(At24(b, 0, 0), (TRGB{7, 8, 9}));
}

TEST(PackedDib, HostileBlockIsRefusedAndLeavesTheBitmap) {
    auto a = MakeBitmap(vlMemory, 4, 4, vl24RGB);
    Paint24(*a);
    TVLPackedDIB dib = a->CreateDIB();
    // Four rows of 4 * 3 = 12 bytes need 48, so the header now promises 20 bytes more than the
    // block holds.
    dib.Bytes().resize(dib.Size() - 20);  // rows cut short
    auto b = MakeBitmap(vlMemory, 2, 2, vl8g);
    EXPECT_THROW(b->CopyFromDIB(dib), plat::EReadError);
    // The size and format must still be the old ones after the exception, so the block has to be
    // checked before the bitmap is changed.
    EXPECT_EQ(b->GetPixelFormat(), vl8g);
    EXPECT_EQ(b->GetWidth(), 2);
    // Twelve bytes are fewer than the 40 of a bitmap info header, so not even the dimensions can
    // be read.
    TVLPackedDIB tiny(std::vector<uint8_t>(12, 0));
    EXPECT_THROW(b->CopyFromDIB(tiny), plat::EReadError);
}

TEST(PackedDib, IntoDibSection) {
    auto a = MakeBitmap(vlMemory, 3, 2, vl24RGB);
    Paint24(*a);
    TVLDibbitmap d;
    // The return value is the bit count of the copied image. Row 0 of the section is then the top
    // row, as in the source bitmap.
    EXPECT_EQ(_CopyDIB2BitmapEx(a->CreateDIB(), d), 24);
    ASSERT_EQ(d.Width(), 3);
    ASSERT_EQ(d.Height(), 2);
    EXPECT_EQ(d.BitCount(), 24);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            TRGB c;
            std::memcpy(&c, d.GetScanLine(y) + ptrdiff_t(x) * 3, 3);
            EXPECT_EQ(c, Colour(x, y));
        }
}

}  // namespace
}  // namespace velbrin
