// The vector view's mouse: placing objects of each kind, selecting by click and rubber band,
// moving and resizing the selection by its grips, and the events and undo points of each gesture.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <span>

#include "imaging/core/vlgeometry.h"
#include "imaging/view/velbrinvectview.h"

namespace velbrin {

namespace {

// The sign is turned round for the far corner, so the rectangle starts inverted: left 1000000,
// right -1000000.
constexpr int32_t kFar = 1000000;  // the rectangle of an object that has no points yet

// NaN and both infinities give 0, while finite values beyond the range saturate at its ends. The
// clamp must come before the cast, since converting an out-of-range double to int32_t is
// undefined. The cast drops the fraction toward zero: 2.9 gives 2 and -2.9 gives -2.
int32_t Clamp32(double V) {
    if (!std::isfinite(V)) return 0;
    return static_cast<int32_t>(std::clamp(V, -2147483648.0, 2147483647.0));
}
// Callers widen one operand to int64_t before they add or subtract, so the true sum arrives here
// and saturates instead of overflowing.
int32_t Clamp32(int64_t V) { return static_cast<int32_t>(std::clamp<int64_t>(V, INT32_MIN, INT32_MAX)); }

// In these kinds X1, Y1 and X2, Y2 are the two ends of a segment, not the corners of a box. They
// have grips 1 and 2 only, and their coordinates are never sorted, because that would flip the
// line.
bool IsLineKind(TVLVObjectKind K) { return K == vlkLINE || K == vlkRULER || K == vlkLINELABEL; }

// The placing modes and the kinds they place.
struct TPutMode {
    TVLMouseInteractVtItems Mode;
    TVLVObjectKind Kind;
};
// MouseDown takes the first row whose mode is set. Polylines and angles have no row: a polyline is
// built click by click in a branch of its own. miDragLen borrows the line kind for its rubber
// band, but MouseUpPlace then reports a length and adds no object.
constexpr TPutMode kPutModes[] = {
    {miPutLine, vlkLINE}, {miPutLineLabel, vlkLINELABEL}, {miPutRuler, vlkRULER},
    {miPutBox, vlkBOX},   {miPutEllipse, vlkELLIPSE},     {miPutBitmap, vlkBITMAP},
    {miPutText, vlkTEXT}, {miPutMemo, vlkMEMO},           {miDragLen, vlkLINE},
};

}  // namespace

// ------------------------------------------------------------------ modes

void TVelbrinVectView::SetMouseInteractVt(TVLMouseInteractVt Value) {
    // The gesture is dropped before the equality test, so setting the current mode again still
    // ends a placement or a text edit in progress.
    CancelInteracts();
    if (Value == FMouseInteractVt) return;
    const TVLMouseInteractVt old = FMouseInteractVt;
    // Modes exclude each other, and the first one in this order that is newly switched on wins.
    // With miPutLine active, a request for {miPutLine, miPutBox} skips the line as old and leaves
    // {miPutBox}.
    static constexpr TVLMouseInteractVtItems kOrder[] = {
        miArea,    miLineLen, miPutLine,      miPutLineLabel, miPutBox,   miPutEllipse,  miPutBitmap,
        miPutText, miPutMemo, miObjectSelect, miDragLen,      miPutRuler, miPutPolyLine, miPutAngle};
    // When nothing is newly switched on, as when modes are only removed, the requested set is
    // taken as it is.
    TVLMouseInteractVt chosen = Value;
    bool single = false;
    for (TVLMouseInteractVtItems m : kOrder)
        if (Value.Contains(m) && !old.Contains(m)) {
            chosen = {m};
            single = true;
            break;
        }
    // Polyline editing is considered only if no mode of the list above was newly requested.
    if (!single && Value.Contains(miEditPolyline) && !old.Contains(miEditPolyline)) {
        chosen = {miEditPolyline};
        single = true;
    }
    // miUnStampMode modifies the other modes rather than competing with them, so it survives the
    // reduction to one mode.
    if (Value.Contains(miUnStampMode)) chosen.Include(miUnStampMode);
    const bool placing = single && !chosen.Contains(miArea) && !chosen.Contains(miLineLen);
    FMouseInteractVt = chosen;
    // A vector mode other than area or line length takes the mouse for itself, so the base view's
    // modes are cleared. The call is qualified to reach the base directly, as the override below
    // would cancel the gesture a second time.
    if (placing) TVelbrinView::SetMouseInteract({});
    if (old.Contains(miEditPolyline) || chosen.Contains(miEditPolyline)) Invalidate();
}

void TVelbrinVectView::SetMouseInteract(TVLMouseInteract Value) {
    TVelbrinView::SetMouseInteract(Value);
    // The counterpart of the rule above: a base mode that is switched on drops the vector modes,
    // except the three that can live beside it. An empty set leaves the vector modes alone.
    if (!Value.Empty()) {
        TVLMouseInteractVt kept;
        for (TVLMouseInteractVtItems m : {miArea, miLineLen, miUnStampMode})
            if (FMouseInteractVt.Contains(m)) kept.Include(m);
        FMouseInteractVt = kept;
    }
    CancelInteracts();
}

// Resets the state of the gesture without undoing its effects: a polyline joins the objects at its
// first click, so here only its handle is forgotten. As FButtonDown is cleared too, the release
// that follows is ignored by MouseUp.
void TVelbrinVectView::CancelInteracts() {
    // Read before the fields are reset, since it decides whether a rubber band on screen must be
    // painted away.
    const bool placing = FInsertingKind != vlkNONE || FRubberBand;
    FInsertingKind = vlkNONE;
    FCurrentGrip = 0;
    FRubberBand = false;
    FNewPolylineHandle = -1;
    FButtonDown = false;
    if (FMemoEditor->EditingObject() >= 0) {
        FMemoEditor->Remove();
        Update();
    } else if (placing) {
        Invalidate();
    }
}

// ------------------------------------------------------------------ events

void TVelbrinVectView::DoVectorialChanged() {
    // Tells MouseUp to keep the undo point that MouseDown saved, and arms the "before" event for
    // the next change.
    FChangedSinceMouseDown = true;
    FBeforeChangeSent = false;
    if (FObjects->OnVectorialChanged) FObjects->OnVectorialChanged();
}

void TVelbrinVectView::DoBeforeVectorialChange() {
    // A drag calls this at each mouse move, but the flag lets the event through once, until
    // DoVectorialChanged clears it.
    if (!FBeforeChangeSent && OnBeforeVectorialChanged) OnBeforeVectorialChanged(AsControl());
    FBeforeChangeSent = true;
}

void TVelbrinVectView::SelectionChanged() {
    if (OnSelectObject) OnSelectObject(AsControl());
}

// ------------------------------------------------------------------ hit tests and grips

double TVelbrinVectView::CalcDistPtObj(const TVLVObject& Obj, int32_t X, int32_t Y) const {
    // X and Y are bitmap pixels, and so is the result. A negative result means that the object
    // cannot be hit, so callers must test for d >= 0 before they compare distances.
    switch (Obj.Kind) {
        case vlkLINE:
        case vlkLINELABEL: {
            const double d = _DistPoint2Seg(X, Y, Obj.X1, Obj.Y1, Obj.X2, Obj.Y2);
            // The distance is taken to the edge of the stroke, not to its axis: with a pen of 10,
            // a point 7 away from the axis is 2 away, and one 3 away is a hit at 0. Pens of 0 and
            // 1 need no correction.
            if (Obj.PenWidth < 2) return d;
            const double half = Obj.PenWidth / 2.0;
            return d < half ? 0 : d - half;
        }
        case vlkRULER: return _DistPoint2Seg(X, Y, Obj.X1, Obj.Y1, Obj.X2, Obj.Y2);
        case vlkELLIPSE:
        case vlkARC: {
            // Half the width and height, and the point relative to the centre. The radii are
            // negative while the corners are crossed in a drag, which is why their absolute values
            // are used for the vertex count.
            const int32_t rx = Clamp32((int64_t(Obj.X2) - Obj.X1) / 2), ry = Clamp32((int64_t(Obj.Y2) - Obj.Y1) / 2);
            const int32_t px = Clamp32(int64_t(X) - Obj.X1 - rx), py = Clamp32(int64_t(Y) - Obj.Y1 - ry);
            const bool filled = Obj.Kind == vlkELLIPSE && Obj.BrushStyle != bsClear;
            // The ellipse is approximated by n vertices, taken from the circumference of the
            // smaller radius. Radii of 40 and 20 give 125 vertices when filled and 125 / 8 = 15
            // for an outline. The cap of a million bounds the loop for huge objects.
            const double base = 2 * std::numbers::pi * std::min(std::abs(rx), std::abs(ry));
            int64_t n = static_cast<int64_t>(std::min(base, 1e6));
            if (!filled) n /= 8;
            // A tiny ellipse would give 0 here, and n is both a divisor and a modulus below.
            n = std::max<int64_t>(n, 2);
            auto vertex = [&](int64_t K) {
                const double a = 2 * std::numbers::pi * static_cast<double>(K) / static_cast<double>(n);
                return plat::TPoint{Clamp32(std::trunc(rx * std::cos(a))), Clamp32(std::trunc(ry * std::sin(a)))};
            };
            double best = std::numeric_limits<double>::max();
            if (filled) {
                // A filled ellipse is measured against spokes from the centre to the vertices.
                // Truncating each distance makes a point less than one pixel from a spoke a hit at
                // 0, which closes the narrow gaps between them.
                for (int64_t k = 1; k < n; ++k) {
                    const plat::TPoint v = vertex(k);
                    best = std::min(best, std::trunc(_DistPoint2Seg(px, py, 0, 0, v.X, v.Y)));
                }
            } else {
                for (int64_t k = 0; k < n; ++k) {
                    // The modulus joins the last vertex to the first, so the outline is closed.
                    const plat::TPoint a = vertex(k), b = vertex((k + 1) % n);
                    best = std::min(best, _DistPoint2Seg(px, py, a.X, a.Y, b.X, b.Y));
                }
            }
            return best;
        }
        case vlkPOLYLINE: {
            if (Obj.PolyPoints.empty()) return -1;
            double zx, zy;
            // Resizing changes the object's rectangle and leaves PolyPoints alone, so the scale
            // from points to rectangle has to be worked out for each test.
            FObjects->CalcZxZyPolyline(Obj, zx, zy);
            return _DistPoint2Polyline(X, Y, Obj.PolyPoints, Obj.PolyBaseX1, Obj.PolyBaseY1, Obj.X1, Obj.Y1, zx, zy);
        }
        case vlkANGLE: {
            // Angle points are bitmap coordinates in their own right, hence the zero origins and
            // the scale of 1. Only the points counted as set are passed on.
            const int32_t n = TVelbrinVect::CountAnglePoints(Obj.AnglePoints);
            return _DistPoint2Polyline(X, Y, std::span<const plat::TPoint>(Obj.AnglePoints.data(), size_t(n)), 0, 0, 0,
                                       0, 1, 1);
        }
        case vlkBOX:
        case vlkBITMAP:
        case vlkTEXT:
        case vlkMEMO: {
            const bool inside = _InRectO(X, Y, Obj.X1, Obj.Y1, Obj.X2, Obj.Y2);
            // Bitmaps, texts and memos are hit anywhere inside. A box with a clear brush is hit
            // inside only if FilledBoxHit is set; otherwise it is measured to its sides, so
            // objects within it stay reachable.
            if (inside && (Obj.Kind != vlkBOX || Obj.BrushStyle != bsClear || FilledBoxHit)) return 0;
            return std::min({_DistPoint2Seg(X, Y, Obj.X1, Obj.Y1, Obj.X2, Obj.Y1),
                             _DistPoint2Seg(X, Y, Obj.X2, Obj.Y1, Obj.X2, Obj.Y2),
                             _DistPoint2Seg(X, Y, Obj.X2, Obj.Y2, Obj.X1, Obj.Y2),
                             _DistPoint2Seg(X, Y, Obj.X1, Obj.Y2, Obj.X1, Obj.Y1)});
        }
        default: return -1;
    }
}

// Returns the handle of the nearest object, or -3 if there is none. X and Y are bitmap pixels.
// Objects outside the shown part of the picture are skipped, so something scrolled out of view
// cannot be picked.
int32_t TVelbrinVectView::FindNearObj(int32_t X, int32_t Y, bool SelectableOnly, double& Distance) {
    // The part of the picture now shown, in bitmap pixels.
    const int32_t vx1 = XScr2Bmp(ImageOffsetX()), vy1 = YScr2Bmp(ImageOffsetY());
    const int32_t vx2 = XScr2Bmp(Clamp32(int64_t(ImageOffsetX()) + DrawnWidth() - 1));
    const int32_t vy2 = YScr2Bmp(Clamp32(int64_t(ImageOffsetY()) + DrawnHeight() - 1));
    int32_t best = -3;
    Distance = 2147483647.0;
    const std::vector<int32_t>& list = FObjects->ObjectList();
    // The list is walked from its end and the comparison below is strict, so of two objects at the
    // same distance the later one in the list wins.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        const TVLVObject* o = FObjects->GetObj(*it);
        if (!o || (SelectableOnly && !(o->Style & vlvsSelectable))) continue;
        // The corners are sorted for the test because lines may run in either direction.
        if (!_RectXRect(std::min(o->X1, o->X2), std::min(o->Y1, o->Y2), std::max(o->X1, o->X2), std::max(o->Y1, o->Y2),
                        vx1, vy1, vx2, vy2))
            continue;
        const double d = CalcDistPtObj(*o, X, Y);
        if (d >= 0 && d < Distance) {
            Distance = d;
            best = *it;
        }
    }
    // The limit is in screen pixels and the distance in bitmap pixels: a limit of 5 at zoom 200
    // allows 2.5. A negative limit switches the check off. Distance keeps its value even when the
    // object is rejected.
    if (best >= 0 && HitDistanceLimit >= 0 && Distance > HitDistanceLimit * (100.0 / ZoomX())) best = -3;
    return best;
}

