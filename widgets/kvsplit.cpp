/*
 * Lets the user resize one of two aligned controls by dragging a thin bar between them. MouseDown
 * fixes the split style, takes the mouse capture, hooks a key handler and computes the limits;
 * MouseMove then only shifts an inverted line. Releasing the left button and pressing Escape both
 * end in StopSizing, which erases the line, resizes only for the release and gives the key handler
 * back. Drag positions are in the splitter's own client coordinates, which serve as a fixed
 * reference because the layout is not changed until the resize.
 */
#include "widgets/kvsplit.h"

#include <algorithm>
#include <functional>

#include "platform/rtl/finally.h"
#include "platform/ui/forms.h"
#include "widgets/kvutils.h"

namespace velbrin {

using namespace plat;

namespace {

TForm* ParentForm(TControl& Control) {
    TControl* c = &Control;
    while (c->Parent()) c = c->Parent();
    return dynamic_cast<TForm*>(c);
}

// The focused windowed control among Parent's descendants, or nullptr.
TWinControl* FocusedIn(TWinControl& Parent) {
    for (int32_t i = 0; i < Parent.ControlCount(); ++i) {
        auto* w = dynamic_cast<TWinControl*>(Parent.Controls(i));
        if (!w) continue;
        if (w->Focused()) return w;
        if (TWinControl* inner = FocusedIn(*w)) return inner;
    }
    return nullptr;
}

// Right and Bottom are exclusive, so two touching controls never both hold a border pixel: one
// spanning 0 to 100 contains 99 but not 100.
bool Contains(const TRect& R, TPoint P) { return P.X >= R.Left && P.X < R.Right && P.Y >= R.Top && P.Y < R.Bottom; }

}  // namespace

TKvSplitter::TKvSplitter(TComponent* AOwner) : TCustomControl(AOwner) {
    WidgetsStartup();
    SetBounds(Left(), Top(), 185, 3);
    SetColor(clBtnFace);
}

TKvSplitter::~TKvSplitter() {
    // The hook captures this, so a splitter destroyed in mid-drag must put the saved handler back
    // first.
    if (FKeyHooked) FKeyHooked->OnKeyDown = FSavedKeyDown;
    if (FControlFirst) FControlFirst->RemoveFreeNotification(this);
    if (FControlSecond) FControlSecond->RemoveFreeNotification(this);
}

void TKvSplitter::SetControlFirst(TControl* Value) {
    if (Value == FControlFirst) return;
    if (Value == this || dynamic_cast<TForm*>(Value)) Value = nullptr;
    // If the other role names the same control, the notification has to stay, or that pointer
    // would dangle once the control is freed.
    if (FControlFirst && FControlFirst != FControlSecond) FControlFirst->RemoveFreeNotification(this);
    FControlFirst = Value;
    if (Value) Value->FreeNotification(this);
    UpdateCursor();
}

void TKvSplitter::SetControlSecond(TControl* Value) {
    if (Value == FControlSecond) return;
    if (Value == this || dynamic_cast<TForm*>(Value)) Value = nullptr;
    if (FControlSecond && FControlSecond != FControlFirst) FControlSecond->RemoveFreeNotification(this);
    FControlSecond = Value;
    if (Value) Value->FreeNotification(this);
    UpdateCursor();
}

void TKvSplitter::Notification(TComponent* AComponent, TOperation Operation) {
    TCustomControl::Notification(AComponent, Operation);
    if (Operation != opRemove) return;
    if (AComponent == FKeyHooked) {
        FKeyHooked = nullptr;  // freed during a drag: nothing to give back
        FSavedKeyDown = nullptr;
    }
    if (AComponent == FControlFirst)
        FControlFirst = nullptr;
    else if (AComponent == FControlSecond)
        FControlSecond = nullptr;
}

uint8_t TKvSplitter::SplitStyle() const {
    if (!FControlFirst) return 0;
    const TAlign a = FControlFirst->Align();
    // A missing second control counts as client-aligned, so a lone first control can still be
    // resized. A lone second one cannot, as the first is required above.
    const TAlign b = FControlSecond ? FControlSecond->Align() : alClient;
    uint8_t style = 0;
    if ((a == alTop || a == alBottom) && (b == alNone || b == alClient))
        style = 1;
    else if (a == alClient && (b == alTop || b == alBottom))
        style = 2;
    else if ((a == alLeft || a == alRight) && (b == alNone || b == alClient))
        style = 3;
    else if (a == alClient && (b == alLeft || b == alRight))
        style = 4;
    if (style == 0) return 0;
    // The splitter must share the edge of the control it resizes: a first control at alLeft
    // without a second gives style 3 to an alLeft splitter, but 0 to an alTop one.
    const TControl* resized = style == 1 || style == 3 ? FControlFirst : FControlSecond;
    return resized && resized->Align() == Align() ? style : 0;
}

TCursor TKvSplitter::SplitCursor() const {
    switch (SplitStyle()) {
        case 1:
        case 2: return crVSplit;
        case 3:
        case 4: return crHSplit;
        default: return crDefault;
    }
}

TControl* TKvSplitter::FindNeighbour() const {
    if (!Parent()) return nullptr;
    TPoint p;
    // Probes one pixel just beyond the splitter: with Top 100 and height 3, alTop looks at row 99
    // and alBottom at row 103.
    switch (Align()) {
        case alTop: p = TPoint{Left(), Top() - 1}; break;
        case alBottom: p = TPoint{Left(), Top() + Height()}; break;
        case alLeft: p = TPoint{Left() - 1, Top()}; break;
        case alRight: p = TPoint{Left() + Width(), Top()}; break;
        default: return nullptr;
    }
    for (int32_t i = 0; i < Parent()->ControlCount(); ++i) {
        TControl* c = Parent()->Controls(i);
        if (c != this && Contains(c->BoundsRect(), p)) return c;
    }
    return nullptr;
}

void TKvSplitter::SetAlign(TAlign Value) {
    const TAlign old = Align();
    const bool wasEdge = old == alTop || old == alBottom || old == alLeft || old == alRight;
    TCustomControl::SetAlign(Value);
    // The thickness is set to 3 only when coming from a non-edge alignment; a change from edge to
    // edge does not reset it here.
    if (!wasEdge) {
        if (Value == alTop || Value == alBottom)
            SetHeight(3);
        else if (Value == alLeft || Value == alRight)
            SetWidth(3);
        if (Parent()) Parent()->Realign();
    }
    // Done after the realignment, so that the neighbour is searched for at the new bounds.
    // Controls chosen earlier are kept.
    if (!FControlFirst && !FControlSecond) SetControlFirst(FindNeighbour());
}

void TKvSplitter::Paint() {
    TPaintCanvas& c = *Canvas();
    c.Brush.Style = bsSolid;
    c.Brush.Color = Color();
    c.FillRect(ClientRect());
    if (Width() < 2 || Height() < 2) return;
    // The raised outer bevel.
    c.Pen.Mode = pmCopy;
    c.Pen.Width = 1;
    c.Pen.Color = clBtnHighlight;
    c.MoveTo(0, Height() - 1);
    c.LineTo(0, 0);
    c.LineTo(Width() - 1, 0);
    // The shadow continues from the top right corner, where the highlight ended, and aims at
    // column -1 so that the bottom left pixel is covered as well.
    c.Pen.Color = clBtnShadow;
    c.LineTo(Width() - 1, Height() - 1);
    c.LineTo(-1, Height() - 1);
}

void TKvSplitter::DoPosChanged() {
    if (OnPosChanged) OnPosChanged(this);
}

void TKvSplitter::DoPosChanging(int32_t X, int32_t Y, bool& AllowChange) {
    if (OnPosChanging) OnPosChanging(this, X, Y, AllowChange);
}

void TKvSplitter::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
    TCustomControl::MouseDown(Button, Shift, X, Y);
    // A second press during a drag must not get through: it would save the splitter's own hook as
    // the handler to restore, and EscapeKey would then call itself.
    if (Button != mbLeft || FDragging) return;
    FSplitStyle = SplitStyle();
    if (FSplitStyle == 0) return;
    FDragging = true;
    SetMouseCapture(true);
    if (TForm* form = ParentForm(*this)) {
        TWinControl* active = FocusedIn(*form);
        // Escape has to be caught where the key presses arrive; the form stands in when none of
        // its descendants has the focus.
        FKeyHooked = active ? active : form;
        FSavedKeyDown = FKeyHooked->OnKeyDown;
        FKeyHooked->FreeNotification(this);
        FKeyHooked->OnKeyDown = [this](TObject* S, uint16_t& Key, TShiftState Sh) { EscapeKey(S, Key, Sh); };
    }
    FDown = TPoint{X, Y};
    StartSizing();
}

