// Per-pixel access, fills and whole-image tests of TVLBitmap, in memory and file storage.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmask.h"
#include "tests/imaging/core/pixeltestsupport.h"

namespace velbrin {
namespace {

using pixeltest::FormatName;
using pixeltest::P1;
using pixeltest::P3;
using pixeltest::P4;
using pixeltest::Px;
using pixeltest::PxIs;
using pixeltest::SetPx;

// Runs each TEST_P twice, with false for memory and true for file storage. Tests that do not
// depend on the storage use plain TEST with other suite names.
class PixelStorage : public ::testing::TestWithParam<bool> {
protected:
    TVLLocation Want() const { return GetParam() ? vlFile : vlMemory; }
    // Built before the test body runs, so bitmaps that a test constructs without naming a location
    // end up in the one Want() returns; the first test checks this through Location().
    pixeltest::StorageScope FScope{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Storage, PixelStorage, ::testing::Values(false, true),
                         [](const auto& I) { return I.param ? "File" : "Memory"; });

// ---------------------------------------------------------------- per-format access

struct AccessCase {
    TVLPixelFormat Format;
    double FillWith;  // fills the image with Full
    // Each row of the table pairs this with FillWith: filling with that number must store exactly
    // this pixel value.
    Px Full;          // the format's full value
    Px Other;         // a value that is not full
    // False for vlCMYK and vlCIELab, whose setters leave Full set even when a value that is not
    // full is written.
    bool OtherClearsFull;
    // Two pixels times the bytes per pixel, such as 2 * 3 = 6 for vl24RGB and 2 * 6 = 12 for
    // vl48RGB. For vl1g the pixel is a bit inside byte 0.
    int Offset;                       // byte of pixel (2, 1) in its row
    // Its length also sets how many bytes are compared, so it must match the bytes of one pixel.
    std::vector<uint8_t> OtherBytes;  // how Other is stored there
};

// P3 takes red, green, blue. vl24RGB stores them reversed, while vl48RGB keeps red first and
// writes each 16-bit sample low byte first, so 0x0102 becomes 2, 1. The a* value -3 is stored as
// the signed byte 0xFD.
const AccessCase kAccessCases[] = {
    {vl1g, 1, P1(1), P1(0), true, 0, {0xDF}},  // bit 0x80 shr 2 cleared, the others set by the fill
    {vl8g, 255, P1(255), P1(254), true, 2, {254}},
    {vl16g, 65535, P1(65535), P1(0x1234), true, 4, {0x34, 0x12}},                  // little-endian
    {vl24RGB, plat::clWhite, P3(255, 255, 255), P3(1, 2, 3), true, 6, {3, 2, 1}},  // blue, green, red
    {vl32f, 1.0, P1(1.0), P1(0.5), true, 8, {0x00, 0x00, 0x00, 0x3F}},             // 0.5f = 0x3F000000
    {vlCMYK, plat::clWhite, P4(255, 255, 255, 255), P4(1, 2, 3, 4), false, 8, {1, 2, 3, 4}},
    {vl48RGB, plat::clWhite, P3(65535, 65535, 65535), P3(0x0102, 0x0304, 0x0506), true, 12, {2, 1, 4, 3, 6, 5}},
    {vlCIELab, plat::clWhite, P3(250, 0, 0), P3(100, -3, 5), false, 6, {100, 0xFD, 5}},  // white is L* 100
};

// The order of steps matters. The fill sets Full, then writing the full value must not disturb it,
// and only then is another value written. Going the other way round, the flag would already be
// cleared, since setters do not raise it again.
TEST_P(PixelStorage, EveryFormatWritesItsLayoutAndKeepsFullHonest) {
    for (const AccessCase& c : kAccessCases) {
        SCOPED_TRACE(FormatName(c.Format));
        TVLBitmap b(5, 3, c.Format);
        EXPECT_EQ(b.Location(), Want());
        b.Fill(c.FillWith);
        EXPECT_TRUE(b.Full);
        SetPx(b, 2, 1, c.Full);
        EXPECT_TRUE(b.Full) << "writing the full value keeps Full";
        SetPx(b, 2, 1, c.Other);
        EXPECT_EQ(b.Full, !c.OtherClearsFull);
        EXPECT_TRUE(PxIs(b, 2, 1, c.Other));
        // Neighbours keep the fill.
        EXPECT_TRUE(PxIs(b, 1, 1, c.Full));
        // In vl1g the pixels 1, 2 and 3 share one byte, so this catches a setter that overwrites
        // the byte instead of a single bit.
        EXPECT_TRUE(PxIs(b, 3, 1, c.Full));
        EXPECT_TRUE(PxIs(b, 2, 0, c.Full));
        // The raw row is compared as well, since a getter and setter that share the same wrong
        // layout would still agree with each other.
        const uint8_t* row = b.GetScanLine(1);
        EXPECT_EQ(std::vector<uint8_t>(row + c.Offset, row + c.Offset + c.OtherBytes.size()), c.OtherBytes);
    }
}

TEST_P(PixelStorage, PointersReachThePixel) {
    TVLBitmap rgb(4, 2, vl24RGB);
    rgb.SetPixels_vl24RGB(3, 1, TRGB{9, 8, 7});
    // The pointer leads to the stored pixel, so its column and row arithmetic has to match that of
    // the setter.
    EXPECT_EQ(*rgb.GetPPixels_vl24RGB(3, 1), (TRGB{9, 8, 7}));
    TVLBitmap rgb48(4, 2, vl48RGB);
    rgb48.SetPixels_vl48RGB(1, 0, TRGB48{1000, 2000, 3000});
    EXPECT_EQ(rgb48.GetPPixels_vl48RGB(1, 0)->g, 2000);
}

TEST(PixelAccess, PaletteIndexesShareTheByteAccessor) {
    TVLBitmap b(3, 1, vl8p);
    b.SetPalette(7, TRGB{30, 20, 10});
    // The byte accessor stores the palette index itself and does no colour lookup; GetPixels is
    // the call that resolves index 7 to its colour.
    b.SetPixels_vl8(1, 0, 7);
    EXPECT_EQ(b.GetPixels_vl8(1, 0), 7);
    EXPECT_EQ(b.GetPixels(1, 0), (TRGB{30, 20, 10}));
}

// ---------------------------------------------------------------- GetPixels

struct AnyCase {
    TVLPixelFormat Format;
    Px Value;
    // TRGB lists blue, green, red, the reverse of P3, so P3(10, 20, 30) is expected as {30, 20,
    // 10}.
    TRGB Want;
};

// The vlCMYK row multiplies each channel by k = 200 and divides by 255, rounding down: 255 gives
// 200, 127 gives 25400 / 255 = 99 and 63 gives 12600 / 255 = 49. 16-bit samples keep their high
// byte, and an L* byte of 255, above the 250 stored for white, still gives white.
const AnyCase kAnyCases[] = {
    {vl1g, P1(1), TRGB{255, 255, 255}},
    {vl1g, P1(0), TRGB{0, 0, 0}},
    {vl8g, P1(77), TRGB{77, 77, 77}},
    {vl16g, P1(0x12FF), TRGB{0x12, 0x12, 0x12}},  // the high byte
    {vl24RGB, P3(10, 20, 30), TRGB{30, 20, 10}},
    {vl32f, P1(0.5), TRGB{127, 127, 127}},  // trunc(127.5)
    {vl32f, P1(1.0), TRGB{255, 255, 255}},
    {vl32f, P1(2.0), TRGB{255, 255, 255}},  // limited, not the low byte of 510 (254)
    {vl32f, P1(-0.5), TRGB{0, 0, 0}},
    {vlCMYK, P4(255, 127, 63, 200), TRGB{49, 99, 200}},  // c * k div 255 per channel
    {vl48RGB, P3(0x1234, 0x5678, 0x9ABC), TRGB{0x9A, 0x56, 0x12}},
    {vlCIELab, P3(255, 0, 0), TRGB{255, 255, 255}},
    {vlCIELab, P3(0, 0, 0), TRGB{0, 0, 0}},
};

TEST_P(PixelStorage, GetPixelsGivesTheColourOfEveryFormat) {
    for (const AnyCase& c : kAnyCases) {
        SCOPED_TRACE(FormatName(c.Format));
        TVLBitmap b(2, 2, c.Format);
        // Pixel (1, 1) is used so that both the row step and the pixel offset have to be right.
        SetPx(b, 1, 1, c.Value);
        EXPECT_EQ(b.GetPixels(1, 1), c.Want);
    }
    // A bitmap without a format has no pixels to read, and GetPixels answers black.
    TVLBitmap none;
    EXPECT_EQ(none.GetPixels(0, 0), (TRGB{0, 0, 0}));
}

// ---------------------------------------------------------------- alpha

TEST_P(PixelStorage, AlphaIsReadFromTheChannelMadeOnFirstUse) {
    TVLBitmap b(3, 2, vl24RGB);
    // GetAlpha is not a pure read: the first call creates the channel, which starts at 255. Code
    // that asks GetHasAlphaChannel has to do so before reading an alpha value.
    EXPECT_FALSE(b.GetHasAlphaChannel());
    EXPECT_EQ(b.GetAlpha(2, 1), 255);
    EXPECT_TRUE(b.GetHasAlphaChannel());
    // The flag is raised by hand so that the two SetAlpha calls below can show when it falls: 255
    // keeps it, 40 clears it on the image and on its channel.
    b.Full = true;
    b.SetAlpha(1, 0, 255);
    EXPECT_TRUE(b.Full);
    EXPECT_TRUE(b.GetAlphaChannel()->Full);
    b.SetAlpha(1, 0, 40);
    EXPECT_EQ(b.GetAlpha(1, 0), 40);
    EXPECT_EQ(b.GetAlphaChannel()->GetPixels_vl8(1, 0), 40);
    EXPECT_FALSE(b.Full);
    EXPECT_FALSE(b.GetAlphaChannel()->Full);

    // An alpha channel answers from its own bytes.
    TVLBitmap* a = b.GetAlphaChannel();
    // The same bytes are reached from both sides: a write through the channel is seen by the
    // image. The channel has no channel of its own, so the chain ends with null.
    EXPECT_EQ(a->GetAlpha(1, 0), 40);
    a->SetAlpha(0, 1, 9);
    EXPECT_EQ(b.GetAlpha(0, 1), 9);
    EXPECT_EQ(a->GetAlphaChannel(), nullptr);
}

TEST_P(PixelStorage, NewAlphaChannelIsOpaqueAndFull) {
    // The constructor that takes a location instead of a pixel format makes an alpha bitmap.
    TVLBitmap a(5, 3, vlMemory);
    EXPECT_TRUE(a.IsAlpha());
    EXPECT_TRUE(a.Full);
    // SyncFull recomputes the flag from the row bytes. Five pixels sit in rows of 8 bytes, so the
    // constructor must have set the 3 alignment bytes to 255 too.
    a.SyncFull();
    EXPECT_TRUE(a.Full);  // every byte, the alignment bytes too
}

// ---------------------------------------------------------------- Fill

struct FillCase {
    TVLPixelFormat Format;
    // A double, so that one table can hold grey values, colours and vl32f samples. Apart from
    // vl32f, the fraction is dropped first.
    double Value;
    Px Want;
    // The flag that Fill must leave behind. It is judged on the value passed in, not on the stored
    // byte, as the -1 case of vl8g shows.
    bool Full;
};

// For vlCMYK the largest channel becomes k and the others are scaled to it: with k = 200, blue 50
// gives 50 * 255 / 200 = 63. Black is stored with k = 1, not 0. For vl48RGB each byte is
// multiplied by 257, so 1 becomes 257 and 255 becomes 65535.
const FillCase kFillCases[] = {
    {vl1g, 1, P1(1), true},
    {vl1g, -3, P1(1), true},    // any non-zero
    {vl1g, 0.9, P1(0), false},  // trunc gives 0
    {vl8g, 255, P1(255), true},
    {vl8g, 263.7, P1(7), false},     // low byte of 263
    {vl8g, -1, P1(255), false},      // low byte of -1 is 255, but -1 is not 255
    {vl8p, 12, P3(0, 0, 0), false},  // the (black) palette entry 12
    {vl16g, 65535, P1(65535), true},
    {vl16g, 70000, P1(4464), false},  // 70000 - 65536
    {vl24RGB, plat::clWhite, P3(255, 255, 255), true},
    {vl24RGB, plat::clRed, P3(255, 0, 0), false},
    {vl24RGB, plat::RGB(1, 2, 3), P3(1, 2, 3), false},
    {vl32f, 0.25, P1(0.25), false},  // the value itself, not truncated
    {vl32f, 1.0, P1(1.0), true},
    {vlCMYK, plat::clWhite, P4(255, 255, 255, 255), true},
    {vlCMYK, plat::clBlack, P4(0, 0, 0, 1), false},
    {vlCMYK, plat::RGB(200, 100, 50), P4(255, 127, 63, 200), false},  // k = 200; 100*255 div 200 = 127
    {vl48RGB, plat::RGB(1, 2, 3), P3(257, 514, 771), false},
    {vl48RGB, plat::clWhite, P3(65535, 65535, 65535), true},
    {vlCIELab, plat::clWhite, P3(250, 0, 0), true},  // L* 100 is stored as 250
    {vlCIELab, plat::clBlack, P3(0, 0, 0), false},
};

TEST_P(PixelStorage, FillSetsEveryPixelAndFull) {
    for (const FillCase& c : kFillCases) {
        SCOPED_TRACE(std::string(FormatName(c.Format)) + " " + std::to_string(c.Value));
        TVLBitmap b(5, 3, c.Format);
        // Starting from the opposite flag makes sure that Fill writes it in both directions.
        b.Full = !c.Full;
        b.Fill(c.Value);
        EXPECT_EQ(b.Full, c.Full);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) ASSERT_TRUE(PxIs(b, x, y, c.Want));
    }
}

TEST_P(PixelStorage, FillOfOneByteFormatsCoversTheWholeRow) {
    for (TVLPixelFormat f : {vl1g, vl8g}) {
        SCOPED_TRACE(FormatName(f));
        TVLBitmap b(3, 2, f);  // rows of 4 bytes: padding after the pixels
        b.Fill(f == vl1g ? 1 : 255);
        // The flag is dropped first so that SyncFull has to raise it from the bytes. That works
        // only if the fill reached the padding as well.
        b.Full = false;
        b.SyncFull();
        EXPECT_TRUE(b.Full);
        b.Fill(0);
        EXPECT_TRUE(b.IsAllBlack());
    }
}

TEST(PixelFill, NullFormatIsLeftAlone) {
    TVLBitmap b;
    b.Full = true;
    // Zero would clear Full in a real format; here there is nothing to fill, and the flag keeps
    // its value.
    b.Fill(0);
    EXPECT_TRUE(b.Full);
}

TEST(PixelFill, PlatformBitmapIsFilledRowByRow) {
    for (TVLPixelFormat f : {vl1g, vl8g, vl8p, vl24RGB}) {
        SCOPED_TRACE(FormatName(f));
        TVLBitmap b(7, 5, f);
        // The bitmap is built first and then moved, so the fill runs on rows that belong to the
        // platform bitmap.
        b.SetLocation(vlTBitmap);
        ASSERT_EQ(b.Location(), vlTBitmap);
        b.SetPalette(1, TRGB{7, 7, 8});
        b.Fill(f == vl24RGB ? double(plat::RGB(4, 5, 6)) : 1);
        // White is the answer for vl1g, where 1 sets the bit. The same 1 means grey level 1 in
        // vl8g and palette entry 1 in vl8p.
        TRGB want{255, 255, 255};
        if (f == vl24RGB) want = TRGB{6, 5, 4};
        if (f == vl8g) want = TRGB{1, 1, 1};
        if (f == vl8p) want = TRGB{7, 7, 8};
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) ASSERT_EQ(b.GetPixels(x, y), want);
    }
}

// ---------------------------------------------------------------- FillRect

TEST_P(PixelStorage, FillRectIsClippedToTheImage) {
    TVLBitmap b(4, 4, vl8g);
    b.Fill(1);
    // The rectangle is inclusive, so -5..2 is cut to columns and rows 0..2 and covers 9 pixels.
    b.FillRect(-5, -5, 2, 2, 7);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(b.GetPixels_vl8(x, y), (x <= 2 && y <= 2) ? 7 : 1) << x << "," << y;
    b.FillRect(3, 3, 100, 100, 9);  // past the right and bottom edges
    EXPECT_EQ(b.GetPixels_vl8(3, 3), 9);
    EXPECT_EQ(b.GetPixels_vl8(2, 3), 1);
    // Empty after clipping: nothing happens.
    b.FillRect(4, 0, 10, 3, 50);
    b.FillRect(0, -9, 3, -1, 50);
    b.FillRect(2, 2, 1, 1, 50);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_NE(b.GetPixels_vl8(x, y), 50);
}

struct FillRectCase {
    TVLPixelFormat Format;
    double Background, Value;
    // Outside is what Background must read back as and Inside what Value must, after any narrowing
    // by the format.
    Px Outside, Inside;
};

// Values too large for the format wrap as in Fill: 256 + 6 leaves 6 and 65536 + 3 leaves 3. For
// vl32f the fraction is dropped here, so 0.75 writes 0.0 and 3.5 writes 3.0. The vlCMYK background
// is black, hence its k of 1.
const FillRectCase kRectCases[] = {
    {vl1g, 0, 1, P1(0), P1(1)},
    {vl1g, 1, 0, P1(1), P1(0)},
    {vl8g, 5, 256 + 6, P1(5), P1(6)},
    {vl16g, 0, 65536 + 3, P1(0), P1(3)},
    {vl24RGB, 0, plat::RGB(9, 8, 7), P3(0, 0, 0), P3(9, 8, 7)},
    {vl32f, -1.0, 0.75, P1(-1.0), P1(0.0)},  // the truncated value, unlike Fill
    {vl32f, -1.0, 3.5, P1(-1.0), P1(3.0)},
    {vl48RGB, 0, plat::RGB(0, 0, 1), P3(0, 0, 0), P3(0, 0, 257)},
    {vlCMYK, 0, plat::RGB(200, 100, 50), P4(0, 0, 0, 1), P4(255, 127, 63, 200)},
};

TEST_P(PixelStorage, FillRectWritesOnlyTheRectangleAndKeepsFull) {
    for (const FillRectCase& c : kRectCases) {
        SCOPED_TRACE(std::string(FormatName(c.Format)) + " " + std::to_string(c.Value));
        TVLBitmap b(11, 4, c.Format);
        b.Fill(c.Background);
        // Forced to true although the background is mostly not full. FillRect leaves the flag
        // alone whatever it writes, so callers that rely on Full need SyncFull afterwards.
        b.Full = true;
        // Columns 3..9 are 7 pixels: bits 3..7 of the first byte and bits 0..1 of the second, with
        // bits to keep on both sides.
        b.FillRect(3, 1, 9, 2, c.Value);  // vl1g: the run crosses a byte boundary
        EXPECT_TRUE(b.Full);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 11; ++x)
                ASSERT_TRUE(PxIs(b, x, y, (x >= 3 && x <= 9 && y >= 1 && y <= 2) ? c.Inside : c.Outside));
    }
}

