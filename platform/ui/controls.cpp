/*
 * Builds the controls on Qt. A windowed control owns a TWidgetBridge, the QWidget that turns Qt's
 * events into calls of the control's methods and messages, while a graphic control has no widget
 * and draws into its parent's pixels. Geometry goes from SetBounds to the widget and then to the
 * layout of the children. Drawing starts with InvalidateRect, which gathers a region that
 * PaintInvalid paints into a backing image and paintEvent copies to the screen. Mouse input goes
 * to the capturing control first, and the Send functions near the end feed made-up input through
 * the same handlers.
 */
#include "platform/ui/controls.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QHelpEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QStyleHints>
#include <QStyleOptionComboBox>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>

#include "platform/rtl/finally.h"
#include "platform/ui/application.h"
#include "platform/ui/buttons.h"
#include "platform/ui/clientimage.h"
#include "platform/ui/forms.h"
#include "platform/ui/paintsurface.h"
#include "platform/ui/qtinternal.h"

namespace plat {

// --- handles ----------------------------------------------------------------------------------

namespace {

// Windowed controls being destroyed right now (main thread only). While one is, focus moving as
// its widgets go away reaches no OnEnter/OnExit: the handlers may belong to objects already gone.
int TeardownDepth = 0;

// A function-local static exists from its first use, whatever order the program's other static
// objects are built in. Hold this mutex around each use of Registry().
std::mutex& RegistryMutex() {
    static std::mutex m;
    return m;
}
std::map<TWindowHandle, TWinControl*>& Registry() {
    static std::map<TWindowHandle, TWinControl*> r;
    return r;
}
// Counting starts at 1, so 0 is free to mean no window. The counter goes up for each control, so
// the handle of a destroyed control is not given to the next one.
std::atomic<TWindowHandle> gNextHandle{1};

// Right and Bottom of a TRect lie just outside it, so the differences are the width and height
// QRect wants: (10, 20, 30, 25) becomes 20 by 5 at (10, 20).
QRect ToQRect(const TRect& R) { return QRect(R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top); }

TShiftState ShiftOf(Qt::KeyboardModifiers M, Qt::MouseButtons B = Qt::NoButton) {
    TShiftState s;
    if (M & Qt::ShiftModifier) s.Include(ssShift);
    if (M & Qt::AltModifier) s.Include(ssAlt);
    if (M & Qt::ControlModifier) s.Include(ssCtrl);
    if (B & Qt::LeftButton) s.Include(ssLeft);
    if (B & Qt::RightButton) s.Include(ssRight);
    if (B & Qt::MiddleButton) s.Include(ssMiddle);
    return s;
}

// Returns false for further buttons, such as back and forward, and leaves Out unset; the mouse
// handlers then drop the event.
bool ButtonOf(Qt::MouseButton B, TMouseButton& Out) {
    switch (B) {
        case Qt::LeftButton: Out = mbLeft; return true;
        case Qt::RightButton: Out = mbRight; return true;
        case Qt::MiddleButton: Out = mbMiddle; return true;
        default: return false;
    }
}

// Returns 0 for a key without a counterpart, and the callers then skip KeyDown and KeyUp. Letters,
// digits and function keys are contiguous in Qt's numbering, so an offset is enough: Key_C is two
// past Key_A and gives 'C'. SendKey searches this mapping backwards, so a code added here becomes
// sendable there if its Qt key lies in the range searched.
uint16_t VirtualKeyOf(int Key) {
    if (Key >= Qt::Key_A && Key <= Qt::Key_Z) return static_cast<uint16_t>('A' + (Key - Qt::Key_A));
    if (Key >= Qt::Key_0 && Key <= Qt::Key_9) return static_cast<uint16_t>('0' + (Key - Qt::Key_0));
    if (Key >= Qt::Key_F1 && Key <= Qt::Key_F24) return static_cast<uint16_t>(VK_F1 + (Key - Qt::Key_F1));
    switch (Key) {
        case Qt::Key_Backspace: return VK_BACK;
        case Qt::Key_Tab:
        case Qt::Key_Backtab: return VK_TAB;
        case Qt::Key_Return:
        case Qt::Key_Enter: return VK_RETURN;
        case Qt::Key_Shift: return VK_SHIFT;
        case Qt::Key_Control: return VK_CONTROL;
        case Qt::Key_Alt: return VK_MENU;
        case Qt::Key_Escape: return VK_ESCAPE;
        case Qt::Key_Space: return VK_SPACE;
        case Qt::Key_PageUp: return VK_PRIOR;
        case Qt::Key_PageDown: return VK_NEXT;
        case Qt::Key_End: return VK_END;
        case Qt::Key_Home: return VK_HOME;
        case Qt::Key_Left: return VK_LEFT;
        case Qt::Key_Up: return VK_UP;
        case Qt::Key_Right: return VK_RIGHT;
        case Qt::Key_Down: return VK_DOWN;
        case Qt::Key_Insert: return VK_INSERT;
        case Qt::Key_Delete: return VK_DELETE;
        case Qt::Key_Plus: return VK_ADD;
        case Qt::Key_Minus: return VK_SUBTRACT;
        default: return 0;
    }
}

}  // namespace

// The lock covers the lookup and not the use of the result. The caller has to make sure by other
// means that the control lives as long as the pointer is used.
TWinControl* FindControl(TWindowHandle Handle) {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    auto it = Registry().find(Handle);
    return it == Registry().end() ? nullptr : it->second;
}

TWidgetBridge* BridgeOf(TWinControl& Control) { return Control.FBridge.get(); }

// --- TControl ---------------------------------------------------------------------------------

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {}

TControl::~TControl() {
    // The parent drops its pointers to this control here: the entry in its list and, through
    // Forget, the captured and the hovered control.
    if (FParent) FParent->RemoveControl(this);
}

void TControl::SetParent(TWinControl* AParent) {
    if (AParent == FParent) return;
    if (FParent) {
        // This has to come before the removal: a graphic control finds the area to repaint through
        // FParent, and its old picture would otherwise stay on the parent.
        InvalidateControl();
        FParent->RemoveControl(this);
    }
    FParent = AParent;
    if (FParent) {
        FParent->InsertControl(this);
        InvalidateControl();
    }
}

void TControl::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
    AWidth = std::max(AWidth, 0);
    AHeight = std::max(AHeight, 0);
    const bool resized = AWidth != FWidth || AHeight != FHeight;
    if (!resized && ALeft == FLeft && ATop == FTop) return;
    // The area is invalidated twice, here with the old bounds and below with the new ones. A
    // graphic control moved from left 0 to left 50 would otherwise leave its picture behind at 0.
    InvalidateControl();
    FLeft = ALeft;
    FTop = ATop;
    FWidth = AWidth;
    FHeight = AHeight;
    InvalidateControl();
    if (resized) Resize();
    RequestAlign();
}

void TControl::SetAlign(TAlign Value) {
    if (Value == FAlign) return;
    const TAlign old = FAlign;
    FAlign = Value;
    if (FParent && (old != alNone || Value != alNone)) FParent->Realign();
}

void TControl::SetAnchors(TAnchors Value) {
    FAnchors = Value;
    RecordAnchors();
}

// Stores how far the right and bottom edges are from those of the parent's client area. With a
// client width of 200, a control at left 120 that is 50 wide has a distance of 30. When the parent
// grows to 300, ApplyAnchors puts the right edge at 270: with akRight alone the control moves to
// left 220, and with akLeft as well it stays at 120 and becomes 150 wide.
void TControl::RecordAnchors() {
    if (!FParent) return;
    FAnchorRight = FParent->ClientWidth() - (FLeft + FWidth);
    FAnchorBottom = FParent->ClientHeight() - (FTop + FHeight);
}

// The parent's size changed (or its layout ran): keep the recorded distances.
void TControl::ApplyAnchors() {
    // Aligned controls are placed by the groups in LayOutAligned, so their anchors have no effect.
    if (FAlign != alNone || !FParent) return;
    int32_t l = FLeft, t = FTop, w = FWidth, h = FHeight;
    const int32_t right = FParent->ClientWidth() - FAnchorRight, bottom = FParent->ClientHeight() - FAnchorBottom;
    if (FAnchors.Contains(akRight)) {
        if (FAnchors.Contains(akLeft))
            w = std::max(right - l, 0);
        else
            l = right - w;
    }
    if (FAnchors.Contains(akBottom)) {
        if (FAnchors.Contains(akTop))
            h = std::max(bottom - t, 0);
        else
            t = bottom - h;
    }
    if (l != FLeft || t != FTop || w != FWidth || h != FHeight) SetBounds(l, t, w, h);
}

void TControl::RequestAlign() {
    // While the parent lays out its children the recorded distances must not change. If the client
    // shrinks from 200 to 100, a control at left 120 with both horizontal anchors and a distance
    // of 30 is clamped to width 0. Recording again would store -20, and the control would not get
    // its width of 50 back when the parent returns to 200.
    if (!FParent || FParent->FAligning) return;
    RecordAnchors();
    if (FAlign != alNone)
        FParent->Realign();
    else
        FParent->ControlsChanged();
}

// Each level adds its own position and hands the point up, until the windowed parent asks its
// widget for the screen position. Without a parent the point comes back unchanged.
TPoint TControl::ClientToScreen(TPoint P) const {
    if (!FParent) return P;
    return FParent->ClientToScreen(TPoint{P.X + FLeft, P.Y + FTop});
}

TPoint TControl::ScreenToClient(TPoint P) const {
    if (!FParent) return P;
    const TPoint q = FParent->ScreenToClient(P);
    return TPoint{q.X - FLeft, q.Y - FTop};
}

