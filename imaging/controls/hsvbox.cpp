/*
 * Keeps one colour in three forms, HSV numbers, RGB bytes and a TColor, and draws the picker that
 * edits it. Mouse events are limited to the dragged area and passed to XMouseMove, which turns a
 * point into hue or saturation and value, recomputes the colour and raises OnChange. Grips are
 * drawn by inverting pixels, so a change first draws them again at the old place to erase them,
 * then alters the fields, then draws them at the new place. Breaking that order leaves stray marks
 * in the back bitmap.
 */
#include "imaging/controls/hsvbox.h"

#include <algorithm>

#include "imaging/core/colorspace.h"
#include "imaging/core/vlcolorhelpers.h"
#include "imaging/core/vlmath.h"
#include "platform/ui/paintcanvas.h"

namespace velbrin {

using namespace plat;

namespace {

// Does no range check, so the caller must keep X and Y inside the bitmap. The bytes of a 24-bit
// pixel lie in the order blue, green, red.
void PutPixel(TBitmap& Bitmap, int32_t X, int32_t Y, const TRGB& C) {
    uint8_t* px = Bitmap.ScanLine(Y) + ptrdiff_t{3} * X;
    px[0] = C.b;
    px[1] = C.g;
    px[2] = C.r;
}

}  // namespace

THSVBox::THSVBox(TComponent* AOwner) : TCustomControl(AOwner), FBack(std::make_unique<TBitmap>()) {
    FBack->SetPixelFormat(pf24bit);
    SetBounds(Left(), Top(), 105, 105);
    Redraw();
}

THSVBox::~THSVBox() = default;

// What the gap and hue bar leave over: 105 - 5 - 20 = 80 at the starting size. It can be zero or
// negative in a narrow control, so callers test it before dividing or drawing.
int32_t THSVBox::SquareWidth() const { return FBack->Width() - FBarsDistance - FHueBarWidth; }

void THSVBox::Paint() { Canvas()->Draw(0, 0, *FBack); }

void THSVBox::ShowBack() { Invalidate(); }

void THSVBox::Redraw() {
    FBack->SetSize(Width(), Height());
    DrawHue();
    DrawValSat();
    // Must come last, as the grips invert whatever the hue bar and square have just painted.
    DrawGrips();
    ShowBack();
}

void THSVBox::Resize() {
    TCustomControl::Resize();
    if (FBack) Redraw();
}

void THSVBox::SetBackground(TColor Value) {
    FBackground = Value;
    Redraw();
}

void THSVBox::SetHueBarWidth(int32_t Value) {
    if (Value >= 0) FHueBarWidth = Value;
    Redraw();
}

void THSVBox::SetBarsDistance(int32_t Value) {
    if (Value >= 0) FBarsDistance = Value;
    Redraw();
}

void THSVBox::Recompute() {
    TRGB rgb{};
    HSV2RGB(rgb, FHue, FSat, FVal);
    FColor = TRGB2TColor(rgb);
    FRed = rgb.r;
    FGreen = rgb.g;
    FBlue = rgb.b;
}

void THSVBox::SetHue(int32_t h) {
    // Erases both grips while FHue still holds the old value. Repainting the square would not do
    // it, since the hue bar is not repainted and the square's grip can reach into the gap.
    DrawGrips();
    FHue = std::clamp(h, 0, 359);
    Recompute();
    DrawValSat();
    DrawGrips();
    ShowBack();
}

void THSVBox::SetSat(int32_t s) {
    DrawGrips();
    FSat = std::clamp(s, 0, 99);
    Recompute();
    // The square depends on the hue alone, so moving the grip is enough here.
    DrawGrips();
    ShowBack();
}

void THSVBox::SetVal(int32_t v) {
    DrawGrips();
    FVal = std::clamp(v, 0, 99);
    Recompute();
    DrawGrips();
    ShowBack();
}

void THSVBox::SetRGB(uint8_t Red, uint8_t Green, uint8_t Blue) {
    DrawGrips();
    FRed = Red;
    FGreen = Green;
    FBlue = Blue;
    const TRGB rgb = CreateRGB(Red, Green, Blue);
    // The bytes and FColor keep the given colour; going through Recompute would derive them from
    // whole-number HSV and could shift them.
    RGB2HSV(rgb, FHue, FSat, FVal);
    FColor = TRGB2TColor(rgb);
    DrawValSat();
    DrawGrips();
    ShowBack();
}

void THSVBox::SetColor(TColor Value) {
    DrawGrips();
    const TRGB rgb = TColor2TRGB(Value);
    FRed = rgb.r;
    FGreen = rgb.g;
    FBlue = rgb.b;
    RGB2HSV(rgb, FHue, FSat, FVal);
    FColor = Value;
    DrawValSat();
    DrawGrips();
    ShowBack();
}

TColor THSVBox::GetColorAt(int32_t x, int32_t y) const {
    const int32_t s = SquareWidth();
    const int32_t H = FBack->Height();
    if (s < 2 || x >= s) return FColor;
    // The top row is value 99 and the bottom row 0; a bitmap of a single row counts as the top,
    // which avoids dividing by zero.
    const int32_t val = H < 2 ? 99 : 99 - VLRoundInt32(static_cast<double>(y) / (H - 1) * 99);
    TRGB rgb{};
    HSV2RGB(rgb, FHue, VLRoundInt32(static_cast<double>(x) / (s - 1) * 99), val);
    return TRGB2TColor(rgb);
}

void THSVBox::DrawValSat() {
    const int32_t s = SquareWidth(), H = FBack->Height();
    if (s < 1 || H < 1) return;
    const float valueStep = 100.0f / static_cast<float>(H);
    const float satStep = 100.0f / static_cast<float>(s);
    for (int32_t b = 0; b < H; ++b) {
        // Truncation keeps the result below 100: with 105 rows, b = 104 gives 99.
        const int32_t value = VLTruncInt32(b * static_cast<double>(valueStep));
        for (int32_t e = 0; e < s; ++e) {
            TRGB rgb{};
            HSV2RGB(rgb, FHue, VLTruncInt32(e * static_cast<double>(satStep)), value);
            PutPixel(*FBack, e, H - 1 - b, rgb);
        }
    }
}

void THSVBox::DrawHue() {
    const int32_t s = SquareWidth(), H = FBack->Height(), W = FBack->Width();
    if (s < 1 || H < 1) return;
    const TRGB gap = TColor2TRGB(FBackground);
    for (int32_t i = 0; i < H; ++i) {
        const int32_t row = H - 1 - i;
        for (int32_t x = s; x < std::min(W, s + FBarsDistance); ++x) PutPixel(*FBack, x, row, gap);
        TRGB rgb{};
        // Hue grows upwards from 0 at the bottom; with 105 rows the top one gets 356.
        HSV2RGB(rgb, VLTruncInt32(i * (360.0 / H)), 99, 99);
        for (int32_t x = s + FBarsDistance; x < W; ++x) PutPixel(*FBack, x, row, rgb);
    }
}

void THSVBox::DrawGrips() {
    const int32_t s = SquareWidth(), H = FBack->Height(), W = FBack->Width();
    if (s < 2 || H <= 1) return;
    auto* canvas = static_cast<TPaintCanvas*>(FBack->Canvas());
    canvas->Pen.Style = psSolid;
    canvas->Pen.Width = 1;
    // Inverting twice restores the pixels, so each second call must find the same FHue, FSat, FVal
    // and bitmap size as the first.
    canvas->Pen.Mode = pmNot;
    canvas->Brush.Style = bsClear;
    // With 105 rows, hue 359 lands on row 0 and hue 0 on row 104.
    const int32_t hy = VLRoundInt32(static_cast<double>(H - 1) * (359 - FHue) / 360);
    canvas->Rectangle(s + FBarsDistance, hy - 2, W, hy + 2);
    const int32_t x = VLRoundInt32(FSat / 99.0 * (s - 1));
    const int32_t y = H - VLRoundInt32(static_cast<double>(H - 1) * FVal / 99) - 1;
    canvas->Rectangle(x - 3, y - 3, x + 3, y + 3);
    canvas->Pen.Mode = pmCopy;
    canvas->Brush.Style = bsSolid;
}

void THSVBox::XMouseMove(int32_t x, int32_t y) {
    const int32_t s = SquareWidth(), H = FBack->Height();
    if (s < 2) return;
    // At least 1, so a bitmap of one row does not divide by zero.
    const double rows = H > 1 ? H - 1 : 1;
    if (x < s) {
        DrawGrips();
        FSat = VLRoundInt32(static_cast<double>(x) / (s - 1) * 99);
        FVal = 99 - VLRoundInt32(y / rows * 99);
    } else if (x >= s + FBarsDistance) {
        DrawGrips();
        FHue = 359 - VLRoundInt32(y / rows * 359);
        DrawValSat();
    } else {
        return;  // the gap holds no colour
    }
    Recompute();
    // Raised after Recompute, so a handler reads the new colour.
    if (OnChange) OnChange(this);
    DrawGrips();
    ShowBack();
}

void THSVBox::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
    TCustomControl::MouseDown(Button, Shift, X, Y);
    const int32_t s = SquareWidth();
    if (Button != mbLeft || s < 1) return;
    if (X < s) {
        // The area is fixed at the press and holds until the button goes up; a press in the gap
        // starts no drag.
        FGripDrag = 1;
    } else if (X >= s + FBarsDistance) {
        FGripDrag = 2;
    } else {
        FGripDrag = 0;
        return;
    }
    XMouseMove(X, Y);
}

void THSVBox::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
    TCustomControl::MouseMove(Shift, X, Y);
    const int32_t s = SquareWidth();
    if (!MouseCapture() || s < 1 || FGripDrag == 0) return;
    X = std::max(X, 0);
    Y = std::clamp(Y, 0, std::max(0, FBack->Height() - 1));
    // Holds the point in the area where the drag began, so crossing the gap does not switch from
    // square to hue bar.
    if (FGripDrag == 1) X = std::min(X, s - 1);
    // The inner max keeps the upper limit from falling below the lower one when the hue bar has no
    // width, which std::clamp does not allow.
    if (FGripDrag == 2) X = std::clamp(X, s + FBarsDistance, std::max(s + FBarsDistance, FBack->Width() - 1));
    XMouseMove(X, Y);
}

void THSVBox::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
    TCustomControl::MouseUp(Button, Shift, X, Y);
    FGripDrag = 0;
}

}  // namespace velbrin
