/*
 * Pins down how TBitmap lays out and keeps its pixels, working mostly on raw bytes reached through
 * ScanLine. The tests start from default-constructed bitmaps, give them a format and a size in
 * that order, and compare bytes and getters after each change. Together they fix the row stride,
 * the range of rows, what survives a resize, the colour table that goes with a format and the
 * separation of copies.
 */
#include "platform/gdi/bitmap.h"

#include <gtest/gtest.h>

namespace plat {
namespace {

struct StrideCase {
    TPixelFormat Format;
    int32_t Width, Bits, Stride;
};

TEST(PlatformBitmap, RowsAreTopDownAndFourByteAligned) {
    // A row takes Width x Bits bits rounded up to 32: 33 pixels of 1 bit need 64 bits, so 8 bytes,
    // and 3 pixels of 24 bits need 9 bytes, so 12.
    const StrideCase cases[] = {
        {pf1bit, 3, 1, 4},    {pf1bit, 33, 1, 8},    {pf4bit, 9, 4, 8},    {pf8bit, 5, 8, 8},
        {pf15bit, 3, 16, 8},  {pf16bit, 2, 16, 4},   {pf24bit, 3, 24, 12}, {pf24bit, 4, 24, 12},
        {pf32bit, 3, 32, 12}, {pfDevice, 3, 24, 12},  // the device format is 24-bit
    };
    for (const auto& c : cases) {
        TBitmap b;
        b.SetPixelFormat(c.Format);
        b.SetSize(c.Width, 3);
        EXPECT_EQ(b.BitsPerPixel(), c.Bits) << int(c.Format);
        EXPECT_EQ(b.BytesPerLine(), c.Stride) << int(c.Format);
        EXPECT_EQ(b.ScanLine(1) - b.ScanLine(0), c.Stride);
        EXPECT_EQ(b.ScanLine(0), b.Bits());
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b.Bits()) % 4, 0u);
        // This is the last byte of the three-row buffer, which is padding in the narrow cases, so
        // the padding must be cleared too.
        EXPECT_EQ(b.ScanLine(2)[c.Stride - 1], 0);  // new pixels are 0
    }
}

TEST(PlatformBitmap, ScanLinesOutsideTheBitmapAreRefused) {
    TBitmap b;
    EXPECT_THROW(b.ScanLine(0), EInvalidGraphic);
    b.SetSize(2, 2);
    EXPECT_THROW(b.ScanLine(2), EInvalidGraphic);
    EXPECT_THROW(b.ScanLine(-1), EInvalidGraphic);
    // A refused format must leave the old one in force.
    EXPECT_THROW(b.SetPixelFormat(pfCustom), EInvalidGraphic);
    EXPECT_EQ(b.PixelFormat(), pfDevice);
}

TEST(PlatformBitmap, ResizingKeepsTheSharedPixels) {
    TBitmap b;
    b.SetPixelFormat(pf1bit);
    b.SetSize(12, 2);
    b.ScanLine(0)[0] = 0xFF;
    b.ScanLine(0)[1] = 0xFF;
    b.ScanLine(1)[0] = 0xA5;
    // Only the top five bits stay: 0xFF becomes 0xF8, and 0xA5 (1010 0101) becomes 0xA0. The
    // stride is 4 bytes at widths 12, 5 and 20, so bits left behind here would show again after
    // the next growth.
    b.SetWidth(5);  // bits of columns 5..7 are cut
    EXPECT_EQ(b.ScanLine(0)[0], 0xF8);
    EXPECT_EQ(b.ScanLine(0)[1], 0x00);
    b.SetSize(20, 3);
    EXPECT_EQ(b.ScanLine(1)[0], 0xA0);
    EXPECT_EQ(b.ScanLine(2)[0], 0x00);
    EXPECT_EQ(b.Width(), 20);
    EXPECT_EQ(b.Height(), 3);

    TBitmap c;
    c.SetPixelFormat(pf24bit);
    c.SetSize(2, 2);
    // Byte 5 is the last byte of pixel 1, which the shrink to one column removes.
    c.ScanLine(1)[5] = 9;
    c.SetSize(1, 2);
    c.SetSize(2, 2);
    EXPECT_EQ(c.ScanLine(1)[5], 0);  // the cut column came back as 0
    c.SetSize(-4, 2);
    EXPECT_TRUE(c.Empty());
}

TEST(PlatformBitmap, ColourTableFollowsTheFormat) {
    TBitmap b;
    EXPECT_EQ(b.PaletteSize(), 0);
    b.SetPixelFormat(pf1bit);
    EXPECT_TRUE(b.Monochrome());
    EXPECT_EQ(b.PaletteSize(), 2);
    EXPECT_EQ(b.GetPaletteEntry(1), (TPaletteEntry{255, 255, 255, 0}));
    b.SetPaletteEntry(1, TPaletteEntry{255, 0, 0, 0});
    // Being monochrome depends on the colours as well as on the format, so one red entry ends it
    // at 1 bit.
    EXPECT_FALSE(b.Monochrome());
    b.SetPixelFormat(pf4bit);
    EXPECT_EQ(b.PaletteSize(), 16);
    b.SetPixelFormat(pf8bit);
    EXPECT_EQ(b.PaletteSize(), 256);
    b.SetPaletteEntry(255, TPaletteEntry{1, 2, 3, 0});
    b.SetPaletteEntry(256, TPaletteEntry{9, 9, 9, 0});  // ignored
    EXPECT_EQ(b.GetPaletteEntry(255), (TPaletteEntry{1, 2, 3, 0}));
    EXPECT_EQ(b.GetPaletteEntry(256), TPaletteEntry{});
    b.SetMonochrome(true);
    EXPECT_EQ(b.PixelFormat(), pf1bit);
    EXPECT_EQ(b.GetPaletteEntry(0), TPaletteEntry{});
    b.SetPixelFormat(pf32bit);
    EXPECT_EQ(b.PaletteSize(), 0);
}

TEST(PlatformBitmap, AssignMakesAnIndependentCopy) {
    TBitmap a;
    a.SetPixelFormat(pf8bit);
    a.SetSize(3, 2);
    a.ScanLine(1)[2] = 77;
    a.SetPaletteEntry(77, TPaletteEntry{10, 20, 30, 0});
    TBitmap b;
    b.Assign(a);
    EXPECT_EQ(b.PixelFormat(), pf8bit);
    EXPECT_EQ(b.Width(), 3);
    EXPECT_EQ(b.Height(), 2);
    EXPECT_EQ(b.ScanLine(1)[2], 77);
    EXPECT_EQ(b.GetPaletteEntry(77), (TPaletteEntry{10, 20, 30, 0}));
    b.ScanLine(1)[2] = 1;
    EXPECT_EQ(a.ScanLine(1)[2], 77);
}

}  // namespace
}  // namespace plat
