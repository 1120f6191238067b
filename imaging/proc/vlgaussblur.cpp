/*
 * Blurs grey or colour pixels with a Gaussian, split into a pass along the rows and a pass along
 * the columns, both in 16.16 fixed point. Each entry point builds one integer kernel, blurs the
 * rows inside a copy of the pixels, then blurs the columns from that copy and writes every
 * finished row to the bitmap. The column pass depends on the copy: it still needs the row-blurred
 * neighbours above after their final values have gone to the bitmap.
 */
#include "imaging/proc/vlgaussblur.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/core/vlaccessscope.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/proc/vlpixelplane.h"
#include "imaging/proc/vlvectorclones.h"

namespace velbrin {

namespace {

// One line of Count samples P bytes apart (P interleaved channels), in place. Padded is a work
// buffer; the line is extended by R samples on each side with its end samples.
VL_VECTOR_CLONES
void BlurLine(uint8_t* Line, int32_t Count, int32_t P, const int32_t* W, int32_t R, std::vector<uint32_t>& Padded,
              std::vector<uint32_t>& Acc) {
    const size_t n = size_t(Count) * size_t(P), pad = size_t(R) * size_t(P);
    Padded.resize(n + 2 * pad);
    Acc.resize(n);
    uint32_t* pd = Padded.data();
    uint32_t* acc = Acc.data();
    // The margins repeat the end samples channel by channel. With P = 3 and R = 2, six entries on
    // each side take bytes 0, 1, 2, 0, 1, 2 of the first and of the last pixel, so the sums below
    // need no bounds test.
    for (size_t k = 0; k < pad; ++k) {
        pd[k] = Line[k % size_t(P)];
        pd[pad + n + k] = Line[n - size_t(P) + k % size_t(P)];
    }
    for (size_t i = 0; i < n; ++i) pd[pad + i] = Line[i];
    // 0x8000 is one half in 16.16. The rounded weights need not add up to 65536: for Sigma 1 they
    // give 65535, and a flat 200 would then shift down to 199 without this half.
    for (size_t i = 0; i < n; ++i) acc[i] = 0x8000;
    for (int32_t j = -R; j <= R; ++j) {
        const uint32_t w = uint32_t(W[j + 100]);
        if (w == 0) continue;
        const uint32_t* src = pd + pad + std::ptrdiff_t(j) * P;
        for (size_t i = 0; i < n; ++i) acc[i] += w * src[i];
    }
    for (size_t i = 0; i < n; ++i) Line[i] = uint8_t(std::min<uint32_t>(acc[i] >> 16, 255));
}

// Output row y of the column pass over a plane of Height rows of RowBytes bytes (rows Stride apart):
// every byte position of the row is blurred along its column.
VL_VECTOR_CLONES
void BlurColumnsRow(const uint8_t* Plane, size_t Stride, size_t RowBytes, int32_t Height, int32_t y, const int32_t* W,
                    int32_t R, uint32_t* Acc, uint8_t* Out) {
    for (size_t i = 0; i < RowBytes; ++i) Acc[i] = 0x8000;
    for (int32_t j = -R; j <= R; ++j) {
        const uint32_t w = uint32_t(W[j + 100]);
        if (w == 0) continue;
        // Clamping the row does the work of the margins in BlurLine: for y = 0 the negative
        // offsets all read row 0.
        const uint8_t* src = Plane + size_t(std::clamp(y + j, 0, Height - 1)) * Stride;
        for (size_t i = 0; i < RowBytes; ++i) Acc[i] += w * uint32_t(src[i]);
    }
    for (size_t i = 0; i < RowBytes; ++i) Out[i] = uint8_t(std::min<uint32_t>(Acc[i] >> 16, 255));
}

}  // namespace

TVLGaussKernel VLMakeGaussKernel(double Sigma) {
    TVLGaussKernel k;
    double q[201];
    double sum = 0;
    for (int32_t i = 0; i < 201; ++i) {
        const double t = (i - 100) / Sigma;
        q[i] = std::exp(-t * t / 2);
        sum += q[i];
    }
    for (int32_t i = 0; i < 201; ++i) k.Weights[size_t(i)] = int32_t(std::nearbyint(q[i] * 65536 / sum));
    // Cuts the tails that round to zero. Sigma 1 gives 26145, 15858, 3538, 290 and 9 for offsets 0
    // to 4 and 0 beyond, so the result is 4.
    int32_t r = 100;
    while (r > 1 && k.Weights[size_t{100} + r] == 0 && k.Weights[size_t(100 - r)] == 0) --r;
    k.HalfWidth = r;
    return k;
}

void _VLGBlur(TVLBitmap& Bitmap, double Radius, const TVLProgressEvent& OnProgress, plat::TObject* Sender) {
    // The negated comparison also turns away a NaN radius.
    if (!(Radius > 0)) return;
    const TVLPixelFormat format = Bitmap.GetPixelFormat();
    if ((format != vl8g && format != vl24RGB) || Bitmap.IsEmpty()) return;
    const int32_t width = Bitmap.GetWidth(), height = Bitmap.GetHeight();
    // Progress counts height steps for the rows and width steps for the columns. At 300 x 100 the
    // factor is 0.25 and the row pass reports 0 to 24.
    const double factor = 100.0 / (double(height) + width);
    const TVLGaussKernel kernel = VLMakeGaussKernel(Radius);
    const int32_t* w = kernel.Weights.data();
    const int32_t R = kernel.HalfWidth;

    TVLPixelPlane plane = VLReadPlane(Bitmap);
    const int32_t P = plane.PixelBytes;
    std::vector<uint32_t> padded, acc;
    for (int32_t y = 0; y < height; ++y) {
        BlurLine(plane.Row(y), width, P, w, R, padded, acc);
        if (OnProgress) OnProgress(Sender, int(y * factor));
    }
    // The columns, all at once a row at a time; each finished row goes straight to the bitmap.
    const size_t rowBytes = plane.RowBytes();
    std::vector<uint32_t> sums(rowBytes);
    std::vector<uint8_t> out(rowBytes);
    int32_t reported = -1;
    TVLAccessScope readWrite(Bitmap, {vldRead, vldWrite});
    for (int32_t y = 0; y < height; ++y) {
        BlurColumnsRow(plane.Bytes.data(), rowBytes, rowBytes, height, y, w, R, sums.data(), out.data());
        std::memcpy(Bitmap.GetScanLine(y), out.data(), rowBytes);
        if (OnProgress) {
            // The columns advance together, so the rows written are converted to an equal share of
            // columns. At 300 x 100 the first row gives 2 and reports 25, the last gives 299 and
            // reports 99.
            const int32_t columnsDone = int32_t(int64_t(y + 1) * width / height) - 1;
            const int32_t per = int32_t((height + columnsDone) * factor);
            if (per != reported) OnProgress(Sender, per);
            reported = per;
        }
    }
    VLReleaseRows(Bitmap);
}

void _VLGBlurRect8(TVLBitmap& Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double Radius) {
    if (Bitmap.GetPixelFormat() != vl8g || Bitmap.IsEmpty()) return;
    const int32_t width = Bitmap.GetWidth(), height = Bitmap.GetHeight();
    // A rectangle beyond the image is moved onto its edge, not dropped: 500 to 600 at width 100
    // becomes column 99 alone.
    x1 = std::clamp(x1, 0, width - 1);
    x2 = std::clamp(x2, 0, width - 1);
    y1 = std::clamp(y1, 0, height - 1);
    y2 = std::clamp(y2, 0, height - 1);
    if (!(Radius > 0) || x2 < x1 || y2 < y1) return;
    const TVLGaussKernel kernel = VLMakeGaussKernel(Radius);
    const int32_t cols = x2 - x1 + 1, rows = y2 - y1 + 1;
    // Only the rectangle is copied, so pixels outside it neither feed the blur nor change.
    std::vector<uint8_t> box(size_t(cols) * size_t(rows));
    TVLAccessScope readWrite(Bitmap, {vldRead, vldWrite});
    for (int32_t y = 0; y < rows; ++y)
        std::memcpy(&box[size_t(y) * cols], Bitmap.GetScanLine(y1 + y) + x1, size_t(cols));
    std::vector<uint32_t> padded, acc(static_cast<size_t>(cols));
    for (int32_t y = 0; y < rows; ++y)
        BlurLine(&box[size_t(y) * cols], cols, 1, kernel.Weights.data(), kernel.HalfWidth, padded, acc);
    std::vector<uint8_t> out(static_cast<size_t>(cols));
    acc.resize(size_t(cols));
    for (int32_t y = 0; y < rows; ++y) {
        BlurColumnsRow(box.data(), size_t(cols), size_t(cols), rows, y, kernel.Weights.data(), kernel.HalfWidth,
                       acc.data(), out.data());
        std::memcpy(Bitmap.GetScanLine(y1 + y) + x1, out.data(), size_t(cols));
    }
    VLReleaseRows(Bitmap);
}

}  // namespace velbrin
