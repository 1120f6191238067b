// The single-image view's selection: the outline polygons, the selection calls that shape the
// outline and the mask, the selection's extent, depth and intensity, the selection events, and
// the layer made from a selection.
#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlgeometry.h"
#include "imaging/core/vlmath.h"
#include "imaging/proc/vlgaussblur.h"
#include "imaging/proc/vlmagicwand.h"
#include "imaging/view/velbrinview.h"

namespace velbrin {

namespace {

// Keeps a selection in two forms: an outline, the polygon at index 0 of FAnimPolygons in bitmap
// coordinates, and a pixel mask, FSelMask. The shape calls convert their input from the selection
// base, start a new or added part, and add clamped points to the outline; EndSelect then draws the
// outline into the mask and ends the selection if nothing is covered. The non-inclusive wand modes
// and feathering write the mask directly and leave no outline behind. During a mouse gesture the
// mask can lag, so the extent getters read the outline until the gesture state says otherwise.
// Outline right and bottom edges are exclusive, those of the mask inclusive.
int32_t Clamp64(int64_t V, int32_t Lo, int32_t Hi) {
    return static_cast<int32_t>(std::clamp<int64_t>(V, Lo, std::max(Lo, Hi)));
}

// Caps on the points a rounded corner or an ellipse adds, so that a huge radius stays cheap.
constexpr int64_t kMaxRoundCornerPoints = 4096;
constexpr int64_t kMaxEllipsePoints = 1 << 16;

// From V, steps by Dir until Outside(V) is false (Outside must turn false only once along the
// way); gallops, then bisects, so that a far start costs no more than a few dozen tests.
template <typename F>
int64_t StepUntilInside(int64_t V, int64_t Dir, F Outside) {
    // With V = -10, Dir = 1 and "below 0" as outside, the tests hit -9, -8, -6, -2 and then 6;
    // bisecting between -2 and 6 gives 0.
    if (!Outside(V)) return V;
    int64_t step = 1, last = V;
    while (step < (int64_t(1) << 40)) {
        const int64_t next = V + Dir * step;
        if (!Outside(next)) {
            // Between last (outside) and next (inside).
            int64_t lo = last, hi = next;
            // Multiplying by Dir keeps the distance positive when the search runs downwards, where
            // hi lies below lo.
            while ((hi - lo) * Dir > 1) {
                const int64_t mid = lo + (hi - lo) / 2;
                if (Outside(mid))
                    lo = mid;
                else
                    hi = mid;
            }
            return hi;
        }
        last = next;
        step *= 2;
    }
    // No inside value turned up within the largest step, so the start comes back unchanged and the
    // caller has to cope with a value that is still outside.
    return V;
}

bool IsLeftGrip(TVLGrip G) { return G == vlTopLeft || G == vlBottomLeft || G == vlLeftSide; }
bool IsRightGrip(TVLGrip G) { return G == vlTopRight || G == vlBottomRight || G == vlRightSide; }
bool IsTopGrip(TVLGrip G) { return G == vlTopLeft || G == vlTopRight || G == vlTopSide; }
bool IsBottomGrip(TVLGrip G) { return G == vlBottomRight || G == vlBottomLeft || G == vlBottomSide; }

// Swaps the base of the view for the time an event handler runs, also when it throws.
class TSwappedBase {
public:
    // Swapping is its own inverse, so the same call in the destructor restores the base. Copying
    // is deleted because a second destructor would swap once more.
    explicit TSwappedBase(TVelbrinView& View) : FView(View) { FView.SwapSelectionBase(); }
    ~TSwappedBase() { FView.SwapSelectionBase(); }
    TSwappedBase(const TSwappedBase&) = delete;
    TSwappedBase& operator=(const TSwappedBase&) = delete;

private:
    TVelbrinView& FView;
};

}  // namespace

// ---------------------------------------------------------------- helpers

void TVelbrinView::ConvSelPoint(int32_t& x, int32_t& y) {
    // Points are already in bitmap coordinates unless the base is the client area. Without a
    // current layer that has a bitmap there is nothing to convert by, and the point stays as
    // given.
    if (FSelectionBase != vlsbClientArea) return;
    TVLLayer* L = GetCurrentLayer();
    if (!L || !L->Bitmap) return;
    x = ConvXScr2Bmp(*L, x);
    y = ConvYScr2Bmp(*L, y);
}

// Scales a size by the zoom alone, with no layer or scroll offset: 50 client pixels at a zoom of
// 200 percent become 25 bitmap pixels.
void TVelbrinView::ConvSelSize(int32_t& w, int32_t& h) {
    if (FSelectionBase != vlsbClientArea) return;
    w = VLTruncInt32(w * 100.0 / FZoomX);
    h = VLTruncInt32(h * 100.0 / FZoomY);
}

// Marks the buffer invalid before painting. Changes that touch the outline alone call Paint
// directly and keep the buffer.
void TVelbrinView::RecomposeAndPaint() {
    FBufferInvalid = true;
    Paint();
}

// Adding to an outline that has points opens a new part after a break; in the other cases the
// outline starts empty. The mask is emptied for a replace alone, so an added shape keeps a mask
// that was made without an outline, as by the wand.
void TVelbrinView::StartSelectionPart(TVLSelOp Op) {
    TVLAnimPolygon* p = FAnimPolygons[0].get();
    if (Op == vlspAdd && p->Count() > 0)
        AnimPolygonAddBreak(p);
    else
        AnimPolygonClear(p);
    if (Op == vlspReplace) FSelMask->Empty();
}

// Makes the mask match the bitmap's size and FMaskDepth. When all three already agree it returns
// early, which is what lets a selection survive repeated calls.
void TVelbrinView::SyncSelectionMask() {
    if (!FSelMask || !FBitmap) return;
    const int32_t w = FBitmap->GetWidth(), h = FBitmap->GetHeight();
    if (FSelMask->Width() == w && FSelMask->Height() == h && FSelMask->BitsPerPixel() == FMaskDepth) return;
    // A mask made anew cannot keep what was selected: the selection ends with it.
    if (FSelectionExists) {
        FSelectionExists = false;
        FAnimPolygons[0]->Enabled = false;
        FAnimPolygons[0]->Clear();
        FGesture = TVLSelectionGesture{};
    }
    try {
        FSelMask->AllocateBits(w, h, FMaskDepth);
    } catch (...) {
        // Too large to select in: the view still shows the image.
        FSelMask->FreeBits();
    }
}

bool TVelbrinView::AnimatedPolygonEnabled() const {
    return std::any_of(FAnimPolygons.begin(), FAnimPolygons.end(),
                       [](const std::unique_ptr<TVLAnimPolygon>& p) { return p->Enabled && p->Animated; });
}

// ---------------------------------------------------------------- outline polygons

TVLAnimPolygon* TVelbrinView::AnimPolygonNew(plat::TColor Color1, plat::TColor Color2, bool Animated, bool Grips) {
    // The view owns the polygon through FAnimPolygons; the returned pointer is borrowed and ends
    // with AnimPolygonDel. Since the vector holds unique_ptrs, adding more polygons does not move
    // the existing ones.
    auto p = std::make_unique<TVLAnimPolygon>();
    p->Color1 = Color1;
    p->Color2 = Color2;
    p->Animated = Animated;
    p->Grips = Grips;
    p->Canvas = Canvas();
    FAnimPolygons.push_back(std::move(p));
    if (Animated && HasParentWindow()) FTimer->SetEnabled(true);
    return FAnimPolygons.back().get();
}

void TVelbrinView::AnimPolygonDel(TVLAnimPolygon* Polygon) {
    if (!Polygon || Polygon == FAnimPolygons[0].get()) return;  // the selection polygon stays
    auto it = std::find_if(FAnimPolygons.begin(), FAnimPolygons.end(),
                           [Polygon](const std::unique_ptr<TVLAnimPolygon>& p) { return p.get() == Polygon; });
    if (it == FAnimPolygons.end()) return;
    FAnimPolygons.erase(it);
    // The timer also serves the filter delay, the outline pause and a deferred composition, so it
    // stops when none of these and no animated outline needs it. The test has to follow the erase,
    // or the deleted polygon would still count.
    if (!AnimatedPolygonEnabled() && FFilterDelay <= 0 && FOutlinePause <= 0 && !FCompositionDeferred)
        FTimer->SetEnabled(false);
    if (FPaintLock == 0) RecomposeAndPaint();
}

void TVelbrinView::AnimPolygonClear(TVLAnimPolygon* Polygon) {
    if (!Polygon) return;
    Polygon->Clear();
    if (FPaintLock == 0) Paint();
}

void TVelbrinView::AnimPolygonAddPt(TVLAnimPolygon* Polygon, int32_t x, int32_t y) {
    AnimPolygonAddPtEx(Polygon, x, y);
    if (FPaintLock == 0) Paint();
}

// Adds a point without painting, which lets the shape calls add thousands of points cheaply. A
// point on the selection polygon also marks the selection as existing, before the mask holds
// anything.
void TVelbrinView::AnimPolygonAddPtEx(TVLAnimPolygon* Polygon, int32_t x, int32_t y) {
    if (!Polygon) return;
    Polygon->AddPoint(x, y);
    if (Polygon == FAnimPolygons[0].get()) FSelectionExists = true;
}

void TVelbrinView::AnimPolygonAddBreak(TVLAnimPolygon* Polygon) {
    if (Polygon) Polygon->AddBreak();
}

void TVelbrinView::AnimPolygonRemoveLast(TVLAnimPolygon* Polygon) {
    if (!Polygon) return;
    Polygon->RemoveLastPart();
    // When the last part has gone, AnimPolygonClear does the painting and respects FPaintLock;
    // otherwise the remaining parts are composed again.
    if (Polygon->Count() == 0)
        AnimPolygonClear(Polygon);
    else
        RecomposeAndPaint();
}

void TVelbrinView::AnimPolygonRemoveLastPoint(TVLAnimPolygon* Polygon) {
    if (Polygon) Polygon->RemoveLastPoint();
}

void TVelbrinView::AnimPolygonEnabled(TVLAnimPolygon* Polygon, bool Value) {
    if (!Polygon) return;
    Polygon->Enabled = Value;
    if (Value) {
        if (Polygon->Animated && HasParentWindow()) FTimer->SetEnabled(true);
        RedrawOutline();
    } else if (FPaintLock == 0) {
        Paint();  // the window shows the buffer again, without this outline
    }
}

void TVelbrinView::AnimPolygonMove(TVLAnimPolygon* Polygon, int32_t dx, int32_t dy, int32_t Width, int32_t Height,
                                   bool Cut) {
    if (!Polygon || (dx == 0 && dy == 0)) return;
    // The paint has to come before the move. The outline at its new place is not drawn here;
    // SelectMoveEx does that with RedrawOutline.
    if (FPaintLock == 0) Paint();  // the outline at its old place goes
    Polygon->Move(dx, dy, Width, Height, Cut);
}

void TVelbrinView::DoOnDrawPolygon(TVLAnimPolygon* Polygon, int32_t Point, plat::TPaintCanvas* Canvas, int32_t X,
                                   int32_t Y) {
    if (OnDrawPolygon) OnDrawPolygon(static_cast<TVLView*>(this), Polygon, Point, Canvas, X, Y);
}

// Points into the outline's own storage, or is null when there are no points. Adding or clearing
// points can invalidate it, so fetch it again after a change.
const plat::TPoint* TVelbrinView::GetPolySelArray() {
    const auto& pts = FAnimPolygons[0]->Points;
    return pts.empty() ? nullptr : pts.data();
}

int32_t TVelbrinView::GetPolySelCount() { return FAnimPolygons[0]->Count(); }

plat::TPoint TVelbrinView::GetPolySel(int32_t I) {
    const auto& pts = FAnimPolygons[0]->Points;
    // An index out of range gives (0, 0), which may also be a real corner; compare with
    // GetPolySelCount to tell them apart.
    if (I < 0 || I >= static_cast<int32_t>(pts.size())) return {0, 0};
    return pts[static_cast<size_t>(I)];
}

// ---------------------------------------------------------------- selection calls

void TVelbrinView::Select(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TVLSelOp Op) {
    // A rectangle without width or height is ignored and leaves the present selection as it was,
    // even for a replace.
    if (x1 == x2 || y1 == y2) return;
    SelectEx(x1, y1, x2, y2, Op, false, false);
    if (Op == vlspReplace) FSelMask->Empty();
    EndSelect();
    RecomposeAndPaint();
}

// Builds the rectangle's outline but does not fill the mask; Select does that afterwards with
// EndSelect. Corners may come in any order, since the aspect and shift steps work on the start and
// end points before they are sorted.
void TVelbrinView::SelectEx(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TVLSelOp Op, bool Aspect, bool Shift) {
    if (x1 == x2 || y1 == y2) return;
    ConvSelPoint(x1, y1);
    ConvSelPoint(x2, y2);
    FSelectionExists = true;
    StartSelectionPart(Op);
    const int32_t W = FBitmap->GetWidth(), H = FBitmap->GetHeight();
    // Works in 64 bits so that differences and shifts of extreme coordinates cannot overflow
    // before the clamp.
    int64_t X1 = x1, Y1 = y1, X2 = x2, Y2 = y2;
    const double ratio = FSelectionAspectRatio;
    // The ratio is height over width. A ratio of -1 together with Aspect makes the height equal
    // the width; a positive ratio applies even when Aspect is false.
    if (Aspect && ratio == -1) {
        Y2 = Y1 + (X2 - X1);
    } else if (ratio > 0) {
        // With ratio 0.5, X1 = 10, Y1 = 20 and X2 = 110, Y2 becomes 70. If H is 60, X2 shrinks to
        // (60 - 20 - 1 + 5) / 0.5 = 88, and the clamp below brings Y2 to 60.
        Y2 = VLRoundInt32(static_cast<double>(X2 - X1) * ratio) + Y1;
        if (Y2 >= H)
            X2 = VLRoundInt32((H - Y1 - 1 + X1 * ratio) / ratio);
        else if (Y2 < 0)
            X2 = VLRoundInt32((X1 * ratio - Y1) / ratio);
    }
    // Slides the rectangle back into the image at its full size instead of cutting it: X from -5
    // to 15 becomes 0 to 20.
    if (Shift) {
        if (X1 < 0) {
            X2 -= X1;
            X1 = 0;
        }
        if (Y1 < 0) {
            Y2 -= Y1;
            Y1 = 0;
        }
        if (X2 >= W) {
            X1 -= X2 - (W - 1);
            X2 = W - 1;
        }
        if (Y2 >= H) {
            Y1 -= Y2 - (H - 1);
            Y2 = H - 1;
        }
    }
    if (X1 > X2) std::swap(X1, X2);
    if (Y1 > Y2) std::swap(Y1, Y2);
    // Left and top stop at the last pixel, while right and bottom may reach W and H because those
    // edges are exclusive; a rectangle outside the image still covers at least one pixel.
    const int32_t l = Clamp64(X1, 0, W - 1), t = Clamp64(Y1, 0, H - 1);
    const int32_t r = Clamp64(X2, 0, W), b = Clamp64(Y2, 0, H);
    TVLAnimPolygon* p = FAnimPolygons[0].get();
    AnimPolygonAddPtEx(p, l, t);
    AnimPolygonAddPtEx(p, r, t);
    AnimPolygonAddPtEx(p, r, b);
    AnimPolygonAddPtEx(p, l, b);
    ShowSelectionEx(true);
}

// x and y are the centre, w and h the full width and height. Sizes that are not positive after
// conversion are ignored before the old selection is touched.
void TVelbrinView::SelectEllipse(int32_t x, int32_t y, int32_t w, int32_t h, TVLSelOp Op) {
    ConvSelPoint(x, y);
    ConvSelSize(w, h);
    if (w <= 0 || h <= 0) return;
    FSelectionExists = true;
    StartSelectionPart(Op);
    const int32_t W = FBitmap->GetWidth(), H = FBitmap->GetHeight();
    const int32_t a = w / 2, b = h / 2;
    // Takes roughly one point for every 4 pixels around a circle of the smaller half axis: w = h =
    // 100 gives 314 / 4 = 78 points. The lower bound of 3 keeps a very thin ellipse a polygon.
    const int64_t n =
        std::clamp<int64_t>(static_cast<int64_t>(std::min(a, b) * 2 * std::numbers::pi) / 4, 3, kMaxEllipsePoints);
    TVLAnimPolygon* p = FAnimPolygons[0].get();
    for (int64_t i = 0; i < n; ++i) {
        const double t = 2 * std::numbers::pi / static_cast<double>(n) * static_cast<double>(i);
        AnimPolygonAddPtEx(p, Clamp64(VLRoundInt32(std::cos(t) * a + x), 0, W),
                           Clamp64(VLRoundInt32(std::sin(t) * b + y), 0, H));
    }
    if (Op == vlspReplace) FSelMask->Empty();
    EndSelect();
    RecomposeAndPaint();
    ShowSelectionEx(true);
}

void TVelbrinView::SelectRoundRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t rw, int32_t rh,
                                   TVLSelOp Op) {
    ConvSelPoint(x1, y1);
    ConvSelPoint(x2, y2);
    ConvSelSize(rw, rh);
    FSelectionExists = true;
    StartSelectionPart(Op);
    const int32_t W = FBitmap->GetWidth(), H = FBitmap->GetHeight();
    const int32_t L = x1, T = y1, R = x2, B = y2;
    // The product is taken in 64 bits before the cap; radii of 10 by 10 ask for 100 steps per
    // corner.
    const int32_t n = static_cast<int32_t>(std::clamp<int64_t>(int64_t(rw) * rh, 0, kMaxRoundCornerPoints));
    struct TCorner {
        plat::TPoint P0, P1, P2, P3;
        bool Reversed;
    };
    // Each curve runs from a vertical side to a horizontal one. Reversing the second and fourth
    // makes the four join into one loop: top left, top right, bottom right, bottom left. Without
    // that the outline would cross itself.
    const TCorner corners[4] = {
        {{L, T + rh}, {L, T}, {L + rw, T}, {L + rw, T}, false},
        {{R, T + rh}, {R, T}, {R - rw, T}, {R - rw, T}, true},
        {{R, B - rh}, {R, B}, {R - rw, B}, {R - rw, B}, false},
        {{L, B - rh}, {L, B}, {L + rw, B}, {L + rw, B}, true},
    };
    TVLAnimPolygon* p = FAnimPolygons[0].get();
    std::vector<plat::TPoint> curve;
    for (const TCorner& c : corners) {
        VLBezier2D4Controls(c.P0, c.P1, c.P2, c.P3, curve, n);
        if (c.Reversed) std::reverse(curve.begin(), curve.end());
        for (const plat::TPoint& q : curve) AnimPolygonAddPtEx(p, Clamp64(q.X, 0, W), Clamp64(q.Y, 0, H));
    }
    if (Op == vlspReplace) FSelMask->Empty();
    EndSelect();
    RecomposeAndPaint();
    ShowSelectionEx(true);
}

