// Wave and radial stretch: hand-worked pixels, ImageMagick's barrel distortion, and the
// component's frame around them.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/proc/velbrinproc.h"
#include "imaging/proc/vldistort.h"
#include "tests/imaging/proc/geometrysupport.h"
#include "tests/imaging/proc/proctestsupport.h"
#include "tests/support/testsupport.h"

namespace velbrin {
namespace {

using proctest::SameImage;

// A vl24RGB picture whose pixel (x, y) is (red, green, blue) = (x * 10, y * 10, x + y).
std::unique_ptr<TVLBitmap> CoordinatePicture(int32_t W, int32_t H) {
    auto b = std::make_unique<TVLBitmap>(W, H, vl24RGB);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
            b->SetPixels_vl24RGB(x, y, TRGB{uint8_t(x + y), uint8_t(y * 10), uint8_t(x * 10)});
    return b;
}

// The picture position a pixel of a coordinate picture came from.
std::pair<int, int> Origin(TVLBitmap& B, int32_t x, int32_t y) {
    const TRGB c = B.GetPixels_vl24RGB(x, y);
    return {c.r / 10, c.g / 10};
}

// ---------------------------------------------------------------- radial stretch

TEST(RadialStretch, IdentityAndHalfScaleByHand) {
    // D = 1: every pixel from itself. D = 0.5 on 20 x 20 (centre 10, 10): the source of x is
    // 10 + Round(0.5 (x - 10)), halves to even: 0 -> 5, 1 -> 6 (Round(-4.5) = -4), 3 -> 6,
    // 10 -> 10, 12 -> 11, 17 -> 14 (Round(3.5) = 4), 19 -> 14 (Round(4.5) = 4).
    auto b = CoordinatePicture(20, 20), before = CoordinatePicture(20, 20);
    _VLRadialStretch(*b, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1);
    EXPECT_TRUE(SameImage(*b, *before));
    _VLRadialStretch(*b, 0, 0, 0, 0.5, 0, 0, 0, 0.5, 0, 0, 0, 0.5);
    const struct {
        int x, y, fromX, fromY;
    } cases[] = {{0, 0, 5, 5}, {1, 3, 6, 6}, {10, 10, 10, 10}, {12, 17, 11, 14}, {19, 19, 14, 14}};
    for (const auto& c : cases) EXPECT_EQ(Origin(*b, c.x, c.y), std::make_pair(c.fromX, c.fromY)) << c.x << "," << c.y;
}

TEST(RadialStretch, EachChannelHasItsOwnCurveAndOutsideIsBlack) {
    // Red magnified 4 times outward (D = 4): pixels past a quarter of the way to the edge read
    // outside the picture and get 0; green and blue keep D = 1.
    auto b = CoordinatePicture(20, 20), before = CoordinatePicture(20, 20);
    _VLRadialStretch(*b, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 1);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 20; ++x) {
            const TRGB p = b->GetPixels_vl24RGB(x, y), q = before->GetPixels_vl24RGB(x, y);
            ASSERT_EQ(p.g, q.g);
            ASSERT_EQ(p.b, q.b);
        }
    EXPECT_EQ(b->GetPixels_vl24RGB(0, 0).r, 0);      // 10 + 4 * -10 lies outside
    EXPECT_EQ(b->GetPixels_vl24RGB(12, 10).r, 180);  // 10 + 4 * 2 = 18
    EXPECT_EQ(b->GetPixels_vl24RGB(10, 10).r, 100);
}

TEST(RadialStretch, AgreesWithImageMagickBarrelInTheInterior) {
    REQUIRE_TOOL("convert-im6.q16");
    qmtest::TempDir dir;
    constexpr int32_t W = 64, H = 48;
    auto b = std::make_unique<TVLBitmap>(W, H, vl24RGB);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
            b->SetPixels_vl24RGB(x, y,
                                 TRGB{uint8_t(128 + 100 * std::sin(x / 9.0)), uint8_t(128 + 100 * std::cos(y / 7.0)),
                                      uint8_t(128 + 90 * std::sin((x + y) / 11.0))});
    qmtest::WriteFileBytes(dir.File("in.ppm"), geomtest::ToNetpbm(*b));
    const char* coefficients = "0.02 -0.1 0.05 1.03";
    const std::string cmd = std::string("convert-im6.q16 '") + dir.File("in.ppm") +
                            "' -virtual-pixel black -filter point -interpolate nearest-neighbor -distort Barrel '" +
                            coefficients + "' '" + dir.File("out.ppm") + "'";
    ASSERT_EQ(qmtest::RunCommand(cmd), 0) << cmd;
    const geomtest::TNetpbm theirs = geomtest::ParseNetpbm(qmtest::ReadFileBytes(dir.File("out.ppm")));
    ASSERT_EQ(theirs.Width, W);
    ASSERT_EQ(theirs.Height, H);
    _VLRadialStretch(*b, 0.02, -0.1, 0.05, 1.03, 0.02, -0.1, 0.05, 1.03, 0.02, -0.1, 0.05, 1.03);
    // The two centres differ by half a pixel: compare the interior, away from the black border.
    double sum = 0;
    int n = 0;
    for (int32_t y = 6; y < H - 6; ++y)
        for (int32_t x = 6; x < W - 6; ++x) {
            const TRGB p = b->GetPixels_vl24RGB(x, y);
            const uint8_t ours[3] = {p.r, p.g, p.b};
            for (int k = 0; k < 3; ++k) {
                const double d = double(ours[k]) - theirs.Samples[(size_t(y) * W + size_t(x)) * 3 + size_t(k)];
                sum += d * d;
                ++n;
            }
        }
    // Point sampling of the same curve: only pixels where the half-pixel offset tips the rounding
    // differ (by one pixel step, a few levels here).
    EXPECT_LT(std::sqrt(sum / n), 1.5);
}

// ---------------------------------------------------------------- wave

// A 3 x 3 picture, every channel 10 x + 100 y + 5 (a plane, so bilinear sampling is exact).
std::unique_ptr<TVLBitmap> Plane3x3() {
    auto b = std::make_unique<TVLBitmap>(3, 3, vl24RGB);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 3; ++x) {
            const uint8_t v = uint8_t(10 * x + 100 * y + 5);
            b->SetPixels_vl24RGB(x, y, TRGB{v, v, v});
        }
    return b;
}

