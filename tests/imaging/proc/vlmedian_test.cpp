/*
 * Checks the median filter in its three kinds: plain median, sharpening and edge map. Small grey
 * images worked out by hand pin the rules, and a slow reference that rebuilds the histogram for
 * each window then confirms the sliding version on noisy colour content. Both sides start from the
 * same source image, and the filter works in place, so each test filters a copy or a fresh image.
 * The remaining tests cover settings that must leave the image as it was, and the component
 * method, which has to match the free function and record an undo caption.
 */
#include "imaging/proc/vlmedian.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "imaging/core/vlbitmap.h"
#include "imaging/proc/velbrinproc.h"
#include "tests/imaging/proc/filterpeer.h"
#include "tests/imaging/proc/proctestsupport.h"

namespace velbrin {
namespace {

using proctest::SameImage;

// A vl24RGB image of grey values (r = g = b), given row by row.
std::unique_ptr<TVLBitmap> GreyImage(int32_t W, const std::vector<uint8_t>& Values) {
    // The height follows from the number of values, which should be a multiple of W; a remainder
    // would be dropped by the division.
    const int32_t H = int32_t(Values.size()) / W;
    auto b = std::make_unique<TVLBitmap>(W, H, vl24RGB);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            const uint8_t v = Values[size_t(y) * W + x];
            b->SetPixels_vl24RGB(x, y, TRGB{v, v, v});
        }
    return b;
}

// One 3 x 3 image with the given centre. Offset 50 is neutral: it adds nothing to the result.
struct HandCase {
    const char* Name;
    uint8_t Centre;
    int32_t Offset, Gain, SharpenLevel, Threshold;
    TVLMedFilType Kind;
    uint8_t Want;  // the centre's grey after filtering
};

// 3 x 3 grey images 10 20 30 / 40 c 60 / 70 80 90 with a 3 x 3 window (only the centre is
// processed). Worked by hand from the filter's rules:
// - c = 50, Threshold 50: quartile bins 30 and 70, median 50: |50 - 50| < 40, kept.
// - c = 200, Threshold 50: bins 30, 60, 80; |200 - 60| >= 50: the neighbour mean is 400 / 8 = 50;
//   40 and 60 are both 30 away, 40 comes first.
// - c = 50, Threshold 0: always replaced, again by 40.
// - mfSharpen, level 34: s = 4, P = 33, G = 1 / 24: (50 * 33 - 40 * 9) / 24 = 53.75, truncated.
// - mfEdgeExtract, Gain 2, Threshold 50 (T = 128): c = 200: L = (200 * 9 - 60 * 9) * 2 * 0.5 / 8
//   = 157 (157.5 truncated), 255 - 157 < 128: black; c = 50: L = 0: white.
TEST(MedianFilter, HandWorkedCentres) {
    const HandCase cases[] = {
        {"KeptInsideSpread", 50, 50, 0, 0, 50, mfMedianFilter, 50},
        {"OutlierReplaced", 200, 50, 0, 0, 50, mfMedianFilter, 40},
        {"ThresholdZeroReplaces", 50, 50, 0, 0, 0, mfMedianFilter, 40},
        {"Sharpen", 50, 50, 0, 34, 0, mfSharpen, 53},
        {"EdgeBlack", 200, 50, 2, 0, 50, mfEdgeExtract, 0},
        {"EdgeWhite", 50, 50, 2, 0, 50, mfEdgeExtract, 255},
    };
    for (const HandCase& c : cases) {
        auto b = GreyImage(3, {10, 20, 30, 40, c.Centre, 60, 70, 80, 90});
        _VLMedianFilter(*b, 3, 3, c.Offset, c.Gain, c.SharpenLevel, c.Threshold, c.Kind, nullptr, nullptr);
        EXPECT_EQ(b->GetPixels_vl24RGB(1, 1), (TRGB{c.Want, c.Want, c.Want})) << c.Name;
        // The border is copied, or white for the edge map.
        const uint8_t corner = c.Kind == mfEdgeExtract ? 255 : 10;
        EXPECT_EQ(b->GetPixels_vl24RGB(0, 0).r, corner) << c.Name;
    }
}

// With Threshold 0 each inner pixel is replaced by the neighbour closest to the neighbour mean.
// Beside the bright pixel that mean is (7 * 100 + 250) / 8, truncated to 118, and 100 is still far
// closer to it than 250, so the bright value does not spread.
TEST(MedianFilter, LoneBrightPixelDisappears) {
    std::vector<uint8_t> v(49, 100);
    v[3 * 7 + 3] = 250;
    auto b = GreyImage(7, v);
    _VLMedianFilter(*b, 3, 3, 50, 0, 0, 0, mfMedianFilter, nullptr, nullptr);
    for (int32_t y = 0; y < 7; ++y)
        for (int32_t x = 0; x < 7; ++x) EXPECT_EQ(b->GetPixels_vl24RGB(x, y).g, 100);
}

// The filter's rules applied window by window, without the sliding histogram.
void BruteForce(TVLBitmap& Src, TVLBitmap& Out, int32_t WW, int32_t WH, int32_t Offset, int32_t Gain, int32_t Level,
                int32_t Threshold, TVLMedFilType Kind) {
    const int32_t W = Src.GetWidth(), H = Src.GetHeight(), rh = WW / 2, rv = WH / 2, n = WW * WH;
    // Maps 0 to 100 onto -255 to 255, with 50 giving 0.
    const double off = (Offset - 50) * 5.1;
    const int32_t T = int32_t(std::trunc(Threshold * 2.56));
    // Ranks within the sorted window, counted from 0. For 3 x 3 they are 2, 4 and 6.
    int32_t q1 = n / 4, qm = n / 2, q3 = 3 * (n / 4);
    double P = n, G = 0;
    if (Kind == mfMedianFilter) {
        // Threshold moves the quartile ranks: above 50 the lower one falls. The order counts, as
        // q3 is computed from the q1 already moved. For 3 x 7 and Threshold 100, Quarter is 5 and
        // f is 1, so q1 becomes 0 and q3 stays at 15.
        const double f = (Threshold - 50) * 0.02;
        const int32_t Quarter = n / 4;
        q1 = int32_t(Quarter - std::trunc(f * Quarter));
        q3 = int32_t(std::trunc(f * q1) + 3 * Quarter);
    } else if (Kind == mfSharpen) {
        // P - n equals (s - 1) * (n - 1), where s is the bracketed factor. G divides by it, so a
        // flat area keeps its value. Level 109 makes s = 1 and the divisor zero, so no case may
        // pass it to this function.
        P = (6.36 - (Level * 0.04 + 1)) * (n - 1) + 1;
        G = 1 / (P - n);
    } else {
        G = Gain * 0.5 / (n - 1);
    }
    auto limit = [](double v) { return v <= 0 ? 0 : v >= 255 ? 255 : int32_t(v); };
    // Gives Out its size and the copied border. Windows are read from Src and results go to Out,
    // so a filtered pixel never enters a later window.
    Out.Assign(&Src);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            // An even size reads one row and column more than it names: for 4 x 4 both radii are 2
            // and the loops visit 25 pixels, while n stays 16.
            const bool inside = y >= rv && y < H - rv && x >= rh && x < W - rh;
            if (!inside) {
                if (Kind == mfEdgeExtract) Out.SetPixels_vl24RGB(x, y, TRGB{255, 255, 255});
                continue;
            }
            int32_t hist[256] = {};
            int64_t sum[3] = {};
            for (int32_t r = y - rv; r <= y + rv; ++r)
                for (int32_t c = x - rh; c <= x + rh; ++c) {
                    const TRGB p = Src.GetPixels_vl24RGB(c, r);
                    // The weights add up to 256, so the grey level cannot exceed 255 and the index
                    // stays in the table.
                    ++hist[(p.r * 54 + p.g * 182 + p.b * 20) >> 8];
                    if (r != y || c != x) sum[0] += p.b, sum[1] += p.g, sum[2] += p.r;
                }
            // Returns the first grey level whose running count exceeds t, which is the value of
            // rank t. For 10 to 90 in steps of ten, t = 2 gives 30.
            auto bin = [&](int32_t t) {
                int32_t run = 0;
                for (int32_t b = 0; b < 256; ++b)
                    if ((run += hist[b]) > t) return b;
                return 255;
            };
            const int32_t b1 = bin(q1), bm = bin(qm), b3 = bin(q3);
            const TRGB px = Src.GetPixels_vl24RGB(x, y);
            if (Kind == mfEdgeExtract) {
                // The edge map looks at green alone and compares it with the median of the grey
                // levels.
                const int32_t L = limit((px.g * P - double(bm) * n) * G + off);
                const uint8_t v = 255 - L >= T ? 255 : 0;
                Out.SetPixels_vl24RGB(x, y, TRGB{v, v, v});
                continue;
            }
            // Kept only if all three channels lie strictly within the quartile spread around the
            // median. Out already holds the source pixel, so nothing is written.
            if (Kind == mfMedianFilter && T > 0 && std::abs(px.b - bm) < b3 - b1 && std::abs(px.g - bm) < b3 - b1 &&
                std::abs(px.r - bm) < b3 - b1)
                continue;
            int32_t mean[3];
            // Limit truncates, so a tiny rounding difference can shift the mean by a whole level.
            // Keep the multiplication by the reciprocal rather than a division.
            for (int k = 0; k < 3; ++k) mean[k] = limit(double(sum[k]) * (1.0 / (n - 1)));
            TRGB best{};
            // Larger than the greatest possible distance, 3 * 255 = 765, so the first neighbour is
            // always taken. Later ones must be strictly closer, which lets the first in row order
            // win a tie; a distance of 0 ends both loops.
            int32_t bestD = 1 << 30;
            for (int32_t r = y - rv; r <= y + rv && bestD; ++r)
                for (int32_t c = x - rh; c <= x + rh && bestD; ++c) {
                    if (r == y && c == x) continue;
                    const TRGB q = Src.GetPixels_vl24RGB(c, r);
                    const int32_t d = std::abs(q.b - mean[0]) + std::abs(q.g - mean[1]) + std::abs(q.r - mean[2]);
                    if (d < bestD) bestD = d, best = q;
                }
            if (Kind == mfMedianFilter) {
                Out.SetPixels_vl24RGB(x, y, best);
            } else {
                auto s = [&](uint8_t c, uint8_t nb) {
                    return uint8_t(limit((double(c) * P - double(nb) * n) * G + off));
                };
                Out.SetPixels_vl24RGB(x, y, TRGB{s(px.b, best.b), s(px.g, best.g), s(px.r, best.r)});
            }
        }
}

