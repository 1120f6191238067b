/*
 * Filters a colour image with a sliding window that gathers two kinds of statistics: a grey
 * histogram with three tracked quantiles, and channel sums for the mean. The noise and sharpening
 * modes look for the neighbour nearest to the mean, while the edge mode needs only the median bin.
 * Column sums move down row by row, and the histogram is rebuilt for each row and then updated
 * column by column. Pixels are read from an untouched plane and written to a second one, which
 * reaches the bitmap only at the end.
 */
#include "imaging/proc/vlmedian.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmath.h"
#include "imaging/proc/vlpixelplane.h"
#include "imaging/proc/vlvectorclones.h"

namespace velbrin {

namespace {

// A quantile of a 256-bin histogram: the first bin whose running count exceeds Target, with the
// number of samples below it. Target lies in 0..count - 1.
struct TQuantile {
    int32_t Target = 0;
    int32_t Bin = 0;
    int32_t Below = 0;

    // Target counts from 0: with 3 samples in bin 10, 4 in bin 20 and Target 3, the walk passes
    // bin 10 and stops at Bin 20, Below 3. Target must be less than the number of samples, or the
    // walk has no place to stop.
    void Locate(const int32_t* Hist) {
        Bin = 0;
        Below = 0;
        while (Below + Hist[Bin] <= Target) Below += Hist[Bin++];
    }
    // Enter and Leave must mirror every histogram change, because Settle trusts Below. If in the
    // example above a 5 enters and a 20 leaves, Below becomes 4, over the target, and Settle walks
    // back to bin 10 with Below 1.
    void Enter(int32_t Grey) {
        if (Grey < Bin) ++Below;
    }
    void Leave(int32_t Grey) {
        if (Grey < Bin) --Below;
    }
    // After the samples changed: back to the first bin whose running count exceeds the target.
    void Settle(const int32_t* Hist) {
        while (Below + Hist[Bin] <= Target) Below += Hist[Bin++];
        while (Below > Target) Below -= Hist[--Bin];
    }
};

// Sums[i] += Sign * Row[i] for N samples.
VL_VECTOR_CLONES void AddRow(int32_t* __restrict Sums, const uint8_t* __restrict Row, size_t N, int32_t Sign) {
    for (size_t i = 0; i < N; ++i) Sums[i] += Sign * int32_t(Row[i]);
}

}  // namespace

void _VLMedianFilter(TVLBitmap& Bitmap, int32_t WinWidth, int32_t WinHeight, int32_t Offset, int32_t Gain,
                     int32_t SharpenLevel, int32_t Threshold, TVLMedFilType Kind, const TVLProgressEvent& OnProgress,
                     plat::TObject* Sender) {
    if (Bitmap.GetPixelFormat() != vl24RGB || Bitmap.IsEmpty()) return;
    if (WinWidth < 1 || WinHeight < 1 || Kind > mfEdgeExtract) return;
    // Multiplied in 64 bits, so that huge sides are rejected below instead of wrapping round.
    const int64_t n64 = int64_t(WinWidth) * WinHeight;
    if (n64 < 2 || n64 > (int64_t(1) << 24)) return;  // the neighbour mean divides by n - 1
    const int32_t n = int32_t(n64);
    const int32_t rh = WinWidth / 2, rv = WinHeight / 2;
    const double off = (Offset - 50) * 5.1;
    const int32_t T = int32_t(std::trunc(std::clamp(Threshold * 2.56, -1e9, 1e9)));
    const int32_t quarter = n / 4;  // whole samples
    // For a 3 x 3 window the targets are 2, 4 and 6; 4 is the fifth of nine samples, the true
    // median.
    int32_t q1 = quarter, qm = n / 2, q3 = 3 * quarter;
    double P = n, G = 0;
    switch (Kind) {
        case mfMedianFilter: {
            const double f = (Threshold - 50) * 0.02;
            // A higher Threshold spreads the targets and so keeps more pixels. With n = 9, 50
            // leaves them at 2 and 6, while 100 gives 0 and 6. The q3 line uses q1 as already
            // moved, so the order matters.
            q1 = int32_t(std::clamp(quarter - std::trunc(f * quarter), -1e9, 1e9));
            q3 = int32_t(std::clamp(std::trunc(f * q1) + 3 * quarter, -1e9, 1e9));
            break;
        }
        case mfSharpen: {
            const double s = 6.36 - (SharpenLevel * 0.04 + 1);
            P = s * (n - 1) + 1;
            if (std::fabs(P - n) < 1e-9) return;  // s = 1: no extrapolation is defined
            // The weights P and -n times G add up to 1, so a pixel equal to its neighbour stays as
            // it is. With n = 9 and SharpenLevel 100, P is 11.88, and a channel of 110 beside 100
            // becomes 141 when Offset is 50.
            G = 1 / (P - n);
            break;
        }
        case mfEdgeExtract: G = Gain * 0.5 / (n - 1); break;
    }
    const double invMean = 1.0 / (n - 1);

    const TVLPixelPlane source = VLReadPlane(Bitmap);
    const int32_t W = source.Width, H = source.Height;
    // Starting from a copy means that border pixels and pixels the noise mode keeps need no write.
    TVLPixelPlane result = source;
    if (Kind == mfEdgeExtract) std::fill(result.Bytes.begin(), result.Bytes.end(), uint8_t(255));
    std::vector<uint8_t> grey(size_t(W) * H);
    for (size_t i = 0; i < grey.size(); ++i) {
        const uint8_t* p = &source.Bytes[3 * i];
        // The weights add up to 256, so white stays 255 after the shift. Bytes lie in the order
        // blue, green, red.
        grey[i] = uint8_t((p[2] * 54 + p[1] * 182 + p[0] * 20) >> 8);
    }
    // Every window holds (2 rh + 1)(2 rv + 1) samples; targets beyond them are cut to the last one.
    const int32_t count = (2 * rh + 1) * (2 * rv + 1);
    auto target = [&](int32_t t) { return std::clamp(t, 0, count - 1); };

    auto progress = [&](int32_t y) {
        if (OnProgress) OnProgress(Sender, int32_t(double(y) / H * 100) + 1);
    };
    for (int32_t y = 0; y < std::min(rv, H); ++y) progress(y);

    // Channel sums of each column over the window's rows, moved down a row at a time.
    std::vector<int32_t> colSum(size_t(W) * 3);
    // Loads one row less than the window holds; the first pass of the loop adds the missing row y
    // + rv, and later passes first drop the row that has left.
    for (int32_t r = 0; r < std::min(2 * rv, H); ++r) AddRow(colSum.data(), source.Row(r), colSum.size(), 1);
    for (int32_t y = rv; y < H - rv; ++y) {
        if (y > rv) AddRow(colSum.data(), source.Row(y - rv - 1), colSum.size(), -1);
        AddRow(colSum.data(), source.Row(y + rv), colSum.size(), 1);
        int32_t hist[256] = {};
        for (int32_t r = y - rv; r <= y + rv; ++r)
            for (int32_t c = 0; c <= 2 * rh && c < W; ++c) ++hist[grey[size_t(r) * W + c]];
        TQuantile lo{target(q1)}, mid{target(qm)}, hi{target(q3)};
        lo.Locate(hist);
        mid.Locate(hist);
        hi.Locate(hist);
        int64_t win[3] = {0, 0, 0};
        for (int32_t c = 0; c <= 2 * rh && c < W; ++c)
            for (int k = 0; k < 3; ++k) win[k] += colSum[size_t(c) * 3 + k];

        for (int32_t x = rh; x < W - rh; ++x) {
            // The first column uses the freshly built window. For x = 2 and rh = 1, column 0
            // leaves and column 3 enters.
            if (x > rh) {
                const int32_t out = x - rh - 1, in = x + rh;
                for (int32_t r = y - rv; r <= y + rv; ++r) {
                    const int32_t g = grey[size_t(r) * W + out];
                    --hist[g];
                    lo.Leave(g), mid.Leave(g), hi.Leave(g);
                    const int32_t e = grey[size_t(r) * W + in];
                    ++hist[e];
                    lo.Enter(e), mid.Enter(e), hi.Enter(e);
                }
                // Settling waits until the whole column is exchanged, when the histogram again
                // holds a full window.
                lo.Settle(hist), mid.Settle(hist), hi.Settle(hist);
                for (int k = 0; k < 3; ++k) win[k] += colSum[size_t(in) * 3 + k] - colSum[size_t(out) * 3 + k];
            }
            const uint8_t* px = source.Row(y) + size_t(x) * 3;
            uint8_t* dst = result.Row(y) + size_t(x) * 3;

            if (Kind == mfEdgeExtract) {
                const uint8_t L = VLTruncByte((px[1] * P - double(mid.Bin) * n) * G + off);
                // With Threshold 50, T is 128 and L up to 127 gives white. A T of 0 or less makes
                // every pixel the window fits white, and one above 255 makes it black.
                const uint8_t v = 255 - L >= T ? 255 : 0;
                dst[0] = dst[1] = dst[2] = v;
                continue;
            }
            if (Kind == mfMedianFilter && T > 0) {
                const int32_t spread = hi.Bin - lo.Bin;
                // The comparison is strict, so in a window with no spread even a pixel equal to
                // the median is replaced.
                if (std::abs(px[0] - mid.Bin) < spread && std::abs(px[1] - mid.Bin) < spread &&
                    std::abs(px[2] - mid.Bin) < spread)
                    continue;  // result already holds the pixel
            }
            // The nearest-to-mean neighbour.
            int32_t mean[3];
            for (int k = 0; k < 3; ++k) mean[k] = VLTruncByte(double(win[k] - px[k]) * invMean);
            const uint8_t* best = nullptr;
            // Larger than any distance, so the first neighbour is taken. There is one, because n
            // of at least 2 means a side of at least 2 and so a reach of at least 1. Later ties do
            // not replace it, and an exact match ends both loops.
            int32_t bestDist = INT32_MAX;
            for (int32_t r = y - rv; r <= y + rv && bestDist != 0; ++r) {
                const uint8_t* row = source.Row(r);
                for (int32_t c = x - rh; c <= x + rh; ++c) {
                    if (r == y && c == x) continue;
                    const uint8_t* q = row + size_t(c) * 3;
                    const int32_t d = std::abs(q[0] - mean[0]) + std::abs(q[1] - mean[1]) + std::abs(q[2] - mean[2]);
                    if (d < bestDist) {
                        bestDist = d;
                        best = q;
                        if (d == 0) break;
                    }
                }
            }
            if (Kind == mfMedianFilter) {
                dst[0] = best[0], dst[1] = best[1], dst[2] = best[2];
            } else {
                for (int k = 0; k < 3; ++k) dst[k] = VLTruncByte((double(px[k]) * P - double(best[k]) * n) * G + off);
            }
        }
        if (y % 10 == 0) progress(y);
    }
    // Starting no earlier than rv avoids reporting rows twice when the picture is lower than the
    // window.
    for (int32_t y = std::max(H - rv, rv); y < H; ++y) progress(y);
    VLWritePlane(result, Bitmap);
}

}  // namespace velbrin
