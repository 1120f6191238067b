// Measures of objects and of a selection: angles, lengths, areas and centroids, and the text a
// measure is shown with.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

#include "imaging/core/vlmask.h"
#include "imaging/core/vlmath.h"
#include "imaging/core/vlselectionhost.h"
#include "imaging/vector/velbrinvect.h"

namespace velbrin {

// Turns the points of polylines, angle objects, object boxes and selections into angles, lengths,
// areas and centroids. Polyline lengths, areas and centroids start from PlacedPoints, so they
// follow the size the object is shown at; lengths and areas then apply FUnitsPerPixelX and
// FUnitsPerPixelY, while centroids stay in pixels. Selection areas and centroids use the polygon
// when it has more than two points and otherwise the pixels of a 1-bit mask; the selection length
// comes from the points alone. A missing object or an empty input gives 0 or a default point, not
// an error.
const std::array<const char*, 8> strunits = {"pixels", "inches", "km", "mt", "cm", "mm", "microns", "nanometers"};

namespace {

// The placed points of a polyline, unrounded.
std::vector<std::pair<double, double>> PlacedPoints(const TVelbrinVect& V, const TVLVObject& O) {
    double sx, sy;
    // The scales turn distances from the base corner into distances from X1, Y1: with PolyBaseX1
    // 10, sx 2 and X1 100, a stored X of 15 is placed at 110.
    V.CalcZxZyPolyline(O, sx, sy);
    std::vector<std::pair<double, double>> pts;
    pts.reserve(O.PolyPoints.size());
    for (const plat::TPoint& p : O.PolyPoints)
        pts.emplace_back((static_cast<double>(p.X) - O.PolyBaseX1) * sx + O.X1,
                         (static_cast<double>(p.Y) - O.PolyBaseY1) * sy + O.Y1);
    return pts;
}

// Centroid of a polygon taken as closed; false when its area is 0.
bool Centroid(const std::vector<std::pair<double, double>>& Pts, plat::TPoint& Out) {
    double a = 0, cx = 0, cy = 0;
    for (size_t i = 0; i < Pts.size(); ++i) {
        // The first point is paired with the last, which closes the polygon. An outline that
        // already repeats its first point is fine too, as the extra pair has a zero cross product.
        const auto& [xp, yp] = Pts[i == 0 ? Pts.size() - 1 : i - 1];
        const auto& [x, y] = Pts[i];
        const double c = xp * y - x * yp;
        a += c;
        cx += c * (xp + x);
        cy += c * (yp + y);
    }
    // a is twice the signed area. It is 0 for no points, a single point or a path that runs back
    // over itself, and then nothing can be divided by it.
    if (a == 0) return false;
    auto clamp = [](double v) { return static_cast<int32_t>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0)); };
    // The sign of a cancels, so the winding does not matter. For the square (0,0), (3,0), (3,3),
    // (0,3) a is 18 and cx is 81; 81 / 54 = 1.5 is cut to 1.
    Out = {clamp(cx / (3 * a)), clamp(cy / (3 * a))};
    return true;
}

}  // namespace

std::string TVelbrinVect::FormatMeasure(double Value) const {
    if (!std::isfinite(Value)) return "0";
    const int digits = std::clamp(FFloatDigits, 0, 18);
    // Fixed point with at most FloatPrecision significant digits: digits beyond it become 0.
    const int precision = std::clamp(FFloatPrecision, 1, 18);
    // Digits before the decimal point, zero or less for values below 1. A value of 0 is set apart
    // because its logarithm is not finite.
    const int magnitude = Value == 0 ? 1 : static_cast<int>(std::floor(std::log10(std::abs(Value)))) + 1;
    // The decimal place to round to, negative for tens and above. 1234.567 with a precision of 5
    // and 2 digits has magnitude 4, so keep is 1, the value becomes 1234.6 and the text 1234.60.
    const int keep = std::clamp(precision - magnitude, -18, digits);
    if (keep < digits) {
        const double step = std::pow(10.0, -keep);
        Value = std::nearbyint(Value / step) * step;
    }
    // The largest double has 309 digits before the point, so with a sign, the point and 18
    // decimals the text still fits.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof(buf), Value, std::chars_format::fixed, digits);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("0");
}

