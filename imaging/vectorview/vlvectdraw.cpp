/*
 * Draws the objects of a vector view onto a bitmap, either straight through its canvas or object
 * by object through an off-screen buffer with an alpha channel. DrawObjectAll picks the way; both
 * lead to DrawObject, which converts the object's corners, sets the pen, calls the event handlers
 * and leaves the shape itself to DrawKind. The blended way draws an object in its colours, draws
 * it again in grey to get its alpha unless its picture brought its own, adds the shadow, blends
 * the result onto the destination and clears what it used. Along the way a record per object
 * handle keeps the drawn extent, pen width and polyline points: the blending takes its rectangle
 * from it, and DrawPolylinePoints its marks. That record is rewritten by every pass, so values of
 * the colour pass must be copied before the alpha pass runs.
 */
#include "imaging/vectorview/vlvectdraw.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>

#include "imaging/controls/vlmemoobject.h"
#include "imaging/core/vlgeometry.h"
#include "imaging/proc/vlshadow.h"
#include "imaging/vector/vltextplacement.h"
#include "imaging/view/velbrinview.h"
#include "platform/rtl/finally.h"

namespace velbrin {

namespace {

// Left and top lie far above right and bottom, so the first point added sets all four sides. As
// long as Left > Right nothing has been added, which DrawRendered tests before it clears by this
// extent.
constexpr plat::TRect kNoExtent{2000000000, 2000000000, -2000000000, -2000000000};
// A ruler draws at most this many ticks, however long it is.
constexpr int64_t kMaxRulerTicks = 1000000;

// The clamp comes before the cast because converting an out-of-range double to int32_t is
// undefined. A NaN passes through std::clamp, which is why Trunc tests for a finite value first.
int32_t Clamp32(double V) { return static_cast<int32_t>(std::clamp(V, -2147483648.0, 2147483647.0)); }
int32_t Clamp32(int64_t V) { return static_cast<int32_t>(std::clamp<int64_t>(V, INT32_MIN, INT32_MAX)); }
// Rounds towards zero, so 2.7 gives 2 and -2.7 gives -2; infinities and NaN, as from a division by
// a zero zoom, give 0.
int32_t Trunc(double V) { return std::isfinite(V) ? Clamp32(std::trunc(V)) : 0; }

// Whether two angles (radians) lie a whole number of turns apart, to within the rounding of the
// arithmetic that made them (2 * pi from 360 degrees, a turn added to an angle).
bool CoversFullTurn(double Start, double End) {
    // Two equal angles are zero turns apart and so count as a full turn too. Half a turn is 0.5
    // away from the nearest whole number, far above the limit.
    const double turns = (End - Start) / (2 * std::numbers::pi);
    return std::abs(turns - std::nearbyint(turns)) * 2 * std::numbers::pi <= 1e-9;
}

// The result is nullptr when the bitmap's canvas is of another class; DrawObject and DrawRendered
// then draw nothing.
plat::TPaintCanvas* CanvasOf(plat::TBitmap& B) { return dynamic_cast<plat::TPaintCanvas*>(B.Canvas()); }

// The first byte of pixel (X, Y) of a 24- or 32-bit bitmap, nullptr outside it or for another
// format.
uint8_t* PixelAt(plat::TBitmap& B, int32_t X, int32_t Y) {
    // The value 0 stands for a format whose pixels are not handled here, and the next line turns
    // it into nullptr. Callers use that result as their bounds check.
    const int32_t bpp = B.PixelFormat() == plat::pf32bit ? 4 : B.PixelFormat() == plat::pf24bit ? 3 : 0;
    if (bpp == 0 || X < 0 || Y < 0 || X >= B.Width() || Y >= B.Height()) return nullptr;
    return B.ScanLine(Y) + static_cast<ptrdiff_t>(X) * bpp;
}

// Every pixel of a 24-bit bitmap set to the bytes Bgr: the first row pixel by pixel, the others
// copied from it. False, nothing done, for another format.
bool FillRows(plat::TBitmap& B, const std::array<uint8_t, 3>& Bgr) {
    if (B.PixelFormat() != plat::pf24bit) return false;
    // An empty bitmap has nothing to fill and counts as done, so that the caller does not fall
    // back to the canvas.
    if (B.Width() < 1 || B.Height() < 1) return true;
    const size_t n = static_cast<size_t>(B.Width()) * 3;
    uint8_t* first = B.ScanLine(0);
    for (size_t i = 0; i < n; i += 3) std::copy(Bgr.begin(), Bgr.end(), first + i);
    for (int32_t y = 1; y < B.Height(); ++y) std::copy_n(first, n, B.ScanLine(y));
    return true;
}

// Splits at line feeds.
std::vector<std::string> Lines(const std::string& Text) {
    // A line feed at the very end starts no further line: "a\nb\n" gives two lines, while "a\n\nb"
    // gives three with an empty one between.
    std::vector<std::string> out;
    std::stringstream s(Text);
    std::string line;
    while (std::getline(s, line, '\n')) out.push_back(line);
    // An empty text still yields one empty line, so the callers can rely on at least one entry.
    if (out.empty()) out.emplace_back();
    return out;
}

}  // namespace

// The objects are held by reference and must outlive the drawer. View may be null; coordinates are
// then taken as bitmap pixels and the zoom as 1.
TVLVectDrawer::TVLVectDrawer(TVelbrinVect& Objects, TVelbrinView* View) : FObjects(Objects), FView(View) {}
TVLVectDrawer::~TVLVectDrawer() = default;

// A handle beyond the table, or a negative one, gives nullptr. An entry can also be blank, because
// the table grows up to the highest handle drawn and fills the gaps with default records.
const TVLVDrawn* TVLVectDrawer::Drawn(int32_t hobj) const {
    return hobj >= 0 && static_cast<size_t>(hobj) < FDrawn.size() ? &FDrawn[static_cast<size_t>(hobj)] : nullptr;
}

// The handle must not be negative, since the cast would turn it into a huge index; DrawObject
// tests for that before it calls this.
TVLVDrawn& TVLVectDrawer::DrawnOf(int32_t hobj) {
    if (static_cast<size_t>(hobj) >= FDrawn.size()) FDrawn.resize(static_cast<size_t>(hobj) + 1);
    return FDrawn[static_cast<size_t>(hobj)];
}

int32_t TVLVectDrawer::VXBmp2Scr(int32_t V, bool UseView, int32_t Mult) const {
    // The product is formed in 64 bits and clamped afterwards, so a large coordinate times Mult
    // stops at the int32_t limit instead of wrapping. Without a view, V = 100 and Mult = 2 give
    // 200.
    const int64_t v = UseView && FView ? FView->XBmp2Scr(V) : V;
    return Clamp32(v * Mult);
}
int32_t TVLVectDrawer::VYBmp2Scr(int32_t V, bool UseView, int32_t Mult) const {
    const int64_t v = UseView && FView ? FView->YBmp2Scr(V) : V;
    return Clamp32(v * Mult);
}

int32_t TVLVectDrawer::AdjustCoords(const TVLVObject& Obj, int32_t& X1, int32_t& Y1, int32_t& X2, int32_t& Y2,
                                    int32_t X2Next, int32_t Y2Next, double Zx, double Zy) const {
    (void)X1;
    (void)Y1;
    // With ZoomObjectsWidth off, the pen keeps its stored width at any zoom and the corners stay
    // as they were converted.
    if (!ZoomObjectsWidth) return Obj.PenWidth;
    // The smaller zoom sets the width, rounded up and at least 1: zooms 2 and 3 with a pen of 2
    // give 4, while a zoom of 0.25 with a pen of 1 gives 1.
    const double w = std::ceil(std::max(std::min(Zx, Zy) * Obj.PenWidth, 1.0));
    // A zoomed picture must reach the last screen pixel of its last bitmap column. If column 9 is
    // the last and column 10 starts at screen 40, X2 becomes 39 rather than the start of column 9.
    if (VLKindRow(Obj.Kind).Draw == TVLKindDraw::Picture) {
        if (Zx != 1) X2 = X2Next - 1;
        if (Zy != 1) Y2 = Y2Next - 1;
    }
    return std::isfinite(w) ? Clamp32(std::min(w, 100000.0)) : 1;
}

bool TVLVectDrawer::LineShapeTriangle(int32_t TX, int32_t TY, int32_t OX, int32_t OY, TVLShape Shape, int32_t W,
                                      int32_t H, std::array<plat::TPoint, 3>& Out) {
    // T is the end that carries the shape and O the other end of the line. For any other shape the
    // result is false and Out stays as it was.
    if (Shape != vlsINARROW && Shape != vlsOUTARROW) return false;
    const double dx = static_cast<double>(OX) - TX, dy = static_cast<double>(OY) - TY;
    const double len = std::hypot(dx, dy);
    double ux = 0, uy = 0;
    // This case also catches a line of no length, which would otherwise divide by zero; its
    // direction is then taken as straight down.
    if (dx == 0)
        uy = dy < 0 ? -1 : 1;
    else if (len > 0)
        ux = dx / len, uy = dy / len;
    // The normal points down the screen (right for a vertical line).
    double nx = -uy, ny = ux;
    // Turning the normal to one side makes the order of the two base corners independent of the
    // direction in which the line was drawn.
    if (ny < 0 || (ny == 0 && nx < 0)) nx = -nx, ny = -ny;
    auto at = [](int32_t X, int32_t Y, double Fx, double Fy) {
        return plat::TPoint{Clamp32(static_cast<int64_t>(X) + Trunc(Fx)), Clamp32(static_cast<int64_t>(Y) + Trunc(Fy))};
    };
    // The point b lies H along the line from the end. With T (0, 0), O (100, 0), W = 10 and H = 20
    // it is (20, 0): the inward arrow has its base at (0, 5) and (0, -5) and its tip at b, the
    // outward one its base at (20, 5) and (20, -5) and its tip at T.
    const plat::TPoint b = at(TX, TY, H * ux, H * uy);
    const double half = W / 2.0;
    if (Shape == vlsINARROW)
        Out = {at(TX, TY, half * nx, half * ny), at(TX, TY, -half * nx, -half * ny), b};
    else
        Out = {at(b.X, b.Y, half * nx, half * ny), at(b.X, b.Y, -half * nx, -half * ny), plat::TPoint{TX, TY}};
    return true;
}

void TVLVectDrawer::DrawObjectAll(bool BitmapCoords, plat::TBitmap& Dest, bool Antialias, int32_t hobj) {
    // A negative hobj means the whole list. Antialias has an effect on the blended way alone; the
    // direct way below ignores it, which is why DrawObjectsToBitmapEx switches ObjGraphicRender on
    // for it.
    if (FObjects.AllObjectsHidden()) return;
    if (ObjGraphicRender && FObjects.ObjectCount() > 0) {
        DrawRendered(BitmapCoords, Dest, Antialias, hobj);
        return;
    }
    if (hobj >= 0) {
        if (FObjects.GetObjPos(hobj) >= 0) DrawObject(hobj, Dest, !BitmapCoords, !BitmapCoords, nullptr, 1, false);
        return;
    }
    // The loop runs over a copy of the list, because the event handlers called by DrawObject may
    // add or remove objects while it runs.
    for (int32_t h : std::vector<int32_t>(FObjects.ObjectList()))
        DrawObject(h, Dest, !BitmapCoords, !BitmapCoords, nullptr, 1, false);
}

void TVLVectDrawer::DrawRendered(bool BitmapCoords, plat::TBitmap& Dest, bool Antialias, int32_t hobj) {
    // Smoothing draws at twice the size and lets the final blend reduce the result. From here on,
    // coordinates in this method are buffer pixels, r times those of Dest.
    const int32_t r = Antialias ? 2 : 1;
    const int64_t w64 = int64_t(Dest.Width()) * r, h64 = int64_t(Dest.Height()) * r;
    // The limit applies to the enlarged size: a destination 40000 wide passes without smoothing,
    // but with it needs 80000 and nothing is drawn.
    if (w64 < 1 || h64 < 1 || w64 > 65536 || h64 > 65536) return;
    const auto W = static_cast<int32_t>(w64), H = static_cast<int32_t>(h64);
    // Both surfaces are kept from call to call and made anew when the size changes. Reuse works
    // because the end of the loop below clears the alpha and the grey that an object left behind.
    if (!FRenderBuffer || FRenderBuffer->GetWidth() != W || FRenderBuffer->GetHeight() != H) {
        FRenderBuffer = std::make_unique<TVLBitmap>(W, H, vl24RGB);
        FRenderBuffer->SetLocation(vlTBitmap);
        // Alpha 0 means that the buffer's pixel does not show. The colours in the buffer may
        // therefore be leftovers of earlier objects, as long as their alpha has been cleared.
        FRenderBuffer->GetAlphaChannel()->Fill(0);
        // Going through an empty size keeps pixels of the former size from being carried over;
        // grey left here would turn into alpha of the next object.
        FAlphaSurface.SetPixelFormat(plat::pf24bit);
        FAlphaSurface.SetSize(0, 0);
        FAlphaSurface.SetSize(W, H);
    }
    plat::TBitmap& buffer = *FRenderBuffer->GetVclBitmap();
    TVLBitmap& alpha = *FRenderBuffer->GetAlphaChannel();
    plat::TPaintCanvas* bufferCanvas = CanvasOf(buffer);
    if (!bufferCanvas) return;
    std::vector<int32_t> handles;
    // The handles go into a vector of their own, since handlers may change the object list during
    // the loop. Each handle is therefore looked up again before its object is used.
    if (hobj >= 0) {
        if (FObjects.GetObjPos(hobj) >= 0) handles.push_back(hobj);
    } else {
        handles = FObjects.ObjectList();
    }
    const bool useView = !BitmapCoords && FView;
    for (int32_t h : handles) {
        TVLVObject* o = FObjects.GetObj(h);
        if (!o) continue;
        if (Antialias) {
            // Edges reduced from twice the size blend towards the object's own colour. Written
            // straight into the rows: through the canvas the whole buffer would be lent and taken
            // back for each object.
            const uint32_t rgb = plat::ColorToRGB(o->PenColor);
            const std::array<uint8_t, 3> bgr{plat::GetBValue(rgb), plat::GetGValue(rgb), plat::GetRValue(rgb)};
            if (!FillRows(buffer, bgr)) {
                // Reached when the buffer's rows are not 24-bit; the same colour then goes in
                // through the canvas.
                bufferCanvas->Brush.Color = o->PenColor;
                bufferCanvas->Brush.Style = plat::bsSolid;
                bufferCanvas->FillRect(plat::TRect{0, 0, W, H});
            }
        }
        if (o->BoxHighLight) {
            // The highlight works on the real background: the destination under the box.
            int32_t x1 = VXBmp2Scr(std::min(o->X1, o->X2), useView, r),
                    y1 = VYBmp2Scr(std::min(o->Y1, o->Y2), useView, r);
            const int32_t xe = std::max(o->X1, o->X2), ye = std::max(o->Y1, o->Y2);
            // The right side is the start of the next column less one, so the whole enlarged last
            // pixel is covered: at r = 2 without a view, a right side of 9 gives 2 * 10 - 1 = 19.
            // At INT32_MAX the addition is left out, as it would overflow.
            int32_t x2 = VXBmp2Scr(xe < INT32_MAX ? xe + 1 : xe, useView, r) - 1;
            int32_t y2 = VYBmp2Scr(ye < INT32_MAX ? ye + 1 : ye, useView, r) - 1;
            x1 = std::max(x1, 0), y1 = std::max(y1, 0), x2 = std::min(x2, W - 1), y2 = std::min(y2, H - 1);
            for (int32_t y = y1; y <= y2; ++y)
                for (int32_t x = x1; x <= x2; ++x) {
                    // Dividing by r maps the enlarged buffer back to Dest: buffer columns 6 and 7
                    // both read column 3 when r is 2.
                    const uint8_t* s = PixelAt(Dest, x / r, y / r);
                    uint8_t* d = PixelAt(buffer, x, y);
                    if (s && d) std::copy(s, s + 3, d);
                }
        }
        // A false result means that the object is hidden, lies outside the view or could not be
        // drawn, so there is nothing to blend. Passing the buffer lets a picture write its own
        // alpha next to its colours.
        if (!DrawObject(h, buffer, !BitmapCoords, !BitmapCoords, FRenderBuffer.get(), r, false)) continue;
        o = FObjects.GetObj(h);  // an event handler may have changed the objects
        if (!o) continue;
        const TVLVDrawn& drawn = DrawnOf(h);
        // Extent and pen width are copied out here, because the alpha pass goes through DrawObject
        // as well and resets the same record.
        const plat::TRect extent = drawn.DrawnRect;
        const int32_t pw = drawn.DrawnPenWidth;
        // The extent follows the middle of the outline, so the pen width is added on every side as
        // a margin. The sums are made in 64 bits before they are clamped to the buffer.
        int32_t x1 = std::clamp<int64_t>(int64_t(extent.Left) - pw, 0, W - 1);
        int32_t y1 = std::clamp<int64_t>(int64_t(extent.Top) - pw, 0, H - 1);
        int32_t x2 = std::clamp<int64_t>(int64_t(extent.Right) + pw, 0, W - 1);
        int32_t y2 = std::clamp<int64_t>(int64_t(extent.Bottom) + pw, 0, H - 1);
        // An extent to which nothing was added clamps to x1 = W - 1 and x2 = 0. The swap turns
        // that into the full width, so an object of unknown extent is blended over the whole
        // buffer.
        if (x1 > x2) std::swap(x1, x2);
        if (y1 > y2) std::swap(y1, y2);
        int32_t w = std::min(x2 - x1 + 1, W), hh = std::min(y2 - y1 + 1, H);
        // A bitmap object's picture writes its own alpha into the buffer; without a picture it
        // draws a placeholder, which needs the alpha pass like any outline.
        const TVLBitmap* picture = FObjects.GetBitmap(o->BitmapIdx);
        // A text or memo with a picture is not of the Picture form and still runs the alpha pass
        // for its text. The picture's alpha from the colour pass survives because the larger of
        // the two values is kept below.
        const bool ownAlpha =
            VLKindRow(o->Kind).Draw == TVLKindDraw::Picture && picture != nullptr && !picture->IsEmpty();
        if (!ownAlpha) {
            // Alpha pass: the object drawn once more in the grey of its transparency.
            const plat::TColor pen = o->PenColor, brush = o->BrushColor, label = o->LabelBrushColor;
            // Despite its name the value acts as opacity: 255 becomes full alpha and 0 leaves the
            // object unseen. Values outside 0 to 255 are clamped so that the cast cannot wrap.
            const auto t = static_cast<uint8_t>(std::clamp(o->Transparency, 0, 255));
            // Pen, brush and label brush all take the grey, so that outline, filling and label get
            // the same alpha. The real colours must be put back after the pass, as the object
            // itself is changed here.
            o->PenColor = o->BrushColor = o->LabelBrushColor = plat::RGB(t, t, t);
            DrawObject(h, FAlphaSurface, !BitmapCoords, !BitmapCoords, nullptr, r, true);
            // The object is looked up by its handle again, since the handlers run during the alpha
            // pass too.
            if (TVLVObject* back = FObjects.GetObj(h)) {
                back->PenColor = pen, back->BrushColor = brush, back->LabelBrushColor = label;
            }
            // The grey's red becomes the alpha, where it does not lower what the colour pass set.
            for (int32_t y = y1; y < y1 + hh; ++y) {
                const uint8_t* s = FAlphaSurface.ScanLine(y) + static_cast<ptrdiff_t>(x1) * 3;
                uint8_t* a = alpha.GetScanLine(y) + x1;
                // The three bytes of a grey pixel are equal, so reading the first one is enough.
                for (ptrdiff_t x = 0; x < w; ++x) a[x] = std::max(a[x], s[3 * x]);
            }
        }
        if (o->SoftShadow.Enabled) {
            // Radius and offsets are given in destination pixels and are scaled by r to match the
            // buffer. The result s is how far the shadow reaches beyond the rectangle, 0 if there
            // is nothing to add.
            const int32_t s = _VLAddSoftShadowRect(
                *FRenderBuffer, o->SoftShadow.Radius * r, Clamp32(int64_t(o->SoftShadow.OffsetX) * r),
                Clamp32(int64_t(o->SoftShadow.OffsetY) * r), x1, y1, x1 + w - 1, y1 + hh - 1);
            if (s > 0) {
                // The rectangle grows by s on both sides and is then cut to the buffer. With x1 =
                // 10, w = 20 and s = 5 it becomes x1 = 5 and w = 30.
                w = Clamp32(std::min<int64_t>(2 * int64_t(s) + w, W));
                hh = Clamp32(std::min<int64_t>(2 * int64_t(s) + hh, H));
                x1 = std::max(x1 - s, 0);
                y1 = std::max(y1 - s, 0);
                w = std::min(w, W - x1);
                hh = std::min(hh, H - y1);
            }
        }
        alpha.Full = false;
        RenderRowTable rows;
        RenderColumnTable columns;
        RenderLineTable lines;
        // When smoothing, the enlarged rectangle is reduced to half its position and size with a
        // triangle filter: x1 = 20 and w = 40 land at 10 with a width of 20. Otherwise it is
        // blended pixel for pixel without a filter.
        if (r == 2)
            FRenderBuffer->RenderToTBitmap(&Dest, rows, columns, lines, nullptr, x1 / 2, y1 / 2, w / 2, hh / 2, x1, y1,
                                           w, hh, true, false, 255, rfTriangle, true, vllNormal);
        else
            FRenderBuffer->RenderToTBitmap(&Dest, rows, columns, lines, nullptr, x1, y1, w, hh, x1, y1, w, hh, true,
                                           false, 255, rfNone, true, vllNormal);
        // Nothing of this object may show through the next one: the blended rectangle, and
        // whatever the alpha pass drew beyond it, are cleared.
        alpha.FillRect(x1, y1, x1 + w - 1, y1 + hh - 1, 0);
        int32_t cx1 = x1, cy1 = y1, cx2 = x1 + w - 1, cy2 = y1 + hh - 1;
        const plat::TRect& last = DrawnOf(h).DrawnRect;
        // The alpha pass may have drawn over a larger area than the colour pass, for instance
        // through a handler, so its own extent widens the area to clear. An extent with nothing
        // added is skipped and the blended rectangle is used alone.
        if (last.Left <= last.Right && last.Top <= last.Bottom) {
            cx1 = std::min<int64_t>(cx1, std::max<int64_t>(int64_t(last.Left) - pw, 0));
            cy1 = std::min<int64_t>(cy1, std::max<int64_t>(int64_t(last.Top) - pw, 0));
            cx2 = std::max<int64_t>(cx2, std::min<int64_t>(int64_t(last.Right) + pw, W - 1));
            cy2 = std::max<int64_t>(cy2, std::min<int64_t>(int64_t(last.Bottom) + pw, H - 1));
        }
        for (int32_t y = cy1; y <= cy2; ++y)
            std::fill_n(FAlphaSurface.ScanLine(y) + static_cast<ptrdiff_t>(cx1) * 3,
                        static_cast<size_t>(cx2 - cx1 + 1) * 3, 0);
    }
}

bool TVLVectDrawer::DrawObject(int32_t hobj, plat::TBitmap& Dest, bool Clip, bool UseView, TVLBitmap* Buffer,
                               int32_t Mult, bool DrawingAlpha) {
    TVLVObject* o = FObjects.GetObj(hobj);
    // The result tells DrawRendered whether there is something to blend: false for a missing,
    // hidden or clipped object, true once the drawing step has been reached, even if a handler did
    // the work.
    if (!o || hobj < 0 || FObjects.AllObjectsHidden()) return false;
    plat::TPaintCanvas* c = CanvasOf(Dest);
    if (!c) return false;
    UseView = UseView && FView;
    // The view gives its zoom in percent, so 200 becomes 2.0. Mult is worked in as well, so that
    // pens, fonts and arrows grow with the enlarged buffer.
    double zx = UseView ? FView->ZoomX() / 100 : 1.0, zy = UseView ? FView->ZoomY() / 100 : 1.0;
    if (Mult > 1) zx *= Mult, zy *= Mult;
    // This writes to the object itself, so a highlighted box keeps a pen width of 1 after the
    // drawing.
    if (o->BoxHighLight) o->PenWidth = 1;
    // These are the starts of the column and row just after the rectangle, which AdjustCoords
    // needs for pictures. At INT32_MAX the step is left out, as it would overflow.
    const int32_t x2n = VXBmp2Scr(o->X2 < INT32_MAX ? o->X2 + 1 : o->X2, UseView, Mult);
    const int32_t y2n = VYBmp2Scr(o->Y2 < INT32_MAX ? o->Y2 + 1 : o->Y2, UseView, Mult);
    std::array<int32_t, 4> r{VXBmp2Scr(o->X1, UseView, Mult), VYBmp2Scr(o->Y1, UseView, Mult),
                             VXBmp2Scr(o->X2, UseView, Mult), VYBmp2Scr(o->Y2, UseView, Mult)};
    const int32_t pw = AdjustCoords(*o, r[0], r[1], r[2], r[3], x2n, y2n, zx, zy);
    c->Pen = plat::TPen{o->PenColor, pw, static_cast<plat::TPenStyle>(std::min<int>(o->PenStyle, plat::psInsideFrame)),
                        plat::pmCopy};
    TVLVDrawn& d = DrawnOf(hobj);
    // The record is reset before the tests for visibility and clipping, so an object that is not
    // drawn shows an empty extent instead of the one from its last drawing.
    d.DrawnRect = kNoExtent;
    d.DrawnPenWidth = pw;
    if (!(o->Style & vlvsVisible)) return false;
    // Objects outside the part of the view that the image covers are dropped early. Offsets and
    // sizes take Mult too: an offset of 10 and a width of 100 at Mult 2 give columns 20 to 219.
    if (Clip && UseView) {
        const int64_t ox = int64_t(FView->ImageOffsetX()) * Mult, oy = int64_t(FView->ImageOffsetY()) * Mult;
        const int64_t ow = int64_t(FView->DrawnWidth()) * Mult, oh = int64_t(FView->DrawnHeight()) * Mult;
        if (ow < 1 || oh < 1 ||
            !_RectXRect(r[0], r[1], r[2], r[3], Clamp32(ox), Clamp32(oy), Clamp32(ox + ow - 1), Clamp32(oy + oh - 1)))
            return false;
    }
    const plat::TRect box{r[0], r[1], r[2], r[3]};
    bool handled = false;
    // A handler that sets handled replaces the drawing of the shape, while the handler after it
    // still runs. The rectangle's corners go into the extent because the handler may have drawn
    // there, and DrawRendered blends no more than the extent and its margin.
    if (OnBeforeDrawObject) {
        OnBeforeDrawObject(Sender, hobj, Dest, box, DrawingAlpha, handled);
        VLSetplim(d.DrawnRect, r[0], r[1]);
        VLSetplim(d.DrawnRect, r[2], r[3]);
        o = FObjects.GetObj(hobj);
        // The handler removed the object, but may have drawn before that, so the call counts as
        // drawn. DrawRendered looks the handle up again before it goes on.
        if (!o) return true;
    }
    if (!handled) DrawKind(*o, hobj, d, Dest, *c, r, pw, zx, zy, UseView, Mult, Buffer, DrawingAlpha);
    if (OnAfterDrawObject) {
        bool after = false;
        OnAfterDrawObject(Sender, hobj, Dest, box, DrawingAlpha, after);
        VLSetplim(d.DrawnRect, r[0], r[1]);
        VLSetplim(d.DrawnRect, r[2], r[3]);
    }
    return true;
}

void TVLVectDrawer::DrawKind(TVLVObject& O, int32_t hobj, TVLVDrawn& D, plat::TBitmap& Dest, plat::TPaintCanvas& C,
                             const std::array<int32_t, 4>& R, int32_t PenWidth, double Zx, double Zy, bool UseView,
                             int32_t Mult, TVLBitmap* Buffer, bool DrawingAlpha) {
    (void)hobj;
    const auto [x1, y1, x2, y2] = R;
    C.Brush =
        plat::TBrush{O.BrushColor, static_cast<plat::TBrushStyle>(std::min<int>(O.BrushStyle, plat::bsDiagCross))};
    // A ruler and an angle mark the extent of what they draw, not of their rectangle.
    const TVLKindDraw form = VLKindRow(O.Kind).Draw;
    if (form != TVLKindDraw::Ruler && form != TVLKindDraw::Angle && form != TVLKindDraw::None) {
        VLSetplim(D.DrawnRect, x1, y1);
        VLSetplim(D.DrawnRect, x2, y2);
    }
    // Box kinds are drawn from their ordered corners.
    const int32_t l = std::min(x1, x2), t = std::min(y1, y2), rr = std::max(x1, x2), b = std::max(y1, y2);
    // Rectangle, Ellipse and Arc leave out the right and bottom side they are given, as in GDI.
    // One is added to include them: a box over columns 0 to 9 passes 10.
    auto edge = [](int32_t V) { return V < INT32_MAX ? V + 1 : V; };
    switch (form) {
        case TVLKindDraw::Line:
        case TVLKindDraw::LabelledLine: {
            if (PenWidth > 1) C.Pen.Style = plat::psSolid;  // a solid pen with round ends and joins
            // A polygon of two points runs out and back, so both end pixels are drawn; a GDI
            // LineTo would leave out the last one.
            C.Polygon({plat::TPoint{x1, y1}, plat::TPoint{x2, y2}});
            const int32_t w = Trunc(O.ShapeWidth * Zx), h = Trunc(O.ShapeHeight * Zy);
            std::array<plat::TPoint, 3> tri;
            // The corners of an arrow can lie outside the line's rectangle, so they are added to
            // the extent; otherwise the blend would cut them off.
            if (LineShapeTriangle(x1, y1, x2, y2, O.BeginShape, w, h, tri)) {
                C.Polygon({tri.begin(), tri.end()});
                for (const plat::TPoint& p : tri) VLSetplim(D.DrawnRect, p.X, p.Y);
            }
            if (LineShapeTriangle(x2, y2, x1, y1, O.EndShape, w, h, tri)) {
                C.Polygon({tri.begin(), tri.end()});
                for (const plat::TPoint& p : tri) VLSetplim(D.DrawnRect, p.X, p.Y);
            }
            // The label comes last because it replaces the canvas's brush and pen width, which the
            // arrows still need.
            if (form == TVLKindDraw::LabelledLine) DrawLineLabel(C, O, x1, y1, x2, y2, Zy, D.DrawnRect);
            break;
        }
        case TVLKindDraw::Box:
            if (O.BoxHighLight) {
                // Every covered pixel keeps only what the brush colour keeps of it; the alpha pass
                // marks the box in its grey.
                const uint32_t rgb = plat::ColorToRGB(O.BrushColor);
                // ColorToRGB has red in the lowest byte, whereas a pixel's bytes run blue, green,
                // red. A yellow brush (255, 255, 0) clears the blue byte and keeps the other two:
                // white turns yellow and black stays black.
                const uint8_t red = rgb & 0xFF, green = (rgb >> 8) & 0xFF, blue = (rgb >> 16) & 0xFF;
                // The loops are cut to the bitmap first, so a box reaching far outside costs
                // nothing for the part that does not show.
                const int32_t cl = std::max(l, 0), ct = std::max(t, 0);
                const int32_t cr = std::min(rr, Dest.Width() - 1), cb = std::min(b, Dest.Height() - 1);
                for (int32_t y = ct; y <= cb; ++y)
                    for (int32_t x = cl; x <= cr; ++x)
                        if (uint8_t* p = PixelAt(Dest, x, y)) {
                            if (DrawingAlpha) {
                                // In this pass the brush colour is the grey of the transparency,
                                // so any of its parts would do.
                                p[0] = p[1] = p[2] = red;
                            } else {
                                p[0] &= blue, p[1] &= green, p[2] &= red;
                            }
                        }
            } else {
                C.Rectangle(l, t, edge(rr), edge(b));
            }
            break;
        case TVLKindDraw::Ellipse: C.Ellipse(l, t, edge(rr), edge(b)); break;
        case TVLKindDraw::Arc: {
            const double rx = (static_cast<double>(rr) - l) / 2, ry = (static_cast<double>(b) - t) / 2;
            // Gives the pixel of the ellipse at angle A. Since y grows downwards, angles run
            // clockwise on the screen: in a box from 0 to 100, angle 0 gives (100, 50) and a
            // quarter turn gives (50, 100).
            auto on = [&](double A, int32_t& X, int32_t& Y) {
                X = Clamp32(int64_t(l) + Trunc(rx * std::cos(A) + rx));
                Y = Clamp32(int64_t(t) + Trunc(ry * std::sin(A) + ry));
            };
            int32_t sx, sy, ex, ey;
            on(O.ArcStartingAngle, sx, sy);
            if (CoversFullTurn(O.ArcStartingAngle, O.ArcEndingAngle)) {
                // One point for both ends: the whole outline. Computed apart, 0 and 2 * pi can land a
                // pixel from each other (sin(2 * pi) is a hair below zero) and leave a span of a degree.
                ex = sx, ey = sy;
            } else {
                on(O.ArcEndingAngle, ex, ey);
            }
            C.Arc(l, t, edge(rr), edge(b), sx, sy, ex, ey);
            break;
        }
        case TVLKindDraw::Picture: DrawBitmapObject(Dest, C, O, x1, y1, x2, y2, Buffer, PenWidth); break;
        case TVLKindDraw::Text:
        case TVLKindDraw::Memo:
            // The picture is left out of the alpha pass, because it already wrote its alpha into
            // the buffer during the colour pass.
            if (O.MemoHasBitmap && !DrawingAlpha) DrawBitmapObject(Dest, C, O, x1, y1, x2, y2, Buffer, PenWidth);
            if (hobj == EditingObject) {
                // Its editor shows the text; a straight text's box is outlined round the editor.
                if (form == TVLKindDraw::Text && O.CurvePoints.empty()) {
                    // The outline is drawn with a clear brush so that it does not fill the box,
                    // and lies one pixel further out at the left and top.
                    const plat::TBrushStyle brush = C.Brush.Style;
                    C.Brush.Style = plat::bsClear;
                    C.Rectangle(l > INT32_MIN ? l - 1 : l, t > INT32_MIN ? t - 1 : t, edge(rr), edge(b));
                    C.Brush.Style = brush;
                }
                break;
            }
            if (form == TVLKindDraw::Memo) {
                // In the alpha pass the memo keeps the canvas's colours, the pass's grey: its text
                // takes the pen's.
                if (DrawingAlpha) C.Font.Color = O.PenColor;
                VLDrawMemoText(C, O, l, t, Zy, DrawingAlpha, nullptr, MemoCharset);
            } else if (!O.CurvePoints.empty()) {
                DrawCurvedText(C, O, l, t, rr, b, D.DrawnRect);
            } else {
                DrawText(C, O, l, t, rr, b, Zy, D.DrawnRect);
            }
            break;
        case TVLKindDraw::Ruler:
            // The ruler gets the inverse zoom, with which it turns drawn distances back into
            // bitmap pixels for its measures.
            DrawRuler(C, x1, y1, x2, y2, O.RulerUnit, O.PenColor, O.PenWidth, O.RulerType, 1 / Zx, 1 / Zy, D.DrawnRect,
                      O.LogFont ? &*O.LogFont : nullptr);
            break;
        case TVLKindDraw::Polyline: {
            // A base rectangle shrunk to a single point gives no scale to stretch the points by,
            // so nothing is drawn.
            if ((O.PolyBaseX1 == O.PolyBaseX2 && O.PolyBaseY1 == O.PolyBaseY2) || O.PolyPoints.empty()) break;
            double sx, sy;
            FObjects.CalcZxZyPolyline(O, sx, sy);
            D.DrawnPoints.resize(O.PolyPoints.size());
            for (size_t i = 0; i < O.PolyPoints.size(); ++i) {
                const plat::TPoint p = O.PolyPoints[i];
                // The points are stored relative to a base rectangle and are stretched onto the
                // object's present one, so moving or resizing leaves them untouched. With a base
                // at 0, a scale of 2 and the object at 100, a point at 30 lands at 160.
                const int32_t bx = Clamp32(std::nearbyint((static_cast<double>(p.X) - O.PolyBaseX1) * sx) + O.X1);
                const int32_t by = Clamp32(std::nearbyint((static_cast<double>(p.Y) - O.PolyBaseY1) * sy) + O.Y1);
                D.DrawnPoints[i] = {VXBmp2Scr(bx, UseView, Mult), VYBmp2Scr(by, UseView, Mult)};
                VLSetplim(D.DrawnRect, D.DrawnPoints[i].X, D.DrawnPoints[i].Y);
            }
            if (O.PolylineClosed)
                C.Polygon(D.DrawnPoints);
            else
                C.Polyline(D.DrawnPoints);
            // The kept points go back to view size for DrawPolylinePoints, so 200 in a doubled
            // buffer becomes 100. This must follow the drawing, which needs them enlarged; the
            // extent stays in buffer pixels, as DrawRendered expects.
            if (Mult != 1)
                for (plat::TPoint& p : D.DrawnPoints) p.X /= Mult, p.Y /= Mult;
            break;
        }
        case TVLKindDraw::Angle:
            DrawAngle(C, O.AnglePoints, O.PenColor, O.PenWidth, D.DrawnRect, UseView, Mult, 1 / Zx, 1 / Zy,
                      O.LogFont ? &*O.LogFont : nullptr);
            break;
        case TVLKindDraw::None: break;
    }
}

void TVLVectDrawer::DrawBitmapObject(plat::TBitmap& Dest, plat::TPaintCanvas& C, TVLVObject& O, int32_t X1, int32_t Y1,
                                     int32_t X2, int32_t Y2, TVLBitmap* Buffer, int32_t PenWidth) {
    TVLBitmap* picture = FObjects.GetBitmap(O.BitmapIdx);
    if (!picture || picture->IsEmpty()) {
        // No picture: a crossed rectangle.
        C.MoveTo(X1, Y1);
        C.LineTo(X2, Y2);
        C.MoveTo(X2, Y1);
        C.LineTo(X1, Y2);
        C.Rectangle(X1, Y1, X2 < INT32_MAX ? X2 + 1 : X2, Y2 < INT32_MAX ? Y2 + 1 : Y2);
        return;
    }
    // Swapping the corners means that a picture drawn from right to left is placed in the same
    // rectangle and not mirrored.
    if (X1 > X2) std::swap(X1, X2);
    if (Y1 > Y2) std::swap(Y1, Y2);
    if (O.BitmapBorder) {
        // PenWidth rings in the pen colour inside the rectangle.
        const uint32_t rgb = plat::ColorToRGB(O.PenColor);
        const uint8_t bgr[3] = {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)};
        // With a buffer the border also gets full alpha, whatever the object's transparency; that
        // value applies to the picture inside. Dest must then be the buffer's own bitmap, since
        // the same X and Y address both.
        TVLBitmap* alpha = Buffer ? Buffer->GetAlphaChannel() : nullptr;
        auto put = [&](int32_t X, int32_t Y) {
            if (uint8_t* p = PixelAt(Dest, X, Y)) {
                std::copy(bgr, bgr + 3, p);
                if (alpha) alpha->GetScanLine(Y)[X] = 255;
            }
        };
        // Each ring shrinks the rectangle by one pixel on every side, and what is left holds the
        // picture. With a pen width of 2, columns 0 to 9 leave 2 to 7 for it.
        for (int32_t ring = 0; ring < PenWidth && X1 <= X2 && Y1 <= Y2; ++ring) {
            const int32_t xa = std::max(X1, 0), xb = std::min(X2, Dest.Width() - 1);
            const int32_t ya = std::max(Y1, 0), yb = std::min(Y2, Dest.Height() - 1);
            for (int32_t x = xa; x <= xb; ++x) put(x, Y1), put(x, Y2);
            for (int32_t y = ya; y <= yb; ++y) put(X1, y), put(X2, y);
            ++X1, ++Y1, --X2, --Y2;
        }
        // The border used up the whole rectangle, so no room is left for the picture.
        if (X1 > X2 || Y1 > Y2) return;
    }
    // While an object is being dragged, the picture is stretched without a filter, which costs
    // less at each redraw.
    const TResampleFilter filter = ObjectDragging > 0 ? rfNone : BitmapResampleFilter;
    const int64_t w = int64_t(X2) - X1 + 1, h = int64_t(Y2) - Y1 + 1;
    if (w > INT32_MAX || h > INT32_MAX) return;
    // With a buffer, the picture's colours and alpha are stored for the later blend. Without one
    // it is blended straight onto Dest.
    if (Buffer)
        picture->StretchRectTo(*Buffer, X1, Y1, int32_t(w), int32_t(h), 0, 0, picture->GetWidth(), picture->GetHeight(),
                               filter, std::clamp(O.Transparency, 0, 255));
    else
        picture->RenderToTBitmapEx(&Dest, X1, Y1, int32_t(w), int32_t(h), 0, 0, picture->GetWidth(),
                                   picture->GetHeight(), std::clamp(O.Transparency, 0, 255), filter, vllNormal);
}

