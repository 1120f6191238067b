// Rectangle copies between library bitmaps, alpha merging, moving regions and canvas resizing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "tests/imaging/core/bitmapstorage.h"
#include "tests/support/paramprint.h"

namespace velbrin {
namespace {

using storagetest::LocationName;
using storagetest::MakeBitmap;

// 8-bit pixels of a bitmap, row by row (row 0 first).
using Grid = std::vector<std::vector<uint8_t>>;

// Copies the pixels out, so the grid keeps the old state when the bitmap changes later. It takes
// one byte per pixel and leaves out row padding, so it suits 8-bit formats and alpha channels but
// would cut off wider pixels.
Grid Read8(TVLBitmap& B) {
    Grid g;
    for (int32_t y = 0; y < B.GetHeight(); ++y) {
        const uint8_t* p = B.GetScanLine(y);
        g.emplace_back(p, p + B.GetWidth());
    }
    return g;
}

// The grid sets how many bytes go into each row and the bitmap sets how many rows are written. G
// therefore needs at least GetHeight() rows, none longer than the bitmap's row.
void Write8(TVLBitmap& B, const Grid& G) {
    for (int32_t y = 0; y < B.GetHeight(); ++y) std::memcpy(B.GetScanLine(y), G[size_t(y)].data(), G[size_t(y)].size());
}

// Values differ between pixels as long as W is at most 16 and the largest value stays below 256,
// so a misplaced pixel shows where it came from. Pattern(7, 5, 1) ends at 1 + 64 + 6 = 71.
Grid Pattern(int32_t W, int32_t H, int Base) {
    Grid g(static_cast<size_t>(H), std::vector<uint8_t>(static_cast<size_t>(W)));
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) g[size_t(y)][size_t(x)] = uint8_t(Base + 16 * y + x);
    return g;
}

// What a rectangle copy means, pixel by pixel: source (SrcX + i, SrcY + j) goes to destination
// (DstX + i, DstY + j) wherever both lie inside their images.
Grid ExpectedCopy(const Grid& Src, Grid Dst, int SrcX, int SrcY, int DstX, int DstY, int W, int H) {
    const Grid& before = Src;
    for (int j = 0; j < H; ++j)
        for (int i = 0; i < W; ++i) {
            const int sx = SrcX + i, sy = SrcY + j, dx = DstX + i, dy = DstY + j;
            if (sy < 0 || sy >= int(before.size()) || sx < 0 || sx >= int(before[0].size())) continue;
            if (dy < 0 || dy >= int(Dst.size()) || dx < 0 || dx >= int(Dst[0].size())) continue;
            Dst[size_t(dy)][size_t(dx)] = before[size_t(sy)][size_t(sx)];
        }
    return Dst;
}

// W and H are sizes, not far corners, and may be negative or reach far past the images.
struct RectCase {
    std::string Name;
    int SrcX, SrcY, DstX, DstY, W, H;
};

void PrintTo(const RectCase& c, std::ostream* os) { *os << c.Name; }

// The cases run on a 6 x 5 source with a 7 x 4 destination and on a 7 x 5 bitmap copied onto
// itself. PastFarEdges, for example, asks for 10 x 10 but in the first pair only source columns 4
// to 5 and rows 3 to 4 exist, landing on columns 5 to 6 and rows 2 to 3.
const RectCase kRects[] = {
    {"Inside", 1, 1, 2, 0, 3, 2},
    {"DestLeftOfImage", 2, 0, -3, 1, 6, 2},  // source from SrcX + 3 into column 0, 3 fewer pixels
    {"DestAboveImage", 0, 1, 1, -2, 2, 4},
    {"SourceLeftOfImage", -2, 0, 1, 1, 4, 2},  // the destination moves right with the cut
    {"SourceAboveImage", 0, -1, 0, 0, 3, 3},
    {"PastFarEdges", 4, 3, 5, 2, 10, 10},
    {"DestPastRightEdge", 0, 0, 7, 0, 2, 2},  // nothing lands inside
    {"SourcePastBottomEdge", 0, 5, 0, 0, 2, 2},
    {"NegativeSize", 0, 0, 0, 0, -2, 2},
    {"WholeImageOverlarge", -1, -1, -1, -1, 100, 100},
};

class RectCopy : public ::testing::TestWithParam<std::tuple<TVLLocation, RectCase>> {
protected:
    // A fixture member outlives the bitmaps, which are locals of the test body and are destroyed
    // first.
    storagetest::TempFiles FFiles;
};

// The two bitmaps differ in width and height, so clipping against the wrong image's edge changes
// the result. The destination starts at 0xEE, a value the source pattern never reaches (its
// largest is 69), and the source must come out unchanged.
TEST_P(RectCopy, BetweenTwoBitmapsClipsAtBothEdges) {
    const auto& [location, c] = GetParam();
    auto src = MakeBitmap(location, 6, 5, vl8g);
    auto dst = MakeBitmap(location, 7, 4, vl8g);
    const Grid s = Pattern(6, 5, 0), d = Grid(4, std::vector<uint8_t>(7, 0xEE));
    Write8(*src, s);
    Write8(*dst, d);
    src->CopyRectTo(*dst, c.SrcX, c.SrcY, c.DstX, c.DstY, c.W, c.H);
    EXPECT_EQ(Read8(*dst), ExpectedCopy(s, d, c.SrcX, c.SrcY, c.DstX, c.DstY, c.W, c.H));
    EXPECT_EQ(Read8(*src), s);
}

TEST_P(RectCopy, OntoItselfHandlesOverlaps) {
    const auto& [location, c] = GetParam();
    auto b = MakeBitmap(location, 7, 5, vl8g);
    const Grid s = Pattern(7, 5, 1);
    Write8(*b, s);
    b->CopyRectTo(*b, c.SrcX, c.SrcY, c.DstX, c.DstY, c.W, c.H);
    // The untouched pattern is passed as both source and destination, so the expected pixels are
    // those of a copy that reads everything before it writes.
    EXPECT_EQ(Read8(*b), ExpectedCopy(s, s, c.SrcX, c.SrcY, c.DstX, c.DstY, c.W, c.H));
}

// Runs every case on all three storage locations. GoogleTest accepts only letters, digits and
// underscores in these names and wants them unique, so a new RectCase needs a name without spaces.
INSTANTIATE_TEST_SUITE_P(
    Clipping, RectCopy, ::testing::Combine(::testing::Values(vlMemory, vlFile, vlTBitmap), ::testing::ValuesIn(kRects)),
    [](const auto& info) {
        return std::string(LocationName(std::get<0>(info.param))) + "_" + std::get<1>(info.param).Name;
    });

// Every shift by up to two pixels in each direction, on a bitmap onto itself.
TEST(RectCopy, OverlappingShiftsInEveryDirection) {
    storagetest::TempFiles files;
    for (TVLLocation l : {vlMemory, vlFile})
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                SCOPED_TRACE(std::string(LocationName(l)) + " " + std::to_string(dx) + "," + std::to_string(dy));
                auto b = MakeBitmap(l, 6, 6, vl24RGB);
                // Eighteen bytes are six 24-bit pixels. The values run from 0 to 107 without
                // repeats, so even a shift by a single byte within a pixel is caught.
                Grid s(6, std::vector<uint8_t>(18));
                for (int y = 0; y < 6; ++y)
                    for (int i = 0; i < 18; ++i) s[size_t(y)][size_t(i)] = uint8_t(y * 18 + i);
                for (int y = 0; y < 6; ++y) std::memcpy(b->GetScanLine(y), s[size_t(y)].data(), 18);
                // The 4 x 4 block starts at (1, 1), so a shift of -2 puts its first column at -1
                // and a shift of 2 puts its last at 6. Both are outside the 6-pixel image, which
                // tests overlap and clipping together.
                b->CopyRectTo(*b, 1, 1, 1 + dx, 1 + dy, 4, 4);
                for (int y = 0; y < 6; ++y) {
                    const uint8_t* row = b->GetScanLine(y);
                    for (int x = 0; x < 6; ++x) {
                        // A pixel inside the shifted block must hold the old value from (x - dx, y
                        // - dy); the others keep their own. The block's clipped part needs no
                        // test, because x and y stay inside the image.
                        const bool moved = x >= 1 + dx && x < 5 + dx && y >= 1 + dy && y < 5 + dy;
                        const int sx = moved ? x - dx : x, sy = moved ? y - dy : y;
                        for (int k = 0; k < 3; ++k)
                            ASSERT_EQ(row[3 * x + k], s[size_t(sy)][size_t(3 * sx + k)]) << x << "," << y;
                    }
                }
            }
}

