/*
 * Draws a ruler with movable grips, horizontal or vertical, and maps between units and pixels
 * through FViewPos (the unit at the start) and FDotPerUnit. Setters store a value, apply limits
 * where needed and call Update, which may refit the scale and then redraws the back bitmap; Paint
 * copies that. A press picks a grip and remembers its distance from the pointer, moves set its
 * position, and a timer scrolls the view while the pointer is held beyond an end. Positions go
 * through the grip limits before OnRulerPosChange is raised.
 */
#include "imaging/controls/rulerbox.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "imaging/core/vlmath.h"
#include "platform/rtl/sysutils.h"
#include "platform/ui/paintcanvas.h"
#include "platform/ui/timers.h"

namespace velbrin {

using namespace plat;

namespace {

// Auto-scrolling moves the view one pixel per tick while a grip is held beyond an edge.
constexpr uint32_t AutoScrollInterval = 10;

// Copies Text, drawn with Font on Back colour, into Target turned a quarter: Clockwise false reads
// bottom to top with the text's top-left corner at Origin, true reads top to bottom.
void DrawTurnedText(TBitmap& Target, TPoint Origin, bool Clockwise, const std::string& Text, const TFont& Font,
                    TColor Back) {
    // The text is drawn level into a bitmap of its own and then copied pixel by pixel with its
    // axes exchanged. This first canvas only measures the text, as the size must be known before
    // the bitmap can get it.
    TBitmap text;
    text.SetPixelFormat(pf24bit);
    auto* canvas = static_cast<TPaintCanvas*>(text.Canvas());
    canvas->Font = Font;
    const TSize size = canvas->TextExtent(Text);
    if (size.cx <= 0 || size.cy <= 0) return;
    text.SetSize(size.cx, size.cy);
    // Canvas and font are set up again after the resize, so nothing depends on state from before
    // it.
    canvas = static_cast<TPaintCanvas*>(text.Canvas());
    canvas->Font = Font;
    canvas->Brush.Style = bsSolid;
    canvas->Brush.Color = Back;
    canvas->FillRect(TRect{0, 0, size.cx, size.cy});
    canvas->Brush.Style = bsClear;
    canvas->TextOut(0, 0, Text);
    for (int32_t v = 0; v < size.cy; ++v) {
        const uint8_t* row = text.ScanLine(v);
        for (int32_t u = 0; u < size.cx; ++u) {
            // Here u runs along the text and v down its rows. With Origin (0, 50) and Clockwise
            // false, the first pixel goes to (0, 49), the text climbs from there and its rows go
            // right. Clockwise starts at column Origin.X - 1, runs down, and its rows go left.
            const int32_t x = Clockwise ? Origin.X - 1 - v : Origin.X + v;
            const int32_t y = Clockwise ? Origin.Y + u : Origin.Y - 1 - u;
            // Clips by hand, since the copy writes straight into the scan lines of Target; both
            // bitmaps must have 24 bits per pixel.
            if (x < 0 || y < 0 || x >= Target.Width() || y >= Target.Height()) continue;
            std::copy_n(row + ptrdiff_t{3} * u, 3, Target.ScanLine(y) + ptrdiff_t{3} * x);
        }
    }
}

}  // namespace

TRulerBox::TRulerBox(TComponent* AOwner) : TCustomControl(AOwner), FBack(std::make_unique<TBitmap>()) {
    FBack->SetPixelFormat(pf24bit);
    // The control starts with one grip, added before SetBounds and Update so that the first
    // drawing includes it.
    FGrips.push_back(TRulerGrip{0, FBackground, gkTriangle, FViewMin, FViewMax});
    SetBounds(Left(), Top(), 300, 40);
    Update();
}

TRulerBox::~TRulerBox() = default;

// Length of the ruler's axis in pixels, taken from the back bitmap and not from the control.
int32_t TRulerBox::Along() const { return FRulerDir == rdHorizontal ? FBack->Width() : FBack->Height(); }

int32_t TRulerBox::GetRulerHeight() const {
    if (!FRuler) return 0;
    // A font height of 11 gives 18 + 3 = 21 pixels. Without a ruler the height is 0, which lets
    // the grips' band fill the whole bitmap.
    return VLTruncInt32(std::abs(Font.Height) * 1.7) + 3;
}

int32_t TRulerBox::GetXGripPos(int32_t i) const {
    if (!Valid(i)) return 0;
    // Unit to pixel: position 30 with the view at 10 and 2 dots per unit gives pixel 40. MouseMove
    // does the reverse.
    return VLRoundInt32((FGrips[static_cast<size_t>(i)].Pos - FViewPos) * FDotPerUnit);
}

void TRulerBox::ApplyViewLimits() {
    // An empty or reversed range means that the view has no limits.
    if (FViewMin >= FViewMax) return;
    if (FViewPos < FViewMin) {
        FViewPos = FViewMin;
        return;
    }
    // The visible length in units. With a range of 0 to 100 and 300 pixels at 5 dots per unit, 60
    // units show, so the view can start no later than 40.
    const double w = Along() / FDotPerUnit;
    if (FViewPos > FViewMax - w) FViewPos = std::max(FViewMax - w, 0.0);
}

void TRulerBox::ApplyGripLimits(int32_t i) {
    if (!Valid(i)) return;
    const TRulerGrip& g = FGrips[static_cast<size_t>(i)];
    // A grip whose maximum is not above its minimum moves freely.
    if (g.Max <= g.Min) return;
    if (g.Pos < g.Min) {
        // SetGripsPos calls back into this method, but the limit itself is in range, so the
        // recursion ends there. The inner call also raises OnRulerPosChange and redraws.
        SetGripsPos(i, g.Min);
    } else if (g.Pos > g.Max) {
        SetGripsPos(i, g.Max);
    }
}

// --- properties -----------------------------------------------------------------------------------

void TRulerBox::SetViewPos(double Value) {
    FViewPos = Value;
    ApplyViewLimits();
    Update();
}

void TRulerBox::SetBackground(TColor Value) {
    FBackground = Value;
    Update();
}

void TRulerBox::SetGripBaseDim(int32_t Value) {
    FGripBaseDim = Value;
    Update();
}

void TRulerBox::SetGripsDir(TGripsDir Value) {
    FGripsDir = Value;
    Update();
}

void TRulerBox::SetRuler(bool Value) {
    FRuler = Value;
    Update();
}

void TRulerBox::SetDotPerUnit(double Value) {
    // Written as a negation so that NaN is refused as well.
    if (!(Value > 0)) return;  // the scale divides by it
    FDotPerUnit = Value;
    Update();
}

void TRulerBox::SetFrequency(double Value) {
    FFrequency = Value;
    Update();
}

void TRulerBox::SetLabelFreq(double Value) {
    FLabelFreq = Value;
    Update();
}

void TRulerBox::SetRulerColor(TColor Value) {
    FRulerColor = Value;
    Update();
}

void TRulerBox::SetRulerDir(TRulerDir Value) {
    FRulerDir = Value;
    Update();
}

void TRulerBox::SetViewMin(double Value) {
    FViewMin = Value;
    ApplyViewLimits();
    // Replaces both limits of every grip, so limits meant for a single grip must be set after the
    // view's.
    for (TRulerGrip& g : FGrips) {
        g.Min = FViewMin;
        g.Max = FViewMax;
    }
    Update();
}

void TRulerBox::SetViewMax(double Value) {
    FViewMax = Value;
    ApplyViewLimits();
    // As in SetViewMin, limits set for single grips are lost here.
    for (TRulerGrip& g : FGrips) {
        g.Min = FViewMin;
        g.Max = FViewMax;
    }
    Update();
}

void TRulerBox::SetFitInView(bool Value) {
    FFitInView = Value;
    Update();
}

void TRulerBox::SetHexLabels(bool Value) {
    FHexLabels = Value;
    Update();
}

void TRulerBox::SetGripsCount(int32_t Value) {
    Value = std::max(Value, 0);
    while (GripsCount() < Value) FGrips.push_back(TRulerGrip{0, FBackground, gkTriangle, FViewMin, FViewMax});
    // Growth is done by the loop above, which gives new grips their colour and limits, so this
    // only ever shortens the list.
    FGrips.resize(static_cast<size_t>(Value));
    // Drops a held grip that no longer exists, which also ends its drag.
    if (FPressedGrip >= Value) FPressedGrip = -1;
    Update();
}

// The getters accept any index and answer one out of range with 0, or gkTriangle for the kind.
double TRulerBox::GripsPos(int32_t i) const { return Valid(i) ? FGrips[static_cast<size_t>(i)].Pos : 0; }
TColor TRulerBox::GripsCol(int32_t i) const { return Valid(i) ? FGrips[static_cast<size_t>(i)].Color : 0; }
TGripKind TRulerBox::GripsKind(int32_t i) const { return Valid(i) ? FGrips[static_cast<size_t>(i)].Kind : gkTriangle; }
double TRulerBox::GripsMin(int32_t i) const { return Valid(i) ? FGrips[static_cast<size_t>(i)].Min : 0; }
double TRulerBox::GripsMax(int32_t i) const { return Valid(i) ? FGrips[static_cast<size_t>(i)].Max : 0; }

void TRulerBox::SetGripsPos(int32_t i, double Value) {
    if (!Valid(i)) return;
    FGrips[static_cast<size_t>(i)].Pos = Value;
    // Limits come before the event, so a handler reads the position that is really kept.
    ApplyGripLimits(i);
    if (OnRulerPosChange) OnRulerPosChange(this, i);
    Update();
}

void TRulerBox::SetGripsCol(int32_t i, TColor Value) {
    if (Valid(i)) FGrips[static_cast<size_t>(i)].Color = Value;
    Update();
}

void TRulerBox::SetGripsKind(int32_t i, TGripKind Value) {
    if (Valid(i)) FGrips[static_cast<size_t>(i)].Kind = Value;
    Update();
}

void TRulerBox::SetGripsMin(int32_t i, double Value) {
    if (Valid(i)) FGrips[static_cast<size_t>(i)].Min = Value;
    // Rechecks all the grips, not just the changed one, so another grip outside its own limits is
    // moved too.
    for (int32_t g = 0; g < GripsCount(); ++g) ApplyGripLimits(g);
    Update();
}

void TRulerBox::SetGripsMax(int32_t i, double Value) {
    if (Valid(i)) FGrips[static_cast<size_t>(i)].Max = Value;
    for (int32_t g = 0; g < GripsCount(); ++g) ApplyGripLimits(g);
    Update();
}

// --- geometry -------------------------------------------------------------------------------------

std::vector<TPoint> TRulerBox::GripPolygon(int32_t i) const {
    if (!Valid(i)) return {};
    const int32_t W = FBack->Width(), H = FBack->Height(), RH = GetRulerHeight();
    // Shapes are built as (along, cross) pairs, as if the ruler were horizontal, and swapped at
    // the end for a vertical one; cross is the last pixel across.
    const int32_t cross = FRulerDir == rdHorizontal ? H - 1 : W - 1;
    int32_t cb, ct, m, m2;
    // cb is the grip's base and ct its tip, which points at the scale; m and m2 are where the two
    // arrow kinds widen or narrow. For a 40-pixel height and a 21-pixel ruler, gdUp gives cb 39,
    // ct 21, m 27 and m2 30, and the other direction gives 0, 18, 12 and 9.
    if (FGripsDir == gdUp) {
        cb = cross;
        ct = FRuler ? RH : 0;
        m = ct + (cb - ct) / 3;
        m2 = ct + (cb - ct) / 2;
    } else {
        cb = 0;
        ct = FRuler ? cross - RH : cross;
        m = cb + 2 * ((ct - cb) / 3);
        m2 = cb + (ct - cb) / 2;
    }
    const int32_t a = GetXGripPos(i), h = FGripBaseDim / 2, q = FGripBaseDim / 4;
    std::vector<TPoint> points;  // (along, cross)
    switch (FGrips[static_cast<size_t>(i)].Kind) {
        case gkTriangle: points = {{a - h, cb}, {a + h, cb}, {a, ct}}; break;
        case gkLeftTriangle: points = {{a - h, cb}, {a, cb}, {a, ct}}; break;
        case gkRightTriangle: points = {{a, cb}, {a + h, cb}, {a, ct}}; break;
        // A shaft of half the width runs from the base to m, then a full-width head narrows to the
        // tip.
        case gkArrow:
            points = {{a - q, cb}, {a + q, cb}, {a + q, m}, {a + h, m}, {a, ct}, {a - h, m}, {a - q, m}};
            break;
        case gkArrow2: points = {{a - h, cb}, {a + h, cb}, {a + h, m2}, {a, ct}, {a - h, m2}}; break;
    }
    if (FRulerDir == rdVertical)
        for (TPoint& p : points) std::swap(p.X, p.Y);
    return points;
}

TRect TRulerBox::GripRect(int32_t i) const {
    const std::vector<TPoint> points = GripPolygon(i);
    if (points.empty()) return {};
    TRect r{points[0].X, points[0].Y, points[0].X, points[0].Y};
    for (const TPoint& p : points) {
        r.Left = std::min(r.Left, p.X);
        r.Top = std::min(r.Top, p.Y);
        r.Right = std::max(r.Right, p.X);
        r.Bottom = std::max(r.Bottom, p.Y);
    }
    // Makes the right and bottom edges exclusive, as the hit test in MouseDown expects; otherwise
    // the last column and row could not be pressed.
    ++r.Right;
    ++r.Bottom;
    return r;
}

std::vector<TRulerBox::TTick> TRulerBox::Ticks(double Step) const {
    std::vector<TTick> ticks;
    if (!(Step > 0) || !(FDotPerUnit > 0)) return ticks;
    // Whole steps that fit in the visible length; the loop adds two ticks, for the one at the
    // start and one that may fall past the end.
    const double n = std::trunc(Along() / FDotPerUnit / Step);
    // The negated test also stops NaN and infinity, which could not be cast to an integer below.
    if (!(n < 1e6)) return ticks;  // a step far below a pixel draws nothing readable
    // The part of a step by which the view start lies past a multiple of Step; taking it off puts
    // ticks on multiples. With the view at 25 and a step of 10 it is 0.5, so the first tick is 20,
    // at a negative pixel. For a negative start trunc goes towards zero: -25 begins at -20.
    const double phase = FViewPos / Step - std::trunc(FViewPos / Step);
    for (int32_t r = 0; r <= static_cast<int32_t>(n) + 1; ++r) {
        const double t = r * Step + FViewPos - Step * phase;
        ticks.push_back({t, VLRoundInt32((t - FViewPos) * FDotPerUnit)});
    }
    return ticks;
}

std::string TRulerBox::LabelText(double Value) const {
    if (FHexLabels) {
        const double whole = std::trunc(std::fabs(Value));
        // The sign is handled apart, so -26.7 becomes "-1A". Values too large for 64 bits are
        // capped, because casting them would be undefined.
        const std::string digits = IntToHex(whole >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(whole), 1);
        return Value < 0 ? "-" + digits : digits;
    }
    // Cuts to three decimals without rounding: 1.2349 becomes 1.234.
    return FloatToStr(std::trunc(Value * 1000) / 1000);
}

// --- drawing --------------------------------------------------------------------------------------

void TRulerBox::Update() {
    if (FFitInView && FViewMax > FViewMin && Along() > 0) {
        // Fitting makes the view range fill the length: 300 pixels for 0 to 100 give 3 dots per
        // unit. While it is on, a scale given to SetDotPerUnit is overwritten here.
        FDotPerUnit = Along() / (FViewMax - FViewMin);
        ApplyViewLimits();
    }
    Redraw();
}

void TRulerBox::Redraw() {
    FBack->SetSize(Width(), Height());
    auto* canvas = static_cast<TPaintCanvas*>(FBack->Canvas());
    canvas->Pen.Mode = pmCopy;
    canvas->Pen.Style = psSolid;
    canvas->Pen.Width = 1;
    DrawGrips(*canvas);
    // Drawn after the grips because the bands can overlap: a horizontal ruler with gdUp also fills
    // row RH, where the grips' band begins.
    if (FRuler) DrawScale(*canvas);
    Invalidate();
}

void TRulerBox::DrawGrips(TPaintCanvas& Canvas) {
    const int32_t W = FBack->Width(), H = FBack->Height(), RH = GetRulerHeight();
    TRect band;
    if (FRulerDir == rdHorizontal)
        band = FGripsDir == gdUp ? TRect{0, RH, W, H} : TRect{0, 0, W, H - RH};
    else
        band = FGripsDir == gdUp ? TRect{RH, 0, W, H} : TRect{0, 0, W - RH, H};
    Canvas.Brush.Style = bsSolid;
    Canvas.Brush.Color = FBackground;
    Canvas.FillRect(band);
    Canvas.Pen.Color = clBlack;
    // Later grips cover earlier ones; MouseDown searches in the opposite order to match.
    for (int32_t i = 0; i < GripsCount(); ++i) {
        Canvas.Brush.Color = FGrips[static_cast<size_t>(i)].Color;
        Canvas.Polygon(GripPolygon(i));
    }
}

void TRulerBox::DrawScale(TPaintCanvas& Canvas) {
    const int32_t W = FBack->Width(), H = FBack->Height(), RH = GetRulerHeight();
    const bool horizontal = FRulerDir == rdHorizontal, up = FGripsDir == gdUp;
    TRect band;
    if (horizontal)
        band = up ? TRect{0, 0, W, RH + 1} : TRect{0, H - RH, W, H};
    else
        band = up ? TRect{0, 0, RH, H} : TRect{W - RH, 0, W, H};
    Canvas.Brush.Style = bsSolid;
    Canvas.Brush.Color = FRulerColor;
    Canvas.FillRect(band);
    Canvas.Pen.Color = Font.Color;
    Canvas.Font = Font;

    // Ticks start at the edge shared with the grips and run away from them. At a ruler height of
    // 21, plain ticks are 5 long and labelled ones 10.
    auto tick = [&](int32_t p, int32_t len) {
        if (horizontal) {
            const int32_t edge = up ? RH : H - RH;
            Canvas.MoveTo(p, edge);
            Canvas.LineTo(p, up ? edge - len : edge + len);
        } else {
            const int32_t edge = up ? RH : W - RH;
            Canvas.MoveTo(edge, p);
            Canvas.LineTo(up ? edge - len : edge + len, p);
        }
    };
    for (const TTick& t : Ticks(FFrequency)) tick(t.Pixel, RH / 4);
    // Keeps the text from filling its background over ticks already drawn.
    Canvas.Brush.Style = bsClear;
    const int32_t along = Along();
    for (const TTick& t : Ticks(FLabelFreq)) {
        tick(t.Pixel, RH / 2);
        // A tick past either end gets no label; a label centred on its tick keeps inside the
        // ruler (the first and the last move in), so that none is cut.
        if (t.Pixel < 0 || t.Pixel >= along) continue;
        const std::string text = LabelText(t.Value);
        const int32_t tw = Canvas.TextWidth(text);
        // With a length of 300 and a 20-pixel label, a tick at 0 starts the label at 0 and one at
        // 295 starts it at 280. A label longer than the ruler starts at 0.
        const int32_t start = std::max(0, std::min(t.Pixel - tw / 2, along - tw));
        if (horizontal) {
            Canvas.TextOut(start, up ? 0 : H - std::abs(Font.Height), text);
        } else if (up) {
            // Text that reads upwards begins at its lower end, hence start + tw; it then covers
            // the same stretch as the label turned the other way.
            DrawTurnedText(*FBack, TPoint{0, start + tw}, false, text, Font, FRulerColor);
        } else {
            DrawTurnedText(*FBack, TPoint{W, start}, true, text, Font, FRulerColor);
        }
    }
    Canvas.Brush.Style = bsSolid;
}

void TRulerBox::Paint() { Canvas()->Draw(0, 0, *FBack); }

void TRulerBox::Resize() {
    TCustomControl::Resize();
    // There may be no back bitmap yet when a resize comes.
    if (FBack) Update();
}

// --- mouse ----------------------------------------------------------------------------------------

void TRulerBox::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
    TCustomControl::MouseDown(Button, Shift, X, Y);
    if (Button != mbLeft) return;
    // Kept so that MouseUp can tell a click from a drag.
    FPressPoint = TPoint{X, Y};
    FPressedGrip = -1;
    // From the last grip down, so that where grips overlap the one drawn on top is taken.
    for (int32_t i = GripsCount() - 1; i >= 0; --i) {
        const TRect r = GripRect(i);
        if (X >= r.Left && X < r.Right && Y >= r.Top && Y < r.Bottom) {
            FPressedGrip = i;
            break;
        }
    }
    if (FPressedGrip >= 0) {
        if (Shift.Contains(ssDouble) && OnRulerGripDblClick) OnRulerGripDblClick(this, FPressedGrip);
        FPressGripPixel = GetXGripPos(FPressedGrip);
        // Keeps the grip from jumping to the pointer: a grip at 40 pressed at 43 gives -3, so
        // moving to 53 puts it at 50.
        FDragOffset = FPressGripPixel - AlongOf(X, Y);
    } else if (OnRulerClick) {
        // Pixel to unit: pixel 100 at 2 dots per unit with the view at 10 reports 60.
        OnRulerClick(this, AlongOf(X, Y) / FDotPerUnit + FViewPos);
    }
}