// ---------------------------------------------------------------- whole-image tests

TEST_P(PixelStorage, FullFollowsFillSettersAndSyncFull) {
    TVLBitmap b(8, 3, vl8g);
    b.Fill(255);
    EXPECT_TRUE(b.Full);
    b.SetPixels_vl8(0, 0, 254);
    EXPECT_FALSE(b.Full);
    b.SetPixels_vl8(0, 0, 255);
    EXPECT_FALSE(b.Full);  // setters only clear
    // Restoring the pixel does not bring the flag back, because a setter does not look at the
    // other pixels. SyncFull reads the rows and can raise it.
    b.SyncFull();
    EXPECT_TRUE(b.Full);
    b.SetPixels_vl8(7, 2, 0);
    // A wrong true is set by hand to show that SyncFull also lowers the flag.
    b.Full = true;
    b.SyncFull();
    EXPECT_FALSE(b.Full);
}

TEST_P(PixelStorage, SyncFullAndIsAllBlackReadTheAlignmentBytes) {
    TVLBitmap b(2, 2, vl24RGB);  // 6 pixel bytes in rows of 8
    b.Fill(plat::clWhite);
    // Byte 7 lies past the two pixels, yet one zero there is enough for SyncFull to report false
    // although each pixel is white.
    b.GetScanLine(1)[7] = 0;
    b.SyncFull();
    EXPECT_FALSE(b.Full);
    b.GetScanLine(1)[7] = 255;
    // The remaining alignment bytes are set by hand, so the result does not rest on what Fill
    // leaves there in a three-byte format.
    b.GetScanLine(0)[6] = 255;
    b.GetScanLine(0)[7] = 255;
    b.GetScanLine(1)[6] = 255;
    b.SyncFull();
    EXPECT_TRUE(b.Full);

    b.Fill(plat::clBlack);
    for (int y = 0; y < 2; ++y) {
        uint8_t* row = b.GetScanLine(y);
        // The alignment bytes are cleared by hand for the same reason: IsAllBlack reads them too,
        // and a leftover value would make it answer false.
        row[6] = row[7] = 0;
    }
    EXPECT_TRUE(b.IsAllBlack());
    b.GetScanLine(0)[7] = 1;
    EXPECT_FALSE(b.IsAllBlack());
    b.GetScanLine(0)[7] = 0;
    b.SetPixels_vl24RGB(1, 1, TRGB{0, 0, 1});
    EXPECT_FALSE(b.IsAllBlack());
}