plat::TPoint TVelbrinVectView::GripPoint(const TVLVObject& Obj, int32_t Grip) {
    // Grips 1, 2, 4 and 5 are the corners, 6 to 9 the middles of the left, right, top and bottom
    // sides. Number 3 is not a drawn grip: it stands for the body of the object, by which it is
    // moved.
    const int32_t x1 = XBmp2Scr(Obj.X1), y1 = YBmp2Scr(Obj.Y1), x2 = XBmp2Scr(Obj.X2), y2 = YBmp2Scr(Obj.Y2);
    const int32_t mx = Clamp32((int64_t(x1) + x2) / 2), my = Clamp32((int64_t(y1) + y2) / 2);
    switch (Grip) {
        case 1: return {x1, y1};
        case 2: return {x2, y2};
        case 4: return {x2, y1};
        case 5: return {x1, y2};
        case 6: return {x1, my};
        case 7: return {x2, my};
        case 8: return {mx, y1};
        case 9: return {mx, y2};
        default: return {mx, my};
    }
}

// Takes screen coordinates and returns an index into the selection list, not a handle, or -4 with
// Grip 0 if nothing is under the mouse. The first selected object that matches wins, and its grips
// are tried before its body.
int32_t TVelbrinVectView::FindSelGrip(int32_t X, int32_t Y, int32_t& Grip) {
    const int32_t bx = XScr2Bmp(X), by = YScr2Bmp(Y);
    const std::vector<int32_t> selection = FObjects->SelectionList();
    for (size_t i = 0; i < selection.size(); ++i) {
        const TVLVObject* o = FObjects->GetObj(selection[i]);
        if (!o) continue;
        const bool sizeable = (o->Style & vlvsSizeable) != 0;
        if (o->Kind != vlkANGLE) {
            for (const int32_t g : {1, 2, 4, 5, 6, 7, 8, 9}) {
                // This works because 1 and 2 come first in the list: a line stops here after its
                // two ends.
                if (g > 2 && IsLineKind(o->Kind)) break;
                const plat::TPoint p = GripPoint(*o, g);
                // The square is half open: with a GripHalfSize of 3 it runs from p - 3 to p + 2,
                // the same square that PaintOverlay draws.
                if (X >= p.X - GripHalfSize && X < p.X + GripHalfSize && Y >= p.Y - GripHalfSize &&
                    Y < p.Y + GripHalfSize) {
                    // The grip of an object that cannot be resized still catches the mouse, but as
                    // a move.
                    Grip = sizeable ? g : 3;
                    return static_cast<int32_t>(i);
                }
            }
        }
        // The body counts as held within one bitmap pixel. An angle skips the grips above and can
        // be held only this way.
        const double d = CalcDistPtObj(*o, bx, by);
        if (d >= 0 && d < 1) {
            Grip = 3;
            return static_cast<int32_t>(i);
        }
    }
    Grip = 0;
    return -4;
}