void TKvSplitter::StartSizing() {
    const TRect r = Parent()->ClientRect();
    // The limits are moved from the parent's coordinates into the splitter's. With a parent 400
    // wide, a splitter at Left 100 and limits of 20, FMin.X is -80 and FMax.X is 280.
    FMin = ClientToClient(*this, *Parent(), TPoint{r.Left + FTopLeftLimit, r.Top + FTopLeftLimit});
    FMax =
        ClientToClient(*this, *Parent(), TPoint{RectWidth(r) - FBottomRightLimit, RectHeight(r) - FBottomRightLimit});
    FForbidden = false;
    // The line is drawn inverted on the parent's pixels.
    FDrawingForm = Parent();
    const int32_t across = FSplitStyle <= 2 ? Height() : Width();
    // The line is a little thinner than the bar, but at least 2: thickness 3 gives 2, thickness 10
    // gives 8.
    FPenWidth = across < 4 ? 2 : across - 2;
    DrawSizingLine(Width() / 2, Height() / 2, lmDraw);
}

void TKvSplitter::DrawSizingLine(int32_t X, int32_t Y, TLineMode Mode) {
    if (!FDrawingForm) return;
    const bool horizontal = FSplitStyle <= 2;
    TPoint p = ClientToScreen(horizontal ? TPoint{0, Y} : TPoint{X, 0});
    const TPoint origin = Parent()->ClientToScreen(TPoint{0, 0});
    // Keeps the line inside the parent's client area on the screen, even if the mouse is far
    // outside.
    p.X = std::clamp(p.X, origin.X, origin.X + Parent()->ClientWidth());
    p.Y = std::clamp(p.Y, origin.Y, origin.Y + Parent()->ClientHeight());
    // An unmoved line is left alone, which spares a pointless erase and redraw. Only the
    // coordinate across the line counts.
    if (Mode == lmMove && (horizontal ? p.Y == FLinePos.Y : p.X == FLinePos.X)) return;
    // Drawing at the stored position a second time erases the line, so FLinePos must hold exactly
    // what was drawn last; X and Y do not matter for lmErase.
    if (Mode == lmErase || Mode == lmMove) DrawLine(FLinePos);
    if (Mode == lmDraw || Mode == lmMove) {
        DrawLine(p);
        FLinePos = p;
    }
}