// For a mask that was written directly: its bounds are computed again first, and whether a
// selection exists follows from them. The outline is not touched.
void TVelbrinView::SelectCustom() {
    FSelMask->SyncRect();
    FSelectionExists = !FSelMask->IsEmpty();
    ShowSelectionEx(true);
    RecomposeAndPaint();
}

void TVelbrinView::SelectMagicWand(int32_t x, int32_t y, TVLSelOp Op) {
    ConvSelPoint(x, y);
    const int32_t W = FBitmap->GetWidth(), H = FBitmap->GetHeight();
    if (x < 0 || y < 0 || x > W || y > H) return;
    // The inclusive mode yields an outline that goes through EndSelect like any other shape. An
    // empty result leaves the earlier selection alone.
    if (MagicWandMode == vlwInclusive) {
        const std::vector<plat::TPoint> outline =
            _MakeMagicWandPoints(*FBitmap, x, y, MagicWandMaxFilter, MagicWandTolerance);
        if (!outline.empty()) {
            FSelectionExists = true;
            TVLAnimPolygon* p = FAnimPolygons[0].get();
            if (Op == vlspAdd && p->Count() > 0) {
                AnimPolygonAddBreak(p);
            } else {
                FSelMask->Empty();
                AnimPolygonClear(p);
            }
            for (const plat::TPoint& q : outline) AnimPolygonAddPtEx(p, Clamp64(q.X, 0, W), Clamp64(q.Y, 0, H));
            if (Op == vlspReplace) FSelMask->Empty();
            EndSelect();
            ShowSelectionEx(true);
        }
    } else {
        if (Op == vlspReplace) {
            FSelMask->Empty();
            // An outline left from an earlier selection would come back with the next EndSelect.
            AnimPolygonClear(FAnimPolygons[0].get());
        }
        // These modes write FSelIntensity pixels straight into the mask, so no EndSelect follows
        // and the existence of a selection is read back from the mask.
        if (MagicWandMode == vlwExclusive)
            _MakeMagicWandPointsEx(*FBitmap, x, y, MagicWandMaxFilter, MagicWandTolerance, *FSelMask, FSelIntensity);
        else
            _MakeMagicWandPointsEx2(*FBitmap, x, y, MagicWandTolerance, *FSelMask, FSelIntensity);
        FSelectionExists = !FSelMask->IsEmpty();
        ShowSelectionEx(true);
    }
    RecomposeAndPaint();
}

