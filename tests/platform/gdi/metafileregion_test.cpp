// Regions of the metafile player: the region type on its own, clip regions set by the records of
// both kinds of metafile (the union of their rectangles, not their bounds), and the records that
// fill, paint, frame and invert regions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gdi/region.h"
#include "tests/platform/gdi/metafiledraw.h"
#include "tests/support/emfbuilder.h"
#include "tests/support/wmfbuilder.h"

namespace plat::regiontests {
namespace {

using mftest::PixelAt;
using qmtest::TEmfBuilder;
using qmtest::TWmfBuilder;

constexpr uint32_t kWhite = 0xFFFFFF, kRed = 0x0000FF, kGreen = 0x00FF00;
constexpr int64_t kLimit = int64_t(1) << 30;

TRegion Of(const std::vector<TRect>& Rects) {
    TRegion r;
    int64_t work = 0;
    EXPECT_TRUE(r.AssignRects(Rects, work, kLimit));
    return r;
}

// Rectangles (0,0)-(4,2) and (2,1)-(6,4) combined each way, pixel by pixel over a 7 x 5 grid:
// 'a' only in the first, 'b' only in the second, 'c' in both.
TEST(Region, CombinesPixelByPixel) {
    const std::vector<std::string> grid = {"aaaa...", "aaccbb.", "..bbbb.", "..bbbb.", "......."};
    struct TCase {
        TRegion::TCombine Op;
        const char* Inside;  // the grid letters inside the result
    };
    const TCase cases[] = {{TRegion::rcAnd, "c"},
                           {TRegion::rcOr, "abc"},
                           {TRegion::rcXor, "ab"},
                           {TRegion::rcDiff, "a"},
                           {TRegion::rcCopy, "bc"}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Op);
        TRegion r(TRect{0, 0, 4, 2});
        int64_t work = 0;
        ASSERT_TRUE(r.Combine(TRegion(TRect{2, 1, 6, 4}), c.Op, work, kLimit));
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) {
                const bool want = std::string(c.Inside).find(grid[size_t(y)][size_t(x)]) != std::string::npos;
                EXPECT_EQ(r.Contains(x, y), want) << "(" << x << ", " << y << ")";
            }
    }
}

TEST(Region, UnionOfOverlappingRectanglesIsBandedWithoutOverlaps) {
    const TRegion r = Of({{0, 0, 10, 10}, {5, 5, 15, 15}, {0, 0, 10, 10}, {20, 0, 30, 2}, {3, 3, 3, 9}});
    EXPECT_EQ(r.Bounds(), (TRect{0, 0, 30, 15}));
    // Bands: rows 0-1 two pieces, 2-4 one, 5-9 one wider, 10-14 one.
    EXPECT_EQ(r.RectCount(), 5u);
    EXPECT_TRUE(r.Contains(12, 7));
    EXPECT_FALSE(r.Contains(12, 3));
    EXPECT_FALSE(r.Contains(3, 12));
    EXPECT_FALSE(r.IsRect());
    EXPECT_TRUE(Of({{1, 1, 5, 5}, {1, 5, 5, 8}}).IsRect());  // stacked into one band
    TRegion moved = r;
    moved.Offset(100, -5);
    EXPECT_EQ(moved.Bounds(), (TRect{100, -5, 130, 10}));
    EXPECT_TRUE(moved.Contains(112, 2));
}

// Many overlapping rectangles stop the build once it has done as much work as allowed.
TEST(Region, OverlappingRectanglesAreChargedAsWork) {
    std::vector<TRect> rects;
    rects.reserve(2000);
    for (int i = 0; i < 2000; ++i) rects.push_back({i, i, i + 5000, i + 5000});
    TRegion r;
    int64_t work = 0;
    EXPECT_FALSE(r.AssignRects(rects, work, 1000000));
    EXPECT_TRUE(r.Empty());
    work = 0;
    EXPECT_TRUE(r.AssignRects(rects, work, kLimit));
    EXPECT_EQ(r.Bounds(), (TRect{0, 0, 6999, 6999}));
}