void TKvSplitter::DrawLine(TPoint ScreenPoint) {
    // Inverted on the parent and on every window inside it, so that the line shows across the
    // child windows too; drawing it again restores the pixels.
    const bool horizontal = FSplitStyle <= 2;
    std::function<void(TWinControl&)> draw = [&](TWinControl& W) {
        TPaintCanvas& c = *W.WindowCanvas();
        // The position is kept in screen coordinates because each window needs it converted to its
        // own.
        const TPoint p = W.ScreenToClient(ScreenPoint);
        c.Pen.Mode = pmXor;
        c.Pen.Color = clWhite;
        c.Pen.Style = psSolid;
        c.Pen.Width = FPenWidth;
        c.MoveTo(p.X, p.Y);
        if (horizontal)
            c.LineTo(p.X + Width(), p.Y);
        else
            c.LineTo(p.X, p.Y + Height());
        // The pen goes back to plain copying, or later painting on this canvas would be inverted
        // too.
        c.Pen.Mode = pmCopy;
        c.Pen.Width = 1;
        for (int32_t i = 0; i < W.ControlCount(); ++i) {
            auto* child = dynamic_cast<TWinControl*>(W.Controls(i));
            if (child && child->Visible()) draw(*child);
        }
    };
    draw(*FDrawingForm);
}

void TKvSplitter::ClampPosition(int32_t& X, int32_t& Y, bool& XClamped, bool& YClamped) const {
    XClamped = YClamped = false;
    // X - FDown.X is where the splitter's left edge would land. With FMin.X -80 and FDown.X 1, an
    // X of -90 gives -91 and is clamped to -79, which puts the edge exactly on the limit.
    if (X - FDown.X < FMin.X) {
        X = FDown.X + FMin.X;
        XClamped = true;
    } else if (X + Width() - FDown.X > FMax.X) {
        X = FMax.X + FDown.X - Width();
        XClamped = true;
    }
    if (Y - FDown.Y < FMin.Y) {
        Y = FDown.Y + FMin.Y;
        YClamped = true;
    } else if (Y + Height() - FDown.Y > FMax.Y) {
        Y = FMax.Y + FDown.Y - Height();
        YClamped = true;
    }
}

void TKvSplitter::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
    TCustomControl::MouseMove(Shift, X, Y);
    if (!FDragging || !MouseCapture()) return;
    bool allow = true;
    // The event sees the raw mouse position, before any clamping.
    DoPosChanging(X, Y, allow);
    MoveSizing(X, Y, allow);
}

