// The lens: refraction worked by hand for a few pixels, clipping at the picture's edges, and the
// component's frame.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "imaging/core/vlbitmap.h"
#include "imaging/proc/velbrinproc.h"
#include "imaging/proc/vllens.h"
#include "tests/imaging/proc/proctestsupport.h"

namespace velbrin {
namespace {

using proctest::SameImage;

// Pixel (x, y) holds (red, green, blue) = (x * 10, y * 10, 7): the colour tells where it came from.
std::unique_ptr<TVLBitmap> CoordinatePicture(int32_t W, int32_t H) {
    auto b = std::make_unique<TVLBitmap>(W, H, vl24RGB);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) b->SetPixels_vl24RGB(x, y, TRGB{7, uint8_t(y * 10), uint8_t(x * 10)});
    return b;
}

std::pair<int, int> Origin(TVLBitmap& B, int32_t x, int32_t y) {
    const TRGB c = B.GetPixels_vl24RGB(x, y);
    return {c.r / 10, c.g / 10};
}

TEST(Lens, RefractsPixelsInsideTheEllipse) {
    // Lens at (10, 10), 10 x 10, refraction 1.5 on 21 x 21: box 5..15, a = b = r = 5. Result
    // pixel (i, j) of the box: u = i - 4.5, v = 4.5 - j, z = sqrt(25 - u^2 - v^2); per axis
    // t1 = pi/2 - arccos(w / sqrt(w^2 + z^2)), t2 = arcsin(sin t1 / 1.5), p = w - tan(t1 - t2) z,
    // then the source (5 + Trunc(pu + 5), 5 + Trunc(5 - pv)). Worked:
    //   (1, 4): u = -3.5, v = 0.5, pu = -2.437, pv = 0.334 -> (7, 9)
    //   (8, 2): pu = 2.505, pv = 1.739 -> (12, 8)
    //   (2, 7): pu = pv = -1.708 -> (8, 11)
    //   (9, 5): pu = 3.388, pv = -0.334 -> (13, 10)
    //   (0, 0): outside the ellipse -> itself, (5, 5)
    auto b = CoordinatePicture(21, 21);
    TProgressRec progress;
    _lens(*b, 10, 10, 10, 10, 1.5, progress);
    const struct {
        int i, j, fromX, fromY;
    } cases[] = {{1, 4, 7, 9}, {8, 2, 12, 8}, {2, 7, 8, 11}, {9, 5, 13, 10}, {0, 0, 5, 5}};
    for (const auto& c : cases)
        EXPECT_EQ(Origin(*b, 5 + c.i, 5 + c.j), std::make_pair(c.fromX, c.fromY)) << c.i << "," << c.j;
    // Outside the box nothing moves, including its last column and row (the box has
    // right - left = 10 columns).
    for (auto [x, y] : {std::pair{4, 10}, {15, 10}, {10, 15}, {0, 0}, {20, 20}})
        EXPECT_EQ(Origin(*b, x, y), std::make_pair(x, y));
}

TEST(Lens, RefractionOneOrBelowChangesNothing) {
    for (double n : {1.0, 0.5, -3.0, std::nan("")}) {
        auto b = CoordinatePicture(21, 21), before = CoordinatePicture(21, 21);
        TProgressRec progress;
        _lens(*b, 10, 10, 14, 10, n, progress);
        EXPECT_TRUE(SameImage(*b, *before)) << n;
    }
}

TEST(Lens, AreaIsClippedToThePictureAndCollapsedAreasAreLeftAlone) {
    const struct {
        int x, y, w, h;
    } cases[] = {
        {0, 0, 30, 30},      // reaches past the top-left corner
        {20, 10, 16, 40},    // past the right edge and both rows
        {10, 10, 1, 10},     // 1 wide: no columns (a = 0)
        {10, 10, 10, 0},     // no rows
        {-50, -50, 10, 10},  // wholly outside: clamped to a point
        {10, 10, INT32_MAX, INT32_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
        auto b = CoordinatePicture(21, 21);
        TProgressRec progress;
        _lens(*b, c.x, c.y, c.w, c.h, 2.0, progress);
        EXPECT_EQ(b->GetWidth(), 21);
        for (int32_t y = 0; y < 21; ++y)
            for (int32_t x = 0; x < 21; ++x) {
                const auto [sx, sy] = Origin(*b, x, y);
                ASSERT_TRUE(sx >= 0 && sx < 21 && sy >= 0 && sy < 21);
            }
    }
}

TEST(ProcLens, RunsInTheFrameOn24BitPictures) {
    TVLBitmap b(21, 21, vl8g);
    for (int32_t y = 0; y < 21; ++y)
        for (int32_t x = 0; x < 21; ++x) b.SetPixels_vl8(x, y, uint8_t(x * 12));
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(&b);
    proctest::FinishLog log(proc);
    proc.Lens(10, 10, 12, 12, 1.7);
    EXPECT_EQ(b.GetPixelFormat(), vl24RGB);
    EXPECT_EQ(proc.GetUndoCaptions(0), "Lens");
    EXPECT_EQ(log.Finishes(), 1);
    EXPECT_NE(b.GetPixels_vl24RGB(6, 10).r, 6 * 12);  // refracted
    EXPECT_EQ(b.GetPixels_vl24RGB(2, 10).r, 2 * 12);  // outside the lens
}

}  // namespace
}  // namespace velbrin
