// The selection mask: allocation, pixels and box, polygon fill, whole-mask operations, copies
// through the mask into library and platform bitmaps, and drawing onto a memory canvas.
#include "imaging/core/vlmask.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/vlfilebuffer.h"
#include "platform/gdi/bitmapcanvas.h"
#include "tests/imaging/core/bitmapstorage.h"
#include "tests/imaging/core/pixeltestsupport.h"
#include "tests/support/testsupport.h"

namespace velbrin {
namespace {

using storagetest::StorageScope;

using Grid = std::vector<std::string>;

// A pixel of any format as up to four numbers: the value (vl1g, vl8p index, vl8g, vl16g, vl32f),
// red, green, blue (vl24RGB, vl48RGB), c, m, y, k (vlCMYK) or l, a, b (vlCIELab).
struct Px {
    // Entries a format does not use stay 0 on both sides, so the defaulted comparison of all four
    // numbers also holds for formats with one or three channels.
    double v[4] = {0, 0, 0, 0};
    bool operator==(const Px&) const = default;
};
Px P1(double a) { return Px{{a, 0, 0, 0}}; }
Px P3(double a, double b, double c) { return Px{{a, b, c, 0}}; }
Px P4(double a, double b, double c, double d) { return Px{{a, b, c, d}}; }

// Narrows the numbers to the channel types of B's own format, so a test value has to be
// representable there to come back unchanged from GetPx. A bitmap of format vlnull is left alone.
void SetPx(TVLBitmap& B, int x, int y, const Px& p) {
    const auto& v = p.v;
    switch (B.GetPixelFormat()) {
        case vl1g: B.SetPixels_vl1g(x, y, v[0] != 0); break;
        case vl8p:
        case vl8g: B.SetPixels_vl8(x, y, uint8_t(v[0])); break;
        case vl16g: B.SetPixels_vl16g(x, y, uint16_t(v[0])); break;
        // TRGB is filled blue first, so red, v[0], goes last, while TRGB48 below takes red first.
        // GetPx reads the members by name, so a mixed-up order here would come back as exchanged
        // red and blue.
        case vl24RGB: B.SetPixels_vl24RGB(x, y, TRGB{uint8_t(v[2]), uint8_t(v[1]), uint8_t(v[0])}); break;
        case vl32f: B.SetPixels_vl32f(x, y, float(v[0])); break;
        case vlCMYK: B.SetPixels_vlCMYK(x, y, TCMYK{uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2]), uint8_t(v[3])}); break;
        case vl48RGB: B.SetPixels_vl48RGB(x, y, TRGB48{uint16_t(v[0]), uint16_t(v[1]), uint16_t(v[2])}); break;
        case vlCIELab: B.SetPixels_vlCIELab(x, y, TCIELab{uint8_t(v[0]), int8_t(v[1]), int8_t(v[2])}); break;
        case vlnull: break;
    }
}

// The counterpart of SetPx: puts the channels back into the same positions of v, so that a pixel
// written by one and read by the other compares equal. Format vlnull gives all zeros.
Px GetPx(TVLBitmap& B, int x, int y) {
    switch (B.GetPixelFormat()) {
        case vl1g: return P1(B.GetPixels_vl1g(x, y));
        case vl8p:
        case vl8g: return P1(B.GetPixels_vl8(x, y));
        case vl16g: return P1(B.GetPixels_vl16g(x, y));
        case vl32f: return P1(B.GetPixels_vl32f(x, y));
        case vl24RGB: {
            const TRGB c = B.GetPixels_vl24RGB(x, y);
            return P3(c.r, c.g, c.b);
        }
        case vlCMYK: {
            const TCMYK c = B.GetPixels_vlCMYK(x, y);
            return P4(c.c, c.m, c.y, c.k);
        }
        case vl48RGB: {
            const TRGB48 c = B.GetPixels_vl48RGB(x, y);
            return P3(c.r, c.g, c.b);
        }
        case vlCIELab: {
            const TCIELab c = B.GetPixels_vlCIELab(x, y);
            return P3(c.l, c.a, c.b);
        }
        case vlnull: break;
    }
    return Px{};
}

using pixeltest::FormatName;

// A point whose X is VLPolygonBreak ends one outline and starts the next inside a single point
// list, so several shapes can be filled in one DrawPolygon call. Only X marks it, and code that
// shifts points must leave such entries alone.
constexpr plat::TPoint kBreak{VLPolygonBreak, 0};

// A copy of the mask's four box fields that can be compared and printed in one go. Both corners
// belong to the box: a single selected pixel at (5, 7) has the box (5, 7)-(5, 7).
struct Box {
    int32_t X1, Y1, X2, Y2;
    bool operator==(const Box&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Box& b) {
    return os << "(" << b.X1 << ", " << b.Y1 << ")-(" << b.X2 << ", " << b.Y2 << ")";
}
Box BoxOf(const TVLMask& m) { return {m.X1, m.Y1, m.X2, m.Y2}; }
// The box of a mask with nothing selected. X1 above X2 marks it as empty, and the values suit
// widening: for the first pixel, min(INT32_MAX, x) and max(0, x) both give x, so no special case
// is needed.
const Box kEmptyBox{INT32_MAX, INT32_MAX, 0, 0};

// The mask as rows: '#' for a selected pixel, '.' for 0.
Grid Rows(const TVLMask& m) {
    // Each nonzero value becomes '#', so 8-bit strengths of 1 and 255 look the same here. Tests
    // that care about the strength have to ask GetPixel as well.
    Grid g;
    for (int y = 0; y < m.Height(); ++y) {
        std::string r;
        for (int x = 0; x < m.Width(); ++x) r += m.GetPixel(x, y) ? '#' : '.';
        g.push_back(r);
    }
    return g;
}

// A mask of the grid's size whose '#' pixels are set to Value through SetPixel.
std::unique_ptr<TVLMask> MaskOf(const Grid& g, int Bpp, int Value) {
    // The size comes from the first row, so the grid needs at least one row and rows of equal
    // length. Going through SetPixel also widens the box, which therefore encloses the '#' pixels
    // exactly; writing the bits directly would leave the box empty and many operations without
    // effect.
    auto m = std::make_unique<TVLMask>();
    m->AllocateBits(static_cast<int32_t>(g[0].size()), static_cast<int32_t>(g.size()), Bpp);
    for (size_t y = 0; y < g.size(); ++y)
        for (size_t x = 0; x < g[y].size(); ++x)
            if (g[y][x] == '#') m->SetPixel(int32_t(x), int32_t(y), Value);
    return m;
}

// ---------------------------------------------------------------- allocation, pixels, box

TEST(VLMask, NewMaskIsEmptyAndUnallocated) {
    // Without bits, reading a pixel gives 0 for whatever position and writing one is ignored, but
    // GetScanLine throws, because there is no row whose address it could return.
    TVLMask m;
    EXPECT_TRUE(m.IsEmpty());
    EXPECT_EQ(BoxOf(m), kEmptyBox);
    EXPECT_EQ(m.BitsPerPixel(), 0);
    EXPECT_EQ(m.Bits(), nullptr);
    EXPECT_FALSE(m.Full);
    for (auto [x, y] : {std::pair{0, 0}, {-1, 5}, {100, 100}}) EXPECT_EQ(m.GetPixel(x, y), 0);
    m.SetPixel(0, 0, 1);  // nothing to write into
    EXPECT_TRUE(m.IsEmpty());
    EXPECT_THROW(m.GetScanLine(0), EVLBitmapError);

    // The bitmap header and its palette of two entries, black for 0 and white for 1, are in place
    // before the first allocation, already describing a 1-bit image.
    const plat::TBitmapInfoHeader& h = m.BitmapInfo().bmiHeader;
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, 1);
    ASSERT_EQ(m.BitmapInfo().bmiColors.size(), 2u);
    EXPECT_EQ(m.BitmapInfo().bmiColors[0], (plat::TRGBQuad{0, 0, 0, 0}));
    EXPECT_EQ(m.BitmapInfo().bmiColors[1], (plat::TRGBQuad{255, 255, 255, 0}));
}

TEST(VLMask, AllocationGivesZeroedBottomUpRows) {
    struct Case {
        // Bytes per row, rounded up to a multiple of 4. At 8 bits 10 pixels need 10 bytes and take
        // 12; at 1 bit 33 pixels need 5 bytes and take 8.
        int W, H, Bpp, RowLen;
    };
    for (const Case c : {Case{10, 3, 8, 12}, Case{10, 3, 1, 4}, Case{33, 2, 1, 8}, Case{4, 2, 8, 4}}) {
        TVLMask m;
        m.SetPixel(0, 0, 1);
        m.AllocateBits(c.W, c.H, c.Bpp);
        EXPECT_EQ(m.Width(), c.W);
        EXPECT_EQ(m.Height(), c.H);
        EXPECT_EQ(m.BitsPerPixel(), c.Bpp);
        EXPECT_EQ(m.RowLen(), c.RowLen);
        EXPECT_TRUE(m.IsEmpty());
        EXPECT_FALSE(m.Full);
        for (int i = 0; i < c.RowLen * c.H; ++i) ASSERT_EQ(m.Bits()[i], 0);
        // Row 0 is the last row in memory; 1-bit pixels most significant bit first.
        EXPECT_EQ(m.GetScanLine(0), m.Bits() + ptrdiff_t(c.RowLen) * (c.H - 1));
        // Pixel 1 of row 0 is the second bit from the top, 0x80 >> 1 = 0x40, of the row's first
        // byte at 1 bit, but the whole second byte at 8 bits. The two checks below look at both
        // bytes for each depth.
        m.SetPixel(1, 0, 255);
        EXPECT_EQ(m.Bits()[ptrdiff_t(c.RowLen) * (c.H - 1)], c.Bpp == 1 ? 0x40 : 0);
        EXPECT_EQ(m.Bits()[c.RowLen * (c.H - 1) + 1], c.Bpp == 1 ? 0 : 255);
    }
}

