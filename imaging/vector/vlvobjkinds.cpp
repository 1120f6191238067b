// The table of object kinds and the hit tests of its rows.
#include "imaging/vector/vlvobjkinds.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <span>

#include "imaging/core/vlgeometry.h"
#include "imaging/vector/velbrinvect.h"

namespace velbrin {

namespace {

// NaN and infinities become 0, while finite values beyond the int32 range stop at its ends, which
// a double holds exactly. Arguments must be exactly double or int64_t: a plain int32_t would make
// the call ambiguous between the two overloads.
int32_t Clamp32(double V) {
    if (!std::isfinite(V)) return 0;
    return static_cast<int32_t>(std::clamp(V, -2147483648.0, 2147483647.0));
}
int32_t Clamp32(int64_t V) { return static_cast<int32_t>(std::clamp<int64_t>(V, INT32_MIN, INT32_MAX)); }

// -1 cannot be a distance, so it stands for "no hit possible"; PolylineDistance returns the same
// for an object without points. The row still needs a function here, because EveryKindHasItsRow
// rejects a null one.
double NeverHit(const TVelbrinVect&, const TVLVObject&, int32_t, int32_t, bool) { return -1; }

// The segment between the ends, widened by half a pen of two pixels or more.
double LineDistance(const TVelbrinVect&, const TVLVObject& Obj, int32_t X, int32_t Y, bool) {
    const double d = _DistPoint2Seg(X, Y, Obj.X1, Obj.Y1, Obj.X2, Obj.Y2);
    // With a pen of 6 the half width is 3: a point 2 away from the segment gives 0, one 5 away
    // gives 2. Labelled lines share this test, so their label's box plays no part in it.
    if (Obj.PenWidth < 2) return d;
    const double half = Obj.PenWidth / 2.0;
    return d < half ? 0 : d - half;
}

// Unlike LineDistance this measures to the bare segment, whatever the pen width.
double RulerDistance(const TVelbrinVect&, const TVLVObject& Obj, int32_t X, int32_t Y, bool) {
    return _DistPoint2Seg(X, Y, Obj.X1, Obj.Y1, Obj.X2, Obj.Y2);
}

// The ellipse inscribed in the rectangle as a polygon: its outline, or the fan of its spokes when
// filled (a vertex for each pixel of the shorter circumference, an eighth of them for an outline).
double EllipseShapeDistance(const TVLVObject& Obj, int32_t X, int32_t Y, bool Filled) {
    // The differences are taken in 64 bits, as int32 corners far apart would overflow. The point
    // is then moved so that the ellipse's centre is the origin. Corners in reverse order give
    // negative radii, which mirror the vertices but leave the same ellipse; only the circumference
    // below needs their absolute values.
    const int32_t rx = Clamp32((int64_t(Obj.X2) - Obj.X1) / 2), ry = Clamp32((int64_t(Obj.Y2) - Obj.Y1) / 2);
    const int32_t px = Clamp32(int64_t(X) - Obj.X1 - rx), py = Clamp32(int64_t(Y) - Obj.Y1 - ry);
    const double base = 2 * std::numbers::pi * std::min(std::abs(rx), std::abs(ry));
    // A rectangle from (0, 0) to (100, 60) has radii 50 and 30, so base is about 188.5: 188
    // vertices when filled, 188 / 8 = 23 for the outline. The cap of a million bounds the work for
    // huge ellipses, since each vertex costs a segment test.
    int64_t n = static_cast<int64_t>(std::min(base, 1e6));
    if (!Filled) n /= 8;
    // Flat or tiny ellipses would otherwise give 0 or 1, leaving a division by zero in vertex or a
    // filled loop that never runs and returns the largest double.
    n = std::max<int64_t>(n, 2);
    auto vertex = [&](int64_t K) {
        const double a = 2 * std::numbers::pi * static_cast<double>(K) / static_cast<double>(n);
        return plat::TPoint{Clamp32(std::trunc(rx * std::cos(a))), Clamp32(std::trunc(ry * std::sin(a)))};
    };
    double best = std::numeric_limits<double>::max();
    if (Filled) {
        for (int64_t k = 1; k < n; ++k) {
            const plat::TPoint v = vertex(k);
            // Truncating closes the gaps between neighbouring spokes: a point 0.7 from the nearest
            // one counts as 0, a hit inside. The outline branch keeps the fraction because it has
            // no interior to fill.
            best = std::min(best, std::trunc(_DistPoint2Seg(px, py, 0, 0, v.X, v.Y)));
        }
    } else {
        for (int64_t k = 0; k < n; ++k) {
            // The modulo joins the last vertex back to the first, so the outline is closed.
            const plat::TPoint a = vertex(k), b = vertex((k + 1) % n);
            best = std::min(best, _DistPoint2Seg(px, py, a.X, a.Y, b.X, b.Y));
        }
    }
    return best;
}

double EllipseDistance(const TVelbrinVect&, const TVLVObject& Obj, int32_t X, int32_t Y, bool) {
    // Any brush style but bsClear counts as filled, hatched ones included.
    return EllipseShapeDistance(Obj, X, Y, Obj.BrushStyle != bsClear);
}

// An arc is hit along the whole outline of its ellipse.
double ArcDistance(const TVelbrinVect&, const TVLVObject& Obj, int32_t X, int32_t Y, bool) {
    return EllipseShapeDistance(Obj, X, Y, false);
}

double PolylineDistance(const TVelbrinVect& Objects, const TVLVObject& Obj, int32_t X, int32_t Y, bool) {
    if (Obj.PolyPoints.empty()) return -1;
    double zx, zy;
    // The vertices stay in the coordinates of the reference box when the object is moved or
    // resized. The factors zx and zy, with the two origins passed below, bring them to the
    // object's present rectangle, so the distance comes out in bitmap pixels.
    Objects.CalcZxZyPolyline(Obj, zx, zy);
    return _DistPoint2Polyline(X, Y, Obj.PolyPoints, Obj.PolyBaseX1, Obj.PolyBaseY1, Obj.X1, Obj.Y1, zx, zy);
}

double AngleDistance(const TVelbrinVect&, const TVLVObject& Obj, int32_t X, int32_t Y, bool) {
    const int32_t n = TVelbrinVect::CountAnglePoints(Obj.AnglePoints);
    // Only the first n of the three points are measured. They are bitmap pixels already, so both
    // origins are 0 and both scales 1, and the object's rectangle is not used.
    return _DistPoint2Polyline(X, Y, std::span<const plat::TPoint>(Obj.AnglePoints.data(), size_t(n)), 0, 0, 0, 0, 1,
                               1);
}

// The shortest distance to the four sides, each taken as a segment, so beyond a corner it is the
// distance to that corner. Swapped corners give the same four sides.
double FrameEdgeDistance(const TVLVObject& Obj, int32_t X, int32_t Y) {
    return std::min(
        {_DistPoint2Seg(X, Y, Obj.X1, Obj.Y1, Obj.X2, Obj.Y1), _DistPoint2Seg(X, Y, Obj.X2, Obj.Y1, Obj.X2, Obj.Y2),
         _DistPoint2Seg(X, Y, Obj.X2, Obj.Y2, Obj.X1, Obj.Y2), _DistPoint2Seg(X, Y, Obj.X1, Obj.Y2, Obj.X1, Obj.Y1)});
}

// A box is hit inside when it is filled (or FilledBoxHit says so), else along its edges.
double BoxDistance(const TVelbrinVect&, const TVLVObject& Obj, int32_t X, int32_t Y, bool FilledBoxHit) {
    // Among the hit tests of the table only this one reads FilledBoxHit; the others take the
    // parameter just to share the signature. An unfilled box without it falls through to its edges
    // even for a point well inside.
    if (_InRectO(X, Y, Obj.X1, Obj.Y1, Obj.X2, Obj.Y2) && (Obj.BrushStyle != bsClear || FilledBoxHit)) return 0;
    return FrameEdgeDistance(Obj, X, Y);
}

// A picture or a text is hit anywhere inside its rectangle.
double FrameDistance(const TVelbrinVect&, const TVLVObject& Obj, int32_t X, int32_t Y, bool) {
    // The brush style does not matter here, so a memo or text with a clear background is still hit
    // between its characters.
    if (_InRectO(X, Y, Obj.X1, Obj.Y1, Obj.X2, Obj.Y2)) return 0;
    return FrameEdgeDistance(Obj, X, Y);
}

using P = TVLKindPlacement;
using G = TVLKindGrips;
using Pt = TVLKindPoints;
using D = TVLKindDraw;
using T = TVLKindTurn;
using M = TVLKindMeasure;
using Tx = TVLKindText;
using Pic = TVLKindPicture;

// clang-format off
constexpr std::array<TVLVObjectKindRow, vlkEnd> kRows{{
//   kind          placement          grips      points     hit test          draw             turn               stored                               measure         text      picture                 font   ordered editor
    {vlkNONE,      P::None,           G::Box,    Pt::None,  NeverHit,         D::None,         T::Corners,        vlksMembers,                         M::None,        Tx::None, Pic::None,              false, true,   false},
    {vlkLINE,      P::Ends,           G::Ends,   Pt::None,  LineDistance,     D::Line,         T::Corners,        vlksLineEnds,                        M::None,        Tx::None, Pic::None,              false, false,  false},
    {vlkBOX,       P::SquareCorners,  G::Box,    Pt::None,  BoxDistance,      D::Box,          T::OrderedCorners, 0,                                   M::None,        Tx::None, Pic::None,              false, true,   false},
    {vlkELLIPSE,   P::EllipseCorners, G::Box,    Pt::None,  EllipseDistance,  D::Ellipse,      T::Corners,        0,                                   M::None,        Tx::None, Pic::None,              false, true,   false},
    {vlkARC,       P::None,           G::Box,    Pt::None,  ArcDistance,      D::Arc,          T::Corners,        vlksArc,                             M::None,        Tx::None, Pic::None,              false, true,   false},
    {vlkBITMAP,    P::PictureCorners, G::Box,    Pt::None,  FrameDistance,    D::Picture,      T::Picture,        vlksPicture,                         M::None,        Tx::None, Pic::Always,            false, true,   false},
    {vlkTEXT,      P::Corners,        G::Box,    Pt::None,  FrameDistance,    D::Text,         T::Escapement,     vlksText,                            M::None,        Tx::Line, Pic::None,              true,  true,   true},
    {vlkRULER,     P::RulerEnds,      G::Ends,   Pt::None,  RulerDistance,    D::Ruler,        T::Corners,        vlksRuler,                           M::Distance,    Tx::None, Pic::None,              true,  false,  false},
    {vlkPOLYLINE,  P::Vertices,       G::Box,    Pt::Poly,  PolylineDistance, D::Polyline,     T::PolyPoints,     vlksPolyline,                        M::PathAndArea, Tx::None, Pic::None,              false, false,  false},
    {vlkANGLE,     P::ThreeClicks,    G::Points, Pt::Angle, AngleDistance,    D::Angle,        T::AnglePoints,    vlksAngle,                           M::Angle,       Tx::None, Pic::None,              true,  true,   false},
    {vlkMEMO,      P::Corners,        G::Box,    Pt::None,  FrameDistance,    D::Memo,         T::OrderedCorners, vlksMemo,                            M::None,        Tx::Memo, Pic::WhenMemoHasBitmap, true,  true,   true},
    {vlkLINELABEL, P::Ends,           G::Ends,   Pt::None,  LineDistance,     D::LabelledLine, T::Corners,        vlksLabel | vlksLineEnds | vlksText, M::None,        Tx::Line, Pic::None,              true,  false,  false},
}};
// clang-format on

constexpr bool EveryKindHasItsRow() {
    // VLKindRow uses the kind as the index, so row i must hold kind i. Swapping the rows of
    // vlkLINE and vlkBOX, for instance, would put kind 2 at index 1 and stop the build.
    for (size_t i = 0; i < kRows.size(); ++i)
        if (kRows[i].Kind != i || kRows[i].Distance == nullptr) return false;
    return true;
}
// A kind added without its row leaves the table's last place empty (kind 0, no hit test): that fails here.
static_assert(EveryKindHasItsRow(), "the rows of the kind table follow TVLVObjectKind, one row per kind");

}  // namespace

// A value from vlkEnd up, such as a byte cast to the enumeration unchecked, gets the row of
// vlkNONE instead of reading past the table. The reference is to a constant table and stays valid
// for the whole run.
const TVLVObjectKindRow& VLKindRow(TVLVObjectKind Kind) { return kRows[Kind < vlkEnd ? Kind : vlkNONE]; }

// Tells whether the kind and, for a memo, its MemoHasBitmap flag call for a picture. BitmapIdx is
// not looked at, so a bitmap object whose index is still -1 gives true as well.
bool VLObjHasPicture(const TVLVObject& Obj) {
    const TVLKindPicture p = VLKindRow(Obj.Kind).Picture;
    return p == TVLKindPicture::Always || (p == TVLKindPicture::WhenMemoHasBitmap && Obj.MemoHasBitmap);
}

}  // namespace velbrin
