/*
 * Redraws an elliptic patch of a 24-bit picture as if seen through a domed glass. Each pixel
 * inside the ellipse is traced back to a source pixel by refracting its horizontal and vertical
 * offsets from the centre separately, while the box's remaining pixels are copied. The new box is
 * built in a bitmap of its own, so that reads see the unchanged picture, and is pasted back at the
 * end.
 */
#include "imaging/proc/vllens.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/proc/vlgeomwork.h"

namespace velbrin {

void _lens(TVLBitmap& Bitmap, int32_t x, int32_t y, int32_t Width, int32_t Height, double Refraction,
           TProgressRec& Progress) {
    if (Bitmap.GetPixelFormat() != vl24RGB || Bitmap.IsEmpty()) return;
    const int32_t W = Bitmap.GetWidth(), H = Bitmap.GetHeight();
    auto clampTo = [](int64_t v, int32_t hi) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, hi)); };
    // The sums are 64-bit so that a far-off centre cannot overflow before the clamp.
    const int32_t left = clampTo(int64_t(x) - Width / 2, W - 1), top = clampTo(int64_t(y) - Height / 2, H - 1);
    const int32_t right = clampTo(int64_t(x) + Width / 2, W - 1), bottom = clampTo(int64_t(y) + Height / 2, H - 1);
    const int32_t C = right - left, R = bottom - top;
    // A collapsed box has no ellipse to refract (and its half axes would divide by zero).
    if (C <= 0 || R <= 0) return;
    const double a = C / 2.0, b = R / 2.0;
    const double n = Refraction >= 1 ? Refraction : 1;  // NaN counts as 1 too
    const double r = std::min(a, b);

    TVLBitmap result;
    geomwork::MakeLike(Bitmap, result, C, R);
    std::vector<TRGB*> out(static_cast<size_t>(R));
    for (int32_t j = 0; j < R; ++j) out[size_t(j)] = reinterpret_cast<TRGB*>(result.GetScanLine(j));
    {
        geomwork::TRowTable rows(Bitmap);  // the picture as it was
        auto source = [&](int32_t sx, int32_t sy) { return reinterpret_cast<const TRGB*>(rows[sy])[sx]; };
        // Snell's law on one axis: where the ray through offset w at height z meets the picture.
        auto refract = [n](double w, double z) {
            // For w = 3, z = 4, n = 1.5: sin t1 = 0.6, sin t2 = 0.4, and the result is about 2.06,
            // nearer the centre, which magnifies. With n = 1 both angles agree and w comes back. z
            // is above 0 because the caller tests for strictly inside.
            const double t1 = M_PI / 2 - std::acos(w / std::sqrt(w * w + z * z));
            const double t2 = std::asin(std::sin(t1) / n);
            return w - std::tan(t1 - t2) * z;
        };
        for (int32_t i = 0; i < C; ++i) {
            const double u = i - a + 0.5;
            for (int32_t j = 0; j < R; ++j) {
                const double v = b - j - 0.5;
                if (b * b - b * b * u * u / (a * a) > v * v) {
                    const double z = std::sqrt((1 - v * v / (b * b) - u * u / (a * a)) * r * r);
                    const double pu = refract(u, z), pv = refract(v, z);
                    // With n = 1, pu + a is i + 0.5, which truncates back to i.
                    const int32_t sx = std::clamp(VLTruncInt32(pu + a), 0, W - 1);
                    const int32_t sy = std::clamp(VLTruncInt32(b - pv), 0, H - 1);
                    out[size_t(j)][i] = source(std::min(left + sx, W - 1), std::min(top + sy, H - 1));
                } else {
                    out[size_t(j)][i] = source(left + i, top + j);
                }
            }
            if (Progress.ProgressEvent)
                Progress.ProgressEvent(Progress.Sender, VLTruncInt32((i + 1) * 100.0 / (C - 1 + 0.5)));
        }
    }
    Bitmap.FreeAllMaps();
    result.CopyRectTo(Bitmap, 0, 0, left, top, C, R);
}

}  // namespace velbrin