// Three ways to be refused: a depth other than 1 or 8, a negative side, and a size that cannot be
// had, here about 4.6e18 bytes. The pixel set beforehand shows that the old bits are given up only
// once the new ones exist.
TEST(VLMask, AllocationRefusesBadSizesAndDepths) {
    TVLMask m;
    m.AllocateBits(3, 3, 8);
    m.SetPixel(1, 1, 9);
    EXPECT_THROW(m.AllocateBits(3, 3, 4), EVLBitmapError);
    EXPECT_THROW(m.AllocateBits(-1, 3, 8), EVLBitmapError);
    EXPECT_THROW(m.AllocateBits(INT32_MAX, INT32_MAX, 8), plat::EOutOfMemory);
    EXPECT_EQ(m.GetPixel(1, 1), 9);  // a refused allocation keeps the old mask
    EXPECT_THROW(m.GetScanLine(3), EVLBitmapError);
    EXPECT_THROW(m.GetScanLine(-1), EVLBitmapError);
    m.FreeBits();
    EXPECT_EQ(m.Width(), 0);
    EXPECT_EQ(m.BitsPerPixel(), 0);
    EXPECT_TRUE(m.IsEmpty());
}

// The box covers the selection but need not be tight. Clearing the only pixel leaves (5, 7)-(5,
// 7), so IsEmpty, which goes by the box, can be false with no pixel selected; SyncRect recomputes
// the box from the bits. Setting (2, 9) then moves X1 to 2 and Y2 to 9, while Y1 stays 7.
TEST(VLMask, SetPixelWidensTheBoxButNeverShrinksIt) {
    for (int bpp : {1, 8}) {
        TVLMask m;
        m.AllocateBits(10, 10, bpp);
        m.SetPixel(5, 7, 255);
        EXPECT_EQ(BoxOf(m), (Box{5, 7, 5, 7}));
        EXPECT_NE(m.GetPixel(5, 7), 0);
        EXPECT_TRUE(m.IsPointInside(5, 7));
        m.SetPixel(5, 7, 0);
        EXPECT_EQ(m.GetPixel(5, 7), 0);
        EXPECT_EQ(BoxOf(m), (Box{5, 7, 5, 7}));
        m.SetPixel(2, 9, 1);
        EXPECT_EQ(BoxOf(m), (Box{2, 7, 5, 9}));
        m.SetPixel(-1, 3, 1);  // outside: ignored
        m.SetPixel(10, 3, 1);
        EXPECT_EQ(BoxOf(m), (Box{2, 7, 5, 9}));
    }
    TVLMask m8;
    m8.AllocateBits(2, 1, 8);
    m8.SetPixel(0, 0, 0x1C8);  // the low byte
    EXPECT_EQ(m8.GetPixel(0, 0), 0xC8);
}

TEST(VLMask, FullFlagIsTrueOnlyWhenEveryPixelIsFullySelected) {
    // 8 bits: fill with 255 makes it full, anything below 255 undoes that.
    TVLMask m8;
    m8.AllocateBits(3, 2, 8);
    m8.Fill(255);
    EXPECT_TRUE(m8.Full);
    EXPECT_TRUE(m8.IsEmpty());  // Fill leaves the box alone
    // Writing the full value into a full mask keeps the flag. Writing 254 drops it although the
    // pixel still counts as selected, since Full demands full strength and not just a nonzero
    // value.
    m8.SetPixel(1, 1, 255);
    EXPECT_TRUE(m8.Full);
    m8.SetPixel(1, 1, 254);
    EXPECT_FALSE(m8.Full);
    m8.Fill(255);
    // The arguments are value, first column, row and last column, the last one included: columns 0
    // and 1 of row 0 go down to 7, and the flag goes with them.
    m8.DrawHorizontalLine(7, 0, 0, 1);
    EXPECT_FALSE(m8.Full);
    m8.Fill(128);
    EXPECT_FALSE(m8.Full);

    // 1 bit: the flag follows the bits, so an emptied mask never reports full.
    TVLMask m1;
    m1.AllocateBits(10, 2, 1);
    m1.Fill(255);
    EXPECT_TRUE(m1.Full);
    m1.SetPixel(9, 1, 1);
    EXPECT_TRUE(m1.Full);
    m1.SetPixel(9, 1, 0);
    EXPECT_FALSE(m1.Full);
    m1.Fill(255);
    m1.DrawHorizontalLine(0, 3, 0, 4);
    EXPECT_FALSE(m1.Full);
    m1.Fill(0);
    EXPECT_FALSE(m1.Full);
    m1.Empty();
    EXPECT_FALSE(m1.Full);
    EXPECT_TRUE(m1.IsEmpty());
    m1.Fill(0xFF);
    // Fill changed only the bits, so the box is still the empty one left by Empty. SyncRect
    // derives (0, 0)-(9, 1) from the bits; the padding behind column 9 must not widen it.
    m1.SyncRect();
    EXPECT_EQ(BoxOf(m1), (Box{0, 0, 9, 1}));
}

TEST(VLMask, SyncFullLooksOnlyAtThePixelsOfEachRow) {
    TVLMask m1;
    m1.AllocateBits(10, 2, 1);  // 8 + 2 pixels: the padding bits stay 0
    // The rows are completed line by line rather than by Fill, so it is SyncFull that has to find
    // out that every pixel is selected. In the second byte only columns 8 and 9 exist, hence 0xC0;
    // comparing whole bytes with 0xFF would never report this mask as full.
    for (int y = 0; y < 2; ++y) EXPECT_EQ(m1.DrawHorizontalLine(1, 0, y, 9), 10);
    EXPECT_EQ(m1.Bits()[1], 0xC0);
    m1.SyncFull();
    EXPECT_TRUE(m1.Full);
    m1.SetPixel(9, 0, 0);
    m1.SetPixel(9, 0, 1);  // a set bit does not restore the flag by itself
    EXPECT_FALSE(m1.Full);
    m1.SyncFull();
    EXPECT_TRUE(m1.Full);
    // Writing through GetScanLine bypasses both the flag and the box, so whoever does it must call
    // SyncFull, and SyncRect if the extent may have changed. 0x80 keeps column 8 and drops column
    // 9.
    m1.GetScanLine(1)[1] = 0x80;  // pixel 9 of row 1 cleared behind the mask's back
    m1.SyncFull();
    EXPECT_FALSE(m1.Full);

    TVLMask m8;
    m8.AllocateBits(3, 2, 8);
    m8.Fill(255);
    m8.GetScanLine(1)[2] = 254;
    m8.SyncFull();
    EXPECT_FALSE(m8.Full);
}

TEST(VLMask, SyncRectFindsTheSelectedPixels) {
    auto m = MaskOf({"..........", "......#...", ".#........", ".........."}, 1, 1);
    // The box built up by SetPixel is thrown away, so the result can only come from the bits:
    // column 6 in row 1 and column 1 in row 2 give (1, 1)-(6, 2).
    m->X1 = m->Y1 = INT32_MAX;
    m->X2 = m->Y2 = 0;
    m->SyncRect();
    EXPECT_EQ(BoxOf(*m), (Box{1, 1, 6, 2}));
    // Empty clears the bits as well as the box; if bits were left behind, SyncRect would find them
    // again.
    m->Empty();
    m->SyncRect();
    EXPECT_EQ(BoxOf(*m), kEmptyBox);
}