TEST(Wave, ReflectedWaveByHand) {
    // Amplitude 1, wave length 1, phase 90: s = cos(pi d). Centre (1, 1): s = 1, the pixel
    // itself. Edge centres: d = 1, |s| = 1, the point is the pixel itself, but the base cell is
    // limited to column (row) 1 with the fraction of the point, 0: the last column and row read
    // their neighbour at 1 (115). Corners: d = sqrt 2, |s| = m = 0.266255, the point 1 - m
    // (1 + m at the far corner) on the diagonal: 110 (1 -+ m) + 5 = 85.71 and 144.29.
    auto b = Plane3x3();
    TProgressRec progress;
    _wave(*b, 1, 1, 90, true, progress);
    const struct {
        int x, y, want;
    } cases[] = {{0, 0, 85}, {1, 0, 15}, {0, 1, 105}, {1, 1, 115}, {2, 1, 115}, {1, 2, 115}, {2, 2, 144}};
    for (const auto& c : cases) {
        const TRGB p = b->GetPixels_vl24RGB(c.x, c.y);
        EXPECT_EQ(p.g, c.want) << c.x << "," << c.y;
        EXPECT_TRUE(p.r == p.g && p.b == p.g);
    }
}

TEST(Wave, OnePixelWidePictureReadsNothingOutside) {
    // 1 x 3, amplitude 1, wave length 2, phase 0, displacing: ax = 3, ay = 1. Pixel (0, 0):
    // d = 1, s = sin(pi / 2) = 1, the point (1/3, 1): base column 0 (not -1), row 1, u = 1/3;
    // the right neighbour lies outside and counts 0: (2/3) * 107 = 71.3.
    auto b = std::make_unique<TVLBitmap>(1, 3, vl24RGB);
    for (int32_t y = 0; y < 3; ++y) b->SetPixels_vl24RGB(0, y, TRGB{uint8_t(100 * y + 7), 0, 0});
    TProgressRec progress;
    _wave(*b, 1, 2, 0, false, progress);
    EXPECT_EQ(b->GetPixels_vl24RGB(0, 0).b, 71);
    // And a 3 x 1 picture the other way round.
    auto c = std::make_unique<TVLBitmap>(3, 1, vl24RGB);
    for (int32_t x = 0; x < 3; ++x) c->SetPixels_vl24RGB(x, 0, TRGB{uint8_t(100 * x + 7), 0, 0});
    _wave(*c, 1, 2, 0, false, progress);
    EXPECT_EQ(c->GetPixels_vl24RGB(0, 0).b, 71);
}

TEST(ProcWave, ZeroAmplitudeKeepsThePictureButStillFinishes) {
    auto b = CoordinatePicture(9, 7), before = CoordinatePicture(9, 7);
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(b.get());
    proctest::FinishLog log(proc);
    proc.Wave(0, 10, 0, false);
    proc.Wave(5, 0, 0, true);
    EXPECT_TRUE(SameImage(*b, *before));
    EXPECT_EQ(log.Finishes(), 2);
    EXPECT_EQ(proc.GetUndoCaptions(0), "Wave");
    proc.RadialStretch(0, 0, 0, 0.5, 0, 0, 0, 0.5, 0, 0, 0, 0.5);
    EXPECT_EQ(proc.GetUndoCaptions(0), "RadialStretch");
    EXPECT_EQ(Origin(*b, 0, 0), std::make_pair(2, 1));  // 4 + Round(-2), 3 + Round(-1.5) = 3 - 2
}

TEST(ProcWave, OtherFormatsAreConvertedTo24Bit) {
    TVLBitmap b(9, 7, vl8g);
    b.Fill(90);
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(&b);
    proc.Wave(2, 4, 0, false);
    EXPECT_EQ(b.GetPixelFormat(), vl24RGB);
}

}  // namespace
}  // namespace velbrin
