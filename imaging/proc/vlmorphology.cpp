/*
 * Replaces pixels by what a square window around them holds: by grey rank on 24-bit colour, by
 * counting set pixels on 1-bit images. _MorphFilter checks and clips its rectangle, then runs one
 * or two RankPass calls that share the grey and colour buffers, the second pass reading what the
 * first wrote to the bitmap. VLmorph1bit works on byte arrays and goes to the bitmap only to load
 * the pixels and store the result. Both judge windows from a snapshot, so pixels already rewritten
 * don't affect their neighbours.
 */
#include "imaging/proc/vlmorphology.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/core/vlaccessscope.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlcolorhelpers.h"

namespace velbrin {

namespace {

// One maximum (Max) or minimum pass over a Rows x Cols rectangle of the bitmap at (X1, Y1).
void RankPass(TVLBitmap& Bitmap, int32_t X1, int32_t Y1, int32_t Rows, int32_t Cols, int32_t N, bool Max,
              int32_t PassIndex, double PassFactor, const TVLProgressEvent& OnProgress, plat::TObject* Sender,
              std::vector<uint8_t>& Grey, std::vector<uint8_t>& Colour) {
    // The whole rectangle is copied before anything is written, since later windows still need the
    // old values of pixels that the second loop overwrites.
    for (int32_t r = 0; r < Rows; ++r) {
        const uint8_t* row = Bitmap.GetScanLine(Y1 + r) + size_t(X1) * 3;
        std::memcpy(&Colour[size_t(r) * Cols * 3], row, size_t(Cols) * 3);
        for (int32_t c = 0; c < Cols; ++c) {
            const uint8_t* p = row + size_t(c) * 3;  // b, g, r
            Grey[size_t(r) * Cols + c] =
                uint8_t((p[2] * gRedToGrayCoef + p[1] * gGreenToGrayCoef + p[0] * gBlueToGrayCoef) / 100);
        }
    }
    const int32_t start = Max ? 0 : 255;
    for (int32_t r = 0; r < Rows; ++r) {
        uint8_t* row = Bitmap.GetScanLine(Y1 + r) + size_t(X1) * 3;
        for (int32_t c = 0; c < Cols; ++c) {
            int32_t best = start;
            size_t taken = size_t(r) * Cols + c;
            for (int32_t wr = r - N; wr <= r + N; ++wr) {
                // Clamping repeats edge pixels that already lie in the cut window, so the repeats
                // change neither the extreme nor which candidate comes first.
                const size_t line = size_t(std::clamp(wr, 0, Rows - 1)) * Cols;
                for (int32_t wc = c - N; wc <= c + N; ++wc) {
                    const size_t at = line + size_t(std::clamp(wc, 0, Cols - 1));
                    const int32_t v = Grey[at];
                    if (Max ? v > best : v < best) {
                        best = v;
                        taken = at;
                    }
                }
            }
            std::memcpy(row + size_t(c) * 3, &Colour[taken * 3], 3);
        }
        // PassIndex * Rows lets the second pass carry on the count: with 10 rows its first row
        // counts as 11.
        if (OnProgress) OnProgress(Sender, int((r + 1 + PassIndex * Rows) * PassFactor));
    }
}

}  // namespace

void _MorphFilter(TVLBitmap& Bitmap, int32_t WinSize, int32_t Op, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                  const TVLProgressEvent& OnProgress, plat::TObject* Sender) {
    if (Bitmap.GetPixelFormat() != vl24RGB || Bitmap.IsEmpty()) return;
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, Bitmap.GetWidth());
    y2 = std::min(y2, Bitmap.GetHeight());
    const int32_t rows = y2 - y1, cols = x2 - x1;
    if (rows <= 0 || cols <= 0 || WinSize < 0 || Op < 0 || Op > 3) return;
    std::vector<uint8_t> grey(size_t(rows) * cols), colour(size_t(rows) * cols * 3);
    // The added half keeps the divisor above zero when the rectangle has a single row.
    const double factor = 100.0 / ((y2 - 1 - y1) + 0.5);
    // The passes in order, true for a maximum pass.
    const bool passes[2] = {Op == vlMorphMaximum || Op == vlMorphClosing, Op == vlMorphOpening};
    const int32_t count = Op == vlMorphOpening || Op == vlMorphClosing ? 2 : 1;
    TVLAccessScope readWrite(Bitmap, {vldRead, vldWrite});
    for (int32_t k = 0; k < count; ++k)
        RankPass(Bitmap, x1, y1, rows, cols, WinSize, passes[k], k, count == 2 ? factor / 2 : factor, OnProgress,
                 Sender, grey, colour);
    VLReleaseRows(Bitmap);
}