// Bits at offsets that are not byte-aligned, onto itself and between bitmaps.
TEST(RectCopy, OneBitRunsAtAnyBitOffset) {
    storagetest::TempFiles files;
    for (TVLLocation l : {vlMemory, vlFile, vlTBitmap}) {
        SCOPED_TRACE(LocationName(l));
        auto src = MakeBitmap(l, 20, 2, vl1g);
        auto dst = MakeBitmap(l, 20, 2, vl1g);
        for (int y = 0; y < 2; ++y) {
            std::memcpy(src->GetScanLine(y), "\xB6\x6D\xA0\x00", 4);  // 1011 0110 0110 1101 1010
            std::memset(dst->GetScanLine(y), 0, 4);
        }
        // Five rows are asked for, but the destination starts at its last row, so one row is
        // copied.
        src->CopyRectTo(*dst, 3, 0, 9, 1, 10, 5);
        // Source bits 3..12 (10 1100 1101) land on bits 9..18 of row 1; row 0 stays clear.
        const uint8_t* r1 = dst->GetScanLine(1);
        EXPECT_EQ(r1[0], 0x00);
        EXPECT_EQ(r1[1], 0x59);  // bit 8 clear, bits 9..15 101 1001
        EXPECT_EQ(r1[2], 0xA0);  // bits 16..18: 101
        EXPECT_EQ(dst->GetScanLine(0)[1], 0x00);
        // Onto itself, one bit to the right: bit 0 stays, bit i + 1 takes the old bit i.
        src->CopyRectTo(*src, 0, 0, 1, 0, 19, 1);
        const uint8_t* r0 = src->GetScanLine(0);
        EXPECT_EQ(r0[0], 0xDB);  // 1 1011 011
        EXPECT_EQ(r0[1], 0x36);  // 0011 0110
        EXPECT_EQ(r0[2], 0xD0);  // 1101
    }
}