// The source of the answer depends on the format: vl8p is judged by its palette, vl24RGB by its
// pixels, and the formats in the loop below are reported as grey whatever they hold.
TEST_P(PixelStorage, IsGrayScaleLooksAtPaletteOrPixels) {
    TVLBitmap p(2, 2, vl8p);
    for (int i = 0; i < 256; ++i) p.SetPalette(i, TRGB{uint8_t(i), uint8_t(i), uint8_t(i)});
    EXPECT_TRUE(p.IsGrayScale());
    p.SetPalette(255, TRGB{0, 0, 1});  // unused entries count too
    EXPECT_FALSE(p.IsGrayScale());

    TVLBitmap rgb(3, 2, vl24RGB);
    rgb.Fill(plat::RGB(40, 40, 40));
    EXPECT_TRUE(rgb.IsGrayScale());
    rgb.SetPixels_vl24RGB(2, 1, TRGB{40, 41, 40});
    EXPECT_FALSE(rgb.IsGrayScale());

    for (TVLPixelFormat f : {vl1g, vl8g, vl16g, vl32f, vlCMYK, vl48RGB, vlCIELab}) {
        TVLBitmap other(2, 2, f);
        // Filled with red, which would show up in vlCMYK, vl48RGB and vlCIELab if the pixels were
        // looked at. True is expected all the same.
        other.Fill(plat::RGB(255, 0, 0));
        EXPECT_TRUE(other.IsGrayScale()) << FormatName(f);
    }
}

