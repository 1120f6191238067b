// The component's page analysis, comparison, noise removal and frequency-domain methods: format
// gate, selection, undo entries and finish events around the workers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmask.h"
#include "imaging/proc/velbrinproc.h"
#include "imaging/proc/vlrotate.h"
#include "tests/imaging/proc/proctestsupport.h"

namespace velbrin {
namespace {

using proctest::FinishLog;
using proctest::MakeRGB;
using proctest::SameImage;

using proctest::SelectingProc;

// A black vl1g bitmap with white pixels at the given places.
std::unique_ptr<TVLBitmap> BlackWith(int32_t W, int32_t H, const std::vector<std::pair<int, int>>& White) {
    auto b = std::make_unique<TVLBitmap>();
    b->Allocate(W, H, vl1g);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) b->SetPixels_vl1g(x, y, false);
    for (auto [x, y] : White) b->SetPixels_vl1g(x, y, true);
    return b;
}

// Horizontal black lines on white, as text lines lie on an upright page.
std::unique_ptr<TVLBitmap> LinedPage(int32_t W, int32_t H) {
    auto b = std::make_unique<TVLBitmap>();
    b->Allocate(W, H, vl1g);
    // True is white. On a 120 x 90 page the black lines lie at y = 5, 15, ... 85 and run from x =
    // 13 to 107, leaving white margins at both sides.
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) b->SetPixels_vl1g(x, y, !(y % 10 == 5 && x > W / 10 && x < W - W / 10));
    return b;
}

// ------------------------------------------------------------------ noise removal

TEST(ProcNoise, RemoveIsolatedPixels) {
    // One lone white pixel at (2, 2) and a touching pair at (5, 3) and (6, 3): the first must go,
    // while the pair must survive because each of its pixels has a neighbour.
    auto b = BlackWith(8, 6, {{2, 2}, {5, 3}, {6, 3}});
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(b.get());
    FinishLog log(proc);
    proc.RemoveIsolatedPixels(1, 0);  // nothing at all
    EXPECT_EQ(proc.GetUndoCount(), 0);
    EXPECT_TRUE(log.Events.empty());
    proc.RemoveIsolatedPixels(1, 1);
    EXPECT_FALSE(b->GetPixels_vl1g(2, 2));
    EXPECT_TRUE(b->GetPixels_vl1g(5, 3));
    EXPECT_EQ(proc.GetUndoCaptions(0), "RemoveIsolatedPixels");
    EXPECT_EQ(log.Finishes(), 1);
}

// Runs the same noise removal first under a mask and then without one. The pixel at (9, 4) is as
// isolated as the one at (3, 4), so its survival of the first run can only come from the mask, and
// its removal in the last run proves that it was removable.
TEST(ProcNoise, RemoveNoiseHonoursTheSelection) {
    // Lone white pixels in both halves; the mask selects the left half only.
    auto b = BlackWith(12, 8, {{3, 4}, {9, 4}});
    TVLMask mask;
    mask.AllocateBits(12, 8, 1);
    for (int32_t y = 0; y < 8; ++y) mask.DrawHorizontalLine(1, 0, y, 5);
    // SelectingProc hands out the mask's X1 to Y2 as the selected rectangle, so they have to match
    // the drawn lines before the component asks. Columns 0 to 5 and rows 0 to 7 become the
    // exclusive corner (6, 8).
    mask.SyncRect();
    SelectingProc proc(nullptr);
    proc.SetAttachedVLBitmap(b.get());
    // Only a pointer is kept, so the mask has to outlive its use by the component.
    proc.Selection = &mask;
    FinishLog log(proc);
    proc.RemoveNoise(1, false);
    EXPECT_FALSE(b->GetPixels_vl1g(3, 4));
    EXPECT_TRUE(b->GetPixels_vl1g(9, 4));
    EXPECT_EQ(proc.GetUndoCount(), 1);
    EXPECT_EQ(proc.GetUndoCaptions(0), "RemoveNoise");
    EXPECT_EQ(log.Finishes(), 1);

    proc.Selection = nullptr;
    proc.RemoveNoise(0, false);  // no passes: nothing
    EXPECT_EQ(proc.GetUndoCount(), 1);
    proc.RemoveNoise(1, false);
    EXPECT_FALSE(b->GetPixels_vl1g(9, 4));
}

// A colour bitmap with automatic conversion switched off is refused by RemoveNoise. The refusal
// has to come before the undo entry is saved and before any progress is reported, otherwise a call
// that did nothing would leave traces.
TEST(ProcNoise, GateRefusalChangesNothing) {
    auto b = MakeRGB(6, 6);
    TVLBitmap before;
    before.Assign(b.get());
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(b.get());
    proc.SetAutoConvertFormat(false);
    FinishLog log(proc);
    proc.RemoveNoise(2, false);
    EXPECT_TRUE(SameImage(*b, before));
    EXPECT_EQ(proc.GetUndoCount(), 0);
    EXPECT_TRUE(log.Events.empty());
}