TEST(RectCopy, OneBitIntoTwentyFourBitGivesBlackAndWhite) {
    auto src = MakeBitmap(vlMemory, 4, 1, vl1g);
    auto dst = MakeBitmap(vlMemory, 3, 1, vl24RGB);
    src->GetScanLine(0)[0] = 0x50;  // 0101
    // The destination starts at 0x33, neither black nor white, so the test shows that a clear bit
    // is written as black and not skipped.
    std::memset(dst->GetScanLine(0), 0x33, 9);
    src->CopyRectTo(*dst, 1, 0, 0, 0, 3, 1);  // pixels 1, 0, 1
    const std::vector<uint8_t> want = {255, 255, 255, 0, 0, 0, 255, 255, 255};
    EXPECT_EQ(std::vector<uint8_t>(dst->GetScanLine(0), dst->GetScanLine(0) + 9), want);
}

// BytesPerPixel counts the bytes expected to arrive per pixel, so it is zero for a pair the copy
// refuses, whatever the size of its pixels.
struct PairCase {
    TVLPixelFormat Src, Dst;
    int BytesPerPixel;  // 0: nothing is copied
};
void PrintTo(const PairCase& C, std::ostream* Os) {
    qmtest::PrintFields(*Os, "Src", C.Src, "Dst", C.Dst, "BytesPerPixel", C.BytesPerPixel);
}

