#include "imaging/proc/vlconvolve.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmask.h"
#include "imaging/proc/velbrinproc.h"
#include "imaging/proc/vlfilterpresets.h"
#include "tests/imaging/proc/filterpeer.h"
#include "tests/imaging/proc/proctestsupport.h"

namespace velbrin {
namespace {

using filterpeer::Noise;
using proctest::SameImage;

TGraphFilter Kernel(std::array<int32_t, 9> V, int32_t Divisor) {
    TGraphFilter f;
    f.Values = V;
    f.Divisor = Divisor;
    return f;
}

void Filter24(TVLBitmap& B, const TGraphFilter& F) {
    TProgressRec progress;
    _ApplyFilter(B, F, 0, 0, B.GetWidth(), B.GetHeight(), progress);
}

// The filter's sample rule written out plainly: edge replication, |sum| div divisor, limited to 255.
uint8_t Expected(TVLBitmap& Src, const TGraphFilter& F, int32_t x, int32_t y, int32_t Channel) {
    const int32_t w = Src.GetWidth(), h = Src.GetHeight();
    int64_t sum = 0;
    for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx) {
            const int32_t sx = std::clamp(x + dx, 0, w - 1), sy = std::clamp(y + dy, 0, h - 1);
            const uint8_t* p = Src.GetScanLine(sy) + ptrdiff_t(sx) * 3;
            sum += int64_t(F.Values[size_t(dy + 1) * 3 + size_t(dx + 1)]) * p[Channel];
        }
    const int32_t d = F.Divisor == 0 ? 1 : F.Divisor;
    if (d < 0) return 0;
    return uint8_t(std::min<int64_t>(std::llabs(sum) / d, 255));
}

TEST(ApplyFilter, HandCases) {
    // A vertical step: columns 0..2 at 10, columns 3..5 at 200 (all channels).
    auto step = std::make_unique<TVLBitmap>(6, 4, vl24RGB);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 6; ++x) {
            const uint8_t v = x < 3 ? 10 : 200;
            step->SetPixels_vl24RGB(x, y, TRGB{v, v, v});
        }
    struct Case {
        const char* Name;
        TGraphFilter Filter;
        std::array<uint8_t, 6> Row;  // the expected values of any row, by column
    };
    const Case cases[] = {
        {"Identity", Kernel({0, 0, 0, 0, 1, 0, 0, 0, 0}, 1), {10, 10, 10, 200, 200, 200}},
        {"DivisorZeroIsOne", Kernel({0, 0, 0, 0, 1, 0, 0, 0, 0}, 0), {10, 10, 10, 200, 200, 200}},
        // Flat parts give 0; at the step the absolute edge strength 3 * 190 = 570 is limited.
        {"EdgesAbsolute", Kernel({-1, -1, -1, -1, 8, -1, -1, -1, -1}, 1), {0, 0, 255, 255, 0, 0}},
        // -570 on the dark side and +570 on the bright side both give 570 div 10 = 57.
        {"EdgesDivided", Kernel({-1, -1, -1, -1, 8, -1, -1, -1, -1}, 10), {0, 0, 57, 57, 0, 0}},
        {"NegativeDivisorGivesZero", Kernel({0, 0, 0, 0, 1, 0, 0, 0, 0}, -1), {0, 0, 0, 0, 0, 0}},
        // Weights of 2^30: the sums need more than 32 bits and still divide back to the pixel.
        {"HugeWeights", Kernel({0, 0, 0, 0, 1 << 30, 0, 0, 0, 0}, 1 << 30), {10, 10, 10, 200, 200, 200}},
        {"HugeWeightsLimited", Kernel({1 << 30, 0, 0, 0, 1 << 30, 0, 0, 0, 0}, 1), {255, 255, 255, 255, 255, 255}},
        // Left neighbour only: column 0 repeats itself, column 3 sees 10.
        {"LeftNeighbour", Kernel({0, 0, 0, 1, 0, 0, 0, 0, 0}, 1), {10, 10, 10, 10, 200, 200}},
    };
    for (const Case& c : cases) {
        TVLBitmap b;
        b.Assign(step.get());
        Filter24(b, c.Filter);
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 6; ++x)
                EXPECT_EQ(b.GetPixels_vl24RGB(x, y).g, c.Row[size_t(x)]) << c.Name << " x" << x;
    }
}

