#include "imaging/proc/vlsharpen.h"

#include <gtest/gtest.h>

#include "imaging/core/vlbitmap.h"
#include "imaging/proc/velbrinproc.h"
#include "tests/imaging/proc/filterpeer.h"
#include "tests/imaging/proc/proctestsupport.h"

namespace velbrin {
namespace {

std::unique_ptr<TVLBitmap> Grey3x3(std::array<uint8_t, 9> V) {
    auto b = std::make_unique<TVLBitmap>(3, 3, vl24RGB);
    for (int32_t i = 0; i < 9; ++i) b->SetPixels_vl24RGB(i % 3, i / 3, TRGB{V[size_t(i)], V[size_t(i)], V[size_t(i)]});
    return b;
}

std::array<uint8_t, 9> Values(TVLBitmap& B) {
    std::array<uint8_t, 9> v{};
    for (int32_t i = 0; i < 9; ++i) v[size_t(i)] = B.GetPixels_vl24RGB(i % 3, i / 3).g;
    return v;
}

// 10 20 30 / 40 50 60 / 70 80 90 with WinSize 3, Amount 10 (k = 1): each pixel's mean leaves out
// its own row and column, so the centre sees only the diagonals (mean 50), a corner only the
// centre, an edge pixel the two pixels beside the centre. Worked by hand: 10 - 40 -> 0,
// 20 - 30 -> 0, 30 - 20 = 10, 40 - 10 = 30, 50, 60 + 10 = 70, 70 + 20 = 90, 80 + 30 = 110, 90 + 40 = 130.
TEST(Sharpen, HandWorked) {
    struct Case {
        const char* Name;
        int32_t Amount, WinSize;
        std::array<uint8_t, 9> Want;
    };
    const Case cases[] = {
        {"Window3", 10, 3, {0, 0, 10, 30, 50, 70, 90, 110, 130}},
        {"AmountZero", 0, 3, {10, 20, 30, 40, 50, 60, 70, 80, 90}},
        // Window 1 has no neighbours: c * (1 + 12 / 10), limited.
        {"Window1", 12, 1, {22, 44, 66, 88, 110, 132, 154, 176, 198}},
        {"Window1Limited", 30, 1, {40, 80, 120, 160, 200, 240, 255, 255, 255}},
    };
    for (const Case& c : cases) {
        auto b = Grey3x3({10, 20, 30, 40, 50, 60, 70, 80, 90});
        _Sharpen(*b, 0, 0, 3, 3, c.Amount, c.WinSize, nullptr, nullptr);
        EXPECT_EQ(Values(*b), c.Want) << c.Name;
    }
    // Only the rectangle changes; its neighbours outside still count.
    auto b = Grey3x3({10, 20, 30, 40, 50, 60, 70, 80, 90});
    _Sharpen(*b, 1, 1, 3, 2, 10, 3, nullptr, nullptr);
    EXPECT_EQ(Values(*b), (std::array<uint8_t, 9>{10, 20, 30, 40, 50, 70, 70, 80, 90}));
}

TEST(Sharpen, ComponentAndProgress) {
    auto src = filterpeer::Noise(6, 10, vl24RGB, 3);
    TVLBitmap work;
    work.Assign(src.get());
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(&work);
    proctest::FinishLog log(proc);
    proc.Sharpen(7, 3);
    EXPECT_EQ(proc.GetUndoCaptions(0), "Sharpen");
    const std::vector<std::string> want = {"P10", "P21", "P31", "P42",  "P52",  "P63",
                                           "P73", "P84", "P94", "P105", "P100", "F"};
    EXPECT_EQ(log.Events, want);
    TVLBitmap expected;
    expected.Assign(src.get());
    _Sharpen(expected, 0, 0, 6, 10, 7, 3, nullptr, nullptr);
    EXPECT_TRUE(proctest::SameImage(work, expected));
}

}  // namespace
}  // namespace velbrin
