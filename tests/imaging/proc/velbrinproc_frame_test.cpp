// The processing frame: undo entry, format gate, the bitmap handed to the worker and the copy back
// through the selection mask.
#include <gtest/gtest.h>

#include <memory>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlheadlessview.h"
#include "imaging/core/vlmask.h"
#include "imaging/proc/velbrinproc.h"
#include "tests/imaging/core/bitmapstorage.h"
#include "tests/imaging/proc/proctestsupport.h"

namespace velbrin {
namespace {

using proctest::MakeRGB;
using proctest::PatternColor;
using proctest::SameImage;

using proctest::SelectingProc;

// The braces fill blue, green and red in that order. As 255 is odd, no channel value is its own
// inverse, so an inverted pixel differs from its source in every channel.
TRGB Inverted(TRGB c) { return TRGB{uint8_t(255 - c.b), uint8_t(255 - c.g), uint8_t(255 - c.r)}; }

// The worker of the tests: inverts every pixel of the rectangle.
void InvertRect(TVLBitmap& B, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    // x2 and y2 lie one past the last column and row, the way the frame hands them out: a box 20
    // wide is visited as columns 0 to 19.
    for (int32_t y = y1; y < y2; ++y)
        for (int32_t x = x1; x < x2; ++x) B.SetPixels_vl24RGB(x, y, Inverted(B.GetPixels_vl24RGB(x, y)));
}

// Runs its tests under both values of the storage switch; false keeps new bitmaps in memory. The
// scope is a member, so it is set up before a test body starts and ends after the bitmaps declared
// in that body have gone.
class ProcFrame : public ::testing::TestWithParam<bool> {
protected:
    storagetest::StorageScope FScope{GetParam()};
};

TEST_P(ProcFrame, WithoutSelectionTheWorkerGetsTheWholeWorkingBitmap) {
    auto b = MakeRGB(9, 7);
    TVLHeadlessView view(nullptr);
    view.SetExternalBitmap(b.get());
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVelbrin(&view);
    const int32_t updates = view.UpdateCount();
    int32_t x1, y1, x2, y2;
    TVLBitmap* work = nullptr;
    TVLMask* mask = nullptr;
    ASSERT_TRUE(proc.BeginImageProcessing({vl24RGB}, x1, y1, x2, y2, "Invert", work, mask));
    // No selection means no copy: the worker writes straight into the attached bitmap, and there
    // is no mask to blend through afterwards.
    EXPECT_EQ(work, b.get());
    EXPECT_EQ(mask, nullptr);
    EXPECT_EQ((std::array<int32_t, 4>{x1, y1, x2, y2}), (std::array<int32_t, 4>{0, 0, 9, 7}));
    InvertRect(*work, x1, y1, x2, y2);
    proc.EndImageProcessing(work, mask);
    EXPECT_EQ(b->GetPixels_vl24RGB(8, 6), Inverted(PatternColor(8, 6, 0)));
    EXPECT_EQ(view.UpdateCount(), updates + 1);
    EXPECT_EQ(proc.GetUndoCaptions(0), "Invert");
}

TEST_P(ProcFrame, RectangularSelectionGetsABoxAndOnlySelectedPixelsChange) {
    auto b = MakeRGB(50, 60);
    TVLMask mask;
    mask.AllocateBits(50, 60, 1);
    // Both ends are inclusive: columns 10 to 29 and rows 20 to 39 make a box of 20 by 20.
    for (int32_t y = 20; y <= 39; ++y) mask.DrawHorizontalLine(1, 10, y, 29);
    // Follows the drawn lines, before the box is read. The tests that build a mask with SetPixel
    // alone do without this call.
    mask.SyncRect();
    SelectingProc proc(nullptr);
    proc.SetAttachedVLBitmap(b.get());
    proc.Selection = &mask;
    int32_t x1, y1, x2, y2;
    TVLBitmap* work = nullptr;
    TVLMask* m = nullptr;
    ASSERT_TRUE(proc.BeginImageProcessing({vl24RGB}, x1, y1, x2, y2, "Invert", work, m));
    ASSERT_NE(work, b.get());
    EXPECT_EQ(m, &mask);
    EXPECT_EQ(work->GetWidth(), 20);
    EXPECT_EQ(work->GetHeight(), 20);
    // The rectangle is in box coordinates, not image ones. Box pixel (x, y) stands for image pixel
    // (x + 10, y + 20), so (19, 19) is (29, 39).
    EXPECT_EQ((std::array<int32_t, 4>{x1, y1, x2, y2}), (std::array<int32_t, 4>{0, 0, 20, 20}));
    EXPECT_EQ(work->GetPixels_vl24RGB(0, 0), PatternColor(10, 20, 0));  // the box, copied
    EXPECT_EQ(work->GetPixels_vl24RGB(19, 19), PatternColor(29, 39, 0));
    InvertRect(*work, x1, y1, x2, y2);
    proc.EndImageProcessing(work, m);
    // Walks the whole image, so a copy back that is shifted or one pixel too wide shows up as well
    // as one that misses a selected pixel.
    for (int32_t y = 0; y < 60; ++y)
        for (int32_t x = 0; x < 50; ++x) {
            const bool selected = x >= 10 && x <= 29 && y >= 20 && y <= 39;
            const TRGB want = selected ? Inverted(PatternColor(x, y, 0)) : PatternColor(x, y, 0);
            ASSERT_EQ(b->GetPixels_vl24RGB(x, y), want) << x << "," << y;
        }
}

// An elliptic selection: the box's corners lie outside it and keep their values although the
// worker changed them in its box.
TEST_P(ProcFrame, EllipticSelectionKeepsTheCornersOfItsBox) {
    auto b = MakeRGB(30, 20);
    TVLMask mask;
    mask.AllocateBits(30, 20, 1);
    // The ellipse covers columns 5 to 24 and rows 4 to 15. For the box corner (5, 4) the sum below
    // is 9.5 * 9.5 / 100 + 5.5 * 5.5 / 36, about 0.90 + 0.84 = 1.74. That is above 1, so the
    // corner is in the box but not selected.
    const double cx = 14.5, cy = 9.5, a = 10, r = 6;  // axes 10 and 6 around the centre
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 30; ++x)
            if ((x - cx) * (x - cx) / (a * a) + (y - cy) * (y - cy) / (r * r) <= 1) mask.SetPixel(x, y, 1);
    SelectingProc proc(nullptr);
    proc.SetAttachedVLBitmap(b.get());
    proc.Selection = &mask;
    int32_t x1, y1, x2, y2;
    TVLBitmap* work = nullptr;
    TVLMask* m = nullptr;
    ASSERT_TRUE(proc.BeginImageProcessing({vl24RGB}, x1, y1, x2, y2, "Invert", work, m));
    InvertRect(*work, x1, y1, x2, y2);
    proc.EndImageProcessing(work, m);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 30; ++x) {
            const TRGB want = mask.GetPixel(x, y) ? Inverted(PatternColor(x, y, 0)) : PatternColor(x, y, 0);
            ASSERT_EQ(b->GetPixels_vl24RGB(x, y), want) << x << "," << y;
        }
    EXPECT_EQ(b->GetPixels_vl24RGB(mask.X1, mask.Y1), PatternColor(mask.X1, mask.Y1, 0));  // a corner
}

