/*
 * Lights a rectangle of a 24-bit picture in place. A table of light strengths is built first, then
 * the rectangle's grey levels are copied out, and last each pixel's slope and its offset from the
 * light pick a table entry that is blended into the pixel. The grey copy must be complete before
 * the first write, since slopes read neighbouring pixels.
 */
#include "imaging/proc/vlbumpmap.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmath.h"
#include "imaging/proc/vlgeomwork.h"

namespace velbrin {

void _BumpMapping(TVLBitmap& Bitmap, int32_t LightX, int32_t LightY, int32_t LightWidth, int32_t LightHeight,
                  int32_t Keep, TRGB LightColour, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                  TProgressRec& Progress) {
    if (Bitmap.GetPixelFormat() != vl24RGB || LightWidth == 0 || LightHeight == 0 || Bitmap.IsEmpty()) return;
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, Bitmap.GetWidth());
    y2 = std::min(y2, Bitmap.GetHeight());
    if (x1 >= x2 || y1 >= y2) return;
    const double percentPerStep = 100.0 / ((y2 - 1 - y1) + 0.5);

    // Strength falls linearly from the centre: entry (128, 128) would be 256 and is cut to 255,
    // (192, 128) lies at distance 0.5 and holds 128, and from distance 1 outwards it is 0.
    std::vector<uint8_t> light(ptrdiff_t{256} * 256);
    for (int32_t i = 0; i < 256; ++i)
        for (int32_t j = 0; j < 256; ++j) {
            const double di = (i - 128) / 128.0, dj = (j - 128) / 128.0;
            light[size_t(i) * 256 + size_t(j)] =
                uint8_t(std::min(VLTruncInt32(256 * std::max(0.0, 1 - std::sqrt(di * di + dj * dj))), 255));
        }

    // Grey levels of the rectangle, indexed from (x1, y1).
    const int32_t gw = x2 - x1, gh = y2 - y1;
    std::vector<int32_t> grey(size_t(gw) * size_t(gh));
    for (int32_t y = y1; y < y2; ++y) {
        const TRGB* row = reinterpret_cast<const TRGB*>(Bitmap.GetScanLine(y));
        for (int32_t x = x1; x < x2; ++x) {
            const TRGB& p = row[x];
            grey[size_t(y - y1) * size_t(gw) + size_t(x - x1)] =
                (p.r * gRedToGrayCoef + p.g * gGreenToGrayCoef + p.b * gBlueToGrayCoef) / 100;
        }
    }
    auto G = [&](int32_t x, int32_t y) { return grey[size_t(y - y1) * size_t(gw) + size_t(x - x1)]; };

    const double keep = Keep / 100.0, add = (100 - Keep) / 100.0;
    const double lr = LightColour.r / 255.0, lg = LightColour.g / 255.0, lb = LightColour.b / 255.0;
    for (int32_t y = y1; y < y2; ++y) {
        TRGB* row = reinterpret_cast<TRGB*>(Bitmap.GetScanLine(y));
        // Offsets of the light are limited to what can still reach the table (64-bit safe sums).
        const int32_t lightRow = std::clamp(VLTruncInt32((double(y) - LightY) / LightHeight * 128), -1024, 1024);
        for (int32_t x = x1; x < x2; ++x) {
            // Neighbours are clamped to the rectangle, not the picture: at the left edge nx is
            // G(x1 + 1) - G(x1), and a single column has nx 0.
            const int32_t nx = G(std::min(x + 1, x2 - 1), y) - G(std::max(x - 1, x1), y);
            const int32_t ny = G(x, std::min(y + 1, y2 - 1)) - G(x, std::max(y - 1, y1));
            // With LightX 100 and LightWidth 50, column 125 gives 64. On flat ground i is then 64,
            // but a slope nx of 64 brings i back to 128, the brightest row of the table.
            const int32_t lightColumn = std::clamp(VLTruncInt32((double(x) - LightX) / LightWidth * 128), -1024, 1024);
            const int32_t i = blimit(nx - lightColumn + 128);
            const int32_t j = blimit(ny - lightRow + 128);
            const double l = light[size_t(i) * 256 + size_t(j)] * add;
            TRGB& p = row[x];
            p.r = uint8_t(blimit(VLRoundInt32(p.r * keep + l * lr)));
            p.g = uint8_t(blimit(VLRoundInt32(p.g * keep + l * lg)));
            p.b = uint8_t(blimit(VLRoundInt32(p.b * keep + l * lb)));
        }
        if (Progress.ProgressEvent)
            Progress.ProgressEvent(Progress.Sender, VLTruncInt32((y - y1 + 1) * percentPerStep));
    }
    Bitmap.FreeAllMaps();
}

}  // namespace velbrin
