// Rounded corners: which alpha values become 0, worked from the Bezier curves by hand.
#include <gtest/gtest.h>

#include <memory>

#include "imaging/core/vlbitmap.h"
#include "imaging/proc/velbrinproc.h"
#include "imaging/proc/vlroundimage.h"
#include "tests/imaging/proc/geometrysupport.h"
#include "tests/imaging/proc/proctestsupport.h"

namespace velbrin {
namespace {

TEST(RoundImage, CornersBecomeTransparentAndNothingElseChanges) {
    // RoundImage(20, 20) on 100 x 100. Top curve (0, 20), (0, 0), (20, 0), (20, 0) at t = 1/2 is
    // (10, 2.5) -> (10, 2): everything up to column 10, row 2 clears. At t = 1/40 it is
    // (0.04, 18.5) -> (0, 19). Bottom curve (100, 80), (100, 100), (80, 100), (80, 100) at t = 1/2
    // is (90, 97.5) -> (90, 98): from column 90, row 98 on. Each with its mirror in the other
    // corner of the same side. The pixel (10, 10) lies inside the curve.
    auto b = std::make_unique<TVLBitmap>(100, 100, vl24RGB);
    geomtest::FillPattern(*b, 4);
    auto before = std::make_unique<TVLBitmap>(100, 100, vl24RGB);
    geomtest::FillPattern(*before, 4);
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(b.get());
    proctest::FinishLog log(proc);
    proc.RoundImage(20, 20);
    EXPECT_EQ(proc.GetUndoCaptions(0), "RoundImage");
    EXPECT_EQ(log.Finishes(), 1);
    ASSERT_TRUE(b->GetHasAlphaChannel());
    for (auto [x, y] :
         {std::pair{0, 0}, {99, 0}, {0, 99}, {99, 99}, {10, 2}, {89, 2}, {0, 19}, {99, 19}, {90, 98}, {9, 98}})
        EXPECT_EQ(b->GetAlpha(x, y), 0) << x << "," << y;
    for (auto [x, y] : {std::pair{50, 0}, {0, 50}, {99, 50}, {50, 99}, {10, 10}, {89, 10}, {0, 22}, {50, 50}})
        EXPECT_EQ(b->GetAlpha(x, y), 255) << x << "," << y;
    EXPECT_FALSE(b->GetAlphaChannel()->Full);
    EXPECT_TRUE(proctest::SameImage(*b, *before));
}

TEST(RoundImage, NothingForZeroRadiiAndRadiiLargerThanThePictureStayInside) {
    TVLBitmap b(10, 6, vl8g);
    b.Fill(9);
    _VLRoundImage(b, 0, 5);
    _VLRoundImage(b, 5, -1);
    EXPECT_FALSE(b.GetHasAlphaChannel());
    _VLRoundImage(b, 1000, 1000);  // clears within the picture only
    ASSERT_TRUE(b.GetHasAlphaChannel());
    EXPECT_EQ(b.GetAlphaChannel()->GetWidth(), 10);
    EXPECT_EQ(b.GetAlpha(0, 0), 0);
}

}  // namespace
}  // namespace velbrin