// An 8-bit mask weighs the worker's result by its strength m: d + floor((s - d) * m / 256).
TEST_P(ProcFrame, EightBitMaskBlendsByStrength) {
    TVLBitmap b(4, 1, vl8g);
    // Here d is 100 everywhere and the worker's s will be 200, so each result is 100 plus the
    // mask's share of 100. Column 0 gets no strength and lies outside the box.
    b.Fill(100);
    TVLMask mask;
    mask.AllocateBits(4, 1, 8);
    mask.SetPixel(1, 0, 128);
    mask.SetPixel(2, 0, 255);
    mask.SetPixel(3, 0, 64);
    SelectingProc proc(nullptr);
    proc.SetAttachedVLBitmap(&b);
    proc.Selection = &mask;
    int32_t x1, y1, x2, y2;
    TVLBitmap* work = nullptr;
    TVLMask* m = nullptr;
    ASSERT_TRUE(proc.BeginImageProcessing({vl8g}, x1, y1, x2, y2, "Set", work, m));
    ASSERT_EQ(work->GetWidth(), 3);  // the box is columns 1..3
    for (int32_t x = x1; x < x2; ++x) work->SetPixels_vl8(x, 0, 200);
    proc.EndImageProcessing(work, m);
    EXPECT_EQ(b.GetPixels_vl8(0, 0), 100);
    EXPECT_EQ(b.GetPixels_vl8(1, 0), 150);  // 100 + 100 * 128 / 256
    // The formula alone gives 100 + floor(100 * 255 / 256) = 199, so strength 255 has to be a
    // plain copy to reach 200.
    EXPECT_EQ(b.GetPixels_vl8(2, 0), 200);  // full strength copies exactly
    EXPECT_EQ(b.GetPixels_vl8(3, 0), 125);  // 100 + 100 * 64 / 256
}