TEST_P(PixelStorage, AutoCalcBWValuesFindsTheSampleRange) {
    TVLBitmap g16(3, 2, vl16g);
    // The fill lies between the two extremes, so both limits must come from the single pixels set
    // afterwards, which are in different rows.
    g16.Fill(20000);
    g16.SetPixels_vl16g(0, 1, 100);
    g16.SetPixels_vl16g(2, 0, 40000);
    g16.AutoCalcBWValues();
    EXPECT_EQ(g16.BlackValue, 100);
    EXPECT_EQ(g16.WhiteValue, 40000);

    TVLBitmap g8(3, 2, vl8g);
    // Here the background itself is the minimum, so the search must not depend on an odd pixel for
    // the black value.
    g8.Fill(9);
    g8.SetPixels_vl8(1, 1, 200);
    g8.AutoCalcBWValues();
    EXPECT_EQ(g8.BlackValue, 9);
    EXPECT_EQ(g8.WhiteValue, 200);

    TVLBitmap f(3, 2, vl32f);
    f.Fill(0.5);
    f.SetPixels_vl32f(2, 1, -0.25f);
    f.SetPixels_vl32f(0, 0, 1.5f);
    f.AutoCalcBWValues();
    // Compared exactly: 0.25, 0.5 and 1.5 have exact float values, so widening to double changes
    // nothing.
    EXPECT_EQ(f.BlackValue, -0.25);
    EXPECT_EQ(f.WhiteValue, 1.5);

    TVLBitmap rgb(3, 2, vl24RGB);
    // Colour formats have no sample range to find, and the values set beforehand must survive the
    // call.
    rgb.BlackValue = 3;
    rgb.WhiteValue = 4;
    rgb.AutoCalcBWValues();
    EXPECT_EQ(rgb.BlackValue, 3);
    EXPECT_EQ(rgb.WhiteValue, 4);
}