void TVelbrinView::AddSelPoint(int32_t x, int32_t y) {
    AddSelPointEx(x, y);
    RecomposeAndPaint();
}

void TVelbrinView::AddSelPointEx(int32_t x, int32_t y) {
    if (FSelectionBase == vlsbClientArea) {
        ConvSelPoint(x, y);
        // Clamps to the width and height rather than to the last pixel, so a polygon can reach the
        // exclusive right and bottom edges. Points given in bitmap coordinates are taken as they
        // are.
        x = std::clamp(x, 0, std::max(FBitmap->GetWidth(), 0));
        y = std::clamp(y, 0, std::max(FBitmap->GetHeight(), 0));
    }
    AnimPolygonAddPt(FAnimPolygons[0].get(), x, y);
    ShowSelectionEx(true);
}

void TVelbrinView::AddSelBreakEx() {
    TVLAnimPolygon* p = FAnimPolygons[0].get();
    if (p->Count() > 0) AnimPolygonAddBreak(p);
}

// Drops outline, mask and gesture state together, so that a later EndSelect has nothing to draw
// and the extent getters do not follow an abandoned drag.
void TVelbrinView::DeSelect() {
    if (FSelectionExists) {
        FSelectionExists = false;
        HideSelectionEx(true);
    }
    FAnimPolygons[0]->Clear();
    FSelMask->Empty();
    FGesture = TVLSelectionGesture{};
    Update();
}