void VLmorph1bit(TVLBitmap& Bitmap, int32_t Iterations, int32_t Op, int32_t WinSize, bool Invert,
                 const TVLProgressEvent& OnProgress, plat::TObject* Sender) {
    if (Bitmap.GetPixelFormat() != vl1g || Bitmap.IsEmpty() || WinSize < 0) return;
    const int32_t W = Bitmap.GetWidth(), H = Bitmap.GetHeight();
    // WinSize 3 gives a window of 3 x 3 and full = 9. WinSize 4 gives half = 2, a window of 25
    // pixels but full = 16, so erosion keeps a pixel with 16 or more set.
    const int32_t half = WinSize / 2;
    const int64_t full = int64_t(WinSize) * WinSize;
    // One byte (0 or 1) per pixel.
    std::vector<uint8_t> src(size_t(W) * H);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) src[size_t(y) * W + x] = uint8_t(Bitmap.GetPixels_vl1g(x, y) != Invert);
    // With WinSize 3 and W = 10 this covers columns 0, 1, 8 and 9.
    auto clearFrame = [&](int32_t x, int32_t y) {
        return x <= half || x >= W - half - 1 || y <= half || y >= H - half - 1;
    };
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
            if (clearFrame(x, y)) src[size_t(y) * W + x] = 0;
    std::vector<uint8_t> result = src;
    // Set pixels counted over every window through a table of prefix sums.
    std::vector<int32_t> sums(size_t(W + 1) * (H + 1));
    for (int32_t it = 0; it < Iterations; ++it) {
        for (int32_t y = 0; y < H; ++y) {
            int32_t line = 0;
            // Entry (y + 1, x + 1) counts the set pixels in rows 0..y and columns 0..x; row 0 and
            // column 0 of the table must stay zero.
            for (int32_t x = 0; x < W; ++x) {
                line += src[size_t(y) * W + x];
                sums[size_t(y + 1) * (W + 1) + x + 1] = sums[size_t(y) * (W + 1) + x + 1] + line;
            }
        }
        const bool dilate = Op == 1 || Op == 3, erode = Op == 2 || Op == 4;
        // These bounds keep every window inside the image, so the table is never read past its
        // end; an image smaller than the window skips the loops.
        for (int32_t y = half; y <= H - half - 1; ++y) {
            for (int32_t x = half; x <= W - half - 1; ++x) {
                const size_t t = size_t(y - half) * (W + 1), b = size_t(y + half + 1) * (W + 1);
                const int64_t n =
                    int64_t(sums[b + x + half + 1]) - sums[b + x - half] - sums[t + x + half + 1] + sums[t + x - half];
                if (dilate && n > 0) result[size_t(y) * W + x] = 1;
                if (erode && n < full) result[size_t(y) * W + x] = 0;
            }
            if (OnProgress) OnProgress(Sender, int(int64_t(y) * 100 / H));
        }
        src = result;
        // Op is a local copy, so the alternation starts afresh with the caller's value on the next
        // call.
        if (Op == 4)
            Op = 3;
        else if (Op == 3)
            Op = 4;
    }
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) Bitmap.SetPixels_vl1g(x, y, (result[size_t(y) * W + x] != 0) != Invert);
}

}  // namespace velbrin
