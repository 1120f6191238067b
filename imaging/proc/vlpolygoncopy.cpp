// Copies between platform bitmaps through polygons.
#include "imaging/proc/vlpolygoncopy.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/core/vlmask.h"
#include "platform/gdi/canvas.h"

namespace velbrin {

namespace {

// Only X marks a break; the Y of such a point is ignored.
bool IsBreak(const plat::TPoint& P) { return P.X == VLPolygonBreak; }

// 64-bit corners, so that differences and sums of int32 coordinates taken from them can't
// overflow.
struct TBox {
    int64_t X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
};

// The bounding box of the points other than breaks; false when there is none.
bool BoxOf(const plat::TPoint* P, int32_t N, TBox& B) {
    bool any = false;
    for (int32_t i = 0; i < N; ++i) {
        if (IsBreak(P[i])) continue;
        if (!any) {
            // The first real point sets all four edges, so B is left untouched when the list holds
            // nothing but breaks.
            B = TBox{P[i].X, P[i].Y, P[i].X, P[i].Y};
            any = true;
            continue;
        }
        B.X1 = std::min<int64_t>(B.X1, P[i].X);
        B.Y1 = std::min<int64_t>(B.Y1, P[i].Y);
        B.X2 = std::max<int64_t>(B.X2, P[i].X);
        B.Y2 = std::max<int64_t>(B.Y2, P[i].Y);
    }
    return any;
}

// Grows Dest so that it is at least W x H (sizes beyond an int32 are not made).
void GrowTo(plat::TBitmap& Dest, int64_t W, int64_t H) {
    const int64_t w = std::max<int64_t>(Dest.Width(), W), h = std::max<int64_t>(Dest.Height(), H);
    // Dest then keeps its old size, and the copy that follows is clipped to it.
    if (w > INT32_MAX || h > INT32_MAX) return;
    if (w != Dest.Width() || h != Dest.Height()) Dest.SetSize(static_cast<int32_t>(w), static_cast<int32_t>(h));
}

// Inside each polygon of P (Dest coordinates) and inside Limit (Dest coordinates, right and
// bottom exclusive), Dest (x, y) takes Source (x + Ox, y + Oy).
void CopyThroughPolygons(plat::TBitmap& Source, plat::TBitmap& Dest, const plat::TPoint* P, int32_t N, int64_t Ox,
                         int64_t Oy, const TBox& Limit) {
    const int32_t dw = Dest.Width(), dh = Dest.Height(), sw = Source.Width(), sh = Source.Height();
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
    // Clips to Limit, Dest and Source at once, so the loops need no bounds tests. With Ox = -90
    // and a Source 25 wide, x2 is at most 25 + 90 = 115, and Dest column 114 reads Source column
    // 24.
    const int64_t x1 = std::max<int64_t>({Limit.X1, 0, -Ox}), x2 = std::min<int64_t>({Limit.X2, dw, sw - Ox});
    const int64_t y1 = std::max<int64_t>({Limit.Y1, 0, -Oy}), y2 = std::min<int64_t>({Limit.Y2, dh, sh - Oy});
    if (x1 >= x2 || y1 >= y2) return;
    // Pixels of less than a byte can't be copied with memcpy, so they take the canvas path even
    // between equal formats.
    const bool sameBytes = Source.PixelFormat() == Dest.PixelFormat() && Dest.BitsPerPixel() % 8 == 0;
    const int32_t bpp = Dest.BitsPerPixel() / 8;
    TVLMask mask;
    mask.AllocateBits(dw, dh, 8);
    int32_t start = 0;
    // The extra pass at i == N closes the last polygon, which has no break after it. For A B C
    // break D E F (N = 7) polygons end at i = 3 and i = 7.
    for (int32_t i = 0; i <= N; ++i) {
        if (i < N && !IsBreak(P[i])) continue;
        const int32_t count = i - start;
        if (count >= 3) {
            // Cleared for each polygon, so that each is filled by itself: where two overlap, both
            // copy, instead of cancelling out under the even-odd rule.
            mask.Fill(0);
            mask.DrawPolygon(1, P + start, count);
            for (int64_t y = y1; y < y2; ++y) {
                const int32_t dy = static_cast<int32_t>(y), sy = static_cast<int32_t>(y + Oy);
                for (int64_t x = x1; x < x2; ++x) {
                    const int32_t dx = static_cast<int32_t>(x), sx = static_cast<int32_t>(x + Ox);
                    if (mask.GetPixel(dx, dy) == 0) continue;
                    if (sameBytes)
                        std::memcpy(Dest.ScanLine(dy) + static_cast<size_t>(dx) * bpp,
                                    Source.ScanLine(sy) + static_cast<size_t>(sx) * bpp, static_cast<size_t>(bpp));
                    else
                        Dest.Canvas()->SetPixels(dx, dy, Source.Canvas()->Pixels(sx, sy));
                }
            }
        }
        start = i + 1;
    }
    Dest.SetModified(true);
}

}  // namespace

void _CopyPolygonToPoint(plat::TBitmap& Source, const plat::TPoint* PolySel, int32_t N, plat::TBitmap& Dest,
                         plat::TPoint DestPos) {
    TBox b;
    if (!PolySel || N < 3 || !BoxOf(PolySel, N, b)) return;
    // The shift from Source to Dest coordinates: a box starting at X 10 with DestPos.X 100 gives
    // tx = 90.
    const int64_t tx = DestPos.X - b.X1, ty = DestPos.Y - b.Y1;
    std::vector<plat::TPoint> moved(PolySel, PolySel + N);
    for (plat::TPoint& p : moved)
        if (!IsBreak(p)) {
            const int64_t x = p.X + tx, y = p.Y + ty;
            // One point shifted beyond half the int32 range drops the whole copy, before Dest has
            // been resized.
            if (x < INT32_MIN / 2 || x > INT32_MAX / 2 || y < INT32_MIN / 2 || y > INT32_MAX / 2) return;
            p = plat::TPoint{static_cast<int32_t>(x), static_cast<int32_t>(y)};
        }
    // The largest point coordinates serve as exclusive edges, which fits the fill leaving out the
    // right column and bottom row.
    const TBox dest{DestPos.X, DestPos.Y, DestPos.X + b.X2 - b.X1, DestPos.Y + b.Y2 - b.Y1};
    GrowTo(Dest, dest.X2, dest.Y2);
    // The polygons are already in Dest coordinates, so the offsets back to Source are the negated
    // shift.
    CopyThroughPolygons(Source, Dest, moved.data(), N, -tx, -ty, dest);
}

void _CopyPointToPolygon(plat::TBitmap& Source, const plat::TPoint* PolySel, int32_t N, plat::TBitmap& Dest,
                         plat::TPoint SourcePos) {
    TBox b;
    if (!PolySel || N < 3 || !BoxOf(PolySel, N, b)) return;
    GrowTo(Dest, b.X2, b.Y2);
    // The offset makes the box's top left corner read the pixel at SourcePos.
    CopyThroughPolygons(Source, Dest, PolySel, N, SourcePos.X - b.X1, SourcePos.Y - b.Y1, b);
}

void _CopyPolygonBitmap(plat::TBitmap& Dest, plat::TBitmap& Source, int32_t x, int32_t y, const plat::TPoint* PolySel,
                        int32_t N) {
    if (!PolySel || N < 3) return;
    // Sets no limit of its own: the copy is clipped by the two bitmaps alone, and Dest isn't
    // grown.
    const TBox all{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    // Widened before negating, since -INT32_MIN doesn't fit an int32.
    CopyThroughPolygons(Source, Dest, PolySel, N, -static_cast<int64_t>(x), -static_cast<int64_t>(y), all);
}

}  // namespace velbrin