// Closes a polygon drawn point by point; a lasso is left alone. The mask is kept only when adding
// with MultipleSelections on, and EndSelect then draws over it.
void TVelbrinView::DoDoubleClickEx(bool Add) {
    if (!FGesture.PolygonInProgress || FGesture.Lasso) return;
    AnimPolygonRemoveLastPoint(FAnimPolygons[0].get());
    if (!(Add && MultipleSelections)) FSelMask->Empty();
    EndSelect();
    Update();
    // Cleared before the change event, so that a handler asking for the extent is no longer sent
    // to the outline on account of this polygon.
    FGesture.PolygonInProgress = false;
    DoSelectionChange();
}

// Moves the dragged edges of a rectangular outline to the client point X, Y and returns the grip
// to go on with. Other shapes are left alone. The mask is not updated here; EndSelect has to
// follow when the drag ends.
TVLGrip TVelbrinView::SelectResizeEx(TVLGrip Grip, int32_t X, int32_t Y, bool KeepAspect) {
    TVLAnimPolygon* p = FAnimPolygons[0].get();
    if (!_IsRectangle(GetPolySelArray(), p->Count())) return Grip;
    TVLLayer* L = GetCurrentLayer();
    if (!L || !L->Bitmap) return Grip;
    const int32_t W = FBitmap->GetWidth(), H = FBitmap->GetHeight();
    int64_t x = ConvXScr2Bmp(*L, X), y = ConvYScr2Bmp(*L, Y);
    TVLGrip g = Grip;
    double r = 1;
    if (KeepAspect) {
        const TVLSelectionGesture& s = FGesture;
        if (int64_t(s.Y2s) - s.Y1s + 1 == 0) return Grip;
        // r is width over height, the inverse of FSelectionAspectRatio. Without a set ratio it
        // comes from the rectangle in the gesture state, whose edges are inclusive: 0 to 99 by 0
        // to 49 gives 100 / 50 = 2.
        r = FSelectionAspectRatio > 0 ? 1 / FSelectionAspectRatio
                                      : (double(s.X2s) - s.X1s + 1) / (double(s.Y2s) - s.Y1s + 1);
        if (!std::isfinite(r) || r <= 0) return Grip;
        // Gives the y that fits an x, holding the opposite corner in place. For that 100 by 50
        // rectangle, dragging the bottom right corner to x = 199 gives -1 + 200 / 2 = 99.
        const auto yOf = [&](TVLGrip G, int64_t v) -> int64_t {
            switch (G) {
                case vlTopLeft: return VLRoundInt32(s.Y2s + 1 + (v - s.X2s - 1) / r);
                case vlTopRight: return VLRoundInt32(s.Y2s + (s.X1s - v - 1) / r);
                case vlBottomRight: return VLRoundInt32(s.Y1s - 1 + (v - s.X1s + 1) / r);
                default: return VLRoundInt32(s.Y1s + 1 + (s.X2s - v + 1) / r);  // vlBottomLeft
            }
        };
        // Keeping the ratio changes both axes, so a side grip is worked as a corner through g:
        // left and top as top left, right and bottom as bottom right. The result still starts from
        // the original Grip.
        switch (Grip) {
            case vlTopLeft:
            case vlLeftSide:
                // Moves x to the right until the matching y is no longer above the image; clamping
                // y alone would break the ratio.
                x = StepUntilInside(x, 1, [&](int64_t v) { return yOf(vlTopLeft, v) < 0; });
                y = yOf(vlTopLeft, x);
                g = vlTopLeft;
                break;
            case vlTopRight:
                x = StepUntilInside(x, -1, [&](int64_t v) { return yOf(vlTopRight, v) < 0; });
                y = yOf(vlTopRight, x);
                break;
            case vlBottomRight:
            case vlRightSide:
                y = yOf(vlBottomRight, x);
                g = vlBottomRight;
                break;
            case vlBottomLeft:
                x = StepUntilInside(x, 1, [&](int64_t v) { return yOf(vlBottomLeft, v) > H; });
                y = yOf(vlBottomLeft, x);
                break;
            case vlTopSide: {
                const auto xOf = [&](int64_t v) -> int64_t { return VLRoundInt32(s.X2s + 1 + r * (v - s.Y2s - 1)); };
                y = StepUntilInside(y, 1, [&](int64_t v) { return xOf(v) < 0; });
                x = xOf(y);
                g = vlTopLeft;
                break;
            }
            case vlBottomSide: {
                const auto xOf = [&](int64_t v) -> int64_t { return VLRoundInt32(s.X1s - 1 + r * (v - s.Y1s + 1)); };
                y = StepUntilInside(y, -1, [&](int64_t v) { return xOf(v) > W; });
                x = xOf(y);
                g = vlBottomRight;
                break;
            }
            default: break;
        }
    }
    // The pointer names the last pixel inside, while the outline's right and bottom edges are
    // exclusive: pixel 99 means edge 100.
    if (IsRightGrip(g)) ++x;
    if (IsBottomGrip(g)) ++y;
    int64_t x1 = p->X1, y1 = p->Y1, x2 = p->X2, y2 = p->Y2;
    // An edge dragged onto the opposite one is moved one pixel further, so the rectangle does not
    // collapse to nothing.
    if (IsLeftGrip(g)) x1 = x == x2 ? x - 1 : x;
    if (IsRightGrip(g)) x2 = x == x1 ? x + 1 : x;
    if (IsTopGrip(g)) y1 = y == y2 ? y - 1 : y;
    if (IsBottomGrip(g)) y2 = y == y1 ? y + 1 : y;
    // The grip follows the dragged edge across the opposite one.
    TVLGrip result = Grip;
    if (x1 > x2) {
        // Both tables are indexed by the grip's value, so they depend on the order of TVLGrip. A
        // top left grip dragged across both edges becomes top right here and bottom right in the
        // next step.
        static constexpr TVLGrip swapX[9] = {vlNone,      vlTopRight, vlTopLeft, vlBottomLeft, vlBottomRight,
                                             vlRightSide, vlLeftSide, vlTopSide, vlBottomSide};
        result = swapX[result];
    }
    if (y1 > y2) {
        static constexpr TVLGrip swapY[9] = {vlNone,     vlBottomLeft, vlBottomRight, vlTopRight, vlTopLeft,
                                             vlLeftSide, vlRightSide,  vlBottomSide,  vlTopSide};
        result = swapY[result];
    }
    // The old edges were copied above because the outline is emptied here; the four new points
    // rebuild it.
    AnimPolygonClear(p);
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    if (KeepAspect) {
        // Edges past the image are brought back by changing the other axis, one limit at a time in
        // this order. With H = 100, y1 = 0 and c = 0.5, x2 becomes x1 + 198, and the clamp then
        // cuts y2 to 100.
        const double c = 1 / r;
        if (y2 >= H)
            x2 = VLRoundInt32(x1 + (H - 1 - y1) / c);
        else if (y1 < 0)
            x1 = VLRoundInt32(x2 - y2 / c);
        else if (x2 >= W)
            y2 = VLRoundInt32((W - 1 - x1) * c + y1);
        else if (x1 < 0)
            y1 = VLRoundInt32(y2 - x2 * c);
    }
    int32_t l = Clamp64(x1, 0, W), t = Clamp64(y1, 0, H), rr = Clamp64(x2, 0, W), b = Clamp64(y2, 0, H);
    if (l > rr) std::swap(l, rr);
    if (t > b) std::swap(t, b);
    AnimPolygonAddPtEx(p, l, t);
    AnimPolygonAddPtEx(p, rr, t);
    AnimPolygonAddPtEx(p, rr, b);
    AnimPolygonAddPtEx(p, l, b);
    ShowSelectionEx(true);
    return result;
}