class RectFormats : public ::testing::TestWithParam<PairCase> {};

// The format itself must match, not just the pixel size: vl8g to vl8p and vl24RGB to vlCIELab have
// equal sizes and still copy nothing.
TEST_P(RectFormats, EqualFormatsCopyTheirBytesOtherPairsNothing) {
    const PairCase& c = GetParam();
    auto src = MakeBitmap(vlMemory, 4, 2, c.Src);
    auto dst = MakeBitmap(vlMemory, 4, 2, c.Dst);
    // Bytes used by four pixels, rounded up so that the 1-bit format gets one byte instead of
    // zero.
    const int sn = (4 * VLPixelFormatBitCount[c.Src] + 7) / 8, dn = (4 * VLPixelFormatBitCount[c.Dst] + 7) / 8;
    for (int y = 0; y < 2; ++y) {
        for (int i = 0; i < sn; ++i) src->GetScanLine(y)[i] = uint8_t(1 + i + 40 * y);
        std::memset(dst->GetScanLine(y), 0xEE, size_t(dn));
    }
    src->CopyRectTo(*dst, 1, 1, 2, 0, 2, 1);  // pixels 1..2 of row 1 to pixels 2..3 of row 0
    const int n = c.BytesPerPixel;
    for (int i = 0; i < dn; ++i) {
        // Destination pixels 2 and 3 take bytes 2n to 4n - 1, and the source run starts one pixel
        // in, so byte i comes from source byte i - n. With n = 3, byte 6 comes from byte 3 of row
        // 1, which holds 1 + 3 + 40 = 44.
        const bool copied = n > 0 && i >= 2 * n && i < 4 * n;
        EXPECT_EQ(dst->GetScanLine(0)[i], copied ? uint8_t(1 + (i - n) + 40) : 0xEE) << i;
        EXPECT_EQ(dst->GetScanLine(1)[i], 0xEE) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Pairs, RectFormats,
                         ::testing::Values(PairCase{vl8p, vl8p, 1}, PairCase{vl8g, vl8g, 1}, PairCase{vl16g, vl16g, 2},
                                           PairCase{vl24RGB, vl24RGB, 3}, PairCase{vlCIELab, vlCIELab, 3},
                                           PairCase{vl32f, vl32f, 4}, PairCase{vlCMYK, vlCMYK, 4},
                                           PairCase{vl48RGB, vl48RGB, 6}, PairCase{vl8g, vl24RGB, 0},
                                           PairCase{vl24RGB, vl8g, 0}, PairCase{vl8g, vl8p, 0},
                                           PairCase{vl24RGB, vlCIELab, 0}, PairCase{vl24RGB, vl1g, 0}));

TEST(RectCopy, PalettesAndAlphaStayAndFullFollowsTheSource) {
    auto src = MakeBitmap(vlMemory, 2, 2, vl8p);
    auto dst = MakeBitmap(vlMemory, 2, 2, vl8p);
    src->SetPalette(0, TRGB{1, 2, 3});
    dst->SetPalette(0, TRGB{4, 5, 6});
    // GetAlphaChannel creates the channel when there is none, so this line gives the source an
    // alpha channel. The check on the destination uses GetHasAlphaChannel, which doesn't create
    // one.
    src->GetAlphaChannel()->GetScanLine(0)[0] = 7;
    dst->Full = true;
    src->Full = true;
    src->CopyRectTo(*dst, 0, 0, 0, 0, 2, 2);
    EXPECT_TRUE(dst->Full);
    EXPECT_EQ(dst->GetPalette(0), (TRGB{4, 5, 6}));
    EXPECT_FALSE(dst->GetHasAlphaChannel());
    // With Full cleared in the source, the same copy must clear it in the destination, although
    // the destination had it set.
    src->Full = false;
    src->CopyRectTo(*dst, 0, 0, 0, 0, 2, 2);
    EXPECT_FALSE(dst->Full);
}

// ------------------------------------------------------------------ alpha channels

TEST(MergeAlphaRect, CreatesOpaqueChannelsAndKeepsTheLargerValue) {
    auto a = MakeBitmap(vlMemory, 3, 2, vl24RGB);
    auto b = MakeBitmap(vlMemory, 3, 2, vl24RGB);
    // Neither bitmap has an alpha channel yet. The merge creates both, filled with 255, so
    // pictures without alpha count as fully opaque.
    a->MergeAlphaRectTo(*b, 0, 0, 0, 0, 3, 2);
    ASSERT_TRUE(a->GetHasAlphaChannel());
    ASSERT_TRUE(b->GetHasAlphaChannel());
    EXPECT_EQ(Read8(*b->GetAlphaChannel()), Grid(2, std::vector<uint8_t>(3, 255)));
    Write8(*a->GetAlphaChannel(), {{10, 200, 30}, {40, 50, 60}});
    Write8(*b->GetAlphaChannel(), {{100, 100, 100}, {0, 0, 0}});
    // Source (1, 0) 2 x 2 onto destination (0, 1): only the first row lands inside.
    a->MergeAlphaRectTo(*b, 1, 0, 0, 1, 2, 2);
    EXPECT_EQ(Read8(*b->GetAlphaChannel()), (Grid{{100, 100, 100}, {200, 30, 0}}));
    // Onto itself with overlap: the larger value of each pair, read before it is written.
    a->MergeAlphaRectTo(*a, 0, 0, 1, 0, 2, 2);
    EXPECT_EQ(Read8(*a->GetAlphaChannel()), (Grid{{10, 200, 200}, {40, 50, 60}}));
    // An alpha channel has none of its own.
    TVLBitmap* alpha = a->GetAlphaChannel();
    alpha->MergeAlphaRectTo(*b, 0, 0, 0, 0, 3, 2);
    EXPECT_FALSE(alpha->GetHasAlphaChannel());
}

// ------------------------------------------------------------------ moving regions and resizing

TEST(MoveRegion, MovesFillsAndClips) {
    storagetest::TempFiles files;
    for (TVLLocation l : {vlMemory, vlFile, vlTBitmap}) {
        SCOPED_TRACE(LocationName(l));
        auto b = MakeBitmap(l, 5, 4, vl8g);
        const Grid s = Pattern(5, 4, 0);
        Write8(*b, s);
        b->Full = true;
        // Overlapping move of the 2 x 2 block at (1, 1) one to the right and one down.
        b->MoveRegion(1, 1, 2, 2, 2, 2, 9);
        Grid want = s;
        // These three cells belong to the old block but not to the new one, so they get the fill
        // value. Cell (2, 2) lies in both and must hold moved data, so the fill can't come after
        // the write.
        want[1][1] = want[1][2] = want[2][1] = 9;
        want[2][2] = s[1][1];
        want[2][3] = s[1][2];
        want[3][2] = s[2][1];
        want[3][3] = s[2][2];
        EXPECT_EQ(Read8(*b), want);
        EXPECT_FALSE(b->Full);
        // A rectangle reaching past the left edge: the part inside keeps its place relative to
        // the destination; the block that would land past the right edge is cut.
        Write8(*b, s);
        b->MoveRegion(-1, 0, 1, 0, 3, 3, 7);
        want = s;
        // Columns 0 and 1 of the source are inside the image and are filled. Column -1 would land
        // on 3, so column 0 lands on 4 and column 1 on 5, which is past the edge; cell (3, 3)
        // therefore keeps its old value.
        want[0][0] = want[0][1] = 7;
        want[3][4] = s[0][0];
        EXPECT_EQ(Read8(*b), want);
    }
}

TEST(Resize, GrowingCentredPutsTheOldImageInTheMiddle) {
    storagetest::TempFiles files;
    for (TVLLocation l : {vlMemory, vlFile, vlTBitmap}) {
        SCOPED_TRACE(LocationName(l));
        auto b = MakeBitmap(l, 4, 4, vl8g);
        Write8(*b, Pattern(4, 4, 100));
        // Called for its effect: it creates the alpha channel, opaque at first, so that Resize has
        // one to enlarge along with the picture.
        b->GetAlphaChannel();
        // The value 3 fills the new border of the picture and 0 the new border of its alpha
        // channel. Centring 4 in 8 leaves (8 - 4) / 2 = 2 on each side, so the old image covers
        // columns and rows 2 to 5.
        b->Resize(8, 8, 3, 0, vlhCenter, vlvCenter);
        ASSERT_EQ(b->GetWidth(), 8);
        ASSERT_EQ(b->GetHeight(), 8);
        const Grid g = Read8(*b), a = Read8(*b->GetAlphaChannel());
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const bool old = x >= 2 && x <= 5 && y >= 2 && y <= 5;
                EXPECT_EQ(g[size_t(y)][size_t(x)], old ? 100 + 16 * (y - 2) + (x - 2) : 3) << x << "," << y;
                EXPECT_EQ(a[size_t(y)][size_t(x)], old ? 255 : 0) << x << "," << y;
            }
    }
}

