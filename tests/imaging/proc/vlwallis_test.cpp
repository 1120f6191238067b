#include "imaging/proc/vlwallis.h"

#include <gtest/gtest.h>

#include "imaging/core/vlbitmap.h"
#include "imaging/proc/velbrinproc.h"
#include "tests/imaging/proc/proctestsupport.h"

namespace velbrin {
namespace {

// On a flat image the deviation term vanishes (L = mean) and L' = (1 - r) L + r Mean / 100, so a
// grey of 100 (L = 200 / 510) gives, by hand:
//   r = 1, Mean 80: L' = 0.8, grey Round(0.8 * 255) = 204;
//   r = 0.5, Mean 80: L' = 100 / 510 + 0.4, grey 50 + 102 = 152;
//   r = 0: L' = L, grey 100.
TEST(WallisFilter, FlatImagesByHand) {
    struct Case {
        int32_t Mean, Brightness;
        uint8_t Want;
    };
    for (const Case c : {Case{80, 100, 204}, Case{80, 50, 152}, Case{30, 0, 100}}) {
        TVLBitmap b(30, 24, vl24RGB);
        b.Fill(0x646464);
        _VLWallisFilter(b, 10, 10, c.Mean, 60, 2, c.Brightness, 50, false, nullptr, nullptr);
        for (int32_t y = 0; y < 24; ++y)
            for (int32_t x = 0; x < 30; ++x) ASSERT_EQ(b.GetPixels_vl24RGB(x, y), (TRGB{c.Want, c.Want, c.Want}));
    }
}

// A 40 x 40 image with windows of 100 %: m = 69, a 69-pixel box (34 on each side). Only pixels whose
// box stays within 15 pixels of the image, columns and rows 19..20, are filtered; the others are
// copied (white with Binarize).
TEST(WallisFilter, PixelsWhoseWindowReachesTooFarAreCopied) {
    for (bool binarize : {false, true}) {
        TVLBitmap b(40, 40, vl24RGB);
        b.Fill(0x646464);
        _VLWallisFilter(b, 100, 100, 80, 60, 2, 100, 50, binarize, nullptr, nullptr);
        for (int32_t y = 0; y < 40; ++y)
            for (int32_t x = 0; x < 40; ++x) {
                const bool filtered = x >= 19 && x <= 20 && y >= 19 && y <= 20;
                const uint8_t want = filtered ? (binarize ? 255 : 204) : (binarize ? 255 : 100);
                ASSERT_EQ(b.GetPixels_vl24RGB(x, y).g, want) << x << "," << y << " binarize " << binarize;
            }
    }
}

// A page with a lighting gradient from 150 to 250 and dark strokes 90 below the paper: the
// threshold follows the local mean, so every stroke pixel is black and all paper white.
TEST(WallisFilter, BinarizedPageScan) {
    const int32_t W = 120, H = 80;
    TVLBitmap page(W, H, vl24RGB);
    auto paper = [&](int32_t x) { return 150 + x * 100 / (W - 1); };
    auto stroke = [](int32_t x, int32_t y) {
        return (x % 20 >= 8 && x % 20 <= 10 && y >= 20 && y < 60) || (y == 40 && x >= 10);
    };
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            const uint8_t v = uint8_t(paper(x) - (stroke(x, y) ? 90 : 0));
            page.SetPixels_vl24RGB(x, y, TRGB{v, v, v});
        }
    _VLWallisFilter(page, 20, 20, 60, 100, 1, 80, 100, true, nullptr, nullptr);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
            ASSERT_EQ(page.GetPixels_vl24RGB(x, y).g, stroke(x, y) ? 0 : 255) << x << "," << y;
}

TEST(WallisFilter, TinyImagesAndComponent) {
    for (auto [w, h] : {std::pair{1, 1}, std::pair{10, 10}, std::pair{3, 50}}) {
        TVLBitmap b(w, h, vl24RGB);
        b.Fill(0x646464);
        _VLWallisFilter(b, 50, 50, 80, 60, 2, 100, 50, false, nullptr, nullptr);
        EXPECT_EQ(b.GetPixels_vl24RGB(0, 0).g, 204) << w << "x" << h;
    }
    TVLBitmap work(30, 30, vl24RGB);
    work.Fill(0x646464);
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(&work);
    proctest::FinishLog log(proc);
    proc.WallisFilter(10, 10, 80, 60, 2, 100, 50, false);
    EXPECT_EQ(work.GetPixels_vl24RGB(15, 15).g, 204);
    EXPECT_EQ(proc.GetUndoCaptions(0), "WallisFilter");
    EXPECT_EQ(log.Finishes(), 1);
}

}  // namespace
}  // namespace velbrin
