// The single-image view's mouse gestures: hand scrolling, click zoom, selections drawn, moved and
// resized by the mouse, layers moved and resized by their grips, and the hover feedback.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "imaging/core/vlgeometry.h"
#include "imaging/core/vlmath.h"
#include "imaging/view/velbrinview.h"
#include "platform/ui/screen.h"

namespace velbrin {

namespace {

// Cursors of the program's table the gestures show.
constexpr plat::TCursor kHandCursor = 1782;
constexpr plat::TCursor kMoveCursor = 1790;
constexpr plat::TCursor kDiagonalDownCursor = 1786;  // top-left and bottom-right grips
constexpr plat::TCursor kDiagonalUpCursor = 1788;    // top-right and bottom-left grips
constexpr plat::TCursor kHorizontalCursor = 1789;    // left and right sides
constexpr plat::TCursor kVerticalCursor = 1787;      // top and bottom sides

// The cursor of a selection or layer grip (1..8 in TVLGrip's order).
plat::TCursor GripCursor(int32_t Grip) {
    switch (Grip) {
        case vlTopLeft:
        case vlBottomRight: return kDiagonalDownCursor;
        case vlTopRight:
        case vlBottomLeft: return kDiagonalUpCursor;
        case vlLeftSide:
        case vlRightSide: return kHorizontalCursor;
        // The top and bottom sides land here, but so would 0 and any unknown value. Callers
        // therefore test for vlNone or 0 before asking for a cursor.
        default: return kVerticalCursor;
    }
}

// The zooms a click steps through below 100 %.
constexpr double kZoomLadder[] = {2, 5, 10, 25, 33, 50, 75, 100};

// Below 100 the answer is the first rung strictly above Zoom, which relies on the ladder being in
// ascending order: 33 gives 50, and so does 40. From 100 upwards it adds a flat 100 without
// returning to a rung, so 250 gives 350.
double ZoomInStep(double Zoom) {
    if (Zoom < 100) {
        for (double z : kZoomLadder)
            if (z > Zoom) return z;
    }
    return Zoom + 100;
}

// The last rung below Zoom wins: 150 gives 100, and 100 gives 75. From 200 upwards it takes off
// 100, so 250 gives 150. Since r starts at 2, a zoom already at the lowest rung gets 2 again,
// which tells the caller that there is no further step.
double ZoomOutStep(double Zoom) {
    if (Zoom >= 200) return Zoom - 100;
    double r = 2;
    for (double z : kZoomLadder)
        if (z < Zoom) r = z;
    return r;
}

// The handlers work in client coordinates; the application's selection base comes back when they
// end, also by an exception. Events raised inside swap it in for their handlers.
class TClientBaseScope {
public:
    // Saved is the view's own member, not a copy kept in the scope, so that the base can be
    // swapped while the scope is open. Two scopes on the same member must therefore not nest: the
    // inner one would store the client base over the application's, and the outer one would then
    // restore the wrong base.
    TClientBaseScope(TVelbrinView& View, TVLSelectionBase& Saved) : FView(View), FSaved(Saved) {
        FSaved = View.SelectionBase();
        View.SetSelectionBase(vlsbClientArea);
    }
    ~TClientBaseScope() { FView.SetSelectionBase(FSaved); }
    TClientBaseScope(const TClientBaseScope&) = delete;
    TClientBaseScope& operator=(const TClientBaseScope&) = delete;

private:
    TVelbrinView& FView;
    TVLSelectionBase& FSaved;
};

}  // namespace

// The upper limit is one past Right and Bottom, so a selection's exclusive far corner can still
// take in the last column and row. With Left 10 and Right 109, X ends up in 10..110. The inner max
// keeps the upper bound from falling below the lower one for an empty rectangle, which std::clamp
// does not allow. Without a current layer the point stays as it is.
void TVelbrinView::ClampToLayer(int32_t& X, int32_t& Y) {
    const TVLLayer* L = GetCurrentLayer();
    if (!L) return;
    const plat::TRect& r = L->ClientRect;
    X = std::clamp(X, r.Left, std::max(r.Left, r.Right + 1));
    Y = std::clamp(Y, r.Top, std::max(r.Top, r.Bottom + 1));
}

// ---------------------------------------------------------------- press

void TVelbrinView::MouseDown(plat::TMouseButton Button, plat::TShiftState Shift, int32_t X, int32_t Y) {
    plat::TCustomControl::MouseDown(Button, Shift, X, Y);
    if (CanFocus() && !Focused()) SetFocus();
    // A right press during a left drag must not start a gesture of its own, because it would
    // overwrite the press point and button the running drag depends on.
    if (Button == plat::mbRight && Shift.Contains(plat::ssLeft)) return;
    if (Button != plat::mbLeft && !FMouseInteract.Contains(miZoom)) return;
    // Saved before the next line can replace it; MouseUp puts it back. While a button is held,
    // rfNone may stand in for the filter.
    FDrag.SavedFilter = FZoomFilter;
    if (!FMouseInteract.Contains(miScroll) && FDelayZoomFilter) FZoomFilter = rfNone;

    TClientBaseScope base(*this, FSavedSelectionBase);
    int32_t cx = X, cy = Y;
    ClampToLayer(cx, cy);
    FDrag.Pressed = true;
    FDrag.Button = Button;
    FDrag.PressX = FDrag.LastX = FDrag.RubberX = cx;
    FDrag.PressY = FDrag.LastY = FDrag.RubberY = cy;
    // The raw position is kept beside the clamped one. Selections work with clamped points, while
    // layer moves and resizes measure from the raw ones.
    FDrag.LastRawX = X;
    FDrag.LastRawY = Y;
    FDrag.ViewX0 = FViewX;
    FDrag.ViewY0 = FViewY;
    FDrag.AddedPart = false;
    FDrag.MovingLayer = -1;
    FDrag.LayerGrip = 0;
    // DblClick gets no shift state, so the state of the double click's own press is remembered
    // here for it.
    if (Shift.Contains(plat::ssDouble)) FDrag.DoubleShift = Shift.Contains(plat::ssShift);
    const bool alt = Shift.Contains(plat::ssAlt) || SelectionKeepAspect;
    const bool adding = Shift.Contains(plat::ssShift) && MultipleSelections;
    TVLSelectionGesture& g = FGesture;

    if (Button == plat::mbLeft) {
        const TVLMouseInteract& m = FMouseInteract;
        if (m.Contains(miSelectPolygon) || m.Contains(miSelectLasso)) {
            DoBeforeSelectionChange();
            // GetMovingGrip answers -1 while a polygon is in progress, so later clicks go on
            // adding corners even where they fall inside an existing selection.
            g.MovingGrip = GetMovingGrip(cx, cy, Shift);
            if (g.MovingGrip == -1) {
                // A break entry separates parts and is no corner, so there is nothing to align the
                // new point with right after one.
                if (alt && FAnimPolygons[0]->Count() > 0 && !VLIsPolygonBreak(FAnimPolygons[0]->Points.back())) {
                    const TVLLayer* L = GetCurrentLayer();
                    const plat::TPoint& prev = FAnimPolygons[0]->Points.back();
                    if (L) _CastPolySelCC(ConvXBmp2Scr(*L, prev.X), ConvYBmp2Scr(*L, prev.Y), cx, cy);
                }
                // Only the first corner decides what happens to the existing selection: with Shift
                // and multiple selections a new part is begun, otherwise the old selection goes.
                // Later corners skip this, or each click would discard the polygon so far.
                if (!g.PolygonInProgress) {
                    if (adding) {
                        AddSelBreakEx();
                    } else {
                        DeSelect();
                        // DeSelect updates the view: a layer placed only now moves the point.
                        cx = X;
                        cy = Y;
                        ClampToLayer(cx, cy);
                        FDrag.PressX = FDrag.LastX = cx;
                        FDrag.PressY = FDrag.LastY = cy;
                    }
                }
                AddSelPointEx(cx, cy);
                g.PolygonInProgress = true;
                g.Lasso = m.Contains(miSelectLasso);
                FDrag.RubberX = cx;
                FDrag.RubberY = cy;
                DoSelectionChanging();
            }
        } else if (m.Contains(miSelect)) {
            DoBeforeSelectionChange();
            // Resizing is asked first because the inner half of a grip usually lies inside the
            // selection as well, where the moving test would also succeed. The two tests exclude
            // each other, and a new rectangle begins only if both fail.
            g.ResizeGrip = GetResizingGrip(X, Y, Shift);
            if (g.ResizeGrip == vlNone) g.MovingGrip = GetMovingGrip(X, Y, Shift);
            if (g.ResizeGrip == vlNone && g.MovingGrip == -1) {
                g.RectangleInProgress = true;
                // An aspect ratio of 0 means a fixed size, so the rectangle can appear at the
                // press. With other ratios it needs a drag to give it a size, and MouseMove draws
                // it first.
                if (FSelectionAspectRatio == 0) MouseSelectRectangle(cx, cy, Shift);
                DoSelectionChanging();
            }
            if (g.ResizeGrip != vlNone) {
                const TVLAnimPolygon& p = *FAnimPolygons[0];
                g.X1s = p.X1;
                g.Y1s = p.Y1;
                // The far edges are kept one less than the outline's exclusive ones: an outline
                // from 10 to 60 is stored as 10 and 59.
                g.X2s = p.X2 - 1;
                g.Y2s = p.Y2 - 1;
            }
        } else if (m.Contains(miSelectZoom)) {
            g.RectangleInProgress = true;
            DoSelectionChanging();
            // The rectangle is drawn as the selection: the one there comes back at the release.
            if (!FDrag.SelectionPutAside) {
                SaveSelection();
                FDrag.SelectionPutAside = true;
            }
        } else if (m.Contains(miSelectCircle)) {
            DoBeforeSelectionChange();
            g.MovingGrip = GetMovingGrip(cx, cy, Shift);
            if (g.MovingGrip == -1) {
                g.CircleInProgress = true;
                HideSelectionEx(false);
                if (FSelectionAspectRatio == 0) MouseSelectCircle(cx, cy, Shift);
                DoSelectionChanging();
            }
        } else if (m.Contains(miSelectMagicWand)) {
            DoBeforeSelectionChange();
            // The press only decides whether a drag will move the selection. The wand itself runs
            // in MouseUpSelection, and only if MovingGrip is still -1.
            g.MovingGrip = GetMovingGrip(cx, cy, Shift);
        } else if (m.Contains(miMoveLayers) || m.Contains(miResizeLayers)) {
            FDrag.LayerGrip = m.Contains(miResizeLayers) ? FindLayerGrip(X, Y) : 0;
            if (FDrag.LayerGrip != 0) {
                // The box as it was at the press is kept, because MouseResizeLayer measures some
                // of the new sizes from its sides rather than from the layer's changing ones.
                FDrag.LayerBox0 = GetCurrentLayer()->ClientRect;
            } else if (m.Contains(miMoveLayers)) {
                FDrag.MovingLayer = FindLayerAt(X, Y);
                if (FDrag.MovingLayer >= 0) {
                    SetLayersCurrent(FDrag.MovingLayer);
                    DoLayerNotify(FCurrentLayer, vllSelected);
                    // A locked layer still becomes current and is announced as selected. MouseMove
                    // will not move it, so it does not get the move cursor.
                    if (!GetLayer(FDrag.MovingLayer)->Locked) SetTempCursor(kMoveCursor);
                }
            }
        }
        if (m.Contains(miScroll) && RequiresScrollBars()) SetTempCursor(kHandCursor);
    }
}

// ---------------------------------------------------------------- move

void TVelbrinView::MouseMove(plat::TShiftState Shift, int32_t X, int32_t Y) {
    plat::TCustomControl::MouseMove(Shift, X, Y);
    TClientBaseScope base(*this, FSavedSelectionBase);
    int32_t cx = X, cy = Y;
    ClampToLayer(cx, cy);
    const bool alt = Shift.Contains(plat::ssAlt) || SelectionKeepAspect;
    TVLSelectionGesture& g = FGesture;
    // Any held button: with zoom and scroll on, the right button drags the image too.
    const bool captured = FDrag.Pressed;
    TVLLayer* L = GetCurrentLayer();

    if (captured) {
        if (FMouseInteract.Contains(miScroll)) {
            // The view is computed from where it stood at the press, not from the previous move,
            // so truncation does not add up over a long drag. With a factor of 1, dragging from
            // 100 to 70 sets the view 30 to the right of its starting position.
            SetViewXY(FDrag.ViewX0 - VLTruncInt32((X - FDrag.PressX) * DragScrollFactor),
                      FDrag.ViewY0 - VLTruncInt32((Y - FDrag.PressY) * DragScrollFactor));
        } else if (g.ResizeGrip != vlNone) {
            // Scrolling shifts the layer's client rectangle, so a point clamped before it is out
            // of date and has to be clamped again.
            if (MouseMoveScroll(X, Y)) {
                cx = X;
                cy = Y;
                ClampToLayer(cx, cy);
            }
            // This has to come first: EraseOutline reads the outline's present box, which the
            // resize changes, and it does nothing while painting is locked.
            EraseOutline();
            LockPaint();
            // The call answers with the grip to go on with, so its result has to be stored for the
            // next move.
            g.ResizeGrip = SelectResizeEx(g.ResizeGrip, cx, cy, alt || FSelectionAspectRatio > 0);
            NPUnLockPaint();
            RedrawOutline();
            DoSelectionChanging();
        } else if (g.MovingGrip >= 0) {
            if (FSelectionOptions.Contains(vlsoCanScroll)) MouseMoveScroll(X, Y);
            if (L) {
                // Both ends are converted and then subtracted, so rounding is not lost step by
                // step: at 300 %, three moves of one client pixel together give one bitmap pixel.
                // If the view has just scrolled, LastX was shifted with it, and the scrolled
                // distance becomes part of dx.
                const int32_t dx = ConvXScr2Bmp(*L, cx) - ConvXScr2Bmp(*L, FDrag.LastX);
                const int32_t dy = ConvYScr2Bmp(*L, cy) - ConvYScr2Bmp(*L, FDrag.LastY);
                g.MovingGrip = SelectMoveEx(g.MovingGrip, dx, dy, FSelectionOptions.Contains(vlsoCutBorders));
            }
            DoSelectionChanging();
        } else if (g.RectangleInProgress) {
            MouseSelectRectangle(cx, cy, Shift);
        } else if (g.PolygonInProgress) {
            // With the button held, points are added along the path in polygon mode as well as in
            // lasso mode; the branch does not ask for g.Lasso. The limits 0 and the full width or
            // height let the outline run along the bitmap's exclusive far edge.
            MouseMoveScroll(X, Y);
            if (L)
                AnimPolygonAddPtEx(FAnimPolygons[0].get(), std::clamp(ConvXScr2Bmp(*L, cx), 0, FBitmap->GetWidth()),
                                   std::clamp(ConvYScr2Bmp(*L, cy), 0, FBitmap->GetHeight()));
            RedrawOutline();
            DoSelectionChanging();
        } else if (g.CircleInProgress) {
            MouseSelectCircle(cx, cy, Shift);
        } else if (FDrag.MovingLayer >= 0 && !GetLayer(FDrag.MovingLayer)->Locked) {
            MouseMoveScroll(X, Y);
            // Raw coordinates are used here because the clamped ones stop at the current layer's
            // old edge and would cut short a fast drag. MouseMoveScroll has already shifted
            // LastRawX and LastRawY, so the layer stays under the pointer when the view scrolls.
            TVLLayer* moving = GetLayer(FDrag.MovingLayer);
            moving->PosX += XScr2Bmp(X) - XScr2Bmp(FDrag.LastRawX);
            moving->PosY += YScr2Bmp(Y) - YScr2Bmp(FDrag.LastRawY);
            Update();
            DoLayerNotify(FCurrentLayer, vllMoving);
        } else if (FDrag.LayerGrip != 0 && L && !L->Locked) {
            MouseMoveScroll(X, Y);
            MouseResizeLayer(X, Y, alt);
            Update();
            DoLayerNotify(FCurrentLayer, vllResizing);
        }
    } else if (g.PolygonInProgress && !g.Lasso) {
        WipeRubberLine();
        if (alt && FAnimPolygons[0]->Count() > 0 && !VLIsPolygonBreak(FAnimPolygons[0]->Points.back()) && L)
            _CastPolySelCC(ConvXBmp2Scr(*L, FAnimPolygons[0]->Points.back().X),
                           ConvYBmp2Scr(*L, FAnimPolygons[0]->Points.back().Y), cx, cy);
        // PolyDraw1 draws from RubberX and RubberY to the last corner, so the pointer position
        // must be stored before it is called.
        FDrag.RubberX = cx;
        FDrag.RubberY = cy;
        PolyDraw1();
        DoSelectionChanging();
    } else if (!FDrag.Pressed) {
        HoverCursor(X, Y, Shift);
    }

    if (L && FSelectionExists && FSelMask->IsPointInside(ConvXScr2Bmp(*L, cx), ConvYScr2Bmp(*L, cy))) DoMouseInSel();
    // Written last, since the branches above measure their steps from the previous position. This
    // replaces the shifts an automatic scroll made to these fields, but not the one it made to
    // PressX and PressY.
    FDrag.RubberX = FDrag.LastX = cx;
    FDrag.RubberY = FDrag.LastY = cy;
    FDrag.LastRawX = X;
    FDrag.LastRawY = Y;
}

void TVelbrinView::HoverCursor(int32_t X, int32_t Y, plat::TShiftState Shift) {
    const TVLMouseInteract& m = FMouseInteract;
    if (m.Contains(miSelect) || m.Contains(miSelectPolygon) || m.Contains(miSelectCircle) ||
        m.Contains(miSelectMagicWand) || m.Contains(miSelectLasso)) {
        const TVLGrip grip = GetResizingGrip(X, Y, Shift);
        // Also called with vlNone, so a handler can tell that the pointer is no longer over a
        // grip.
        DoMouseInResizingGrip(grip);
        if (grip != vlNone)
            SetTempCursor(GripCursor(grip));
        else if (GetMovingGrip(X, Y, Shift) >= 0)
            SetTempCursor(kMoveCursor);
        else
            RestoreCursor();
    } else if (m.Contains(miMoveLayers) || m.Contains(miResizeLayers)) {
        const TVLLayer* L = GetCurrentLayer();
        // A locked or missing current layer offers no grips; the pointer may then still find
        // another layer that can be moved.
        const int32_t grip = m.Contains(miResizeLayers) && L && !L->Locked ? FindLayerGrip(X, Y) : 0;
        if (grip != 0) {
            SetTempCursor(GripCursor(grip));
        } else {
            const int32_t at = m.Contains(miMoveLayers) ? FindLayerAt(X, Y) : -1;
            if (at >= 0 && !GetLayer(at)->Locked)
                SetTempCursor(kMoveCursor);
            else
                RestoreCursor();
        }
    }
}

// ---------------------------------------------------------------- release

void TVelbrinView::MouseUp(plat::TMouseButton Button, plat::TShiftState Shift, int32_t X, int32_t Y) {
    plat::TCustomControl::MouseUp(Button, Shift, X, Y);
    // Only the button that began the gesture ends it. Releasing another one in between leaves the
    // drag running.
    if (!FDrag.Pressed || Button != FDrag.Button) return;
    FDrag.Pressed = false;
    TClientBaseScope base(*this, FSavedSelectionBase);
    int32_t cx = X, cy = Y;
    ClampToLayer(cx, cy);
    // An automatic scroll shifts PressX and PressY, so a drag that scrolled counts as moved even
    // if the pointer ends where it was pressed.
    const bool moved = cx != FDrag.PressX || cy != FDrag.PressY;
    TVLSelectionGesture& g = FGesture;
    bool changed = false;

    // The raw release point is compared with the clamped press point. A click outside the current
    // layer therefore does not zoom: pressed at 5 with the layer starting at 10, PressX is 10 and
    // the two differ.
    if (FMouseInteract.Contains(miZoom) && X == FDrag.PressX && Y == FDrag.PressY && !GetIsEmpty()) {
        double zoom = FZoomX;
        if (Button == plat::mbLeft) {
            if (FMouseInteract.Contains(miScroll)) RestoreCursor();
            zoom = ZoomInStep(FZoomX);
            DoZoomIn(zoom);
        } else if (Button == plat::mbRight) {
            zoom = ZoomOutStep(FZoomX);
            DoZoomOut(zoom);
        }
        // The step is taken from the X zoom alone, so Y is compared too: a view with unequal zooms
        // is evened out even when X is already at the lowest rung.
        if (zoom != FZoomX || zoom != FZoomY) ZoomAt(X, Y, zoom, false);
        g.PolygonInProgress = false;
    } else if (Button == plat::mbLeft) {
        changed = MouseUpSelection(Shift, moved, X, Y);
    }

    if (Button == plat::mbLeft) {
        // For a selection dragged as a rectangle the old mask is emptied and EndSelect draws it
        // anew from the moved outline. This needs the gesture's fields, so it has to stay before
        // the reset below.
        if (g.MovingGrip == 0 && g.MovingRectangle) {
            FSelMask->Empty();
            EndSelect();
        }
        if (FDrag.MovingLayer >= 0) {
            RestoreCursor();
            DoLayerNotify(FCurrentLayer, vllMoved);
        }
        if (FDrag.LayerGrip != 0) {
            DoLayerNotify(FCurrentLayer, vllResized);
            Update();
        }
        const bool polygon = g.PolygonInProgress, lasso = g.Lasso;
        FGesture = TVLSelectionGesture{};
        // A polygon drawn point by point lasts until its double click.
        g.PolygonInProgress = polygon && !lasso;
        FDrag.MovingLayer = -1;
        FDrag.LayerGrip = 0;
        // Also after a click that zoomed instead: the selection saved at the press comes back
        // and leaves the stack.
        if (FDrag.SelectionPutAside) {
            FDrag.SelectionPutAside = false;
            RestoreSelection(true, vlrsMoveToAdapt);
        }
    }
    FZoomFilter = FDrag.SavedFilter;
    if (changed) {
        // The change is told in the application's base.
        SwapSelectionBase();
        DoSelectionChange();
        SwapSelectionBase();
    }
}

// Returns whether the caller should announce a changed selection. Each mode's branch returns, so
// with several modes on only the first match is served. Scrolling comes first and leaves the
// selection alone.
bool TVelbrinView::MouseUpSelection(plat::TShiftState Shift, bool Moved, int32_t X, int32_t Y) {
    TVLSelectionGesture& g = FGesture;
    const TVLMouseInteract& m = FMouseInteract;
    const bool adding = Shift.Contains(plat::ssShift) && MultipleSelections;
    // Draws the outline shaped by the drag into the mask, replacing the selection unless adding.
    const auto finish = [&] {
        if (!adding) FSelMask->Empty();
        EndSelect();
        if (FSelectionExists) ShowSelectionEx(false);
    };
    if (m.Contains(miScroll) && RequiresScrollBars()) {
        SetViewXY(FDrag.ViewX0 - VLTruncInt32((X - FDrag.PressX) * DragScrollFactor),
                  FDrag.ViewY0 - VLTruncInt32((Y - FDrag.PressY) * DragScrollFactor));
        RestoreCursor();
        return false;
    }
    if (m.Contains(miSelectZoom)) {
        g.RectangleInProgress = false;
        if (Moved) {
            // The dragged rectangle becomes the selection only for as long as ZoomSelection needs
            // it. MouseUp then brings back the one put aside, which is why no change is reported.
            FSelMask->Empty();
            EndSelect();
            ZoomSelection(ZoomSelectionKeepAspect);
        }
        return false;
    }
    if (m.Contains(miSelect)) {
        // A plain click deselects, except with a fixed size. MouseSelectRectangle then moves
        // PressX to the rectangle's corner, so the click counts as moved: with a width of 100 at
        // 100 %, a press at 200 makes PressX 150.
        if (Moved || g.ResizeGrip != vlNone || g.MovingGrip >= 0) {
            if (g.RectangleInProgress || g.ResizeGrip != vlNone) finish();
            g.RectangleInProgress = false;
            g.ResizeGrip = vlNone;
        } else {
            DeSelect();
        }
        Update();
        return true;
    }
    if (m.Contains(miSelectCircle)) {
        // The circle leaves the press point at its centre, so here the fixed size has to be tested
        // explicitly. Without that test a click placing a fixed circle would deselect.
        if (!Moved && g.MovingGrip < 0 && FSelectionAspectRatio != 0) {
            DeSelect();
        } else if (g.CircleInProgress) {
            finish();
        }
        g.CircleInProgress = false;
        ShowSelectionEx(false);
        Update();
        return true;
    }
    if (m.Contains(miSelectPolygon)) {
        // A click that only added a corner is not yet a finished change, so nothing is announced
        // for it. Only a moved selection is reported here.
        if (g.MovingGrip < 0) return false;
        Update();
        return true;
    }
    if (m.Contains(miSelectMagicWand)) {
        if (g.MovingGrip < 0) {
            plat::TScreenCursorScope busy(plat::crHourGlass);
            SelectMagicWand(FDrag.LastX, FDrag.LastY, adding ? vlspAdd : vlspReplace);
        }
        Update();
        return true;
    }
    if (m.Contains(miSelectLasso)) {
        if (!Moved && g.MovingGrip < 0)
            DeSelect();
        else if (g.PolygonInProgress)
            finish();
        g.Lasso = g.PolygonInProgress = false;
        Update();
        return true;
    }
    return false;
}

void TVelbrinView::DblClick() {
    plat::TCustomControl::DblClick();
    // A lasso ends at the release of the button, so only a polygon built point by point is closed
    // by a double click.
    if (!FGesture.PolygonInProgress || FGesture.Lasso) return;
    TClientBaseScope base(*this, FSavedSelectionBase);
    WipeRubberLine();
    // The double click's own press added its point again: DoDoubleClickEx drops it.
    SwapSelectionBase();
    DoDoubleClickEx(FDrag.DoubleShift);
    // The swap has to be undone before the scope ends, because the destructor restores whatever
    // base the saved member then holds.
    SwapSelectionBase();
}

// ---------------------------------------------------------------- shapes

void TVelbrinView::MouseSelectRectangle(int32_t X, int32_t Y, plat::TShiftState Shift) {
    if (MouseMoveScroll(X, Y)) ClampToLayer(X, Y);
    int32_t x2 = X, y2 = Y;
    if (FSelectionAspectRatio == 0) {
        // With a fixed size the rectangle is centred on the pointer and follows it instead of
        // being stretched. A width of 100 at FZX 0.5 is 50 client pixels, so it runs from X - 25
        // to X + 25.
        const int32_t hw = VLRoundInt32(FixedSelectionWidth * FZX) / 2;
        const int32_t hh = VLRoundInt32(FixedSelectionHeight * FZY) / 2;
        FDrag.PressX = X - hw;
        FDrag.PressY = Y - hh;
        // The far corner is exclusive: the rectangle is the whole fixed size.
        x2 = X + hw;
        y2 = Y + hh;
    }
    const bool aspect = Shift.Contains(plat::ssAlt) || SelectionKeepAspect;
    const bool inside = !FSelectionOptions.Contains(vlsoSizeable);
    // Only the old outline is wiped from the window, not the whole window repainted.
    EraseOutline();
    LockPaint();
    if (Shift.Contains(plat::ssShift) && MultipleSelections) {
        // Each move replaces the part drawn by the previous one. AddedPart is set only if the
        // point count really changed; otherwise a rectangle too small to add anything would make
        // the next move remove an earlier part of the selection.
        if (FDrag.AddedPart) FAnimPolygons[0]->RemoveLastPart();
        const int32_t before = FAnimPolygons[0]->Count();
        SelectEx(FDrag.PressX, FDrag.PressY, x2, y2, vlspAdd, aspect, inside);
        FDrag.AddedPart = FAnimPolygons[0]->Count() != before;
    } else {
        SelectEx(FDrag.PressX, FDrag.PressY, x2, y2, vlspReplace, aspect, inside);
    }
    NPUnLockPaint();
    RedrawOutline();
    DoSelectionChanging();
}

void TVelbrinView::MouseSelectCircle(int32_t X, int32_t Y, plat::TShiftState Shift) {
    if (MouseMoveScroll(X, Y)) ClampToLayer(X, Y);
    TVLLayer* L = GetCurrentLayer();
    if (!L) return;
    TVLAnimPolygon* p = FAnimPolygons[0].get();
    int32_t px = FDrag.PressX, py = FDrag.PressY;
    // With a fixed size the centre follows the pointer, and X and Y are moved out by half the size
    // so that the distances below come out as the wanted radii.
    if (FSelectionAspectRatio == 0) {
        px = X;
        py = Y;
        X += VLRoundInt32(FixedSelectionWidth * FZX) / 2;
        Y += VLRoundInt32(FixedSelectionHeight * FZY) / 2;
    }
    EraseOutline();
    if (Shift.Contains(plat::ssShift) && MultipleSelections) {
        if (FDrag.AddedPart) p->RemoveLastPart();
        AddSelBreakEx();
        FDrag.AddedPart = true;
    } else {
        p->Clear();
    }
    const int32_t dx = std::abs(X - px), dy = std::abs(Y - py);
    int32_t rx = dx, ry = dy;
    // A ratio of -1 leaves the shape free unless Alt or SelectionKeepAspect asks for equal radii.
    // A positive ratio is height to width: distances of 80 and 60 with a ratio of 0.5 give radii
    // 80 and 40.
    if ((Shift.Contains(plat::ssAlt) || SelectionKeepAspect) && FSelectionAspectRatio == -1) {
        rx = ry = std::max(dx, dy);
    } else if (FSelectionAspectRatio > 0) {
        rx = std::max(dx, dy);
        ry = VLRoundInt32(rx * FSelectionAspectRatio);
    }
    const int32_t rxb = VLTruncInt32(rx * FIZX), ryb = VLTruncInt32(ry * FIZY);
    // About one point for each bitmap pixel along a circle of the smaller radius, but at least 50
    // so that small shapes stay round. Radii of 100 and 40 give 251 points; a smaller radius of 5
    // would give 31 and gets 50.
    const int32_t n = std::max(50, VLTruncInt32(std::min(rxb, ryb) * 2 * std::numbers::pi));
    const double cx = ConvXScr2Bmp(*L, px), cy = ConvYScr2Bmp(*L, py);
    const int32_t W = FBitmap->GetWidth(), H = FBitmap->GetHeight();
    for (int32_t h = 0; h < n; ++h) {
        const double a = 2 * std::numbers::pi * h / n;
        // Points beyond the bitmap are pulled to its edge, so a circle reaching over the border is
        // flattened there. The loop stops before a full turn and does not repeat the first point.
        AnimPolygonAddPtEx(p, std::min(std::max(0, VLRoundInt32(cx + std::cos(a) * rxb)), W),
                           std::min(std::max(0, VLRoundInt32(cy + std::sin(a) * ryb)), H));
    }
    ShowSelectionEx(true);
    DoSelectionChanging();
}

void TVelbrinView::EraseOutline() {
    const TVLAnimPolygon& p = *FAnimPolygons[0];
    const TVLLayer* L = GetCurrentLayer();
    if (!L || p.Count() == 0 || !HasParentWindow() || FPaintLock != 0) return;
    const int32_t cw = GetClientWidth(), ch = GetClientHeight();
    // The grips reach FGripSize around the corners; one more pixel for rounding.
    const int32_t m = FGripSize + 2;
    const int32_t l = ConvXBmp2Scr(*L, p.X1) - m, r = ConvXBmp2Scr(*L, p.X2) + m;
    const int32_t t = ConvYBmp2Scr(*L, p.Y1) - m, b = ConvYBmp2Scr(*L, p.Y2) + m;
    const auto copyBack = [&](int32_t L1, int32_t T1, int32_t R1, int32_t B1) {
        const plat::TRect c{std::max(L1, 0), std::max(T1, 0), std::min(R1, cw), std::min(B1, ch)};
        if (c.Right > c.Left && c.Bottom > c.Top) PaintRect(c);
    };
    // Only the frame is repainted if the box is large enough for the strips to leave something
    // out. With m at 5 each strip is 10 wide, so a box of 20 or less would be covered by two of
    // them anyway and is repainted whole.
    if (_IsRectangle(p.Points.data(), p.Count()) && r - l > 4 * m && b - t > 4 * m) {
        // A plain rectangle: its four edges.
        copyBack(l, t, r, t + 2 * m);
        copyBack(l, b - 2 * m, r, b);
        copyBack(l, t, l + 2 * m, b);
        copyBack(r - 2 * m, t, r, b);
    } else {
        copyBack(l, t, r, b);
    }
}

void TVelbrinView::PolyDraw1() {
    const TVLAnimPolygon& p = *FAnimPolygons[0];
    const TVLLayer* L = GetCurrentLayer();
    if (!FGesture.PolygonInProgress || FGesture.Lasso || p.Count() == 0 || !L || !HasParentWindow()) return;
    if (VLIsPolygonBreak(p.Points.back())) return;
    plat::TPaintCanvas* c = Canvas();
    if (!c) return;
    WipeRubberLine();
    const int32_t x2 = ConvXBmp2Scr(*L, p.Points.back().X), y2 = ConvYBmp2Scr(*L, p.Points.back().Y);
    // Inverting the pixels keeps the line visible on any image. The mode goes back to pmCopy
    // afterwards so that later drawing on this canvas is not inverted.
    c->Pen.Mode = plat::pmNot;
    c->Pen.Width = 1;
    c->Pen.Style = plat::psSolid;
    c->MoveTo(FDrag.RubberX, FDrag.RubberY);
    c->LineTo(x2, y2);
    c->Pen.Mode = plat::pmCopy;
    // The ends are remembered as drawn, since the pointer and the last corner may both have
    // changed by the time WipeRubberLine has to cover the line.
    FDrag.RubberDrawn = plat::TRect{FDrag.RubberX, FDrag.RubberY, x2, y2};
    FDrag.RubberShown = true;
}

void TVelbrinView::WipeRubberLine() {
    if (!FDrag.RubberShown) return;
    FDrag.RubberShown = false;
    const plat::TRect& r = FDrag.RubberDrawn;
    // The line's ends come in any order, hence the min and max. The box gets a margin of one
    // pixel, plus one because its right and bottom are exclusive: a line from 10 to 50 repaints 9
    // up to but not including 52.
    const plat::TRect box{std::max(std::min(r.Left, r.Right) - 1, 0), std::max(std::min(r.Top, r.Bottom) - 1, 0),
                          std::min(std::max(r.Left, r.Right) + 2, GetClientWidth()),
                          std::min(std::max(r.Top, r.Bottom) + 2, GetClientHeight())};
    if (box.Right <= box.Left || box.Bottom <= box.Top || !HasParentWindow()) return;
    PaintRect(box);
    // The repainted box may have taken part of the selection's outline with it.
    RedrawOutline();
}

// ---------------------------------------------------------------- automatic scrolling

bool TVelbrinView::MouseMoveScroll(int32_t X, int32_t Y) {
    // How far the pointer is outside the drawn image; only the sign matters below. With FOffX 0
    // and FDrawnW 400, X at 399 gives 0 and X at 420 gives 21.
    int32_t dx = 0, dy = 0;
    if (X < FOffX)
        dx = X - FOffX;
    else if (X > FOffX + FDrawnW - 1)
        dx = X - (FOffX + FDrawnW - 1);
    if (Y < FOffY)
        dy = Y - FOffY;
    else if (Y > FOffY + FDrawnH - 1)
        dy = Y - (FOffY + FDrawnH - 1);
    if (dx == 0 && dy == 0) return false;
    // The pointer stays where it is while the image scrolls under it, so the scrolling goes on
    // to the limit on that side: one step there, one repaint.
    int32_t maxX, maxY;
    GetMaxViewXY(maxX, maxY);
    const int32_t x0 = FViewX, y0 = FViewY;
    SetViewXY(dx < 0 ? 0 : dx > 0 ? maxX : FViewX, dy < 0 ? 0 : dy > 0 ? maxY : FViewY);
    // The distance is read back from the view, since it may already have been at its limit. The
    // result is true only if something moved, which tells callers to clamp their point again.
    const int32_t mx = FViewX - x0, my = FViewY - y0;
    if (mx == 0 && my == 0) return false;
    // The press point is tied to the image, so it travels with it and may leave the window: after
    // scrolling 120 to the right, a PressX of 50 becomes -70. A rectangle being drawn thus keeps
    // its starting corner.
    FDrag.PressX -= mx;
    FDrag.PressY -= my;
    SubMouseMoveScroll(mx, my);
    return true;
}

// Shifts the remembered pointer positions by the scrolled client pixels, so that the next
// difference includes the scroll. With the pointer resting at 300 and a scroll of 20, LastX
// becomes 280 and a dragged selection moves on by 20 client pixels.
void TVelbrinView::SubMouseMoveScroll(int32_t DX, int32_t DY) {
    FDrag.RubberX -= DX;
    FDrag.RubberY -= DY;
    FDrag.LastX -= DX;
    FDrag.LastY -= DY;
    FDrag.LastRawX -= DX;
    FDrag.LastRawY -= DY;
}

// ---------------------------------------------------------------- grips

TVLGrip TVelbrinView::GetGripAt(int32_t X, int32_t Y) {
    const TVLAnimPolygon& p = *FAnimPolygons[0];
    const TVLLayer* L = GetCurrentLayer();
    if (!L || !p.Enabled || !p.Grips || FGesture.RectangleInProgress) return vlNone;
    if (!_IsRectangle(p.Points.data(), p.Count())) return vlNone;
    for (int32_t i = 0; i < p.Count(); ++i) {
        const plat::TPoint& q = p.Points[static_cast<size_t>(i)];
        if (VLIsPolygonBreak(q)) continue;
        // The grip is the point's index plus one, so this relies on the rectangle's corners being
        // stored in the order of TVLGrip's first four values.
        if (std::abs(ConvXBmp2Scr(*L, q.X) - X) <= FGripSize && std::abs(ConvYBmp2Scr(*L, q.Y) - Y) <= FGripSize)
            return static_cast<TVLGrip>(i + 1);
    }
    const int32_t l = ConvXBmp2Scr(*L, p.X1), r = ConvXBmp2Scr(*L, p.X2);
    const int32_t t = ConvYBmp2Scr(*L, p.Y1), b = ConvYBmp2Scr(*L, p.Y2);
    const bool alongY = Y >= t && Y <= b, alongX = X >= l && X <= r;
    // The sides come after the corners, so a corner wins where both match. A side at 100 is caught
    // from 98 to 102.
    if (alongY && std::abs(X - l) < 3) return vlLeftSide;
    if (alongY && std::abs(X - r) < 3) return vlRightSide;
    if (alongX && std::abs(Y - t) < 3) return vlTopSide;
    if (alongX && std::abs(Y - b) < 3) return vlBottomSide;
    return vlNone;
}

TVLGrip TVelbrinView::GetResizingGrip(int32_t X, int32_t Y, plat::TShiftState Shift) {
    // Shift is for adding a part, so a press on a grip then begins a new rectangle instead of
    // resizing the old one.
    return Shift.Contains(plat::ssShift) ? vlNone : GetGripAt(X, Y);
}

int32_t TVelbrinView::GetMovingGrip(int32_t X, int32_t Y, plat::TShiftState Shift) {
    const TVLLayer* L = GetCurrentLayer();
    if (!L || Shift.Contains(plat::ssShift) || !FSelectionExists || FSelMask->IsEmpty()) return -1;
    const TVLSelectionGesture& g = FGesture;
    if (g.RectangleInProgress || g.PolygonInProgress || g.CircleInProgress) return -1;
    if (!FSelMask->IsPointInside(ConvXScr2Bmp(*L, X), ConvYScr2Bmp(*L, Y))) return -1;
    // There is a single moving grip, 0, for the whole selection; callers test for 0 or more, and
    // -1 means that a press here does not move it.
    return FSelectionOptions.Contains(vlsoMoveable) ? 0 : -1;
}

void TVelbrinView::MouseResizeLayer(int32_t X, int32_t Y, bool KeepAspect) {
    TVLLayer* L = GetCurrentLayer();
    // The bitmap's width is the divisor of the ratio below.
    if (!L || L->Bitmap->GetWidth() < 1) return;
    // The sums are done in 64 bits so that positions and sizes near the 32-bit limits cannot
    // overflow before they are clamped.
    const int64_t w = L->GetWidth(), h = L->GetHeight();
    int64_t bx = XScr2Bmp(X), by = YScr2Bmp(Y);
    const int64_t lbx = XScr2Bmp(FDrag.LastRawX), lby = YScr2Bmp(FDrag.LastRawY);
    const plat::TRect& b0 = FDrag.LayerBox0;
    const double r = static_cast<double>(L->Bitmap->GetHeight()) / L->Bitmap->GetWidth();
    int32_t grip = FDrag.LayerGrip;
    // One coordinate is derived from the other by the bitmap's ratio, and a side is then handled
    // as a corner: 5 as 4, 6 as 3, 7 as 1 and 8 as 3. For a 200 by 100 bitmap the ratio is 0.5, so
    // grip 3 dragged 100 to the right of the box's left side puts the bottom 50 below its top.
    if (KeepAspect) {
        switch (grip) {
            case 2: by = YScr2Bmp(b0.Top + VLTruncInt32(r * (b0.Right - X))); break;
            case 4:
            case 5:
                by = YScr2Bmp(b0.Bottom + VLTruncInt32(r * (b0.Left - X)));
                grip = 4;
                break;
            case 1:
            case 3:
            case 6:
                by = YScr2Bmp(b0.Top + VLTruncInt32(r * (X - b0.Left)));
                if (grip == 6) grip = 3;
                break;
            case 7:
            case 8:
                bx = XScr2Bmp(b0.Left + VLTruncInt32((Y - b0.Top) / r));
                grip = grip == 7 ? 1 : 3;
                break;
            default: break;
        }
    }
    const int64_t px = L->PosX, py = L->PosY;
    const auto atLeast1 = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 1, INT32_MAX)); };
    const auto fit = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    int32_t nw = static_cast<int32_t>(w), nh = static_cast<int32_t>(h);
    switch (grip) {
        case 1:
            // Moving the left or top edge must keep the opposite one in place: at position 50 with
            // width 100, dragging to 70 gives width 80, and the right edge stays at 150. Once the
            // size is down to 1 the position is left alone, so the layer is not pushed along by a
            // pointer that has crossed it.
            nw = atLeast1(px + w - bx);
            nh = atLeast1(py + h - by);
            if (nw > 1) L->PosX = fit(bx);
            if (nh > 1) L->PosY = fit(by);
            break;
        case 2:
            nw = atLeast1(bx - px);
            nh = atLeast1(py + h - by);
            if (nh > 1) L->PosY = fit(by);
            break;
        case 3:
            nw = atLeast1(bx - XScr2Bmp(b0.Left));
            nh = atLeast1(by - YScr2Bmp(b0.Top));
            break;
        case 4:
            nw = atLeast1(px + w - bx);
            nh = atLeast1(by - YScr2Bmp(b0.Top));
            if (nw > 1) L->PosX = fit(bx);
            break;
        case 5:
            // This side moves by the pointer's step since the last move, not to the pointer
            // itself, so the offset at which it was grabbed is kept.
            nw = atLeast1(w + lbx - bx);
            if (nw > 1) L->PosX = fit(px + bx - lbx);
            break;
        case 6: nw = atLeast1(bx - XScr2Bmp(b0.Left)); break;
        case 7:
            nh = atLeast1(py + h - by);
            if (nh > 1) L->PosY = fit(by);
            break;
        case 8: nh = atLeast1(h + by - lby); break;
        default: return;
    }
    // Only the layer's displayed size changes; its bitmap keeps its pixels, so the ratio above
    // stays the same through the whole drag.
    L->Width = nw;
    L->Height = nh;
}

// ---------------------------------------------------------------- events

void TVelbrinView::DoMouseInResizingGrip(TVLGrip Grip) {
    if (OnMouseInResizingGrip) OnMouseInResizingGrip(static_cast<TVLView*>(this), Grip);
}

void TVelbrinView::DoMouseInSel() {
    if (OnMouseInSel) OnMouseInSel(static_cast<TVLView*>(this));
}

}  // namespace velbrin
