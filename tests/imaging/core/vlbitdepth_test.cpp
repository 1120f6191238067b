/*
 * Tests the conversions between bit depths: single bits and runs of bits, one-bit rows spread to
 * RGB, rows between 1, 4, 8, 24 and 32 bits, nearest palette colours, and copies of platform
 * bitmaps. Expected bytes are written out by hand, and destinations often start with a filler
 * value so that writes outside the wanted range show. The row functions work on plain byte arrays,
 * while the functions for whole images get small bitmaps. DepthStorage repeats its tests with
 * bitmaps in memory and in a file.
 */
#include "imaging/core/vlbitdepth.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlfilebuffer.h"
#include "imaging/core/vlquantizer.h"
#include "tests/imaging/core/bitmapstorage.h"
#include "tests/support/paramprint.h"
#include "tests/support/testsupport.h"

namespace velbrin {
namespace {

using storagetest::StorageName;
using storagetest::StorageScope;

using Bytes = std::vector<uint8_t>;

class DepthStorage : public ::testing::TestWithParam<bool> {
protected:
    StorageScope FScope{GetParam()};
};

Bytes White(int n) { return Bytes(size_t(3 * n), 255); }
Bytes Black(int n) { return Bytes(size_t(3 * n), 0); }
Bytes Cat(std::initializer_list<Bytes> Parts) {
    Bytes out;
    for (const Bytes& p : Parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// ---------------------------------------------------------------- single bits and bit runs

TEST(DepthBitPixels, MostSignificantBitIsTheLeftmostPixel) {
    // The bytes start as opposites, so a change to a neighbouring bit would show. Pixel 1 is the
    // mask 0x80 >> 1 = 0x40; pixel 9 is the same bit of the second byte, and clearing it turns
    // 0xFF into 0xBF.
    uint8_t row[2] = {0x00, 0xFF};
    _SetPixelbw(row, 1, true);
    _SetPixelbw(row, 9, false);
    EXPECT_EQ(row[0], 0x40);
    EXPECT_EQ(row[1], 0xBF);
    EXPECT_TRUE(_GetPixelbw(row, 1));
    EXPECT_FALSE(_GetPixelbw(row, 0));
    EXPECT_FALSE(_GetPixelbw(row, 9));
    EXPECT_TRUE(_GetPixelbw(row, 15));
}

// DestBit and SourceBit count bits from the left end of the row, and BitCount is the length of the
// run. SourceRowLen is in bytes and limits how far the source is read, even where its array goes
// on.
struct CopyBitsCase {
    const char* Name;
    Bytes Dest, Source;
    int DestBit, SourceBit, BitCount, SourceRowLen;
    Bytes Want;
};
void PrintTo(const CopyBitsCase& C, std::ostream* Os) { *Os << qmtest::Printable(C.Name); }

class DepthCopyBits : public ::testing::TestWithParam<CopyBitsCase> {};

TEST_P(DepthCopyBits, CopiesTheRunAndKeepsTheBitsAroundIt) {
    const CopyBitsCase& c = GetParam();
    Bytes dest = c.Dest;
    _CopyBits(dest.data(), c.Source.data(), c.DestBit, c.SourceBit, c.BitCount, c.SourceRowLen);
    EXPECT_EQ(dest, c.Want);
}

// UnalignedDestination clears bits 3 to 8: 111 stays in front, giving 0xE0, and the last bit falls
// into the next byte, giving 0x7F. UnalignedSource lifts 1111 out of 0x1E (00011110) and sets it
// down at bit 2 as 00111100, 0x3C. A run of no bits or a negative position leaves the destination
// as it was.
INSTANTIATE_TEST_SUITE_P(
    Runs, DepthCopyBits,
    ::testing::Values(
        CopyBitsCase{"WholeBytes", {0, 0}, {0xAB, 0xCD}, 0, 0, 16, 2, {0xAB, 0xCD}},
        CopyBitsCase{"UnalignedDestination", {0xFF, 0xFF}, {0x00, 0x00}, 3, 0, 6, 2, {0xE0, 0x7F}},
        CopyBitsCase{"UnalignedSource", {0x00}, {0x1E}, 2, 3, 4, 1, {0x3C}},
        // 0x123456 from bit 4 is 0x2345, written from bit 1 between a kept 1 and a kept 0x01.
        CopyBitsCase{
            "BothUnalignedAcrossBytes", {0x80, 0x00, 0x01}, {0x12, 0x34, 0x56}, 1, 4, 16, 3, {0x91, 0xA2, 0x81}},
        // Only four bits remain in a one-byte source row after bit 4.
        CopyBitsCase{"StopsAtTheSourceRowEnd", {0x05, 0xAA}, {0xFF, 0xFF}, 0, 4, 8, 1, {0xF5, 0xAA}},
        CopyBitsCase{"NoBits", {0x12}, {0xFF}, 0, 0, 0, 1, {0x12}},
        CopyBitsCase{"NegativePosition", {0x12}, {0xFF}, -1, 0, 4, 1, {0x12}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_P(DepthStorage, NegativeInvertsWholeRowsOfOneBitImages) {
    TVLBitmap b(3, 2, vl1g);
    ASSERT_EQ(b.GetRowLen(), 4);
    const uint8_t rows[2][4] = {{0x0F, 0x00, 0xFF, 0x12}, {0x80, 0x01, 0x7E, 0x00}};
    for (int y = 0; y < 2; ++y) std::memcpy(b.GetScanLine(y), rows[y], 4);
    // Three pixels use three bits of the four-byte row, yet the padding is inverted with them.
    // Code that relies on cleared padding must not expect it after this call.
    _Negative1BitEx(b);
    for (int y = 0; y < 2; ++y) {
        const uint8_t* row = b.GetScanLine(y);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(row[i], uint8_t(~rows[y][i])) << y << "," << i;
    }

    TVLBitmap g(2, 1, vl8g);
    g.GetScanLine(0)[0] = 7;
    _Negative1BitEx(g);
    EXPECT_EQ(g.GetScanLine(0)[0], 7);
}

// ---------------------------------------------------------------- 1-bit to 24-bit

TEST(DepthBitExpandTable, HoldsEightPixelsPerByte) {
    EXPECT_EQ(Bytes(VLBitExpandTable[0x81].begin(), VLBitExpandTable[0x81].end()), Cat({White(1), Black(6), White(1)}));
    EXPECT_EQ(Bytes(VLBitExpandTable[0x00].begin(), VLBitExpandTable[0x00].end()), Black(8));
    EXPECT_EQ(Bytes(VLBitExpandTable[0x5C].begin(), VLBitExpandTable[0x5C].end()),
              Cat({Black(1), White(1), Black(1), White(3), Black(2)}));
}

TEST(DepthConvRow1To24, ExpandsWholeBytesAndTheLastPartialByte) {
    const uint8_t src[2] = {0xA5, 0xE0};  // 10100101 111
    Bytes dst(40, 0x77);
    // The 11 pixels take 33 bytes: 24 from the whole first byte and 9 from the top three bits of
    // 0xE0. The filler beyond shows whether the five unused bits were expanded as well.
    _ConvRow1To24(src, dst.data(), 11);
    const Bytes want = Cat({White(1), Black(1), White(1), Black(2), White(1), Black(1), White(4)});
    EXPECT_EQ(Bytes(dst.begin(), dst.begin() + 33), want);
    EXPECT_EQ(dst[33], 0x77);  // nothing beyond the row
}

TEST_P(DepthStorage, OneBitBitmapExpandsToRGB) {
    TVLBitmap src(11, 2, vl1g);
    const uint8_t rows[2][2] = {{0xA5, 0xE0}, {0x00, 0x20}};
    for (int y = 0; y < 2; ++y) std::memcpy(src.GetScanLine(y), rows[y], 2);
    TVLBitmap dst;
    std::vector<int> seen;
    TProgressRec p;
    p.ProgressEvent = [&](plat::TObject*, int per) { seen.push_back(per); };
    _Conv1to24Ex(src, dst, p);
    ASSERT_EQ(dst.GetPixelFormat(), vl24RGB);
    ASSERT_EQ(dst.GetWidth(), 11);
    const Bytes want0 = Cat({White(1), Black(1), White(1), Black(2), White(1), Black(1), White(4)});
    const Bytes want1 = Cat({Black(10), White(1)});
    // In file storage a row pointer lasts only until the next GetScanLine.
    const uint8_t* row = dst.GetScanLine(0);
    EXPECT_EQ(Bytes(row, row + 33), want0);
    row = dst.GetScanLine(1);
    EXPECT_EQ(Bytes(row, row + 33), want1);
    // Checked before the in-place call below, which uses the same progress record and so may add
    // entries to seen.
    EXPECT_EQ(seen, (std::vector<int>{40, 80}));  // trunc(rows x 100 / 2.5)

    // Source and destination are one object here, whose format and row length change, so the old
    // one-bit rows must stay readable until they are expanded.
    _Conv1to24Ex(src, src, p);  // in place
    ASSERT_EQ(src.GetPixelFormat(), vl24RGB);
    row = src.GetScanLine(1);
    EXPECT_EQ(Bytes(row, row + 33), want1);
}

TEST(DepthConv1to24, ExpandsAPlatformBitmapAlsoIntoItself) {
    plat::TBitmap b;
    b.SetPixelFormat(plat::pf1bit);
    b.SetSize(10, 1);
    b.ScanLine(0)[0] = 0x80;
    b.ScanLine(0)[1] = 0x40;
    TProgressRec p;
    _Conv1to24(b, b, p);
    ASSERT_EQ(b.PixelFormat(), plat::pf24bit);
    ASSERT_EQ(b.Width(), 10);
    EXPECT_EQ(Bytes(b.ScanLine(0), b.ScanLine(0) + 30), Cat({White(1), Black(8), White(1)}));
    EXPECT_EQ(p.StepsDone, 1);
}

// ---------------------------------------------------------------- row conversion

std::vector<TRGB> Palette16() {
    // The channels of an entry differ and so do the entries, so a wrong index or swapped channels
    // change the result.
    std::vector<TRGB> p;
    for (uint8_t i = 0; i < 16; ++i) p.push_back(TRGB{uint8_t(10 + i), uint8_t(20 + i), uint8_t(30 + i)});
    return p;
}

Bytes Entry(int i) {
    if (i >= 16) return Black(1);
    return Bytes{uint8_t(10 + i), uint8_t(20 + i), uint8_t(30 + i)};
}

struct RowCase {
    const char* Name;
    int SourceBits, DestBits, Width;
    Bytes Source;
    Bytes Want;  // the destination's first bytes afterwards (it starts filled with 0xEE)
    // For destinations of up to 24 bits this is the row size in bytes, rounded up: 5 pixels of 4
    // bits are 20 bits, so 3. The 32-bit destination answers 0.
    int WantReturn;
};
void PrintTo(const RowCase& C, std::ostream* Os) { *Os << qmtest::Printable(C.Name); }

class DepthConvertRows : public ::testing::TestWithParam<RowCase> {};

TEST_P(DepthConvertRows, ConvertsOneRow) {
    const RowCase& c = GetParam();
    // The byte after Want must still be the filler. For pairs that write nothing Want is empty, so
    // that check falls on the very first byte. No quantiser is passed, as none of these cases has
    // to find an index for a colour.
    Bytes dest(64, 0xEE);
    const auto pal = Palette16();
    const int n = _ConvertXBitsToYBits(c.Source.data(), dest.data(), uint16_t(c.SourceBits), uint16_t(c.DestBits),
                                       uint16_t(c.Width), pal, nullptr);
    EXPECT_EQ(n, c.WantReturn);
    EXPECT_EQ(Bytes(dest.begin(), dest.begin() + std::ptrdiff_t(c.Want.size())), c.Want);
    EXPECT_EQ(dest[c.Want.size()], 0xEE) << "wrote past the row";
}

// From1To4 reads 10110 as the nibbles 1, 0, 1, 1, 0; the sixth nibble has no pixel and is 0.
// From4To8 likewise ignores the spare low nibble of 0x5F, and From32To24 leaves out the fourth
// byte of each pixel. From8To1 packs 0, 1, 0, 1 into the top of a byte as 01010000, 0x50.
INSTANTIATE_TEST_SUITE_P(
    Pairs, DepthConvertRows,
    ::testing::Values(RowCase{"From1To1", 1, 1, 5, {0xB0}, {0xB0}, 1},
                      // 10110: each bit into its nibble, on a cleared destination.
                      RowCase{"From1To4", 1, 4, 5, {0xB0}, {0x10, 0x11, 0x00}, 3},
                      RowCase{"From1To8", 1, 8, 5, {0xB0}, {1, 0, 1, 1, 0}, 5},
                      RowCase{"From1To24", 1, 24, 3, {0xA0}, Cat({Entry(1), Entry(0), Entry(1)}), 9},
                      RowCase{"From4To4", 4, 4, 5, {0x12, 0x34, 0x50}, {0x12, 0x34, 0x50}, 3},
                      RowCase{"From4To8", 4, 8, 5, {0x12, 0x34, 0x5F}, {1, 2, 3, 4, 5}, 5},
                      RowCase{"From4To24", 4, 24, 3, {0x0F, 0x70}, Cat({Entry(0), Entry(15), Entry(7)}), 9},
                      RowCase{"From8To1", 8, 1, 4, {0, 1, 0, 1}, {0x50}, 1},
                      // Only the low bit of a byte counts: 2 must not set its neighbour's bit.
                      RowCase{"From8To1HighBits", 8, 1, 4, {0, 2, 3, 0}, {0x20}, 1},
                      RowCase{"From8To8", 8, 8, 3, {9, 8, 7}, {9, 8, 7}, 3},
                      RowCase{"From8To24", 8, 24, 3, {0, 15, 255}, Cat({Entry(0), Entry(15), Black(1)}), 9},
                      RowCase{"From24To24", 24, 24, 2, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}, 6},
                      RowCase{"From32To24", 32, 24, 2, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 5, 6, 7}, 6},
                      // Pairs without a rule write nothing but still answer the destination row size.
                      RowCase{"From4To1", 4, 1, 12, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {}, 2},
                      RowCase{"From16To8", 16, 8, 3, {1, 2, 3, 4, 5, 6}, {}, 3},
                      RowCase{"From24To32", 24, 32, 1, {1, 2, 3}, {}, 0}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(DepthConvertRowsQuantizer, TrueColourToIndexUsesTheQuantizer) {
    // Three colours in an image quantised to 16 entries: each colour's index is where it was first
    // seen; a colour the quantiser does not know becomes index 0.
    const TRGB a{1, 2, 3}, b{40, 50, 60}, c{200, 100, 0}, unknown{9, 9, 9};
    TVLBitmap img(3, 1, vl24RGB);
    const TRGB px[3] = {a, b, c};
    std::memcpy(img.GetScanLine(0), px, 9);
    std::vector<TRGB> pal(16);
    TVLQuantizer q(img, pal, 16, -1, 0);

    // The row is in another order than the image, so the result 2, 0, 1, 0 must come from the
    // quantiser's indices and not from the position in the row.
    const TRGB row[4] = {c, a, b, unknown};
    Bytes dest(8, 0xEE);
    EXPECT_EQ(_ConvertXBitsToYBits(reinterpret_cast<const uint8_t*>(row), dest.data(), 24, 8, 4, pal, &q), 4);
    EXPECT_EQ(Bytes(dest.begin(), dest.begin() + 5), (Bytes{2, 0, 1, 0, 0xEE}));

    // With 4 bits the indices 2, 0, 1 go high nibble first into 0x20 and 0x10; the odd third pixel
    // leaves a zero low nibble, and two bytes are reported.
    dest.assign(8, 0xEE);
    EXPECT_EQ(_ConvertXBitsToYBits(reinterpret_cast<const uint8_t*>(row), dest.data(), 24, 4, 3, pal, &q), 2);
    EXPECT_EQ(Bytes(dest.begin(), dest.begin() + 3), (Bytes{0x20, 0x10, 0xEE}));
}

// ---------------------------------------------------------------- palettes

TEST(DepthSimilColor, NearestBySumOfChannelDifferencesFirstAmongEquals) {
    const std::vector<TRGB> pal = {{10, 10, 10}, {20, 20, 20}, {30, 0, 0}};
    EXPECT_EQ(_GetSimilColor(pal, 3, TRGB{15, 15, 15}), 0);  // 15 from both: the first
    // The distances are 6 + 5 + 5 = 16 to entry 0 and 4 + 5 + 5 = 14 to entry 1.
    EXPECT_EQ(_GetSimilColor(pal, 3, TRGB{16, 15, 15}), 1);
    EXPECT_EQ(_GetSimilColor(pal, 3, TRGB{29, 0, 0}), 2);
    // Without entry 2, entry 0 is nearest with 19 + 10 + 10 = 39 against 9 + 20 + 20 = 49.
    EXPECT_EQ(_GetSimilColor(pal, 2, TRGB{29, 0, 0}), 0);   // only the first two are searched
    EXPECT_EQ(_GetSimilColor(pal, 99, TRGB{29, 0, 0}), 2);  // Count is limited to the palette
    EXPECT_EQ(_GetSimilColor({}, 0, TRGB{1, 2, 3}), 0);
}

TEST(DepthWinPalette, EntriesAreRedGreenBlueWithoutFlags) {
    const std::vector<TRGB> pal = {{1, 2, 3}, {4, 5, 6}};
    const auto p = _CreateWinPalette(pal, 2);
    ASSERT_EQ(p.size(), 2u);
    // TRGB stores blue first, so {1, 2, 3} becomes red 3, green 2, blue 1, with the flags byte 0.
    EXPECT_EQ(p[0], (plat::TPaletteEntry{3, 2, 1, 0}));
    EXPECT_EQ(p[1], (plat::TPaletteEntry{6, 5, 4, 0}));
    EXPECT_EQ(_CreateWinPalette(pal, 300).size(), 2u);
    EXPECT_TRUE(_CreateWinPalette(pal, -1).empty());
}

// ---------------------------------------------------------------- platform bitmaps

void MakeIndexed(plat::TBitmap& B, int W, int H) {
    // Pixels and colours reveal where they came from: (x, y) holds 10y + x, and entry i is red i,
    // green 255 - i. Column 2 of row 1 is therefore 12, with red 12 and green 243.
    B.SetPixelFormat(plat::pf8bit);
    B.SetSize(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) B.ScanLine(y)[x] = uint8_t(10 * y + x);
    for (int i = 0; i < 256; ++i) B.SetPaletteEntry(i, plat::TPaletteEntry{uint8_t(i), uint8_t(255 - i), 7, 0});
}

TEST(DepthPlatformBitmaps, CopyAndCloneKeepPixelsFormatAndColours) {
    plat::TBitmap src;
    MakeIndexed(src, 3, 2);
    plat::TBitmap dst;
    dst.SetPixelFormat(plat::pf24bit);
    dst.SetSize(5, 5);
    VLCopyBitmap(src, dst);
    ASSERT_EQ(dst.PixelFormat(), plat::pf8bit);
    ASSERT_EQ(dst.Width(), 3);
    ASSERT_EQ(dst.Height(), 2);
    EXPECT_EQ(dst.ScanLine(1)[2], 12);
    EXPECT_EQ(dst.GetPaletteEntry(12), (plat::TPaletteEntry{12, 243, 7, 0}));

    auto clone = VLCloneBitmap(src);
    EXPECT_EQ(clone->ScanLine(0)[1], 1);
    EXPECT_EQ(clone->GetPaletteEntry(200), (plat::TPaletteEntry{200, 55, 7, 0}));

    // A source without pixels still passes on its format, and the destination becomes 1 x 1
    // instead of empty.
    plat::TBitmap empty;
    empty.SetPixelFormat(plat::pf4bit);
    VLCopyBitmap(empty, dst);
    EXPECT_EQ(dst.PixelFormat(), plat::pf4bit);
    EXPECT_EQ(dst.Width(), 1);
    EXPECT_EQ(dst.Height(), 1);
}

TEST(DepthPlatformBitmaps, RectangleCopies) {
    // 1 bit from bit 3: 1011 0011 1000 1111 gives 10011100.
    plat::TBitmap bw;
    bw.SetPixelFormat(plat::pf1bit);
    bw.SetSize(16, 2);
    bw.ScanLine(0)[0] = 0xB3;
    bw.ScanLine(0)[1] = 0x8F;
    // The second byte of this row is not set, so the expected 0xF8, five ones and three zeros,
    // counts on a new bitmap starting out cleared.
    bw.ScanLine(1)[0] = 0xFF;
    plat::TBitmap dst;
    _CopyBitmapRect(bw, dst, 3, 0, 11, 0);  // Y2 = 0: to the source's bottom
    ASSERT_EQ(dst.PixelFormat(), plat::pf1bit);
    ASSERT_EQ(dst.Width(), 8);
    ASSERT_EQ(dst.Height(), 2);
    EXPECT_EQ(dst.ScanLine(0)[0], 0x9C);
    EXPECT_EQ(dst.ScanLine(1)[0], 0xF8);

    plat::TBitmap rgb;
    rgb.SetPixelFormat(plat::pf24bit);
    rgb.SetSize(4, 1);
    for (int i = 0; i < 12; ++i) rgb.ScanLine(0)[i] = uint8_t(i);
    _CopyBitmapRect(rgb, dst, 1, 0, 3, 1);
    ASSERT_EQ(dst.Width(), 2);
    EXPECT_EQ(Bytes(dst.ScanLine(0), dst.ScanLine(0) + 6), (Bytes{3, 4, 5, 6, 7, 8}));

    // Other formats are copied too, with their colour table; X2 beyond the source is limited.
    plat::TBitmap ind;
    MakeIndexed(ind, 4, 2);
    // X1 = 2 and Y1 = 1 select the pixels 10 + 2 = 12 and 13; the right edge of 99 is cut to the
    // width 4.
    _CopyBitmapRect(ind, dst, 2, 1, 99, 2);
    ASSERT_EQ(dst.PixelFormat(), plat::pf8bit);
    ASSERT_EQ(dst.Width(), 2);
    ASSERT_EQ(dst.Height(), 1);
    EXPECT_EQ(dst.ScanLine(0)[0], 12);
    EXPECT_EQ(dst.ScanLine(0)[1], 13);
    EXPECT_EQ(dst.GetPaletteEntry(12), (plat::TPaletteEntry{12, 243, 7, 0}));

    // X2 lies left of X1, so nothing is left to copy, and the earlier contents of dst have to go.
    _CopyBitmapRect(ind, dst, 3, 0, 2, 0);  // an empty rectangle
    EXPECT_TRUE(dst.Empty());
}

INSTANTIATE_TEST_SUITE_P(Storages, DepthStorage, ::testing::Bool(), StorageName);

}  // namespace
}  // namespace velbrin