TEST_P(ProcFrame, AlphaComesBackThroughTheMaskOnlyWhenNotFull) {
    TVLMask mask;
    mask.AllocateBits(6, 6, 1);
    for (int32_t y = 1; y <= 4; ++y) mask.DrawHorizontalLine(1, 1, y, 4);
    // The box stays columns and rows 1 to 4, since row 1 keeps columns 2 to 4 and column 1 keeps
    // rows 2 to 4. The worker therefore writes pixel (1, 1) in its box, but that value must not
    // come back.
    mask.SetPixel(1, 1, 0);  // a hole in the box's corner
    mask.SyncRect();

    // A worker writing alpha values below 255.
    {
        auto b = MakeRGB(6, 6);
        SelectingProc proc(nullptr);
        proc.SetAttachedVLBitmap(b.get());
        proc.Selection = &mask;
        int32_t x1, y1, x2, y2;
        TVLBitmap* work = nullptr;
        TVLMask* m = nullptr;
        ASSERT_TRUE(proc.BeginImageProcessing({vl24RGB}, x1, y1, x2, y2, "Fade", work, m));
        for (int32_t y = y1; y < y2; ++y)
            for (int32_t x = x1; x < x2; ++x) work->SetAlpha(x, y, 70);
        proc.EndImageProcessing(work, m);
        // Asked before GetAlphaChannel, which the tests also call on bitmaps that have no channel
        // yet in order to get one.
        ASSERT_TRUE(b->GetHasAlphaChannel());
        EXPECT_FALSE(b->GetAlphaChannel()->Full);
        for (int32_t y = 0; y < 6; ++y)
            for (int32_t x = 0; x < 6; ++x)
                EXPECT_EQ(b->GetAlpha(x, y), mask.GetPixel(x, y) ? 70 : 255) << x << "," << y;
    }
    // A worker whose alpha stays opaque leaves the working bitmap without an alpha channel.
    {
        auto b = MakeRGB(6, 6);
        SelectingProc proc(nullptr);
        proc.SetAttachedVLBitmap(b.get());
        proc.Selection = &mask;
        int32_t x1, y1, x2, y2;
        TVLBitmap* work = nullptr;
        TVLMask* m = nullptr;
        ASSERT_TRUE(proc.BeginImageProcessing({vl24RGB}, x1, y1, x2, y2, "Touch", work, m));
        // Asks the box for its channel but writes no value, so the channel stays opaque and holds
        // nothing that the image lacks.
        work->GetAlphaChannel();
        proc.EndImageProcessing(work, m);
        EXPECT_FALSE(b->GetHasAlphaChannel());
    }
}

