/*
 * Shows one line of text in a control that fits itself to it and passes mouse input on to its
 * parent. The size is worked out in SetText alone, with the font held at that time, so set the
 * font first when both change. FFont is put on the canvas again before measuring and before
 * painting, so both use the same font.
 */
#include "imaging/view/vlhint.h"

#include "platform/ui/paintcanvas.h"

namespace velbrin {

TVLHint::TVLHint(plat::TComponent* AOwner) : plat::TCustomControl(AOwner) {
    SetVisible(false);
    SetColor(plat::RGB(255, 255, 224));
    FFont.Color = plat::clBlack;
    Canvas()->Font = FFont;
    Canvas()->Brush.Style = plat::bsClear;
}

void TVLHint::SetFont(const plat::TFont* Font) {
    if (!Font) return;
    FFont = *Font;
    Canvas()->Font = FFont;
    Invalidate();
}

void TVLHint::SetText(const std::string& Text) {
    FText = Text;
    Canvas()->Font = FFont;
    const plat::TSize size = Canvas()->TextExtent(Text);
    SetBounds(Left(), Top(), size.cx + 4, size.cy + 4);
    Invalidate();
}

void TVLHint::MouseDown(plat::TMouseButton Button, plat::TShiftState Shift, int32_t X, int32_t Y) {
    // Adding the hint's own position converts the point: X 5 in a hint at Left 30 is 35 in the
    // parent.
    if (Parent()) Parent()->MouseDown(Button, Shift, X + Left(), Y + Top());
}

void TVLHint::MouseMove(plat::TShiftState Shift, int32_t X, int32_t Y) {
    if (Parent()) Parent()->MouseMove(Shift, X + Left(), Y + Top());
}

void TVLHint::MouseUp(plat::TMouseButton Button, plat::TShiftState Shift, int32_t X, int32_t Y) {
    if (Parent()) Parent()->MouseUp(Button, Shift, X + Left(), Y + Top());
}

void TVLHint::Paint() {
    plat::TPaintCanvas& c = *Canvas();
    const int32_t w = Width(), h = Height();
    // Raised outer edge: light along the top and left, shadow along the bottom and right.
    c.Pen.Mode = plat::pmCopy;
    c.Pen.Style = plat::psSolid;
    c.Pen.Color = plat::clBtnHighlight;
    c.MoveTo(0, h - 1);
    c.LineTo(0, 0);
    // The end point is left out, so going to w still lights pixel w - 1.
    c.LineTo(w, 0);
    c.Pen.Color = plat::clBtnShadow;
    c.MoveTo(1, h - 1);
    c.LineTo(w - 1, h - 1);
    c.LineTo(w - 1, 0);
    c.Font = FFont;
    c.Brush.Style = plat::bsClear;
    c.TextOut(1, 1, FText);
}

}  // namespace velbrin
