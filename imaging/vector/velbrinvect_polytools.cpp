// Polylines made from pictures and selections, polyline simplification and object rotation.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmask.h"
#include "imaging/core/vlselectionhost.h"
#include "imaging/proc/velbrinproc.h"
#include "imaging/proc/vlchaincode.h"
#include "imaging/proc/vlmagicwand.h"
#include "imaging/vector/velbrinvect.h"

namespace velbrin {

namespace {

// Builds polylines from picture edges and selection masks, thins polylines out and turns objects
// about a centre. Thinning repeats SimplifyOnce with a growing tolerance until the point count
// fits. Rotation runs in two steps: CalcRotateValues gives the centre, sine and cosine, and
// RotateObjectEx applies them to the corners and to whatever else the object's kind needs turned.
// Repaint is called once at the end of an operation, except in CreatePolygonsFromSelection, which
// does not call it. RoundHalfEven limits turned offsets to the range of int32_t before they are
// converted.
int32_t RoundHalfEven(double V) {
    return static_cast<int32_t>(std::clamp(std::nearbyint(V), -2147483648.0, 2147483647.0));
}

double SqDist(plat::TPoint A, plat::TPoint B) {
    const double dx = static_cast<double>(A.X) - B.X, dy = static_cast<double>(A.Y) - B.Y;
    return dx * dx + dy * dy;
}

// Squared distance of P from the segment A-B.
double SqSegDist(plat::TPoint P, plat::TPoint A, plat::TPoint B) {
    const double bx = static_cast<double>(B.X) - A.X, by = static_cast<double>(B.Y) - A.Y;
    // d / len2 is the position of P's foot along the segment. For P (3,4), A (0,0), B (10,0) d is
    // 30 and len2 is 100, so the foot is (3,0) and the result 16. At or before A the start point
    // is used, which also covers a segment of zero length without dividing by 0.
    const double d = (static_cast<double>(P.X) - A.X) * bx + (static_cast<double>(P.Y) - A.Y) * by;
    const double len2 = bx * bx + by * by;
    double fx = A.X, fy = A.Y;
    if (d > 0 && d < len2) {
        fx += d / len2 * bx;
        fy += d / len2 * by;
    } else if (d > 0) {
        fx = B.X, fy = B.Y;
    }
    const double dx = P.X - fx, dy = P.Y - fy;
    return dx * dx + dy * dy;
}

// One radial pass and one Douglas-Peucker pass with tolerance T.
std::vector<plat::TPoint> SimplifyOnce(const std::vector<plat::TPoint>& In, double T) {
    const double t2 = T * T;
    // In must not be empty. Distances are compared as squares, so no roots are taken.
    std::vector<plat::TPoint> kept{In.front()};
    bool lastKept = In.size() == 1;
    for (size_t i = 1; i < In.size(); ++i)
        if (SqDist(In[i], kept.back()) >= t2) {
            kept.push_back(In[i]);
            lastKept = i + 1 == In.size();
        }
    // The end point stays even when it lies within the tolerance of the last kept one, so the line
    // keeps its ends.
    if (!lastKept) kept.push_back(In.back());
    std::vector<bool> marked(kept.size(), false);
    marked.front() = marked.back() = true;
    // Spans still to be checked, kept on a list of their own instead of by recursion, so a long
    // line cannot exhaust the call stack. Both ends of a span are already marked.
    std::vector<std::pair<size_t, size_t>> spans{{0, kept.size() - 1}};
    while (!spans.empty()) {
        const auto [a, b] = spans.back();
        spans.pop_back();
        double best = 0;
        size_t at = 0;
        for (size_t i = a + 1; i < b; ++i) {
            const double d = SqSegDist(kept[i], kept[a], kept[b]);
            if (d > best) best = d, at = i;
        }
        // The farthest point stays if it is beyond the tolerance and splits the span in two;
        // otherwise the points between a and b are left unmarked and dropped.
        if (at != 0 && best > t2) {
            marked[at] = true;
            spans.emplace_back(a, at);
            spans.emplace_back(at, b);
        }
    }
    std::vector<plat::TPoint> out;
    for (size_t i = 0; i < kept.size(); ++i)
        if (marked[i]) out.push_back(kept[i]);
    return out;
}

}  // namespace

void TVelbrinVect::SimplifyPolygon(int32_t hobj, int32_t MaxPoints) {
    const TVLVObject* o = GetObj(hobj);
    if (!o || o->Kind != vlkPOLYLINE || o->PolyPoints.empty()) return;
    // The first and last points always stay: a budget below 2 could never be met.
    const size_t budget = static_cast<size_t>(std::max(MaxPoints, 2));
    // In the first round t2 is 0.01, and differing integer points are at least 1 apart, so the
    // radial pass drops just repeated points. Each later round works on the result of the one
    // before with 0.1 more tolerance.
    double t = 0.1;
    do {
        std::vector<plat::TPoint> pts(static_cast<size_t>(GetObjPolylinePointsCount(hobj)));
        for (size_t i = 0; i < pts.size(); ++i) pts[i] = GetObjPolylinePoints(hobj, static_cast<int32_t>(i));
        const std::vector<plat::TPoint> reduced = SimplifyOnce(pts, t);
        const size_t before = pts.size();
        FLoading = true;  // one repaint at the end
        SetObjPolylinePoints(hobj, reduced);
        FLoading = false;
        t += 0.1;
        // Points that all coincide cannot go below one.
        if (reduced.size() >= before && before <= 2) break;
    } while (static_cast<size_t>(GetObjPolylinePointsCount(hobj)) > budget);
    Repaint();
}

int32_t TVelbrinVect::CreatePolygonFromEdge(TVLBitmap& Bitmap, int32_t X, int32_t Y, bool MaxFilter,
                                            int32_t Tolerance) {
    std::vector<plat::TPoint> pts = _MakeMagicWandPoints(Bitmap, X, Y, MaxFilter, Tolerance);
    // Tested before an object is added, so a failed search leaves no empty polyline behind; -1
    // tells the caller so.
    if (pts.empty()) return -1;
    const int32_t h = AddNewObject();
    GetObj(h)->Kind = vlkPOLYLINE;
    SetObjPolylinePoints(h, pts);
    // Closed: the last point is the first again.
    if (!(GetObj(h)->PolyPoints.back() == pts.front())) GetObj(h)->PolyPoints.push_back(pts.front());
    Repaint();
    return h;
}

int32_t TVelbrinVect::CreatePolygonsFromSelection(TVLSelectionHost& Selection) {
    TVLMask* m = Selection.SelectionMask();
    if (!Selection.SelectionExists() || !m || m->IsEmpty()) return 0;
    const std::vector<plat::TPoint> list = VLVectorize(*m, m->X1, m->Y1, m->X2, m->Y2);
    int32_t count = 0, current = -1;
    // Ends the current polygon. One with fewer than 3 points encloses nothing, so it is removed
    // and taken off the count again.
    auto finish = [&] {
        if (current < 0) return;
        if (GetObjPolylinePointsCount(current) < 3) {
            RemoveObject(current);
            --count;
        }
        current = -1;
    };
    const bool loading = FLoading;
    FLoading = true;  // no repaint
    for (const plat::TPoint& p : list) {
        // A break comes before the points of its polygon, so it ends the previous one and opens
        // the next. Points ahead of the first break have no object and are skipped.
        if (p.X == VLVectorizeBreak) {
            finish();
            current = AddNewObject();
            SetObjKind(current, vlkPOLYLINE);
            TVLVObject* o = GetObj(current);
            o->PolyPoints.clear();
            o->PolyBaseX1 = o->PolyBaseY1 = o->PolyBaseX2 = o->PolyBaseY2 = 0;
            // An inverted box, left edge beyond right, that holds no point yet.
            o->X1 = o->Y1 = 1000000;
            o->X2 = o->Y2 = -1000000;
            ++count;
        } else if (current >= 0) {
            AddPolyLinePoint(current, p.X, p.Y);
        }
    }
    // No break follows the last polygon, so it is ended here.
    finish();
    FLoading = loading;
    return count;
}

void TVelbrinVect::CalcRotateValues(const TVLVObject& Obj, double Angle, TVLRotateCenter Center, int32_t& CX,
                                    int32_t& CY, double& SinA, double& CosA) const {
    const double a = Angle * std::numbers::pi / 180;
    SinA = std::sin(a);
    CosA = std::cos(a);
    const int64_t turn = std::isfinite(Angle) ? static_cast<int64_t>(std::trunc(std::clamp(Angle, -1e9, 1e9))) : 0;
    if (Center == vlrImage && (turn == 90 || turn == 180 || turn == 270)) {
        const int32_t w = ImageWidth / 2, h = ImageHeight / 2;
        // A quarter turn swaps the picture's sides, and this centre puts the result inside the
        // turned picture. For 200 by 100 and 90 degrees it is (100,100): corner (200,0) goes to
        // (0,0) and (0,0) to (0,200), the bottom left of a picture 100 by 200.
        CX = turn == 270 ? h : w;
        CY = turn == 90 ? w : h;
        return;
    }
    // Any other case turns the object about the middle of its own box. The sum is made in 64 bits,
    // as two large coordinates could overflow 32.
    CX = static_cast<int32_t>((static_cast<int64_t>(Obj.X1) + Obj.X2) / 2);
    CY = static_cast<int32_t>((static_cast<int64_t>(Obj.Y1) + Obj.Y2) / 2);
}

void TVelbrinVect::RotateObjectEx(TVLVObject& Obj, double Angle, double SinA, double CosA, int32_t CX, int32_t CY) {
    auto turn = [&](int32_t& X, int32_t& Y) {
        const double dx = static_cast<double>(X) - CX, dy = static_cast<double>(Y) - CY;
        // Y runs downwards, so a positive angle turns counterclockwise on the screen. Both results
        // are worked out before X is overwritten, because ny still needs the old dx.
        const int32_t nx = RoundHalfEven(dx * CosA + dy * SinA) + CX;
        const int32_t ny = RoundHalfEven(-dx * SinA + dy * CosA) + CY;
        X = nx;
        Y = ny;
    };
    turn(Obj.X1, Obj.Y1);
    turn(Obj.X2, Obj.Y2);
    switch (VLKindRow(Obj.Kind).Turn) {
        case TVLKindTurn::Corners: break;
        case TVLKindTurn::OrderedCorners:
            // A half turn, for instance, leaves the first corner at the bottom right, so kinds
            // that need left before right and top before bottom get their corners sorted.
            if (Obj.X1 > Obj.X2) std::swap(Obj.X1, Obj.X2);
            if (Obj.Y1 > Obj.Y2) std::swap(Obj.Y1, Obj.Y2);
            break;
        case TVLKindTurn::Picture:
            if (TVLBitmap* b = GetBitmap(Obj.BitmapIdx)) {
                TVelbrinProc proc(nullptr);
                proc.SetAutoUndo(false);
                proc.SetAttachedVLBitmap(b);
                proc.Rotate(Angle, true);
            }
            break;
        case TVLKindTurn::Escapement:
            if (Obj.LogFont) {
                // A font's escapement is counted in tenths of a degree: 12.34 degrees adds 123.
                // The sum is made in 64 bits and clamped, so it cannot wrap.
                const double tenths = std::trunc(std::clamp(Angle * 10, -2e9, 2e9));
                const int64_t e = static_cast<int64_t>(VLLogFontInt(*Obj.LogFont, VLLogFontOffEscapement)) +
                                  static_cast<int64_t>(tenths);
                VLSetLogFontInt(*Obj.LogFont, VLLogFontOffEscapement,
                                static_cast<int32_t>(std::clamp<int64_t>(e, INT32_MIN, INT32_MAX)));
            }
            break;
        case TVLKindTurn::PolyPoints:
            for (plat::TPoint& p : Obj.PolyPoints) turn(p.X, p.Y);
            turn(Obj.PolyBaseX1, Obj.PolyBaseY1);
            turn(Obj.PolyBaseX2, Obj.PolyBaseY2);
            break;
        case TVLKindTurn::AnglePoints:
            for (plat::TPoint& p : Obj.AnglePoints)
                if (p.X != VLAnglePointUnset) turn(p.X, p.Y);
            break;
    }
}

void TVelbrinVect::RotateObject(int32_t hobj, double Angle, TVLRotateCenter Center) {
    TVLVObject* o = GetObj(hobj);
    if (!o || !std::isfinite(Angle)) return;
    // Must come before CalcRotateValues, which reads ImageWidth and ImageHeight.
    TakeImageSize();
    int32_t cx, cy;
    double s, c;
    CalcRotateValues(*o, Angle, Center, cx, cy, s, c);
    RotateObjectEx(*o, Angle, s, c, cx, cy);
    Repaint();
}

void TVelbrinVect::RotateAllObjects(double Angle, TVLRotateCenter Center) {
    if (!std::isfinite(Angle)) return;
    TakeImageSize();
    for (int32_t h : FObjectList) {
        TVLVObject& o = FStore[h].Obj;
        int32_t cx, cy;
        double s, c;
        // Worked out per object, because the centre may be that of the object's own box. For
        // quarter turns about the image it is the same for all, which keeps their arrangement.
        CalcRotateValues(o, Angle, Center, cx, cy, s, c);
        RotateObjectEx(o, Angle, s, c, cx, cy);
    }
    Repaint();
}

}  // namespace velbrin