TEST(PixelWholeImage, AutoCalcBWValuesOfAnImageWithoutRowsKeepsTheStartValues) {
    // The search starts with black at the high end and white at the negative of it, so the first
    // sample can replace both. With a height of 0 nothing does, which leaves black above white;
    // callers have to expect that for empty images.
    const struct {
        TVLPixelFormat F;
        double Black, White;
    } cases[] = {{vl8g, 255, -255}, {vl16g, 65535, -65535}, {vl32f, 100000000, -100000000}};
    for (const auto& c : cases) {
        TVLBitmap b(4, 0, c.F);
        b.AutoCalcBWValues();
        EXPECT_EQ(b.BlackValue, c.Black) << FormatName(c.F);
        EXPECT_EQ(b.WhiteValue, c.White) << FormatName(c.F);
    }
}

// ---------------------------------------------------------------- copies through a mask

// A 5 x 4 1-bit mask selecting (1, 1) and (3, 2): its box is columns 1..3, rows 1..2.
void SelectTwo(TVLMask& M) {
    M.AllocateBits(5, 4, 1);
    M.SetPixel(1, 1, 1);
    M.SetPixel(3, 2, 1);
}

// The coordinates are in the colour and the last member is 99, so no pixel can be mistaken for the
// background {3, 2, 1} or for black.
TRGB MaskedColour(int x, int y) { return TRGB{uint8_t(10 * x), uint8_t(10 * y), 99}; }