TEST(ApplyFilter, RowAboveIsTheSmallerRowIndex) {
    // Row 1 bright, others dark: the kernel weighing only the row above lights row 2.
    TVLBitmap b(3, 4, vl8g);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 3; ++x) b.SetPixels_vl8(x, y, y == 1 ? 90 : 0);
    _ApplyFilter8(b, Kernel({0, 1, 0, 0, 0, 0, 0, 0, 0}, 1), 0, 0, 3, 4);
    for (int32_t y = 0; y < 4; ++y) EXPECT_EQ(b.GetPixels_vl8(1, y), y == 2 ? 90 : 0) << y;
}

TEST(ApplyFilter, ThinImagesUseThePixelItselfAsNeighbour) {
    // 1 x 5 and 5 x 1 images against the plain rule, with a kernel of unequal weights.
    const TGraphFilter f = Kernel({1, 2, 3, 4, 5, 6, 7, 8, 9}, 7);
    for (auto [w, h] : {std::pair{1, 5}, std::pair{5, 1}, std::pair{1, 1}}) {
        auto src = Noise(w, h, vl24RGB, 5);
        TVLBitmap b;
        b.Assign(src.get());
        Filter24(b, f);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    EXPECT_EQ(b.GetScanLine(y)[x * 3 + c], Expected(*src, f, x, y, c)) << w << "x" << h;
    }
}

TEST(ApplyFilter, RectangleOnlyAndWrongFormatsUntouched) {
    auto src = Noise(12, 9, vl24RGB, 9);
    TVLBitmap b;
    b.Assign(src.get());
    const TGraphFilter blur = VLGetFilter(1);
    TProgressRec progress;
    _ApplyFilter(b, blur, 3, 2, 8, 6, progress);
    for (int32_t y = 0; y < 9; ++y)
        for (int32_t x = 0; x < 12; ++x)
            for (int c = 0; c < 3; ++c) {
                const bool inside = x >= 3 && x < 8 && y >= 2 && y < 6;
                EXPECT_EQ(b.GetScanLine(y)[x * 3 + c],
                          inside ? Expected(*src, blur, x, y, c) : src->GetScanLine(y)[x * 3 + c]);
            }
    // The grey worker leaves colour alone and the colour worker grey.
    _ApplyFilter8(b, blur, 0, 0, 12, 9);
    TVLBitmap again;
    again.Assign(src.get());
    _ApplyFilter(again, blur, 3, 2, 8, 6, progress);
    EXPECT_TRUE(SameImage(b, again));
    auto grey = Noise(6, 6, vl8g, 3);
    TVLBitmap g;
    g.Assign(grey.get());
    _ApplyFilter(g, blur, 0, 0, 6, 6, progress);
    EXPECT_TRUE(SameImage(g, *grey));
}

TEST(ApplyFilter, ProgressPerRow) {
    TVLBitmap b(4, 10, vl24RGB);
    b.Fill(0);
    std::vector<int> seen;
    TProgressRec progress;
    progress.ProgressEvent = [&](plat::TObject*, int per) { seen.push_back(per); };
    _ApplyFilter(b, VLGetFilter(1), 0, 0, 4, 10, progress);
    EXPECT_EQ(seen, (std::vector<int>{10, 21, 31, 42, 52, 63, 73, 84, 94, 105}));
}