double TVelbrinVect::AngleValue(const std::array<plat::TPoint, 3>& P) {
    if (CountAnglePoints(P) < 3) return 0;
    // Coinciding points count as 1 apart, which keeps the divisor 2 * a * b from being 0.
    auto dist = [](plat::TPoint A, plat::TPoint B) {
        const double d = std::hypot(static_cast<double>(A.X) - B.X, static_cast<double>(A.Y) - B.Y);
        return d == 0 ? 1.0 : d;
    };
    // a and b are the sides that meet at P[1], so the law of cosines gives the angle at that
    // point, from 0 to 180 degrees.
    const double a = dist(P[1], P[2]), b = dist(P[0], P[1]), c = dist(P[0], P[2]);
    // Rounding can take the cosine just past +-1; a straight angle (the vertex between the other
    // points) measures 180 degrees.
    double phi = VLArcCos(std::clamp((a * a + b * b - c * c) / (2 * a * b), -1.0, 1.0));
    const double d1x = static_cast<double>(P[1].X) - P[0].X, d1y = static_cast<double>(P[1].Y) - P[0].Y;
    const double d2x = static_cast<double>(P[2].X) - P[0].X, d2y = static_cast<double>(P[2].Y) - P[0].Y;
    // Turning the other way (or, collinear, the vertex not beyond the second point): the
    // angle's complement to a full turn.
    const double cross = d1x * d2y - d1y * d2x;
    // The order of the points decides between an angle and its complement: (0,10), (0,0), (10,0)
    // has cross 100 and measures 90, while the same points in reverse have cross -100 and measure
    // 270.
    const bool clockwise = cross < 0 || (cross == 0 && (d1x * d2x < 0 || d1y * d2y < 0));
    if (clockwise) phi = 2 * std::numbers::pi - phi;
    return phi / std::numbers::pi * 180;
}

double TVelbrinVect::GetAngleValue(int32_t hobj) const {
    const TVLVObject* o = GetObj(hobj);
    return o ? AngleValue(o->AnglePoints) : 0;
}

double TVelbrinVect::GetPolylineLen(int32_t hobj) const {
    const TVLVObject* o = GetObj(hobj);
    if (!o || VLKindRow(o->Kind).Measure != TVLKindMeasure::PathAndArea) return 0;
    const auto pts = PlacedPoints(*this, *o);
    double sum = 0;
    // The path is open: no side joins the last point to the first. The units are applied per axis
    // before the hypotenuse, since the two factors may differ.
    for (size_t i = 1; i < pts.size(); ++i)
        sum += std::hypot(std::abs(pts[i].first - pts[i - 1].first) * FUnitsPerPixelX,
                          std::abs(pts[i].second - pts[i - 1].second) * FUnitsPerPixelY);
    return sum;
}

double TVelbrinVect::GetPolylineArea(int32_t hobj) const {
    const TVLVObject* o = GetObj(hobj);
    if (!o || VLKindRow(o->Kind).Measure != TVLKindMeasure::PathAndArea) return 0;
    const auto pts = PlacedPoints(*this, *o);
    double sum = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        const auto& [x1, y1] = pts[i];
        const auto& [x2, y2] = pts[(i + 1) % pts.size()];
        // Trapezoid form of the shoelace sum, closed by the wrap to point 0. Its sign follows the
        // winding, hence the absolute value; the unit factors scale every term alike and can wait
        // until the end.
        sum += (x1 - x2) * (y1 + y2);
    }
    return std::abs(sum) / 2 * FUnitsPerPixelX * FUnitsPerPixelY;
}

plat::TPoint TVelbrinVect::GetPolylineCentroid(int32_t hobj) const {
    const TVLVObject* o = GetObj(hobj);
    plat::TPoint c;
    if (!o || VLKindRow(o->Kind).Measure != TVLKindMeasure::PathAndArea || !Centroid(PlacedPoints(*this, *o), c))
        return {};
    return c;
}

double TVelbrinVect::GetObjDiagLen(int32_t hobj) const {
    const TVLVObject* o = GetObj(hobj);
    if (!o) return 0;
    // Both corners belong to the box, hence the + 1: from (0,0) to (2,3) it is 3 by 4 pixels, a
    // diagonal of 5 at one unit per pixel.
    const double w = std::abs(static_cast<double>(o->X2) - o->X1 + 1),
                 h = std::abs(static_cast<double>(o->Y2) - o->Y1 + 1);
    return std::hypot(w * FUnitsPerPixelX, h * FUnitsPerPixelY);
}

void TVelbrinVect::RecalcPolylineBox(int32_t hobj) {
    TVLVObject* o = GetObj(hobj);
    if (!o || o->PolyPoints.empty()) return;
    // These start values take for granted that coordinates lie within a million of zero.
    int32_t l = 1000000, t = 1000000, r = -1000000, b = -1000000;
    for (int32_t i = 0; i < static_cast<int32_t>(o->PolyPoints.size()); ++i) {
        const plat::TPoint p = GetObjPolylinePoints(hobj, i);
        l = std::min(l, p.X), t = std::min(t, p.Y), r = std::max(r, p.X), b = std::max(b, p.Y);
    }
    // Written after the loop, since a point's place is worked out from X1, Y1 and the base box.
    // The extent of the stored points then becomes the new base box.
    o->X1 = l, o->Y1 = t, o->X2 = r, o->Y2 = b;
    l = t = 1000000;
    r = b = -1000000;
    for (const plat::TPoint& p : o->PolyPoints)
        l = std::min(l, p.X), t = std::min(t, p.Y), r = std::max(r, p.X), b = std::max(b, p.Y);
    o->PolyBaseX1 = l, o->PolyBaseY1 = t, o->PolyBaseX2 = r, o->PolyBaseY2 = b;
}