void TVLVectDrawer::SetFont(plat::TPaintCanvas& C, const TVLLogFontA* Font, double Izy, plat::TColor Color) const {
    const TVLLogFontA f = Font ? *Font : VLMakeLogFont(-13, "Arial");
    C.Font.Name = VLLogFontFaceName(f);
    if (C.Font.Name.empty()) C.Font.Name = "Arial";
    // The record's height in pixels serves as a size in points, at least 3.
    const double h = std::abs(static_cast<double>(VLLogFontInt(f, VLLogFontOffHeight)));
    // Dividing by the inverse zoom enlarges the size with the view: a height of 13 at 200 percent
    // (Izy = 0.5) gives 26. Text objects and labels pass 1 and have the height set again by
    // PrepareTextFont.
    C.Font.SetSize(std::clamp(Trunc(h / Izy), 3, 2000));
    C.Font.Style = {};
    if (VLLogFontInt(f, VLLogFontOffWeight) >= 700) C.Font.Style.Include(plat::fsBold);
    if (f[VLLogFontOffItalic]) C.Font.Style.Include(plat::fsItalic);
    if (f[VLLogFontOffUnderline]) C.Font.Style.Include(plat::fsUnderline);
    if (f[VLLogFontOffStrikeOut]) C.Font.Style.Include(plat::fsStrikeOut);
    C.Font.Color = Color;
    // A turn left over from an earlier text would also falsify what is measured next, so the font
    // starts level. Callers set the turn after measuring.
    C.Font.Orientation = 0;
}

