#include "imaging/proc/vlroundimage.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlgeometry.h"

namespace velbrin {

void _VLRoundImage(TVLBitmap& Bitmap, int32_t RoundWidth, int32_t RoundHeight, const TVLProgressEvent&,
                   plat::TObject*) {
    const int32_t W = Bitmap.GetWidth(), H = Bitmap.GetHeight();
    if (W <= 0 || H <= 0 || RoundWidth <= 0 || RoundHeight <= 0 || Bitmap.IsEmpty()) return;
    if (int64_t(RoundWidth) + RoundHeight > INT32_MAX) return;
    TVLBitmap* alpha = Bitmap.IsAlpha() ? &Bitmap : Bitmap.GetAlphaChannel();
    if (!alpha) return;
    const int32_t n = RoundWidth + RoundHeight;
    std::vector<plat::TPoint> points;

    // Top corners: row r is cleared from column 0 to the largest X of the points with Y >= r.
    std::vector<int32_t> reach(static_cast<size_t>(H), -1);
    VLBezier2D4Controls({0, RoundHeight}, {0, 0}, {RoundWidth, 0}, {RoundWidth, 0}, points, n);
    for (const plat::TPoint& p : points) {
        const int32_t X = std::min(p.X, W - 1), Y = std::min(p.Y, H - 1);
        if (Y >= 0) reach[size_t(Y)] = std::max(reach[size_t(Y)], X);
    }
    for (int32_t r = H - 2; r >= 0; --r) reach[size_t(r)] = std::max(reach[size_t(r)], reach[size_t(r) + 1]);

    // Bottom corners: row r is cleared from the smallest X of the points with Y <= r to the end.
    std::vector<int32_t> from(static_cast<size_t>(H), INT32_MAX);
    VLBezier2D4Controls({W, H - RoundHeight}, {W, H}, {W - RoundWidth, H}, {W - RoundWidth, H}, points, n);
    for (const plat::TPoint& p : points) {
        const int32_t X = std::max(p.X, 0), Y = std::max(p.Y, 0);
        if (Y < H) from[size_t(Y)] = std::min(from[size_t(Y)], X);
    }
    for (int32_t r = 1; r < H; ++r) from[size_t(r)] = std::min(from[size_t(r)], from[size_t(r - 1)]);

    for (int32_t r = 0; r < H; ++r) {
        const int32_t topEnd = reach[size_t(r)];
        const int32_t bottomStart = from[size_t(r)];
        if (topEnd < 0 && bottomStart >= W) continue;
        uint8_t* row = alpha->GetScanLine(r);
        // Each cleared span [a, b] and its mirror [W - 1 - b, W - 1 - a].
        auto clear = [&](int32_t a, int32_t b) {
            a = std::max(a, 0);
            b = std::min(b, W - 1);
            if (a > b) return;
            std::memset(row + a, 0, size_t(b) - a + 1);
            std::memset(row + (W - 1 - b), 0, size_t(b) - a + 1);
        };
        if (topEnd >= 0) clear(0, topEnd);
        if (bottomStart < W) clear(bottomStart, W - 1);
    }
    alpha->FreeAllMaps();
    alpha->SyncFull();
    if (alpha != &Bitmap && !alpha->Full) Bitmap.Full = false;
}

}  // namespace velbrin
