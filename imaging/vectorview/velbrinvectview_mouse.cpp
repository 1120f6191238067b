// The vector view's mouse: placing objects of each kind, selecting by click and rubber band,
// moving and resizing the selection by its grips, and the events and undo points of each gesture.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "imaging/core/vlgeometry.h"
#include "imaging/vectorview/velbrinvectview.h"
#include "imaging/view/vldrawing.h"

namespace velbrin {

namespace {

// HintShow also reads this number negated on both axes, as a request to show the hint again at its
// last position.
constexpr int32_t kFar = 1000000;  // the rectangle of an object that has no points yet

// NaN and both infinities become 0, because converting them to an integer is undefined. The two
// limits are exact in a double, so the cast stays in range. The fraction is cut off towards zero,
// so callers that want the nearest pixel round before calling.
int32_t Clamp32(double V) {
    if (!std::isfinite(V)) return 0;
    return static_cast<int32_t>(std::clamp(V, -2147483648.0, 2147483647.0));
}
// Callers widen one operand to int64_t before adding, so the sum can't overflow before it is
// clamped: 2147483647 + 1 comes back as 2147483647.
int32_t Clamp32(int64_t V) { return static_cast<int32_t>(std::clamp<int64_t>(V, INT32_MIN, INT32_MAX)); }

// The placing modes and the kinds they place.
struct TPutMode {
    TVLMouseInteractVtItems Mode;
    TVLVObjectKind Kind;
};
// MouseDown takes the first row whose mode is on. miDragLen borrows the line kind for its feedback
// during the drag, and MouseUpPlace returns before it would add an object. Polylines and angles
// are absent because their objects are created at the first press, not at the release.
constexpr TPutMode kPutModes[] = {
    {miPutLine, vlkLINE}, {miPutLineLabel, vlkLINELABEL}, {miPutRuler, vlkRULER},
    {miPutBox, vlkBOX},   {miPutEllipse, vlkELLIPSE},     {miPutBitmap, vlkBITMAP},
    {miPutText, vlkTEXT}, {miPutMemo, vlkMEMO},           {miDragLen, vlkLINE},
};

}  // namespace

// ------------------------------------------------------------------ modes

void TVelbrinVectView::SetMouseInteractVt(TVLMouseInteractVt Value) {
    // Comes before the equality test, so setting the mode that is already on still breaks off a
    // gesture in progress.
    CancelInteracts();
    if (Value == FMouseInteractVt) return;
    const TVLMouseInteractVt old = FMouseInteractVt;
    // When several modes are newly switched on, the first in this order wins and the others are
    // dropped. With old {miPutLine} and Value {miPutLine, miPutBox}, miPutLine is passed over as
    // already on and the result is {miPutBox}. When nothing is new, as when a mode is only taken
    // away, Value is kept as it is.
    static constexpr TVLMouseInteractVtItems kOrder[] = {
        miArea,    miLineLen, miPutLine,      miPutLineLabel, miPutBox,   miPutEllipse,  miPutBitmap,
        miPutText, miPutMemo, miObjectSelect, miDragLen,      miPutRuler, miPutPolyLine, miPutAngle};
    TVLMouseInteractVt chosen = Value;
    bool single = false;
    for (TVLMouseInteractVtItems m : kOrder)
        if (Value.Contains(m) && !old.Contains(m)) {
            chosen = {m};
            single = true;
            break;
        }
    // Looked at after the loop, so polyline editing gives way to a mode of kOrder that is switched
    // on together with it.
    if (!single && Value.Contains(miEditPolyline) && !old.Contains(miEditPolyline)) {
        chosen = {miEditPolyline};
        single = true;
    }
    // A modifier of the other modes, so it is put back after the choice has been narrowed to one
    // mode.
    if (Value.Contains(miUnStampMode)) chosen.Include(miUnStampMode);
    // The two measuring modes read the base view's selection (see HintMeasure), so they leave its
    // mouse modes on. Another newly chosen mode takes the mouse for itself, and the base modes are
    // cleared.
    const bool placing = single && !chosen.Contains(miArea) && !chosen.Contains(miLineLen);
    FMouseInteractVt = chosen;
    if (placing) TVelbrinView::SetMouseInteract({});
    // HintMeasure falls back on this value when it measures 0, so a result left from the mode
    // before would show up in the new one.
    FMeasuredValue = 0;
    if (chosen.Contains(miArea) || chosen.Contains(miLineLen)) {
        SetHintVisible(true);
        UpdateHint(GetClientWidth() / 2, GetClientHeight() / 2);
    } else {
        SetHintVisible(false);
    }
    // PaintGesture draws the polyline's vertices only in this mode, so both entering and leaving
    // it need a repaint.
    if (old.Contains(miEditPolyline) || chosen.Contains(miEditPolyline)) Invalidate();
}

// The counterpart of SetMouseInteractVt: switching on a base mode drops the placing, selecting and
// editing modes here and keeps the ones that can run beside it. An empty Value leaves the vector
// modes alone but still cancels the gesture.
void TVelbrinVectView::SetMouseInteract(TVLMouseInteract Value) {
    TVelbrinView::SetMouseInteract(Value);
    if (!Value.Empty()) {
        TVLMouseInteractVt kept;
        for (TVLMouseInteractVtItems m : {miArea, miLineLen, miUnStampMode})
            if (FMouseInteractVt.Contains(m)) kept.Include(m);
        FMouseInteractVt = kept;
    }
    CancelInteracts();
}

void TVelbrinVectView::CancelInteracts() {
    // Read before the fields are reset, since it decides below whether there is feedback on the
    // screen to wipe.
    const bool placing = FInsertingKind != vlkNONE || FRubberBand;
    FInsertingKind = vlkNONE;
    FCurrentGrip = 0;
    FRubberBand = false;
    FNewPolylineHandle = -1;
    FNewAngleHandle = -1;
    // With this cleared, the release that follows returns early in MouseUp, so a gesture cancelled
    // with the button still held places nothing.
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
    // Tells MouseUp to keep the undo state saved at the press. Clearing FBeforeChangeSent arms
    // DoBeforeVectorialChange for the next change.
    FChangedSinceMouseDown = true;
    FBeforeChangeSent = false;
    if (FObjects->OnVectorialChanged) FObjects->OnVectorialChanged();
}

// Drags call this at every move, and the flag lets one event through until DoVectorialChanged
// reports the finished change. The flag is set even when there is no handler.
void TVelbrinVectView::DoBeforeVectorialChange() {
    if (!FBeforeChangeSent && OnBeforeVectorialChanged) OnBeforeVectorialChanged(AsControl());
    FBeforeChangeSent = true;
}

void TVelbrinVectView::SelectionChanged() {
    if (OnSelectObject) OnSelectObject(AsControl());
}

// ------------------------------------------------------------------ hit tests and grips

double TVelbrinVectView::CalcDistPtObj(const TVLVObject& Obj, int32_t X, int32_t Y) const {
    // The measure comes from the kind's row and is in bitmap pixels. Callers take a negative
    // result as a miss and 0 as a point on the object.
    return VLKindRow(Obj.Kind).Distance(*FObjects, Obj, X, Y, FilledBoxHit);
}

// Takes bitmap coordinates and returns the handle of the nearest object, or -3 when there is none.
// Objects outside the shown part of the picture are not considered. After -3, Distance may still
// hold the distance of an object that the limit turned down, so test the handle first.
int32_t TVelbrinVectView::FindNearObj(int32_t X, int32_t Y, bool SelectableOnly, double& Distance) {
    // The part of the picture now shown, in bitmap pixels.
    const int32_t vx1 = XScr2Bmp(ImageOffsetX()), vy1 = YScr2Bmp(ImageOffsetY());
    // The last drawn pixel, hence the minus 1. The sum is done in 64 bits because the offset and
    // the size can both be large when zoomed in.
    const int32_t vx2 = XScr2Bmp(Clamp32(int64_t(ImageOffsetX()) + DrawnWidth() - 1));
    const int32_t vy2 = YScr2Bmp(Clamp32(int64_t(ImageOffsetY()) + DrawnHeight() - 1));
    int32_t best = -3;
    Distance = 2147483647.0;
    const std::vector<int32_t>& list = FObjects->ObjectList();
    // Walked from the end with a strict comparison below, so of two objects equally near, the one
    // later in the list wins.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        const TVLVObject* o = FObjects->GetObj(*it);
        if (!o || (SelectableOnly && !(o->Style & vlvsSelectable))) continue;
        // The corners are put in order for the test because lines, and boxes in the middle of a
        // resize, may have X1 beyond X2.
        if (!_RectXRect(std::min(o->X1, o->X2), std::min(o->Y1, o->Y2), std::max(o->X1, o->X2), std::max(o->Y1, o->Y2),
                        vx1, vy1, vx2, vy2))
            continue;
        const double d = CalcDistPtObj(*o, X, Y);
        if (d >= 0 && d < Distance) {
            Distance = d;
            best = *it;
        }
    }
    // The limit is in screen pixels and the distance in bitmap pixels: at 200 percent zoom a limit
    // of 10 allows 5 bitmap pixels. A negative limit switches the test off.
    if (best >= 0 && HitDistanceLimit >= 0 && Distance > HitDistanceLimit * (100.0 / ZoomX())) best = -3;
    return best;
}