// The font of a text or a label: the object's LOGFONT with its height scaled by the zoom; for a
// text object a height of 0 takes the box's height (BoxHeight) as the cell height.
namespace {
void PrepareTextFont(plat::TPaintCanvas& C, const TVLLogFontA& F, double Zy, int32_t BoxHeight) {
    // This must follow SetFont, which sets a size of its own. The sign is kept because a LOGFONT
    // height means the cell when positive and the characters when negative: -13 at a zoom of 2
    // gives -26. Labels pass -1 as BoxHeight, since their box is worked out from the text, and a
    // height of 0 then ends as -1.
    const int32_t h = VLLogFontInt(F, VLLogFontOffHeight);
    if (h == 0 && BoxHeight >= 0) {
        C.Font.Height = std::clamp(BoxHeight, 1, 4000);
    } else {
        const int32_t zh = std::clamp(Trunc(std::abs(static_cast<double>(h)) * Zy), 1, 4000);
        C.Font.Height = h > 0 ? zh : -zh;
    }
}
}  // namespace

// The text of a text object: its lines as one block placed in the box by the alignment and the
// font's turn (centred down the box), clipped to the box, on the brush.
void TVLVectDrawer::DrawText(plat::TPaintCanvas& C, const TVLVObject& O, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2,
                             double Zy, plat::TRect& Rect) {
    if (!O.Text) return;
    const TVLLogFontA f = O.LogFont ? *O.LogFont : VLMakeLogFont(-13, "Arial");
    SetFont(C, &f, 1, O.PenColor);
    PrepareTextFont(C, f, Zy, Y2 - Y1);
    const int32_t escapement = VLLogFontInt(f, VLLogFontOffEscapement);
    const plat::TRect box{X1, Y1, X2 < INT32_MAX ? X2 + 1 : X2, Y2 < INT32_MAX ? Y2 + 1 : Y2};
    // The clip stays on the canvas until ResetClip at the end; a return added in between would cut
    // off whatever is drawn next.
    C.IntersectClipRect(box);
    if (O.BrushStyle != bsClear) C.FillRect(box);
    const plat::TBrushStyle brush = C.Brush.Style;
    // With a clear brush, TextOut does not paint the background of its cells over the box or over
    // neighbouring lines.
    C.Brush.Style = plat::bsClear;
    const std::vector<std::string> lines = Lines(*O.Text);
    std::vector<int32_t> widths;
    int32_t lineHeight = 1;
    for (const std::string& line : lines) {
        // The lines are measured while the font is still level, as the widths run along the text.
        // The tallest line sets the spacing for the whole block.
        const plat::TSize s = C.TextExtent(line);
        widths.push_back(s.cx);
        lineHeight = std::max(lineHeight, s.cy);
    }
    const int32_t blockHeight = Clamp32(int64_t(lineHeight) * static_cast<int64_t>(lines.size()));
    // Each line is placed as the block would be with its own width, then moved down the turned
    // lines by its place in the block.
    const double d = escapement / 10.0 * std::numbers::pi / 180;
    C.Font.Orientation = escapement;
    for (size_t i = 0; i < lines.size(); ++i) {
        const plat::TPoint o = VLTextOffset(O.TextAlign, escapement, widths[i], blockHeight, Clamp32(int64_t(X2) - X1),
                                            Clamp32(int64_t(Y2) - Y1));
        const double down = static_cast<double>(i) * lineHeight;
        const int32_t x = Clamp32(int64_t(X1) + o.X + Trunc(down * std::sin(d)));
        const int32_t y = Clamp32(int64_t(Y1) + o.Y + Trunc(down * std::cos(d)));
        C.TextOut(x, y, lines[i]);
    }
    VLSetplim(Rect, X1, Y1);
    VLSetplim(Rect, X2, Y2);
    C.Brush.Style = brush;
    C.Font.Orientation = 0;
    C.ResetClip();
}