void TVelbrinVectView::ChangeObjectCoor(TVLVObject& Obj, int32_t DX1, int32_t DY1, int32_t DX2, int32_t DY2,
                                        bool KeepAspect, int32_t Grip, const plat::TRect& Start) {
    // The step goes to the edges first; the aspect correction then overwrites the height that came
    // out of it.
    Obj.X1 = Clamp32(int64_t(Obj.X1) + DX1), Obj.Y1 = Clamp32(int64_t(Obj.Y1) + DY1);
    Obj.X2 = Clamp32(int64_t(Obj.X2) + DX2), Obj.Y2 = Clamp32(int64_t(Obj.Y2) + DY2);
    if (!KeepAspect) return;
    // The width drives the height, in the proportion of the rectangle at the press; a ratio taken
    // from the last step would gather rounding errors. From 100 x 50, a right edge dragged to a
    // width of 200 gives 200 * 50 / 100 = 100 for the height.
    const double m = (static_cast<double>(Obj.X2) - Obj.X1) * (static_cast<double>(Start.Bottom) - Start.Top);
    const double d = static_cast<double>(Start.Right) - Start.Left;
    // With no width to scale by, or no height at the start, the plain step stands.
    if (m == 0 || d == 0) return;
    // The horizontal edge under the held corner moves and the opposite one stays. Side grips 6 to
    // 9 match neither line and change one dimension freely.
    if (Grip == 1 || Grip == 4) Obj.Y1 = Clamp32(std::nearbyint(Obj.Y2 - m / d));
    if (Grip == 2 || Grip == 5) Obj.Y2 = Clamp32(std::nearbyint(Obj.Y1 + m / d));
}

