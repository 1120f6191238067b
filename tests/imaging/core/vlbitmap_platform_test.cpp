// Exchange between the library bitmap and the platform bitmap.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "tests/imaging/core/bitmapstorage.h"

namespace velbrin {
namespace {

using storagetest::LocationName;
using storagetest::MakeBitmap;
using storagetest::NewBitmap;

using storagetest::kLocations;

// Takes red, green, blue, while TRGB in the same tests lists blue first. Entry(10, 20, 30)
// therefore matches TRGB{30, 20, 10}.
plat::TPaletteEntry Entry(uint8_t r, uint8_t g, uint8_t b) { return plat::TPaletteEntry{r, g, b, 0}; }

// A platform bitmap of the format and size with the given rows (missing bytes stay 0).
std::unique_ptr<plat::TBitmap> MakePlatform(plat::TPixelFormat F, int32_t W, int32_t H,
                                            const std::vector<std::vector<uint8_t>>& Rows) {
    auto b = std::make_unique<plat::TBitmap>();
    // The format and size must be set before the rows are written, because ScanLine needs pixels
    // to point at.
    b->SetPixelFormat(F);
    b->SetSize(W, H);
    // Rows may hold fewer entries than H, or none, but not more, and no entry may be longer than a
    // scan line, since nothing here checks the lengths.
    for (size_t y = 0; y < Rows.size(); ++y) std::memcpy(b->ScanLine(int32_t(y)), Rows[y].data(), Rows[y].size());
    return b;
}

// The first N bytes of row y.
std::vector<uint8_t> RowBytes(TVLBitmap& B, int32_t y, size_t N) {
    // Returns a copy, cut to N bytes so that padding stays out of the comparison. N must not
    // exceed the row length.
    const uint8_t* p = B.GetScanLine(y);
    return std::vector<uint8_t>(p, p + N);
}

using Bytes = std::vector<uint8_t>;

// One platform format read into the library bitmap: the rows it gets (pixel bytes only) and,
// for vl8p, the first palette entries as (r, g, b).
struct FromCase {
    // Becomes part of the generated test name, so it must be unique in the table and made of
    // letters, digits or underscores.
    std::string Name;
    plat::TPixelFormat Format;
    int32_t Width;
    // Two rows per case, since the test builds its source with height 2.
    std::vector<Bytes> Rows;                 // platform rows
    // Entries are set from index 0 on; an empty table leaves the colours the platform bitmap has
    // by itself.
    std::vector<plat::TPaletteEntry> Table;  // colour table to set
    TVLPixelFormat Want;
    // Indexed by row without a check, so it needs exactly as many rows as the image has. The
    // length of a row decides how many bytes are compared.
    std::vector<Bytes> WantRows;
    // Looked at only when Want is vl8p; listing the leading entries is enough.
    std::vector<TRGB> WantPalette;
};

// Narrow channels are shifted up and the low bits left 0: a 5-bit 31 becomes 31 * 8 = 248 and a
// 6-bit 63 becomes 63 * 4 = 252. The word 0x8410 holds 16, 32 and 16, which gives 128 three times.
// Full white in a 16-bit source therefore does not reach 255.
std::vector<FromCase> FromCases() {
    return {
        {"Mono", plat::pf1bit, 10, {{0xB4, 0xC0}, {0x01, 0x40}}, {}, vl1g, {{0xB4, 0xC0}, {0x01, 0x40}}, {}},
        // A 1-bit colour table (red, green): the bit is the palette index.
        {"OneBitTable",
         plat::pf1bit,
         5,
         {{0xA8}, {0x50}},
         {Entry(255, 0, 0), Entry(0, 255, 0)},
         vl8p,
         {{1, 0, 1, 0, 1}, {0, 1, 0, 1, 0}},
         {TRGB{0, 0, 255}, TRGB{0, 255, 0}}},
        // Even pixels take the high nibble.
        {"FourBit",
         plat::pf4bit,
         3,
         {{0x12, 0x30}, {0xF0, 0xE0}},
         {Entry(0, 0, 0), Entry(10, 20, 30), Entry(40, 50, 60), Entry(70, 80, 90)},
         vl8p,
         {{1, 2, 3}, {15, 0, 14}},
         {TRGB{0, 0, 0}, TRGB{30, 20, 10}, TRGB{60, 50, 40}, TRGB{90, 80, 70}}},
        {"EightBit",
         plat::pf8bit,
         3,
         {{5, 0, 255}, {1, 2, 3}},
         {Entry(9, 8, 7), Entry(6, 5, 4)},
         vl8p,
         {{5, 0, 255}, {1, 2, 3}},
         {TRGB{7, 8, 9}, TRGB{4, 5, 6}}},
        // x555 words, little-endian: 7C00 red, 03E0 green, 001F blue, 4210 mid grey.
        {"FifteenBit",
         plat::pf15bit,
         2,
         {{0x00, 0x7C, 0xE0, 0x03}, {0x1F, 0x00, 0x10, 0x42}},
         {},
         vl24RGB,
         {{0, 0, 248, 0, 248, 0}, {248, 0, 0, 128, 128, 128}},
         {}},
        // 565 words: FFFF gives (248, 252, 248); F800 red, 07E0 green, 8410 (128, 128, 128).
        {"SixteenBit",
         plat::pf16bit,
         2,
         {{0xFF, 0xFF, 0x00, 0xF8}, {0xE0, 0x07, 0x10, 0x84}},
         {},
         vl24RGB,
         {{248, 252, 248, 0, 0, 248}, {0, 252, 0, 128, 128, 128}},
         {}},
        {"TwentyFourBit",
         plat::pf24bit,
         2,
         {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}},
         {},
         vl24RGB,
         {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}},
         {}},
        // Blue, green, red and a fourth byte that is dropped.
        {"ThirtyTwoBit",
         plat::pf32bit,
         2,
         {{1, 2, 3, 99, 4, 5, 6, 99}, {7, 8, 9, 99, 10, 11, 12, 99}},
         {},
         vl24RGB,
         {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}},
         {}},
        {"Device",
         plat::pfDevice,
         2,
         {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}},
         {},
         vl24RGB,
         {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}},
         {}},
    };
}