TEST_P(PixelStorage, CopyWithMask1CutsTheBoxOut) {
    TVLBitmap src(5, 4, vl24RGB);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) src.SetPixels_vl24RGB(x, y, MaskedColour(x, y));
    TVLMask mask;
    SelectTwo(mask);
    TVLBitmap dest;
    // The background is a platform colour given as red, green, blue, which reads back as TRGB {3,
    // 2, 1}.
    src.CopyWithMask1(dest, mask, plat::RGB(1, 2, 3));
    ASSERT_EQ(dest.GetWidth(), 3);
    ASSERT_EQ(dest.GetHeight(), 2);
    ASSERT_EQ(dest.GetPixelFormat(), vl24RGB);
    const TRGB bg{3, 2, 1};
    // Source position minus the corner of the box gives the target: (1, 1) lands on (0, 0) and (3,
    // 2) on (2, 1). The other pixels of the box are not selected and take the background.
    const TRGB want[2][3] = {{MaskedColour(1, 1), bg, bg}, {bg, bg, MaskedColour(3, 2)}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(dest.GetPixels_vl24RGB(x, y), want[y][x]) << x << "," << y;
}

TEST_P(PixelStorage, CopyWithMask1KeepsThePaletteOfIndexedImages) {
    TVLBitmap src(5, 4, vl8p);
    src.Fill(0);
    src.SetPalette(6, TRGB{60, 61, 62});
    // This is the pixel that lands on (2, 1) of the cut-out. Reading its colour there works only
    // if palette entry 6 came along with the index.
    src.SetPixels_vl8(3, 2, 6);
    TVLMask mask;
    SelectTwo(mask);
    TVLBitmap dest;
    src.CopyWithMask1(dest, mask, 0);
    ASSERT_EQ(dest.GetPixelFormat(), vl8p);
    EXPECT_EQ(dest.GetPixels(2, 1), (TRGB{60, 61, 62}));
}