// A text laid along its curve: each character centred on its place, its base line through it,
// turned as the curve runs there (or by the fixed turn).
void TVLVectDrawer::DrawCurvedText(plat::TPaintCanvas& C, const TVLVObject& O, int32_t X1, int32_t Y1, int32_t X2,
                                   int32_t Y2, plat::TRect& Rect) {
    if (!O.Text || O.Text->empty()) return;
    // The characters of the UTF-8 text.
    std::vector<std::string> chars;
    for (size_t i = 0; i < O.Text->size();) {
        // A character is its first byte and the continuation bytes after it, those of the form
        // 10xxxxxx. The first byte is taken whatever it is, so the loop moves on even in malformed
        // text.
        size_t n = 1;
        while (i + n < O.Text->size() && (static_cast<uint8_t>((*O.Text)[i + n]) & 0xC0) == 0x80) ++n;
        chars.push_back(O.Text->substr(i, n));
        i += n;
    }
    const TVLLogFontA f = O.LogFont ? *O.LogFont : VLMakeLogFont(-13, "Arial");
    SetFont(C, &f, 1, O.PenColor);
    PrepareTextFont(C, f, 1, Y2 - Y1);
    const int32_t ascent = C.GetTextMetrics().tmAscent;
    const plat::TBrushStyle brush = C.Brush.Style;
    C.Brush.Style = plat::bsClear;
    const double w = std::abs(static_cast<double>(X2) - X1), h = std::abs(static_cast<double>(Y2) - Y1);
    for (const TVLCurveChar& p : VLCurveTextPlaces(
             O.CurvePoints, w, h, static_cast<int32_t>(std::min<size_t>(chars.size(), INT32_MAX)), O.CurveCharRot)) {
        const std::string& ch = chars[static_cast<size_t>(p.Index)];
        const plat::TSize s = C.TextExtent(ch);
        const double a = p.Rotation / 10.0 * std::numbers::pi / 180, ca = std::cos(a), sa = std::sin(a);
        const int32_t px = Clamp32(int64_t(X1) + p.X), py = Clamp32(int64_t(Y1) + p.Y);
        // The cell's top-left corner: half the width back along the base line, the ascent up.
        const int32_t cx = Clamp32(int64_t(px) + Trunc(-s.cx / 2.0 * ca - ascent * sa));
        // For a level character 10 wide with an ascent of 12, the corner lies 5 to the left of its
        // place and 12 above it. The sines and cosines turn that same offset with the character.
        const int32_t cy = Clamp32(int64_t(py) + Trunc(s.cx / 2.0 * sa - ascent * ca));
        C.Font.Orientation = p.Rotation;
        C.TextOut(cx, cy, ch);
        VLSetplim(Rect, px, py);
        VLSetplim(Rect, Clamp32(int64_t(px) - s.cx), Clamp32(int64_t(py) - s.cy));
        VLSetplim(Rect, Clamp32(int64_t(px) + s.cx), Clamp32(int64_t(py) + s.cy));
    }
    C.Font.Orientation = 0;
    C.Brush.Style = brush;
}