// ------------------------------------------------------------------ page analysis

TEST(ProcAnalysis, OrientationOfAPageAndOfItTurned) {
    auto page = LinedPage(120, 90);
    TVLBitmap turned;
    // The turned page is 90 wide and 120 high, with its text lines running vertically.
    _Rot90Ex(*page, turned);
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(page.get());
    EXPECT_EQ(proc.CalcOrientation(), 0);
    proc.SetAttachedVLBitmap(&turned);
    EXPECT_EQ(proc.CalcOrientation(), 90);
    // The fine search through the component: the page on its side straightens a quarter turn
    // clockwise, which is tried first.
    EXPECT_EQ(proc.SkewDetectionFine(0, 90, 400, true), -90);
    // Without a bitmap the answer is 0, the same as for an upright page, so a caller cannot tell
    // the two apart by the result.
    proc.SetAttachedVLBitmap(nullptr);
    EXPECT_EQ(proc.CalcOrientation(), 0);
}

TEST(ProcAnalysis, ProfilesOfTheSelection) {
    TVLBitmap b;
    b.Allocate(10, 6, vl24RGB);
    b.Fill(0);
    // Both corners are inclusive, so this covers columns 4 and 5 of row 1.
    b.FillRect(4, 1, 5, 1, 0xFFFFFF);  // two white pixels in row 1
    TVLMask mask;
    mask.AllocateBits(10, 6, 1);
    for (int32_t y = 1; y <= 3; ++y) mask.DrawHorizontalLine(1, 3, y, 6);
    mask.SyncRect();
    SelectingProc proc(nullptr);
    proc.SetAttachedVLBitmap(&b);
    proc.Selection = &mask;
    FinishLog log(proc);
    std::vector<int32_t> rows, columns;
    // The last two arguments are the heights to which the largest row and the largest column are
    // scaled. Inside the box row 1 holds two white pixels, the highest row sum, and becomes 100;
    // columns 4 and 5 hold one each, the highest column sum, and both become 50. The results are
    // indexed from the corner of the box, not of the image.
    proc.CalcDensityHistogram(rows, columns, 100, 50);
    EXPECT_EQ(rows, (std::vector<int32_t>{100, 0, 0}));        // rows 1..3 of the box
    EXPECT_EQ(columns, (std::vector<int32_t>{0, 50, 50, 0}));  // columns 3..6
    EXPECT_EQ(log.Finishes(), 1);
    EXPECT_EQ(proc.GetUndoCount(), 0);
}

// With conversion switched off, a grey image gets an answer that means "no correction" instead of
// an error. For the fine search that is the start angle handed in, hence 1.25 here: a start of 0
// could not be told from a fixed 0. The last check makes sure that the refusal did not convert the
// bitmap on the way.
TEST(ProcAnalysis, RefusedGateGivesTheNeutralAnswers) {
    TVLBitmap grey;
    grey.Allocate(40, 30, vl8g);
    grey.Fill(0);
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(&grey);
    proc.SetAutoConvertFormat(false);
    EXPECT_EQ(proc.SkewDetection(0, 20, 0.5, false), 0);
    EXPECT_EQ(proc.SkewDetectionFine(1.25, 0.5, 10, true), 1.25);
    EXPECT_EQ(grey.GetPixelFormat(), vl8g);
}

// ------------------------------------------------------------------ comparison

TEST(ProcCompare, EqualityAndSimilarity) {
    auto b = MakeRGB(8, 5);
    TVLBitmap same, other;
    same.Assign(b.get());
    other.Assign(b.get());
    // The pattern has {21, 33, 31} at (3, 3), so this one black pixel is a small but certain
    // difference.
    other.SetPixels_vl24RGB(3, 3, TRGB{0, 0, 0});
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(b.get());
    FinishLog log(proc);
    double f[10];
    // A value that no comparison of these images should give, so the zeros checked next must have
    // been written by the call. It is filled in again before the size mismatch, where the old
    // values have to remain.
    std::fill(std::begin(f), std::end(f), -7.0);
    EXPECT_TRUE(proc.ComputeImageEquality(same, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9]));
    for (double v : f) EXPECT_EQ(v, 0.0);
    EXPECT_FALSE(proc.ComputeImageEquality(other, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9]));
    EXPECT_GT(f[7], 0);  // largest absolute error
    // Equal or not, a comparison that was carried out finishes once.
    EXPECT_EQ(log.Finishes(), 2);

    // A mismatch writes nothing and finishes nothing.
    auto smaller = MakeRGB(8, 4);
    std::fill(std::begin(f), std::end(f), -7.0);
    EXPECT_FALSE(proc.ComputeImageEquality(*smaller, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9]));
    for (double v : f) EXPECT_EQ(v, -7.0);
    EXPECT_EQ(log.Finishes(), 2);

    EXPECT_EQ(proc.CompareWith(same, nullptr), 1.0);
    EXPECT_LT(proc.CompareWith(other, nullptr), 1.0);
    EXPECT_EQ(log.Finishes(), 4);
}