// Grips 1 and 2 are the points (X1, Y1) and (X2, Y2), 4 and 5 the other two corners, 6 to 9 the
// middles of the sides, and 3 the centre. A grip belongs to a coordinate and not to a visual side,
// so grip 1 is at the right when X1 is greater than X2. The result is in client pixels.
plat::TPoint TVelbrinVectView::GripPoint(const TVLVObject& Obj, int32_t Grip) {
    const int32_t x1 = XBmp2Scr(Obj.X1), y1 = YBmp2Scr(Obj.Y1), x2 = XBmp2Scr(Obj.X2), y2 = YBmp2Scr(Obj.Y2);
    if (Grip == 3) {
        // The middle of the reordered rectangle, its far pixels counted.
        const int64_t l = std::min(x1, x2), t = std::min(y1, y2), r = std::max(x1, x2), b = std::max(y1, y2);
        // For x from 10 to 19 this gives 10 + 10 / 2 = 15, where the plain average used for the
        // side grips gives 14.
        return {Clamp32(l + (r - l + 1) / 2), Clamp32(t + (b - t + 1) / 2)};
    }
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

// Half open: with a GripHalfSize of 4, a grip at 100 takes 96 to 103. The half size is widened so
// that grips near the integer limits don't overflow.
bool TVelbrinVectView::InGrip(int32_t GX, int32_t GY, int32_t X, int32_t Y) const {
    const int64_t g = GripHalfSize;
    return X >= GX - g && X < GX + g && Y >= GY - g && Y < GY + g;
}

// Takes client coordinates and returns an index into the selection list, not a handle, or -4 with
// Grip set to 0. The first selected object that matches wins. The callers here use Grip and ignore
// the index.
int32_t TVelbrinVectView::FindSelGrip(int32_t X, int32_t Y, int32_t& Grip) {
    const int32_t bx = XScr2Bmp(X), by = YScr2Bmp(Y);
    const std::vector<int32_t> selection = FObjects->SelectionList();
    for (size_t i = 0; i < selection.size(); ++i) {
        const TVLVObject* o = FObjects->GetObj(selection[i]);
        if (!o) continue;
        // In this mode the centre is the sole hold: neither the corners nor the object's body can
        // be grabbed.
        if (CenterGripOnly) {
            const plat::TPoint c = GripPoint(*o, 3);
            if (InGrip(c.X, c.Y, X, Y)) {
                Grip = 3;
                return static_cast<int32_t>(i);
            }
            continue;
        }
        const bool sizeable = (o->Style & vlvsSizeable) != 0;
        const TVLKindGrips grips = VLKindRow(o->Kind).Grips;
        if (grips == TVLKindGrips::Points) {
            // Its points' grips only move it.
            for (const plat::TPoint& p : o->AnglePoints)
                if (p.X != VLAnglePointUnset && InGrip(XBmp2Scr(p.X), YBmp2Scr(p.Y), X, Y)) {
                    Grip = 3;
                    return static_cast<int32_t>(i);
                }
        } else {
            // The ends come first, then the other corners, then the sides, so on an object so
            // small that its grips overlap, the ends win. Kinds with end grips stop after the
            // first two. PaintGesture walks the same list, and the two must agree for each drawn
            // grip to be one that can be taken.
            for (const int32_t g : {1, 2, 4, 5, 6, 7, 8, 9}) {
                if (g > 2 && grips == TVLKindGrips::Ends) break;
                const plat::TPoint p = GripPoint(*o, g);
                if (InGrip(p.X, p.Y, X, Y)) {
                    // An object that can't be sized still reacts to its grips, but they all move
                    // it.
                    Grip = sizeable ? g : 3;
                    return static_cast<int32_t>(i);
                }
            }
        }
        // No grip was hit, so a press on the object itself, less than one bitmap pixel away, takes
        // hold of it to move it.
        const double d = CalcDistPtObj(*o, bx, by);
        if (d >= 0 && d < 1) {
            Grip = 3;
            return static_cast<int32_t>(i);
        }
    }
    Grip = 0;
    return -4;
}

// Adds the offsets to the two corners, then fits the height to the width if the proportions are to
// be kept. The ratio comes from Start, the rectangle at the press, so rounding doesn't build up
// over a long drag.
void TVelbrinVectView::ChangeObjectCoor(TVLVObject& Obj, int32_t DX1, int32_t DY1, int32_t DX2, int32_t DY2,
                                        bool KeepAspect, int32_t Grip, const plat::TRect& Start) {
    Obj.X1 = Clamp32(int64_t(Obj.X1) + DX1), Obj.Y1 = Clamp32(int64_t(Obj.Y1) + DY1);
    Obj.X2 = Clamp32(int64_t(Obj.X2) + DX2), Obj.Y2 = Clamp32(int64_t(Obj.Y2) + DY2);
    if (!KeepAspect) return;
    // New width times starting height, divided by the starting width below. From a start of 100 by
    // 50, a width of 200 gives 200 * 50 / 100 = 100 for the height.
    const double m = (static_cast<double>(Obj.X2) - Obj.X1) * (static_cast<double>(Start.Bottom) - Start.Top);
    const double d = static_cast<double>(Start.Right) - Start.Left;
    // Without a width or a starting size there is no ratio to keep, so the free result stands.
    if (m == 0 || d == 0) return;
    // The edge that moves is the one the held grip owns, so the opposite corner stays in place.
    // The side grips 6 to 9 match neither line and stretch freely.
    if (Grip == 1 || Grip == 4) Obj.Y1 = Clamp32(std::nearbyint(Obj.Y2 - m / d));
    if (Grip == 2 || Grip == 5) Obj.Y2 = Clamp32(std::nearbyint(Obj.Y1 + m / d));
}

void TVelbrinVectView::TraslateObject(TVLVObject& Obj, int32_t DX, int32_t DY) {
    Obj.X1 = Clamp32(int64_t(Obj.X1) + DX), Obj.X2 = Clamp32(int64_t(Obj.X2) + DX);
    Obj.Y1 = Clamp32(int64_t(Obj.Y1) + DY), Obj.Y2 = Clamp32(int64_t(Obj.Y2) + DY);
    // An angle keeps its points in bitmap coordinates, so they must move with the box. A
    // polyline's vertices are stored relative to its box and follow it by themselves. Unset points
    // are left alone, or they would stop being recognised as unset.
    if (VLKindRow(Obj.Kind).Points == TVLKindPoints::Angle)
        for (plat::TPoint& p : Obj.AnglePoints)
            if (p.X != VLAnglePointUnset) p = {Clamp32(int64_t(p.X) + DX), Clamp32(int64_t(p.Y) + DY)};
}

// In bitmap pixels. The union starts from an inside-out rectangle, so the first object replaces
// it. With nothing selected, that rectangle is returned as it is: Left and Top at the image size,
// Right and Bottom 0.
plat::TRect TVelbrinVectView::GetSelectedObjectsRect() {
    plat::TRect r{FObjects->ImageWidth, FObjects->ImageHeight, 0, 0};
    for (int32_t h : FObjects->SelectionList())
        if (const TVLVObject* o = FObjects->GetObj(h)) {
            r.Left = std::min({r.Left, o->X1, o->X2}), r.Top = std::min({r.Top, o->Y1, o->Y2});
            r.Right = std::max({r.Right, o->X1, o->X2}), r.Bottom = std::max({r.Bottom, o->Y1, o->Y2});
        }
    return r;
}

// Limits a client point to the drawn picture: with offset 10 and width 100, x stays within 10 to
// 109. The size is taken as at least 1 because std::clamp needs its upper limit not to be below
// the lower one.
plat::TPoint TVelbrinVectView::ClampToImage(int32_t X, int32_t Y) const {
    const int32_t l = ImageOffsetX(), t = ImageOffsetY();
    const int32_t r = Clamp32(int64_t(l) + std::max(DrawnWidth(), 1) - 1);
    const int32_t b = Clamp32(int64_t(t) + std::max(DrawnHeight(), 1) - 1);
    return {std::clamp(X, l, r), std::clamp(Y, t, b)};
}

// Empty unless exactly one object is selected and it is a polyline, which makes both finders below
// return -1. An index into the result is also an index into the object's PolyPoints, and the
// editing code relies on that.
std::vector<plat::TPoint> TVelbrinVectView::SelectedPolylineClientPoints() {
    std::vector<plat::TPoint> pts;
    if (FObjects->SelectedCount() != 1) return pts;
    const int32_t h = FObjects->GetSelObjects(0);
    const TVLVObject* o = FObjects->GetObj(h);
    if (!o || VLKindRow(o->Kind).Points != TVLKindPoints::Poly) return pts;
    // As the drawer places them: each stored vertex mapped to the bitmap, then to the client.
    pts.reserve(o->PolyPoints.size());
    for (int32_t i = 0; i < static_cast<int32_t>(o->PolyPoints.size()); ++i) {
        const plat::TPoint p = FObjects->GetObjPolylinePoints(h, i);
        pts.push_back({XBmp2Scr(p.X), YBmp2Scr(p.Y)});
    }
    return pts;
}

// A vertex is hit within 3 client pixels on each axis, a 7 by 7 square. Where squares overlap, the
// lowest index wins.
int32_t TVelbrinVectView::FindPolylinePoint(int32_t X, int32_t Y) {
    const std::vector<plat::TPoint> pts = SelectedPolylineClientPoints();
    for (size_t i = 0; i < pts.size(); ++i)
        if (std::abs(int64_t(X) - pts[i].X) <= 3 && std::abs(int64_t(Y) - pts[i].Y) <= 3)
            return static_cast<int32_t>(i);
    return -1;
}

// Returns the index of the vertex at which the segment begins, so a new vertex belongs at that
// index plus 1.
int32_t TVelbrinVectView::FindPolylineIntraPoint(int32_t X, int32_t Y) {
    const std::vector<plat::TPoint> pts = SelectedPolylineClientPoints();
    for (size_t i = 0; i + 1 < pts.size(); ++i)
        if (_DistPoint2Seg(X, Y, pts[i].X, pts[i].Y, pts[i + 1].X, pts[i + 1].Y) < 1.5) return static_cast<int32_t>(i);
    // The closing segment of a closed polyline is reported under its last vertex: with 4 vertices
    // it is 3, and a vertex inserted after it lands at the end of the list. With two vertices it
    // would run along the segment already tested.
    if (pts.size() > 2 && FObjects->GetObjPolylineClosed(FObjects->GetSelObjects(0)) &&
        _DistPoint2Seg(X, Y, pts.back().X, pts.back().Y, pts[0].X, pts[0].Y) < 1.5)
        return static_cast<int32_t>(pts.size() - 1);
    return -1;
}

// ------------------------------------------------------------------ selecting

void TVelbrinVectView::MouseSelect(plat::TShiftState Shift, int32_t X, int32_t Y, bool FromMouseDown) {
    // Called at the press when SelectOnMouseDown is set, and at the release for a plain click that
    // the press left undecided. The coordinates are client pixels.
    double d;
    const int32_t h = FindNearObj(XScr2Bmp(X), YScr2Bmp(Y), true, d);
    const bool shift = Shift.Contains(plat::ssShift);
    // Raises the events and leaves the selection itself to the caller. It walks a copy, so a
    // handler that changes the selection can't upset the loop. It has to run before the selection
    // is cleared, while the list still names the objects.
    auto deselectOthers = [&](int32_t Keep) {
        for (int32_t s : std::vector<int32_t>(FObjects->SelectionList()))
            if (s != Keep && OnUserDeselectObject) OnUserDeselectObject(AsControl(), s);
    };
    // A click on nothing clears the selection. With Shift held it is kept, so a missed click
    // doesn't lose a selection being built up.
    if (h < 0) {
        if (!shift) {
            deselectOthers(-1);
            FObjects->UnSelAllObjectsNU();
            Invalidate();
        }
        return;
    }
    // A press on an object that is already selected changes nothing yet, so that a group can be
    // dragged by any of its members. If no drag follows, MouseUp sees this flag and calls again
    // with FromMouseDown false.
    FClickedSelected = FObjects->IsSelObject(h) && SelectOnMouseDown && FromMouseDown;
    if (FClickedSelected) return;
    if (!FObjects->IsSelObject(h)) {
        if (!shift) {
            deselectOthers(-1);
            FObjects->UnSelAllObjectsNU();
        }
        if (OnUserSelectObject) OnUserSelectObject(AsControl(), h);
        FObjects->AddSelObjectEx(h);
    } else if (shift) {
        if (OnUserDeselectObject) OnUserDeselectObject(AsControl(), h);
        FObjects->UnSelObject(h);
    } else {
        // A plain click on a member of a group narrows the selection to that object. It was
        // selected before, so no select event is raised for it.
        deselectOthers(h);
        FObjects->UnSelAllObjectsNU();
        FObjects->AddSelObjectEx(h);
    }
    Invalidate();
}

// ------------------------------------------------------------------ the mouse

void TVelbrinVectView::MouseDown(plat::TMouseButton Button, plat::TShiftState Shift, int32_t X, int32_t Y) {
    TVelbrinView::MouseDown(Button, Shift, X, Y);
    // MouseMove swallows the first move after a double click on account of this flag.
    FLastDoubleClick = Shift.Contains(plat::ssDouble);
    if (Button != plat::mbLeft) return;
    // A press outside the editor ends text editing first, before the state for undo is saved
    // below.
    if (FMemoEditor->EditingObject() >= 0) {
        FMemoEditor->Remove();
        Invalidate();
    }
    FChangedSinceMouseDown = false;
    FEditPointIndex = FEditSegmentIndex = -1;
    FVertexDragged = false;
    // A polyline or an angle placed over several clicks is one undo step: the state before its
    // first click, kept until it is done.
    const bool placingOn = VLKindRow(FInsertingKind).PlacedOverClicks();
    // Saved before it is known whether the press will change anything. MouseUp throws the state
    // away when nothing did.
    FUndoSaved = FObjects->ObjAutoUndo && !placingOn;
    if (FUndoSaved) FObjects->ObjSaveUndo();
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
    } else if (m.Contains(miPutAngle)) {
        // The press that completes a double click adds no point, since the press before it already
        // did.
        if (!FLastDoubleClick) MouseDownAngle(Shift, X, Y);
    } else if (m.Contains(miPutPolyLine)) {
        TVLVObject* t = FObjects->GetObj(VLHandleTemplate);
        // Both the kind and a living object are needed to go on with a polyline. If the object has
        // gone in the meantime, the press starts a new one.
        if (FInsertingKind == vlkPOLYLINE && FObjects->GetObj(FNewPolylineHandle)) {
            plat::TPoint p{X, Y};
            if (Shift.Contains(plat::ssCtrl)) {
                _CastPolySelCC(FLastPolylinePoint.X, FLastPolylinePoint.Y, p.X, p.Y);
                // The snapped point goes back into X and Y as well, so that FDownPoint, set at the
                // end, agrees with the vertex.
                X = p.X, Y = p.Y;
            }
            FLastPolylinePoint = p;
            FObjects->AddPolyLinePoint(FNewPolylineHandle, XScr2Bmp(p.X), YScr2Bmp(p.Y));
            // The press that ends the polyline has added its vertex above already.
            if (FLastDoubleClick && PolylineEndingMode == vlemDoubleClick) {
                const int32_t h = FNewPolylineHandle;
                // The template takes over the finished box. MouseUpPlace stamps the template's
                // size on a plain click, so this size is carried on.
                if (t)
                    t->X1 = FObjects->GetObj(h)->X1, t->Y1 = FObjects->GetObj(h)->Y1, t->X2 = FObjects->GetObj(h)->X2,
                    t->Y2 = FObjects->GetObj(h)->Y2;
                FObjects->AddSelObjectEx(h);
                DoVectorialChanged();
                if (OnNewObject) OnNewObject(AsControl(), h);
                FInsertingKind = vlkNONE;
                FNewPolylineHandle = -1;
            }
        } else if (t && !FLastDoubleClick) {
            FInsertingKind = vlkPOLYLINE;
            DoBeforeVectorialChange();
            // A copy of the template supplies the pen and the other settings. Its vertices are
            // dropped and its box is reset, and the template itself stays unchanged.
            TVLVObject o = *t;
            o.Kind = vlkPOLYLINE;
            o.X1 = o.Y1 = kFar;
            o.X2 = o.Y2 = -kFar;
            o.PolyPoints.clear();
            FNewPolylineHandle = FObjects->AddVObject(o);
            FLastPolylinePoint = {X, Y};
            FObjects->AddPolyLinePoint(FNewPolylineHandle, XScr2Bmp(X), YScr2Bmp(Y));
            FObjects->UnSelAllObjectsNU();
        }
        Invalidate();
    } else if (m.Contains(miEditPolyline)) {
        // Vertices are tried first because a vertex also lies on its segments. The starting
        // position is kept for MouseDragVertex, which applies the whole offset to it at each move.
        FEditPointIndex = FindPolylinePoint(X, Y);
        if (FEditPointIndex < 0)
            FEditSegmentIndex = FindPolylineIntraPoint(X, Y);
        else
            FEditStartVertex = FObjects->GetObj(FObjects->GetSelObjects(0))->PolyPoints[size_t(FEditPointIndex)];
    } else if (m.Contains(miObjectSelect)) {
        if (FLastDoubleClick) {
            double d;
            const int32_t h = FindNearObj(XScr2Bmp(X), YScr2Bmp(Y), true, d);
            if (h >= 0) {
                if (OnObjectDblClick) OnObjectDblClick(AsControl(), h);
                // The distance must be 0, so the editor opens for a double click on the object and
                // not for one merely near it.
                if (VLKindRow(FObjects->GetObjKind(h)).OpensEditor && d == 0) {
                    for (int32_t s : std::vector<int32_t>(FObjects->SelectionList()))
                        if (s != h && OnUserDeselectObject) OnUserDeselectObject(AsControl(), s);
                    if (!FObjects->IsSelObject(h) && OnUserSelectObject) OnUserSelectObject(AsControl(), h);
                    SetObjTextEditMode(h);
                }
            }
        } else {
            FindSelGrip(X, Y, FCurrentGrip);
            // The sizing grips skip the selection, so a grip lying over another object resizes and
            // doesn't select what is below. After a selection the grip is looked up again, which
            // lets one gesture both select an object and drag it.
            if ((FCurrentGrip == 0 || FCurrentGrip == 3) && SelectOnMouseDown) {
                MouseSelect(Shift, X, Y, true);
                FindSelGrip(X, Y, FCurrentGrip);
            }
            // One rectangle per selected object, in the order of the selection list. MouseDragGrip
            // pairs them by index.
            FMoveStartRects.clear();
            if (FCurrentGrip > 0)
                for (int32_t h : FObjects->SelectionList()) FMoveStartRects.push_back(FObjects->GetObjRect(h));
        }
    }
    // Done last because the placing code above may have snapped X and Y. As long as FCurrentPoint
    // equals FDownPoint, the release counts as a click and not as a drag.
    FDownPoint = {X, Y};
    FCurrentPoint = {X, Y};
    FAppliedOffset = {0, 0};
}

