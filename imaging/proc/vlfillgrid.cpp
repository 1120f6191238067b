/*
 * Paints straight into a bitmap's pixels: solid rectangles, a lattice of dots, and a pen that
 * swaps one colour for another. The two rectangle painters cut their area with Clip and walk it
 * row by row through GetScanLine, while the pen tests pixels one at a time, ring after ring. A
 * painter that gets past its checks ends with FreeAllMaps; one that returns early has changed no
 * pixel.
 */
#include "imaging/proc/vlfillgrid.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "imaging/core/vlbitmap.h"

namespace velbrin {

namespace {

// Cuts the corners in place, so a caller that still needs the given ones must copy them first.
// False also covers reversed rectangles, so after true there is at least one row and one column.
bool Clip(TVLBitmap& Bitmap, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, Bitmap.GetWidth());
    y2 = std::min(y2, Bitmap.GetHeight());
    return !Bitmap.IsEmpty() && x1 < x2 && y1 < y2;
}

}  // namespace

void _Fill(TVLBitmap& Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TRGB Color,
           const TVLProgressEvent& OnProgress, plat::TObject* Sender) {
    const TVLPixelFormat format = Bitmap.GetPixelFormat();
    if ((format != vl24RGB && format != vl1g) || !Clip(Bitmap, x1, y1, x2, y2)) return;
    const int32_t rows = y2 - y1;
    // Clip leaves at least one row, so the divisor is 0.5 or more. Four rows give 100 / 3.5 and
    // the reports 28, 57, 85, 114.
    const double perRow = 100 / (rows - 0.5);
    for (int32_t y = y1; y < y2; ++y) {
        uint8_t* row = Bitmap.GetScanLine(y);
        if (format == vl24RGB) {
            TRGB* p = reinterpret_cast<TRGB*>(row);
            std::fill(p + x1, p + x2, Color);
            if (OnProgress) OnProgress(Sender, static_cast<int>(perRow * (y - y1 + 1)));
        } else {
            for (int32_t x = x1; x < x2; ++x) {
                // The leftmost pixel is the highest bit: x = 10 is byte 1, mask 0x20. Changing
                // single bits keeps neighbours outside the rectangle that share the byte.
                const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
                row[x >> 3] = Color.r ? uint8_t(row[x >> 3] | bit) : uint8_t(row[x >> 3] & ~bit);
            }
        }
    }
    Bitmap.FreeAllMaps();
}

void PaintMarkGrid(TVLBitmap& Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TRGB Color, int32_t Distance,
                   const TVLProgressEvent& OnProgress, plat::TObject* Sender) {
    if (Bitmap.GetPixelFormat() != vl24RGB || Distance < 0) return;
    const int32_t x0 = x1, y0 = y1;  // the grid starts at the rectangle's corner as given
    if (!Clip(Bitmap, x1, y1, x2, y2)) return;
    const int64_t period = int64_t(Distance) + 1;
    // The first grid column and row at or after the clipped start.
    auto first = [period](int64_t origin, int64_t start) {
        // Rounds up to a whole number of periods, keeping the grid's phase when the corner is cut
        // off: origin -5, period 4, start 0 gives -5 + 8 = 3.
        return start <= origin ? origin : origin + (start - origin + period - 1) / period * period;
    };
    const int64_t fx = first(x0, x1), fy = first(y0, y1);
    const double perRow = 100 / ((y2 - y1) - 0.5);
    for (int32_t y = y1; y < y2; ++y) {
        if (y >= fy && (y - fy) % period == 0) {
            TRGB* row = reinterpret_cast<TRGB*>(Bitmap.GetScanLine(y));
            // The 64-bit x can step past x2 without overflow even for a huge Distance.
            for (int64_t x = fx; x < x2; x += period) row[x] = Color;
        }
        if (OnProgress) OnProgress(Sender, static_cast<int>(perRow * (y - y1 + 1)));
    }
    Bitmap.FreeAllMaps();
}

void VLPaintPenMarker(TVLBitmap& Bitmap, int32_t x, int32_t y, int32_t Width, TRGB Color, TRGB Replace,
                      int32_t Tolerance) {
    if (Bitmap.GetPixelFormat() != vl24RGB || Bitmap.IsEmpty()) return;
    const int32_t w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    const bool alpha = Bitmap.GetHasAlphaChannel();
    auto paint = [&](int32_t px, int32_t py) {
        TRGB* p = Bitmap.GetPPixels_vl24RGB(px, py);
        const int32_t d =
            std::max({std::abs(p->r - Replace.r), std::abs(p->g - Replace.g), std::abs(p->b - Replace.b)});
        // Rings overlap, but a pixel met again either fails this test or gets the same colour.
        if (d > Tolerance) return;
        *p = Color;
        if (alpha) Bitmap.SetAlpha(px, py, 255);
    };
    paint(x, y);
    // A pen wider than the picture's diagonal paints no more than one that reaches every corner.
    const int64_t reach = int64_t(std::hypot(double(w), double(h))) + 1;
    // Width 0 or 1 gives radius 0, which leaves just the centre pixel.
    const int32_t radius = static_cast<int32_t>(std::min<int64_t>(Width / 2, reach));
    for (int32_t c = 1; c <= radius; ++c) {
        // About two points per pixel of circumference, to keep gaps small: c = 1 gives 12.
        const int32_t n = 2 * static_cast<int32_t>(std::nearbyint(2 * std::numbers::pi * c));
        for (int32_t k = 0; k < n; ++k) {
            const double a = k * 2 * std::numbers::pi / n;
            // Points beyond an edge land on the border pixels instead of being dropped.
            const double px = std::clamp(std::nearbyint(x + c * std::cos(a)), 0.0, double(w - 1));
            const double py = std::clamp(std::nearbyint(y + c * std::sin(a)), 0.0, double(h - 1));
            paint(static_cast<int32_t>(px), static_cast<int32_t>(py));
        }
    }
    Bitmap.FreeAllMaps();
}

}  // namespace velbrin