double TVelbrinVect::GetSelectionLen(TVLSelectionHost& Selection, bool DrawingPolygon,
                                     const plat::TPoint* ToMouse) const {
    const plat::TPoint* p = Selection.GetPolySelArray();
    const int32_t n = p ? Selection.GetPolySelCount() : 0;
    if (n < 2) return 0;
    auto seg = [&](plat::TPoint A, plat::TPoint B) {
        return std::hypot(FUnitsPerPixelX * std::abs(static_cast<double>(B.X) - A.X),
                          FUnitsPerPixelY * (static_cast<double>(B.Y) - A.Y));
    };
    double sum = 0;
    int32_t first = 0;  // the current polygon's first point
    for (int32_t i = 0; i + 1 < n; ++i) {
        if (p[i].X == VLPolygonBreak) continue;
        // A break ends a polygon: its last point is joined to its first, and the next polygon
        // starts after the break.
        if (p[i + 1].X == VLPolygonBreak) {
            sum += seg(p[i], p[first]);
            first = i + 2;
        } else {
            sum += seg(p[i], p[i + 1]);
        }
    }
    const plat::TPoint last = p[n - 1];
    // The last polygon has no break behind it. It is closed here once drawing is over, or led on
    // to the mouse while drawing; a selection of just two points stays a single segment.
    if (last.X != VLPolygonBreak && first < n) {
        if (!DrawingPolygon && n > 2)
            sum += seg(p[first], last);
        else if (DrawingPolygon && ToMouse)
            sum += seg(last, *ToMouse);
    }
    return sum;
}

double TVelbrinVect::GetSelectionArea(TVLSelectionHost& Selection) const {
    const plat::TPoint* p = Selection.GetPolySelArray();
    const int32_t n = p ? Selection.GetPolySelCount() : 0;
    if (n > 2) {
        double sum = 0;
        int32_t first = 0;
        for (int32_t i = 0; i < n; ++i) {
            if (p[i].X == VLPolygonBreak) {
                first = i + 1;
                continue;
            }
            const bool closes = i + 1 >= n || p[i + 1].X == VLPolygonBreak;
            const plat::TPoint q = closes ? p[first] : p[i + 1];
            // The signed areas of the polygons are added before the absolute value is taken, so
            // one wound the other way is subtracted.
            sum += (static_cast<double>(p[i].X) - q.X) * (static_cast<double>(p[i].Y) + q.Y) * FUnitsPerPixelX *
                   FUnitsPerPixelY;
        }
        return std::abs(sum) / 2;
    }
    TVLMask* m = Selection.SelectionMask();
    if (!m || m->IsEmpty() || m->BitsPerPixel() != 1) return 0;
    int64_t count = 0;
    for (int32_t y = m->Y1; y <= m->Y2; ++y)
        for (int32_t x = m->X1; x <= m->X2; ++x) count += m->GetPixel(x, y) != 0;
    return static_cast<double>(count) * FUnitsPerPixelX * FUnitsPerPixelY;
}

plat::TPoint TVelbrinVect::GetSelectionCentroid(TVLSelectionHost& Selection) const {
    const plat::TPoint* p = Selection.GetPolySelArray();
    const int32_t n = p ? Selection.GetPolySelCount() : 0;
    if (n > 2) {
        std::vector<std::pair<double, double>> pts;
        // With several polygons, the centroid is that of the first one, up to its break.
        for (int32_t i = 0; i < n && p[i].X != VLPolygonBreak; ++i) pts.emplace_back(p[i].X, p[i].Y);
        plat::TPoint c;
        return Centroid(pts, c) ? c : plat::TPoint{};
    }
    TVLMask* m = Selection.SelectionMask();
    if (!m || m->IsEmpty() || m->BitsPerPixel() != 1) return {};
    double sx = 0, sy = 0, count = 0;
    for (int32_t y = m->Y1; y <= m->Y2; ++y)
        for (int32_t x = m->X1; x <= m->X2; ++x)
            if (m->GetPixel(x, y) != 0) sx += x, sy += y, ++count;
    if (count == 0) return {};
    return {static_cast<int32_t>(std::nearbyint(sx / count + 1)), static_cast<int32_t>(std::nearbyint(sy / count + 1))};
}

}  // namespace velbrin