// X and Y are references: with Ctrl the press is moved onto the snapped line, and MouseDown must
// store the moved point. The first click makes the object, the second sets the vertex in pts[1],
// and the third sets the other arm's end and finishes it.
void TVelbrinVectView::MouseDownAngle(plat::TShiftState Shift, int32_t& X, int32_t& Y) {
    TVLVObject* t = FObjects->GetObj(VLHandleTemplate);
    TVLVObject* a = FInsertingKind == vlkANGLE ? FObjects->GetObj(FNewAngleHandle) : nullptr;
    if (a && a->Kind == vlkANGLE) {
        std::array<plat::TPoint, 3>& pts = a->AnglePoints;
        // The number of points set so far, also the index of the next one. It is kept at 1 or more
        // so that pts[n - 1] exists.
        const int32_t n = std::max(TVelbrinVect::CountAnglePoints(pts), 1);
        if (Shift.Contains(plat::ssCtrl)) {
            // Along a straight or diagonal line through the point before; the press moves too.
            const plat::TPoint prev = pts[size_t(n - 1)];
            _CastPolySelCC(XBmp2Scr(prev.X), YBmp2Scr(prev.Y), X, Y);
        }
        const plat::TPoint p{XScr2Bmp(X), YScr2Bmp(Y)};
        if (n < 2) {
            pts[1] = p;
        } else {
            pts[2] = p;
            // The box round the vertex, as far out as the larger coordinates of the arms' ends.
            const plat::TPoint v = pts[1];
            const int32_t hw = Clamp32(std::abs(int64_t(v.X) - std::max(pts[0].X, p.X)));
            const int32_t hh = Clamp32(std::abs(int64_t(v.Y) - std::max(pts[0].Y, p.Y)));
            a->X1 = Clamp32(int64_t(v.X) - hw), a->Y1 = Clamp32(int64_t(v.Y) - hh);
            a->X2 = Clamp32(int64_t(v.X) + hw), a->Y2 = Clamp32(int64_t(v.Y) + hh);
            const int32_t h = FNewAngleHandle;
            if (t) t->X1 = a->X1, t->Y1 = a->Y1, t->X2 = a->X2, t->Y2 = a->Y2;
            FObjects->AddSelObjectEx(h);
            DoVectorialChanged();
            if (OnNewObject) OnNewObject(AsControl(), h);
            FInsertingKind = vlkNONE;
            FNewAngleHandle = -1;
        }
        Invalidate();
        return;
    }
    if (!t) return;
    // The object exists from the first click, with its other points unset and no extent, so
    // that it is drawn as it grows and hit tests pass it by until it is done.
    FInsertingKind = vlkANGLE;
    DoBeforeVectorialChange();
    t->Kind = vlkANGLE;
    t->AnglePoints = {plat::TPoint{XScr2Bmp(X), YScr2Bmp(Y)}, plat::TPoint{VLAnglePointUnset, VLAnglePointUnset},
                      plat::TPoint{VLAnglePointUnset, VLAnglePointUnset}};
    // The template keeps its own box; only the copy gets the empty one.
    TVLVObject o = *t;
    o.X1 = o.Y1 = kFar;
    o.X2 = o.Y2 = -kFar;
    FNewAngleHandle = FObjects->AddVObject(o);
    FObjects->UnSelAllObjectsNU();
    Invalidate();
}