TEST(MedianFilter, SlidingHistogramMatchesWindowByWindow) {
    struct Case {
        int32_t WW, WH, Offset, Gain, Level, Threshold;
        TVLMedFilType Kind;
    };
    const Case cases[] = {
        {3, 3, 50, 0, 0, 0, mfMedianFilter},  {5, 5, 50, 0, 0, 50, mfMedianFilter},
        {5, 3, 50, 0, 0, 30, mfMedianFilter}, {3, 7, 50, 0, 0, 100, mfMedianFilter},
        {4, 4, 50, 0, 0, 70, mfMedianFilter}, {5, 5, 60, 0, 20, 0, mfSharpen},
        {3, 5, 40, 0, 60, 0, mfSharpen},      {5, 5, 50, 3, 0, 40, mfEdgeExtract},
        {7, 3, 55, 1, 0, 80, mfEdgeExtract},
    };
    // Smooth-ish content with noise, so that the quantile bins move both ways along a row.
    auto src = std::make_unique<TVLBitmap>(23, 19, vl24RGB);
    uint32_t seed = 7;
    for (int32_t y = 0; y < 19; ++y)
        for (int32_t x = 0; x < 23; ++x) {
            seed = seed * 1664525u + 1013904223u;
            // The jitter runs from -16 to 15 and the base wraps at 256. Blue follows the base, red
            // runs against it and green is pure noise, so the channels disagree and a mix-up
            // between them would show.
            const int32_t base = (x * 11 + y * 5) % 256, jitter = int32_t(seed >> 27) - 16;
            src->SetPixels_vl24RGB(x, y,
                                   TRGB{uint8_t(std::clamp(base + jitter, 0, 255)), uint8_t(seed >> 16),
                                        uint8_t(std::clamp(255 - base + jitter, 0, 255))});
        }
    for (const Case& c : cases) {
        TVLBitmap ours, want;
        ours.Assign(src.get());
        _VLMedianFilter(ours, c.WW, c.WH, c.Offset, c.Gain, c.Level, c.Threshold, c.Kind, nullptr, nullptr);
        BruteForce(*src, want, c.WW, c.WH, c.Offset, c.Gain, c.Level, c.Threshold, c.Kind);
        EXPECT_TRUE(SameImage(ours, want)) << c.WW << "x" << c.WH << " kind " << int(c.Kind) << " thr " << c.Threshold;
    }
}

