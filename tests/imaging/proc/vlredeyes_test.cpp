#include "imaging/proc/vlredeyes.h"

#include <gtest/gtest.h>

#include "imaging/core/vlbitmap.h"
#include "imaging/proc/velbrinproc.h"
#include "tests/imaging/proc/proctestsupport.h"

namespace velbrin {
namespace {

// Worked by hand (r, g, b):
// - (100, 100, 100): t = 0.5, kept.
// - (200, 40, 40): q = 1, t = 2.5, l = 0, m = 0: (0, 30, 20).
// - (100, 1, 4): g < 2, q = sqrt(4) = 2 limited to 1.5, t = 30: (0, Round(0.75) = 1, 2).
// - (150, 100, 100): t = 0.75, l = 0.9625, m = 0.92640625: (Round(138.96) = 139, Round(98.16) = 98,
//   Round(96.32) = 96).
// - (140, 100, 100): t = 0.7 exactly, kept.
// - (2, 0, 0): g < 2, q = sqrt(0) limited to 0.5, t = 2 * 0.5 = 1, l = 0.775, m = 0.600625:
//   (Round(1.20) = 1, 0, 0).
TEST(RemoveRedEyes, HandWorkedPixels) {
    struct Case {
        TRGB In, Want;
    };
    const Case cases[] = {
        {{100, 100, 100}, {100, 100, 100}}, {{40, 40, 200}, {20, 30, 0}},       {{4, 1, 100}, {2, 1, 0}},
        {{100, 100, 150}, {96, 98, 139}},   {{100, 100, 140}, {100, 100, 140}}, {{0, 0, 2}, {0, 0, 1}},
    };
    TVLBitmap b(6, 1, vl24RGB);
    for (int32_t i = 0; i < 6; ++i) b.SetPixels_vl24RGB(i, 0, cases[i].In);
    _VLRemoveRedEyes(b, 0, 0, 6, 1, nullptr, nullptr);
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(b.GetPixels_vl24RGB(i, 0), cases[i].Want) << i;
}

TEST(RemoveRedEyes, RectangleAndComponent) {
    TVLBitmap b(4, 3, vl24RGB);
    b.Fill(0x2828C8);  // TColor 0x00BBGGRR: red 200, green 40, blue 40
    _VLRemoveRedEyes(b, 1, 1, 3, 2, nullptr, nullptr);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x)
            EXPECT_EQ(b.GetPixels_vl24RGB(x, y).r, (x >= 1 && x < 3 && y == 1) ? 0 : 200) << x << "," << y;
    TVLBitmap work(5, 5, vl24RGB);
    work.Fill(0x2828C8);
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(&work);
    proctest::FinishLog log(proc);
    proc.RemoveRedEyes();
    EXPECT_EQ(work.GetPixels_vl24RGB(4, 4), (TRGB{20, 30, 0}));
    EXPECT_EQ(proc.GetUndoCaptions(0), "RemoveRedEyes");
    EXPECT_EQ(log.Finishes(), 1);
}

}  // namespace
}  // namespace velbrin