TEST(VLMask, HorizontalLinesAreClippedToTheMask) {
    TVLMask m1;
    m1.AllocateBits(16, 2, 1);
    EXPECT_EQ(m1.DrawHorizontalLine(1, 3, 0, 12), 10);  // a run across a byte boundary
    // Columns 3 to 7 are the low five bits of the first byte, 0x1F, and columns 8 to 12 the high
    // five bits of the second, 0xF8. An error at the byte boundary would show in one of the two.
    EXPECT_EQ(m1.GetScanLine(0)[0], 0x1F);
    EXPECT_EQ(m1.GetScanLine(0)[1], 0xF8);
    // The result counts the pixels of the clipped run, whether they are set or cleared: columns 5
    // and 6 give 2 here although the line erases them. A run from -5 to 100 on 16 columns gives
    // 16.
    EXPECT_EQ(m1.DrawHorizontalLine(2, 5, 0, 6), 2);  // 1 bit: any value but 1 clears
    EXPECT_EQ(Rows(m1)[0], "...##..######...");
    EXPECT_EQ(m1.DrawHorizontalLine(1, -5, 1, 100), 16);
    EXPECT_EQ(Rows(m1)[1], "################");
    EXPECT_EQ(m1.DrawHorizontalLine(1, 3, 2, 5), 0);  // row outside
    EXPECT_EQ(m1.DrawHorizontalLine(1, 3, -1, 5), 0);
    EXPECT_EQ(m1.DrawHorizontalLine(1, 6, 0, 5), 0);  // empty run
    EXPECT_TRUE(m1.IsEmpty());                        // the box is not touched

    TVLMask m8;
    m8.AllocateBits(5, 1, 8);
    // Two limits at once: columns -2 to 1 are cut to 0 and 1, so the result is 2, and of the value
    // 0x1AB only the low byte 0xAB is stored.
    EXPECT_EQ(m8.DrawHorizontalLine(0x1AB, -2, 0, 1), 2);
    EXPECT_EQ(m8.GetPixel(0, 0), 0xAB);
    EXPECT_EQ(m8.GetPixel(1, 0), 0xAB);
    EXPECT_EQ(m8.GetPixel(2, 0), 0);
}

// ---------------------------------------------------------------- polygons

struct PolygonCase {
    // Shown in failure messages and, with its spaces replaced, used as the test's name, so it has
    // to be unique within the list and consist of letters, digits and spaces.
    const char* Name;
    std::vector<plat::TPoint> Points;
    Grid Want;  // 10 x 9 mask
    Box WantBox;
};

// GoogleTest finds this overload by argument lookup and prints the case by its name instead of
// dumping the bytes of the structure.
void PrintTo(const PolygonCase& c, std::ostream* os) { *os << c.Name; }

class DrawPolygon : public ::testing::TestWithParam<PolygonCase> {};

TEST_P(DrawPolygon, FillsByTheEvenOddRuleAndSetsTheBox) {
    const PolygonCase& c = GetParam();
    for (int bpp : {1, 8}) {
        SCOPED_TRACE(bpp);
        TVLMask m;
        m.AllocateBits(10, 9, bpp);
        // The value 200 is neither 1 nor 255, so the check below can tell that the fill stored the
        // given value. Rows alone would accept each nonzero one.
        const int value = bpp == 1 ? 1 : 200;
        m.DrawPolygon(value, c.Points.data(), int32_t(c.Points.size()));
        EXPECT_EQ(Rows(m), c.Want);
        // The box follows the extent of the outline, without its right column and bottom row and
        // clipped to the mask, and not the pixels painted. The triangle leaning right paints no
        // further than column 4, yet its corner at x = 7 gives X2 = 6.
        EXPECT_EQ(BoxOf(m), c.WantBox);
        if (bpp == 8)
            for (int y = 0; y < 9; ++y)
                for (int x = 0; x < 10; ++x)
                    if (m.GetPixel(x, y)) {
                        ASSERT_EQ(m.GetPixel(x, y), 200);
                    }
    }
}

const Grid kEmpty9 = Grid(9, "..........");

// An edge is taken at the top of each row and rounded to a column. In the triangle leaning right
// it gains 7/3 columns a row: 2.33 selects two pixels in row 1 and 4.67 selects five in row 2. In
// the half steps, row 1 has its edges at 1.5 and 7.5; each goes toward its upper end, to 1 and 8,
// which leaves columns 1 to 7.
INSTANTIATE_TEST_SUITE_P(
    Shapes, DrawPolygon,
    ::testing::Values(
        // Right column and bottom row of the outline stay out.
        PolygonCase{"square",
                    {{2, 2}, {6, 2}, {6, 6}, {2, 6}},
                    {"..........", "..........", "..####....", "..####....", "..####....", "..####....", "..........",
                     "..........", ".........."},
                    {2, 2, 5, 5}},
        // Sloped edges follow the nearest column; exact halves stay toward the upper end.
        PolygonCase{"triangle leaning right",
                    {{0, 0}, {7, 3}, {0, 3}},
                    {"..........", "##........", "#####.....", "..........", "..........", "..........", "..........",
                     "..........", ".........."},
                    {0, 0, 6, 2}},
        PolygonCase{"triangle leaning left",
                    {{7, 0}, {7, 3}, {0, 3}},
                    {"..........", ".....##...", "..#####...", "..........", "..........", "..........", "..........",
                     "..........", ".........."},
                    {0, 0, 6, 2}},
        PolygonCase{"half steps",
                    {{0, 0}, {3, 2}, {6, 2}, {9, 0}},
                    {"#########.", ".#######..", "..........", "..........", "..........", "..........", "..........",
                     "..........", ".........."},
                    {0, 0, 8, 1}},
        PolygonCase{"diamond",
                    {{4, 0}, {8, 4}, {4, 8}, {0, 4}},
                    {"..........", "...##.....", "..####....", ".######...", "########..", ".######...", "..####....",
                     "...##.....", ".........."},
                    {0, 0, 7, 7}},
        // An ellipse as the view hands it over: a polygon around it.
        PolygonCase{"octagon",
                    {{2, 0}, {5, 0}, {7, 2}, {7, 5}, {5, 7}, {2, 7}, {0, 5}, {0, 2}},
                    {"..###.....", ".#####....", "#######...", "#######...", "#######...", "#######...", ".#####....",
                     "..........", ".........."},
                    {0, 0, 6, 6}},
        PolygonCase{"crossing edges",
                    {{0, 0}, {4, 4}, {4, 0}, {0, 4}},
                    {"..........", "#..#......", "####......", "#..#......", "..........", "..........", "..........",
                     "..........", ".........."},
                    {0, 0, 3, 3}},
        PolygonCase{"two squares",
                    {{1, 1}, {3, 1}, {3, 3}, {1, 3}, kBreak, {5, 4}, {8, 4}, {8, 7}, {5, 7}},
                    {"..........", ".##.......", ".##.......", "..........", ".....###..", ".....###..", ".....###..",
                     "..........", ".........."},
                    {1, 1, 7, 6}},
        PolygonCase{
            "larger than the mask", {{-3, -2}, {20, -2}, {20, 15}, {-3, 15}}, Grid(9, "##########"), {0, 0, 9, 8}},
        PolygonCase{"partly above the mask",
                    {{4, -2}, {8, 2}, {4, 6}, {0, 2}},
                    {"..####....", ".######...", "########..", ".######...", "..####....", "...##.....", "..........",
                     "..........", ".........."},
                    {0, 0, 7, 5}},
        PolygonCase{"all on one row", {{1, 3}, {5, 3}, {8, 3}}, kEmpty9, kEmptyBox},
        PolygonCase{"two points", {{1, 1}, {5, 5}}, kEmpty9, kEmptyBox},
        PolygonCase{"wholly right of the mask", {{12, 1}, {15, 1}, {15, 4}, {12, 4}}, kEmpty9, kEmptyBox},
        PolygonCase{"break marks only", {kBreak, kBreak}, kEmpty9, kEmptyBox}),
    [](const auto& info) {
        // GoogleTest allows only letters, digits and underscores in the names of parameterised
        // tests, so the spaces are replaced.
        std::string s = info.param.Name;
        for (char& ch : s)
            if (ch == ' ') ch = '_';
        return s;
    });

// An edge that starts above the mask must reach row 0 at the column it would have had if followed
// from its true start. Beginning it afresh at the top of the mask would lose the fraction gathered
// on the way and shift the rounding in the rows below.
TEST(VLMaskPolygon, EdgesEnteringFromFarAboveFollowTheSameColumns) {
    // The same polygons drawn whole on a tall mask and cut by the top of a short one.
    const std::vector<plat::TPoint> shape = {{0, -1000}, {11, 19}, {2, 19}, kBreak,  {11, -700}, {0, 19},
                                             {5, 15},    kBreak,   {3, -5}, {9, -2}, {7, 12}};
    // Moving the real points down by 1000 makes row 1000 of the tall mask correspond to row 0 of
    // the short one. The break marks are skipped, as they are no positions.
    std::vector<plat::TPoint> shifted = shape;
    for (auto& p : shifted)
        if (p.X != VLPolygonBreak) p.Y += 1000;
    for (int bpp : {1, 8}) {
        TVLMask cut, whole;
        cut.AllocateBits(12, 20, bpp);
        whole.AllocateBits(12, 1020, bpp);
        cut.DrawPolygon(1, shape.data(), int32_t(shape.size()));
        whole.DrawPolygon(1, shifted.data(), int32_t(shifted.size()));
        const Grid w = Rows(whole);
        EXPECT_EQ(Rows(cut), Grid(w.begin() + 1000, w.end())) << bpp;
        // Two empty masks would also be equal, so one row must be shown to hold something.
        EXPECT_NE(Rows(cut)[10], "............");
    }
}