// A rectangle is moved as an outline alone, while other shapes also move their mask pixels, which
// may have no outline to be rebuilt from. Grip is handed back unchanged.
int32_t TVelbrinView::SelectMoveEx(int32_t Grip, int32_t dx, int32_t dy, bool CutBorders) {
    TVLAnimPolygon* p = FAnimPolygons[0].get();
    FGesture.MovingRectangle = _IsRectangle(GetPolySelArray(), p->Count());
    if (FGesture.MovingRectangle)
        FSelMask->Empty();  // made again from the outline at the end
    else
        FSelMask->TranslateBitmap(dx, dy, CutBorders);
    // For a rectangle the mask is already empty here even when nothing moves, so EndSelect is
    // needed in that case too.
    if (dx == 0 && dy == 0) return Grip;
    AnimPolygonMove(p, dx, dy, FBitmap->GetWidth(), FBitmap->GetHeight(), CutBorders);
    RedrawOutline();
    return Grip;
}

void TVelbrinView::MoveSelection(int32_t dx, int32_t dy) {
    // Not a gesture: the moving-rectangle state is the mouse's and stays as it was.
    const bool moving = FGesture.MovingRectangle;
    SelectMoveEx(0, dx, dy, FSelectionOptions.Contains(vlsoCutBorders));
    FGesture.MovingRectangle = moving;
    // Redraws the mask from the moved outline, and ends the selection if cutting at the borders
    // left nothing.
    EndSelect();
    RecomposeAndPaint();
}

