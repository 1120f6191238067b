#include "imaging/proc/vlshadow.h"

#include <gtest/gtest.h>

#include <climits>

#include "imaging/core/vlbitmap.h"
#include "imaging/proc/velbrinproc.h"
#include "tests/imaging/proc/proctestsupport.h"

namespace velbrin {
namespace {

const TRGB kRed{0, 0, 255};

// 30 x 30 red, opaque inside the circle of radius 10 about (15, 15), transparent outside.
void DrawCircle(TVLBitmap& B) {
    B.Allocate(30, 30, vl24RGB);
    B.Fill(0x0000FF);
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 30; ++x) B.SetAlpha(x, y, (x - 15) * (x - 15) + (y - 15) * (y - 15) <= 100 ? 255 : 0);
}

bool InCircle(int32_t x, int32_t y, int32_t cx, int32_t cy) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= 100; }

TEST(SoftShadow, GrowsAndDrawsTheShadowBehind) {
    TVLBitmap b;
    DrawCircle(b);
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(&b);
    proctest::FinishLog log(proc);
    proc.AddSoftShadow(3, 4, 4, true, 0);
    // m = 2 * 4 + Trunc(5 * 3) = 23; the old image sits at (11, 11).
    ASSERT_EQ(b.GetWidth(), 53);
    ASSERT_EQ(b.GetHeight(), 53);
    for (int32_t y = 0; y < 53; ++y)
        for (int32_t x = 0; x < 53; ++x)
            if (InCircle(x, y, 26, 26)) {
                ASSERT_EQ(b.GetPixels_vl24RGB(x, y), kRed);
                ASSERT_EQ(b.GetAlpha(x, y), 255);
            } else if (b.GetAlpha(x, y) != 0) {
                ASSERT_EQ(b.GetPixels_vl24RGB(x, y), (TRGB{0, 0, 0})) << x << "," << y;
            }
    // The shadow lies 4 pixels right and down: strong below right of the circle, faint above left.
    EXPECT_GT(b.GetAlpha(35, 35), 200);
    EXPECT_LT(b.GetAlpha(17, 17), 20);
    EXPECT_EQ(b.GetAlpha(0, 0), 0);
    EXPECT_EQ(b.GetAlpha(52, 52), 0);
    EXPECT_EQ(proc.GetUndoCaptions(0), "AddSoftShadow");
    EXPECT_EQ(log.Finishes(), 1);
}

TEST(SoftShadow, OffsetsBeyondThirtyTwoBitsChangeNothing) {
    TVLBitmap b;
    DrawCircle(b);
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(&b);
    proc.AddSoftShadow(1, INT32_MAX, 0, true, 0);
    proc.AddSoftShadow(1, 0, INT32_MIN, false, 0);
    EXPECT_EQ(b.GetWidth(), 30);
    EXPECT_EQ(b.GetAlpha(0, 0), 0);
    EXPECT_EQ(VLShadowMargin(1e300, 0, 0), -1);
}

TEST(InnerShadow, DarkensEdgesOppositeTheOffset) {
    TVLBitmap b(40, 40, vl24RGB);
    b.Fill(0xFFFFFF);
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(&b);
    proc.AddInnerShadow(2, 3, 3, 0);
    EXPECT_LT(b.GetPixels_vl24RGB(0, 20).g, 200);  // left edge: the shadow came from the margin
    EXPECT_LT(b.GetPixels_vl24RGB(20, 0).g, 200);  // top edge
    // The right and bottom edges, 3 pixels further from the moved margin, darken far less.
    EXPECT_GT(b.GetPixels_vl24RGB(39, 20).g, b.GetPixels_vl24RGB(0, 20).g + 100);
    EXPECT_GT(b.GetPixels_vl24RGB(20, 39).g, b.GetPixels_vl24RGB(20, 0).g + 100);
    EXPECT_EQ(b.GetPixels_vl24RGB(20, 20).g, 255);
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 40; ++x) ASSERT_EQ(b.GetAlpha(x, y), 255);
    EXPECT_EQ(proc.GetUndoCaptions(0), "AddInnerShadow");
    // A channel moves to the shadow colour by floor((shadow - c) (255 - t) / 256): a darkened
    // white pixel and its red shadow twin lose the same amount, the result never above 255.
    TVLBitmap red(40, 40, vl24RGB);
    red.Fill(0xFFFFFF);
    _VLAddInnerShadow(red, 2, 3, 3, TRGB{0, 0, 255}, nullptr, nullptr);
    EXPECT_EQ(red.GetPixels_vl24RGB(0, 20).g, b.GetPixels_vl24RGB(0, 20).g);
    EXPECT_EQ(red.GetPixels_vl24RGB(0, 20).r, 255);
}

TEST(SoftShadowRect, MarginAndShadowOutsideTheRectangle) {
    struct Case {
        double Radius;
        int32_t Ox, Oy, Want;
    };
    for (const Case c : {Case{0, 0, 0, 10}, Case{1.5, 2, -3, 13}, Case{0.1, 0, 0, 1}}) {
        TVLBitmap b(40, 40, vl24RGB);
        b.Fill(0x808080);
        for (int32_t y = 0; y < 40; ++y)
            for (int32_t x = 0; x < 40; ++x) b.SetAlpha(x, y, x >= 15 && x <= 24 && y >= 15 && y <= 24 ? 255 : 0);
        EXPECT_EQ(_VLAddSoftShadowRect(b, c.Radius, c.Ox, c.Oy, 15, 15, 24, 24), c.Want);
        EXPECT_EQ(b.GetAlpha(20, 20), 255);
        EXPECT_EQ(b.GetPixels_vl24RGB(20, 20).g, 0x80);
        if (c.Radius >= 1) {  // a visible shadow next to the rectangle, black
            EXPECT_GT(b.GetAlpha(25, 20), 0);
            EXPECT_EQ(b.GetPixels_vl24RGB(25, 20), (TRGB{0, 0, 0}));
        }
    }
}

TEST(SoftShadowRect2, StampsStayInsideTheArea) {
    for (int32_t size : {0, -4, 9, 40}) {
        TVLBitmap b(30, 30, vl24RGB);
        b.Fill(0x808080);
        for (int32_t y = 0; y < 30; ++y)
            for (int32_t x = 0; x < 30; ++x) b.SetAlpha(x, y, x >= 10 && x <= 19 && y >= 10 && y <= 19 ? 255 : 0);
        _VLAddSoftShadowRect2(b, size, 80, 25, -25, 10, 10, 19, 19);
        EXPECT_EQ(b.GetAlpha(15, 15), 255) << size;
        EXPECT_EQ(b.GetPixels_vl24RGB(15, 15).g, 0x80) << size;
    }
}

}  // namespace
}  // namespace velbrin