TEST(MedianFilter, OutOfRangeSettingsChangeNothing) {
    auto src = filterpeer::Noise(9, 9, vl24RGB, 12);
    struct Case {
        int32_t WW, WH, Level;
        TVLMedFilType Kind;
    };
    // A 1 x 1 window (no neighbours to average), SharpenLevel 109 (P = n), empty windows.
    for (const Case c : {Case{1, 1, 0, mfMedianFilter}, Case{3, 3, 109, mfSharpen}, Case{0, 3, 0, mfMedianFilter},
                         Case{-3, 3, 0, mfEdgeExtract}}) {
        TVLBitmap b;
        b.Assign(src.get());
        _VLMedianFilter(b, c.WW, c.WH, 50, 1, c.Level, 50, c.Kind, nullptr, nullptr);
        EXPECT_TRUE(SameImage(b, *src)) << c.WW << "x" << c.WH << " level " << c.Level;
    }
    // A window larger than the image: everything is border, copied.
    TVLBitmap big;
    big.Assign(src.get());
    // The radius is 5, and no row of 9 satisfies both y >= 5 and y < 4.
    _VLMedianFilter(big, 11, 11, 50, 0, 0, 0, mfMedianFilter, nullptr, nullptr);
    EXPECT_TRUE(SameImage(big, *src));
}

TEST(MedianFilter, ComponentCaption) {
    auto src = filterpeer::Noise(8, 8, vl24RGB, 1);
    TVLBitmap work;
    work.Assign(src.get());
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(&work);
    proctest::FinishLog log(proc);
    proc.MedianFilter(3, 3, 50, 0, 0, 0, mfMedianFilter);
    EXPECT_EQ(proc.GetUndoCaptions(0), "MedianFilter");
    EXPECT_EQ(log.Finishes(), 1);
    // The expected image comes from the free function with the same settings, so this test covers
    // only what the component adds.
    TVLBitmap want;
    want.Assign(src.get());
    _VLMedianFilter(want, 3, 3, 50, 0, 0, 0, mfMedianFilter, nullptr, nullptr);
    EXPECT_TRUE(SameImage(work, want));
}

}  // namespace
}  // namespace velbrin