// The sides are 4e9 long, more than 32 bits with a sign can hold, so differences need a wider
// type. The rows visited must also be limited to those of the mask, or the fill would walk through
// billions of them.
TEST(VLMaskPolygon, HugeCoordinatesNeitherHangNorOverflow) {
    const std::vector<plat::TPoint> rect = {
        {-2000000000, -2000000000}, {2000000000, -2000000000}, {2000000000, 2000000000}, {-2000000000, 2000000000}};
    TVLMask m;
    m.AllocateBits(6, 4, 1);
    m.DrawPolygon(1, rect.data(), 4);
    EXPECT_EQ(Rows(m), Grid(4, "######"));
    EXPECT_EQ(BoxOf(m), (Box{0, 0, 5, 3}));
    // A fill that covers the whole mask turns the flag on by itself, with no call of SyncFull.
    EXPECT_TRUE(m.Full);

    // A steep slope: 4e9 columns over 3 rows reaches the mask only in row 2.
    const std::vector<plat::TPoint> tri = {{-2000000000, 0}, {2000000000, 3}, {-2000000000, 3}};
    // The slanted edge gains 4e9 / 3 columns a row: it is at about -667 million in row 1 and at
    // +667 million in row 2. Row 1 therefore ends far left of the mask, row 2 covers it whole, and
    // row 3 is the outline's bottom row, which stays out.
    TVLMask t;
    t.AllocateBits(6, 4, 8);
    t.DrawPolygon(255, tri.data(), 3);
    EXPECT_EQ(Rows(t), (Grid{"......", "......", "######", "......"}));
}

TEST(VLMaskPolygon, AnEmptyPolygonKeepsAnExistingBox) {
    TVLMask m;
    m.AllocateBits(10, 10, 1);
    const std::vector<plat::TPoint> square = {{1, 1}, {3, 1}, {3, 3}, {1, 3}};
    // Both points lie on one row, so nothing is enclosed. Such a call must neither add to the box
    // of the earlier square nor reset it.
    const std::vector<plat::TPoint> flat = {{4, 6}, {9, 6}};
    m.DrawPolygon(1, square.data(), 4);
    m.DrawPolygon(1, flat.data(), 2);
    EXPECT_EQ(BoxOf(m), (Box{1, 1, 2, 2}));
    EXPECT_FALSE(m.IsEmpty());
}

TEST(VLMaskPolygon, ValueZeroErasesWithoutTouchingTheBox) {
    TVLMask m;
    m.AllocateBits(6, 4, 8);
    m.Fill(255);
    // Fill leaves the box empty, so it is computed here; only then can the test show that erasing
    // keeps it. The hole takes columns and rows 1 and 2 and costs the mask its Full flag.
    m.SyncRect();
    const std::vector<plat::TPoint> square = {{1, 1}, {3, 1}, {3, 3}, {1, 3}};
    m.DrawPolygon(0, square.data(), 4);
    EXPECT_EQ(Rows(m), (Grid{"######", "#..###", "#..###", "######"}));
    EXPECT_EQ(BoxOf(m), (Box{0, 0, 5, 3}));
    EXPECT_FALSE(m.Full);
}

// ---------------------------------------------------------------- whole-mask operations

TEST(VLMask, AssignCopiesEverything) {
    auto src = MaskOf({"#..", ".#."}, 8, 77);
    src->Full = false;
    TVLMask m;
    // Assigning nothing is allowed and leaves the mask unallocated.
    m.Assign(nullptr);
    EXPECT_EQ(m.BitsPerPixel(), 0);
    m.Assign(src.get());
    EXPECT_EQ(Rows(m), Rows(*src));
    EXPECT_EQ(m.GetPixel(1, 1), 77);
    EXPECT_EQ(BoxOf(m), (Box{0, 0, 1, 1}));
    EXPECT_EQ(m.RowLen(), src->RowLen());
    src->SetPixel(2, 0, 1);  // a copy, not shared bits
    EXPECT_EQ(m.GetPixel(2, 0), 0);
}

// Resize cuts the box to the new size but does not look at the pixels: X2 goes from 3 to 1 when
// the width becomes 2. Rows and columns that are added come in unselected. Full is not recomputed
// either, as the flag set by hand shows, so a caller who enlarges a full mask has to call
// SyncFull.
TEST(VLMask, ResizeKeepsTheTopLeftPixelsAndClampsTheBox) {
    for (int bpp : {1, 8}) {
        auto m = MaskOf({"#..#", ".##.", "#..#"}, bpp, 255);
        m->Full = true;  // left as it is
        m->Resize(6, 2);
        EXPECT_EQ(Rows(*m), (Grid{"#..#..", ".##..."}));
        EXPECT_EQ(BoxOf(*m), (Box{0, 0, 3, 1}));
        EXPECT_TRUE(m->Full);
        m->Resize(2, 4);
        EXPECT_EQ(Rows(*m), (Grid{"#.", ".#", "..", ".."}));
        EXPECT_EQ(BoxOf(*m), (Box{0, 0, 1, 1}));
        EXPECT_EQ(m->RowLen(), 4);
    }
    TVLMask none;
    // Without bits there is no depth to go on with, so Resize does nothing; AllocateBits has to
    // come first.
    none.Resize(3, 3);
    EXPECT_EQ(none.Width(), 0);
}

TEST(VLMask, NegativeInvertsEveryPixel) {
    auto m8 = MaskOf({"##.", "##."}, 8, 255);
    m8->Full = true;
    // The argument is the strength given to pixels that were unselected; selected ones become 0.
    // Box and flag are recomputed, so the box shrinks to the one column that is now selected.
    m8->Negative(100);
    EXPECT_EQ(Rows(*m8), (Grid{"..#", "..#"}));
    EXPECT_EQ(m8->GetPixel(2, 1), 100);
    EXPECT_EQ(BoxOf(*m8), (Box{2, 0, 2, 1}));
    EXPECT_FALSE(m8->Full);

    auto m1 = MaskOf({"##########", "#########."}, 1, 1);
    m1->Negative(1);
    EXPECT_EQ(Rows(*m1), (Grid{"..........", ".........#"}));
    EXPECT_EQ(BoxOf(*m1), (Box{9, 1, 9, 1}));
    EXPECT_EQ(m1->GetScanLine(0)[1], 0x00);  // the padding bits are not selected
    EXPECT_EQ(m1->GetScanLine(1)[1], 0x40);

    // Nothing at all for an empty mask, whatever its bits hold.
    TVLMask e;
    // This pixel is written past SetPixel, so the box stays empty and Negative returns without a
    // change. It follows that inverting a mask with no selection does not select everything; Fill
    // and SyncRect do that.
    e.AllocateBits(3, 1, 8);
    e.GetScanLine(0)[1] = 9;
    e.Negative(50);
    EXPECT_EQ(e.GetPixel(0, 0), 0);
    EXPECT_EQ(e.GetPixel(1, 0), 9);
}

TEST(VLMask, IntersectClearsInsideTheBoxOnly) {
    for (int bpp : {1, 8}) {
        TVLMask m;
        m.AllocateBits(10, 10, bpp);
        m.Fill(255);
        // Fill does not set the box, and Intersect clears only inside it, so the box is set by
        // hand to the whole mask. The corners given to Intersect are included: 0 to 4 keeps five
        // columns and five rows.
        m.X1 = m.Y1 = 0;
        m.X2 = m.Y2 = 9;
        m.Intersect(0, 0, 4, 4);
        EXPECT_EQ(BoxOf(m), (Box{0, 0, 4, 4}));
        EXPECT_EQ(Rows(m)[4], "#####.....");
        EXPECT_EQ(Rows(m)[5], "..........");
        EXPECT_FALSE(m.Full);

        // A filled mask whose box is empty loses nothing; the box is then recomputed.
        TVLMask f;
        f.AllocateBits(10, 10, bpp);
        f.Fill(255);
        f.Intersect(0, 0, 4, 4);
        EXPECT_EQ(Rows(f), Grid(10, "##########"));
        EXPECT_EQ(BoxOf(f), (Box{0, 0, 9, 9}));
        EXPECT_TRUE(f.Full);

        // A rectangle strictly inside the selection, so pixels have to go on all four sides and
        // the box has to shrink to the rectangle.
        auto g = MaskOf({"####", "####", "####"}, bpp, 255);
        g->Intersect(1, 1, 2, 1);
        EXPECT_EQ(Rows(*g), (Grid{"....", ".##.", "...."}));
        EXPECT_EQ(BoxOf(*g), (Box{1, 1, 2, 1}));
    }
}

