/*
 * Checks that a bitmap holder runs its maker callback lazily. Setting a maker only leaves it
 * pending, the first access runs it, and an assignment or reset before that access drops it unrun.
 */
#include "imaging/metadata/vlondemandbitmap.h"

#include <gtest/gtest.h>

#include <memory>

#include "imaging/core/vlbitmap.h"

namespace velbrin {
namespace {

TEST(OnDemandBitmap, TheMakerRunsOnceOnTheFirstLookAndOnlyThen) {
    TVLOnDemandBitmap B;
    EXPECT_EQ(B, nullptr);
    int Runs = 0;
    B.SetMaker([&Runs](TVLBitmap& Into) {
        ++Runs;
        EXPECT_TRUE(Into.IsEmpty());
        Into.Allocate(3, 2, vl24RGB);
    });
    EXPECT_TRUE(B.Pending());
    EXPECT_EQ(Runs, 0);
    // Testing the holder for truth is already a look, so the maker runs here and the accesses
    // below reuse its result.
    ASSERT_TRUE(B);
    EXPECT_EQ(B->GetWidth(), 3);
    EXPECT_EQ((*B).GetHeight(), 2);
    EXPECT_EQ(B.get()->GetWidth(), 3);
    EXPECT_EQ(Runs, 1);
    EXPECT_FALSE(B.Pending());
}

TEST(OnDemandBitmap, AHeldBitmapIsEmptiedForTheMakerAndAssignmentOrResetDropsIt) {
    TVLOnDemandBitmap B;
    B = std::make_unique<TVLBitmap>(5, 5, vl8g);
    TVLBitmap* Held = B.get();
    B.SetMaker([](TVLBitmap& Into) { EXPECT_TRUE(Into.IsEmpty()); });
    EXPECT_EQ(B.get(), Held);  // the same object, emptied by the look
    EXPECT_TRUE(B->IsEmpty());

    int Runs = 0;
    B.SetMaker([&Runs](TVLBitmap&) { ++Runs; });
    B = std::make_unique<TVLBitmap>(1, 1, vl8g);
    EXPECT_EQ(B->GetWidth(), 1);
    B.SetMaker([&Runs](TVLBitmap&) { ++Runs; });
    B.reset();
    EXPECT_EQ(B, nullptr);
    // The first maker was displaced by the assigned bitmap, the second by the reset.
    EXPECT_EQ(Runs, 0);
}

}  // namespace
}  // namespace velbrin
