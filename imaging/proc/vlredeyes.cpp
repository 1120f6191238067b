/*
 * Damps strongly red pixels in a rectangle of a 24-bit bitmap, in place and in one pass. Each
 * pixel is judged from its own channels alone, so the order of the pixels doesn't matter.
 */
#include "imaging/proc/vlredeyes.h"

#include <algorithm>
#include <cmath>

#include "imaging/core/vlaccessscope.h"
#include "imaging/core/vlbitmap.h"

namespace velbrin {

void _VLRemoveRedEyes(TVLBitmap& Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                      const TVLProgressEvent& OnProgress, plat::TObject* Sender) {
    if (Bitmap.GetPixelFormat() != vl24RGB || Bitmap.IsEmpty()) return;
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, Bitmap.GetWidth());
    y2 = std::min(y2, Bitmap.GetHeight());
    if (x2 <= x1 || y2 <= y1) return;
    const double perRow = 100.0 / ((y2 - y1 - 1) + 0.5);
    TVLAccessScope readWrite(Bitmap, {vldRead, vldWrite});
    for (int32_t y = y1; y < y2; ++y) {
        uint8_t* row = Bitmap.GetScanLine(y);
        for (int32_t x = x1; x < x2; ++x) {
            uint8_t* p = row + size_t(x) * 3;
            const double b = p[0], g = p[1], r = p[2];
            const double q = std::clamp(p[1] >= 2 ? std::sqrt(b / g) : std::sqrt(b), 0.5, 1.5);
            const double t = r / std::max(g + b, 1.0) * q;
            if (!(t > 0.7)) continue;
            // At the threshold t = 0.7, l and m are 1, so the correction sets in without a jump;
            // from about t = 2.03 on red becomes 0. For r 200, g 50, b 50: q = 1, t = 2, l =
            // 0.025, m = 0.000625, giving red 0, blue 25, green 38.
            const double l = std::max(1.775 - (0.75 * t + 0.25), 0.0), m = l * l;
            p[2] = uint8_t(std::nearbyint(r * m));
            p[0] = uint8_t(std::nearbyint(b * (1 - (1 - m) / 2)));
            p[1] = uint8_t(std::nearbyint(g * (1 - (1 - m) / 4)));
        }
        if (OnProgress) OnProgress(Sender, int32_t((y - y1 + 1) * perRow));
    }
    VLReleaseRows(Bitmap);
}

}  // namespace velbrin