void TControl::SetVisible(bool Value) {
    if (Value == FVisible) return;
    // Once this is false, InvalidateControl of a graphic control does nothing, which is why the
    // parent's rectangle is invalidated directly below.
    FVisible = Value;
    if (!Value) DropCapture();
    // Shown or hidden, the parent repaints the area.
    if (FParent) FParent->InvalidateRect(BoundsRect());
    if (FAlign != alNone && FParent) FParent->Realign();
}

// A visible flag alone is not enough, since a parent may be hidden. For a windowed control Qt's
// isVisible takes the ancestors into account; a graphic control is showing when its own flag is
// set and its parent is showing.
bool TControl::Showing() const {
    if (!FVisible) return false;
    if (const auto* w = dynamic_cast<const TWinControl*>(this)) {
        const TWidgetBridge* b = BridgeOf(const_cast<TWinControl&>(*w));
        return b && b->isVisible();
    }
    return FParent && FParent->Showing();
}

void TControl::SetEnabled(bool Value) {
    if (Value == FEnabled) return;
    FEnabled = Value;
    if (!Value) DropCapture();
    InvalidateControl();
}

void TControl::SetColor(TColor Value) {
    if (Value == FColor) return;
    FColor = Value;
    Invalidate();
}

void TControl::SetCursor(TCursor Value) { FCursor = Value; }

void TControl::SetCaption(const std::string& Value) {
    if (Value == FCaption) return;
    FCaption = Value;
    Invalidate();
}

void TControl::Invalidate() { InvalidateControl(); }

void TControl::Repaint() {
    Invalidate();
    if (FParent) FParent->Update();
}

// Does nothing here. TGraphicControl overrides it to mark its area in the parent.
void TControl::InvalidateControl() {}

// A windowed control captures through its own window, a graphic control through its parent's.
static TWidgetBridge* CaptureHost(const TControl& C) {
    auto* w = dynamic_cast<TWinControl*>(const_cast<TControl*>(&C));
    if (!w) w = C.Parent();
    // Null for a graphic control without a parent. MouseCapture then answers false and
    // SetMouseCapture does nothing.
    return w ? BridgeOf(*w) : nullptr;
}

bool TControl::MouseCapture() const {
    const TWidgetBridge* b = CaptureHost(*this);
    return b && b->Captured == this;
}

void TControl::SetMouseCapture(bool Value) {
    TWidgetBridge* b = CaptureHost(*this);
    if (!b) return;
    if (Value) {
        // Target sends the mouse input of this window to the captured control; the grab brings
        // this window the mouse even when the pointer is over another one. Both are needed.
        b->Captured = this;
        b->GrabMouse();
    } else if (b->Captured == this) {
        b->Captured = nullptr;
        b->ReleaseGrab();
    }
}

// A control that can no longer take the mouse (hidden, disabled) gives up the capture it or a
// control inside it holds: the grab would otherwise keep every click away from the desktop.
void TControl::DropCapture() {
    TWidgetBridge* b = TWidgetBridge::GrabHolder();
    if (!b) return;
    // A grab with no captured control counts as held by the window's own control. Walking up the
    // parents from there means that hiding a panel also ends the capture of a button inside it.
    for (TControl* c = b->Captured ? b->Captured : &b->Control; c; c = c->Parent()) {
        if (c != this) continue;
        b->Captured = nullptr;
        b->ReleaseGrab();
        return;
    }
}

// Runs the handler at once and returns its Result. That starts at 0, so a message no handler
// answers gives 0, which callers such as the Tab and accelerator checks read as a refusal.
intptr_t TControl::Perform(uint32_t Msg, uintptr_t WParam, intptr_t LParam) {
    TMessage m{Msg, WParam, LParam, 0};
    WndProc(m);
    return m.Result;
}

void TControl::WndProc(TMessage& Message) {
    switch (Message.Msg) {
        case CM_MOUSEENTER: MouseEnter(); break;
        case CM_MOUSELEAVE: MouseLeave(); break;
        default: break;
    }
}

void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
    if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}
void TControl::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
    if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
}
void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
    if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
}
void TControl::Click() {
    if (OnClick) OnClick(this);
}
void TControl::DblClick() {
    if (OnDblClick) OnDblClick(this);
}
// OnMouseWheel is asked first, and the handler for the direction runs only if it did not handle
// the turn. That handler runs once per call whatever the distance, so a WheelDelta of 240 still
// means one DoMouseWheelUp. A false result lets wheelEvent pass the turn on to the widget around.
bool TControl::DoMouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos) {
    bool handled = false;
    if (OnMouseWheel) OnMouseWheel(this, Shift, WheelDelta, MousePos, handled);
    if (!handled && WheelDelta != 0)
        handled = WheelDelta < 0 ? DoMouseWheelDown(Shift, MousePos) : DoMouseWheelUp(Shift, MousePos);
    return handled;
}
bool TControl::DoMouseWheelDown(TShiftState Shift, TPoint MousePos) {
    bool handled = false;
    if (OnMouseWheelDown) OnMouseWheelDown(this, Shift, MousePos, handled);
    return handled;
}
bool TControl::DoMouseWheelUp(TShiftState Shift, TPoint MousePos) {
    bool handled = false;
    if (OnMouseWheelUp) OnMouseWheelUp(this, Shift, MousePos, handled);
    return handled;
}
void TControl::MouseEnter() {
    if (OnMouseEnter) OnMouseEnter(this);
}
void TControl::MouseLeave() {
    if (OnMouseLeave) OnMouseLeave(this);
}
void TControl::Resize() {
    if (OnResize) OnResize(this);
}

// --- TGraphicControl --------------------------------------------------------------------------

TGraphicControl::TGraphicControl(TComponent* AOwner) : TControl(AOwner) {
    // The canvas asks for the parent's pixels through these functions instead of keeping a
    // pointer, because the parent may change and its image is replaced on a resize. Without a
    // parent there is nothing to draw on and the first function returns null. The second one
    // reports what was drawn, so that the parent's widget brings it to the screen.
    FCanvas = std::make_unique<TPaintCanvas>(std::make_unique<TImageSurface>(
        [this]() -> QImage* {
            TWidgetBridge* b = Parent() ? BridgeOf(*Parent()) : nullptr;
            return b ? &b->Pixels() : nullptr;
        },
        [this](const QRect& R) {
            if (TWidgetBridge* b = Parent() ? BridgeOf(*Parent()) : nullptr) b->Shown(R);
        }));
}

TGraphicControl::~TGraphicControl() = default;

void TGraphicControl::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
    TControl::SetBounds(ALeft, ATop, AWidth, AHeight);
    // The origin makes (0, 0) the control's own corner within the parent's pixels, and the clip
    // below keeps drawing done outside Paint from spilling over the neighbours.
    FCanvas->SetOrigin(TPoint{Left(), Top()});
    FCanvas->ResetClip();
    FCanvas->IntersectClipRect(TRect{0, 0, Width(), Height()});
}

void TGraphicControl::Paint() {}

void TGraphicControl::InvalidateControl() {
    if (Parent() && Visible()) Parent()->InvalidateRect(BoundsRect());
}

// --- TWinControl ------------------------------------------------------------------------------

TWinControl::TWinControl(TComponent* AOwner) : TWinControl(AOwner, false) {}

TWinControl::TWinControl(TComponent* AOwner, bool TopLevel) : TControl(AOwner) {
    // Qt ends the program when a widget is made without an application object. Throwing first
    // gives the caller an error it can catch.
    if (!QApplication::instance()) throw EInvalidOperation("Windows need the application object");
    FBridge = std::make_unique<TWidgetBridge>(*this, TopLevel);
    FHandle = gNextHandle++;
    {
        std::lock_guard<std::mutex> lock(RegistryMutex());
        Registry()[FHandle] = this;
    }
    if (TopLevel) SetVisible(false);
}

TWinControl::~TWinControl() {
    // The parts of derived classes are gone: Qt's events during the teardown (focus leaving,
    // hiding) must not reach the control's handlers any more.
    FBridge->Dying = true;
    // The count also silences other controls: destroying a widget can move the focus to one of
    // them, and WndProc then calls neither DoEnter nor DoExit. The guard below lowers it at the
    // end of this body, after FBridge.reset(), so the widget's own destruction is covered, and a
    // count instead of a flag allows for nested teardowns.
    ++TeardownDepth;
    struct TDone {
        ~TDone() { --TeardownDepth; }
    } done;
    {
        std::lock_guard<std::mutex> lock(RegistryMutex());
        Registry().erase(FHandle);
    }
    while (!FControls.empty()) FControls.back()->SetParent(nullptr);
    if (Parent()) Parent()->RemoveControl(this);
    // The loop above has moved the children's widgets out of this one. Qt deletes the child
    // widgets of a destroyed widget, and since each child's FBridge owns its widget, one left
    // inside would be deleted twice.
    FBridge.reset();
}

void TWinControl::InsertControl(TControl* Control) {
    // The end of the list is the top of the z-order: PaintControls paints from front to back of
    // the list, and GraphicControlAt searches from its end.
    FControls.push_back(Control);
    // The distances have to be recorded before any layout. Realign applies the anchors, and with
    // distances taken from an earlier parent it would move the control.
    Control->RecordAnchors();
    if (auto* g = dynamic_cast<TGraphicControl*>(Control)) {
        g->FCanvas->SetOrigin(TPoint{g->Left(), g->Top()});
    }
    if (Control->Align() != alNone)
        Realign();
    else
        ControlsChanged();
}

// Takes the control off the list but leaves its FParent as it is; the callers set that themselves
// or are destroying the control.
void TWinControl::RemoveControl(TControl* Control) {
    std::erase(FControls, Control);
    if (FBridge) FBridge->Forget(Control);
    // A parent being destroyed detaches its children one by one, and laying out the remaining ones
    // each time would run their handlers in the middle of the teardown.
    if (FBridge && !FBridge->Dying) {
        if (Control->Align() != alNone)
            Realign();
        else
            ControlsChanged();
    }
}