// The label of a labelled line: its text in a framed box on the label brush, beyond the end the
// label belongs to, away from the line.
void TVLVectDrawer::DrawLineLabel(plat::TPaintCanvas& C, const TVLVObject& O, int32_t X1, int32_t Y1, int32_t X2,
                                  int32_t Y2, double Zy, plat::TRect& Rect) {
    const std::string text = O.Text ? *O.Text : std::string();
    // Without a text there is no box either, so an unlabelled line shows no empty frame.
    if (text.empty()) return;
    const TVLLogFontA f = O.LogFont ? *O.LogFont : VLMakeLogFont(-13, "Arial");
    SetFont(C, &f, 1, O.PenColor);
    PrepareTextFont(C, f, Zy, -1);
    const int32_t escapement = VLLogFontInt(f, VLLogFontOffEscapement);
    const plat::TSize s = C.TextExtent(text);
    const plat::TRect box = VLLineLabelBox(X1, Y1, X2, Y2, O.LabelPos, s.cx, s.cy);
    const plat::TPoint o =
        VLTextOffset(O.TextAlign, escapement, s.cx, s.cy, box.Right - box.Left, box.Bottom - box.Top);
    C.Brush = plat::TBrush{O.LabelBrushColor,
                           static_cast<plat::TBrushStyle>(std::min<int>(O.LabelBrushStyle, plat::bsDiagCross))};
    // The frame is one pixel wide however thick the line is. The pen is not put back, as
    // DrawObject sets it anew for the next object.
    C.Pen.Width = 1;
    const int32_t r = box.Right < INT32_MAX ? box.Right + 1 : box.Right;
    const int32_t b = box.Bottom < INT32_MAX ? box.Bottom + 1 : box.Bottom;
    C.Rectangle(box.Left, box.Top, r, b);
    VLSetplim(Rect, box.Left, box.Top);
    VLSetplim(Rect, r, b);
    // The filled frame is drawn first; after that the brush is clear, so the text leaves the
    // filling as it is.
    C.Brush.Style = plat::bsClear;
    C.IntersectClipRect({box.Left, box.Top, r, b});
    C.Font.Orientation = escapement;
    C.TextOut(Clamp32(int64_t(box.Left) + o.X), Clamp32(int64_t(box.Top) + o.Y), text);
    C.Font.Orientation = 0;
    C.ResetClip();
}

