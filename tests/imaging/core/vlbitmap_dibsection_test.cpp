// Copies between the library bitmap and a DIB section.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vldibbitmap.h"
#include "tests/imaging/core/bitmapstorage.h"

namespace velbrin {
namespace {

using storagetest::LocationName;
using storagetest::MakeBitmap;

using storagetest::kLocations;

// A pixel that tells where it came from: blue the column, green the row, red the source.
TRGB Tag(int x, int y, int Source) { return TRGB{uint8_t(x), uint8_t(y), uint8_t(Source)}; }

// Valid only for 24-bit rows, where each pixel takes 3 bytes: pixel 2 starts at byte 6.
TRGB* PixelAt(uint8_t* Row, int x) { return reinterpret_cast<TRGB*>(Row + ptrdiff_t(x) * 3); }

// Marks each pixel with its own position, so B must be vl24RGB. Coordinates are stored in single
// bytes and are unique only up to 255; the bitmaps here are far smaller.
void TagBitmap(TVLBitmap& B, int Source) {
    for (int y = 0; y < B.GetHeight(); ++y)
        for (int x = 0; x < B.GetWidth(); ++x) *PixelAt(B.GetScanLine(y), x) = Tag(x, y, Source);
}

// The same marking for a 24-bit section. A different Source keeps its pixels apart from those of a
// bitmap at equal positions.
void TagDib(TVLDibbitmap& D, int Source) {
    for (int y = 0; y < D.Height(); ++y)
        for (int x = 0; x < D.Width(); ++x) *PixelAt(D.GetScanLine(y), x) = Tag(x, y, Source);
}

// The target starts as a 2 x 2 vl8g image, so size and format must both be taken over from the
// section while the storage stays as it was.
TEST(FromDibSection, BecomesACopyInEveryStorage) {
    storagetest::TempFiles files;
    for (TVLLocation l : kLocations)
        for (int32_t bits : {1, 24}) {
            SCOPED_TRACE(std::string(LocationName(l)) + " " + std::to_string(bits));
            TVLDibbitmap d;
            d.AllocateBits(11, 3, bits);
            // Fills the padding at the end of each row too. Rows differ by 50 and neighbouring
            // bytes by 3, so a shifted or swapped row is noticed.
            for (int32_t y = 0; y < 3; ++y)
                for (int32_t i = 0; i < d.RowLen(); ++i) d.GetScanLine(y)[i] = uint8_t(50 * y + 3 * i + 1);
            auto b = MakeBitmap(l, 2, 2, vl8g);
            // Set so that the check below can show that the copy clears it.
            b->Full = true;
            b->CopyFromTDibBitmap(&d);
            EXPECT_EQ(b->Location(), l);
            EXPECT_EQ(b->GetPixelFormat(), bits == 1 ? vl1g : vl24RGB);
            ASSERT_EQ(b->GetWidth(), 11);
            ASSERT_EQ(b->GetHeight(), 3);
            EXPECT_FALSE(b->Full);
            // Bytes that hold pixels: 2 for 11 one-bit pixels, 33 for 24-bit ones. The row padding
            // after them is not compared.
            const int32_t n = (11 * bits + 7) / 8;
            for (int32_t y = 0; y < 3; ++y)  // row y to row y: the section's top row is its last
                for (int32_t i = 0; i < n; ++i) EXPECT_EQ(b->GetScanLine(y)[i], uint8_t(50 * y + 3 * i + 1));
        }
}

// A null pointer and a section without bits are both accepted, and the bitmap keeps its format and
// width.
TEST(FromDibSection, NothingForNoSection) {
    auto b = MakeBitmap(vlMemory, 2, 2, vl8g);
    TVLDibbitmap empty;
    b->CopyFromTDibBitmap(nullptr);
    b->CopyFromTDibBitmap(&empty);
    b->MergeFromTDibBitmap(&empty, 0, 0);
    b->CopyToTDibBitmap(&empty, 0, 0, 2, 2);
    EXPECT_EQ(b->GetPixelFormat(), vl8g);
    EXPECT_EQ(b->GetWidth(), 2);
}

// x and y may be negative. RectW and RectH matter only when copying to a section; merging takes
// the whole section.
struct PlaceCase {
    std::string Name;
    int x, y, RectW, RectH;
};

// GoogleTest finds this by its name and argument types, and prints the case name instead of the
// raw bytes.
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.Name; }

// Made for a 6 x 5 bitmap and a 4 x 3 section. Sizes of 9 exceed both, so the rectangle itself has
// to be clipped. In WhollyLeft the section ends at column -9 + 3 = -6, and in WhollyBelow it
// starts at row 5, just past the last row, so nothing may be copied.
const PlaceCase kPlaces[] = {
    {"Inside", 1, 1, 3, 2},      {"LeftAndAbove", -2, -1, 4, 3}, {"RightAndBelow", 4, 3, 9, 9},
    {"AllAround", -1, -1, 9, 9}, {"WhollyLeft", -9, 0, 9, 9},    {"WhollyBelow", 0, 5, 9, 9},
};

class DibPlacement : public ::testing::TestWithParam<std::tuple<TVLLocation, PlaceCase>> {
protected:
    storagetest::TempFiles FFiles;
};

// The section's pixel (i, j) lands on (x + i, y + j) wherever that lies inside the bitmap.
TEST_P(DibPlacement, MergeClipsAtEveryEdge) {
    const auto& [l, c] = GetParam();
    auto b = MakeBitmap(l, 6, 5, vl24RGB);
    TagBitmap(*b, 1);
    TVLDibbitmap d;
    d.AllocateBits(4, 3, 24);
    TagDib(d, 2);
    b->MergeFromTDibBitmap(&d, c.x, c.y);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            const int i = x - c.x, j = y - c.y;
            // For LeftAndAbove, at (-2, -1), bitmap pixel (0, 0) takes section pixel (2, 1), and
            // column 2 and beyond keep their own values.
            const bool fromDib = i >= 0 && i < 4 && j >= 0 && j < 3;
            EXPECT_EQ(*PixelAt(b->GetScanLine(y), x), fromDib ? Tag(i, j, 2) : Tag(x, y, 1)) << x << "," << y;
        }
}