// Qt shows a widget without a parent as a window of its own. A child control that has no parent
// yet is therefore kept hidden whatever its flag says, until SetParent comes here again.
void TWinControl::ApplyVisible() {
    if (!FBridge) return;
    if (FBridge->TopLevel || Parent())
        FBridge->setVisible(Visible());
    else
        FBridge->hide();
}

void TWinControl::SetParent(TWinControl* AParent) {
    if (AParent == Parent()) return;
    if (FBridge->TopLevel) throw EInvalidOperation("A form has no parent window");
    if (Parent()) Parent()->RemoveControl(this);
    FParent = AParent;
    // Qt hides a widget when its parent changes, so ApplyVisible at the end has to show it again.
    // The position is set anew as well, because the new parent may have a menu bar that shifts its
    // client area.
    FBridge->setParent(AParent ? AParent->FBridge.get() : nullptr);
    PlaceWindow();
    if (AParent) AParent->InsertControl(this);
    ApplyVisible();
}

void TWinControl::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
    AWidth = std::max(AWidth, 0);
    AHeight = std::max(AHeight, 0);
    const bool resized = AWidth != Width() || AHeight != Height();
    // The fields are set before the widget moves. Qt may deliver a resize event from within
    // PlaceWindow, and resizeEvent has to find the sizes equal there, or it would call SetBounds
    // again.
    FLeft = ALeft;
    FTop = ATop;
    FWidth = AWidth;
    FHeight = AHeight;
    PlaceWindow();
    if (resized) {
        // The order matters: Relayout settles the scroll bars and the size of the pixels, Realign
        // then places the children in the new client area, and WM_SIZE comes last, so that an
        // OnResize handler finds the children in place.
        FBridge->Relayout();
        Realign();
        Perform(WM_SIZE, 0, intptr_t(MakeWParam(uint16_t(ClientWidth()), uint16_t(ClientHeight()))));
    }
    RequestAlign();
}

void TWinControl::SetClientSize(int32_t AWidth, int32_t AHeight) {
    // The difference between the outer and the client size is what the menu bar and scroll bars
    // take. With a vertical bar of 16, a control 300 wide has a client width of 284, and asking
    // for 400 sets the width to 416.
    SetBounds(Left(), Top(), AWidth + Width() - ClientWidth(), AHeight + Height() - ClientHeight());
}

void TWinControl::EnableAlign() {
    // A call without a matching suspension changes nothing, and with nested ones the layout waits
    // for the last.
    if (FAlignDisabled > 0 && --FAlignDisabled == 0) Realign();
}

void TWinControl::Realign() {
    // The first test stops a layout from starting inside another one, when a handler run by a
    // child's SetBounds asks for it.
    if (FAligning || FAlignDisabled > 0) return;
    LayOutAligned();
    ControlsChanged();
}

void TWinControl::LayOutAligned() {
    // While this is set, RequestAlign of the children returns at once. The guard clears it even if
    // a handler throws; otherwise this parent would not be laid out again.
    FAligning = true;
    struct TDone {
        bool& Flag;
        ~TDone() { Flag = false; }
    } done{FAligning};
    for (TControl* c : FControls) c->ApplyAnchors();
    // The groups cut this rectangle down in a fixed order. In an area of 300 by 200, a top control
    // of height 30 and a bottom one of 20 take the full width. A left one 80 wide then gets (0,
    // 30) with a height of 150, and a client-aligned one gets 220 by 150 at (80, 30).
    TRect r = AlignRect();
    auto group = [this](TAlign A) {
        std::vector<TControl*> list;
        for (TControl* c : FControls)
            if (c->Align() == A && c->Visible()) list.push_back(c);
        // Edge groups keep the order of their current positions (a control dropped between two
        // others stays there); equal positions keep the z-order.
        std::stable_sort(list.begin(), list.end(), [A](TControl* a, TControl* b) {
            switch (A) {
                case alTop: return a->Top() < b->Top();
                case alBottom: return a->Top() + a->Height() > b->Top() + b->Height();
                case alLeft: return a->Left() < b->Left();
                case alRight: return a->Left() + a->Width() > b->Left() + b->Width();
                default: return false;
            }
        });
        return list;
    };
    for (TControl* c : group(alTop)) {
        c->SetBounds(r.Left, r.Top, r.Right - r.Left, c->Height());
        r.Top += c->Height();
    }
    for (TControl* c : group(alBottom)) {
        c->SetBounds(r.Left, r.Bottom - c->Height(), r.Right - r.Left, c->Height());
        r.Bottom -= c->Height();
    }
    for (TControl* c : group(alLeft)) {
        c->SetBounds(r.Left, r.Top, c->Width(), std::max(r.Bottom - r.Top, 0));
        r.Left += c->Width();
    }
    for (TControl* c : group(alRight)) {
        c->SetBounds(r.Right - c->Width(), r.Top, c->Width(), std::max(r.Bottom - r.Top, 0));
        r.Right -= c->Width();
    }
    // Client-aligned controls do not share the rest: two of them get the same rectangle, and the
    // upper one in the z-order covers the other.
    for (TControl* c : group(alClient))
        c->SetBounds(r.Left, r.Top, std::max(r.Right - r.Left, 0), std::max(r.Bottom - r.Top, 0));
}

// A child window sits below its parent's menu bar; a form's position is its own.
void TWinControl::PlaceWindow() {
    const QPoint o = Parent() && !FBridge->TopLevel ? Parent()->FBridge->Origin() : QPoint(0, 0);
    FBridge->setGeometry(Left() + o.x(), Top() + o.y(), Width(), Height());
}

void TWinControl::SetVisible(bool Value) {
    const bool changed = Value != FVisible;
    FVisible = Value;
    if (!Value) DropCapture();
    // This runs even when the flag is unchanged, so that the widget is brought into line with it.
    ApplyVisible();
    if (changed && Align() != alNone && Parent()) Parent()->Realign();
}

void TWinControl::SetEnabled(bool Value) {
    TControl::SetEnabled(Value);
    // Qt disables the widgets inside this one along with it, while the Enabled flags of the child
    // controls stay as they are.
    FBridge->setEnabled(Value);
}

void TWinControl::SetCursor(TCursor Value) {
    TControl::SetCursor(Value);
    FBridge->setCursor(CursorOf(Value));
}

void TWinControl::SetCaption(const std::string& Value) {
    TControl::SetCaption(Value);
    if (FBridge->TopLevel) FBridge->setWindowTitle(QString::fromStdString(Value));
}

int32_t TWinControl::ClientWidth() const { return FBridge->ClientSize().width(); }
int32_t TWinControl::ClientHeight() const { return FBridge->ClientSize().height(); }

TPoint TWinControl::ClientToScreen(TPoint P) const {
    // Widget coordinates start above the menu bar and client coordinates below it, so Origin is
    // added here and taken off again in ScreenToClient.
    const QPoint q = FBridge->mapToGlobal(QPoint(P.X, P.Y) + FBridge->Origin());
    return TPoint{q.x(), q.y()};
}

TPoint TWinControl::ScreenToClient(TPoint P) const {
    const QPoint q = FBridge->mapFromGlobal(QPoint(P.X, P.Y)) - FBridge->Origin();
    return TPoint{q.x(), q.y()};
}

void TWinControl::Invalidate() { InvalidateRect(ClientRect()); }

void TWinControl::InvalidateRect(const TRect& R) {
    const QRect r = ToQRect(R).intersected(QRect(QPoint(0, 0), FBridge->ClientSize()));
    if (r.isEmpty()) return;
    // Invalid is kept in client coordinates, while Qt's update wants widget coordinates. With a
    // menu bar 24 high, client row 0 is widget row 24. What lies outside the client area has been
    // cut off above, so a rectangle wholly outside costs nothing.
    FBridge->Invalid += r;
    FBridge->update(r.translated(FBridge->Origin()));
}

void TWinControl::Repaint() {
    Invalidate();
    Update();
}

void TWinControl::Update() {
    // Paints into the backing image at once; the copy to the screen follows with Qt's next paint
    // event. While the widget is hidden, Invalid is kept and painted once the widget is shown.
    if (FBridge->isVisible()) FBridge->PaintInvalid();
}

void TWinControl::SetTabStop(bool Value) {
    FTabStop = Value;
    // StrongFocus takes the focus by Tab and by click, ClickFocus by click alone, so a control
    // without a tab stop can still be focused with the mouse.
    FBridge->setFocusPolicy(Value ? Qt::StrongFocus : Qt::ClickFocus);
}

bool TWinControl::CanFocus() const { return Showing() && Enabled(); }

void TWinControl::SetFocus() {
    if (!CanFocus()) throw EInvalidOperation("Cannot focus a disabled or invisible window");
    FBridge->setFocus(Qt::OtherFocusReason);
}

bool TWinControl::Focused() const { return FBridge->hasFocus(); }

void TWinControl::KeyDown(uint16_t& Key, TShiftState Shift) {
    if (OnKeyDown) OnKeyDown(this, Key, Shift);
}
void TWinControl::KeyUp(uint16_t& Key, TShiftState Shift) {
    if (OnKeyUp) OnKeyUp(this, Key, Shift);
}
// A hook for controls that take text. It gets what did not go through KeyPress: characters longer
// than one byte, text from keys without a virtual code, and what an input method commits.
void TWinControl::TextInput(const std::string& Utf8) { (void)Utf8; }

bool TWinControl::InputMethods() const { return FBridge->testAttribute(Qt::WA_InputMethodEnabled); }

void TWinControl::SetInputMethods(bool Value) { FBridge->setAttribute(Qt::WA_InputMethodEnabled, Value); }

