// Copies through polygons: only the pixels inside each polygon change, the destination grows to
// hold the copy, polygons separated by breaks are filled one by one, and short runs copy nothing.
#include "imaging/proc/vlpolygoncopy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/core/vlmask.h"

using namespace velbrin;
using plat::TPoint;

namespace {

constexpr TPoint Break{VLPolygonBreak, VLPolygonBreak};

// A 24-bit W x H bitmap whose pixel (x, y) holds blue x, green y, red Mark.
void Gradient(plat::TBitmap& B, int W, int H, uint8_t Mark) {
    B.SetPixelFormat(plat::pf24bit);
    B.SetSize(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint8_t* p = B.ScanLine(y) + ptrdiff_t(x) * 3;
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(y);
            p[2] = Mark;
        }
}

// Each row as a string: '.' an untouched pixel (red 0), 'x' one copied from the source (red 9),
// which must then come from the expected source pixel (blue, green = x + Dx, y + Dy).
std::vector<std::string> Rows(plat::TBitmap& B, int Dx, int Dy) {
    std::vector<std::string> rows;
    for (int y = 0; y < B.Height(); ++y) {
        std::string r;
        for (int x = 0; x < B.Width(); ++x) {
            const uint8_t* p = B.ScanLine(y) + ptrdiff_t(x) * 3;
            if (p[2] == 0)
                r += '.';
            else
                r += p[0] == x + Dx && p[1] == y + Dy ? 'x' : '?';
        }
        rows.push_back(r);
    }
    return rows;
}

}  // namespace

TEST(PolygonCopy, ATriangleToAPointGrowsTheDestinationAndCopiesOnlyTheTriangle) {
    plat::TBitmap src, dst;
    Gradient(src, 20, 20, 9);
    dst.SetPixelFormat(plat::pf24bit);
    dst.SetSize(10, 10);  // zero pixels: red 0
    const TPoint tri[] = {{0, 0}, {10, 0}, {0, 10}};
    _CopyPolygonToPoint(src, tri, 3, dst, TPoint{5, 5});
    ASSERT_EQ(dst.Width(), 15);
    ASSERT_EQ(dst.Height(), 15);
    const std::vector<std::string> rows = Rows(dst, -5, -5);
    // Row 5 + k holds the triangle's row k: columns 5 .. 5 + (10 - k) - 1.
    for (int y = 0; y < 15; ++y) {
        std::string want(15, '.');
        if (y >= 5)
            for (int x = 5; x < 5 + (10 - (y - 5)); ++x) want[x] = 'x';
        EXPECT_EQ(rows[y], want) << "row " << y;
    }
}

TEST(PolygonCopy, APointToAPolygonAndABitmapDrawnThroughTwoPolygons) {
    // Source rectangle at (2, 3) into the square 4..7 x 4..7 of Dest.
    plat::TBitmap src, dst;
    Gradient(src, 20, 20, 9);
    dst.SetPixelFormat(plat::pf24bit);
    dst.SetSize(6, 6);
    const TPoint square[] = {{4, 4}, {8, 4}, {8, 8}, {4, 8}};
    _CopyPointToPolygon(src, square, 4, dst, TPoint{2, 3});
    EXPECT_EQ(dst.Width(), 8) << "grown to the box's right edge";
    EXPECT_EQ(dst.Height(), 8);
    EXPECT_EQ(Rows(dst, -2, -1), (std::vector<std::string>{"........", "........", "........", "........", "....xxxx",
                                                           "....xxxx", "....xxxx", "....xxxx"}));

    // Two squares apart, a two-point run between them that copies nothing; Source drawn at (1, 0).
    plat::TBitmap dst2;
    dst2.SetPixelFormat(plat::pf24bit);
    dst2.SetSize(8, 3);
    const TPoint two[] = {{1, 0}, {3, 0}, {3, 2}, {1, 2}, Break, {0, 0}, {8, 3}, Break, {5, 1}, {7, 1}, {7, 3}, {5, 3}};
    _CopyPolygonBitmap(dst2, src, 1, 0, two, 12);
    EXPECT_EQ(Rows(dst2, -1, 0), (std::vector<std::string>{".xx.....", ".xx..xx.", ".....xx."}));
    EXPECT_EQ(dst2.Width(), 8) << "drawing never grows the destination";
}

TEST(PolygonCopy, FewerThanThreePointsOrASourceTooSmallCopyNothingOutside) {
    plat::TBitmap src, dst;
    Gradient(src, 4, 4, 9);
    dst.SetPixelFormat(plat::pf24bit);
    dst.SetSize(10, 10);
    const TPoint line[] = {{0, 0}, {9, 9}};
    _CopyPolygonToPoint(src, line, 2, dst, TPoint{0, 0});
    _CopyPointToPolygon(src, line, 2, dst, TPoint{0, 0});
    EXPECT_EQ(dst.Width(), 10);
    // A square larger than the 4 x 4 source: only the source's pixels arrive.
    const TPoint big[] = {{0, 0}, {6, 0}, {6, 6}, {0, 6}};
    _CopyPointToPolygon(src, big, 4, dst, TPoint{1, 1});
    const std::vector<std::string> rows = Rows(dst, 1, 1);
    EXPECT_EQ(rows[0], "xxx.......");
    EXPECT_EQ(rows[2], "xxx.......");
    EXPECT_EQ(rows[3], "..........");
}