// An L-shaped clip region (rows 0..9 of columns 0..29, rows 10..29 of columns 0..9) in the
// records of both kinds; the notch of its bounds stays undrawn.
TEST(ClipRegions, ClipToTheUnionOfTheirRectangles) {
    TEmfBuilder e;
    e.SolidBrush(1, kRed);
    e.Select(1);
    e.Select(0x80000008);
    const std::vector<uint8_t> rgn = TEmfBuilder::RegionData({{0, 0, 30, 10}, {0, 10, 10, 30}});
    e.Record(75, {int64_t(rgn.size()), 5}, rgn);  // ExtSelectClipRgn RGN_COPY
    e.Rectangle(0, 0, 40, 40);

    TWmfBuilder w;
    w.SolidBrush(kRed);
    w.Select(0);
    w.Pen(5, 0, 0);
    w.Select(1);
    // A region of two scans: left, top, right, bottom bounds and the scans' rows and columns.
    w.Record(0x06FF, {0, 6, 0, 0, 22 + 24, 2, 2, 0, 0, 30, 30, 2, 0, 10, 0, 30, 2, 2, 10, 30, 0, 10, 2});  // 2
    w.Record(0x012C, {2});  // SelectClipRegion
    w.Rectangle(0, 0, 40, 40);

    for (const auto& [name, bytes] : {std::pair<const char*, std::vector<uint8_t>>{"enhanced", e.Bytes(40, 40)},
                                      {"classic", w.Bytes(40, 40, 96)}}) {
        SCOPED_TRACE(name);
        auto b = mftest::FilledBitmap(40, 40);
        const TMetafilePlayReport r = mftest::DrawBytes(bytes, *b);
        EXPECT_FALSE(r.Aborted) << r.Reason;
        EXPECT_EQ(r.Skipped, 0);
        EXPECT_EQ(PixelAt(*b, 29, 9), kRed);
        EXPECT_EQ(PixelAt(*b, 9, 29), kRed);
        EXPECT_EQ(PixelAt(*b, 20, 20), kWhite);  // inside the bounds, outside the region
        EXPECT_EQ(PixelAt(*b, 30, 5), kWhite);
        EXPECT_EQ(PixelAt(*b, 5, 30), kWhite);
    }
}

// ExcludeClipRect takes a rectangle out of the clip (the whole surface when there is none), and
// RestoreDC brings the clip back.
TEST(ClipRegions, ExcludeClipRectCutsAHoleUntilTheStateIsRestored) {
    TEmfBuilder e;
    e.SolidBrush(1, kRed);
    e.Select(1);
    e.Select(0x80000008);
    e.Record(33, {});                // SaveDC
    e.Record(29, {10, 10, 20, 20});  // ExcludeClipRect
    e.Record(30, {5, 5, 25, 25});    // IntersectClipRect
    e.Rectangle(0, 0, 30, 30);
    e.Record(34, {-1});  // RestoreDC
    e.SolidBrush(2, kGreen);
    e.Select(2);
    e.Rectangle(0, 28, 30, 30);

    TWmfBuilder w;
    w.SolidBrush(kRed);
    w.Select(0);
    w.Pen(5, 0, 0);
    w.Select(1);
    w.Record(0x001E, {});
    w.Record(0x0415, {20, 20, 10, 10});  // ExcludeClipRect (bottom, right, top, left)
    w.Record(0x0416, {25, 25, 5, 5});
    w.Rectangle(0, 0, 30, 30);
    w.Record(0x0127, {0xFFFF});
    w.SolidBrush(kGreen);
    w.Select(2);
    w.Rectangle(0, 28, 30, 30);

    for (const auto& [name, bytes] : {std::pair<const char*, std::vector<uint8_t>>{"enhanced", e.Bytes(30, 30)},
                                      {"classic", w.Bytes(30, 30, 96)}}) {
        SCOPED_TRACE(name);
        auto b = mftest::FilledBitmap(30, 30);
        mftest::DrawBytes(bytes, *b);
        EXPECT_EQ(PixelAt(*b, 5, 5), kRed);
        EXPECT_EQ(PixelAt(*b, 9, 15), kRed);
        EXPECT_EQ(PixelAt(*b, 10, 10), kWhite);
        EXPECT_EQ(PixelAt(*b, 19, 19), kWhite);
        EXPECT_EQ(PixelAt(*b, 20, 19), kRed);
        EXPECT_EQ(PixelAt(*b, 4, 5), kWhite);
        EXPECT_EQ(PixelAt(*b, 15, 29), kGreen);  // after RestoreDC: no clip
        EXPECT_EQ(PixelAt(*b, 0, 28), kGreen);
    }
}

// ExtSelectClipRgn's modes combine the region with a clip rectangle (10,0)-(40,20).
TEST(ClipRegions, ExtSelectClipRgnCombinesByItsMode) {
    struct TCase {
        int Mode;
        uint32_t Both, OnlyRegion, OnlyClip;  // pixels (15,5), (5,5), (35,5)
    };
    const TCase cases[] = {{1, kRed, kWhite, kWhite},
                           {2, kRed, kRed, kRed},
                           {3, kWhite, kRed, kRed},
                           {4, kWhite, kWhite, kRed},
                           {5, kRed, kRed, kWhite}};
    for (const TCase& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.Mode));
        TEmfBuilder e;
        e.SolidBrush(1, kRed);
        e.Select(1);
        e.Select(0x80000008);
        e.Record(30, {10, 0, 40, 20});
        const std::vector<uint8_t> rgn = TEmfBuilder::RegionData({{0, 0, 20, 10}});
        e.Record(75, {int64_t(rgn.size()), c.Mode}, rgn);
        e.Rectangle(0, 0, 40, 40);
        auto b = mftest::FilledBitmap(40, 40);
        mftest::DrawBytes(e.Bytes(40, 40), *b);
        EXPECT_EQ(PixelAt(*b, 15, 5), c.Both);
        EXPECT_EQ(PixelAt(*b, 5, 5), c.OnlyRegion);
        EXPECT_EQ(PixelAt(*b, 35, 5), c.OnlyClip);
        EXPECT_EQ(PixelAt(*b, 5, 30), kWhite);
    }
}

