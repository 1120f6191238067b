/*
 * Sharpens a rectangle of a 24-bit picture by pushing each channel away from the mean of its
 * surroundings. The picture is read into one plane and the results go to a second, so no pixel
 * sees a neighbour that is already sharpened; only the rectangle is written back. Column sums
 * rebuilt for every row, and prefix sums over them, make the cost of a pixel independent of the
 * window's width.
 */
#include "imaging/proc/vlsharpen.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/proc/vlpixelplane.h"

namespace velbrin {

void _Sharpen(TVLBitmap& Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t Amount, int32_t WinSize,
              const TVLProgressEvent& OnProgress, plat::TObject* Sender) {
    if (Bitmap.GetPixelFormat() != vl24RGB || Bitmap.IsEmpty()) return;
    const int32_t W = Bitmap.GetWidth(), H = Bitmap.GetHeight();
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, W);
    const int32_t last = std::min(y2, H) - 1;
    if (x2 <= x1 || last < y1) return;
    const double perStep = 100.0 / ((last - y1) + 0.5);
    const int32_t h = std::max(WinSize / 2, 0);
    const double k = Amount / 10.0;

    const TVLPixelPlane source = VLReadPlane(Bitmap);
    TVLPixelPlane result = source;
    const size_t rowBytes = source.RowBytes();
    // Column sums of each channel over the neighbourhood's rows, and running sums along the row.
    std::vector<int64_t> colSum(rowBytes), colPrefix(rowBytes + 3), rowPrefix(rowBytes + 3);
    for (int32_t y = y1; y <= last; ++y) {
        const int32_t r1 = std::max(0, y - h), r2 = std::min(H - 1, y + h);
        std::fill(colSum.begin(), colSum.end(), 0);
        for (int32_t r = r1; r <= r2; ++r) {
            const uint8_t* row = source.Row(r);
            for (size_t i = 0; i < rowBytes; ++i) colSum[i] += row[i];
        }
        const uint8_t* own = source.Row(y);
        for (size_t i = 0; i < rowBytes; ++i) {
            // Entries are interleaved by channel, so a step of 3 stays within one channel. The
            // first three stay 0, and the sum over columns c1..c2 is the entry for c2 + 1 minus
            // the entry for c1.
            colPrefix[i + 3] = colPrefix[i] + colSum[i];
            rowPrefix[i + 3] = rowPrefix[i] + own[i];
        }
        uint8_t* out = result.Row(y);
        for (int32_t x = x1; x < x2; ++x) {
            const int32_t c1 = std::max(0, x - h), c2 = std::min(W - 1, x + h);
            // For WinSize 3 this gives 2 * 2 = 4 inside the picture, the diagonal neighbours, and
            // 1 in a corner.
            const int64_t count = int64_t(r2 - r1) * (c2 - c1);  // without the pixel's row and column
            for (int32_t ch = 0; ch < 3; ++ch) {
                const size_t a = size_t(c1) * 3 + ch, b = size_t(c2 + 1) * 3 + ch, at = size_t(x) * 3 + ch;
                const int64_t box = colPrefix[b] - colPrefix[a];
                const int64_t ownRow = rowPrefix[b] - rowPrefix[a];
                // The pixel lies in both its row and its column, so it was subtracted twice and is
                // added back once.
                const int64_t sum = box - ownRow - colSum[at] + own[at];
                const int64_t mean = count > 0 ? sum / count : 0;
                // With value 120, mean 100 and Amount 5, k is 0.5 and the result is 130. The clamp
                // must precede the cast to a byte.
                const double v = std::trunc((own[at] - double(mean)) * k + own[at]);
                out[at] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
        if (OnProgress) OnProgress(Sender, int32_t((y - y1 + 1) * perStep));
    }
    VLWritePlane(result, Bitmap, x1, y1, x2, last + 1);
}

}  // namespace velbrin