// ------------------------------------------------------------------ frequency domain

TEST(ProcFourier, SizesOfTheTransformedPicture) {
    // A requested size of -1 is worked out from the other one, or taken from the working image
    // when both are -1. For {50, -1} the height is 40 * 50 / 100 = 20. The transform's side is the
    // smallest power of two that holds the longer side: 64 for 50 x 20, 128 for 100 x 40.
    struct Case {
        int32_t NewWidth, NewHeight, WantWidth, WantHeight, WantSide;
    };
    const Case cases[] = {
        {-1, -1, 100, 40, 128},                                          // the working image itself
        {50, -1, 50, 20, 64},                                            // follows the aspect ratio
        {-1, 10, 25, 10, 32},   {30, 30, 30, 30, 32}, {1, -1, 1, 1, 1},  // a side computed as 0 becomes 1
        {0, 0, 1, 1, 1},
    };
    auto b = MakeRGB(100, 40);
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(b.get());
    for (const Case& c : cases) {
        std::unique_ptr<TVLFtImage> ft = proc.FTCreateImage(vlitGrayscale, c.NewWidth, c.NewHeight);
        ASSERT_TRUE(ft) << c.NewWidth << "," << c.NewHeight;
        EXPECT_EQ(ft->SourceWidth(), c.WantWidth);
        EXPECT_EQ(ft->SourceHeight(), c.WantHeight);
        EXPECT_EQ(ft->ComplexSize(), c.WantSide);
    }
    // One past the largest side throws rather than being reduced to fit.
    EXPECT_THROW(proc.FTCreateImage(vlitRGB, VLFtMaxSide + 1, 1), EVLBitmapError);
    EXPECT_EQ(proc.GetUndoCount(), 0);
    // The scaling for the cases above must not touch the working image.
    EXPECT_EQ(b->GetWidth(), 100);
}

TEST(ProcFourier, DisplayAndConvertReplaceTheWorkingImage) {
    auto b = MakeRGB(20, 12);
    // Full black and full white sit at the ends of the range, where a result that strays slightly
    // outside after the way back would show as a large error unless it is clamped.
    b->SetPixels_vl24RGB(0, 0, TRGB{0, 0, 0});
    b->SetPixels_vl24RGB(1, 0, TRGB{255, 255, 255});
    TVLBitmap original;
    original.Assign(b.get());
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(b.get());
    FinishLog log(proc);
    std::vector<plat::TObject*> senders;
    proc.OnProgress = [&](plat::TObject* Sender, int) { senders.push_back(Sender); };
    std::unique_ptr<TVLFtImage> ft = proc.FTCreateImage(vlitRGB, -1, -1);
    ASSERT_TRUE(ft);
    // The address is still valid for comparison because moving a unique_ptr does not move the
    // object it owns.
    EXPECT_EQ(senders.front(), ft.get());  // the transform reports as itself
    EXPECT_EQ(senders.back(), &proc);      // the finish

    proc.FTDisplayFrom(*ft);
    // The display has the size of the transform, not of the picture: 20 x 12 needs a side of 32.
    EXPECT_EQ(b->GetWidth(), 32);
    EXPECT_EQ(b->GetHeight(), 32);
    // Works from ft, not from the displayed picture now in the bitmap, so the display step loses
    // nothing. ft also remembers the source size, which brings back 20 x 12.
    proc.FTConvertFrom(*ft);
    ASSERT_EQ(b->GetWidth(), 20);
    ASSERT_EQ(b->GetHeight(), 12);
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 20; ++x) {
            const TRGB p = original.GetPixels_vl24RGB(x, y), q = b->GetPixels_vl24RGB(x, y);
            // One level of difference is allowed for rounding on the way through the transform and
            // back.
            EXPECT_NEAR(p.r, q.r, 1);
            EXPECT_NEAR(p.g, q.g, 1);
            EXPECT_NEAR(p.b, q.b, 1);
        }
    EXPECT_EQ(proc.GetUndoCount(), 0);

    // The gate refuses a picture it may not convert.
    TVLBitmap grey;
    grey.Allocate(4, 4, vl8g);
    proc.SetAttachedVLBitmap(&grey);
    proc.SetAutoConvertFormat(false);
    EXPECT_EQ(proc.FTCreateImage(vlitRGB, -1, -1), nullptr);
}

}  // namespace
}  // namespace velbrin