// Section pixel (i, j) takes the bitmap's (x + i, y + j) for i < RectW, j < RectH where that
// pixel exists; the others keep their values.
TEST_P(DibPlacement, CopyToClipsAtEveryEdge) {
    const auto& [l, c] = GetParam();
    auto b = MakeBitmap(l, 6, 5, vl24RGB);
    TagBitmap(*b, 1);
    TVLDibbitmap d;
    d.AllocateBits(4, 3, 24);
    TagDib(d, 2);
    b->CopyToTDibBitmap(&d, c.x, c.y, c.RectW, c.RectH);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i) {
            const int x = c.x + i, y = c.y + j;
            // For Inside, the rectangle of 3 x 2 leaves column 3 and row 2 of the section
            // untouched, although the bitmap has pixels there.
            const bool fromBitmap = i < c.RectW && j < c.RectH && x >= 0 && x < 6 && y >= 0 && y < 5;
            EXPECT_EQ(*PixelAt(d.GetScanLine(j), i), fromBitmap ? Tag(x, y, 1) : Tag(i, j, 2)) << i << "," << j;
        }
}

INSTANTIATE_TEST_SUITE_P(Places, DibPlacement,
                         ::testing::Combine(::testing::ValuesIn(kLocations), ::testing::ValuesIn(kPlaces)),
                         [](const auto& info) {
                             return std::string(LocationName(std::get<0>(info.param))) + "_" +
                                    std::get<1>(info.param).Name;
                         });

// Neither offset is a multiple of 8, so the bits must be shifted across byte borders and their
// neighbours in the same byte kept.
TEST(DibSectionBits, OneBitSectionsMoveBitByBit) {
    TVLDibbitmap d;
    d.AllocateBits(5, 1, 1);
    d.GetScanLine(0)[0] = 0xD8;  // 1101 1
    auto b = MakeBitmap(vlMemory, 12, 2, vl1g);
    std::memset(b->GetScanLine(0), 0, 4);
    std::memset(b->GetScanLine(1), 0xFF, 4);
    b->MergeFromTDibBitmap(&d, 6, 1);       // pixels 6..10 of row 1 become 1101 1
    EXPECT_EQ(b->GetScanLine(1)[0], 0xFF);  // 1111 1111: pixel 6 and 7 are 1, 1
    EXPECT_EQ(b->GetScanLine(1)[1], 0x7F);  // pixel 8 is 0, 9 and 10 are 1, the rest stays
    EXPECT_EQ(b->GetScanLine(0)[0], 0x00);
    // Back out from column -2: section pixels 0 and 1 have no source, pixels 2..4 take 0..2.
    std::memset(b->GetScanLine(0), 0, 4);
    // The leftmost pixel is the highest bit: 0xA0 gives 1, 0, 1 for the pixels 0 to 2, the only
    // ones that reach the section.
    b->GetScanLine(0)[0] = 0xA0;  // 101
    d.GetScanLine(0)[0] = 0xC0;   // 11 000
    b->CopyToTDibBitmap(&d, -2, 0, 5, 1);
    EXPECT_EQ(d.GetScanLine(0)[0], 0xE8);  // 11 101
}

// Neither direction converts between formats; a pair that differs is left alone.
TEST(DibSectionBits, MismatchedFormatsCopyNothing) {
    TVLDibbitmap d24, d1;
    d24.AllocateBits(2, 2, 24);
    d1.AllocateBits(2, 2, 1);
    auto g = MakeBitmap(vlMemory, 2, 2, vl8g);
    auto m = MakeBitmap(vlMemory, 2, 2, vl1g);
    auto c = MakeBitmap(vlMemory, 2, 2, vl24RGB);
    // Non-zero values, because the section holds zeros and a wrongly done merge would overwrite
    // them.
    std::memset(g->GetScanLine(0), 7, 2);
    std::memset(m->GetScanLine(0), 0xFF, 1);
    g->MergeFromTDibBitmap(&d24, 0, 0);
    m->MergeFromTDibBitmap(&d24, 0, 0);
    c->MergeFromTDibBitmap(&d1, 0, 0);
    g->CopyToTDibBitmap(&d24, 0, 0, 2, 2);
    m->CopyToTDibBitmap(&d24, 0, 0, 2, 2);
    EXPECT_EQ(g->GetScanLine(0)[0], 7);
    EXPECT_EQ(m->GetScanLine(0)[0], 0xFF);
    // Covers both rows with their padding. The section is expected to be zero from its allocation,
    // so any copied 7 or 0xFF would show.
    for (int i = 0; i < d24.RowLen() * 2; ++i) EXPECT_EQ(d24.Bits()[i], 0);
}

}  // namespace
}  // namespace velbrin
