/*
 * Free functions that share no state answer hit tests, distances and snapping. Differences of
 * coordinates are taken in 64 bits, since two 32-bit values can lie 4294967295 apart, and lengths
 * are then worked out in double. The segment and polyline distances both end in SegmentDistance,
 * the polyline after mapping its points. Results returned as 32-bit coordinates or sizes are
 * clamped where the arithmetic can leave that range.
 */
#include "imaging/core/vlgeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "imaging/core/vlmath.h"

namespace velbrin {

namespace {

constexpr double kFarAway = 1000000.0;
// End points this far away on an axis or more count as far away.
constexpr int64_t kEndPointLimit = 45001;

int32_t ClampToInt32(int64_t V) {
    if (V > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (V < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(V);
}

// Truncation toward zero, saturating at the 32-bit limits; NaN gives 0.
int32_t TruncSat(double V) {
    if (std::isnan(V)) return 0;
    if (V >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (V <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(V);
}

// The limit is tested on each axis, not on the distance: offsets (45000, 45000) give about 63640,
// while (45001, 0) gives 1000000.
double EndPointDistance(int64_t dx, int64_t dy) {
    if (std::llabs(dx) >= kEndPointLimit || std::llabs(dy) >= kEndPointLimit) return kFarAway;
    return std::hypot(static_cast<double>(dx), static_cast<double>(dy));
}

// The segment distance on 64-bit coordinates (mapped polyline points may leave the 32-bit range).
double SegmentDistance(int64_t x, int64_t y, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    const double sx = static_cast<double>(x2 - x1), sy = static_cast<double>(y2 - y1);
    const double len2 = sx * sx + sy * sy;
    if (len2 == 0) return std::hypot(static_cast<double>(x - x1), static_cast<double>(y - y1));
    // u places the foot of the perpendicular along the segment, 0 at the first end and 1 at the
    // second. For (5, 3) and (0, 0)-(10, 0) it is 50 / 100 = 0.5, so the line distance applies: 30
    // / 10 = 3.
    const double u = (static_cast<double>(x - x1) * sx + static_cast<double>(y - y1) * sy) / len2;
    if (u > 1) return EndPointDistance(x - x2, y - y2);
    if (u < 0) return EndPointDistance(x - x1, y - y1);
    // |x (y1 - y2) + (x2 - x1) y + x1 y2 - x2 y1|, rewritten on differences
    const double cross = static_cast<double>(x - x1) * static_cast<double>(y1 - y2) + sx * static_cast<double>(y - y1);
    return std::fabs(cross) / std::sqrt(len2);
}

// A mapped polyline coordinate; false when it is not a finite number.
bool MapCoordinate(int32_t P, double S, double Z, double D, int64_t& Out) {
    double v = std::nearbyint((P - S) * Z + D);
    if (!std::isfinite(v)) return false;
    constexpr double kLimit = 4.0e18;  // well inside int64_t
    // Clamped before the cast, which is undefined for a double that does not fit. Two results
    // differ by at most 8.0e18, so SegmentDistance can subtract them without overflow.
    Out = static_cast<int64_t>(v > kLimit ? kLimit : (v < -kLimit ? -kLimit : v));
    return true;
}

}  // namespace

// Each axis is ordered by itself, so the corners may change to the other diagonal: (5, 1)-(2, 8)
// becomes (2, 1)-(5, 8).
void OrdCor(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
    if (x2 < x1) iswap(x1, x2);
    if (y2 < y1) iswap(y1, y2);
}

bool _InRect(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return x1 <= x && x <= x2 && y1 <= y && y <= y2;
}

bool _InRectO(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    OrdCor(x1, y1, x2, y2);
    return _InRect(x, y, x1, y1, x2, y2);
}

bool _RectXRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, int32_t x4, int32_t y4) {
    if (std::max(x1, x2) < x3 || x4 < std::min(x1, x2)) return false;
    if (std::max(y1, y2) < y3 || y4 < std::min(y1, y2)) return false;
    return true;
}

int32_t _RectPRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, int32_t x4, int32_t y4) {
    const bool inX1 = x1 <= x3 && x3 <= x2, inX2 = x1 <= x4 && x4 <= x2;
    const bool inY1 = y1 <= y3 && y3 <= y2, inY2 = y1 <= y4 && y4 <= y2;
    // Exactly one of B's two sides on an axis must be within A, with the other axis also holding
    // an edge of B. For A (0, 0)-(10, 10), B (5, 5)-(15, 8) gives 1, but (-5, 3)-(15, 6) gives 0.
    if ((inX1 != inX2 && (inY1 || inY2)) || ((inX1 || inX2) && inY1 != inY2)) return 1;
    if (inX1 && inX2 && inY1 && inY2) return 2;
    return 0;
}

void VLSetplim(plat::TRect& Rect, int32_t x, int32_t y) {
    // Independent tests: an empty start rectangle (Left > Right) takes the first point on every side.
    if (x < Rect.Left) Rect.Left = x;
    if (x > Rect.Right) Rect.Right = x;
    if (y < Rect.Top) Rect.Top = y;
    if (y > Rect.Bottom) Rect.Bottom = y;
}

double _DistPoint2Point(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return std::hypot(static_cast<double>(int64_t(x2) - x1), static_cast<double>(int64_t(y2) - y1));
}

double _DistPoint2Line(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const double sx = static_cast<double>(int64_t(x2) - x1), sy = static_cast<double>(int64_t(y2) - y1);
    const double len = std::sqrt(sx * sx + sy * sy);
    if (len == 0) return kFarAway;
    const double cross = static_cast<double>(int64_t(x) - x1) * static_cast<double>(int64_t(y1) - y2) +
                         sx * static_cast<double>(int64_t(y) - y1);
    return std::fabs(cross) / len;
}

double _DistPoint2Seg(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return SegmentDistance(x, y, x1, y1, x2, y2);
}

double _DistPoint2Polyline(int32_t x, int32_t y, std::span<const plat::TPoint> Points, double SX, double SY, double DX,
                           double DY, double ZX, double ZY) {
    double best = kFarAway;
    int64_t prevX = 0, prevY = 0;
    bool havePrev = false;
    for (const plat::TPoint& p : Points) {
        int64_t mx = 0, my = 0;
        const bool ok = MapCoordinate(p.X, SX, ZX, DX, mx) && MapCoordinate(p.Y, SY, ZY, DY, my);
        if (ok && havePrev) best = std::min(best, SegmentDistance(x, y, prevX, prevY, mx, my));
        prevX = mx;
        prevY = my;
        // A point that cannot be mapped breaks the line: neither the segment into it nor the one
        // out of it is measured.
        havePrev = ok;
    }
    return best;
}

// The angle comes from the dot product over the lengths: (0, 0), (10, 0), (10, 10) gives q = 0 /
// 100 = 0, a right angle.
double VLAngle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3) {
    const double ax = static_cast<double>(int64_t(x2) - x1), ay = static_cast<double>(int64_t(y2) - y1);
    const double bx = static_cast<double>(int64_t(x3) - x2), by = static_cast<double>(int64_t(y3) - y2);
    const double la = ax * ax + ay * ay, lb = bx * bx + by * by;
    if (la == 0 || lb == 0) return 0;
    // One square root of the product keeps collinear directions at exactly +1 or -1.
    const double q = (ax * bx + ay * by) / std::sqrt(la * lb);
    if (std::fabs(q) > 1) return 0;
    return VLArcCos(q);
}

void VLBezier2D4Controls(const plat::TPoint& P0, const plat::TPoint& P1, const plat::TPoint& P2, const plat::TPoint& P3,
                         std::vector<plat::TPoint>& Points, int32_t Count) {
    // The control points are references read after this, so they must not be elements of Points.
    Points.clear();
    if (Count < 1) return;
    Points.resize(static_cast<size_t>(Count));
    for (int32_t i = 1; i <= Count; ++i) {
        const double t = static_cast<double>(i) / Count, s = 1.0 - t;
        // The weights sum to 1; for t = 0.5 they are 1/8, 3/8, 3/8, 1/8. At i = Count t is exactly
        // 1, so the last point is P3.
        const double w0 = s * s * s, w1 = 3 * t * s * s, w2 = 3 * t * t * s, w3 = t * t * t;
        const double x = P0.X * w0 + P1.X * w1 + P2.X * w2 + P3.X * w3;
        const double y = P0.Y * w0 + P1.Y * w1 + P2.Y * w2 + P3.Y * w3;
        Points[static_cast<size_t>(i - 1)] = {ClampToInt32(std::llrint(x)), ClampToInt32(std::llrint(y))};
    }
}

void _CastPolySelCC(int32_t x, int32_t y, int32_t& px, int32_t& py) {
    const int64_t dx = int64_t(x) - px, dy = int64_t(y) - py;
    const int64_t e = std::llabs(dx), f = std::llabs(dy), g = std::llabs(e - f);
    int64_t nx = px, ny = py;
    // When the offsets differ by more than 30, one coordinate is taken from the previous point and
    // the other stays: from (0, 0), (100, 20) becomes (100, 0).
    if (e + 30 < f) {
        nx = x;
    } else if (f < e - 30) {
        ny = y;
    } else if (dx < 0 && dy < 0) {
        (e >= f ? ny : nx) += g;
    } else if (dx > 0 && dy > 0) {
        (e >= f ? nx : ny) += g;
    } else if (dx > 0) {
        // The shorter offset grows by g to match the longer one: from (0, 0), both (-100, 90) and
        // (-90, 100) become (-100, 100).
        if (e >= f)
            ny += g;
        else
            nx -= g;
    } else if (dy > 0) {
        if (e >= f)
            ny -= g;
        else
            nx += g;
    }
    px = ClampToInt32(nx);
    py = ClampToInt32(ny);
}

void VLFitResample(int32_t OldWidth, int32_t OldHeight, int32_t MaxWidth, int32_t MaxHeight, int32_t& NewWidth,
                   int32_t& NewHeight) {
    if (OldWidth == 0 || OldHeight == 0) return;
    // The smaller ratio makes both sides fit, and it may also enlarge. 400 x 300 into 100 x 100
    // takes min(0.333, 0.25), giving 100 x 75.
    const double f = std::min(static_cast<double>(MaxHeight) / OldHeight, static_cast<double>(MaxWidth) / OldWidth);
    // A thin picture can truncate to 0 on its short side: 1000 x 1 into 100 x 100 gives a height
    // of 0.1, raised to 1.
    NewWidth = std::max(1, TruncSat(OldWidth * f));
    NewHeight = std::max(1, TruncSat(OldHeight * f));
}

}  // namespace velbrin