// The region records on an L-shaped region (logical rectangles (10,10)-(30,20) and (10,20)-(20,30))
// over a ground red above row 20 and black below: filled with a given green brush, painted with the
// selected blue one, framed in green 2 pixels wide and 1 high, inverted. Pixels: (11,11) on every
// frame, (15,15) inside on red, (15,25) inside on black.
TEST(RegionRecords, FillPaintFrameAndInvertTheRegion) {
    constexpr uint32_t kBlue = 0xFF0000, kBlack = 0, kCyan = 0xFFFF00;
    struct TCase {
        const char* Name;
        uint32_t EmfType;
        uint16_t WmfFunction;
        uint32_t Edge, Upper, Lower;
    };
    const TCase cases[] = {
        {"FillRgn", 71, 0x0228, kGreen, kGreen, kGreen},
        {"PaintRgn", 74, 0x012B, kBlue, kBlue, kBlue},
        {"FrameRgn", 72, 0x0429, kGreen, kRed, kBlack},
        {"InvertRgn", 73, 0x012A, kCyan, kCyan, kWhite},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<uint8_t> rgn = TEmfBuilder::RegionData({{10, 10, 30, 20}, {10, 20, 20, 30}});
        TEmfBuilder e;
        e.SolidBrush(1, kRed);
        e.Select(1);
        e.Select(0x80000008);
        e.Rectangle(0, 0, 40, 20);
        e.SolidBrush(2, kGreen);
        e.SolidBrush(4, kBlue);
        e.Select(4);
        if (c.EmfType == 71)
            e.Record(71, {0, 0, 0, 0, int64_t(rgn.size()), 2}, rgn);
        else if (c.EmfType == 72)
            e.Record(72, {0, 0, 0, 0, int64_t(rgn.size()), 2, 2, 1}, rgn);  // brush, width, height
        else
            e.Record(c.EmfType, {0, 0, 0, 0, int64_t(rgn.size())}, rgn);

        TWmfBuilder w;
        w.SolidBrush(kRed);  // 0
        w.Select(0);
        w.Pen(5, 0, 0);  // 1
        w.Select(1);
        w.Rectangle(0, 0, 40, 20);
        w.SolidBrush(kGreen);                                                                                       // 2
        w.Record(0x06FF, {0, 6, 0, 0, 22 + 24, 2, 2, 10, 10, 30, 30, 2, 10, 20, 10, 30, 2, 2, 20, 30, 10, 20, 2});  // 3
        w.SolidBrush(kBlue);                                                                                        // 4
        w.Select(4);
        if (c.WmfFunction == 0x0228)
            w.Record(0x0228, {3, 2});
        else if (c.WmfFunction == 0x0429)
            w.Record(0x0429, {3, 2, 1, 2});  // region, brush, height, width
        else
            w.Record(c.WmfFunction, {3});

        for (const auto& [name, bytes] : {std::pair<const char*, std::vector<uint8_t>>{"enhanced", e.Bytes(40, 40)},
                                          {"classic", w.Bytes(40, 40, 96)}}) {
            SCOPED_TRACE(name);
            auto b = mftest::FilledBitmap(40, 40, kBlack);
            const TMetafilePlayReport r = mftest::DrawBytes(bytes, *b);
            EXPECT_FALSE(r.Aborted) << r.Reason;
            EXPECT_EQ(r.Skipped, 0);
            EXPECT_EQ(PixelAt(*b, 11, 11), c.Edge);
            EXPECT_EQ(PixelAt(*b, 15, 15), c.Upper);
            EXPECT_EQ(PixelAt(*b, 15, 25), c.Lower);
            EXPECT_EQ(PixelAt(*b, 25, 25), kBlack);  // outside the L
            EXPECT_EQ(PixelAt(*b, 35, 15), kRed);
            if (c.EmfType == 72) {
                // What the region loses when moved 2 across and 1 down each way.
                EXPECT_EQ(PixelAt(*b, 11, 15), kGreen);
                EXPECT_EQ(PixelAt(*b, 12, 15), kRed);
                EXPECT_EQ(PixelAt(*b, 15, 10), kGreen);
                EXPECT_EQ(PixelAt(*b, 15, 11), kRed);
                EXPECT_EQ(PixelAt(*b, 25, 19), kGreen);  // the inner corner's edge
                EXPECT_EQ(PixelAt(*b, 18, 25), kGreen);
                EXPECT_EQ(PixelAt(*b, 17, 25), kBlack);
                EXPECT_EQ(PixelAt(*b, 15, 29), kGreen);
            }
        }
    }
}

}  // namespace
}  // namespace plat::regiontests
