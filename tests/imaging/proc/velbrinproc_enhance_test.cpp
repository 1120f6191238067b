// The component's edge-detection, colour-balance and enhancement methods: undo captions, finish
// events, the format gate, and the selection frame (points given in image coordinates).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmask.h"
#include "imaging/proc/velbrinproc.h"
#include "tests/imaging/core/bitmapstorage.h"
#include "tests/imaging/proc/proctestsupport.h"
#include "tests/support/paramprint.h"

namespace velbrin {
namespace {

using proctest::FinishLog;
using proctest::MakeRGB;

struct MethodCase {
    const char* Caption;
    std::function<void(TVelbrinProc&)> Run;
    bool Changes = true;  // whether the test picture changes
};
void PrintTo(const MethodCase& C, std::ostream* Os) { *Os << qmtest::Printable(C.Caption); }

class EnhanceMethods : public ::testing::TestWithParam<MethodCase> {};

// Each method saves an undo entry with its caption, changes the picture and finishes once.
TEST_P(EnhanceMethods, CaptionChangeAndFinish) {
    const MethodCase& c = GetParam();
    auto b = MakeRGB(24, 18, 5);
    const auto before = proctest::PixelBytes(*b);
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(b.get());
    FinishLog log(proc);
    c.Run(proc);
    EXPECT_EQ(proc.GetUndoCaptions(0), c.Caption);
    EXPECT_EQ(log.Finishes(), 1);
    EXPECT_EQ(proctest::PixelBytes(*b) != before, c.Changes);
    proc.Undo();
    EXPECT_EQ(proctest::PixelBytes(*b), before);
}

// A picture kept in a temporary file (one row mapped at a time) comes out as the same picture kept
// in memory.
TEST_P(EnhanceMethods, SameResultInFileStorage) {
    const MethodCase& c = GetParam();
    auto inMemory = [&] {
        storagetest::StorageScope memory(false);
        return MakeRGB(24, 18, 5);
    }();
    TVelbrinProc proc(nullptr);
    proc.SetAutoUndo(false);
    proc.SetAttachedVLBitmap(inMemory.get());
    c.Run(proc);

    storagetest::StorageScope file(true);
    auto inFile = MakeRGB(24, 18, 5);
    ASSERT_EQ(inFile->Location(), vlFile);
    proc.SetAttachedVLBitmap(inFile.get());
    c.Run(proc);
    EXPECT_EQ(proctest::PixelBytes(*inFile), proctest::PixelBytes(*inMemory));
}

INSTANTIATE_TEST_SUITE_P(
    Methods, EnhanceMethods,
    ::testing::Values(MethodCase{"EdgeDetect", [](TVelbrinProc& p) { p.EdgeDetect_ShenCastan(0.99, 0.9, 7, 0, true); }},
                      MethodCase{"WhiteBalance_coef", [](TVelbrinProc& p) { p.WhiteBalance_coef(1.2, 1.0, 0.8); }},
                      MethodCase{"WhiteBalance_GrayWorld", [](TVelbrinProc& p) { p.WhiteBalance_GrayWorld(); }},
                      // The picture has no pixel light and grey enough to count as white.
                      MethodCase{"WhiteBalance_AutoWhite", [](TVelbrinProc& p) { p.WhiteBalance_AutoWhite(); }, false},
                      MethodCase{"WhiteBalance_WhiteAt", [](TVelbrinProc& p) { p.WhiteBalance_WhiteAt(3, 4); }},
                      MethodCase{"AdjustGainOffset", [](TVelbrinProc& p) { p.AdjustGainOffset(); }},
                      MethodCase{"CastColor",
                                 [](TVelbrinProc& p) {
                                     p.CastColor(3, 3, TRGB{1, 2, 3}, 255);
                                 }},
                      MethodCase{"CastAlpha",
                                 [](TVelbrinProc& p) {
                                     p.CastAlpha(3, 3, 10, 255);
                                     p.VLBitmap()->RemoveAlphaChannel(false,
                                                                      0);  // the change shows in the pixels below
                                     p.VLBitmap()->SetPixels_vl24RGB(0, 0, TRGB{9, 9, 9});
                                 }},
                      MethodCase{"Colorize", [](TVelbrinProc& p) { p.Colorize(200, 50, 1.0); }},
                      MethodCase{"AdjustSaturation", [](TVelbrinProc& p) { p.AdjustSaturation(-50); }},
                      MethodCase{"AdjustTint", [](TVelbrinProc& p) { p.AdjustTint(30); }},
                      MethodCase{"HistAutoEqualize", [](TVelbrinProc& p) { p.HistAutoEqualize(); }},
                      MethodCase{"Contrast2", [](TVelbrinProc& p) { p.Contrast2(1.0); }},
                      MethodCase{"AdjustLumSatHistogram", [](TVelbrinProc& p) { p.AdjustLumSatHistogram(1.0, 1.0); }},
                      MethodCase{"AutoImageEnhance1", [](TVelbrinProc& p) { p.AutoImageEnhance1(12, 45, 50, 1); }},
                      MethodCase{"AutoImageEnhance2",
                                 [](TVelbrinProc& p) { p.AutoImageEnhance2(3, 0, 1.2, 10, false); }},
                      MethodCase{"AutoSharp", [](TVelbrinProc& p) { p.AutoSharp(60, 0.99); }}),
    [](const auto& Info) { return std::string(Info.param.Caption); });

// The edge map replaces the picture whatever its format; without automatic conversion a grey
// picture is refused, unchanged and without finish events.
TEST(EnhanceGate, EdgeDetectConvertsOrRefuses) {
    TVLBitmap grey(20, 14, vl8g);
    for (int32_t y = 0; y < 14; ++y)
        for (int32_t x = 0; x < 20; ++x) grey.SetPixels_vl8(x, y, x < 10 ? 0 : 255);
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(&grey);
    proc.SetAutoConvertFormat(false);
    FinishLog log(proc);
    proc.EdgeDetect_ShenCastan(0.99, 0.9, 7, 0, true);
    EXPECT_EQ(grey.GetPixelFormat(), vl8g);
    EXPECT_EQ(log.Finishes(), 0);
    proc.SetAutoConvertFormat(true);
    proc.EdgeDetect_ShenCastan(0.99, 0.9, 7, 0, true);
    ASSERT_EQ(grey.GetPixelFormat(), vl1g);
    EXPECT_FALSE(grey.GetPixels_vl1g(9, 5));  // the step's dark side is the edge
    EXPECT_TRUE(grey.GetPixels_vl1g(12, 5));
    EXPECT_EQ(log.Finishes(), 1);
}

// Gain and offset keeps a 16-bit picture at 16 bits; the enhancements convert it to 24 bits first,
// and refuse it when they may not convert.
TEST(EnhanceGate, SixteenBitPictures) {
    auto wide = [] {
        auto b = MakeRGB(12, 9, 2);
        b->ConvertToPixelFormat(vl48RGB);
        return b;
    };
    auto b = wide();
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(b.get());
    proc.AdjustGainOffset();
    EXPECT_EQ(b->GetPixelFormat(), vl48RGB);

    const std::vector<std::function<void(TVelbrinProc&)>> enhancements = {
        [](TVelbrinProc& p) { p.AutoImageEnhance1(6, 45, 50, 1); },
        [](TVelbrinProc& p) { p.AutoImageEnhance2(2, 0, 1.2, 6, true); },
        [](TVelbrinProc& p) { p.AutoSharp(40, 0.99); },
    };
    for (const auto& run : enhancements) {
        b = wide();
        proc.SetAttachedVLBitmap(b.get());
        proc.SetAutoConvertFormat(false);
        const auto before = proctest::PixelBytes(*b);
        run(proc);
        EXPECT_EQ(b->GetPixelFormat(), vl48RGB);
        EXPECT_EQ(proctest::PixelBytes(*b), before);
        proc.SetAutoConvertFormat(true);
        run(proc);
        EXPECT_EQ(b->GetPixelFormat(), vl24RGB);
    }
}

using proctest::SelectingProc;

// With a selection of columns 2..4 and rows 1..2 the worker gets a copy of that box; a point the
// caller gives in image coordinates still means the same pixel.
TEST(EnhanceSelection, PointsAreImageCoordinates) {
    auto picture = [] {
        auto b = std::make_unique<TVLBitmap>(6, 4, vl24RGB);
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 6; ++x) b->SetPixels_vl24RGB(x, y, TRGB{25, 50, 100});
        b->SetPixels_vl24RGB(3, 1, TRGB{50, 100, 200});
        return b;
    };
    TVLMask mask;
    mask.AllocateBits(6, 4, 1);
    for (int32_t y = 1; y <= 2; ++y) mask.DrawHorizontalLine(1, 2, y, 4);
    mask.SyncRect();
    SelectingProc proc(nullptr);
    proc.Selection = &mask;