void TVLVectDrawer::DrawRuler(plat::TPaintCanvas& C, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TVLUnits Unit,
                              plat::TColor Color, int32_t Width, TVLVRulerType RulerType, double Izx, double Izy,
                              plat::TRect& Rect, const TVLLogFontA* Font) {
    // A ruler of no length has no direction, and the divisions by len below would fail.
    if (X1 == X2 && Y1 == Y2) return;
    C.Pen = plat::TPen{Color, Width, plat::psSolid, plat::pmCopy};
    SetFont(C, Font, Izy, Color);
    C.Brush.Style = plat::bsClear;
    const double len = _DistPoint2Point(X1, Y1, X2, Y2);
    const double ux = (static_cast<double>(X2) - X1) / len, uy = (static_cast<double>(Y2) - Y1) / len;
    const bool same = (X1 < X2 && Y1 < Y2) || (X1 > X2 && Y1 > Y2);
    double nx, ny;
    if (Y1 == Y2) {
        nx = 0, ny = 1;
    } else if (X1 == X2) {
        nx = Y2 > Y1 ? 1 : -1, ny = 0;
    } else {
        nx = -uy, ny = ux;  // the normal that points up the screen
        if (ny > 0) nx = -nx, ny = -ny;
    }
    C.Polygon({plat::TPoint{X1, Y1}, plat::TPoint{X2, Y2}});
    VLSetplim(Rect, X1, Y1);
    VLSetplim(Rect, X2, Y2);
    auto at = [](int32_t Base, double Offset) { return Clamp32(int64_t(Base) + Trunc(Offset)); };
    if (RulerType == vlrtRULER) {
        // Tick lengths are for one side of the line and grow with the zoom: at 200 percent (Izy =
        // 0.5) they are 12, 16 and 24 pixels.
        const int32_t tick1 = Trunc(6 / Izy), tick5 = Trunc(8 / Izy), tick10 = Trunc(12 / Izy);
        double fx, fy;
        FObjects.CalcCoef(fx, fy, Unit);
        // CalcCoef gives units per bitmap pixel; the inverse zoom and the factor 10 make it tenths
        // of a unit per drawn pixel. A coefficient of 0.02 at 200 percent gives 0.02 * 0.5 * 10 =
        // 0.1, so a tick falls every 10 pixels.
        fx *= Izx * 10;
        fy *= Izy * 10;
        // Without a usable scale the ruler remains a plain line; its reciprocal could not serve as
        // a step.
        if (fx == 0 || fy == 0 || !std::isfinite(fx) || !std::isfinite(fy)) return;
        const double sx = 1 / fx, sy = 1 / fy;  // one tick per tenth of a unit
        // Ticks and labels off the surface are counted in the extent but not drawn, so that a long
        // ruler costs little beyond what shows.
        const plat::TSize area = C.SurfaceSize();
        // A label stands away from its tick, so it may show where the tick does not. This margin
        // in terms of the font height keeps such labels from being skipped.
        const int64_t labelReach = 4 * int64_t(std::abs(C.Font.Height)) + 64;
        auto shows = [&](plat::TPoint A, plat::TPoint B, int64_t Margin) {
            return std::max(A.X, B.X) + Margin >= 0 && std::min(A.X, B.X) - Margin < area.cx &&
                   std::max(A.Y, B.Y) + Margin >= 0 && std::min(A.Y, B.Y) - Margin < area.cy;
        };
        double ax = 0, ay = 0;
        for (int64_t i = 0; i < kMaxRulerTicks; ++i) {
            const double ox = ax * ux, oy = ay * uy;
            const int32_t tx = at(X1, ox), ty = at(Y1, oy);
            if (_InRectO(tx, ty, X1, Y1, X2, Y2)) {
                // Every tenth tick is the longest and carries a whole unit, every fifth is of
                // middle length: tick 30 is labelled 3, tick 35 has no label.
                const int32_t L = i % 10 == 0 ? tick10 : i % 5 == 0 ? tick5 : tick1;
                const plat::TPoint a{at(X1, L * nx + ox), at(Y1, L * ny + oy)};
                const plat::TPoint b{at(X1, -L * nx + ox), at(Y1, -L * ny + oy)};
                if (shows(a, b, 0)) {
                    C.MoveTo(a.X, a.Y);
                    C.LineTo(b.X, b.Y);
                }
                VLSetplim(Rect, a.X, a.Y);
                VLSetplim(Rect, b.X, b.Y);
                // A label far off the surface is not measured; 15 pixels round the tick's end
                // stand in for it in the extent.
                if (i % 10 == 0 && !shows(a, a, labelReach)) {
                    VLSetplim(Rect, a.X - 15, a.Y - 15);
                    VLSetplim(Rect, a.X + 15, a.Y + 15);
                } else if (i % 10 == 0) {
                    const std::string label = std::to_string(i / 10);
                    const plat::TSize s = C.TextExtent(label);
                    const int32_t halfWidth = s.cx / 2;  // whole pixels
                    const double D = 2.0 * s.cy, Cw = halfWidth;
                    plat::TPoint p;
                    if (same)
                        p = {Trunc(D * nx + a.X - 2 * Cw * nx + Cw * ny),
                             Clamp32(int64_t(Trunc(D * ny + a.Y - Cw * nx)) + 20)};
                    else
                        p = {Trunc(D * nx + a.X + Cw * ny), Clamp32(int64_t(Trunc(D * ny + a.Y + Cw * nx)) + 20)};
                    C.TextOut(p.X, p.Y, label);
                    VLSetplim(Rect, p.X - 15, p.Y - 15);
                    VLSetplim(Rect, p.X + 15, p.Y + 15);
                    // The whole label, also where the font is larger than 15 pixels.
                    VLSetplim(Rect, Clamp32(int64_t(p.X) + s.cx), Clamp32(int64_t(p.Y) + s.cy));
                }
            }
            // The test comes after the tick, so one that falls on the end is still drawn: at a
            // length of 100 and a step of 10 the last tick lies at 100.
            if (std::trunc(std::hypot(ox, oy)) >= len) break;
            ax += sx;
            ay += sy;
        }
        return;
    }
    // Any other ruler type is finished with the bare line.
    if (RulerType != vlrtQUOTEBEGIN && RulerType != vlrtQUOTECENTER && RulerType != vlrtQUOTEEND) return;
    const int32_t t9x = Trunc(9 / Izx), t9y = Trunc(9 / Izy);
    for (const plat::TPoint e : {plat::TPoint{X1, Y1}, plat::TPoint{X2, Y2}}) {
        // A bar crosses the line at both ends along the normal, 9 bitmap pixels to each side: at
        // 200 percent that is 18 drawn pixels.
        const plat::TPoint a{at(e.X, Trunc(nx * t9x)), at(e.Y, Trunc(ny * t9y))};
        const plat::TPoint b{at(e.X, Trunc(-nx * t9x)), at(e.Y, Trunc(-ny * t9y))};
        C.MoveTo(a.X, a.Y);
        C.LineTo(b.X, b.Y);
        VLSetplim(Rect, a.X, a.Y);
        VLSetplim(Rect, b.X, b.Y);
    }
    double p = std::atan2(uy, ux);  // clockwise on the screen
    if (p <= 0) p += 2 * std::numbers::pi;
    const std::string value = QuoteText(X1, Y1, X2, Y2, Unit, Izx, Izy);
    const plat::TSize s = C.TextExtent(value);
    plat::TPoint q{X1, Y1};
    std::string text = value;
    if (RulerType == vlrtQUOTEBEGIN) {
        text = " " + value;
    } else if (RulerType == vlrtQUOTECENTER) {
        // The text starts after half of the free length: on a line of 100 a value 40 wide starts
        // 30 along it. At the far end it would start at 60, with the added space running past the
        // measured width.
        q = {at(X1, ux * (len - s.cx) / 2), at(Y1, uy * (len - s.cx) / 2)};
    } else {
        q = {at(X1, ux * (len - s.cx)), at(Y1, uy * (len - s.cx))};
        text = value + " ";
    }
    // The angle p runs clockwise while the font's turn runs anticlockwise in tenths of a degree,
    // hence the minus sign: a line straight down gives about -900.
    C.Font.Orientation = Trunc(-p * 180 / std::numbers::pi * 10);
    C.TextOut(q.X, q.Y, text);
    C.Font.Orientation = 0;
    // The opposite corner of the text is its width and height turned by p. Both corners go into
    // the extent with 15 pixels around them.
    const int32_t ax = Trunc(s.cx * std::cos(p) - s.cy * std::sin(p)),
                  ay = Trunc(s.cx * std::sin(p) + s.cy * std::cos(p));
    const plat::TPoint far{Clamp32(int64_t(q.X) + ax), Clamp32(int64_t(q.Y) + ay)};
    VLSetplim(Rect, q.X, q.Y);
    VLSetplim(Rect, far.X, far.Y);
    for (const plat::TPoint c : {q, far}) {
        VLSetplim(Rect, c.X - 15, c.Y - 15);
        VLSetplim(Rect, c.X + 15, c.Y + 15);
    }
}