void TVelbrinVectView::MouseMove(plat::TShiftState Shift, int32_t X, int32_t Y) {
    // Without this, the small movement that goes with a double click would start a drag or draw
    // over what the click just did.
    if (FLastDoubleClick) {
        FLastDoubleClick = false;
        return;
    }
    // The old hint is taken down before the gesture and a new one is measured after it, when
    // FDownPoint may have moved with a scroll. Both calls do nothing while hints are off.
    HintRestore();
    TVelbrinView::MouseMove(Shift, X, Y);
    const plat::TPoint raw{X, Y};
    // Kept apart because the gesture works with the clamped point. Scrolling and the hint need the
    // place where the mouse really is.
    FRawMousePoint = raw;
    MouseMoveGesture(Shift, X, Y);
    HintShow(FRawMousePoint.X, FRawMousePoint.Y);
}

void TVelbrinVectView::MouseMoveGesture(plat::TShiftState Shift, int32_t X, int32_t Y) {
    const plat::TPoint raw{X, Y};
    // Scrolling is given the raw point, since a clamped one could never lie beyond the picture's
    // edge.
    const plat::TPoint c = ClampToImage(X, Y);
    X = c.X, Y = c.Y;
    const bool ctrl = Shift.Contains(plat::ssCtrl);
    if (FButtonDown) {
        if (FInsertingKind != vlkNONE) {
            FDrawer->ObjectDragging = 1;
            const TVLKindPlacement placement = VLKindRow(FInsertingKind).Placement;
            if (placement == TVLKindPlacement::Vertices) {
                // Freehand while the button is held: a vertex at every move.
                if (FObjects->GetObj(FNewPolylineHandle)) {
                    FObjects->AddPolyLinePoint(FNewPolylineHandle, XScr2Bmp(raw.X), YScr2Bmp(raw.Y));
                    FLastPolylinePoint = raw;
                }
            } else if (placement == TVLKindPlacement::ThreeClicks) {
                MouseMoveScroll(raw.X, raw.Y);
                FCurrentPoint = {X, Y};
            } else {
                const TVLVObject* t = FObjects->GetObj(VLHandleTemplate);
                // A template that can't be sized has nothing to stretch, so both points follow the
                // mouse. The release then looks like a click, and the object is stamped where the
                // button is let go.
                if (t && !(t->Style & vlvsSizeable)) {
                    FDownPoint = FCurrentPoint = {X, Y};
                } else {
                    MouseMoveScroll(raw.X, raw.Y);
                    plat::TPoint p{X, Y};
                    if (FMouseInteractVt.Contains(miDragLen)) {
                        // Measured where the mouse is, beyond the picture too.
                        p = raw;
                        SetHintVisible(true);
                    }
                    if (VLKindRow(FInsertingKind).PlacedByEnds() && ctrl)
                        _CastPolySelCC(FDownPoint.X, FDownPoint.Y, p.X, p.Y);
                    if ((placement == TVLKindPlacement::SquareCorners ||
                         placement == TVLKindPlacement::EllipseCorners) &&
                        ctrl) {
                        // A square: the larger difference on both axes (the vertical one when equal).
                        const int32_t dx = p.X - FDownPoint.X, dy = p.Y - FDownPoint.Y;
                        // Differences of 30 and 50 give s = 50, so the corner goes to 50, 50 from
                        // the press. The chosen difference brings its sign along to both axes.
                        const int32_t s = std::abs(dx) > std::abs(dy) ? dx : dy;
                        p = {FDownPoint.X + s, FDownPoint.Y + s};
                    }
                    TVLBitmap* pic = placement == TVLKindPlacement::PictureCorners
                                         ? FObjects->GetObjBitmap(VLHandleTemplate)
                                         : nullptr;
                    if (pic && pic->GetWidth() > 0 && (Shift.Contains(plat::ssAlt) || AltKeyHeld || t->AspectRatio)) {
                        // The template picture's proportions.
                        const double ratio = static_cast<double>(pic->GetHeight()) / pic->GetWidth();
                        p.Y = Clamp32(std::trunc(ratio * (static_cast<double>(p.X) - FDownPoint.X) + FDownPoint.Y));
                    }
                    FCurrentPoint = p;
                }
            }
            Invalidate();
        } else if (FCurrentGrip != 0) {
            MouseDragGrip(Shift, X, Y);
        } else if (FMouseInteractVt.Contains(miEditPolyline) && FEditPointIndex >= 0) {
            MouseDragVertex(X, Y);
        } else if (FMouseInteractVt.Contains(miObjectSelect) && RubberBandSelect) {
            FRubberBand = true;
            MouseMoveScroll(raw.X, raw.Y);
            FCurrentPoint = {X, Y};
            // Without Shift the selection is made afresh at each move, so objects that the
            // shrinking band leaves are dropped again. With Shift the band adds to what is there.
            if (!Shift.Contains(plat::ssShift)) FObjects->UnSelAllObjectsNU();
            // Put in order in the call below, because the band may be drawn upwards or to the
            // left.
            const int32_t bx1 = XScr2Bmp(FDownPoint.X), by1 = YScr2Bmp(FDownPoint.Y);
            const int32_t bx2 = XScr2Bmp(X), by2 = YScr2Bmp(Y);
            FObjects->SelInRect(VLHandleAll, std::min(bx1, bx2), std::min(by1, by2), std::max(bx1, bx2),
                                std::max(by1, by2));
            SelectionChanged();
            Invalidate();
        }
        return;
    }
    // From here on the button is up. FInsertingKind is vlkNONE when nothing is being placed, so
    // VLKindRow must have a row for that kind too.
    const TVLKindPlacement placement = VLKindRow(FInsertingKind).Placement;
    if (placement == TVLKindPlacement::Vertices) {
        MouseMoveScroll(raw.X, raw.Y);
        plat::TPoint p = raw;
        if (ctrl) _CastPolySelCC(FLastPolylinePoint.X, FLastPolylinePoint.Y, p.X, p.Y);
        FCurrentPoint = p;
        // The band is drawn from FDownPoint, so between clicks it is tied to the last vertex. The
        // raw point is used because a vertex may lie beyond the picture.
        FDownPoint = FLastPolylinePoint;
        Invalidate();
        return;
    }
    if (placement == TVLKindPlacement::ThreeClicks) {
        MouseMoveScroll(raw.X, raw.Y);
        plat::TPoint p{X, Y};
        if (const TVLVObject* a = FObjects->GetObj(FNewAngleHandle); a && ctrl) {
            const plat::TPoint prev =
                a->AnglePoints[size_t(std::max(TVelbrinVect::CountAnglePoints(a->AnglePoints), 1) - 1)];
            _CastPolySelCC(XBmp2Scr(prev.X), YBmp2Scr(prev.Y), p.X, p.Y);
        }
        FCurrentPoint = p;
        Invalidate();
        return;
    }
    double d;
    // Objects that can't be selected are reported as well.
    const int32_t h = FindNearObj(XScr2Bmp(X), YScr2Bmp(Y), false, d);
    if (h >= 0 && OnObjectOver) OnObjectOver(AsControl(), h);
    UpdateCursor(Shift, X, Y);
}