// The reverse of CopyWithMask1: the source has the size of the box, the target that of the mask.
// Part pixel (0, 0) goes to (1, 1) and (2, 1) goes to (3, 2).
TEST_P(PixelStorage, CopyWithMask2PastesThroughTheMaskWithAlpha) {
    TVLBitmap part(3, 2, vl24RGB);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) part.SetPixels_vl24RGB(x, y, MaskedColour(x, y));
    part.SetAlpha(0, 0, 40);
    // It would land on (2, 1) of the target, which the mask leaves out, so 41 must not appear
    // there.
    part.SetAlpha(1, 0, 41);  // not selected: stays behind
    TVLBitmap dest(5, 4, vl24RGB);
    dest.Fill(plat::clBlack);
    TVLMask mask;
    SelectTwo(mask);
    part.CopyWithMask2(dest, mask);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            TRGB want{0, 0, 0};
            if (x == 1 && y == 1) want = MaskedColour(0, 0);
            if (x == 3 && y == 2) want = MaskedColour(2, 1);
            EXPECT_EQ(dest.GetPixels_vl24RGB(x, y), want) << x << "," << y;
            EXPECT_EQ(dest.GetAlpha(x, y), (x == 1 && y == 1) ? 40 : 255) << x << "," << y;
        }
    // The alpha 40 that was pasted in means the channel is no longer opaque, and its flag has to
    // follow.
    EXPECT_FALSE(dest.GetAlphaChannel()->Full);
}

TEST(PixelMaskCopy, AnEmptyMaskCopiesNothing) {
    TVLBitmap src(2, 2, vl8g), dest(1, 1, vl8g);
    src.Fill(5);
    dest.Fill(9);
    TVLMask mask;
    // Allocated but without a set pixel, so there is no box to cut out or paste into. The target
    // must keep its size and pixels and must not gain an alpha channel.
    mask.AllocateBits(2, 2, 1);
    src.CopyWithMask1(dest, mask, 0);
    src.CopyWithMask2(dest, mask);
    EXPECT_EQ(dest.GetWidth(), 1);
    EXPECT_EQ(dest.GetPixels_vl8(0, 0), 9);
    EXPECT_FALSE(dest.GetHasAlphaChannel());
}

}  // namespace
}  // namespace velbrin