void TVelbrinVectView::TraslateObject(TVLVObject& Obj, int32_t DX, int32_t DY) {
    Obj.X1 = Clamp32(int64_t(Obj.X1) + DX), Obj.X2 = Clamp32(int64_t(Obj.X2) + DX);
    Obj.Y1 = Clamp32(int64_t(Obj.Y1) + DY), Obj.Y2 = Clamp32(int64_t(Obj.Y2) + DY);
    // Angle points do not depend on the rectangle, so they move with it here. An unset point must
    // keep its marker value, or it would start to count as a point.
    if (Obj.Kind == vlkANGLE)
        for (plat::TPoint& p : Obj.AnglePoints)
            if (p.X != VLAnglePointUnset) p = {Clamp32(int64_t(p.X) + DX), Clamp32(int64_t(p.Y) + DY)};
}

plat::TRect TVelbrinVectView::GetSelectedObjectsRect() {
    // Starts inverted, so the first object sets all four sides. With nothing selected the inverted
    // rectangle is returned. Right and Bottom are the coordinates of the objects themselves, not
    // one past them.
    plat::TRect r{FObjects->ImageWidth, FObjects->ImageHeight, 0, 0};
    for (int32_t h : FObjects->SelectionList())
        if (const TVLVObject* o = FObjects->GetObj(h)) {
            r.Left = std::min({r.Left, o->X1, o->X2}), r.Top = std::min({r.Top, o->Y1, o->Y2});
            r.Right = std::max({r.Right, o->X1, o->X2}), r.Bottom = std::max({r.Bottom, o->Y1, o->Y2});
        }
    return r;
}

plat::TPoint TVelbrinVectView::ClampToImage(int32_t X, int32_t Y) const {
    const int32_t l = ImageOffsetX(), t = ImageOffsetY();
    // The last drawn pixel: an offset of 10 and a drawn width of 200 give 10 to 209. The minimum
    // of 1 keeps the upper bound from falling below the lower, which std::clamp does not allow.
    const int32_t r = Clamp32(int64_t(l) + std::max(DrawnWidth(), 1) - 1);
    const int32_t b = Clamp32(int64_t(t) + std::max(DrawnHeight(), 1) - 1);
    return {std::clamp(X, l, r), std::clamp(Y, t, b)};
}

// ------------------------------------------------------------------ selecting

void TVelbrinVectView::MouseSelect(plat::TShiftState Shift, int32_t X, int32_t Y, bool FromMouseDown) {
    // Called at the press if SelectOnMouseDown is set, and at the release for clicks that were
    // left undecided.
    double d;
    const int32_t h = FindNearObj(XScr2Bmp(X), YScr2Bmp(Y), true, d);
    const bool shift = Shift.Contains(plat::ssShift);
    auto deselectOthers = [&](int32_t Keep) {
        // Walks a copy of the list, because a handler may change the selection while it is told of
        // each object.
        for (int32_t s : std::vector<int32_t>(FObjects->SelectionList()))
            if (s != Keep && OnUserDeselectObject) OnUserDeselectObject(AsControl(), s);
    };
    if (h < 0) {
        // A click on empty space clears the selection; with Shift it is taken as a near miss and
        // the selection stays.
        if (!shift) {
            deselectOthers(-1);
            FObjects->UnSelAllObjects();
            SelectionChanged();
        }
        return;
    }
    // A press on an object already selected may be the start of dragging the whole selection, so
    // nothing changes yet. MouseUp sees this flag and calls again with FromMouseDown false if the
    // mouse did not move.
    FClickedSelected = FObjects->IsSelObject(h) && SelectOnMouseDown && FromMouseDown;
    if (FClickedSelected) return;
    if (!FObjects->IsSelObject(h)) {
        if (!shift) {
            deselectOthers(-1);
            FObjects->UnSelAllObjects();
        }
        if (OnUserSelectObject) OnUserSelectObject(AsControl(), h);
        // A new object joins the selection with Shift and replaces it without. On an object
        // already selected, Shift takes it out, and a plain click leaves it as the only one.
        FObjects->AddSelObject(h);
    } else if (shift) {
        if (OnUserDeselectObject) OnUserDeselectObject(AsControl(), h);
        FObjects->UnSelObject(h);
    } else {
        deselectOthers(h);
        FObjects->UnSelAllObjects();
        FObjects->AddSelObject(h);
    }
    SelectionChanged();
}

// ------------------------------------------------------------------ the mouse