std::string TVLVectDrawer::QuoteText(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TVLUnits Unit, double Izx,
                                     double Izy) const {
    double fx, fy;
    FObjects.CalcCoef(fx, fy, Unit);
    // The ends' distance in bitmap pixels, one more as the rectangle's side counts both ends
    // (so that the zoom and the smoothing's doubled drawing show the same value).
    const double dxu = std::abs((static_cast<double>(X2) - X1) * Izx + 1) * fx;
    const double dyu = std::abs((static_cast<double>(Y2) - Y1) * Izy + 1) * fy;
    return FObjects.FormatMeasure(std::hypot(dxu, dyu)) + " " + strunits[std::min<size_t>(Unit, 7)];
}

void TVLVectDrawer::DrawAngle(plat::TPaintCanvas& C, const std::array<plat::TPoint, 3>& Points, plat::TColor Color,
                              int32_t Width, plat::TRect& Rect, bool UseView, int32_t Mult, double Izx, double Izy,
                              const TVLLogFontA* Font) {
    (void)Izx;
    if (Points[0].X == VLAnglePointUnset) return;
    C.Pen = plat::TPen{Color, Width, plat::psSolid, plat::pmCopy};
    SetFont(C, Font, Izy, Color);
    C.Brush.Style = plat::bsClear;
    std::array<plat::TPoint, 3> p;
    int32_t n = 0;
    // The points count up to the first one not yet set, so an angle still being placed can be
    // drawn: two points give one leg, and the value and arc wait for the third.
    for (; n < 3 && Points[static_cast<size_t>(n)].X != VLAnglePointUnset; ++n)
        p[static_cast<size_t>(n)] = {VXBmp2Scr(Points[static_cast<size_t>(n)].X, UseView, Mult),
                                     VYBmp2Scr(Points[static_cast<size_t>(n)].Y, UseView, Mult)};
    C.MoveTo(p[0].X, p[0].Y);
    VLSetplim(Rect, p[0].X, p[0].Y);
    for (int32_t i = 1; i < n; ++i) {
        C.LineTo(p[static_cast<size_t>(i)].X, p[static_cast<size_t>(i)].Y);
        VLSetplim(Rect, p[static_cast<size_t>(i)].X, p[static_cast<size_t>(i)].Y);
    }
    if (n < 3) return;
    // The value comes from the stored bitmap points and not from the converted ones, so zoom and
    // rounding do not change it.
    const std::string text = FObjects.FormatMeasure(TVelbrinVect::AngleValue(Points)) + "\xC2\xB0";
    const plat::TPoint v = p[1];
    const plat::TSize s = C.TextExtent(text);
    C.TextOut(v.X, v.Y, text);
    VLSetplim(Rect, v.X, v.Y);
    VLSetplim(Rect, Clamp32(int64_t(v.X) + s.cx), Clamp32(int64_t(v.Y) + s.cy));
    // The radius is a quarter of the shorter leg, so the arc stays between the legs: legs of 80
    // and 200 give 20. With a leg under 4 pixels it is 0 and the arc is left out.
    const int32_t r = std::min(Trunc(_DistPoint2Point(v.X, v.Y, p[2].X, p[2].Y)) / 4,
                               Trunc(_DistPoint2Point(v.X, v.Y, p[0].X, p[0].Y)) / 4);
    if (r > 0) {
        C.Arc(v.X - r, v.Y - r, v.X + r, v.Y + r, p[0].X, p[0].Y, p[2].X, p[2].Y);
        VLSetplim(Rect, v.X - r, v.Y - r);
        VLSetplim(Rect, v.X + r, v.Y + r);
    }
}