void TVelbrinView::ShowSelectionEx(bool Redraw) {
    TVLAnimPolygon* p = FAnimPolygons[0].get();
    p->Enabled = true;
    if (p->Animated && HasParentWindow()) FTimer->SetEnabled(true);
    if (Redraw) RedrawOutline();
}

void TVelbrinView::HideSelectionEx(bool Repaint) {
    FAnimPolygons[0]->Enabled = false;
    if (Repaint && FPaintLock == 0) Paint();
}

void TVelbrinView::SetVisibleSelection(bool Value) {
    FVisibleSelection = Value;
    if (Value)
        ShowSelectionEx(true);
    else
        HideSelectionEx(true);
    Update();
}

// Copies the animation and grip choices to the selection polygon, which holds its own flags;
// setting FSelectionOptions alone would not change the drawing.
void TVelbrinView::SetSelectionOptions(TVLSelectionOptions Value) {
    FSelectionOptions = Value;
    FAnimPolygons[0]->Animated = Value.Contains(vlsoAnimated);
    FAnimPolygons[0]->Grips = Value.Contains(vlsoSizeable);
    Update();
}

// Stores the style without painting, so it shows from the next time the grips are drawn.
void TVelbrinView::SetSelectionGripStyle(plat::TColor PenColor, plat::TColor BrushColor, plat::TBrushStyle BrushStyle,
                                         int32_t Size, bool SideGrips) {
    FGripPen = PenColor;
    FGripBrush = BrushColor;
    FGripBrushStyle = BrushStyle;
    FGripSize = Size;
    FSideGrips = SideGrips;
}

