/*
 * Distorts 24-bit pictures by inverse mapping: for each destination pixel the code computes which
 * source point it shows, so no pixel is left without a value. Both functions read the source
 * through a row table and write into a separate result of the same size, because a pixel may need
 * source rows the loop has already passed. Once the row table is out of scope, the source's maps
 * are freed and the result is adopted into the caller's bitmap.
 */
#include "imaging/proc/vldistort.h"

#include <algorithm>
#include <cmath>

#include "imaging/core/vlbitmap.h"
#include "imaging/proc/vlgeomwork.h"

namespace velbrin {

void _wave(TVLBitmap& Bitmap, int32_t Amplitude, int32_t WaveLength, int32_t Phase, bool Reflect,
           TProgressRec& Progress) {
    if (Amplitude == 0 || WaveLength == 0 || Bitmap.GetPixelFormat() != vl24RGB || Bitmap.IsEmpty()) return;
    const int32_t W = Bitmap.GetWidth(), H = Bitmap.GetHeight();
    const double percentPerStep = 100.0 / H;
    const double phase = Phase * M_PI / 180.0;
    const double cx = (W - 1) / 2.0, cy = (H - 1) / 2.0;
    // The shorter side is stretched to match the longer, so the rings become ellipses that fit the
    // picture: 200 x 100 gives ax = 1 and ay = 2, and 10 rows off centre counts as 20.
    const double ax = std::max(double(H) / W, 1.0), ay = std::max(double(W) / H, 1.0);
    TVLBitmap result;
    geomwork::MakeLike(Bitmap, result, W, H);
    {
        geomwork::TRowTable S(Bitmap);
        // Byte k of the copy at (x, y); 0 outside the picture (a 1-pixel-wide or -high picture
        // has no second column or row).
        auto sample = [&](int32_t x, int32_t y, int k) -> double {
            return (x < W && y < H) ? S[y][int64_t(x) * 3 + k] : 0.0;
        };
        for (int32_t y = 0; y < H; ++y) {
            uint8_t* out = result.GetScanLine(y);
            for (int32_t x = 0; x < W; ++x) {
                const double dx = (x - cx) * ax, dy = (y - cy) * ay;
                const double d = std::sqrt(dx * dx + dy * dy);
                // The sine repeats after 2 * WaveLength units of d: with WaveLength 10 and phase
                // 0, d = 5 gives 1 and d = 15 gives -1.
                const double s = std::sin(d / (2.0 * WaveLength) * 2 * M_PI + phase);
                double sx, sy;
                if (Reflect) {
                    const double m = std::fabs(s) * Amplitude;
                    sx = cx + m * (x - cx);
                    sy = cy + m * (y - cy);
                } else {
                    const double m = s * Amplitude;
                    sx = x + m / ax;
                    sy = y + m / ay;
                }
                // The limit W - 2 keeps bx + 1 a valid column; the outer max lifts the -1 it
                // becomes for a 1-pixel width back to 0.
                const int32_t bx = std::max(std::min(std::max(VLTruncInt32(sx), 0), W - 2), 0);
                const int32_t by = std::max(std::min(std::max(VLTruncInt32(sy), 0), H - 2), 0);
                const double u = sx - std::floor(sx), v = sy - std::floor(sy);
                for (int k = 0; k < 3; ++k) {
                    const double value = (1 - v) * ((1 - u) * sample(bx, by, k) + u * sample(bx + 1, by, k)) +
                                         v * ((1 - u) * sample(bx, by + 1, k) + u * sample(bx + 1, by + 1, k));
                    out[int64_t(x) * 3 + k] = static_cast<uint8_t>(std::clamp(VLTruncInt32(value), 0, 255));
                }
            }
            if (Progress.ProgressEvent) Progress.ProgressEvent(Progress.Sender, VLTruncInt32(y * percentPerStep));
        }
    }
    Bitmap.FreeAllMaps();
    geomwork::Adopt(Bitmap, result);
}

void _VLRadialStretch(TVLBitmap& Bitmap, double AR, double BR, double CR, double DR, double AG, double BG, double CG,
                      double DG, double AB, double BB, double CB, double DB, const TVLProgressEvent& OnProgress,
                      plat::TObject* Sender) {
    if (Bitmap.GetPixelFormat() != vl24RGB || Bitmap.IsEmpty()) return;
    const int32_t W = Bitmap.GetWidth(), H = Bitmap.GetHeight();
    const int32_t cx = W / 2, cy = H / 2;
    const double R = std::min(W, H) / 2.0;
    // Coefficients A, B, C, D of bytes 0 (blue), 1 (green) and 2 (red).
    const double coef[3][4] = {{AB, BB, CB, DB}, {AG, BG, CG, DG}, {AR, BR, CR, DR}};
    TVLBitmap result;
    geomwork::MakeLike(Bitmap, result, W, H);
    {
        geomwork::TRowTable S(Bitmap);
        for (int c = 0; c < 3; ++c) {
            const double A = coef[c][0], B = coef[c][1], C = coef[c][2], D = coef[c][3];
            for (int32_t y = 0; y < H; ++y) {
                uint8_t* out = result.GetScanLine(y);
                for (int32_t x = 0; x < W; ++x) {
                    const double r = std::sqrt(double(x - cx) * (x - cx) + double(y - cy) * (y - cy)) / R;
                    const double s = ((A * r + B) * r + C) * r + D;
                    // D = 1 with the rest 0 maps each pixel to itself. For W = H = 100, C = 0.2
                    // and D = 0.9, pixel (75, 50) has r = 0.5 and s = 1 and stays put, while (99,
                    // 50) has s = 1.096 and asks for column 104, so it gets 0. The sum is 64-bit
                    // because a large rounded offset plus cx could overflow int32.
                    const int64_t sx = int64_t(cx) + VLRoundInt32(s * (x - cx));
                    const int64_t sy = int64_t(cy) + VLRoundInt32(s * (y - cy));
                    out[int64_t(x) * 3 + c] = (sx >= 0 && sx < W && sy >= 0 && sy < H) ? S[int32_t(sy)][sx * 3 + c] : 0;
                }
                geomwork::Report(OnProgress, Sender, VLTruncInt32((double(c) * H + y) * 100 / (3.0 * H)));
            }
        }
    }
    Bitmap.FreeAllMaps();
    geomwork::Adopt(Bitmap, result);
}

}  // namespace velbrin