void TVelbrinVectView::UpdateCursor(plat::TShiftState Shift, int32_t X, int32_t Y) {
    // The view's cursor numbers for what the mouse would take hold of.
    constexpr plat::TCursor kEnds = 1786, kTopBottom = 1787, kCorners = 1788, kSides = 1789, kMove = 1790,
                            kOnSegment = 1791, kRemoveVertex = 1792;
    // Asks in the same order as MouseDown, vertex before segment, so the cursor foretells what a
    // press would take. With Ctrl on a vertex it announces the removal that MouseUpEditPolyline
    // carries out.
    if (FMouseInteractVt.Contains(miEditPolyline)) {
        if (FindPolylinePoint(X, Y) >= 0)
            SetTempCursor(Shift.Contains(plat::ssCtrl) ? kRemoveVertex : kMove);
        else if (FindPolylineIntraPoint(X, Y) >= 0)
            SetTempCursor(kOnSegment);
        else
            RestoreCursor();
    } else if (FMouseInteractVt.Contains(miObjectSelect)) {
        int32_t grip = 0;
        // FindSelGrip already turns the grips of an object that can't be sized into 3, so such an
        // object shows the move cursor everywhere.
        FindSelGrip(X, Y, grip);
        switch (grip) {
            case 1:
            case 2: SetTempCursor(kEnds); break;
            case 3: SetTempCursor(kMove); break;
            case 4:
            case 5: SetTempCursor(kCorners); break;
            case 6:
            case 7: SetTempCursor(kSides); break;
            case 8:
            case 9: SetTempCursor(kTopBottom); break;
            default: RestoreCursor(); break;
        }
    }
}