void TVelbrinVectView::MouseDown(plat::TMouseButton Button, plat::TShiftState Shift, int32_t X, int32_t Y) {
    TVelbrinView::MouseDown(Button, Shift, X, Y);
    // Noted for any button, as MouseMove swallows the first move after a double click.
    FLastDoubleClick = Shift.Contains(plat::ssDouble);
    if (Button != plat::mbLeft) return;
    if (FMemoEditor->EditingObject() >= 0) {
        FMemoEditor->Remove();
        Invalidate();
    }
    // The undo point is saved at each press, before anything can change. MouseUp discards it again
    // if no change was reported in between.
    FChangedSinceMouseDown = false;
    if (FObjects->ObjAutoUndo) FObjects->ObjSaveUndo();
    SyncObjects();
    FButtonDown = true;
    FRubberBand = false;
    const TVLMouseInteractVt m = FMouseInteractVt;
    bool put = false;
    for (const TPutMode& p : kPutModes)
        if (m.Contains(p.Mode)) {
            FInsertingKind = p.Kind;
            put = true;
            break;
        }
    if (put) {
        // made at the release
    } else if (m.Contains(miPutPolyLine)) {
        TVLVObject* t = FObjects->GetObj(VLHandleTemplate);
        // A polyline in progress gets another vertex at each press; it lives across releases until
        // it is ended.
        if (FInsertingKind == vlkPOLYLINE && FObjects->GetObj(FNewPolylineHandle)) {
            plat::TPoint p{X, Y};
            if (Shift.Contains(plat::ssCtrl)) {
                _CastPolySelCC(FLastPolylinePoint.X, FLastPolylinePoint.Y, p.X, p.Y);
                // X and Y take the snapped point too, since FDownPoint is set from them at the
                // end.
                X = p.X, Y = p.Y;
            }
            FLastPolylinePoint = p;
            FObjects->AddPolyLinePoint(FNewPolylineHandle, XScr2Bmp(p.X), YScr2Bmp(p.Y));
            if (FLastDoubleClick && PolylineEndingMode == vlemDoubleClick) {
                const int32_t h = FNewPolylineHandle;
                // The template takes over the finished rectangle, as it does for the kinds placed
                // by MouseUpPlace.
                if (t)
                    t->X1 = FObjects->GetObj(h)->X1, t->Y1 = FObjects->GetObj(h)->Y1, t->X2 = FObjects->GetObj(h)->X2,
                    t->Y2 = FObjects->GetObj(h)->Y2;
                FObjects->AddSelObjectNS(h);
                SelectionChanged();
                DoVectorialChanged();
                if (OnNewObject) OnNewObject(AsControl(), h);
                FInsertingKind = vlkNONE;
                FNewPolylineHandle = -1;
            }
        } else if (t && !FLastDoubleClick) {
            FInsertingKind = vlkPOLYLINE;
            DoBeforeVectorialChange();
            TVLVObject o = *t;
            o.Kind = vlkPOLYLINE;
            o.X1 = o.Y1 = kFar;
            o.X2 = o.Y2 = -kFar;
            o.PolyPoints.clear();
            // Added to the objects at once, so that the line shows while it is being built.
            FNewPolylineHandle = FObjects->AddVObject(o);
            FLastPolylinePoint = {X, Y};
            FObjects->AddPolyLinePoint(FNewPolylineHandle, XScr2Bmp(X), YScr2Bmp(Y));
            FObjects->UnSelAllObjects();
            SelectionChanged();
        }
        Invalidate();
    } else if (m.Contains(miObjectSelect)) {
        if (FLastDoubleClick) {
            double d;
            const int32_t h = FindNearObj(XScr2Bmp(X), YScr2Bmp(Y), true, d);
            if (h >= 0) {
                if (OnObjectDblClick) OnObjectDblClick(AsControl(), h);
                const TVLVObjectKind k = FObjects->GetObjKind(h);
                // Text editing starts only on a hit at distance 0, not from a double click merely
                // near the object.
                if ((k == vlkTEXT || k == vlkMEMO) && d == 0) {
                    for (int32_t s : std::vector<int32_t>(FObjects->SelectionList()))
                        if (s != h && OnUserDeselectObject) OnUserDeselectObject(AsControl(), s);
                    if (!FObjects->IsSelObject(h) && OnUserSelectObject) OnUserSelectObject(AsControl(), h);
                    SetObjTextEditMode(h);
                    SelectionChanged();
                }
            }
        } else {
            // The grips of the present selection come first, so a grip lying over another object
            // is still caught. If no sizing grip is hit, the press may select something new, and
            // the second search lets the same press drag it.
            FindSelGrip(X, Y, FCurrentGrip);
            if ((FCurrentGrip == 0 || FCurrentGrip == 3) && SelectOnMouseDown) {
                MouseSelect(Shift, X, Y, true);
                FindSelGrip(X, Y, FCurrentGrip);
            }
            // Kept in the order of the selection list, because MouseDragGrip looks them up by the
            // same index.
            FMoveStartRects.clear();
            if (FCurrentGrip > 0)
                for (int32_t h : FObjects->SelectionList()) FMoveStartRects.push_back(FObjects->GetObjRect(h));
        }
    }
    // Both points start equal: MouseUp tells a click from a drag by comparing them.
    FDownPoint = {X, Y};
    FCurrentPoint = {X, Y};
    FAppliedOffset = {0, 0};
}

