// The curves texts follow: points appended one by one, generated shapes and polylines.
#include <cmath>
#include <numbers>

#include "imaging/vector/velbrinvect.h"

namespace velbrin {

void TVelbrinVect::SetObjTextCurve(int32_t hobj, double X, double Y) {
    if (TVLVObject* o = GetObj(hobj)) o->CurvePoints.push_back({X, Y});
}

void TVelbrinVect::SetObjTextCurveShape(int32_t hobj, TVLCurve Shape, int32_t Phase, bool Reverse) {
    TVLVObject* o = GetObj(hobj);
    if (!o) return;
    std::vector<TDPoint>& c = o->CurvePoints;
    c.clear();
    constexpr double kStep = 0.01745329252;  // one degree, as the stored curves were made
    constexpr double kPi = std::numbers::pi;
    const double p = Phase * kPi / 180;
    // Angles from From towards To one step at a time; each is taken before the end test, so the
    // first step at or past To is the last one.
    const auto walk = [&](double From, double To, auto&& Add) {
        const double dir = To >= From ? 1 : -1;
        for (int32_t k = 0;; ++k) {
            const double r = From + dir * k * kStep;
            Add(k, r);
            if (dir > 0 ? r >= To : r <= To) break;
        }
    };
    const auto onEllipse = [&c](int32_t, double r) { c.push_back({0.5 + std::sin(r) / 2, 0.5 + std::cos(r) / 2}); };
    switch (Shape) {
        case vlcNone: break;
        case vlcEllipse:
            if (Reverse)
                walk(p + 2 * kPi, p, onEllipse);
            else
                walk(p, p + 2 * kPi, onEllipse);
            break;
        case vlcCosine:
            walk(p + 2 * kPi, p, [&c](int32_t k, double r) { c.push_back({(k + 1) / 360.0, 0.5 + std::cos(r) / 2}); });
            break;
        case vlcVertical:
            c = Reverse ? std::vector<TDPoint>{{0.5, 0}, {0.5, 1}} : std::vector<TDPoint>{{0.5, 1}, {0.5, 0}};
            break;
        case vlcHorizontal:
            c = Reverse ? std::vector<TDPoint>{{0, 0.5}, {1, 0.5}} : std::vector<TDPoint>{{1, 0.5}, {0, 0.5}};
            break;
        case vlcArc:
            if (Reverse)
                walk(p + kPi / 2, p - kPi / 2, onEllipse);
            else
                walk(p - kPi / 2, p + kPi / 2, onEllipse);
            break;
    }
    Changed(hobj);
}

void TVelbrinVect::SetObjTextCurveFromPolyline(int32_t hobj, int32_t hpolyline) {
    TVLVObject* o = GetObj(hobj);
    const TVLVObject* poly = GetObj(hpolyline);
    if (!o || !poly || poly->Kind != vlkPOLYLINE) return;
    const double w = std::abs(double(poly->PolyBaseX2) - poly->PolyBaseX1);
    const double h = std::abs(double(poly->PolyBaseY2) - poly->PolyBaseY1);
    if (w == 0 || h == 0) return;
    std::vector<TDPoint> c;
    c.reserve(poly->PolyPoints.size());
    for (const plat::TPoint& pt : poly->PolyPoints)
        c.push_back({(pt.X - poly->PolyBaseX1) / w, (pt.Y - poly->PolyBaseY1) / h});
    o->CurvePoints = std::move(c);
}

}  // namespace velbrin