void TWinControl::Preedit(const std::string& Utf8) { (void)Utf8; }

TRect TWinControl::CaretRect() const { return {}; }

void TWinControl::KeyPress(char& Key) {
    if (OnKeyPress) OnKeyPress(this, Key);
}
void TWinControl::DoEnter() {
    if (OnEnter) OnEnter(this);
}
void TWinControl::DoExit() {
    if (OnExit) OnExit(this);
}

void TWinControl::ShowScrollBar(int32_t Bar, bool Show) {
    for (int b : {0, 1}) {
        if (Bar != b && Bar != SB_BOTH) continue;
        // A bar is made when it is first shown or given a range; hiding one that does not exist
        // creates nothing.
        if (Show) FBridge->EnsureBar(b);
        FBridge->BarShown[b] = Show;
    }
    FBridge->Relayout();
}

bool TWinControl::ScrollBarVisible(int32_t Bar) const {
    return (Bar == SB_HORZ || Bar == SB_VERT) && FBridge->BarShown[Bar];
}

void TWinControl::SetScrollInfo(int32_t Bar, const TScrollInfo& Info) {
    if (Bar != SB_HORZ && Bar != SB_VERT) return;
    FBridge->EnsureBar(Bar);
    QScrollBar* s = FBridge->Bars[Bar];
    // Blocks the bar's signals, so that values set by the program are not reported back to the
    // control as if the user had scrolled.
    const QSignalBlocker block(s);
    // The bar's range counts the thumb's positions: Max - Page + 1 is the last one.
    const int32_t page = std::max(Info.Page, 0);
    // With Min 0, Max 99 and a page of 10 the last position is 90, where the page shows 90 to 99.
    // A page of 0 or 1 leaves it at 99, and a page larger than the range gives Min, so the bar
    // cannot move.
    const int32_t last = std::max(Info.Min, Info.Max - std::max(page - 1, 0));
    s->setRange(Info.Min, last);
    s->setPageStep(std::max(page, 1));
    s->setValue(std::clamp(Info.Pos, Info.Min, last));
}

TScrollInfo TWinControl::GetScrollInfo(int32_t Bar) const {
    TScrollInfo i;
    if ((Bar != SB_HORZ && Bar != SB_VERT) || !FBridge->Bars[Bar]) return i;
    const QScrollBar* s = FBridge->Bars[Bar];
    i.Min = s->minimum();
    i.Page = s->pageStep();
    // Turns the bar's last position back into the Max that was set: 90 with a page of 10 gives 99.
    // SetScrollPos relies on this when it reads the data, changes the position and writes
    // everything back.
    i.Max = s->maximum() + std::max(i.Page - 1, 0);
    i.Pos = s->value();
    return i;
}

void TWinControl::SetScrollPos(int32_t Bar, int32_t Pos) {
    // Going through the full data means that Pos is clamped to the range, and that a missing bar
    // is created with the default values.
    TScrollInfo i = GetScrollInfo(Bar);
    i.Pos = Pos;
    SetScrollInfo(Bar, i);
}

int32_t TWinControl::GetScrollPos(int32_t Bar) const { return GetScrollInfo(Bar).Pos; }

void TWinControl::EnableScrollBar(int32_t Bar, bool Enable) {
    for (int b : {0, 1})
        if ((Bar == b || Bar == SB_BOTH) && FBridge->Bars[b]) FBridge->Bars[b]->setEnabled(Enable);
}

TPaintCanvas* TWinControl::WindowCanvas() { return FBridge->Canvas.get(); }

void TWinControl::GetWindowPixels(TBitmap& Bitmap) {
    // Takes the client area as painted so far. Regions still waiting in Invalid keep their older
    // picture, and child windows do not appear because they have pixels of their own.
    const QImage& img = FBridge->Pixels();
    Bitmap.SetPixelFormat(pf24bit);
    Bitmap.SetSize(img.width(), img.height());
    for (int y = 0; y < img.height(); ++y) {
        const auto* s = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
        uint8_t* d = Bitmap.ScanLine(y);
        for (int x = 0; x < img.width(); ++x) {
            uint8_t* p = d + ptrdiff_t(x) * 3;
            // The bitmap wants blue, green, red in memory, which are the low, middle and high
            // bytes of a pixel: 0x112233 is written as 33, 22, 11. The fourth byte is dropped.
            p[0] = static_cast<uint8_t>(s[x]);
            p[1] = static_cast<uint8_t>(s[x] >> 8);
            p[2] = static_cast<uint8_t>(s[x] >> 16);
        }
    }
}

void TWinControl::WndProc(TMessage& Message) {
    switch (Message.Msg) {
        case WM_SIZE: Resize(); break;
        case WM_SETFOCUS:
            if (TeardownDepth == 0) DoEnter();
            break;
        case WM_KILLFOCUS:
            if (TeardownDepth == 0) DoExit();
            break;
        // Closing only hides the window here; the control lives on and can be shown again.
        case WM_CLOSE: SetVisible(false); break;
        default: TControl::WndProc(Message); break;
    }
}

void TWinControl::PaintWindow(TPaintCanvas& Canvas) {
    // The brush is put back afterwards, because the same canvas is handed out by WindowCanvas and
    // its user would otherwise find the colour changed.
    const TBrush saved = Canvas.Brush;
    Canvas.Brush.Color = Color();
    Canvas.Brush.Style = bsSolid;
    Canvas.FillRect(Canvas.ClipRect());
    Canvas.Brush = saved;
}

void TWinControl::PaintControls(TPaintCanvas& Canvas) {
    const TRect clip = Canvas.ClipRect();
    for (TControl* c : FControls) {
        auto* g = dynamic_cast<TGraphicControl*>(c);
        // Windowed children are skipped, since their own widgets paint them.
        if (!g || !g->Visible()) continue;
        const TRect b = g->BoundsRect();
        // Right and Bottom are exclusive, so a control that merely touches the clip has nothing to
        // paint.
        if (b.Right <= clip.Left || b.Left >= clip.Right || b.Bottom <= clip.Top || b.Top >= clip.Bottom) continue;
        TPaintCanvas& cc = *g->FCanvas;
        cc.SetOrigin(TPoint{g->Left(), g->Top()});
        cc.ResetClip();
        // Moves the clip into the control's coordinates and cuts it to the control's size. A clip
        // of (10, 10, 50, 50) over a control at (30, 30) becomes (-20, -20, 20, 20), and the next
        // line leaves (0, 0, 20, 20).
        cc.IntersectClipRect(
            TRect{clip.Left - g->Left(), clip.Top - g->Top(), clip.Right - g->Left(), clip.Bottom - g->Top()});
        cc.IntersectClipRect(TRect{0, 0, g->Width(), g->Height()});
        {
            TFinally unclip([&] { cc.ResetClip(); });
            g->Paint();
        }
        // Gives the canvas back the clip that SetBounds sets, the control's whole area, for
        // drawing done outside Paint.
        cc.IntersectClipRect(TRect{0, 0, g->Width(), g->Height()});
    }
}

TControl* TWinControl::GraphicControlAt(int32_t X, int32_t Y) const {
    for (auto it = FControls.rbegin(); it != FControls.rend(); ++it) {
        auto* g = dynamic_cast<TGraphicControl*>(*it);
        // Disabled controls are passed over, so a click on one reaches the graphic control beneath
        // it or the window itself.
        if (!g || !g->Visible() || !g->Enabled()) continue;
        if (X >= g->Left() && X < g->Left() + g->Width() && Y >= g->Top() && Y < g->Top() + g->Height()) return g;
    }
    return nullptr;
}

// --- TCustomControl ---------------------------------------------------------------------------

TCustomControl::TCustomControl(TComponent* AOwner) : TWinControl(AOwner) {}

void TCustomControl::Paint() {}

void TCustomControl::PaintWindow(TPaintCanvas& Canvas) {
    // The background comes first; Paint draws over it.
    TWinControl::PaintWindow(Canvas);
    Paint();
}

// --- the widget -------------------------------------------------------------------------------

TWidgetBridge::TWidgetBridge(TWinControl& C, bool IsTopLevel)
    : QWidget(nullptr, IsTopLevel ? Qt::Window : Qt::Widget), Control(C), TopLevel(IsTopLevel) {
    // These two attributes stop Qt from clearing the widget before a paint event, which would
    // flicker. In return paintEvent has to fill whatever no child widget covers, including the
    // corner between two scroll bars.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    // Without tracking Qt reports moves only while a button is down, and Hovered could not tell
    // graphic controls that the pointer entered or left.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    Canvas = std::make_unique<TPaintCanvas>(std::make_unique<TImageSurface>([this]() -> QImage* { return &Pixels(); },
                                                                            [this](const QRect& R) { Shown(R); }));
}

// Gives up the grab so that gGrabHolder does not point to a destroyed widget.
TWidgetBridge::~TWidgetBridge() { ReleaseGrab(); }

namespace {
// The one bridge holding the pointer grab this layer made; the toolkit knows a single grabber.
TWidgetBridge* gGrabHolder = nullptr;
}  // namespace

TWidgetBridge* TWidgetBridge::GrabHolder() { return gGrabHolder; }

void TWidgetBridge::GrabMouse() {
    if (gGrabHolder == this) return;
    // Only the grab moves here. ReleaseGrab leaves Captured alone, so code that ends a capture has
    // to clear that field itself.
    if (gGrabHolder) gGrabHolder->ReleaseGrab();
    grabMouse();
    gGrabHolder = this;
}

void TWidgetBridge::ReleaseGrab() {
    if (gGrabHolder != this) return;
    gGrabHolder = nullptr;
    releaseMouse();
}

