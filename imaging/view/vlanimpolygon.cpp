/*
 * Keeps a selection outline as one flat point list, with break markers between its parts and a
 * bounding box beside it, and supplies the geometry for drawing it dashed. Adding a point widens
 * the box, and moving shifts box and points by the same limited offset. The line walk numbers its
 * pixels from the segment's start, and DashAt turns such a step number into a position in a
 * pattern of eight.
 */
#include "imaging/view/vlanimpolygon.h"

#include <algorithm>
#include <cstdlib>

namespace velbrin {

void TVLAnimPolygon::AddPoint(int32_t X, int32_t Y) {
    // The list grows in steps of 64 points.
    if (Points.size() == Points.capacity()) Points.reserve(Points.size() + 64);
    Points.push_back({X, Y});
    // The box is first set from two points; a lone point leaves it untouched. (10, 5) then (3, 9)
    // gives X 3 to 10 and Y 5 to 9.
    if (Points.size() == 2) {
        const plat::TPoint a = Points[0];
        X1 = std::min(a.X, X);
        X2 = std::max(a.X, X);
        Y1 = std::min(a.Y, Y);
        Y2 = std::max(a.Y, Y);
    } else if (Points.size() > 2) {
        X1 = std::min(X1, X);
        X2 = std::max(X2, X);
        Y1 = std::min(Y1, Y);
        Y2 = std::max(Y2, Y);
    }
}

void TVLAnimPolygon::AddBreak() {
    // Keeps breaks from coming first or doubling, so each one follows a real point.
    if (Points.empty() || VLIsPolygonBreak(Points.back())) return;
    if (Points.size() == Points.capacity()) Points.reserve(Points.size() + 64);
    Points.push_back(VLPolygonBreakPoint);
}

void TVLAnimPolygon::RemoveLastPart() {
    auto it = std::find_if(Points.rbegin(), Points.rend(), VLIsPolygonBreak);
    if (it == Points.rend())
        Points.clear();
    else
        Points.erase(std::prev(it.base()), Points.end());
}

void TVLAnimPolygon::RemoveLastPoint() {
    if (!Points.empty()) Points.pop_back();
    while (!Points.empty() && VLIsPolygonBreak(Points.back())) Points.pop_back();
}

// Returns false if nothing moves. With X1 = 10, X2 = 50, Width = 100 and dx = 70, the box ends at
// 60 to 100 without Cut; with Cut it is trimmed to 80 to 100.
bool TVLAnimPolygon::Move(int32_t dx, int32_t dy, int32_t Width, int32_t Height, bool Cut) {
    if (dx == 0 && dy == 0) return false;
    int64_t mx = dx, my = dy;
    const auto outside = [&] { return X1 + mx >= Width || Y1 + my >= Height || X2 + mx <= 0 || Y2 + my <= 0; };
    // A cutting move that would take the box wholly out of the image falls back to the limited
    // move.
    if (!Cut || outside()) {
        if (X1 + mx < 0) mx = -int64_t(X1);
        if (X2 + mx > Width) mx = int64_t(Width) - X2;
        if (Y1 + my < 0) my = -int64_t(Y1);
        if (Y2 + my > Height) my = int64_t(Height) - Y2;
        // A flat box can still count as outside after limiting, for example when X1 and X2 both
        // reach 0.
        if (outside()) return false;
    }
    if (mx == 0 && my == 0) return false;
    const auto clampX = [&](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, Width)); };
    const auto clampY = [&](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, Height)); };
    X1 = clampX(X1 + mx);
    X2 = clampX(X2 + mx);
    Y1 = clampY(Y1 + my);
    Y2 = clampY(Y2 + my);
    for (plat::TPoint& p : Points) {
        // A break is recognised by its exact coordinates, so shifting it would turn it into an
        // ordinary point.
        if (VLIsPolygonBreak(p)) continue;
        p.X = clampX(p.X + mx);
        p.Y = clampY(p.Y + my);
    }
    return true;
}

int32_t TVLAnimPolygon::DashAt(int32_t Start, int64_t i) {
    if (i <= 0) return Start;
    // From a counter above 7 the next pixel restarts at 0; from 0..7 the counter runs 0..7 round.
    if (Start > 7) return static_cast<int32_t>((i - 1) % 8);
    if (Start < 0) Start = 0;
    // Start 5 and i 4 give 9 % 8 = 1.
    return static_cast<int32_t>((Start + i) % 8);
}

bool _IsRectangle(const plat::TPoint* Points, int32_t Count) {
    if (Count != 4 || !Points) return false;
    // Edge k runs from point k - 1 (the last point for k = 0) to point k.
    bool wantVertical = false;
    for (int32_t k = 0; k < 4; ++k) {
        const plat::TPoint& a = Points[(k + 3) % 4];
        const plat::TPoint& b = Points[k];
        const bool vertical = a.X == b.X && a.Y != b.Y;
        const bool horizontal = a.Y == b.Y && a.X != b.X;
        // Slanted edges and repeated points both fail here; a closing fifth point is already
        // refused by the count.
        if (!vertical && !horizontal) return false;
        if (k == 0)
            wantVertical = vertical;
        else if (vertical != wantVertical)
            return false;
        wantVertical = !vertical;
    }
    return true;
}

// The end point is left out, so joined segments do not visit their shared corner twice. The result
// is the unclipped step count, which lets a caller carry a dash position across hidden stretches.
int64_t VLLineDDA(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, const plat::TRect& Clip,
                  const std::function<void(int32_t, int32_t, int64_t)>& Pixel) {
    const int64_t dx = int64_t(X2) - X1, dy = int64_t(Y2) - Y1;
    const int64_t adx = std::llabs(dx), ady = std::llabs(dy);
    const bool xMajor = adx >= ady;
    const int64_t n = xMajor ? adx : ady;
    if (n == 0) return 0;
    const int64_t sMajor = (xMajor ? dx : dy) < 0 ? -1 : 1;
    const int64_t sMinor = (xMajor ? dy : dx) < 0 ? -1 : 1;
    const int64_t minorLen = xMajor ? ady : adx;
    const int64_t start = xMajor ? X1 : Y1;
    const int64_t lo = xMajor ? Clip.Left : Clip.Top, hi = xMajor ? Clip.Right : Clip.Bottom;
    // Only the steps whose major coordinate lies inside the clip are visited.
    const int64_t i1 = std::max<int64_t>(sMajor > 0 ? lo - start : start - hi, 0);
    const int64_t i2 = std::min<int64_t>(sMajor > 0 ? hi - start : start - lo, n - 1);
    for (int64_t i = i1; i <= i2; ++i) {
        // From (0, 0) to (4, 2), n is 4 and steps 0 to 3 give y = 0, 1, 1, 2.
        const int64_t major = start + i * sMajor;
        // Rounded to the nearest minor coordinate, halves away from the start.
        const int64_t minor = (xMajor ? Y1 : X1) + sMinor * ((2 * i * minorLen + n) / (2 * n));
        const int64_t x = xMajor ? major : minor, y = xMajor ? minor : major;
        // The loop bounds limit just the major coordinate, so the minor one still has to be
        // tested; all four clip edges are inclusive.
        if (x < Clip.Left || x > Clip.Right || y < Clip.Top || y > Clip.Bottom) continue;
        Pixel(static_cast<int32_t>(x), static_cast<int32_t>(y), i);
    }
    return n;
}

}  // namespace velbrin