void TVelbrinVectView::MouseMove(plat::TShiftState Shift, int32_t X, int32_t Y) {
    if (FLastDoubleClick) {
        FLastDoubleClick = false;
        return;
    }
    TVelbrinView::MouseMove(Shift, X, Y);
    // Polylines use the raw position and may leave the image; the other gestures are held to the
    // drawn area.
    const plat::TPoint raw{X, Y};
    const plat::TPoint c = ClampToImage(X, Y);
    X = c.X, Y = c.Y;
    const bool ctrl = Shift.Contains(plat::ssCtrl);
    if (FButtonDown) {
        if (FInsertingKind != vlkNONE) {
            FDrawer->ObjectDragging = 1;
            if (FInsertingKind == vlkPOLYLINE) {
                // Freehand while the button is held: a vertex at every move.
                if (FObjects->GetObj(FNewPolylineHandle)) {
                    FObjects->AddPolyLinePoint(FNewPolylineHandle, XScr2Bmp(raw.X), YScr2Bmp(raw.Y));
                    FLastPolylinePoint = raw;
                }
            } else {
                const TVLVObject* t = FObjects->GetObj(VLHandleTemplate);
                // A template that cannot be resized is not stretched. Both points follow the
                // mouse, so the release finds them equal and stamps the template's own size.
                if (t && !(t->Style & vlvsSizeable)) {
                    FDownPoint = FCurrentPoint = {X, Y};
                } else {
                    plat::TPoint p{X, Y};
                    if (IsLineKind(FInsertingKind) && ctrl) _CastPolySelCC(FDownPoint.X, FDownPoint.Y, p.X, p.Y);
                    if ((FInsertingKind == vlkBOX || FInsertingKind == vlkELLIPSE) && ctrl) {
                        // A square: the larger difference on both axes (the vertical one when equal).
                        const int32_t dx = p.X - FDownPoint.X, dy = p.Y - FDownPoint.Y;
                        const int32_t s = std::abs(dx) > std::abs(dy) ? dx : dy;
                        p = {FDownPoint.X + s, FDownPoint.Y + s};
                    }
                    FCurrentPoint = p;
                }
            }
            Invalidate();
        } else if (FCurrentGrip != 0) {
            MouseDragGrip(Shift, X, Y);
        } else if (FMouseInteractVt.Contains(miObjectSelect) && RubberBandSelect) {
            FRubberBand = true;
            FCurrentPoint = {X, Y};
            // Without Shift the selection is rebuilt at each move, so objects the band has left
            // drop out again. With Shift the band only adds.
            if (!Shift.Contains(plat::ssShift)) FObjects->UnSelAllObjects();
            const int32_t bx1 = XScr2Bmp(FDownPoint.X), by1 = YScr2Bmp(FDownPoint.Y);
            // The corners are sorted below, as the band can be pulled in any direction.
            const int32_t bx2 = XScr2Bmp(X), by2 = YScr2Bmp(Y);
            FObjects->SelInRect(VLHandleAll, std::min(bx1, bx2), std::min(by1, by2), std::max(bx1, bx2),
                                std::max(by1, by2));
            SelectionChanged();
            Invalidate();
        }
        return;
    }
    // With no button held, the overlay shows the next segment. PaintOverlay draws from FDownPoint
    // to FCurrentPoint, so FDownPoint is set to the last vertex here.
    if (FInsertingKind == vlkPOLYLINE) {
        plat::TPoint p = raw;
        if (ctrl) _CastPolySelCC(FLastPolylinePoint.X, FLastPolylinePoint.Y, p.X, p.Y);
        FCurrentPoint = p;
        FDownPoint = FLastPolylinePoint;
        Invalidate();
        return;
    }
    double d;
    // Hovering reports objects that cannot be selected as well.
    const int32_t h = FindNearObj(XScr2Bmp(X), YScr2Bmp(Y), false, d);
    if (h >= 0 && OnObjectOver) OnObjectOver(AsControl(), h);
}

void TVelbrinVectView::MouseDragGrip(plat::TShiftState Shift, int32_t X, int32_t Y) {
    DoBeforeVectorialChange();
    FDrawer->ObjectDragging = 1;
    const std::vector<int32_t> selection = FObjects->SelectionList();
    if (selection.empty()) return;
    // Snapping applies to the ends of a line when the first selected object is one. The snapped
    // bitmap point is turned back into screen pixels, as the offset below is counted from the
    // screen point of the press.
    if (Shift.Contains(plat::ssCtrl) && (FCurrentGrip == 1 || FCurrentGrip == 2))
        if (TVLVObject* o = FObjects->GetObj(selection[0]); o && IsLineKind(o->Kind)) {
            // The end held snaps against the other end, and the mouse with it.
            int32_t ox = FCurrentGrip == 1 ? o->X2 : o->X1, oy = FCurrentGrip == 1 ? o->Y2 : o->Y1;
            int32_t px = XScr2Bmp(X), py = YScr2Bmp(Y);
            _CastPolySelCC(ox, oy, px, py);
            X = XBmp2Scr(px), Y = YBmp2Scr(py);
        }
    const double fx = 100.0 / ZoomX(), fy = 100.0 / ZoomY();
    // The offset is taken from the press as a whole, and the step is what has not been applied
    // yet, so truncation does not add up. At zoom 200, mouse offsets of 1, 2 and 3 pixels give
    // totals of 0, 1 and 1, and so steps of 0, 1 and 0.
    const int32_t dx = Clamp32(std::trunc((static_cast<double>(X) - FDownPoint.X) * fx));
    const int32_t dy = Clamp32(std::trunc((static_cast<double>(Y) - FDownPoint.Y) * fy));
    int32_t sx = dx - FAppliedOffset.X, sy = dy - FAppliedOffset.Y;
    FAppliedOffset = {dx, dy};
    FCurrentPoint = {X, Y};
    if (sx == 0 && sy == 0) return;
    // Measured before the loop moves anything, so each object is tested against the same
    // rectangle.
    const plat::TRect u = GetSelectedObjectsRect();
    const bool alt = Shift.Contains(plat::ssAlt) || AltKeyHeld;
    for (size_t i = 0; i < selection.size(); ++i) {
        const int32_t h = selection[i];
        if (OnObjectMoveResize) OnObjectMoveResize(AsControl(), h, FCurrentGrip, sx, sy);
        // Looked up after the event and skipped if the handler has removed the object.
        TVLVObject* o = FObjects->GetObj(h);
        if (!o) continue;
        const plat::TRect start = i < FMoveStartRects.size() ? FMoveStartRects[i] : FObjects->GetObjRect(h);
        const bool keep = alt || o->AspectRatio;
        // Each grip passes the step to the edges it holds: grip 4, at X2 and Y1, moves the right
        // and top edges and leaves the others.
        if ((o->Style & vlvsSizeable) && o->Kind != vlkANGLE && FCurrentGrip != 3) {
            switch (FCurrentGrip) {
                case 1: ChangeObjectCoor(*o, sx, sy, 0, 0, keep, 1, start); break;
                case 2: ChangeObjectCoor(*o, 0, 0, sx, sy, keep, 2, start); break;
                case 4: ChangeObjectCoor(*o, 0, sy, sx, 0, keep, 4, start); break;
                case 5: ChangeObjectCoor(*o, sx, 0, 0, sy, keep, 5, start); break;
                case 6: ChangeObjectCoor(*o, sx, 0, 0, 0, keep, 6, start); break;
                case 7: ChangeObjectCoor(*o, 0, 0, sx, 0, keep, 7, start); break;
                case 8: ChangeObjectCoor(*o, 0, sy, 0, 0, keep, 8, start); break;
                case 9: ChangeObjectCoor(*o, 0, 0, 0, sy, keep, 9, start); break;
                default: break;
            }
        } else if ((o->Style & vlvsMoveable) && FCurrentGrip == 3) {
            const int64_t l = int64_t(u.Left) + sx, t = int64_t(u.Top) + sy;
            const int64_t r = int64_t(u.Right) + sx, b = int64_t(u.Bottom) + sy;
            const int64_t w = FObjects->ImageWidth, hh = FObjects->ImageHeight;
            // The whole selection is tested, not the single object. In an image 100 wide, a
            // selection whose right edge is 95 can move by 4 to 99, but a step of 5 is refused
            // unless MoveBeyondImage is set.
            const bool inside = l >= 0 && t >= 0 && l < w && t < hh && r < w && b < hh;
            if (inside || MoveBeyondImage) TraslateObject(*o, sx, sy);
        }
    }
    Invalidate();
}