QSize TWidgetBridge::ClientSize() const {
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // Uses the control's size and not the widget's, because SetBounds sets the fields first. A
    // control of 300 by 200 with both bars at 16 and no menu has a client area of 284 by 184; one
    // smaller than its bars gets 0.
    const int w = Control.Width() - (BarShown[SB_VERT] ? extent : 0);
    const int h = Control.Height() - MenuHeight() - (BarShown[SB_HORZ] ? extent : 0);
    return QSize(std::max(w, 0), std::max(h, 0));
}

void TWidgetBridge::EnsureBar(int Bar) {
    if (Bars[Bar]) return;
    auto* s = new QScrollBar(Bar == SB_HORZ ? Qt::Horizontal : Qt::Vertical, this);
    // With tracking off, dragging changes the slider's position while its value stays, so the
    // control decides when the position takes effect.
    s->setTracking(false);
    s->hide();
    Bars[Bar] = s;
    const uint32_t msg = Bar == SB_HORZ ? WM_HSCROLL : WM_VSCROLL;
    QObject::connect(s, &QAbstractSlider::actionTriggered, this, [this, s, msg](int Action) {
        uint16_t code;
        switch (Action) {
            case QAbstractSlider::SliderSingleStepAdd: code = SB_LINEDOWN; break;
            case QAbstractSlider::SliderSingleStepSub: code = SB_LINEUP; break;
            case QAbstractSlider::SliderPageStepAdd: code = SB_PAGEDOWN; break;
            case QAbstractSlider::SliderPageStepSub: code = SB_PAGEUP; break;
            case QAbstractSlider::SliderToMinimum: code = SB_TOP; break;
            case QAbstractSlider::SliderToMaximum: code = SB_BOTTOM; break;
            case QAbstractSlider::SliderMove:
                // A drag reports the slider's position, which differs from value() until the
                // control accepts it or the user lets go.
                Control.Perform(msg, MakeWParam(SB_THUMBTRACK, uint16_t(s->sliderPosition())), 0);
                return;
            default: return;
        }
        // Qt raises this signal after moving the slider but before changing the value, so value()
        // is still the old position. The control scrolls in answer to the message and sets the new
        // position itself. Setting the slider back to the value afterwards cancels Qt's own step,
        // which would otherwise be added to the control's.
        const int before = s->value();
        Control.Perform(msg, MakeWParam(code, uint16_t(before)), 0);
        // The bar stays where the control put it.
        s->setSliderPosition(s->value());
    });
    QObject::connect(s, &QAbstractSlider::sliderReleased, this, [this, s, msg]() {
        // The final position comes first and the end of the scrolling after it, so a control that
        // ignores the tracking messages can still act on the release.
        Control.Perform(msg, MakeWParam(SB_THUMBPOSITION, uint16_t(s->sliderPosition())), 0);
        Control.Perform(msg, MakeWParam(SB_ENDSCROLL, 0), 0);
    });
}

// Only a top-level window has room for a menu; elsewhere the height is 0 and client and widget
// coordinates agree.
int TWidgetBridge::MenuHeight() const { return MenuBar && TopLevel ? MenuBar->sizeHint().height() : 0; }

QPoint TWidgetBridge::Origin() const { return QPoint(0, MenuHeight()); }

void TWidgetBridge::Relayout() {
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const QSize client = ClientSize();
    const int top = MenuHeight();
    if (MenuBar) MenuBar->setGeometry(0, 0, Control.Width(), top);
    if (Bars[SB_HORZ]) {
        Bars[SB_HORZ]->setGeometry(0, top + client.height(), client.width(), extent);
        Bars[SB_HORZ]->setVisible(BarShown[SB_HORZ]);
        Bars[SB_HORZ]->raise();  // above child windows made later
    }
    if (Bars[SB_VERT]) {
        Bars[SB_VERT]->setGeometry(client.width(), top, extent, client.height());
        Bars[SB_VERT]->setVisible(BarShown[SB_VERT]);
        Bars[SB_VERT]->raise();
    }
    // A new size invalidates the whole client area, while a mere move of the bars does not. Pixels
    // compares its image with PixelsSize and makes a new one when next asked.
    if (PixelsSize != client) {
        PixelsSize = client;
        Invalid = QRegion(QRect(QPoint(0, 0), client));
        update();
    }
}

QImage& TWidgetBridge::Pixels() {
    if (Backing.size() == PixelsSize) return Backing;
    // What was drawn stays at its place; the rest takes the control's colour until it is painted.
    QImage next = NewClientImage(PixelsSize);
    next.fill(ColorToPixel(ColorToRGB(Control.Color())));
    // Either image can be null, at the first use or when the client area is empty, and then there
    // is nothing to copy.
    if (!Backing.isNull() && !next.isNull()) {
        QPainter p(&next);
        p.drawImage(0, 0, Backing);
    }
    Backing = std::move(next);
    return Backing;
}

void TWidgetBridge::Shown(const QRect& R) {
    // During a paint the strokes are not reported singly, as PaintInvalid or paintEvent brings the
    // whole region to the screen. Drawing at other times has to ask for the copy here.
    if (!Painting) update(R.translated(Origin()));
}

// Called when a child leaves the window, so that no later mouse event is sent to it. A forgotten
// hovered control gets no CM_MOUSELEAVE.
void TWidgetBridge::Forget(TControl* C) {
    if (Captured == C) {
        Captured = nullptr;
        ReleaseGrab();
    }
    if (Hover == C) Hover = nullptr;
}

void TWidgetBridge::PaintInvalid() {
    const QRect client(QPoint(0, 0), ClientSize());
    const QRegion todo = Invalid.intersected(client);
    // Cleared before painting, so that what a Paint handler invalidates is kept for the next round
    // and not lost at the end of this one.
    Invalid = QRegion();
    if (todo.isEmpty()) return;
    std::vector<TRect> rects;
    // right() and bottom() of a QRect name the last pixel inside, hence the added 1: a rectangle
    // 10 wide at 0 has right() 9 and becomes Right 10.
    for (const QRect& r : todo) rects.push_back(TRect{r.left(), r.top(), r.right() + 1, r.bottom() + 1});
    struct TPaintScope {
        TWidgetBridge& B;
        ~TPaintScope() {
            B.Painting = false;
            B.Canvas->ResetClip();
        }
    } scope{*this};
    Painting = true;
    Canvas->SetClipRegion(rects);
    Control.PaintWindow(*Canvas);
    // The clip is set again because PaintWindow may have changed it, and the graphic controls take
    // theirs from it.
    Canvas->SetClipRegion(rects);
    Control.PaintControls(*Canvas);
    // Inside a paint event the caller copies the pixels itself; asking for an update there would
    // bring one paint event after another.
    if (!InPaintEvent) update(todo.translated(Origin()));
}

bool TWidgetBridge::event(QEvent* E) {
    // The derived parts of the control are already destroyed by then, so events are turned away
    // before they can reach its virtual methods.
    if (Dying) return false;
    if (TopLevel && (E->type() == QEvent::WindowActivate || E->type() == QEvent::WindowDeactivate))
        Control.Perform(WM_ACTIVATE, E->type() == QEvent::WindowActivate ? WA_ACTIVE : WA_INACTIVE, 0);
    // The hint in lines that fit the screen (the toolkit shows a plain text hint in one line).
    if (E->type() == QEvent::ToolTip && !toolTip().isEmpty()) {
        QToolTip::showText(static_cast<QHelpEvent*>(E)->globalPos(), HintLines(toolTip(), *this), this, QRect(),
                           toolTipDuration());
        return true;
    }
    if (E->type() == QEvent::KeyPress) {
        // Tab moves the focus unless the control asks for it.
        auto* k = static_cast<QKeyEvent*>(E);
        // Qt's own handling moves the focus only for Tab without Ctrl or Alt. The other
        // combinations need no question here and reach keyPressEvent through QWidget::event.
        const bool tab = k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab;
        if (tab && !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) &&
            Control.Perform(CM_WANTSPECIALKEY, VK_TAB, static_cast<intptr_t>(ShiftOf(k->modifiers()).Bits())) != 0) {
            keyPressEvent(k);
            return true;
        }
    }
    return QWidget::event(E);
}

namespace {

// For the start-up benchmark only: with QM_FIRST_PAINT_STAMP naming a file, the first paint of the
// main form writes there the monotonic clock in nanoseconds once the window's pixels have gone to
// the window system (the next turn of the loop), and ends the program.
void NoteFirstPaint(const TWinControl& Control) {
    // Set at the main form's first paint, before the environment is read, so later paints stop at
    // this test. Paints of other forms do not set it.
    static bool done = false;
    if (done || !Application || Application->MainForm() != &Control) return;
    done = true;
    const char* path = std::getenv("QM_FIRST_PAINT_STAMP");
    if (!path || !*path) return;
    QTimer::singleShot(0, [file = std::string(path)] {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::ofstream(file) << int64_t(now.tv_sec) * 1000000000 + now.tv_nsec << "\n";
        if (Application) Application->Terminate();
    });
}

}  // namespace