void TVLVectDrawer::DrawPolylinePoints(plat::TPaintCanvas& Canvas) {
    // The marks are drawn for a single selected object whose kind has polyline points. They use
    // the points kept by its last drawing, so the object must be drawn first for them to match the
    // view.
    if (FObjects.SelectedCount() != 1) return;
    const int32_t h = FObjects.GetSelObjects(0);
    if (VLKindRow(FObjects.GetObjKind(h)).Points != TVLKindPoints::Poly) return;
    const TVLVDrawn* d = Drawn(h);
    if (!d) return;
    Canvas.Brush = plat::TBrush{plat::clRed, plat::bsSolid};
    Canvas.Pen = plat::TPen{plat::clBlack, 1, plat::psSolid, plat::pmCopy};
    for (const plat::TPoint& p : d->DrawnPoints) Canvas.Ellipse(p.X - 3, p.Y - 3, p.X + 3, p.Y + 3);
}

void TVLVectDrawer::DrawObjectsToBitmapEx(TVLBitmap& Bitmap, bool Antialias, int32_t hobj) {
    if (Bitmap.IsEmpty()) return;
    const bool render = ObjGraphicRender;
    // DrawObjectAll smooths on the blended way alone, so that way is switched on for this call.
    // The guard puts the old setting back however the function is left, also by an exception.
    if (Antialias) ObjGraphicRender = true;
    plat::TFinally restore([&] { ObjGraphicRender = render; });
    if (Bitmap.Location() == vlTBitmap && Bitmap.GetPixelFormat() == vl24RGB) {
        // A 24-bit image already held as a TBitmap is drawn on in place. Objects use bitmap
        // coordinates here, so neither the view's zoom nor its clipping applies.
        DrawObjectAll(true, *Bitmap.GetVclBitmap(), Antialias, hobj);
    } else {
        TVLBitmap work;
        // Any other image is drawn on through a 24-bit copy without alpha. The copy then returns
        // to memory and to the original format before its pixels are handed back, so the caller's
        // bitmap keeps its pixel format.
        work.Assign(&Bitmap);
        work.RemoveAlphaChannel(false, plat::clBlack);
        if (work.GetPixelFormat() != vl24RGB) work.ConvertToPixelFormat(vl24RGB);
        work.SetLocation(vlTBitmap);
        DrawObjectAll(true, *work.GetVclBitmap(), Antialias, hobj);
        work.SetLocation(vlMemory);
        if (work.GetPixelFormat() != Bitmap.GetPixelFormat()) work.ConvertToPixelFormat(Bitmap.GetPixelFormat());
        Bitmap.AssignImage(work);
    }
}

}  // namespace velbrin
