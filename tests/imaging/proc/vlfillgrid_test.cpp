// Fill, the mark grid and the pen marker: exact pixels of small pictures, the selection and the
// progress each reports.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmask.h"
#include "imaging/proc/velbrinproc.h"
#include "imaging/proc/vlfillgrid.h"
#include "tests/imaging/proc/proctestsupport.h"

namespace velbrin {
namespace {

using proctest::FinishLog;
using proctest::MakeRGB;
using proctest::PatternColor;

TRGB Rgb(uint8_t R, uint8_t G, uint8_t B) { return TRGB{B, G, R}; }

using proctest::SelectingProc;

// The pixels of B that differ from MakeRGB's pattern.
std::set<std::pair<int32_t, int32_t>> Changed(TVLBitmap& B) {
    std::set<std::pair<int32_t, int32_t>> out;
    for (int32_t y = 0; y < B.GetHeight(); ++y)
        for (int32_t x = 0; x < B.GetWidth(); ++x)
            if (!(B.GetPixels_vl24RGB(x, y) == PatternColor(x, y, 0))) out.insert({x, y});
    return out;
}

TEST(Fill, ColourOneBitAndOtherFormats) {
    auto b = MakeRGB(4, 3);
    TVelbrinProc proc(nullptr);
    FinishLog log(proc);
    proc.SetAttachedVLBitmap(b.get());
    proc.Fill(Rgb(1, 2, 3));
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(b->GetPixels_vl24RGB(x, y), Rgb(1, 2, 3));
    EXPECT_EQ(proc.GetUndoCaptions(0), "Fill");
    // Progress Trunc(100 / 2.5 x rows done): 40, 80, 120, then the finish pair.
    EXPECT_EQ(log.Events, (std::vector<std::string>{"P40", "P80", "P120", "P100", "F"}));

    // vl1g: red 0 clears, red not 0 sets, green and blue do not matter; no progress.
    auto bw = std::make_unique<TVLBitmap>(10, 2, vl1g);
    bw->Fill(255);
    proc.SetAttachedVLBitmap(bw.get());
    log.Events.clear();
    proc.Fill(Rgb(0, 255, 255));
    for (int32_t x = 0; x < 10; ++x) EXPECT_FALSE(bw->GetPixels_vl1g(x, 1));
    EXPECT_EQ(log.Events, (std::vector<std::string>{"P100", "F"}));
    proc.Fill(Rgb(1, 0, 0));
    for (int32_t x = 0; x < 10; ++x) EXPECT_TRUE(bw->GetPixels_vl1g(x, 0));

    // vl8g: unchanged, yet the undo entry and the finish events.
    auto grey = std::make_unique<TVLBitmap>(3, 3, vl8g);
    grey->Fill(9);
    proc.SetAttachedVLBitmap(grey.get());
    proc.ClearAllUndo();
    log.Events.clear();
    proc.Fill(Rgb(200, 200, 200));
    EXPECT_EQ(grey->GetPixels_vl8(2, 2), 9);
    EXPECT_EQ(grey->GetPixelFormat(), vl8g);
    EXPECT_EQ(proc.GetUndoCount(), 1);
    EXPECT_EQ(log.Finishes(), 1);
}

TEST(Fill, TheSelectionLimitsTheFill) {
    auto b = MakeRGB(6, 6);
    TVLMask mask;
    mask.AllocateBits(6, 6, 1);
    mask.SetPixel(1, 1, 1);
    mask.SetPixel(3, 2, 1);
    SelectingProc proc(nullptr);
    proc.SetAttachedVLBitmap(b.get());
    proc.Selection = &mask;
    proc.Fill(Rgb(250, 250, 250));
    EXPECT_EQ(Changed(*b), (std::set<std::pair<int32_t, int32_t>>{{1, 1}, {3, 2}}));
}

TEST(MarkGrid, PaintsEveryPeriodFromTheCorner) {
    struct Case {
        int32_t W, H, Distance;
        std::set<std::pair<int32_t, int32_t>> Want;
    };
    std::set<std::pair<int32_t, int32_t>> all;
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x) all.insert({x, y});
    const Case cases[] = {
        // Distance 3: period 4, x and y in {0, 4, 8}: nine pixels.
        {10, 10, 3, {{0, 0}, {4, 0}, {8, 0}, {0, 4}, {4, 4}, {8, 4}, {0, 8}, {4, 8}, {8, 8}}},
        {4, 3, 0, all},
        {5, 5, 10, {{0, 0}}},
        {5, 5, -1, {}},
    };
    for (const Case& k : cases) {
        auto b = MakeRGB(k.W, k.H);
        TVelbrinProc proc(nullptr);
        proc.SetAttachedVLBitmap(b.get());
        proc.PaintMark(k.Distance, Rgb(255, 255, 255));
        EXPECT_EQ(Changed(*b), k.Want) << "distance " << k.Distance;
        EXPECT_EQ(proc.GetUndoCaptions(0), "PaintMark");
    }
    // Under a selection the grid starts at the box's corner; only selected pixels change.
    auto b = MakeRGB(12, 12);
    TVLMask mask;
    mask.AllocateBits(12, 12, 1);
    for (int32_t y = 2; y <= 9; ++y) mask.DrawHorizontalLine(1, 3, y, 9);
    mask.SetPixel(7, 6, 0);
    mask.SyncRect();
    SelectingProc proc(nullptr);
    proc.SetAttachedVLBitmap(b.get());
    proc.Selection = &mask;
    FinishLog log(proc);
    proc.PaintMark(3, Rgb(255, 255, 255));
    EXPECT_EQ(Changed(*b), (std::set<std::pair<int32_t, int32_t>>{{3, 2}, {7, 2}, {3, 6}}));
    EXPECT_EQ(log.Events.size(), 10u);  // a progress per row of the 8-row box, then the finish pair
}

TEST(PenMarker, RecoloursMatchingPixelsInADisc) {
    const TRGB white = Rgb(255, 255, 255), red = Rgb(255, 0, 0);
    auto disc = [&](int32_t Width, int32_t Tolerance, TRGB Near) {
        auto b = std::make_unique<TVLBitmap>(21, 21, vl24RGB);
        for (int32_t y = 0; y < 21; ++y)
            for (int32_t x = 0; x < 21; ++x) b->SetPixels_vl24RGB(x, y, (x + y) % 2 ? white : Near);
        TVelbrinProc proc(nullptr);
        FinishLog log(proc);
        proc.SetAttachedVLBitmap(b.get());
        proc.PaintPenMarker(10, 10, Width, 0x0000FF /* red */, 0xFFFFFF /* white */, Tolerance);
        EXPECT_EQ(proc.GetUndoCount(), 0);
        EXPECT_TRUE(log.Events.empty());
        return b;
    };
    // Width 1: radius 0, the centre only; (10, 10) is not white (even sum), so nothing changes.
    auto one = disc(1, 0, Rgb(250, 250, 250));
    int32_t reds = 0;
    for (int32_t y = 0; y < 21; ++y)
        for (int32_t x = 0; x < 21; ++x) reds += one->GetPixels_vl24RGB(x, y) == red;
    EXPECT_EQ(reds, 0);
    // Width 9: rings of radius 1..4; tolerance 0 paints only exact white, tolerance 5 also the
    // (250, 250, 250) pixels. Nothing beyond radius 4 (rounded ring points stay within 4.5).
    for (int32_t tolerance : {0, 5}) {
        auto b = disc(9, tolerance, Rgb(250, 250, 250));
        int32_t painted = 0;
        for (int32_t y = 0; y < 21; ++y)
            for (int32_t x = 0; x < 21; ++x) {
                const TRGB p = b->GetPixels_vl24RGB(x, y);
                if (!(p == red)) continue;
                ++painted;
                const int32_t dx = x - 10, dy = y - 10;
                EXPECT_LE(dx * dx + dy * dy, 4 * 4 + 4 * 4 / 2) << x << "," << y;
                if (tolerance == 0) {
                    EXPECT_EQ((x + y) % 2, 1);
                }
            }
        EXPECT_GT(painted, 0);
        EXPECT_EQ(b->GetPixels_vl24RGB(10, 11), red);  // on ring 1
        EXPECT_EQ(b->GetPixels_vl24RGB(10, 10), tolerance ? red : Rgb(250, 250, 250));
    }
}

TEST(PenMarker, EdgesAlphaAndOutsidePositions) {
    auto b = std::make_unique<TVLBitmap>(5, 5, vl24RGB);
    b->Fill(0xFFFFFF);
    b->GetAlphaChannel()->Fill(10);
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(b.get());
    proc.PaintPenMarker(5, 0, 9, 0, 0xFFFFFF, 0);  // outside: nothing
    proc.PaintPenMarker(-1, 2, 9, 0, 0xFFFFFF, 0);
    EXPECT_EQ(b->GetPixels_vl24RGB(4, 0), Rgb(255, 255, 255));
    // At a corner with a huge pen: ring points are clamped into the picture, so every pixel is
    // reached, and painted pixels become opaque.
    proc.PaintPenMarker(0, 0, INT32_MAX, 0, 0xFFFFFF, 0);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 5; ++x) {
            EXPECT_EQ(b->GetPixels_vl24RGB(x, y), Rgb(0, 0, 0)) << x << "," << y;
            EXPECT_EQ(b->GetAlpha(x, y), 255);
        }
}

}  // namespace
}  // namespace velbrin