// ---------------------------------------------------------------- extent, mask and settings

bool TVelbrinView::SelectionFromOutline() const {
    const TVLSelectionGesture& g = FGesture;
    return g.PolygonInProgress || g.Lasso || g.RectangleInProgress || g.CircleInProgress || g.ResizeGrip != vlNone ||
           (g.MovingGrip == 0 && g.MovingRectangle);
}

int32_t TVelbrinView::GetSelX1() { return SelectionFromOutline() ? FAnimPolygons[0]->X1 : FSelMask->X1; }
int32_t TVelbrinView::GetSelY1() { return SelectionFromOutline() ? FAnimPolygons[0]->Y1 : FSelMask->Y1; }
// The outline's edge is exclusive and the mask's is inclusive, hence the minus one: an outline
// from 10 to 20 reports 19.
int32_t TVelbrinView::GetSelX2() { return SelectionFromOutline() ? FAnimPolygons[0]->X2 - 1 : FSelMask->X2; }
int32_t TVelbrinView::GetSelY2() { return SelectionFromOutline() ? FAnimPolygons[0]->Y2 - 1 : FSelMask->Y2; }

// Answers from the mask alone, after converting the point from the selection base.
bool TVelbrinView::IsPointInsideSelection(int32_t X, int32_t Y) {
    ConvSelPoint(X, Y);
    return FSelMask->IsPointInside(X, Y);
}

// Draws the outline over whatever the mask holds, so a replace has to empty the mask beforehand.
// Without outline points the mask stands as it is. Returns true when nothing is selected, and then
// clears the outline too.
bool TVelbrinView::EndSelect() {
    TVLAnimPolygon* p = FAnimPolygons[0].get();
    if (p->Count() > 0) FSelMask->DrawPolygon(FSelIntensity, p->Points.data(), p->Count());
    const bool empty = FSelMask->IsEmpty();
    if (empty) {
        FSelectionExists = false;
        AnimPolygonClear(p);
    }
    return empty;
}

void TVelbrinView::SwapSelectionBase() { std::swap(FSelectionBase, FSavedSelectionBase); }

void TVelbrinView::SetSelColor1(plat::TColor Color) {
    FSelColor1 = Color;
    FAnimPolygons[0]->Color1 = Color;
}

void TVelbrinView::SetSelColor2(plat::TColor Color) {
    FSelColor2 = Color;
    FAnimPolygons[0]->Color2 = Color;
}

void TVelbrinView::SetSelectionMaskDepth(int32_t Depth) {
    if (Depth == FMaskDepth || (Depth != 1 && Depth != 8)) return;
    // The bits are allocated anew at the other depth, so the selection is dropped first. The
    // intensity is then reset to full for that depth: 1 for one bit, 255 for eight.
    DeSelect();
    FMaskDepth = Depth;
    const int32_t w = FSelMask->Width(), h = FSelMask->Height();
    FSelMask->AllocateBits(w, h, Depth);
    FSelIntensity = Depth == 1 ? 1 : 255;
}

void TVelbrinView::SetSelectionIntensity(int32_t Value) {
    // 0 would select nothing while a selection still exists.
    if (Value < 1 || Value > 255) return;
    FSelIntensity = Value;
    // The value is stored for later shapes even when there is no 8 bit selection to change now.
    if (!FSelectionExists || FMaskDepth != 8 || FSelMask->IsEmpty()) return;
    const int32_t x1 = std::max(FSelMask->X1, 0), x2 = std::min(FSelMask->X2, FSelMask->Width() - 1);
    const int32_t y1 = std::max(FSelMask->Y1, 0), y2 = std::min(FSelMask->Y2, FSelMask->Height() - 1);
    // Every nonzero pixel gets the same value, so the soft edge of a feathered mask becomes flat.
    // Bounds are cut to the mask first, which keeps the row access in range.
    for (int32_t y = y1; y <= y2; ++y) {
        uint8_t* row = FSelMask->GetScanLine(y);
        for (int32_t x = x1; x <= x2; ++x)
            if (row[x] != 0) row[x] = static_cast<uint8_t>(Value);
    }
    // A mask below 255 no longer counts as full, and setting 255 does not make a partial one full.
    FSelMask->Full = FSelMask->Full && Value == 255;
}