// Moves or resizes the whole selection by the grip taken at the press. Each call applies just the
// step since the last one, and MouseUp puts the corners in order and reports the change.
void TVelbrinVectView::MouseDragGrip(plat::TShiftState Shift, int32_t X, int32_t Y) {
    DoBeforeVectorialChange();
    FDrawer->ObjectDragging = 1;
    // Must come before the offsets are worked out: a scroll shifts FDownPoint through
    // SubMouseMoveScroll, and they are measured from there.
    MouseMoveScroll(FRawMousePoint.X, FRawMousePoint.Y);
    // A copy, because OnObjectMoveResize runs inside the loop and may change the selection.
    const std::vector<int32_t> selection = FObjects->SelectionList();
    if (selection.empty()) return;
    if (Shift.Contains(plat::ssCtrl) && (FCurrentGrip == 1 || FCurrentGrip == 2))
        if (TVLVObject* o = FObjects->GetObj(selection[0]); o && VLKindRow(o->Kind).Grips == TVLKindGrips::Ends) {
            // The end held snaps against the other end, and the mouse with it.
            int32_t ox = FCurrentGrip == 1 ? o->X2 : o->X1, oy = FCurrentGrip == 1 ? o->Y2 : o->Y1;
            int32_t px = XScr2Bmp(X), py = YScr2Bmp(Y);
            _CastPolySelCC(ox, oy, px, py);
            X = XBmp2Scr(px), Y = YBmp2Scr(py);
        }
    const double fx = 100.0 / ZoomX(), fy = 100.0 / ZoomY();
    // The whole offset since the press, in bitmap pixels; the step is what has not been applied
    // yet. At 200 percent zoom, three moves of one screen pixel give totals 0, 1, 1 and steps 0,
    // 1, 0. Cutting off each small move by itself would give 0 every time, and the object would
    // stand still.
    const int32_t dx = Clamp32(std::trunc((static_cast<double>(X) - FDownPoint.X) * fx));
    const int32_t dy = Clamp32(std::trunc((static_cast<double>(Y) - FDownPoint.Y) * fy));
    int32_t sx = dx - FAppliedOffset.X, sy = dy - FAppliedOffset.Y;
    FAppliedOffset = {dx, dy};
    FCurrentPoint = {X, Y};
    if (sx == 0 && sy == 0) return;
    // Taken before the loop moves anything, so the test for leaving the image starts from the same
    // box for each object.
    const plat::TRect u = GetSelectedObjectsRect();
    const bool alt = Shift.Contains(plat::ssAlt) || AltKeyHeld;
    for (size_t i = 0; i < selection.size(); ++i) {
        const int32_t h = selection[i];
        if (OnObjectMoveResize) OnObjectMoveResize(AsControl(), h, FCurrentGrip, sx, sy);
        TVLVObject* o = FObjects->GetObj(h);
        if (!o) continue;
        // The rectangle at the press. The current one stands in if the selection has grown since.
        const plat::TRect start = i < FMoveStartRects.size() ? FMoveStartRects[i] : FObjects->GetObjRect(h);
        const bool keep = alt || o->AspectRatio;
        if ((o->Style & vlvsSizeable) && VLKindRow(o->Kind).Grips != TVLKindGrips::Points && FCurrentGrip != 3) {
            // Each grip passes the step on to the coordinates it owns and 0 for the rest, so the
            // opposite side stays where it is.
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
            // The box of the whole selection is tested, not that of the single object, so a group
            // reaching the edge keeps its arrangement. Resizing is not held to the image.
            const int64_t l = int64_t(u.Left) + sx, t = int64_t(u.Top) + sy;
            const int64_t r = int64_t(u.Right) + sx, b = int64_t(u.Bottom) + sy;
            const int64_t w = FObjects->ImageWidth, hh = FObjects->ImageHeight;
            const bool inside = l >= 0 && t >= 0 && l < w && t < hh && r < w && b < hh;
            if (inside || MoveBeyondImage) TraslateObject(*o, sx, sy);
        }
    }
    Invalidate();
}

void TVelbrinVectView::MouseDragVertex(int32_t X, int32_t Y) {
    if (FObjects->SelectedCount() != 1) return;
    const int32_t h = FObjects->GetSelObjects(0);
    TVLVObject* o = FObjects->GetObj(h);
    // The selection or the vertex list may have changed since the press, so the index is checked
    // again at each move.
    if (!o || VLKindRow(o->Kind).Points != TVLKindPoints::Poly || size_t(FEditPointIndex) >= o->PolyPoints.size())
        return;
    const double fx = 100.0 / ZoomX(), fy = 100.0 / ZoomY();
    const int32_t dx = Clamp32(std::trunc((static_cast<double>(X) - FDownPoint.X) * fx));
    const int32_t dy = Clamp32(std::trunc((static_cast<double>(Y) - FDownPoint.Y) * fy));
    FCurrentPoint = {X, Y};
    // The mouse has not reached another bitmap pixel, so there is nothing to change and no event
    // to send.
    if (dx == FAppliedOffset.X && dy == FAppliedOffset.Y) return;
    FAppliedOffset = {dx, dy};
    DoBeforeVectorialChange();
    FVertexDragged = true;
    // The stored vertex is in the polyline's own coordinates, which its box may stretch: the
    // offset is taken back through that stretch so that the vertex stays under the mouse.
    double zx, zy;
    FObjects->CalcZxZyPolyline(*o, zx, zy);
    // A box without width or height may have a stretch of 0, which must not become a divisor.
    if (zx == 0) zx = 1;
    if (zy == 0) zy = 1;
    // Worked out from the vertex as it was at the press, so rounding doesn't add up. With a
    // stretch of 2, an offset of 10 bitmap pixels moves the stored vertex by 5.
    o->PolyPoints[size_t(FEditPointIndex)] = {Clamp32(FEditStartVertex.X + std::nearbyint(dx / zx)),
                                              Clamp32(FEditStartVertex.Y + std::nearbyint(dy / zy))};
    FObjects->RecalcPolylineBox(h);
    Invalidate();
}

void TVelbrinVectView::MouseUpEditPolyline(plat::TShiftState Shift, int32_t X, int32_t Y) {
    if (FObjects->SelectedCount() != 1) return;
    const int32_t h = FObjects->GetSelObjects(0);
    TVLVObject* o = FObjects->GetObj(h);
    if (!o || VLKindRow(o->Kind).Points != TVLKindPoints::Poly) return;
    // With Ctrl the release removes the vertex that was pressed. More than two are needed, so at
    // least two remain.
    if (FEditPointIndex >= 0 && Shift.Contains(plat::ssCtrl) && o->PolyPoints.size() > 2 &&
        size_t(FEditPointIndex) < o->PolyPoints.size()) {
        DoBeforeVectorialChange();
        o->PolyPoints.erase(o->PolyPoints.begin() + FEditPointIndex);
        FObjects->RecalcPolylineBox(h);
        FVertexDragged = true;
    }
    // The press picks the segment and the release the place, so a new vertex can be pulled out of
    // the line in one gesture.
    if (FEditSegmentIndex >= 0 && size_t(FEditSegmentIndex) < o->PolyPoints.size()) {
        // The release point taken back into the polyline's own coordinates.
        double zx, zy;
        FObjects->CalcZxZyPolyline(*o, zx, zy);
        if (zx == 0) zx = 1;
        if (zy == 0) zy = 1;
        const double bx = XScr2Bmp(X), by = YScr2Bmp(Y);
        // The inverse of placing a vertex. With base 10, stretch 2 and X1 at 100, a release at 120
        // gives (120 + 20 - 100) / 2 = 20, and placed again that is 100 + (20 - 10) * 2 = 120.
        const plat::TPoint p{Clamp32(std::nearbyint((bx + o->PolyBaseX1 * zx - o->X1) / zx)),
                             Clamp32(std::nearbyint((by + o->PolyBaseY1 * zy - o->Y1) / zy))};
        DoBeforeVectorialChange();
        o->PolyPoints.insert(o->PolyPoints.begin() + FEditSegmentIndex + 1, p);
        FObjects->RecalcPolylineBox(h);
        FEditSegmentIndex = -1;
        FVertexDragged = true;
    }
}