TEST(VLMask, CombineWithAlphaKeepsTheSmallerSelection) {
    TVLBitmap alpha(2, 2, vl8g);
    alpha.SetPixels_vl8(0, 0, 0);
    alpha.SetPixels_vl8(1, 0, 50);
    alpha.SetPixels_vl8(0, 1, 255);
    alpha.SetPixels_vl8(1, 1, 0);

    auto m1 = MaskOf({"####", "####", "####"}, 1, 1);
    m1->Full = true;
    // The 2 x 2 alpha lies on mask pixels (1, 1) to (2, 2). In a 1-bit mask alpha 0 clears and
    // other values keep: 0 at (1, 1) and (2, 2) clears, 50 and 255 keep. The last argument asks
    // for the box to be recomputed.
    m1->CombineWithAlpha(&alpha, 1, 1, true);
    EXPECT_EQ(Rows(*m1), (Grid{"####", "#.##", "##.#"}));
    EXPECT_EQ(BoxOf(*m1), (Box{0, 0, 3, 2}));
    EXPECT_FALSE(m1->Full);

    auto m8 = MaskOf({"####", "####", "####"}, 8, 200);
    // At 8 bits the smaller value wins: min(200, 50) = 50 at (2, 1) and min(200, 255) = 200 at (1,
    // 2), so alpha can weaken a selection but never strengthen it. Pixels outside the alpha bitmap
    // keep their value.
    m8->CombineWithAlpha(&alpha, 1, 1, false);
    EXPECT_EQ(m8->GetPixel(1, 1), 0);
    EXPECT_EQ(m8->GetPixel(2, 1), 50);
    EXPECT_EQ(m8->GetPixel(1, 2), 200);
    EXPECT_EQ(m8->GetPixel(2, 2), 0);
    EXPECT_EQ(m8->GetPixel(0, 0), 200);

    // Partly outside the mask, on either side.
    auto a = MaskOf({"###", "###"}, 1, 1);
    a->CombineWithAlpha(&alpha, -1, -1, true);  // alpha (1, 1) = 0 lands on (0, 0)
    a->CombineWithAlpha(&alpha, 2, 1, true);    // alpha (0, 0) = 0 lands on (2, 1)
    EXPECT_EQ(Rows(*a), (Grid{".##", "##."}));
    EXPECT_EQ(BoxOf(*a), (Box{0, 0, 2, 1}));

    // Without Sync the box stays even when everything went.
    TVLBitmap zero(3, 2, vl8g);
    zero.Fill(0);
    a->CombineWithAlpha(&zero, 0, 0, false);
    EXPECT_EQ(Rows(*a), (Grid{"...", "..."}));
    EXPECT_EQ(BoxOf(*a), (Box{0, 0, 2, 1}));

    // Only 8-bit alpha bitmaps take part.
    TVLBitmap rgb(3, 2, vl24RGB);
    // Filled with 0, this bitmap would clear the whole selection if its bytes were taken for
    // alpha, so the unchanged rows prove that it was turned away.
    rgb.Fill(0);
    auto b = MaskOf({"###", "###"}, 1, 1);
    b->CombineWithAlpha(&rgb, 0, 0, true);
    b->CombineWithAlpha(nullptr, 0, 0, true);
    EXPECT_EQ(Rows(*b), (Grid{"###", "###"}));
}

TEST(VLMask, TranslateBitmapMovesTheSelection) {
    for (int bpp : {1, 8}) {
        SCOPED_TRACE(bpp);
        const Grid start = {"..........", "..........", "...###....", "...#.#....", "...###....",
                            "..........", "..........", "..........", "..........", ".........."};
        // Without clipping the offsets are cut so that the box stays inside, and handed back.
        auto m = MaskOf(start, bpp, 255);
        // The box is (3, 2)-(5, 4). Going left there are only 3 columns to spare, so -100 comes
        // back as -3. Going down from Y2 = 4 to the last row 9, 100 comes back as 5. Callers
        // should go on with the returned offsets, not with those they passed.
        int32_t dx = -100, dy = 0;
        m->TranslateBitmap(dx, dy, false);
        EXPECT_EQ(dx, -3);
        EXPECT_EQ(dy, 0);
        EXPECT_EQ(Rows(*m)[2], "###.......");
        EXPECT_EQ(Rows(*m)[3], "#.#.......");
        EXPECT_EQ(BoxOf(*m), (Box{0, 2, 2, 4}));
        dx = 0;
        dy = 100;
        m->TranslateBitmap(dx, dy, false);
        EXPECT_EQ(dy, 5);
        EXPECT_EQ(Rows(*m)[9], "###.......");
        EXPECT_EQ(BoxOf(*m), (Box{0, 7, 2, 9}));
        if (bpp == 8) {
            EXPECT_EQ(m->GetPixel(0, 9), 255);
        }

        // With clipping what leaves the mask is lost.
        auto c = MaskOf(start, bpp, 255);
        // Column 3 would move to -1 and is lost, while columns 4 and 5 move to 0 and 1. The middle
        // row held only columns 3 and 5, so a single pixel is left of it. The box is clipped along
        // with the pixels.
        dx = -4;
        dy = 1;
        c->TranslateBitmap(dx, dy, true);
        EXPECT_EQ(dx, -4);
        EXPECT_EQ(Rows(*c)[2], "..........");
        EXPECT_EQ(Rows(*c)[3], "##........");
        EXPECT_EQ(Rows(*c)[4], ".#........");
        EXPECT_EQ(Rows(*c)[5], "##........");
        EXPECT_EQ(BoxOf(*c), (Box{0, 3, 1, 5}));

        dx = 20;
        dy = 0;
        c->TranslateBitmap(dx, dy, true);
        EXPECT_TRUE(c->IsEmpty());
        EXPECT_EQ(Rows(*c), Grid(10, ".........."));

        // An empty box is recomputed first.
        auto e = MaskOf(start, bpp, 255);
        // The pixels are there but the box denies them. The move needs the box to work out its
        // limits, so it must rebuild it from the bits before deciding that there is nothing to
        // move.
        e->X1 = e->Y1 = INT32_MAX;
        e->X2 = e->Y2 = 0;
        dx = 1;
        dy = -2;
        e->TranslateBitmap(dx, dy, false);
        EXPECT_EQ(Rows(*e)[0], "....###...");
        EXPECT_EQ(BoxOf(*e), (Box{4, 0, 6, 2}));
    }
}

// ---------------------------------------------------------------- copies through the mask

struct MaskFormatCase {
    TVLPixelFormat Format;
    // The two values differ in every channel, so each channel of a result tells which bitmap it
    // came from.
    Px Source, Dest;
};

const MaskFormatCase kFormats[] = {
    {vl1g, P1(1), P1(0)},
    {vl8p, P1(7), P1(3)},
    {vl8g, P1(200), P1(10)},
    {vl16g, P1(40000), P1(5)},
    {vl24RGB, P3(1, 2, 3), P3(9, 8, 7)},
    {vl32f, P1(0.25), P1(0.75)},
    {vlCMYK, P4(1, 2, 3, 4), P4(5, 6, 7, 8)},
    {vl48RGB, P3(1000, 2000, 3000), P3(4, 5, 6)},
    {vlCIELab, P3(50, -3, 4), P3(60, 7, -8)},
};

std::unique_ptr<TVLBitmap> Uniform(TVLPixelFormat F, int W, int H, const Px& p) {
    auto b = std::make_unique<TVLBitmap>(W, H, F);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) SetPx(*b, x, y, p);
    return b;
}