void TRulerBox::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
    TCustomControl::MouseMove(Shift, X, Y);
    if (!MouseCapture() || !Valid(FPressedGrip)) return;
    const int32_t along = AlongOf(X, Y);
    if (along >= 0 && along < Along()) {
        // The pointer is back over the ruler, so plain dragging takes over from scrolling.
        if (FScrollTimer) FScrollTimer->SetEnabled(false);
        SetGripsPos(FPressedGrip, (along + FDragOffset) / FDotPerUnit + FViewPos);
        Repaint();
        return;
    }
    // A pointer held still beyond the edge sends no moves, so a timer carries on the scrolling. It
    // is made on first need and then only switched on and off.
    if (!FScrollTimer) {
        FScrollTimer = std::make_unique<TTimer>(nullptr);
        FScrollTimer->SetInterval(AutoScrollInterval);
        FScrollTimer->SetOnTimer([this](TObject*) { AutoScrollStep(); });
    }
    FScrollTimer->SetEnabled(true);
}

// One pixel of auto-scrolling while the held grip stays beyond an edge.
void TRulerBox::AutoScrollStep() {
    // A timer tick brings no mouse position, so the cursor is read here.
    const TPoint p = ScreenToClient(MouseCursorPos());
    const int32_t along = AlongOf(p.X, p.Y);
    const bool before = along < 0, after = along >= Along();
    // The timer stops itself when the capture or the grip is lost or the pointer has come back
    // inside.
    if (!MouseCapture() || !Valid(FPressedGrip) || (!before && !after)) {
        FScrollTimer->SetEnabled(false);
        return;
    }
    TRulerGrip& grip = FGrips[static_cast<size_t>(FPressedGrip)];
    // One pixel in units, for example 0.5 at 2 dots per unit.
    const double step = 1 / FDotPerUnit;
    if (before) {
        // Places the grip as if the pointer were on pixel 0, less one step. The view then moves by
        // the same step, so the grip stays still on the screen while its position changes.
        grip.Pos = FDragOffset / FDotPerUnit + FViewPos - step;
        ApplyGripLimits(FPressedGrip);
        FViewPos -= step;
    } else {
        // The same for the far end, counted from the last pixel, Along() - 1.
        grip.Pos = (Along() + FDragOffset - 1) / FDotPerUnit + FViewPos + step;
        ApplyGripLimits(FPressedGrip);
        FViewPos += step;
    }
    // Stops the view at the end of its range; the grip has its own limits, applied above.
    ApplyViewLimits();
    Update();
    Repaint();
    // The position was written directly and not through SetGripsPos, so the event is raised here.
    if (OnRulerPosChange) OnRulerPosChange(this, FPressedGrip);
}

void TRulerBox::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
    TCustomControl::MouseUp(Button, Shift, X, Y);
    // Comes before the button test, so releasing any button ends the scrolling.
    if (FScrollTimer) FScrollTimer->SetEnabled(false);
    if (Button != mbLeft) return;
    // A click means that press and release share the same pixel. The grip is checked again because
    // a handler may have shortened the list since the press.
    if (Valid(FPressedGrip) && X == FPressPoint.X && Y == FPressPoint.Y && OnRulerGripClick)
        OnRulerGripClick(this, FPressedGrip);
}

}  // namespace velbrin