TEST_P(ProcFrame, PaletteImagesKeepTheirPaletteInTheBox) {
    TVLBitmap b(5, 5, vl8p);
    // Each entry has its own colour, so reading index 3 through a missing or different palette
    // would not give blue 3, green 252, red 7.
    for (int i = 0; i < 256; ++i) b.SetPalette(i, TRGB{uint8_t(i), uint8_t(255 - i), 7});
    b.Fill(3);
    TVLMask mask;
    mask.AllocateBits(5, 5, 1);
    mask.SetPixel(2, 2, 1);
    SelectingProc proc(nullptr);
    proc.SetAttachedVLBitmap(&b);
    proc.Selection = &mask;
    int32_t x1, y1, x2, y2;
    TVLBitmap* work = nullptr;
    TVLMask* m = nullptr;
    ASSERT_TRUE(proc.BeginImageProcessing({vl8p}, x1, y1, x2, y2, "Look", work, m));
    EXPECT_EQ(work->GetPixels(0, 0), (TRGB{3, 252, 7}));
    proc.EndImageProcessing(work, m);
}

INSTANTIATE_TEST_SUITE_P(Storage, ProcFrame, ::testing::Bool(), storagetest::StorageName);

// The undo entry is taken before the gate: it holds the image in its format before conversion,
// and it is taken even when the gate then refuses.
TEST(ProcFrameGate, UndoComesFirstThenTheGate) {
    TVLBitmap b(4, 4, vl8p);
    b.SetPalette(5, TRGB{1, 2, 3});
    b.Fill(5);
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(&b);
    int32_t x1, y1, x2, y2;
    TVLBitmap* work = nullptr;
    TVLMask* m = nullptr;
    // vl8p is not in the allowed set, so the gate converts b itself after the undo entry was
    // taken. In the reverse order, Undo would bring back a vl24RGB image without its palette.
    ASSERT_TRUE(proc.BeginImageProcessing({vl24RGB}, x1, y1, x2, y2, "Op", work, m));
    EXPECT_EQ(b.GetPixelFormat(), vl24RGB);
    proc.EndImageProcessing(work, m);
    proc.Undo();
    EXPECT_EQ(b.GetPixelFormat(), vl8p);
    EXPECT_EQ(b.GetPixels_vl8(3, 3), 5);
    EXPECT_EQ(b.GetPalette(5), (TRGB{1, 2, 3}));

    // Empties the stack first, so the caption found below can only come from the refused call.
    proc.ClearAllUndo();
    proc.SetAutoConvertFormat(false);
    EXPECT_FALSE(proc.BeginImageProcessing({vl24RGB}, x1, y1, x2, y2, "Refused", work, m));
    EXPECT_EQ(b.GetPixelFormat(), vl8p);
    EXPECT_EQ(proc.GetUndoCaptions(0), "Refused");
}

TEST(ProcFrameGate, AnalysisSavesNoUndoAndUpdatesNothing) {
    auto b = MakeRGB(8, 8);
    TVLMask mask;
    mask.AllocateBits(8, 8, 1);
    mask.SetPixel(3, 4, 1);
    TVLHeadlessView view(nullptr);
    view.SetExternalBitmap(b.get());
    SelectingProc proc(nullptr);
    proc.SetAttachedVelbrin(&view);
    proc.Selection = &mask;
    const int32_t updates = view.UpdateCount();
    int32_t x1, y1, x2, y2;
    TVLBitmap* ana = nullptr;
    TVLMask* m = nullptr;
    ASSERT_TRUE(proc.BeginImageAnalysis({vl24RGB}, x1, y1, x2, y2, ana, m));
    ASSERT_EQ(ana->GetWidth(), 1);
    EXPECT_EQ(ana->GetPixels_vl24RGB(0, 0), PatternColor(3, 4, 0));
    ana->SetPixels_vl24RGB(0, 0, TRGB{0, 0, 0});  // not copied back
    // Takes the box without a mask, so the black pixel written above is dropped and image pixel
    // (3, 4) keeps its colour.
    proc.EndImageAnalysis(ana);
    EXPECT_EQ(b->GetPixels_vl24RGB(3, 4), PatternColor(3, 4, 0));
    EXPECT_EQ(proc.GetUndoCount(), 0);
    EXPECT_EQ(view.UpdateCount(), updates);
}

}  // namespace
}  // namespace velbrin