void TWidgetBridge::paintEvent(QPaintEvent* E) {
    if (TopLevel) NoteFirstPaint(Control);
    InPaintEvent = true;
    struct TReset {
        bool& Flag;
        ~TReset() { Flag = false; }
    } reset{InPaintEvent};
    // The backing image is brought up to date before the painter opens on the widget and copies
    // from it.
    PaintInvalid();
    QPainter p(this);
    const QPoint o = Origin();
    const QSize client = ClientSize();
    // The exposed area in client coordinates. With a menu bar 24 high, a widget rectangle of 100
    // by 50 at the top becomes the first 26 client rows, which are then drawn at widget row 24.
    const QRect r = E->rect().translated(-o).intersected(QRect(QPoint(0, 0), client));
    p.drawImage(r.translated(o), Pixels(), r);
    // The square between two shown bars belongs to neither; the window's own background is not
    // drawn, so it takes the face colour of buttons.
    if (BarShown[SB_HORZ] && BarShown[SB_VERT]) {
        const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        p.fillRect(QRect(o + QPoint(client.width(), client.height()), QSize(extent, extent)),
                   QColor::fromRgb(ColorToPixel(ColorToRGB(clBtnFace))));
    }
    // A control that paints itself shows that it holds the keyboard, once the keyboard has moved
    // the focus in its window (as the toolkit's own controls do; a control made of one of those
    // leaves the mark to it).
    if (!TopLevel && !focusProxy() && hasFocus() && Control.TabStop() &&
        window()->testAttribute(Qt::WA_KeyboardFocusChange))
        DrawFocusFrame(p, QRect(o, client), palette(), 2);
}

void TWidgetBridge::resizeEvent(QResizeEvent*) {
    // A window resized from outside (the user, the window manager): the form takes the new size,
    // which lays its children out again and raises its Resize.
    if (TopLevel && (width() != Control.Width() || height() != Control.Height())) {
        Control.SetBounds(geometry().x(), geometry().y(), width(), height());
        // SetBounds has already run Relayout for the new size. When the program set the size, the
        // fields match the widget and the code below runs instead.
        return;
    }
    Relayout();
}

// A captured control gets the mouse even outside its bounds, which is what lets it follow a drag.
// Otherwise the topmost graphic control under the point gets it, or the window itself.
TControl* TWidgetBridge::Target(const QPoint& P) const {
    if (Captured) return Captured;
    TControl* g = Control.GraphicControlAt(P.x(), P.y());
    return g ? g : &Control;
}

void TWidgetBridge::Hovered(TControl* C) {
    if (C == Hover) return;
    TControl* old = Hover;
    // Stored before the messages go out, so that a handler causing another mouse move does not
    // make them repeat.
    Hover = C;
    if (old) old->Perform(CM_MOUSELEAVE, 0, 0);
    if (C) C->Perform(CM_MOUSEENTER, 0, 0);
}

void TWidgetBridge::mousePressEvent(QMouseEvent* E) {
    TMouseButton b;
    if (!ButtonOf(E->button(), b)) return;
    const QPoint p = E->position().toPoint() - Origin();
    TControl* t = Target(p);
    if (auto* w = dynamic_cast<TWinControl*>(t); w && w->TabStop() && w->CanFocus()) setFocus(Qt::MouseFocusReason);
    // Records the target without a grab, since Qt itself keeps sending the mouse to the pressed
    // widget until the release.
    Captured = t;
    // Positions are given relative to the receiver. A press at client x 45 on a graphic control
    // with left 40 arrives as 5; the window's own control takes the point as it is.
    t->MouseDown(b, ShiftOf(E->modifiers(), E->buttons()), p.x() - (t == &Control ? 0 : t->Left()),
                 p.y() - (t == &Control ? 0 : t->Top()));
}

void TWidgetBridge::mouseReleaseEvent(QMouseEvent* E) {
    TMouseButton b;
    if (!ButtonOf(E->button(), b)) return;
    const QPoint p = E->position().toPoint() - Origin();
    TControl* t = Target(p);
    const int x = p.x() - (t == &Control ? 0 : t->Left()), y = p.y() - (t == &Control ? 0 : t->Top());
    // On a release buttons() no longer holds the released button. If the left one goes up while
    // the right is still down, the capture goes on.
    if (E->buttons() == Qt::NoButton) {
        // The last button up ends the gesture and with it any capture taken during it, whichever
        // control took it and whether or not that control gives it back.
        Captured = nullptr;
        if (TWidgetBridge* holder = GrabHolder()) holder->ReleaseGrab();
    }
    // Dragging off the control before letting go gives MouseUp without Click. The target was
    // chosen before the capture was cleared, so the control that got the press gets the release
    // too.
    const bool inside = x >= 0 && y >= 0 && x < t->Width() && y < t->Height();
    t->MouseUp(b, ShiftOf(E->modifiers(), E->buttons()), x, y);
    if (b == mbLeft && inside) t->Click();
}

void TWidgetBridge::mouseMoveEvent(QMouseEvent* E) {
    const QPoint p = E->position().toPoint() - Origin();
    // While a control holds the mouse no enter or leave messages go to graphic controls; they
    // follow with the first move after the release.
    if (!Captured) {
        TControl* g = Control.GraphicControlAt(p.x(), p.y());
        Hovered(g);
    }
    TControl* t = Target(p);
    t->MouseMove(ShiftOf(E->modifiers(), E->buttons()), p.x() - (t == &Control ? 0 : t->Left()),
                 p.y() - (t == &Control ? 0 : t->Top()));
}

void TWidgetBridge::mouseDoubleClickEvent(QMouseEvent* E) {
    TMouseButton b;
    if (!ButtonOf(E->button(), b)) return;
    const QPoint p = E->position().toPoint() - Origin();
    TControl* t = Target(p);
    // Qt sends this event in place of the second press, so it has to do the work of a press:
    // capture the control and call MouseDown, here with ssDouble. The release that follows brings
    // MouseUp and a second Click.
    Captured = t;
    TShiftState s = ShiftOf(E->modifiers(), E->buttons());
    s.Include(ssDouble);
    t->MouseDown(b, s, p.x() - (t == &Control ? 0 : t->Left()), p.y() - (t == &Control ? 0 : t->Top()));
    if (b == mbLeft) t->DblClick();
}

void TWidgetBridge::wheelEvent(QWheelEvent* E) {
    // Touchpads send small steps: they are gathered into whole notches.
    WheelRest += E->angleDelta().y();
    // With a WHEEL_DELTA of 120, three steps of 50 give one notch and leave 30 for the next event.
    // Division rounds towards zero, so -150 likewise gives -1 and leaves -30.
    const int notches = WheelRest / WHEEL_DELTA;
    if (notches == 0) return;
    WheelRest -= notches * WHEEL_DELTA;
    const QPoint g = E->globalPosition().toPoint();
    if (!Control.DoMouseWheel(ShiftOf(E->modifiers(), E->buttons()), notches * WHEEL_DELTA, TPoint{g.x(), g.y()}))
        E->ignore();
}

void TWidgetBridge::enterEvent(QEnterEvent*) { Control.Perform(CM_MOUSEENTER, 0, 0); }

void TWidgetBridge::leaveEvent(QEvent*) {
    // The graphic control under the pointer is told first, then the window around it.
    Hovered(nullptr);
    Control.Perform(CM_MOUSELEAVE, 0, 0);
}

namespace {

// Offers the character to the controls inside W, depth first, until one takes it.
bool OfferDialogChar(TWinControl& W, char C) {
    for (int32_t i = 0; i < W.ControlCount(); ++i) {
        TControl* c = W.Controls(i);
        // The cast keeps characters above 0x7F positive; a signed char would be extended to a huge
        // WParam. A control is asked before the controls inside it.
        if (c->Perform(CM_DIALOGCHAR, static_cast<unsigned char>(C), 0) != 0) return true;
        if (auto* w = dynamic_cast<TWinControl*>(c); w && OfferDialogChar(*w, C)) return true;
    }
    return false;
}

}  // namespace

bool DialogChar(TControl& Control, char C) {
    // Codes below the space, such as Enter or Escape, are no accelerators. Otherwise the search
    // covers everything inside the outermost parent, and a graphic control without a parent has
    // nothing to search.
    if (static_cast<unsigned char>(C) < 0x20) return false;
    TControl* top = &Control;
    while (top->Parent()) top = top->Parent();
    auto* form = dynamic_cast<TWinControl*>(top);
    return form && OfferDialogChar(*form, C);
}