TEST(Resize, AlignmentsWhenGrowingAndShrinking) {
    struct Case {
        int NewW, NewH;
        TVLHAlign H;
        TVLVAlign V;
        int OffX, OffY;  // where old pixel (0, 0) lands (negative: cut off)
    };
    // Right and bottom offsets are the new size minus 4. Centred offsets are half of that, rounded
    // towards zero: (7 - 4) / 2 = 1 and (1 - 4) / 2 = -1, not -2. The last case grows in width
    // while it shrinks in height.
    const Case cases[] = {
        {6, 5, vlhLeft, vlvTop, 0, 0},      {6, 5, vlhRight, vlvBottom, 2, 1},   {7, 6, vlhCenter, vlvCenter, 1, 1},
        {2, 3, vlhLeft, vlvTop, 0, 0},      {2, 3, vlhRight, vlvBottom, -2, -1}, {1, 1, vlhCenter, vlvCenter, -1, -1},
        {6, 2, vlhRight, vlvCenter, 2, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.NewW) + "x" + std::to_string(c.NewH) + " " + std::to_string(int(c.H)) +
                     std::to_string(int(c.V)));
        auto b = MakeBitmap(vlMemory, 4, 4, vl24RGB);
        // Old pixels hold 1 to 4, 11 to 14, 21 to 24 and 31 to 34, so none of them equals the
        // background value 5.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) std::memset(b->GetScanLine(y) + ptrdiff_t(x) * 3, 10 * y + x + 1, 3);
        // The background has the same value in all three channels, so checking one byte per pixel
        // doesn't depend on the channel order.
        b->Resize(c.NewW, c.NewH, 0x050505, 255, c.H, c.V);
        ASSERT_EQ(b->GetWidth(), c.NewW);
        ASSERT_EQ(b->GetHeight(), c.NewH);
        for (int y = 0; y < c.NewH; ++y)
            for (int x = 0; x < c.NewW; ++x) {
                // Maps a new pixel back to the old image. In the 1 x 1 case the offset is -1, so
                // pixel (0, 0) shows old pixel (1, 1), which is 10 + 1 + 1 = 12.
                const int ox = x - c.OffX, oy = y - c.OffY;
                const bool old = ox >= 0 && ox < 4 && oy >= 0 && oy < 4;
                EXPECT_EQ(b->GetScanLine(y)[ptrdiff_t(x) * 3], old ? 10 * oy + ox + 1 : 5) << x << "," << y;
            }
    }
}

}  // namespace
}  // namespace velbrin
