/*
 * Checks a device-independent bitmap section from the outside: its memory layout, when it is
 * allocated or kept, how it is copied, and how drawing through its canvas reaches its bytes. Most
 * tests allocate a section, write either through GetScanLine or through the canvas from DC(), and
 * read back the other way, so both views must refer to the same memory. Rows are stored bottom-up,
 * which is why expected offsets count back from the last row. The canvas exists while bits are
 * allocated, so the tests call DC() after AllocateBits.
 */
#include "imaging/core/vldibbitmap.h"
#include "tests/support/paramprint.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace velbrin {
namespace {

using plat::RGB;

TEST(DibSection, NewSectionIsEmptyWithItsHeader) {
    TVLDibbitmap d;
    // Adding the four sizes checks them in one line; the sum is 0 when each is 0, barring negative
    // values that cancel out.
    EXPECT_EQ(d.Width() + d.Height() + d.BitCount() + d.RowLen(), 0);
    EXPECT_EQ(d.Bits(), nullptr);
    EXPECT_EQ(d.DC(), nullptr);
    EXPECT_EQ(d.GetPixelFormat(), vlnull);
    const plat::TBitmapInfo& bi = d.BitmapInfo();
    EXPECT_EQ(bi.bmiHeader.biSize, 40u);
    EXPECT_EQ(bi.bmiHeader.biPlanes, 1);
    EXPECT_EQ(bi.bmiHeader.biCompression, plat::BI_RGB);
    // Fatal on failure, because the next two lines index both entries.
    ASSERT_EQ(bi.bmiColors.size(), 2u);
    EXPECT_EQ(bi.bmiColors[0], (plat::TRGBQuad{0, 0, 0, 0}));
    EXPECT_EQ(bi.bmiColors[1], (plat::TRGBQuad{255, 255, 255, 0}));
}

// One allocation and the row length in bytes it must give. Rows are padded to whole 4-byte units:
// 33 pixels of 1 bit need 5 bytes and take 8, 3 pixels of 24 bits need 9 and take 12, while 4
// pixels of 24 bits fill 12 exactly.
struct SectionCase {
    int32_t Width, Height, BitCount, RowLen;
    TVLPixelFormat Format;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// SectionCase.
void PrintTo(const SectionCase& C, std::ostream* Os) {
    qmtest::PrintFields(*Os, "Width", C.Width, "Height", C.Height, "BitCount", C.BitCount, "RowLen", C.RowLen, "Format",
                        C.Format);
}

class DibSectionLayout : public ::testing::TestWithParam<SectionCase> {};

TEST_P(DibSectionLayout, BottomUpZeroedRowsAndFilledHeader) {
    const SectionCase& c = GetParam();
    TVLDibbitmap d;
    d.AllocateBits(c.Width, c.Height, c.BitCount);
    EXPECT_EQ(d.GetWidth(), c.Width);
    EXPECT_EQ(d.GetHeight(), c.Height);
    EXPECT_EQ(d.GetBitCount(), c.BitCount);
    EXPECT_EQ(d.GetRowLen(), c.RowLen);
    EXPECT_EQ(d.GetPixelFormat(), c.Format);
    ASSERT_NE(d.Bits(), nullptr);
    ASSERT_NE(d.DC(), nullptr);
    // Row 0 is the top of the picture and lies last in memory: with 4 rows of 12 bytes it starts
    // at offset 36, and row 3 at offset 0.
    for (int32_t y = 0; y < c.Height; ++y)
        EXPECT_EQ(d.GetScanLine(y), d.Bits() + ptrdiff_t(c.Height - 1 - y) * c.RowLen);
    // Padding bytes are covered too. ASSERT stops at the first wrong byte instead of reporting
    // each one.
    for (int32_t i = 0; i < c.RowLen * c.Height; ++i) ASSERT_EQ(d.Bits()[i], 0);
    const plat::TBitmapInfoHeader& h = d.BitmapInfo().bmiHeader;
    EXPECT_EQ(h.biWidth, c.Width);
    EXPECT_EQ(h.biHeight, c.Height);  // positive: bottom-up
    EXPECT_EQ(h.biBitCount, c.BitCount);
    EXPECT_EQ(h.biSizeImage, uint32_t(c.RowLen * c.Height));
    // No palette of its own.
    EXPECT_EQ(d.GetPaletteLen(), 0);
    // The write must be dropped quietly: reading entry 0 back gives black, not the colour just
    // set.
    d.SetPalette(0, TRGB{1, 2, 3});
    EXPECT_EQ(d.GetPalette(0), (TRGB{0, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(Sizes, DibSectionLayout,
                         ::testing::Values(SectionCase{1, 1, 1, 4, vl1g}, SectionCase{33, 2, 1, 8, vl1g},
                                           SectionCase{3, 4, 24, 12, vl24RGB}, SectionCase{4, 2, 24, 12, vl24RGB}));

TEST(DibSection, AllocationRulesAndRowChecks) {
    TVLDibbitmap d;
    d.AllocateBits(3, 2, 24);
    // A marker in the old memory. A new section starts zeroed, so finding 9 later proves that no
    // reallocation took place.
    d.GetScanLine(0)[0] = 9;
    d.AllocateBits(0, 5, 24);  // nothing: the old section stays
    EXPECT_EQ(d.Width(), 3);
    EXPECT_EQ(d.GetScanLine(0)[0], 9);
    d.Allocate(5, 5, vl8g);  // other formats allocate nothing
    EXPECT_EQ(d.Width(), 3);
    // An unsupported depth passed here throws, unlike the unsupported format given to Allocate
    // above, and the old section must survive the exception.
    EXPECT_THROW(d.AllocateBits(2, 2, 8), EVLBitmapError);
    EXPECT_EQ(d.Width(), 3);
    plat::TCanvas* canvas = d.DC();
    // Moves the mode away from the value expected after Allocate, so that the check below can see
    // the reset.
    canvas->SetStretchMode(plat::HALFTONE);
    d.Allocate(10, 2, vl1g);
    EXPECT_EQ(d.DC(), canvas);  // one canvas for the section's lifetime, in a fresh state
    EXPECT_EQ(canvas->StretchMode(), plat::COLORONCOLOR);
    EXPECT_EQ(d.BitCount(), 1);
    EXPECT_EQ(d.RowLen(), 4);
    // With 2 rows the valid indices are 0 and 1, so this tests the first one past the end.
    EXPECT_THROW(d.GetScanLine(2), EVLBitmapError);
    EXPECT_THROW(d.GetScanLine(-1), EVLBitmapError);
    d.FreeBits();
    EXPECT_EQ(d.Width() + d.Height() + d.BitCount() + d.RowLen(), 0);
    EXPECT_EQ(d.DC(), nullptr);
    EXPECT_EQ(d.BitmapInfo().bmiHeader.biSizeImage, 0u);
    // With no rows left, even index 0 is out of range.
    EXPECT_THROW(d.GetScanLine(0), EVLBitmapError);
}

TEST(DibSection, AssignCopiesOnlySections) {
    TVLDibbitmap a, b;
    a.AllocateBits(5, 3, 24);
    // Since 7 is odd, the 48 bytes all differ, and none of them is 0, so neither a shifted copy
    // nor a freshly zeroed section can pass.
    for (int32_t i = 0; i < a.RowLen() * a.Height(); ++i) a.Bits()[i] = static_cast<uint8_t>(i * 7 + 1);
    b.Assign(&a);
    ASSERT_EQ(b.Width(), 5);
    ASSERT_EQ(b.Height(), 3);
    EXPECT_EQ(b.BitCount(), 24);
    // 48 is 3 rows of 16 bytes: 5 pixels take 15 bytes plus one of padding, which is compared as
    // well.
    EXPECT_EQ(std::vector<uint8_t>(b.Bits(), b.Bits() + 48), std::vector<uint8_t>(a.Bits(), a.Bits() + 48));
    TVLDibbitmap empty;
    b.Assign(&empty);  // an empty section copies nothing
    EXPECT_EQ(b.Width(), 5);
    plat::TBitmap other;
    b.Assign(&other);  // not a section
    EXPECT_EQ(b.Width(), 5);
}

TEST(DibSection, CopyToTBitmapKeepsFormatRowsAndOrder) {
    for (int32_t bits : {1, 24}) {
        SCOPED_TRACE(bits);
        TVLDibbitmap d;
        d.AllocateBits(7, 3, bits);
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t i = 0; i < d.RowLen(); ++i) d.GetScanLine(y)[i] = static_cast<uint8_t>(16 * y + i + 1);
        plat::TBitmap b;
        // The target starts with another format and size, so the copy has to replace both.
        b.SetPixelFormat(plat::pf8bit);
        b.SetSize(30, 30);
        d.CopyToTBitmap(&b);
        EXPECT_EQ(b.PixelFormat(), bits == 1 ? plat::pf1bit : plat::pf24bit);
        ASSERT_EQ(b.Width(), 7);
        ASSERT_EQ(b.Height(), 3);
        if (bits == 1) {
            EXPECT_TRUE(b.Monochrome());
        }
        for (int32_t y = 0; y < 3; ++y)  // row y of the section is the platform bitmap's row y
            for (int32_t i = 0; i < d.RowLen(); ++i) EXPECT_EQ(b.ScanLine(y)[i], 16 * y + i + 1);
    }
    TVLDibbitmap d;
    d.CopyToTBitmap(nullptr);  // ignored
}

TEST(DibSectionCanvas, SinglePixelsOn24And1Bit) {
    TVLDibbitmap d;
    d.AllocateBits(3, 2, 24);
    plat::TCanvas& c = *d.DC();
    c.SetPixels(2, 0, RGB(10, 20, 30));
    EXPECT_EQ(c.Pixels(2, 0), RGB(10, 20, 30));
    const uint8_t* top = d.GetScanLine(0);  // the last row of the memory
    EXPECT_EQ(top, d.Bits() + d.RowLen());
    // Pixel 2 starts at byte 2 x 3 = 6.
    EXPECT_EQ(top[6], 30);  // blue, green, red
    EXPECT_EQ(top[7], 20);
    EXPECT_EQ(top[8], 10);
    EXPECT_EQ(c.Pixels(3, 0), plat::CLR_INVALID);
    c.SetPixels(-1, 0, RGB(1, 1, 1));  // outside: ignored

    TVLDibbitmap m;
    m.AllocateBits(10, 2, 1);
    plat::TCanvas& mc = *m.DC();
    mc.SetPixels(9, 1, RGB(200, 200, 200));  // nearer to white
    mc.SetPixels(0, 1, RGB(255, 255, 255));
    mc.SetPixels(1, 1, RGB(100, 100, 100));  // nearer to black
    // Pixel 0 is the highest bit, 0x80. Pixel 1 would add 0x40 had it been taken as white. Pixel 9
    // is the second bit of the second byte, hence 0x40 on the next line.
    EXPECT_EQ(m.GetScanLine(1)[0], 0x80);
    EXPECT_EQ(m.GetScanLine(1)[1], 0x40);
    EXPECT_EQ(mc.Pixels(9, 1), RGB(255, 255, 255));
    EXPECT_EQ(mc.Pixels(1, 1), RGB(0, 0, 0));
    mc.SetPixels(0, 1, RGB(0, 0, 0));
    EXPECT_EQ(m.GetScanLine(1)[0], 0x00);
}

// A top-down 24-bit DIB of 2 x 1 pixels: red, blue.
struct SmallDib {
    plat::TBitmapInfo Info;
    // Two pixels in blue, green, red order, then two bytes that pad the row to 8.
    std::vector<uint8_t> Bits{0, 0, 255, 255, 0, 0, 0, 0};
    SmallDib() {
        Info.bmiHeader.biWidth = 2;
        // A negative height marks the rows as top-down.
        Info.bmiHeader.biHeight = -1;
        Info.bmiHeader.biBitCount = 24;
    }
};

TEST(DibSectionCanvas, StretchesDibIntoSectionClippedAtItsEdges) {
    TVLDibbitmap d;
    d.AllocateBits(4, 3, 24);
    plat::TCanvas& c = *d.DC();
    // Accepted calls below return 1, which matches the source's single row and not the number of
    // rows drawn; a refused call returns 0.
    SmallDib dib;
    // Each source pixel covers two columns and two rows; the last column falls outside.
    EXPECT_EQ(c.StretchDIBits(1, 1, 4, 2, 0, 0, 2, 1, dib.Bits.data(), dib.Info, plat::DIB_RGB_COLORS, plat::SRCCOPY),
              1);
    const plat::TColor red = RGB(255, 0, 0), blue = RGB(0, 0, 255), black = RGB(0, 0, 0);
    const plat::TColor want[3][4] = {{black, black, black, black}, {black, red, red, blue}, {black, red, red, blue}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(c.Pixels(x, y), want[y][x]) << x << "," << y;
    // Starting left of the section: only the part inside is drawn.
    EXPECT_EQ(c.StretchDIBits(-1, 0, 2, 1, 0, 0, 2, 1, dib.Bits.data(), dib.Info, plat::DIB_RGB_COLORS, plat::SRCCOPY),
              1);
    // Red lands on column -1 and is cut off, so blue, the second source pixel, reaches column 0.
    EXPECT_EQ(c.Pixels(0, 0), blue);
    EXPECT_EQ(c.Pixels(1, 0), black);
    // Wholly outside: accepted, nothing drawn.
    EXPECT_EQ(c.StretchDIBits(9, 9, 2, 1, 0, 0, 2, 1, dib.Bits.data(), dib.Info, plat::DIB_RGB_COLORS, plat::SRCCOPY),
              1);
    // Refused: an unknown raster operation.
    EXPECT_EQ(c.StretchDIBits(0, 0, 2, 1, 0, 0, 2, 1, dib.Bits.data(), dib.Info, plat::DIB_RGB_COLORS, 0x00EE0086u), 0);
    // Had the refused call drawn anything by copying, red would now be here.
    EXPECT_EQ(c.Pixels(0, 0), blue);
}

TEST(DibSectionCanvas, InvertingOneBitSectionWithMonochromeDib) {
    // A bottom-up 1-bit DIB of 8 x 1 pixels: 1010 0000, black-and-white table.
    plat::TBitmapInfo info;
    info.bmiHeader.biWidth = 8;
    info.bmiHeader.biHeight = 1;
    info.bmiHeader.biBitCount = 1;
    info.bmiColors = {plat::TRGBQuad{0, 0, 0, 0}, plat::TRGBQuad{255, 255, 255, 0}};
    // One byte of pixels, padded to the 4-byte row.
    const uint8_t bits[4] = {0xA0, 0, 0, 0};
    TVLDibbitmap m;
    m.AllocateBits(8, 1, 1);
    // All white to begin with, so the inversion shows up as cleared bits: 0xFF xor 0xA0 is 0x5F.
    m.GetScanLine(0)[0] = 0xFF;
    EXPECT_EQ(m.DC()->StretchDIBits(0, 0, 8, 1, 0, 0, 8, 1, bits, info, plat::DIB_RGB_COLORS, plat::SRCINVERT), 1);
    EXPECT_EQ(m.GetScanLine(0)[0], 0x5F);  // white source pixels invert, black ones leave it
    // Copying a colour DIB: red and blue both lie nearer to black.
    SmallDib dib;
    // White again, so that the two black pixels at columns 2 and 3 clear the bits 0x20 and 0x10,
    // leaving 0xCF.
    m.GetScanLine(0)[0] = 0xFF;
    m.DC()->StretchDIBits(2, 0, 2, 1, 0, 0, 2, 1, dib.Bits.data(), dib.Info, plat::DIB_RGB_COLORS, plat::SRCCOPY);
    EXPECT_EQ(m.GetScanLine(0)[0], 0xCF);
}

}  // namespace
}  // namespace velbrin