// The values used here are exact in every format (vl8p compares the index).
::testing::AssertionResult Is(TVLBitmap& B, int x, int y, const Px& p) {
    const Px got = GetPx(B, x, y);
    if (got == p) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is (" << got.v[0] << ", " << got.v[1]
                                         << ", " << got.v[2] << ", " << got.v[3] << "), expected (" << p.v[0] << ", "
                                         << p.v[1] << ", " << p.v[2] << ", " << p.v[3] << ")";
}

class MaskCopy : public ::testing::TestWithParam<bool> {
protected:
    // As a member the scope is set up before the test body runs and ends after the body's bitmaps
    // are gone. Each test runs once with false, named Memory, and once with true, named File.
    StorageScope FScope{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Storage, MaskCopy, ::testing::Values(false, true),
                         [](const auto& I) { return I.param ? "File" : "Memory"; });

TEST_P(MaskCopy, OneBitMaskCopiesTheSelectedPixelsOfEveryFormat) {
    const Grid sel = {"#..#", ".##.", "...."};
    for (const MaskFormatCase& c : kFormats) {
        SCOPED_TRACE(FormatName(c.Format));
        auto src = Uniform(c.Format, 4, 3, c.Source);
        auto dst = Uniform(c.Format, 4, 3, c.Dest);
        // Set by hand so that the copy can be seen to clear it: after a partial copy the
        // destination no longer counts as full.
        dst->Full = true;
        auto m = MaskOf(sel, 1, 1);
        // The flags mean: carry the alpha over, place the source at the box, place the destination
        // at the box. With the first one false, the destination must not gain an alpha channel.
        m->CopyVLBitmap(dst.get(), src.get(), false, false, false);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) EXPECT_TRUE(Is(*dst, x, y, sel[y][x] == '#' ? c.Source : c.Dest));
        EXPECT_FALSE(dst->Full);
        EXPECT_FALSE(dst->GetHasAlphaChannel());
    }
}

TEST_P(MaskCopy, EightBitMaskBlendsColourAndGreyAndCopiesBitsWhereSelected) {
    for (const MaskFormatCase& c : kFormats) {
        SCOPED_TRACE(FormatName(c.Format));
        auto src = Uniform(c.Format, 3, 1, c.Source);
        auto dst = Uniform(c.Format, 3, 1, c.Dest);
        auto m = MaskOf({"##."}, 8, 255);
        m->CopyVLBitmap(dst.get(), src.get(), false, false, false);
        // With an 8-bit mask only these four formats take part; for the others the call leaves the
        // destination untouched, even where the mask is at 255. The same formats are all copied by
        // a 1-bit mask, as the test above shows.
        const bool copies = c.Format == vl24RGB || c.Format == vl8g || c.Format == vl8p || c.Format == vl1g;
        EXPECT_TRUE(Is(*dst, 0, 0, copies ? c.Source : c.Dest));
        EXPECT_TRUE(Is(*dst, 1, 0, copies ? c.Source : c.Dest));
        EXPECT_TRUE(Is(*dst, 2, 0, c.Dest));
    }
}

TEST_P(MaskCopy, EightBitBlendFollowsTheMaskStrength) {
    struct Blend {
        int S, D, M, Want;
    };
    // The step must be rounded down, not toward zero: (0 - 255) * 128 / 256 is -127.5, which has
    // to become -128 to give 127, whereas plain integer division would give 128. Strength 255 is a
    // case of its own, since the formula alone would turn 255 over 0 into 254.
    const Blend cases[] = {
        {255, 0, 128, 127},  // d + floor((s - d) * m / 256)
        {0, 255, 128, 127},  // floor of a negative step rounds down
        {200, 100, 64, 125}, {100, 200, 64, 175}, {1, 0, 128, 0},
        {0, 1, 128, 0},      {255, 0, 255, 255},  // fully selected pixels are copied exactly
        {0, 255, 255, 0},    {50, 60, 0, 60},     // unselected: untouched
    };
    const int n = static_cast<int>(std::size(cases));
    TVLMask m;
    m.AllocateBits(n, 1, 8);
    for (TVLPixelFormat f : {vl8g, vl24RGB}) {
        SCOPED_TRACE(FormatName(f));
        TVLBitmap src(n, 1, f), dst(n, 1, f);
        for (int i = 0; i < n; ++i) {
            const Blend& b = cases[i];
            m.SetPixel(i, 0, b.M);
            // The colour bitmap holds the same number in all three channels, so one expected value
            // serves both formats.
            SetPx(src, i, 0, f == vl8g ? P1(b.S) : P3(b.S, b.S, b.S));
            SetPx(dst, i, 0, f == vl8g ? P1(b.D) : P3(b.D, b.D, b.D));
        }
        // The last case has strength 0. With the box set by hand to take in all columns, it is the
        // strength and not the box that leaves this pixel alone.
        m.X1 = 0;
        m.X2 = n - 1;
        m.Y1 = m.Y2 = 0;
        m.CopyVLBitmap(&dst, &src, false, false, false);
        for (int i = 0; i < n; ++i) {
            const int w = cases[i].Want;
            EXPECT_TRUE(Is(dst, i, 0, f == vl8g ? P1(w) : P3(w, w, w))) << "case " << i;
        }
    }
}

TEST_P(MaskCopy, BoxOffsetsPlaceTheSourceOrTheDestinationAtTheBox) {
    const Grid sel = {".....", "..##.", "...#.", "....."};  // box (2, 1)-(3, 2)
    // Source at the box: a 2 x 2 bitmap lands on the selected pixels of the box.
    {
        auto m = MaskOf(sel, 1, 1);
        TVLBitmap src(2, 2, vl8g);
        src.SetPixels_vl8(0, 0, 10);
        src.SetPixels_vl8(1, 0, 20);
        src.SetPixels_vl8(0, 1, 30);
        src.SetPixels_vl8(1, 1, 40);
        auto dst = Uniform(vl8g, 5, 4, P1(0));
        // Source pixel (0, 0) belongs to mask pixel (2, 1), the top-left corner of the box. The 30
        // at (0, 1) falls on (2, 2), which lies in the box but is not selected, so it is not
        // copied.
        m->CopyVLBitmap(dst.get(), &src, false, true, false);
        EXPECT_EQ(dst->GetPixels_vl8(2, 1), 10);
        EXPECT_EQ(dst->GetPixels_vl8(3, 1), 20);
        EXPECT_EQ(dst->GetPixels_vl8(3, 2), 40);
        EXPECT_EQ(dst->GetPixels_vl8(2, 2), 0);
        EXPECT_EQ(dst->GetPixels_vl8(1, 1), 0);
    }
    // Destination at the box: the box of a large source goes to a 2 x 2 bitmap.
    {
        auto m = MaskOf(sel, 8, 255);
        TVLBitmap src(5, 4, vl8g);
        // The value 10 * y + x names the position a pixel came from: 12, 13 and 23 below are the
        // source pixels (2, 1), (3, 1) and (3, 2).
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x) src.SetPixels_vl8(x, y, uint8_t(10 * y + x));
        auto dst = Uniform(vl8g, 2, 2, P1(0));
        m->CopyVLBitmap(dst.get(), &src, false, false, true);
        EXPECT_EQ(dst->GetPixels_vl8(0, 0), 12);
        EXPECT_EQ(dst->GetPixels_vl8(1, 0), 13);
        EXPECT_EQ(dst->GetPixels_vl8(1, 1), 23);
        EXPECT_EQ(dst->GetPixels_vl8(0, 1), 0);
    }
    // Pixels one of the bitmaps does not have are skipped.
    {
        auto m = MaskOf(sel, 1, 1);
        auto src = Uniform(vl24RGB, 1, 1, P3(1, 2, 3));
        // The destination lacks column 3 and row 2, and the source has a single pixel, which the
        // box offset puts at (2, 1). That is the one place where mask, source and destination
        // meet.
        auto dst = Uniform(vl24RGB, 3, 2, P3(0, 0, 0));
        m->CopyVLBitmap(dst.get(), src.get(), false, true, false);
        EXPECT_TRUE(Is(*dst, 2, 1, P3(1, 2, 3)));
        EXPECT_TRUE(Is(*dst, 2, 0, P3(0, 0, 0)));
        m->CopyVLBitmap(dst.get(), src.get(), false, false, false);  // source too small: nothing more
        EXPECT_TRUE(Is(*dst, 1, 1, P3(0, 0, 0)));
    }
}

TEST_P(MaskCopy, NothingForOtherPairsOrAnEmptyMask) {
    auto src = Uniform(vl8g, 3, 2, P1(9));
    auto dst = Uniform(vl24RGB, 3, 2, P3(1, 1, 1));
    auto m = MaskOf({"###", "###"}, 1, 1);
    // Grey and colour are not converted into each other: bitmaps of different formats are left as
    // they are, and so is a call without a destination.
    m->CopyVLBitmap(dst.get(), src.get(), false, false, false);
    EXPECT_TRUE(Is(*dst, 0, 0, P3(1, 1, 1)));
    m->CopyVLBitmap(nullptr, src.get(), true, false, false);

    auto same = Uniform(vl8g, 3, 2, P1(1));
    TVLMask empty;
    empty.AllocateBits(3, 2, 1);
    empty.Fill(255);  // selected bits, but the box says nothing is selected
    empty.CopyVLBitmap(same.get(), src.get(), true, false, false);
    EXPECT_TRUE(Is(*same, 0, 0, P1(1)));
    EXPECT_FALSE(same->GetHasAlphaChannel());
}

TEST_P(MaskCopy, AlphaFollowsTheSelection) {
    const Grid sel = {"....", ".##.", ".#..", "...."};  // box (1, 1)-(2, 2)
    // 1 bit: the source's alpha where selected, 0 elsewhere in the box, the rest opaque.
    {
        auto m = MaskOf(sel, 1, 1);
        auto src = Uniform(vl24RGB, 4, 4, P3(5, 5, 5));
        // The alpha values name their position too: 111 is pixel (1, 1) and 121 is pixel (1, 2),
        // so a wrong offset would be noticed.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) src->SetAlpha(x, y, uint8_t(100 + 10 * y + x));
        // This destination starts without an alpha channel. The copy has to create one that is
        // opaque, 255, outside the box; a channel of zeros would make the untouched part of the
        // picture transparent.
        auto dst = Uniform(vl24RGB, 4, 4, P3(0, 0, 0));
        m->CopyVLBitmap(dst.get(), src.get(), true, false, false);
        TVLBitmap* a = dst->GetAlphaChannel();
        EXPECT_EQ(a->GetPixels_vl8(1, 1), 111);
        EXPECT_EQ(a->GetPixels_vl8(2, 1), 112);
        EXPECT_EQ(a->GetPixels_vl8(1, 2), 121);
        EXPECT_EQ(a->GetPixels_vl8(2, 2), 0);
        EXPECT_EQ(a->GetPixels_vl8(0, 0), 255);
        EXPECT_EQ(a->GetPixels_vl8(3, 2), 255);
        EXPECT_FALSE(a->Full);
        EXPECT_TRUE(Is(*dst, 1, 1, P3(5, 5, 5)));
    }
    // 8 bits, source without alpha (opaque): min(255, m) where selected.
    {
        auto m = MaskOf(sel, 8, 90);
        m->SetPixel(2, 1, 255);
        auto src = Uniform(vl8g, 4, 4, P1(7));
        auto dst = Uniform(vl8g, 4, 4, P1(0));
        // Copies the alpha alone. A source without alpha counts as 255 throughout, so the strength
        // comes through unchanged: min(255, 90) = 90 and min(255, 255) = 255. The unselected pixel
        // (2, 2) inside the box becomes 0.
        m->CopyVLBitmapAlpha(dst.get(), src.get(), false, false);
        TVLBitmap* a = dst->GetAlphaChannel();
        EXPECT_EQ(a->GetPixels_vl8(1, 1), 90);
        EXPECT_EQ(a->GetPixels_vl8(2, 1), 255);
        EXPECT_EQ(a->GetPixels_vl8(2, 2), 0);
        EXPECT_FALSE(src->GetHasAlphaChannel());  // the source is only read
        EXPECT_TRUE(Is(*dst, 1, 1, P1(0)));       // pixels are not touched
    }
}