void TVelbrinVectView::MouseUpPlace(int32_t X, int32_t Y) {
    (void)X, (void)Y;
    // The release point is not used: FCurrentPoint already carries the snapping and the
    // proportions that the last move applied.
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
        // The direction of a line or a ruler matters, so its ends stay as drawn. The other kinds
        // get their corners in order.
        if (!VLKindRow(FInsertingKind).PlacedByEnds()) {
            if (t->X1 > t->X2) std::swap(t->X1, t->X2);
            if (t->Y1 > t->Y2) std::swap(t->Y1, t->Y2);
        }
    }
    t->Kind = FInsertingKind;
    // Measuring a length ends here: the result is reported and no object is added.
    if (FMouseInteractVt.Contains(miDragLen)) {
        SetHintVisible(false);
        if (OnDragLenEnd) OnDragLenEnd(AsControl(), FMeasuredValue);
        return;
    }
    DoBeforeVectorialChange();
    const int32_t h = FObjects->AddVObject(*t);
    FObjects->UnSelAllObjectsNU();
    // Raised before the new object joins the selection, unlike for polylines and angles, which are
    // selected first.
    if (OnNewObject) OnNewObject(AsControl(), h);
    FObjects->AddSelObjectEx(h);
    // When the editor opens, the change is not reported here; the text is still to be typed.
    if (AutoEditNewText && VLKindRow(FInsertingKind).OpensEditor)
        BeginTextEdit(h);
    else
        DoVectorialChanged();
}

void TVelbrinVectView::MouseUp(plat::TMouseButton Button, plat::TShiftState Shift, int32_t X, int32_t Y) {
    TVelbrinView::MouseUp(Button, Shift, X, Y);
    FLastDoubleClick = Shift.Contains(plat::ssDouble);
    if (Button != plat::mbLeft) return;
    const bool wasDown = FButtonDown;
    FButtonDown = false;
    // No press belongs to this release, or CancelInteracts ended the gesture in between.
    if (!wasDown) return;
    const bool clicked = plat::TPoint{X, Y} == FDownPoint;
    const TVLMouseInteractVt m = FMouseInteractVt;
    // In this mode a click without a drag must not stamp an object. Selecting and measuring are
    // exempt, since there a click stamps nothing.
    const bool stampBlocked = clicked && m.Contains(miUnStampMode) && !m.Contains(miObjectSelect) &&
                              !m.Contains(miLineLen) && !m.Contains(miArea);
    // Polylines and angles skip this block, so FInsertingKind outlives the release and the next
    // click goes on with them.
    if (!VLKindRow(FInsertingKind).PlacedOverClicks() && !stampBlocked && FMemoEditor->EditingObject() < 0) {
        if (FInsertingKind != vlkNONE) {
            MouseUpPlace(X, Y);
        } else if ((FCurrentGrip != 0 && (FCurrentPoint != FDownPoint || FCurrentGrip != 3)) ||
                   (!m.Contains(miObjectSelect) && !m.Contains(miEditPolyline)) || FCurrentPoint != FDownPoint) {
            if (FCurrentGrip != 0) {
                // The corners are put in order at the release and not during the drag: a grip
                // belongs to a coordinate, and swapping under way would leave the mouse holding
                // the wrong side.
                for (int32_t h : FObjects->SelectionList()) {
                    TVLVObject* o = FObjects->GetObj(h);
                    if (!o || !VLKindRow(o->Kind).OrderedCorners) continue;
                    if (o->X1 > o->X2) std::swap(o->X1, o->X2);
                    if (o->Y1 > o->Y2) std::swap(o->Y1, o->Y2);
                }
                DoVectorialChanged();
            }
        } else if (!SelectOnMouseDown || FClickedSelected) {
            MouseSelect(Shift, X, Y, false);
        }
        // Must run before FVertexDragged is tested, because it sets the flag when it removes or
        // adds a vertex.
        if (m.Contains(miEditPolyline)) MouseUpEditPolyline(Shift, X, Y);
        // A vertex moved, removed or added is a change like any other: reported, and kept for undo.
        if (FVertexDragged) {
            FVertexDragged = false;
            DoVectorialChanged();
        }
        // Tested before the fields are cleared, since afterwards nothing tells that a band or a
        // drag was on the screen.
        if (FInsertingKind != vlkNONE || FCurrentGrip != 0 || FRubberBand) Invalidate();
        FInsertingKind = vlkNONE;
        FCurrentGrip = 0;
        FRubberBand = false;
        FClickedSelected = false;
        if (FDrawer->ObjectDragging > 0) {
            FDrawer->ObjectDragging = 0;
            Invalidate();
        }
        if (m.Contains(miObjectSelect) && FMemoEditor->EditingObject() < 0) {
            double d;
            const int32_t h = FindNearObj(XScr2Bmp(X), YScr2Bmp(Y), false, d);
            if (h >= 0 && OnObjectClick) OnObjectClick(AsControl(), h);
        }
    } else if (stampBlocked) {
        // The blocked stamp is forgotten, or the next move would treat the kind as still being
        // placed.
        FInsertingKind = vlkNONE;
    }
    FEditPointIndex = FEditSegmentIndex = -1;
    // Read again because the block above may have ended the placing. While a polyline or an angle
    // is still growing, the state saved at its first click is kept although no change has been
    // reported.
    const bool placingOn = VLKindRow(FInsertingKind).PlacedOverClicks();
    if (FUndoSaved && !FChangedSinceMouseDown && !placingOn) FObjects->ObjClearUndo();
    FUndoSaved = false;
    HintShow(X, Y);
}

void TVelbrinVectView::KeyDown(uint16_t& Key, plat::TShiftState Shift) {
    constexpr uint16_t kF2 = 0x71;
    // Escape breaks off the gesture or the text editing. The key goes on to the base view in
    // either case.
    if (Key == plat::VK_ESCAPE) {
        CancelInteracts();
    } else if (Key == kF2 && FObjects->SelectedCount() > 0) {
        const int32_t h = FObjects->GetSelObjects(0);
        if (VLKindRow(FObjects->GetObjKind(h)).OpensEditor) SetObjTextEditMode(h);
    }
    TVelbrinView::KeyDown(Key, Shift);
}

void TVelbrinVectView::SubMouseMoveScroll(int32_t DX, int32_t DY) {
    TVelbrinView::SubMouseMoveScroll(DX, DY);
    // The gesture's points stay on the same picture points.
    for (plat::TPoint* p : {&FDownPoint, &FCurrentPoint, &FLastPolylinePoint}) {
        // Client coordinates move against the scroll: with DX 20, a point at 300 goes to 280.
        // FEditStartVertex is in the polyline's own coordinates and needs no shift.
        p->X = Clamp32(int64_t(p->X) - DX);
        p->Y = Clamp32(int64_t(p->Y) - DY);
    }
}

// ------------------------------------------------------------------ the measuring hint

void TVelbrinVectView::SetHintVisible(bool Value) {
    // The order matters: HintRestore returns at once when FHintVisible is false, so clearing the
    // flag first would leave FHintShown set and PaintOverlay would go on drawing the hint.
    if (!Value) HintRestore();
    FHintVisible = Value;
}

double TVelbrinVectView::HintMeasure(int32_t X, int32_t Y, std::string& Text) {
    const TVLMouseInteractVt m = FMouseInteractVt;
    double value = 0;
    // The remainder keeps the index inside the table whatever unit number the objects carry.
    std::string unit = strunits[size_t(FObjects->MUnit()) % strunits.size()];
    if (m.Contains(miArea)) {
        value = GetSelectionArea();
        unit += "\xC2\xB2";  // squared
    } else if (m.Contains(miLineLen)) {
        value = GetSelectionLen();
    } else if (m.Contains(miDragLen)) {
        // Each axis is scaled by itself before the length is taken, because units per pixel and
        // zoom can differ between them.
        const double fx = 100.0 / ZoomX(), fy = 100.0 / ZoomY();
        value = std::hypot(FObjects->UnitsPerPixelX() * fx * (static_cast<double>(X) - FDownPoint.X + 1),
                           FObjects->UnitsPerPixelY() * fy * (static_cast<double>(Y) - FDownPoint.Y + 1));
    }
    // A measurement of 0 keeps the last value on show. SetMouseInteractVt clears that value when
    // the mode changes.
    if (value == 0) value = FMeasuredValue;
    Text = FObjects->FormatMeasure(value) + " " + unit;
    return value;
}

void TVelbrinVectView::HintShow(int32_t X, int32_t Y) {
    if (!FHintVisible) return;
    // The request to repeat the hint at its last place, with a fresh measurement.
    if (X == -kFar && Y == -kFar) X = FHintPos.X, Y = FHintPos.Y;
    X = std::max(X, 0), Y = std::max(Y, 0);
    FHintPos = {X, Y};
    std::string text;
    FMeasuredValue = HintMeasure(X, Y, text);
    if (OnMeasureHint) OnMeasureHint(AsControl(), text, FMeasuredValue);
    FHintText = text;
    // FHintVisible says that hints are wanted; this says that there is a text to paint, and
    // PaintOverlay goes by it.
    FHintShown = true;
    // The box itself is laid out where it is painted, over the objects (PaintOverlay).
    Invalidate();
}