void TVelbrinVectView::MouseUpPlace(int32_t X, int32_t Y) {
    (void)X, (void)Y;
    // The template receives the new rectangle and kind and is then copied into the list, so the
    // next click stamps an object of the same size.
    TVLVObject* t = FObjects->GetObj(VLHandleTemplate);
    if (!t) return;
    if (FCurrentPoint == FDownPoint) {
        // A click stamps the template's size.
        const int32_t w = Clamp32(int64_t(t->X2) - t->X1), h = Clamp32(int64_t(t->Y2) - t->Y1);
        t->X1 = XScr2Bmp(FDownPoint.X) - (StampCentered ? w / 2 : 0);
        t->Y1 = YScr2Bmp(FDownPoint.Y) - (StampCentered ? h / 2 : 0);
        t->X2 = Clamp32(int64_t(t->X1) + w), t->Y2 = Clamp32(int64_t(t->Y1) + h);
    } else {
        t->X1 = XScr2Bmp(FDownPoint.X), t->Y1 = YScr2Bmp(FDownPoint.Y);
        t->X2 = XScr2Bmp(FCurrentPoint.X), t->Y2 = YScr2Bmp(FCurrentPoint.Y);
        // Boxes may be drawn from any corner and are stored sorted. Lines keep the direction they
        // were drawn in.
        if (!IsLineKind(FInsertingKind)) {
            if (t->X1 > t->X2) std::swap(t->X1, t->X2);
            if (t->Y1 > t->Y2) std::swap(t->Y1, t->Y2);
        }
    }
    t->Kind = FInsertingKind;
    // Measuring ends here: the screen distance is turned into bitmap pixels and then into the
    // measuring unit, and nothing is added or reported as changed.
    if (FMouseInteractVt.Contains(miDragLen)) {
        double ux = 0, uy = 0;
        FObjects->CalcCoef(ux, uy, FObjects->MUnit());
        const double fx = 100.0 / ZoomX(), fy = 100.0 / ZoomY();
        const double len = std::hypot(ux * fx * (static_cast<double>(FCurrentPoint.X) - FDownPoint.X + 1),
                                      uy * fy * (static_cast<double>(FCurrentPoint.Y) - FDownPoint.Y + 1));
        if (OnDragLenEnd) OnDragLenEnd(AsControl(), len);
        return;
    }
    DoBeforeVectorialChange();
    const int32_t h = FObjects->AddVObject(*t);
    FObjects->UnSelAllObjects();
    if (OnNewObject) OnNewObject(AsControl(), h);
    FObjects->AddSelObjectNS(h);
    SelectionChanged();
    // A new memo goes straight into editing, and no change event is sent from here.
    if (AutoEditNewText && FInsertingKind == vlkMEMO)
        SetObjTextEditMode(h);
    else
        DoVectorialChanged();
}