TEST(VLMaskPlatformCopy, CopiesAndBlendsBetweenPlatformBitmaps) {
    // Fills whole scan lines including their padding bytes, so the value must be one that makes
    // sense for each byte of a row, whatever the pixel format.
    auto make = [](plat::TPixelFormat f, int w, int h, uint8_t v) {
        auto b = std::make_unique<plat::TBitmap>();
        b->SetPixelFormat(f);
        b->SetSize(w, h);
        for (int y = 0; y < h; ++y) std::fill_n(b->ScanLine(y), b->BytesPerLine(), v);
        return b;
    };
    // 24 bits, 1-bit mask: copied where selected.
    {
        auto src = make(plat::pf24bit, 3, 2, 0xFF);
        src->ScanLine(1)[3] = 0x12;  // pixel (1, 1): blue 0x12
        auto dst = make(plat::pf24bit, 3, 2, 0x00);
        auto m = MaskOf({"#..", ".#."}, 1, 1);
        // Here the two flags are only the box placements of source and destination. Pixels are
        // three bytes apart, so bytes 3 to 5 of a row belong to pixel 1.
        m->CopyBitmap(dst.get(), src.get(), false, false);
        EXPECT_EQ(dst->ScanLine(0)[0], 0xFF);
        EXPECT_EQ(dst->ScanLine(0)[3], 0x00);
        EXPECT_EQ(dst->ScanLine(1)[3], 0x12);
        EXPECT_EQ(dst->ScanLine(1)[4], 0xFF);
        EXPECT_EQ(dst->ScanLine(1)[6], 0x00);
    }
    // 24 bits, 8-bit mask: white over black at 128 gives 127; at 255 white.
    {
        auto src = make(plat::pf24bit, 2, 1, 0xFF);
        auto dst = make(plat::pf24bit, 2, 1, 0x00);
        auto m = MaskOf({"##"}, 8, 128);
        m->SetPixel(1, 0, 255);
        m->CopyBitmap(dst.get(), src.get(), false, false);
        EXPECT_EQ(dst->ScanLine(0)[0], 127);
        EXPECT_EQ(dst->ScanLine(0)[2], 127);
        EXPECT_EQ(dst->ScanLine(0)[3], 255);
    }
    // 1 bit, with the source at the box.
    {
        auto src = make(plat::pf1bit, 2, 1, 0x80);  // pixel 0 set, pixel 1 clear
        auto dst = make(plat::pf1bit, 4, 1, 0x00);
        // For 1-bit bitmaps each nonzero strength copies the bit, so 3 is as good as 255. Source
        // pixel 0 goes to column 2 and gives 0x20; source pixel 1 is clear and erases the 0x10 set
        // in column 3, as clear bits are copied too.
        auto m = MaskOf({"..##"}, 8, 3);
        dst->ScanLine(0)[0] = 0x10;  // pixel 3 set beforehand
        m->CopyBitmap(dst.get(), src.get(), true, false);
        EXPECT_EQ(dst->ScanLine(0)[0], 0x20);
    }
    // Unequal formats: nothing.
    {
        auto src = make(plat::pf24bit, 2, 1, 0xFF);
        auto dst = make(plat::pf32bit, 2, 1, 0x00);
        auto m = MaskOf({"##"}, 1, 1);
        m->CopyBitmap(dst.get(), src.get(), false, false);
        EXPECT_EQ(dst->ScanLine(0)[0], 0);
    }
}

// ---------------------------------------------------------------- drawing on a canvas

constexpr plat::TColor kBack = plat::RGB(0x12, 0x34, 0x56), kInv = plat::RGB(0xED, 0xCB, 0xA9),
                       kC1 = plat::RGB(255, 0, 0), kC2 = plat::RGB(0, 0, 255);

struct Surface {
    // Declared before Canvas, which is built on it, so that it is destroyed after the canvas. The
    // constructor sets format and size before it creates the canvas.
    plat::TBitmap Bitmap;
    std::unique_ptr<plat::TBitmapCanvas> Canvas;
    Surface(int W, int H) {
        Bitmap.SetPixelFormat(plat::pf32bit);
        Bitmap.SetSize(W, H);
        Canvas = std::make_unique<plat::TBitmapCanvas>(Bitmap);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) Canvas->SetPixels(x, y, kBack);
    }
    // '.' background, 'i' inverted background, 'a' Color1, 'b' Color2.
    Grid Rows() {
        Grid g;
        for (int y = 0; y < Bitmap.Height(); ++y) {
            std::string r;
            for (int x = 0; x < Bitmap.Width(); ++x) {
                // kInv has the complement of each channel of kBack, such as 255 - 0x12 = 0xED.
                // Every other colour turns into '?', so a wrong blend or a swapped channel fails
                // the comparison with the expected grid.
                const plat::TColor c = Canvas->Pixels(x, y);
                r += c == kBack ? '.' : c == kInv ? 'i' : c == kC1 ? 'a' : c == kC2 ? 'b' : '?';
            }
            g.push_back(r);
        }
        return g;
    }
};

TEST(VLMaskDrawing, InvertCanvasInvertsTheSelectedArea) {
    auto m = MaskOf({"#...", ".#..", "..##"}, 1, 1);
    {
        Surface s(6, 5);
        // The first four numbers are the destination's left, top, width and height, the next four
        // the same for the part of the mask to draw. The mask lands one pixel right and down.
        m->InvertCanvas(s.Canvas.get(), 1, 1, 4, 3, 0, 0, 4, 3);
        EXPECT_EQ(s.Rows(), (Grid{"......", ".i....", "..i...", "...ii.", "......"}));
        EXPECT_EQ(m->BitmapInfo().bmiHeader.biWidth, 4);
        EXPECT_EQ(m->BitmapInfo().bmiHeader.biHeight, 3);
    }
    // A source rectangle in top-down coordinates, doubled.
    {
        Surface s(4, 4);
        // The mask part starting at (1, 1) has its pixels (1, 1) and (2, 2) selected, and each
        // becomes a 2 x 2 block. Counting the rows from the bottom, as they lie in memory, would
        // pick a different part.
        m->InvertCanvas(s.Canvas.get(), 0, 0, 4, 4, 1, 1, 2, 2);
        EXPECT_EQ(s.Rows(), (Grid{"ii..", "ii..", "..ii", "..ii"}));
        m->InvertCanvas(s.Canvas.get(), 0, 0, 4, 4, 1, 1, 2, 2);  // inverting twice restores
        EXPECT_EQ(s.Rows(), Grid(4, "...."));
    }
    // Only non-empty 1-bit masks draw.
    {
        Surface s(4, 3);
        auto m8 = MaskOf({"####", "####", "####"}, 8, 255);
        m8->InvertCanvas(s.Canvas.get(), 0, 0, 4, 3, 0, 0, 4, 3);
        TVLMask e;
        e.AllocateBits(4, 3, 1);
        // The bits are all set but the box is empty, and the box is what decides whether anything
        // is drawn.
        e.Fill(255);
        e.InvertCanvas(s.Canvas.get(), 0, 0, 4, 3, 0, 0, 4, 3);
        m->InvertCanvas(nullptr, 0, 0, 4, 3, 0, 0, 4, 3);
        EXPECT_EQ(s.Rows(), Grid(3, "...."));
    }
}

TEST(VLMaskDrawing, DrawOutlineMarksTheBorderInDashes) {
    for (int bpp : {1, 8}) {
        SCOPED_TRACE(bpp);
        auto m = MaskOf({"......", ".###..", ".###..", ".###..", "......", "......"}, bpp, 255);
        // Color2 where (x + y + Phase) mod 8 < 4.
        Surface s(6, 6);
        // The sum uses canvas coordinates: (1, 1) gives 2 and so Color2, (3, 1) gives 4 and so
        // Color1. The centre (2, 2) has selected pixels on all four sides, is not border and is
        // left alone.
        m->DrawOutline(s.Canvas.get(), 0, 0, 6, 6, 0, 0, 6, 6, 0, kC1, kC2);
        EXPECT_EQ(s.Rows(), (Grid{"......", ".bba..", ".b.a..", ".aaa..", "......", "......"}));

        Surface p(6, 6);
        // Phase 2 moves the dashes along the border: (1, 1) now gives 4 and turns to Color1, while
        // (3, 3) gives 8, which wraps to 0 and turns to Color2.
        m->DrawOutline(p.Canvas.get(), 0, 0, 6, 6, 0, 0, 6, 6, 2, kC1, kC2);
        EXPECT_EQ(p.Rows(), (Grid{"......", ".aaa..", ".a.a..", ".aab..", "......", "......"}));

        // The destination offset takes part in the dash pattern.
        Surface o(6, 7);
        m->DrawOutline(o.Canvas.get(), 1, 2, 6, 6, 0, 0, 6, 6, 0, kC1, kC2);
        EXPECT_EQ(o.Rows(), (Grid{"......", "......", "......", "..aaa.", "..a.b.", "..abb.", "......"}));
    }
}