void TVelbrinVectView::HintRestore() {
    if (!FHintVisible || !FHintShown) return;
    FHintShown = false;
    FHintText.clear();
    FHintRect = {};
    Invalidate();
}

// ------------------------------------------------------------------ the overlay

void TVelbrinVectView::PaintOverlay(plat::TPaintCanvas& C) {
    PaintGesture(C);
    if (FHintShown) {
        // The hint over everything, kept inside the control.
        int32_t x = FHintPos.X, y = FHintPos.Y;
        plat::TBitmap under;
        VLDrawHint(C, x, y, FHintText, HintFont, HintBrush, under, GetClientWidth(), GetClientHeight(),
                   plat::TColor(0x808080), plat::TColor(0xFFFFFF));
        // The bitmap starts empty and gets its size from VLDrawHint, so the rectangle can't be
        // known before the drawing.
        FHintRect = {x + 6, y + 6, x + under.Width(), y + under.Height()};
    }
}

// Sets the picture drawn for the grips and adapts their hit area to it. A null or empty picture
// brings back the square grips with the size they had before.
void TVelbrinVectView::SetGripImage(plat::TPicture* Value) {
    plat::TGraphic* g = Value ? Value->Graphic() : nullptr;
    const bool had = FGripImage.Graphic() != nullptr;
    if (!g || g->Empty()) {
        FGripImage.SetGraphic(nullptr);
        if (had) GripHalfSize = FSquareGripHalfSize;
    } else {
        // A copy of its own, so the caller's picture may change or go away afterwards.
        auto copy = std::make_unique<plat::TBitmapGraphic>();
        copy->Assign(*g);
        FGripImage.SetGraphic(std::move(copy));
        // Saved only when going from squares to an image. Replacing one image by another would
        // otherwise store the first image's size as that of the squares.
        if (!had) FSquareGripHalfSize = GripHalfSize;
        // Half the larger side: a 16 by 10 image gives 8, so InGrip accepts a square as wide as
        // the image's longer side.
        GripHalfSize = std::max(FGripImage.Width(), FGripImage.Height()) / 2;
    }
    Invalidate();
}

void TVelbrinVectView::DrawGrip(plat::TPaintCanvas& C, int32_t X, int32_t Y, int32_t Kind) {
    const int32_t g = GripHalfSize;
    // Kind 1 is the centre grip, drawn as an open diamond even when a grip image is set.
    if (Kind == 1) {
        C.Pen = GripPen;
        C.Pen.Width = 1;
        C.Polyline({{X, Y - g}, {X + g, Y}, {X, Y + g}, {X - g, Y}, {X, Y - g}});
    } else if (plat::TGraphic* image = FGripImage.Graphic(); image && !image->Empty()) {
        const int32_t w = image->Width(), h = image->Height();
        // The far edges are the near ones plus the full size, so an odd width loses no pixel: a
        // width of 9 runs from X - 4 to X + 5.
        image->Draw(C, plat::TRect{X - w / 2, Y - h / 2, X - w / 2 + w, Y - h / 2 + h});
    } else {
        C.Pen = GripPen;
        C.Brush = GripBrush;
        C.Rectangle(X - g, Y - g, X + g, Y + g);
    }
}

void TVelbrinVectView::PaintGesture(plat::TPaintCanvas& C) {
    // The part of the control the picture is painted on.
    const int64_t il = ImageOffsetX(), it = ImageOffsetY();
    const int64_t ir = il + DrawnWidth(), ib = it + DrawnHeight();
    for (int32_t h : FObjects->SelectionList()) {
        const TVLVObject* o = FObjects->GetObj(h);
        // The object being edited shows no grips, since the editor lies over it.
        if (!o || h == FMemoEditor->EditingObject()) continue;
        const int64_t x1 = XBmp2Scr(o->X1), y1 = YBmp2Scr(o->Y1), x2 = XBmp2Scr(o->X2), y2 = YBmp2Scr(o->Y2);
        if (std::max(x1, x2) < il || std::min(x1, x2) >= ir || std::max(y1, y2) < it || std::min(y1, y2) >= ib)
            continue;  // wholly off the picture
        if (CenterGripOnly) {
            const plat::TPoint c = GripPoint(*o, 3);
            DrawGrip(C, c.X, c.Y, 1);
        } else if (VLKindRow(o->Kind).Grips == TVLKindGrips::Points) {
            for (const plat::TPoint& p : o->AnglePoints)
                if (p.X != VLAnglePointUnset) DrawGrip(C, XBmp2Scr(p.X), YBmp2Scr(p.Y), 0);
        } else {
            for (const int32_t grip : {1, 2, 4, 5, 6, 7, 8, 9}) {
                if (grip > 2 && VLKindRow(o->Kind).Grips == TVLKindGrips::Ends) break;
                const plat::TPoint p = GripPoint(*o, grip);
                DrawGrip(C, p.X, p.Y, 0);
            }
        }
    }
    if (FMouseInteractVt.Contains(miEditPolyline)) FDrawer->DrawPolylinePoints(C);
    // The gesture's rubber band, inverting what lies below it.
    const plat::TPoint a = FDownPoint, b = FCurrentPoint;
    const TVLKindPlacement placement = VLKindRow(FInsertingKind).Placement;
    if (placement == TVLKindPlacement::ThreeClicks) {
        // The angle with its first unset point at the mouse.
        if (const TVLVObject* o = FObjects->GetObj(FNewAngleHandle)) {
            // A copy, so the pending point at the mouse shows on the screen without being stored
            // in the object.
            std::array<plat::TPoint, 3> pts = o->AnglePoints;
            const int32_t n = TVelbrinVect::CountAnglePoints(pts);
            if (n < 3) pts[size_t(n)] = {XScr2Bmp(b.X), YScr2Bmp(b.Y)};
            plat::TRect r;
            FDrawer->DrawAngle(C, pts, o->PenColor, std::max(o->PenWidth, 1), r, true, 1, 100.0 / ZoomX(),
                               100.0 / ZoomY(), o->LogFont ? &*o->LogFont : nullptr);
        }
        return;
    }
    if (placement == TVLKindPlacement::RulerEnds && FButtonDown) {
        // The ruler is drawn in full with the template's settings, so its look can be judged
        // before the release. Both this and the angle return early, since they need no inverted
        // band.
        if (const TVLVObject* t = FObjects->GetObj(VLHandleTemplate); t && a != b) {
            plat::TRect r;
            FDrawer->DrawRuler(C, a.X, a.Y, b.X, b.Y, t->RulerUnit, t->PenColor, t->PenWidth, t->RulerType,
                               100.0 / ZoomX(), 100.0 / ZoomY(), r, t->LogFont ? &*t->LogFont : nullptr);
        }
        return;
    }
    C.Pen = plat::TPen{plat::clBlack, 1, plat::psSolid, plat::pmNot};
    // An open brush, so that the ellipse and the rectangle invert their outline and leave the
    // inside as it is.
    C.Brush.Style = plat::bsClear;
    // The far edges lie one past the larger coordinates: points at 10, 10 and 30, 20 give 10, 10,
    // 31, 21.
    const plat::TRect box{std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X) + 1, std::max(a.Y, b.Y) + 1};
    const bool line =
        placement == TVLKindPlacement::Vertices || (FButtonDown && VLKindRow(FInsertingKind).PlacedByEnds());
    const bool ellipse = !line && FButtonDown && placement == TVLKindPlacement::EllipseCorners;
    // What is left after lines and ellipses: the selection band, and the kinds placed by dragging
    // out a rectangle.
    const bool rectangle = FRubberBand || (!line && !ellipse && FButtonDown && FInsertingKind != vlkNONE);
    if (line && a != b) C.Polyline({a, b});
    if (ellipse && a != b) C.Ellipse(box.Left, box.Top, box.Right, box.Bottom);
    if (rectangle && a != b) C.Rectangle(box.Left, box.Top, box.Right, box.Bottom);
}

}  // namespace velbrin