void TVelbrinView::MakeSelectionFeather(double Radius) {
    // The mask is handed to the blur as 8 bit gray, so a one bit mask is turned away. Writing the
    // test as !(Radius > 0) also rejects NaN.
    if (!FSelectionExists || FMaskDepth != 8 || FSelMask->IsEmpty() || !(Radius > 0) || !std::isfinite(Radius)) return;
    // Were the outline kept, the next EndSelect would draw its hard shape over the feathered edge.
    AnimPolygonClear(FAnimPolygons[0].get());
    const int32_t w = FSelMask->Width(), h = FSelMask->Height();
    {
        TVLBitmap view;
        view.EncapsulateMemory(FSelMask->Bits(), w, h, vl8g, false);
        // The blurred area reaches five radii beyond the mask's bounds: with radius 2 and X1 = 50
        // it starts at 40. The cap at 1e9 keeps the cast in range for a huge radius.
        const int64_t r = std::max<int64_t>(static_cast<int64_t>(std::min(Radius * 5, 1e9)), 1);
        _VLGBlurRect8(view, Clamp64(FSelMask->X1 - r, 0, w - 1), Clamp64(FSelMask->Y1 - r, 0, h - 1),
                      Clamp64(FSelMask->X2 + r, 0, w - 1), Clamp64(FSelMask->Y2 + r, 0, h - 1), Radius);
    }
    // The blur spreads past the old bounds and lowers values, so both the bounds and the full flag
    // have to be worked out again.
    FSelMask->SyncRect();
    FSelMask->SyncFull();
    ShowSelectionEx(true);
    RecomposeAndPaint();
}

void TVelbrinView::SetSelectionAspectRatio(double Value) {
    // NaN is refused explicitly because it compares unequal even to itself and would get past the
    // second test.
    if (std::isnan(Value) || Value == FSelectionAspectRatio) return;
    FSelectionAspectRatio = Value;
    TVLSelectionOptions o = FSelectionOptions;
    // A ratio other than 0 turns the resize grips on and 0 turns them off; going through
    // SetSelectionOptions carries this to the polygon.
    if (Value != 0)
        o.Include(vlsoSizeable);
    else
        o.Exclude(vlsoSizeable);
    SetSelectionOptions(o);
}

void TVelbrinView::CopySelectionToVLBitmap(TVLBitmap& Dest) {
    // While a rectangle is being drawn, resized or moved the mask may be empty or out of date, so
    // it is rebuilt from the outline before copying.
    if (FGesture.ResizeGrip != vlNone || FGesture.MovingGrip == 0 || FGesture.RectangleInProgress) {
        FSelMask->Empty();
        EndSelect();
    }
    FBitmap->CopyWithMask1(Dest, *FSelMask, Background());
}

// ---------------------------------------------------------------- events

void TVelbrinView::DoBeforeSelectionChange() {
    // The handler runs with the saved base in force. DoSelectionChange makes no such swap, so its
    // handler sees the current base.
    TSwappedBase swapped(*this);
    if (OnBeforeSelectionChange) OnBeforeSelectionChange(static_cast<TVLView*>(this));
}

void TVelbrinView::DoSelectionChanging() {
    TSwappedBase swapped(*this);
    if (OnSelectionChanging) OnSelectionChanging(static_cast<TVLView*>(this));
}

void TVelbrinView::DoSelectionChange() {
    if (OnSelectionChange) OnSelectionChange(static_cast<TVLView*>(this));
}

void TVelbrinView::DoLayerNotify(int32_t Layer, TVLLayerEvent Event) {
    TSwappedBase swapped(*this);
    if (OnLayerNotify) OnLayerNotify(static_cast<TVLView*>(this), Layer, Event);
}

// ---------------------------------------------------------------- layers and zoom

int32_t TVelbrinView::LayersCreateFromSelection() {
    TVLLayer* cur = GetCurrentLayer();
    const int32_t px = cur ? cur->PosX : 0, py = cur ? cur->PosY : 0;
    TVLBitmap part;
    int32_t x = px, y = py;
    if (FSelectionExists) CopySelectionToVLBitmap(part);
    // Existence is tested again because the copy can run EndSelect, which ends a selection that
    // covers nothing.
    if (FSelectionExists && part.GetWidth() > 0 && part.GetHeight() > 0) {
        // Selection coordinates are relative to the current layer: a layer at 30, 40 with a
        // selection starting at 10, 5 puts the new layer at 40, 45.
        x = GetSelX1() + px;
        y = GetSelY1() + py;
    } else {
        part.Assign(FBitmap);
    }
    const int32_t index = LayersAdd();
    TVLLayer* layer = GetLayer(index);
    layer->Bitmap->Assign(&part);
    layer->PosX = x;
    layer->PosY = y;
    Update();
    return index;
}

void TVelbrinView::ZoomSelection(bool KeepAspect) {
    if (!FSelectionExists) return;
    // Read before DeSelect, which empties the mask these values come from. Both edges are
    // inclusive, so the size adds one.
    const int64_t sx1 = GetSelX1(), sy1 = GetSelY1();
    const int64_t w = int64_t(GetSelX2()) - sx1 + 1, h = int64_t(GetSelY2()) - sy1 + 1;
    if (sx1 < 0 || sy1 < 0 || w < 2 || h < 2) return;
    DeSelect();
    // Zoom is in percent: a view 800 wide and a selection 200 wide give 800 / 2 = 400. Keeping the
    // aspect takes the smaller value so that both sides fit.
    const double zw = Width() / (w / 100.0), zh = Height() / (h / 100.0);
    if (KeepAspect) {
        SetZoom(std::min(zw, zh));
    } else {
        SetZoomX(zw);
        SetZoomY(zh);
    }
    // Has to follow the zoom calls, since it scales by the view's zoom factors. Subtracting half
    // the unused client space centres the selection on each axis.
    SetViewXY(VLTruncInt32(sx1 * FZX) - (GetClientWidth() - VLTruncInt32(w * FZX)) / 2,
              VLTruncInt32(sy1 * FZY) - (GetClientHeight() - VLTruncInt32(h * FZY)) / 2);
}

}  // namespace velbrin