void TWidgetBridge::keyPressEvent(QKeyEvent* E) {
    uint16_t key = VirtualKeyOf(E->key());
    // The key goes by reference, and the handling of Escape and Enter below tests the value the
    // handler left. A handler that sets it to 0 thus keeps a dialog from closing.
    if (key) Control.KeyDown(key, ShiftOf(E->modifiers()));
    // Masks out the other modifiers, such as the keypad's, which would otherwise stop Escape from
    // cancelling. Shift blocks Escape but not Enter.
    const Qt::KeyboardModifiers mods = E->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    // Escape that no control took cancels a modal form, as in a desktop dialog.
    if (key == VK_ESCAPE && !mods) {
        if (TForm* form = GetParentForm(&Control); form && form->DialogCancel()) return;
    }
    // Enter that no control took presses the focused button (a push button or a speed button),
    // else the default button of a modal form.
    if (key == VK_RETURN && !(mods & (Qt::ControlModifier | Qt::AltModifier))) {
        if (auto* button = dynamic_cast<TButton*>(&Control); button && button->Enabled()) {
            button->Click();
            return;
        }
        if (auto* button = dynamic_cast<TSpeedButton*>(&Control); button && button->Enabled()) {
            button->Click();
            return;
        }
        if (TForm* form = GetParentForm(&Control); form && form->DialogDefault()) return;
    }
    const QByteArray text = E->text().toUtf8();
    // KeyPress carries one byte, so it gets characters from keys with a virtual code and one-byte
    // text. An é is two bytes in UTF-8 and goes to TextInput below, unless Ctrl or Alt is held or
    // the text has control characters.
    if (key != 0 && text.size() == 1) {
        char c = text[0];
        Control.KeyPress(c);
        // A character the control left is an accelerator of the form's controls.
        if (c != 0) DialogChar(Control, c);
    } else if (!text.isEmpty() && !(E->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        const bool control = std::any_of(E->text().cbegin(), E->text().cend(),
                                         [](QChar c) { return c.category() == QChar::Other_Control; });
        if (!control) Control.TextInput(text.toStdString());
    }
}

void TWidgetBridge::inputMethodEvent(QInputMethodEvent* E) {
    if (!testAttribute(Qt::WA_InputMethodEnabled)) {
        E->ignore();
        return;
    }
    // The committed text goes in before the new composition is shown. An event with an empty
    // preedit string still calls Preedit, which tells the control that the composition has ended.
    if (!E->commitString().isEmpty()) Control.TextInput(E->commitString().toStdString());
    Control.Preedit(E->preeditString().toStdString());
    E->accept();
}

QVariant TWidgetBridge::inputMethodQuery(Qt::InputMethodQuery Query) const {
    switch (Query) {
        case Qt::ImEnabled: return testAttribute(Qt::WA_InputMethodEnabled);
        case Qt::ImCursorRectangle: {
            const TRect r = Control.CaretRect();
            // Qt expects widget coordinates, hence the Origin; input methods place their candidate
            // window by this rectangle.
            return QRect(QPoint(r.Left, r.Top) + Origin(), QSize(r.Right - r.Left, r.Bottom - r.Top));
        }
        default: return QWidget::inputMethodQuery(Query);
    }
}

void TWidgetBridge::keyReleaseEvent(QKeyEvent* E) {
    // A held key gives repeated KeyDown calls but a single KeyUp when it is really released.
    if (E->isAutoRepeat()) return;
    uint16_t key = VirtualKeyOf(E->key());
    if (key) Control.KeyUp(key, ShiftOf(E->modifiers()));
}

// --- toolkit widgets inside a control -------------------------------------------------------

namespace {

// Focus and keys of a toolkit widget that makes up a control (an edit's line, a combo box) are the
// control's: OnEnter/OnExit and OnKeyDown/OnKeyPress run, and a handler that clears the key keeps
// it from the widget.
class TInnerFilter : public QObject {
public:
    TInnerFilter(TWinControl& C, QObject* Parent) : QObject(Parent), Control(C) {}
    TWinControl& Control;
    bool eventFilter(QObject*, QEvent* E) override {
        switch (E->type()) {
            case QEvent::FocusIn:
                // Focus moving between the widgets of one control is no change for the control.
                if (!HasFocus) {
                    HasFocus = true;
                    Control.Perform(WM_SETFOCUS, 0, 0);
                }
                return false;
            case QEvent::FocusOut: {
                // Qt has already set the next focus widget when FocusOut arrives, so it can be
                // seen whether the focus stays inside the control. It is null when the focus
                // leaves the program.
                QWidget* next = QApplication::focusWidget();
                QWidget* host = BridgeOf(Control);
                if (HasFocus && !(next && host->isAncestorOf(next))) {
                    HasFocus = false;
                    Control.Perform(WM_KILLFOCUS, 0, 0);
                }
                return false;
            }
            case QEvent::KeyPress: {
                auto* k = static_cast<QKeyEvent*>(E);
                uint16_t key = VirtualKeyOf(k->key());
                if (key) {
                    Control.KeyDown(key, ShiftOf(k->modifiers()));
                    if (key == 0) return true;
                }
                const QByteArray text = k->text().toUtf8();
                // Enter, Tab and other control characters do not reach KeyPress on this path; the
                // inner widget still gets them unless KeyDown cleared the key.
                if (text.size() == 1 && static_cast<unsigned char>(text[0]) >= 0x20) {
                    char c = text[0];
                    Control.KeyPress(c);
                    if (c == 0) return true;
                    // An edit takes plain characters as text: only with Alt are they accelerators.
                    if ((k->modifiers() & Qt::AltModifier) && DialogChar(Control, c)) return true;
                }
                return false;
            }
            case QEvent::KeyRelease: {
                auto* k = static_cast<QKeyEvent*>(E);
                if (k->isAutoRepeat()) return false;
                uint16_t key = VirtualKeyOf(k->key());
                if (key) {
                    Control.KeyUp(key, ShiftOf(k->modifiers()));
                    if (key == 0) return true;
                }
                return false;
            }
            default: return false;
        }
    }
    // The state of the control as a whole. One filter serves all its adopted widgets, so moving
    // between two of them raises neither OnExit nor OnEnter.
    bool HasFocus = false;
};

}  // namespace

void AdoptInnerWidget(TWinControl& Control, QWidget* Inner) {
    TWidgetBridge* b = BridgeOf(Control);
    // Made with the first adopted widget and shared by later ones. The bridge is its parent, so Qt
    // deletes it together with the window.
    if (!b->InnerFilter) b->InnerFilter = new TInnerFilter(Control, b);
    Inner->installEventFilter(b->InnerFilter);
}

void ReleaseInnerWidget(TWinControl& Control, QWidget* Inner) {
    if (TWidgetBridge* b = BridgeOf(Control); b && b->InnerFilter && Inner) Inner->removeEventFilter(b->InnerFilter);
}

void TWidgetBridge::focusInEvent(QFocusEvent*) {
    update();  // the focus frame
    Control.Perform(WM_SETFOCUS, 0, 0);
}
void TWidgetBridge::focusOutEvent(QFocusEvent*) {
    update();
    Control.Perform(WM_KILLFOCUS, 0, 0);
}

void TWidgetBridge::closeEvent(QCloseEvent* E) {
    // Ignoring the event stops Qt from hiding the window by itself; what closing means is left to
    // the control's answer to WM_CLOSE.
    E->ignore();
    Control.Perform(WM_CLOSE, 0, 0);
}

TPoint MouseCursorPos() {
    const QPoint p = QCursor::pos();
    return TPoint{p.x(), p.y()};
}

void SetMouseCursorPos(TPoint P) { QCursor::setPos(P.X, P.Y); }

namespace {

Qt::KeyboardModifiers ModifiersOf(TShiftState Shift) {
    Qt::KeyboardModifiers mods;
    if (Shift.Contains(ssShift)) mods |= Qt::ShiftModifier;
    if (Shift.Contains(ssCtrl)) mods |= Qt::ControlModifier;
    if (Shift.Contains(ssAlt)) mods |= Qt::AltModifier;
    return mods;
}

}  // namespace

namespace {

// Where the keyboard of the control is: the toolkit widget inside it that kept the focus, else
// the first that can take it (an edit's own line), else the control's window. It takes the focus.
QWidget* KeyTarget(TWinControl& Control) {
    TWidgetBridge* host = BridgeOf(Control);
    QWidget* target = host->focusWidget();
    if (!target || !(target == host || host->isAncestorOf(target))) {
        target = host;
        for (QWidget* w : host->findChildren<QWidget*>())
            if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(host)) {
                target = w;
                break;
            }
    }
    target->setFocus(Qt::OtherFocusReason);
    return target;
}

}  // namespace

void SetTabOrder(const std::vector<TWinControl*>& Controls) {
    // Qt puts the second widget right after the first, so the pairs have to be linked from front
    // to back: A, B, C gives A to B and then B to C. Fewer than two controls change nothing.
    for (size_t i = 1; i < Controls.size(); ++i)
        QWidget::setTabOrder(BridgeOf(*Controls[i - 1]), BridgeOf(*Controls[i]));
}

void SendKey(TWinControl& Control, uint16_t Key, TShiftState Shift) {
    int qtKey = 0;
    if ((Key >= 'A' && Key <= 'Z') || (Key >= '0' && Key <= '9')) {
        qtKey = Key;  // the toolkit's codes of letters and digits are their ASCII codes too
    } else if (Key == VK_SPACE || Key == VK_ADD || Key == VK_SUBTRACT) {
        qtKey = Key == VK_SPACE ? Qt::Key_Space : Key == VK_ADD ? Qt::Key_Plus : Qt::Key_Minus;
    } else {
        // Looks for the Qt key that maps to this code, in Qt's range of special keys. The first
        // match wins, so VK_TAB gives Key_Tab and not Key_Backtab, and VK_RETURN gives Key_Return
        // and not Key_Enter. A code that matches nothing sends no event.
        for (int k = Qt::Key_Escape; k <= Qt::Key_F24 && !qtKey; ++k)
            if (VirtualKeyOf(k) == Key) qtKey = k;
    }
    if (!qtKey) return;
    const Qt::KeyboardModifiers mods = ModifiersOf(Shift);
    QString text;
    if (Key >= 'A' && Key <= 'Z')
        text = QChar(Shift.Contains(ssShift) ? Key : Key - 'A' + 'a');
    else if (Key >= '0' && Key <= '9')
        text = QChar(Key);
    else if (Key == VK_SPACE)
        text = QStringLiteral(" ");
    else if (Key == VK_RETURN)
        text = QStringLiteral("\r");
    else if (Key == VK_TAB)
        text = QStringLiteral("\t");
    else if (Key == VK_ESCAPE)
        text = QChar(0x1B);
    // Shortcuts carry no text, so the receiver sees the key and its modifiers but no character to
    // type.
    if (mods & (Qt::ControlModifier | Qt::AltModifier)) text.clear();
    QWidget* target = KeyTarget(Control);
    QKeyEvent press(QEvent::KeyPress, qtKey, mods, text);
    QApplication::sendEvent(target, &press);
    // The press may have moved the focus or closed the window: the release goes where it is now.
    QWidget* now = QApplication::focusWidget() ? QApplication::focusWidget() : target->window()->focusWidget();
    QKeyEvent release(QEvent::KeyRelease, qtKey, mods, text);
    if (now) QApplication::sendEvent(now, &release);
}

void SendText(TWinControl& Control, const std::string& Utf8) {
    QWidget* host = KeyTarget(Control);
    const QString text = QString::fromStdString(Utf8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A character outside the basic plane comes as its two halves at once.
        const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        // An unknown key has no virtual code, so a control's own window skips KeyDown and passes
        // the characters straight to TextInput.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text.mid(i, n));
        QApplication::sendEvent(host, &press);
        i += n - 1;
    }
}