// GoogleTest finds this function by the type of its argument and uses it to print a case by name
// when a test fails.
void PrintTo(const FromCase& c, std::ostream* os) { *os << c.Name; }

// The parameter pairs a storage location with a platform format, so each conversion is tried in
// each storage.
class FromPlatform : public ::testing::TestWithParam<std::tuple<TVLLocation, FromCase>> {
protected:
    storagetest::TempFiles FFiles;
};

TEST_P(FromPlatform, EveryPlatformFormatGivesExactPixels) {
    const auto& [location, c] = GetParam();
    auto src = MakePlatform(c.Format, c.Width, 2, c.Rows);
    // The table is set after the format, because the palette belongs to the format the bitmap was
    // given.
    for (size_t i = 0; i < c.Table.size(); ++i) src->SetPaletteEntry(int32_t(i), c.Table[i]);
    auto b = MakeBitmap(location, 4, 4, vl8g);
    // Starts as true so that the copy has to clear it: new pixels are not known to be full.
    b->Full = true;
    b->CopyFromTBitmap(src.get());
    // The copy changes size and format, but the pixels stay in the kind of storage the bitmap
    // already had.
    EXPECT_EQ(b->Location(), location);
    EXPECT_EQ(b->GetPixelFormat(), c.Want);
    ASSERT_EQ(b->GetWidth(), c.Width);
    ASSERT_EQ(b->GetHeight(), 2);
    EXPECT_FALSE(b->Full);
    for (int32_t y = 0; y < 2; ++y) {
        EXPECT_EQ(RowBytes(*b, y, c.WantRows[size_t(y)].size()), c.WantRows[size_t(y)]) << y;
    }
    if (c.Want == vl8p) {
        // The palette has its full length even when the source table has just 2 or 16 colours.
        ASSERT_EQ(b->GetPaletteLen(), 256);
        for (size_t i = 0; i < c.WantPalette.size(); ++i) EXPECT_EQ(b->GetPalette(int32_t(i)), c.WantPalette[i]) << i;
        // Entries the platform bitmap has no colour for are black.
        EXPECT_EQ(b->GetPalette(255), (TRGB{0, 0, 0}));
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, FromPlatform,
                         ::testing::Combine(::testing::ValuesIn(kLocations), ::testing::ValuesIn(FromCases())),
                         [](const auto& info) {
                             // Joins location and case, for example into a name ending in
                             // "_FourBit".
                             return std::string(LocationName(std::get<0>(info.param))) + "_" +
                                    std::get<1>(info.param).Name;
                         });

// Declared with TEST, so the fixture above is not used and there is no parameter; the same holds
// for the two tests that follow.
TEST(FromPlatform, PaletteEntriesBeyondTheTableAreZeroedFirst) {
    auto src = MakePlatform(plat::pf4bit, 2, 1, {{0x01}});
    src->SetPaletteEntry(1, Entry(1, 2, 3));
    auto b = MakeBitmap(vlMemory, 2, 1, vl8p);
    // Each entry starts with a visible colour, so one that the copy skips would still read 9, 9,
    // 9. A 4-bit source has 16 colours, which makes index 16 the first that must turn black.
    for (int32_t i = 0; i < 256; ++i) b->SetPalette(i, TRGB{9, 9, 9});
    b->CopyFromTBitmap(src.get());
    EXPECT_EQ(b->GetPalette(1), (TRGB{3, 2, 1}));
    EXPECT_EQ(b->GetPalette(16), (TRGB{0, 0, 0}));
    EXPECT_EQ(b->GetPalette(200), (TRGB{0, 0, 0}));
}

TEST(FromPlatform, AssignOfPlatformBitmapCopiesAndDropsTheAlphaChannel) {
    auto src = MakePlatform(plat::pf24bit, 2, 1, {{1, 2, 3, 4, 5, 6}});
    auto b = MakeBitmap(vlMemory, 2, 1, vl24RGB);
    // Called for its side effect of creating the channel, so that Assign has one to drop.
    b->GetAlphaChannel();
    b->ForceReallocate = false;
    b->Assign(src.get());
    EXPECT_EQ(RowBytes(*b, 0, 6), (Bytes{1, 2, 3, 4, 5, 6}));
    EXPECT_FALSE(b->GetHasAlphaChannel());
    // Null leaves the image alone, unlike a platform bitmap of size 0, which empties it in the
    // next test.
    b->CopyFromTBitmap(nullptr);  // ignored
    EXPECT_EQ(b->GetWidth(), 2);
}

TEST(FromPlatform, EmptyPlatformBitmapEmptiesTheImage) {
    for (TVLLocation l : kLocations) {
        SCOPED_TRACE(LocationName(l));
        // Has a format but no size, so width and height are both 0.
        plat::TBitmap empty;
        empty.SetPixelFormat(plat::pf24bit);
        auto b = MakeBitmap(l, 3, 3, vl24RGB);
        b->CopyFromTBitmap(&empty);
        EXPECT_TRUE(b->IsEmpty());
    }
}

// ------------------------------------------------------------------ to the platform bitmap

TEST(ToPlatform, EachFormatGetsItsPlatformFormatPaletteAndPixels) {
    // Declared before the bitmaps so that it is destroyed after them.
    storagetest::TempFiles files;
    for (TVLLocation l : {vlMemory, vlFile}) {
        SCOPED_TRACE(LocationName(l));
        // Shared by the blocks below, so each copy has to replace the format, size and palette
        // that the previous one left behind.
        plat::TBitmap out;
        {  // vl1g: 1-bit monochrome, bytes copied
            auto b = MakeBitmap(l, 10, 2, vl1g);
            std::memcpy(b->GetScanLine(0), "\xB4\xC0", 2);
            std::memcpy(b->GetScanLine(1), "\x01\x40", 2);
            b->CopyToTBitmap(&out);
            EXPECT_EQ(out.PixelFormat(), plat::pf1bit);
            EXPECT_TRUE(out.Monochrome());
            // A set bit means white in vl1g, so entry 0 must be black and entry 1 white for the
            // copied bytes to show the same picture.
            EXPECT_EQ(out.GetPaletteEntry(0), Entry(0, 0, 0));
            EXPECT_EQ(out.GetPaletteEntry(1), Entry(255, 255, 255));
            EXPECT_EQ(out.ScanLine(0)[0], 0xB4);
            EXPECT_EQ(out.ScanLine(0)[1], 0xC0);
            EXPECT_EQ(out.ScanLine(1)[0], 0x01);
            EXPECT_EQ(out.ScanLine(1)[1], 0x40);
        }
        {  // vl8p: 8-bit with the 256 palette entries
            auto b = MakeBitmap(l, 3, 1, vl8p);
            // Blue rises and green falls with the index, so a swapped channel shows: entry 200 is
            // blue 200, green 255 - 200 = 55 and red 7.
            for (int32_t i = 0; i < 256; ++i) b->SetPalette(i, TRGB{uint8_t(i), uint8_t(255 - i), 7});
            std::memcpy(b->GetScanLine(0), "\x00\x80\xFF", 3);
            b->CopyToTBitmap(&out);
            EXPECT_EQ(out.PixelFormat(), plat::pf8bit);
            EXPECT_EQ(out.GetPaletteEntry(0), Entry(7, 255, 0));
            EXPECT_EQ(out.GetPaletteEntry(200), Entry(7, 55, 200));
            EXPECT_EQ(out.ScanLine(0)[1], 0x80);
            EXPECT_EQ(out.ScanLine(0)[2], 0xFF);
        }
        {  // vl8g: 8-bit grey ramp
            auto b = MakeBitmap(l, 2, 1, vl8g);
            std::memcpy(b->GetScanLine(0), "\x11\xEE", 2);
            b->CopyToTBitmap(&out);
            EXPECT_EQ(out.PixelFormat(), plat::pf8bit);
            // Grey has no palette in the library bitmap, so the copy supplies one in which entry i
            // is the grey (i, i, i).
            EXPECT_EQ(out.GetPaletteEntry(17), Entry(17, 17, 17));
            EXPECT_EQ(out.GetPaletteEntry(255), Entry(255, 255, 255));
            EXPECT_EQ(out.ScanLine(0)[0], 0x11);
            EXPECT_EQ(out.ScanLine(0)[1], 0xEE);
        }
        {  // vl16g: the high byte of each sample, 0x1234 -> 0x12
            auto b = MakeBitmap(l, 2, 1, vl16g);
            // Samples are little-endian: the bytes 34 12 form 0x1234 and FF AB form 0xABFF, of
            // which 0x12 and 0xAB are kept.
            std::memcpy(b->GetScanLine(0), "\x34\x12\xFF\xAB", 4);
            b->CopyToTBitmap(&out);
            EXPECT_EQ(out.PixelFormat(), plat::pf8bit);
            EXPECT_EQ(out.GetPaletteEntry(100), Entry(100, 100, 100));
            EXPECT_EQ(out.ScanLine(0)[0], 0x12);
            EXPECT_EQ(out.ScanLine(0)[1], 0xAB);
        }
        {  // vl24RGB: rows copied
            auto b = MakeBitmap(l, 2, 1, vl24RGB);
            std::memcpy(b->GetScanLine(0), "\x01\x02\x03\x04\x05\x06", 6);
            b->CopyToTBitmap(&out);
            EXPECT_EQ(out.PixelFormat(), plat::pf24bit);
            EXPECT_EQ(Bytes(out.ScanLine(0), out.ScanLine(0) + 6), (Bytes{1, 2, 3, 4, 5, 6}));
        }
        {  // vl32f: Trunc(v * 255), held to 0..255
            // 0.25 gives 63.75, cut to 63, and 0.5 gives 127.5, cut to 127. The last two values
            // would be 382 and -51 and are held at 255 and 0.
            const float v[6] = {0.0f, 0.25f, 0.5f, 1.0f, 1.5f, -0.2f};
            auto b = MakeBitmap(l, 6, 1, vl32f);
            std::memcpy(b->GetScanLine(0), v, sizeof v);
            b->CopyToTBitmap(&out);
            EXPECT_EQ(out.PixelFormat(), plat::pf8bit);
            EXPECT_EQ(Bytes(out.ScanLine(0), out.ScanLine(0) + 6), (Bytes{0, 63, 127, 255, 255, 0}));
        }
    }
}

TEST(ToPlatform, FormatsWithoutPlatformFormRaiseAndLeaveTheBitmap) {
    const std::pair<TVLPixelFormat, std::string> cases[] = {{vlCMYK, "CMYK to TBitmap not supported"},
                                                            {vl48RGB, "RGB48 to TBitmap not supported"},
                                                            {vlCIELab, "CIELab to TBitmap not supported"}};
    for (const auto& [format, text] : cases) {
        auto b = MakeBitmap(vlMemory, 2, 2, format);
        plat::TBitmap out;
        out.SetPixelFormat(plat::pf24bit);
        // A size different from the source makes a change visible: the exception must come before
        // the target is resized.
        out.SetSize(5, 4);
        try {
            b->CopyToTBitmap(&out);
            // Reached only if the call returns normally; without it a missing exception would let
            // the test pass.
            ADD_FAILURE() << "no exception for " << text;
        } catch (const EVLBitmapError& e) {
            EXPECT_EQ(std::string(e.what()), text);
        }
        EXPECT_EQ(out.Width(), 5);
        EXPECT_EQ(out.Height(), 4);
    }
}

TEST(ToPlatform, RoundTripsAreLosslessInEveryStorage) {
    storagetest::TempFiles files;
    for (TVLLocation l : kLocations)
        for (TVLPixelFormat f : {vl1g, vl8p, vl8g, vl24RGB}) {
            SCOPED_TRACE(std::string(LocationName(l)) + " format " + std::to_string(int(f)));
            auto a = MakeBitmap(l, 13, 3, f);
            // Bytes that hold pixels, rounded up: for 13 pixels that is (13 + 7) / 8 = 2 at 1 bit,
            // 13 at 8 bits and 39 at 24 bits.
            const int32_t n = (13 * VLPixelFormatBitCount[f] + 7) / 8;
            for (int32_t y = 0; y < 3; ++y) {
                uint8_t* row = a->GetScanLine(y);
                // A pattern that differs by row and column. The sum reaches 37 * 2 + 11 * 38 + 5 =
                // 497 and is cut to its low byte on purpose.
                for (int32_t i = 0; i < n; ++i) row[i] = static_cast<uint8_t>(37 * y + 11 * i + 5);
            }
            if (f == vl1g) a->GetScanLine(0)[1] &= 0xF8;  // bits past the last pixel stay clear
            // The palette is deliberately not grey, with green fixed at 3, so it cannot be
            // confused with the ramp used for vl8g.
            if (f == vl8p)
                for (int32_t i = 0; i < 256; ++i) a->SetPalette(i, TRGB{uint8_t(i), 3, uint8_t(i / 2)});
            plat::TBitmap mid;
            a->CopyToTBitmap(&mid);
            // The second bitmap uses a different storage from the first, so the way back also
            // crosses between them. It starts as 1 x 1 vl24RGB and must take over size and format.
            auto b = MakeBitmap(l == vlTBitmap ? vlMemory : vlTBitmap, 1, 1, vl24RGB);
            b->CopyFromTBitmap(&mid);
            // A grey-ramp 8-bit bitmap comes back paletted outside the platform storage.
            EXPECT_EQ(b->GetPixelFormat(), f == vl8g && l == vlTBitmap ? vl8p : f);
            for (int32_t y = 0; y < 3; ++y) {
                std::vector<uint8_t> want = RowBytes(*a, y, size_t(n));
                // The 3 bits after pixel 13 carry no picture data, so both sides are masked before
                // they are compared.
                if (f == vl1g) want.back() &= 0xF8;
                std::vector<uint8_t> got = RowBytes(*b, y, size_t(n));
                if (f == vl1g) got.back() &= 0xF8;
                EXPECT_EQ(got, want) << y;
            }
            if (f == vl8p) {
                // Follows from the palette set above: blue 77, green 3 and red 77 / 2 = 38.
                EXPECT_EQ(b->GetPalette(77), (TRGB{77, 3, 38}));
            }
        }
}

TEST(ToPlatform, OwnPlatformBitmapIsLeftAlone) {
    auto b = MakeBitmap(vlTBitmap, 3, 2, vl24RGB);
    b->GetScanLine(1)[4] = 42;
    // The pointer leads to the bitmap that holds b's own pixels, so source and target are the same
    // object in both calls below. Resizing the target first would destroy the source.
    plat::TBitmap* own = b->GetVclBitmap();
    b->CopyToTBitmap(own);
    b->CopyFromTBitmap(own);
    EXPECT_EQ(b->GetWidth(), 3);
    EXPECT_EQ(b->GetScanLine(1)[4], 42);
}

// ------------------------------------------------------------------ raw buffers

TEST(MapXCopy, TwentyFourBitRectanglesBothWays) {
    // Platform pixel (x, y) holds bytes (x, y, 100).
    auto bmp = MakePlatform(plat::pf24bit, 4, 3, {});
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x) {
            uint8_t* p = bmp->ScanLine(y) + ptrdiff_t(x) * 3;
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = 100;
        }
    // The 2 x 2 rectangle at (1, 1) into buffer column 1 of rows 0 and 1 (stride 12).
    std::vector<uint8_t> buf(24, 0xEE);
    // After the bitmap come the buffer column and row, the bitmap column and row, width, height
    // and the direction: 1 copies bitmap to buffer, 0 copies buffer to bitmap.
    VLBitmapMapXCopy(buf.data(), 12, 24, *bmp, 1, 0, 1, 1, 2, 2, 1);
    // Buffer row 0 pairs with the rectangle's bottom row (platform row 2).
    const Bytes want = {0xEE, 0xEE, 0xEE, 1, 2, 100, 2, 2, 100, 0xEE, 0xEE, 0xEE,
                        0xEE, 0xEE, 0xEE, 1, 1, 100, 2, 1, 100, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(buf, want);
    // And back, into another place.
    auto out = MakePlatform(plat::pf24bit, 4, 3, {});
    // The rows are flipped in this direction too: buffer row 0 goes to bitmap row 1 and buffer row
    // 1 to row 0, so the two calls together restore the upright picture.
    VLBitmapMapXCopy(buf.data(), 12, 24, *out, 1, 0, 0, 0, 2, 2, 0);
    EXPECT_EQ(Bytes(out->ScanLine(0), out->ScanLine(0) + 9), (Bytes{1, 1, 100, 2, 1, 100, 0, 0, 0}));
    EXPECT_EQ(Bytes(out->ScanLine(1), out->ScanLine(1) + 9), (Bytes{1, 2, 100, 2, 2, 100, 0, 0, 0}));
    // The rectangle covers rows 0 and 1, so row 2 must stay as created.
    EXPECT_EQ(out->ScanLine(2)[0], 0);
    // Other directions copy nothing.
    std::vector<uint8_t> untouched(24, 0xEE);
    VLBitmapMapXCopy(untouched.data(), 12, 24, *bmp, 0, 0, 0, 0, 2, 2, 2);
    EXPECT_EQ(untouched, std::vector<uint8_t>(24, 0xEE));
}

TEST(MapXCopy, OneAndEightBitBitmaps) {
    auto mono = MakePlatform(plat::pf1bit, 12, 2, {{0xA5, 0xF0}, {0x0F, 0x30}});
    // Bits 2..7 of platform row 1 into bit 3 of buffer row 0.
    std::vector<uint8_t> bits(4, 0);
    // The source starts at bit 2 and the target at bit 3, so the pixels have to be shifted, and
    // the last one crosses into the second byte.
    VLBitmapMapXCopy(bits.data(), 4, 1, *mono, 3, 0, 2, 1, 6, 1, 1);
    EXPECT_EQ(bits[0], 0x07);  // pixels 2..7 of 0000 1111 are 0,0,1,1,1,1 -> bits 3..8
    EXPECT_EQ(bits[1], 0x80);
    // A 1-bit bitmap into a 24-bit buffer: black and white TRGB at 3 x DataX.
    std::vector<uint8_t> rgb(12, 0x77);
    // Pixels 0..2 of 0xA5 are 1, 0, 1, which become white, black, white. Buffer column 1 starts at
    // byte 3, so the first three bytes keep 0x77.
    VLBitmapMapXCopy(rgb.data(), 12, 24, *mono, 1, 0, 0, 0, 3, 1, 1);
    EXPECT_EQ(rgb, (Bytes{0x77, 0x77, 0x77, 255, 255, 255, 0, 0, 0, 255, 255, 255}));
    // 8 bits: bytes, buffer to bitmap.
    auto grey = MakePlatform(plat::pf8bit, 4, 2, {});
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The cast is acceptable only with direction 0, where the buffer is read. Buffer column 2
    // holds 3, 4 in row 0 and 7, 8 in row 1, and the flip puts 7, 8 on top.
    VLBitmapMapXCopy(const_cast<uint8_t*>(data), 4, 8, *grey, 2, 0, 0, 0, 2, 2, 0);
    EXPECT_EQ(Bytes(grey->ScanLine(0), grey->ScanLine(0) + 4), (Bytes{7, 8, 0, 0}));
    EXPECT_EQ(Bytes(grey->ScanLine(1), grey->ScanLine(1) + 4), (Bytes{3, 4, 0, 0}));
}

TEST(MapXCopy, RectangleIsCutToTheBitmap) {
    auto grey = MakePlatform(plat::pf8bit, 4, 2, {{1, 2, 3, 4}, {5, 6, 7, 8}});
    std::vector<uint8_t> buf(16, 0);
    // Columns 2..5 of a 4-wide bitmap: only 2 and 3 exist. Rows -1..1: row -1 pairs with
    // buffer row 2 and is skipped.
    VLBitmapMapXCopy(buf.data(), 4, 8, *grey, 0, 0, 2, -1, 4, 3, 1);
    // Buffer row 0 takes bitmap row 1 (7, 8) and buffer row 1 takes row 0 (3, 4). The two columns
    // past the right edge are left at 0.
    EXPECT_EQ(buf, (Bytes{7, 8, 0, 0, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // A negative bitmap column moves the buffer column along.
    std::vector<uint8_t> buf2(4, 0);
    VLBitmapMapXCopy(buf2.data(), 4, 8, *grey, 0, 0, -1, 0, 3, 1, 1);
    // Columns -1..1 pair with buffer columns 0..2. Column -1 does not exist, so buffer byte 0
    // stays 0, and pixels 1 and 2 keep their places at bytes 1 and 2.
    EXPECT_EQ(buf2, (Bytes{0, 1, 2, 0}));
    // Formats other than 1, 8 and 24 bits are not touched.
    auto wide = MakePlatform(plat::pf32bit, 2, 1, {{9, 9, 9, 9}});
    // The bitmap holds nines and the buffer zeros, so any copying at 32 bits would show.
    std::vector<uint8_t> buf3(8, 0);
    VLBitmapMapXCopy(buf3.data(), 8, 32, *wide, 0, 0, 0, 0, 1, 1, 1);
    EXPECT_EQ(buf3, std::vector<uint8_t>(8, 0));
}

}  // namespace
}  // namespace velbrin
