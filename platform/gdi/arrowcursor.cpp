/*
 * Paints a fixed character picture of an arrow straight into the rows of a bitmap, pixel by pixel,
 * skipping transparent cells and those outside the bitmap.
 */
#include "platform/gdi/arrowcursor.h"

namespace plat {

namespace {

// B black, W white, anything else transparent.
constexpr const char* kArrow[ArrowCursorHeight] = {
    "B...........", "BB..........", "BWB.........", "BWWB........", "BWWWB.......", "BWWWWB......", "BWWWWWB.....",
    "BWWWWWWB....", "BWWWWWWWB...", "BWWWWWWWWB..", "BWWWWWWWWWB.", "BWWWWWWBBBBB", "BWWWBWWB....", "BWWBBWWB....",
    "BWB..BWWB...", "BB...BWWB...", "B.....BWWB..", "......BWWB..", ".......BB...",
};

}  // namespace

void DrawArrowCursor(TBitmap& Bitmap, int32_t X, int32_t Y) {
    const int32_t n = Bitmap.BitsPerPixel() == 24 ? 3 : Bitmap.BitsPerPixel() == 32 ? 4 : 0;
    if (!n) return;
    for (int32_t row = 0; row < ArrowCursorHeight; ++row) {
        // The sum is 64 bits wide so that a position near the int32_t limits cannot overflow.
        const int64_t y = int64_t(Y) + row;
        if (y < 0 || y >= Bitmap.Height()) continue;
        for (int32_t col = 0; col < ArrowCursorWidth; ++col) {
            const int64_t x = int64_t(X) + col;
            const char c = kArrow[row][col];
            if ((c != 'B' && c != 'W') || x < 0 || x >= Bitmap.Width()) continue;
            uint8_t* p = Bitmap.ScanLine(int32_t(y)) + x * n;
            // Black and white have three equal channels; the fourth byte of a 32-bit pixel is not
            // touched.
            p[0] = p[1] = p[2] = c == 'W' ? 0xFF : 0x00;
        }
    }
}

}  // namespace plat