void SendComposition(TWinControl& Control, const std::string& Preedit, const std::string& Commit) {
    TWidgetBridge* host = BridgeOf(Control);
    host->setFocus(Qt::OtherFocusReason);
    QInputMethodEvent e(QString::fromStdString(Preedit), {});
    e.setCommitString(QString::fromStdString(Commit));
    QApplication::sendEvent(host, &e);
}

uint32_t CaretBlinkTime() {
    // Qt gives the time of a full cycle, on and off, so one phase is half of it: 1000 becomes 500.
    // A value of 0 or less means a steady caret and gives 0.
    const int t = QGuiApplication::styleHints()->cursorFlashTime();
    return t > 0 ? static_cast<uint32_t>(t / 2) : 0;
}

namespace {

Qt::MouseButtons ButtonsOf(TShiftState Shift) {
    Qt::MouseButtons held;
    if (Shift.Contains(ssLeft)) held |= Qt::LeftButton;
    if (Shift.Contains(ssRight)) held |= Qt::RightButton;
    if (Shift.Contains(ssMiddle)) held |= Qt::MiddleButton;
    return held;
}

Qt::MouseButton QtButtonOf(TMouseButton Button) {
    return Button == mbLeft ? Qt::LeftButton : Button == mbRight ? Qt::RightButton : Qt::MiddleButton;
}

// The window a button went down on keeps the mouse until the last button is up, as the toolkit
// does for the real mouse.
QPointer<QWidget> gPressedOn;

// The window the mouse reaches at the control's client point, and the point on the screen.
QWidget* MouseReceiver(TWinControl& Control, int32_t X, int32_t Y, bool Grabbed, QPointF& Global) {
    TWidgetBridge* host = BridgeOf(Control);
    const QPoint local = QPoint(X, Y) + host->Origin();
    // Computed from the control's own widget before a receiver is chosen, so the point on the
    // screen is the same whichever widget gets the event; the senders map it back into the
    // receiver's coordinates.
    Global = host->mapToGlobal(QPointF(local));
    if (Grabbed) {
        // An explicit grab comes first, then the widget the button went down on. QPointer turns
        // null when that widget is destroyed, and the search then falls back to the point.
        if (QWidget* g = QWidget::mouseGrabber()) return g;
        if (gPressedOn) return gPressedOn;
    }
    QWidget* inner = host->childAt(local);
    return inner ? inner : host;
}

void SendMouseEvent(TWinControl& Control, QEvent::Type Type, Qt::MouseButton Button, Qt::MouseButtons Held,
                    TShiftState Shift, int32_t X, int32_t Y) {
    QPointF global;
    QWidget* target = MouseReceiver(Control, X, Y, true, global);
    // Set before the event is sent, so that a move or release sent from within the press handler
    // already goes to this widget.
    if (Type == QEvent::MouseButtonPress || Type == QEvent::MouseButtonDblClick) gPressedOn = target;
    QMouseEvent e(Type, target->mapFromGlobal(global), target->window()->mapFromGlobal(global), global, Button, Held,
                  ModifiersOf(Shift));
    QApplication::sendEvent(target, &e);
    // Cleared after delivery and only when no button is left, so the release itself still reaches
    // the widget that was pressed.
    if (Type == QEvent::MouseButtonRelease && Held == Qt::NoButton) gPressedOn = nullptr;
}

}  // namespace

void SendMouseDown(TWinControl& Control, TMouseButton Button, int32_t X, int32_t Y, TShiftState Shift) {
    const Qt::MouseButton b = QtButtonOf(Button);
    // As with a real mouse, the held buttons include the one just pressed.
    SendMouseEvent(Control, QEvent::MouseButtonPress, b, ButtonsOf(Shift) | b, Shift, X, Y);
}

void SendMouseMove(TWinControl& Control, int32_t X, int32_t Y, TShiftState Shift) {
    SendMouseEvent(Control, QEvent::MouseMove, Qt::NoButton, ButtonsOf(Shift), Shift, X, Y);
}

void SendMouseUp(TWinControl& Control, TMouseButton Button, int32_t X, int32_t Y, TShiftState Shift) {
    const Qt::MouseButton b = QtButtonOf(Button);
    // The released button is taken out of the held ones, since mouseReleaseEvent ends the capture
    // when none remain.
    SendMouseEvent(Control, QEvent::MouseButtonRelease, b, ButtonsOf(Shift) & ~Qt::MouseButtons(b), Shift, X, Y);
}

void SendDblClick(TWinControl& Control, TMouseButton Button, int32_t X, int32_t Y, TShiftState Shift) {
    const Qt::MouseButton b = QtButtonOf(Button);
    // Sends the double click event alone. The press and release before it and the release after it
    // are up to the caller.
    SendMouseEvent(Control, QEvent::MouseButtonDblClick, b, ButtonsOf(Shift) | b, Shift, X, Y);
}

void SendMouseWheel(TWinControl& Control, int32_t WheelDelta, int32_t X, int32_t Y, TShiftState Shift) {
    // The wheel turns the window under the pointer, whoever holds the mouse.
    QPointF global;
    QWidget* target = MouseReceiver(Control, X, Y, false, global);
    // WheelDelta goes out as Qt's angle, so a value below one notch is gathered in WheelRest and
    // may have no effect yet.
    QWheelEvent e(target->mapFromGlobal(global), global, QPoint(), QPoint(0, WheelDelta), ButtonsOf(Shift),
                  ModifiersOf(Shift), Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &e);
}

}  // namespace plat

// The toolkit's entry for mouse input from the window system (the one its own test tools use).
Q_GUI_EXPORT void qt_handleMouseEvent(QWindow* window, const QPointF& local, const QPointF& global,
                                      Qt::MouseButtons state, Qt::MouseButton button, QEvent::Type type,
                                      Qt::KeyboardModifiers mods, int timestamp);

namespace plat {

void SendScreenClick(TPoint ScreenPos, TMouseButton Button) {
    static int timestamp = 0;
    const QPointF global(ScreenPos.X, ScreenPos.Y);
    const Qt::MouseButton b = QtButtonOf(Button);
    for (const bool down : {true, false}) {
        QWindow* window = nullptr;
        // The window is looked up again for the release, because the press may have opened or
        // closed a popup or another window. An open popup comes first even if the point lies
        // outside it, as popups take the mouse.
        if (QWidget* popup = QApplication::activePopupWidget()) window = popup->windowHandle();
        if (!window) window = QGuiApplication::topLevelAt(global.toPoint());
        if (!window) return;
        timestamp += down ? 1000 : 10;  // presses far apart: never taken for a double click
        qt_handleMouseEvent(window, window->mapFromGlobal(global), global, down ? Qt::MouseButtons(b) : Qt::NoButton, b,
                            down ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, Qt::NoModifier, timestamp);
        // Lets the press take effect before the window for the release is looked up.
        QCoreApplication::processEvents();
    }
}

TControl* FindDragTarget(TPoint Pos, bool AllowDisabled) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
    // The innermost window there that belongs to a control (toolkit widgets inside a control
    // count as the control).
    for (QWidget* w = QApplication::widgetAt(Pos.X, Pos.Y); w; w = w->parentWidget()) {
        auto* bridge = dynamic_cast<TWidgetBridge*>(w);
        // A Qt widget inside a control is no bridge, so the search climbs to the control around
        // it; a window being destroyed is passed over in the same way.
        if (!bridge || bridge->Dying) continue;
        TWinControl& c = bridge->Control;
        const TPoint p = c.ScreenToClient(Pos);
        for (int32_t i = c.ControlCount() - 1; i >= 0; --i) {  // topmost first
            auto* g = dynamic_cast<TGraphicControl*>(c.Controls(i));
            // Unlike GraphicControlAt, this can also find disabled graphic controls when the
            // caller allows it, and it takes a point on the screen.
            if (!g || !g->Visible() || !(AllowDisabled || g->Enabled())) continue;
            if (p.X >= g->Left() && p.X < g->Left() + g->Width() && p.Y >= g->Top() && p.Y < g->Top() + g->Height())
                return g;
        }
        return &c;
    }
    return nullptr;
}

int32_t PreferredWidth(TWinControl& Control) {
    int width = 0;
    for (QObject* o : BridgeOf(Control)->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        // Measures the Qt widgets that make up the control itself. Child controls, scroll bars,
        // the menu bar and separate windows do not count, and with nothing left the result is 0.
        if (!w || w->isWindow() || dynamic_cast<TWidgetBridge*>(w) || qobject_cast<QScrollBar*>(w) ||
            qobject_cast<QMenuBar*>(w))
            continue;
        if (auto* combo = qobject_cast<QComboBox*>(w)) {
            // Every item, not the size the combo box may have kept from before items came.
            int text = 0;
            for (int i = 0; i < combo->count(); ++i)
                text = std::max(text, combo->fontMetrics().horizontalAdvance(combo->itemText(i)));
            QStyleOptionComboBox option;
            option.initFrom(combo);
            option.editable = combo->isEditable();
            const QSize contents(text, combo->fontMetrics().height());
            // The style adds the frame and the arrow to the widest item, so the result fits the
            // text in the current look.
            width = std::max(width,
                             combo->style()->sizeFromContents(QStyle::CT_ComboBox, &option, contents, combo).width());
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            const int text = edit->fontMetrics().horizontalAdvance(edit->text());
            // The text needs the frame on both sides and 6 pixels more: a text of 100 with a frame
            // of 1 gives 108.
            width = std::max(width, text + 2 * edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 6);
        } else {
            width = std::max(width, w->sizeHint().width());
        }
    }
    return width;
}

}  // namespace plat