    // White at (4, 2), a (100, 50, 25) pixel, against the box maxima (200, 100, 50): doubled.
    auto b = picture();
    proc.SetAttachedVLBitmap(b.get());
    proc.WhiteBalance_WhiteAt(4, 2);
    EXPECT_EQ(b->GetPixels_vl24RGB(4, 2), (TRGB{50, 100, 200}));
    EXPECT_EQ(b->GetPixels_vl24RGB(3, 1), (TRGB{100, 200, 255}));
    EXPECT_EQ(b->GetPixels_vl24RGB(1, 2), (TRGB{25, 50, 100}));  // outside the selection

    // The region around (2, 2) within the box: the box's five (100, 50, 25) pixels.
    b = picture();
    proc.SetAttachedVLBitmap(b.get());
    proc.CastColor(2, 2, TRGB{7, 7, 7}, 0);
    EXPECT_EQ(b->GetPixels_vl24RGB(2, 2), (TRGB{7, 7, 7}));
    EXPECT_EQ(b->GetPixels_vl24RGB(4, 1), (TRGB{7, 7, 7}));
    EXPECT_EQ(b->GetPixels_vl24RGB(3, 1), (TRGB{50, 100, 200}));
    EXPECT_EQ(b->GetPixels_vl24RGB(5, 2), (TRGB{25, 50, 100}));
    EXPECT_EQ(b->GetPixels_vl24RGB(2, 0), (TRGB{25, 50, 100}));
}

}  // namespace
}  // namespace velbrin