void TVelbrinVectView::MouseUp(plat::TMouseButton Button, plat::TShiftState Shift, int32_t X, int32_t Y) {
    TVelbrinView::MouseUp(Button, Shift, X, Y);
    FLastDoubleClick = Shift.Contains(plat::ssDouble);
    if (Button != plat::mbLeft) return;
    const bool wasDown = FButtonDown;
    FButtonDown = false;
    // A release without a press of its own is ignored, as after CancelInteracts has ended the
    // gesture.
    if (!wasDown) return;
    const bool clicked = plat::TPoint{X, Y} == FDownPoint;
    const TVLMouseInteractVt m = FMouseInteractVt;
    // With miUnStampMode a plain click must not stamp an object; a drag still places one.
    const bool stampBlocked = clicked && m.Contains(miUnStampMode) && !m.Contains(miObjectSelect) &&
                              !m.Contains(miLineLen) && !m.Contains(miArea);
    // A polyline is left alone at the release, because the next press continues it.
    if (FInsertingKind != vlkPOLYLINE && FInsertingKind != vlkANGLE && !stampBlocked &&
        FMemoEditor->EditingObject() < 0) {
        if (FInsertingKind != vlkNONE) {
            MouseUpPlace(X, Y);
        } else if ((FCurrentGrip != 0 && (FCurrentPoint != FDownPoint || FCurrentGrip != 3)) ||
                   (!m.Contains(miObjectSelect) && !m.Contains(miEditPolyline)) || FCurrentPoint != FDownPoint) {
            if (FCurrentGrip != 0) {
                // Dragging a grip past the opposite side crosses the corners. They are sorted only
                // now, as sorting during the drag would put the held grip on the other side.
                for (int32_t h : FObjects->SelectionList()) {
                    TVLVObject* o = FObjects->GetObj(h);
                    if (!o || IsLineKind(o->Kind) || o->Kind == vlkPOLYLINE) continue;
                    if (o->X1 > o->X2) std::swap(o->X1, o->X2);
                    if (o->Y1 > o->Y2) std::swap(o->Y1, o->Y2);
                }
                DoVectorialChanged();
            }
        } else if (!SelectOnMouseDown || FClickedSelected) {
            MouseSelect(Shift, X, Y, false);
        }
        // Tested before the fields are cleared, as they say whether a band or grip gesture has to
        // be painted away.
        if (FInsertingKind != vlkNONE || FCurrentGrip != 0 || FRubberBand) Invalidate();
        FInsertingKind = vlkNONE;
        FCurrentGrip = 0;
        FRubberBand = false;
        FClickedSelected = false;
        if (FDrawer->ObjectDragging > 0) {
            FDrawer->ObjectDragging = 0;
            Invalidate();
        }
        // Reported after the selection has been settled, and for any object, selectable or not.
        if (m.Contains(miObjectSelect) && FMemoEditor->EditingObject() < 0) {
            double d;
            const int32_t h = FindNearObj(XScr2Bmp(X), YScr2Bmp(Y), false, d);
            if (h >= 0 && OnObjectClick) OnObjectClick(AsControl(), h);
        }
    } else if (stampBlocked) {
        FInsertingKind = vlkNONE;
    }
    // Pairs with ObjSaveUndo in MouseDown: without a reported change the saved point would be an
    // undo step that does nothing.
    if (!FChangedSinceMouseDown && FObjects->ObjAutoUndo) FObjects->ObjClearUndo();
}

void TVelbrinVectView::KeyDown(uint16_t& Key, plat::TShiftState Shift) {
    constexpr uint16_t kF2 = 0x71;
    if (Key == plat::VK_ESCAPE) {
        CancelInteracts();
    } else if (Key == kF2 && FObjects->SelectedCount() > 0) {
        // F2 edits the first selected object, and only if it is a memo. The base view gets the key
        // in each case, Escape included.
        const int32_t h = FObjects->GetSelObjects(0);
        if (FObjects->GetObjKind(h) == vlkMEMO) SetObjTextEditMode(h);
    }
    TVelbrinView::KeyDown(Key, Shift);
}

// ------------------------------------------------------------------ the overlay

void TVelbrinVectView::PaintOverlay(plat::TPaintCanvas& C) {
    const int32_t g = GripHalfSize;
    C.Pen = plat::TPen{plat::clBlack, 1, plat::psSolid, plat::pmCopy};
    C.Brush = plat::TBrush{plat::clBlack, plat::bsSolid};
    for (int32_t h : FObjects->SelectionList()) {
        const TVLVObject* o = FObjects->GetObj(h);
        // The memo being edited is left without grips.
        if (!o || h == FMemoEditor->EditingObject()) continue;
        if (o->Kind == vlkANGLE) {
            // An angle shows a grip at each point that is set instead of around its rectangle.
            for (const plat::TPoint& p : o->AnglePoints)
                if (p.X != VLAnglePointUnset) {
                    const int32_t x = XBmp2Scr(p.X), y = YBmp2Scr(p.Y);
                    C.Rectangle(x - g, y - g, x + g, y + g);
                }
            continue;
        }
        for (const int32_t grip : {1, 2, 4, 5, 6, 7, 8, 9}) {
            if (grip > 2 && IsLineKind(o->Kind)) break;
            const plat::TPoint p = GripPoint(*o, grip);
            C.Rectangle(p.X - g, p.Y - g, p.X + g, p.Y + g);
        }
    }
    // The gesture's rubber band, dotted.
    C.Pen = plat::TPen{plat::clBlack, 1, plat::psDot, plat::pmCopy};
    C.Brush.Style = plat::bsClear;
    const plat::TPoint a = FDownPoint, b = FCurrentPoint;
    // One is added because the right and bottom edges are exclusive, as in GDI, so the band
    // reaches the pixel under the mouse.
    const plat::TRect box{std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X) + 1, std::max(a.Y, b.Y) + 1};
    // The polyline segment is shown with the button up too, as it follows the mouse between
    // clicks; the other shapes exist only while the button is held.
    const bool line = FInsertingKind == vlkPOLYLINE || (FButtonDown && IsLineKind(FInsertingKind));
    const bool ellipse = !line && FButtonDown && FInsertingKind == vlkELLIPSE;
    const bool rectangle = FRubberBand || (!line && !ellipse && FButtonDown && FInsertingKind != vlkNONE);
    if (line && a != b) C.Polyline({a, b});
    if (ellipse) C.Ellipse(box.Left, box.Top, box.Right, box.Bottom);
    if (rectangle) C.Rectangle(box.Left, box.Top, box.Right, box.Bottom);
}

}  // namespace velbrin