// Every preset against ImageMagick's correlation with repeated edges. ImageMagick rounds and cuts
// negative sums to 0, so the larger of its results for the kernel and for the negated kernel is
// |sum| / divisor rounded, at most 1 above the truncated value.
TEST(ApplyFilter, PresetsAgreeWithImageMagick) {
    REQUIRE_MAGICK();
    auto src = Noise(23, 17, vl24RGB, 77);
    for (int32_t i = 0; i < 9; ++i) {
        const TGraphFilter f = VLGetFilter(i);
        TVLBitmap ours;
        ours.Assign(src.get());
        Filter24(ours, f);
        auto peer = [&](int32_t Sign) {
            std::string kernel = "3x3:";
            for (int32_t v : f.Values) kernel += " " + std::to_string(Sign * v);
            const double scale = 1.0 / (f.Divisor == 0 ? 1 : f.Divisor);
            char scaleText[32];
            std::snprintf(scaleText, sizeof scaleText, "%.12f", scale);
            return filterpeer::Convert(*src, std::string("-virtual-pixel edge -define convolve:scale=") + scaleText +
                                                 " -morphology Correlate '" + kernel + "'");
        };
        auto plus = peer(1), minus = peer(-1);
        ASSERT_TRUE(plus && minus);
        for (int32_t y = 0; y < 17; ++y)
            for (int32_t x = 0; x < 23; ++x)
                for (int c = 0; c < 3; ++c) {
                    const int32_t im = std::max(plus->GetScanLine(y)[x * 3 + c], minus->GetScanLine(y)[x * 3 + c]);
                    const int32_t got = ours.GetScanLine(y)[x * 3 + c];
                    ASSERT_LE(std::abs(got - im), 1) << VLGetFilterName(i) << " at " << x << "," << y;
                }
    }
}

TEST(ApplyFilter, ComponentFiltersWithoutFinishEvents) {
    auto src = Noise(8, 6, vl24RGB, 4);
    TVLBitmap work;
    work.Assign(src.get());
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(&work);
    proctest::FinishLog log(proc);
    proc.ApplyFilterPreset(2);  // "Edges"
    TVLBitmap expected;
    expected.Assign(src.get());
    Filter24(expected, VLGetFilter(2));
    EXPECT_TRUE(SameImage(work, expected));
    EXPECT_EQ(proc.GetUndoCaptions(0), "ApplyFilter");
    EXPECT_EQ(log.Finishes(), 0);
    EXPECT_TRUE(std::find(log.Events.begin(), log.Events.end(), "F") == log.Events.end());
    // An index outside the list does nothing, not even an undo entry.
    proc.SetUndoLimit(5);
    proc.ApplyFilterPreset(VLGetFiltersCount());
    proc.ApplyFilterPreset(-1);
    EXPECT_EQ(proc.GetUndoCount(), 1);
}

using proctest::SelectingProc;

TEST(ApplyFilter, SelectionFiltersItsBoxAndChangesOnlySelectedPixels) {
    auto src = Noise(20, 16, vl24RGB, 13);
    TVLBitmap work;
    work.Assign(src.get());
    TVLMask diamond;
    diamond.AllocateBits(20, 16, 1);
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 20; ++x)
            if (std::abs(x - 10) + std::abs(y - 8) <= 5) diamond.SetPixel(x, y, 1);
    diamond.SyncRect();
    SelectingProc proc(nullptr);
    proc.SetAttachedVLBitmap(&work);
    proc.Selection = &diamond;
    proc.ApplyFilterPreset(5);  // "High Pass 2"
    // The box (5, 3)-(15, 13) filtered on its own: its edges repeat, the outside does not count.
    TVLBitmap box(11, 11, vl24RGB);
    src->CopyRectTo(box, 5, 3, 0, 0, 11, 11);
    Filter24(box, VLGetFilter(5));
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 20; ++x) {
            const bool selected = std::abs(x - 10) + std::abs(y - 8) <= 5;
            const TRGB want = selected ? box.GetPixels_vl24RGB(x - 5, y - 3) : src->GetPixels_vl24RGB(x, y);
            ASSERT_EQ(work.GetPixels_vl24RGB(x, y), want) << x << "," << y;
        }
}

}  // namespace
}  // namespace velbrin