void TKvSplitter::MoveSizing(int32_t X, int32_t Y, bool AllowChange) {
    if (!AllowChange) {
        SetCursor(crNoDrop);
        return;
    }
    bool xc, yc;
    ClampPosition(X, Y, xc, yc);
    // Only the axis being dragged decides about the cursor; leaving the limits along the bar is
    // harmless.
    const bool forbidden = FSplitStyle <= 2 ? yc : xc;
    if (forbidden != FForbidden) {
        FForbidden = forbidden;
        SetCursor(forbidden ? crNoDrop : SplitCursor());
    }
    // Turns the mouse position into the middle of the moved bar, by taking off the grip offset and
    // adding half the thickness.
    DrawSizingLine(X + Width() / 2 - FDown.X, Y + Height() / 2 - FDown.Y, lmMove);
}

void TKvSplitter::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
    if (Button == mbLeft) StopSizing(X, Y, true);
    TCustomControl::MouseUp(Button, Shift, X, Y);
}

void TKvSplitter::EscapeKey(TObject* Sender, uint16_t& Key, TShiftState Shift) {
    if (Key == VK_ESCAPE) {
        StopSizing(0, 0, false);  // restores the hooked handler: nothing of this call is used afterwards
        return;
    }
    // Other keys pass on to the handler that was there before the drag.
    if (FSavedKeyDown) FSavedKeyDown(Sender, Key, Shift);
}

void TKvSplitter::StopSizing(int32_t X, int32_t Y, bool Apply) {
    if (!FDragging) return;
    SetMouseCapture(false);
    bool allowed = true;
    if (Apply) DoPosChanging(X, Y, allowed);
    ApplySizing(X, Y, Apply, allowed);
    FDragging = false;
    SetCursor(SplitCursor());
    if (FKeyHooked) {
        TWinControl* hooked = FKeyHooked;
        FKeyHooked = nullptr;
        // The notification is kept if the hooked control is also one of the two split controls,
        // which still rely on it.
        if (hooked != FControlFirst && hooked != FControlSecond) hooked->RemoveFreeNotification(this);
        hooked->OnKeyDown = std::move(FSavedKeyDown);
        // A moved-from function has an unspecified state, so it is emptied explicitly.
        FSavedKeyDown = nullptr;
    }
    if (Apply) DoPosChanged();
}

void TKvSplitter::ApplySizing(int32_t X, int32_t Y, bool Apply, bool Allowed) {
    if (FDrawingForm) {
        // The line must go before the layout changes, as a second inversion restores only pixels
        // that have not moved.
        DrawSizingLine(0, 0, lmErase);
        FDrawingForm = nullptr;
    }
    FForbidden = false;
    if (!Parent() || !Apply) return;
    if (!Allowed) {
        // Back to the line last drawn.
        const TPoint p = ScreenToClient(FLinePos);
        // The reverse of the sum in MoveSizing: from the middle of the line back to a mouse
        // position.
        X = p.X + FDown.X - Width() / 2;
        Y = p.Y + FDown.Y - Height() / 2;
    }
    bool xc, yc;
    ClampPosition(X, Y, xc, yc);
    TPoint down = FDown;
    auto aligned = [this](TAlign A) {
        return (FControlFirst && FControlFirst->Align() == A) || (FControlSecond && FControlSecond->Align() == A);
    };
    // A control on the right or bottom edge grows as the mouse moves left or up, so both terms
    // change sign: from 50 to 20 becomes -20 + 50, which adds 30 to the width.
    if (aligned(alRight)) {
        X = -X;
        down.X = -down.X;
    }
    if (aligned(alBottom)) {
        Y = -Y;
        down.Y = -down.Y;
    }
    TControl* resized = FSplitStyle == 1 || FSplitStyle == 3 ? FControlFirst : FControlSecond;
    if (!resized) return;
    TWinControl& parent = *Parent();
    // Alignment is held back while the size is set, and the guard turns it on again when the
    // function is left.
    parent.DisableAlign();
    plat::TFinally realign([&] { parent.EnableAlign(); });
    if (FSplitStyle <= 2) {
        int32_t s = resized->Height() + Y - down.Y;
        if (s <= 0) s = 1;
        const int32_t l = parent.ClientHeight() - Height();
        // Keeps the control from filling the parent: with a client height of 300 and a bar of 3, l
        // is 297, and a size of 297 or more becomes 294.
        resized->SetHeight(s < l ? s : l - 3);
    } else {
        int32_t s = resized->Width() + X - down.X;
        if (s <= 0) s = 1;
        const int32_t l = parent.ClientWidth() - Width();
        resized->SetWidth(s < l ? s : l - 3);
    }
}

}  // namespace velbrin