TEST(VLMaskDrawing, DrawOutlineScalesTheMask) {
    auto m = MaskOf({"....", ".##.", ".##.", "...."}, 1, 1);
    Surface s(8, 8);
    // The border is found after scaling, so it stays one canvas pixel wide: mask pixels 1 and 2
    // cover canvas pixels 2 to 5, and of that 4 x 4 block only the rim is drawn.
    m->DrawOutline(s.Canvas.get(), 0, 0, 8, 8, 0, 0, 4, 4, 0, kC1, kC2);
    EXPECT_EQ(s.Rows(),
              (Grid{"........", "........", "..aaaa..", "..a..b..", "..a..b..", "..abbb..", "........", "........"}));

    // Halved: cache pixel (x, y) shows mask pixel (2x, 2y).
    auto big = MaskOf({"........", "........", "..####..", "..####..", "..####..", "..####..", "........", "........"},
                      8, 255);
    Surface h(4, 4);
    big->DrawOutline(h.Canvas.get(), 0, 0, 4, 4, 0, 0, 8, 8, 0, kC1, kC2);
    EXPECT_EQ(h.Rows(), (Grid{"....", ".bb.", ".ba.", "...."}));
}

TEST(VLMaskDrawing, DrawOutlineLooksPastTheVisibleRectangle) {
    TVLMask m;
    m.AllocateBits(8, 8, 1);
    m.Fill(255);
    m.SyncRect();
    // Inside a wholly selected mask there is no border to draw.
    Surface in(4, 4);
    // The view shows mask pixels 2 to 5 of 8. Their neighbours just outside the view are selected,
    // so the edge of the view must not be taken for the edge of the selection.
    m.DrawOutline(in.Canvas.get(), 0, 0, 4, 4, 2, 2, 4, 4, 0, kC1, kC2);
    EXPECT_EQ(in.Rows(), Grid(4, "...."));
    // At the top-left corner of the mask the selection ends at the left and the top edges only.
    Surface corner(4, 4);
    // Past the mask itself nothing is selected, so row 0 and column 0 are border. On the right and
    // at the bottom the view ends at pixel 3, with pixel 4 still selected, so no line appears
    // there.
    m.DrawOutline(corner.Canvas.get(), 0, 0, 4, 4, 0, 0, 4, 4, 0, kC1, kC2);
    EXPECT_EQ(corner.Rows(), (Grid{"bbbb", "b...", "b...", "b..."}));
    // A band across the view: its upper and lower rows are border up to the view's edges.
    TVLMask band;
    // The rectangle selects rows 1 and 2 over the full width. Each of them has an unselected row
    // on one side, so both are drawn whole, and none of the pixels between the view's left and
    // right edges is interior.
    band.AllocateBits(8, 4, 1);
    const std::vector<plat::TPoint> rect = {{0, 1}, {8, 1}, {8, 3}, {0, 3}};
    band.DrawPolygon(1, rect.data(), 4);
    Surface b(4, 4);
    band.DrawOutline(b.Canvas.get(), 0, 0, 4, 4, 2, 0, 4, 4, 0, kC1, kC2);
    EXPECT_EQ(b.Rows(), (Grid{"....", "bbba", "bbaa", "...."}));
}

TEST(VLMaskDrawing, TheDrawingCacheIsRefilledOnEveryCall) {
    auto m = MaskOf({"##....", "##....", "......"}, 1, 1);
    Surface first(6, 3);
    // Both colours are the same, so the dashes do not show and the two grids differ only in the
    // position of the selection.
    m->DrawOutline(first.Canvas.get(), 0, 0, 6, 3, 0, 0, 6, 3, 0, kC1, kC1);
    EXPECT_EQ(first.Rows(), (Grid{"aa....", "aa....", "......"}));
    int32_t dx = 3, dy = 1;
    m->TranslateBitmap(dx, dy, false);
    Surface second(6, 3);
    // The size is the same as in the first call and only the bits have moved, by (3, 1). Reusing
    // the cache because the size fits would draw the outline at its old place.
    m->DrawOutline(second.Canvas.get(), 0, 0, 6, 3, 0, 0, 6, 3, 0, kC1, kC1);
    EXPECT_EQ(second.Rows(), (Grid{"......", "...aa.", "...aa."}));
}

TEST(VLMaskDrawing, NothingIsDrawnForAnEmptyMaskOrNoSize) {
    auto m = MaskOf({"##", "##"}, 1, 1);
    Surface s(4, 4);
    // No width, a negative height, a source part without width and a missing canvas are each
    // ignored without an exception; the grid below stays plain background.
    m->DrawOutline(s.Canvas.get(), 0, 0, 0, 4, 0, 0, 2, 2, 0, kC1, kC2);
    m->DrawOutline(s.Canvas.get(), 0, 0, 4, -1, 0, 0, 2, 2, 0, kC1, kC2);
    m->DrawOutline(s.Canvas.get(), 0, 0, 4, 4, 0, 0, 0, 2, 0, kC1, kC2);
    m->DrawOutline(nullptr, 0, 0, 4, 4, 0, 0, 2, 2, 0, kC1, kC2);
    // A drawing size no memory can hold is refused; the mask draws normally afterwards.
    EXPECT_THROW(m->DrawOutline(s.Canvas.get(), 0, 0, INT32_MAX, INT32_MAX, 0, 0, 2, 2, 0, kC1, kC2),
                 plat::EOutOfMemory);
    EXPECT_EQ(s.Rows(), Grid(4, "...."));
    m->DrawOutline(s.Canvas.get(), 0, 0, 2, 2, 0, 0, 2, 2, 0, kC1, kC1);
    EXPECT_EQ(s.Rows(), (Grid{"aa..", "aa..", "....", "...."}));
    m->Empty();
    Surface e(4, 4);
    m->DrawOutline(e.Canvas.get(), 0, 0, 4, 4, 0, 0, 2, 2, 0, kC1, kC2);
    EXPECT_EQ(e.Rows(), Grid(4, "...."));
}

// The 24-bit bitmap as rows: 'g' for the veil's grey, '.' for the background (200).
Grid Veil(plat::TBitmap& B) {
    Grid g;
    for (int y = 0; y < B.Height(); ++y) {
        std::string r;
        for (int x = 0; x < B.Width(); ++x) {
            // A 24-bit pixel takes three bytes. Both greys have three equal channels, so their
            // order plays no part, and a pixel in which only some channels were changed turns into
            // '?'.
            const uint8_t* p = B.ScanLine(y) + ptrdiff_t(3) * x;
            r += (p[0] == 97 && p[1] == 97 && p[2] == 97)      ? 'g'
                 : (p[0] == 200 && p[1] == 200 && p[2] == 200) ? '.'
                                                               : '?';
        }
        g.push_back(r);
    }
    return g;
}

TEST(VLMaskDrawing, DrawOuterVeilsTheUnselectedArea) {
    auto fresh = [] {
        auto b = std::make_unique<plat::TBitmap>();
        b->SetPixelFormat(plat::pf24bit);
        b->SetSize(6, 4);
        for (int y = 0; y < 4; ++y) std::fill_n(b->ScanLine(y), b->BytesPerLine(), 200);
        return b;
    };
    for (int bpp : {1, 8}) {
        auto m = MaskOf({"##..", "##..", "...."}, bpp, 255);
        auto b = fresh();
        // The veil falls on every second pixel outside the selection: those where x + y is even,
        // counted from the drawing's own top-left corner. The selected 2 x 2 block, here at (1, 1)
        // to (2, 2), stays clear.
        m->DrawOuter(b.get(), 1, 1, 4, 3, 0, 0, 4, 3);
        EXPECT_EQ(Veil(*b), (Grid{"......", "...g..", "....g.", ".g.g.."}));

        auto c = fresh();  // clipped at the right and the top
        // The top row of the mask lies above the bitmap and its right half beyond the edge. The
        // pattern still counts from the drawing's corner at (4, -1): bitmap pixel (4, 1) is (0, 2)
        // there, an even sum, and is veiled.
        m->DrawOuter(c.get(), 4, -1, 4, 3, 0, 0, 4, 3);
        EXPECT_EQ(Veil(*c), (Grid{"......", "....g.", "......", "......"}));
    }
    // Only 24-bit bitmaps, only non-empty masks.
    auto m = MaskOf({"#...", "....", "...."}, 1, 1);
    auto other = std::make_unique<plat::TBitmap>();
    other->SetPixelFormat(plat::pf32bit);
    other->SetSize(4, 3);
    m->DrawOuter(other.get(), 0, 0, 4, 3, 0, 0, 4, 3);
    EXPECT_EQ(other->ScanLine(0)[4], 0);
    auto b = fresh();
    // No selection means no veil, rather than a veil over the whole area as if everything were
    // outside.
    m->Empty();
    m->DrawOuter(b.get(), 0, 0, 4, 3, 0, 0, 4, 3);
    EXPECT_EQ(Veil(*b), Grid(4, "......"));
}

}  // namespace
}  // namespace velbrin
