// Base controls: TControl (bounds, visibility, mouse, messages), TGraphicControl (no window of its
// own: painted on its parent's pixels), TWinControl (a window: children, focus, keyboard, scroll
// bars), TCustomControl (a window with a canvas and Paint). Main thread only.
//
// Every windowed control keeps its window's pixels in a backing image. Its canvas draws there at
// any time; inside a paint message the drawing is part of the repaint, outside it the pixels are
// shown at the next paint, so what was drawn stays until the control is invalidated.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/colors.h"
#include "platform/rtl/classes.h"
#include "platform/rtl/sets.h"
#include "platform/rtl/types.h"
#include "platform/ui/input.h"
#include "platform/ui/messages.h"
#include "platform/ui/paintcanvas.h"

namespace plat {

class TWinControl;
class TWidgetBridge;

// Where a control keeps itself in its parent: along an edge with the parent's width or height, or
// filling what the edge-aligned controls leave (alClient). The parent lays its aligned children out
// again whenever its size, or one of their sizes, visibility or alignment, changes.
enum TAlign : uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient };

// The edges of its parent a control that is not aligned keeps its distance to when the parent
// changes size: with akRight (akBottom) it moves along, or with akLeft (akTop) as well it grows.
enum TAnchorKind : uint8_t { akLeft, akTop, akRight, akBottom };
using TAnchors = TSet<TAnchorKind>;

using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y)>;
using TMouseWheelEvent =
    std::function<void(TObject* Sender, TShiftState Shift, int32_t WheelDelta, TPoint MousePos, bool& Handled)>;
// OnMouseWheelDown, OnMouseWheelUp: a notch towards the user, away from the user.
using TMouseWheelUpDownEvent = std::function<void(TObject* Sender, TShiftState Shift, TPoint MousePos, bool& Handled)>;
using TKeyEvent = std::function<void(TObject* Sender, uint16_t& Key, TShiftState Shift)>;
using TKeyPressEvent = std::function<void(TObject* Sender, char& Key)>;

class TControl : public TComponent {
public:
    explicit TControl(TComponent* AOwner);
    ~TControl() override;  // leaves its parent first

    TWinControl* Parent() const { return FParent; }
    virtual void SetParent(TWinControl* AParent);

    int32_t Left() const { return FLeft; }
    int32_t Top() const { return FTop; }
    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }
    // Sizes below 0 count as 0. Raises Resize when the size changed.
    virtual void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight);
    void SetLeft(int32_t V) { SetBounds(V, FTop, FWidth, FHeight); }
    void SetTop(int32_t V) { SetBounds(FLeft, V, FWidth, FHeight); }
    void SetWidth(int32_t V) { SetBounds(FLeft, FTop, V, FHeight); }
    void SetHeight(int32_t V) { SetBounds(FLeft, FTop, FWidth, V); }
    TRect BoundsRect() const { return TRect{FLeft, FTop, FLeft + FWidth, FTop + FHeight}; }
    virtual int32_t ClientWidth() const { return FWidth; }
    virtual int32_t ClientHeight() const { return FHeight; }
    TRect ClientRect() const { return TRect{0, 0, ClientWidth(), ClientHeight()}; }
    // Client coordinates to screen coordinates and back.
    virtual TPoint ClientToScreen(TPoint P) const;
    virtual TPoint ScreenToClient(TPoint P) const;

    bool Visible() const { return FVisible; }
    virtual void SetVisible(bool Value);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    // Visible, and so is every parent up to a shown window.
    bool Showing() const;
    bool Enabled() const { return FEnabled; }
    virtual void SetEnabled(bool Value);
    TColor Color() const { return FColor; }
    void SetColor(TColor Value);
    TCursor Cursor() const { return FCursor; }
    virtual void SetCursor(TCursor Value);
    const std::string& Caption() const { return FCaption; }
    virtual void SetCaption(const std::string& Value);
    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign Value);
    TAnchors Anchors() const { return FAnchors; }
    void SetAnchors(TAnchors Value);

    // Marks the control for repainting (Paint runs at the next paint message).
    virtual void Invalidate();
    // Invalidate, then paint at once.
    virtual void Repaint();

    // The control that gets mouse messages while a button is held over it (set for a button
    // press, cleared at the release); setting it routes all mouse messages to this control.
    // The capture ends at the release of the last button held, and when the control (or a
    // windowed control around it) is hidden, disabled or freed.
    bool MouseCapture() const;
    void SetMouseCapture(bool Value);

    // Runs the message through WndProc at once and answers its Result.
    intptr_t Perform(uint32_t Msg, uintptr_t WParam, intptr_t LParam);
    // The message handler: the layer's own messages (CM_MOUSEENTER, CM_MOUSELEAVE) run their
    // handlers here; override to take others, calling the inherited WndProc for the rest.
    virtual void WndProc(TMessage& Message);

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    TMouseWheelEvent OnMouseWheel;
    TMouseWheelUpDownEvent OnMouseWheelDown;
    TMouseWheelUpDownEvent OnMouseWheelUp;
    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;
    TNotifyEvent OnResize;

    // Translated input, called by the layer (also callable by tests to simulate input).
    virtual void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
    virtual void MouseMove(TShiftState Shift, int32_t X, int32_t Y);
    virtual void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
    virtual void Click();
    virtual void DblClick();
    // WheelDelta in 120ths of a notch, MousePos in screen coordinates; true when handled.
    // OnMouseWheel first; when it leaves the wheel, DoMouseWheelDown (delta below 0) or
    // DoMouseWheelUp.
    virtual bool DoMouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos);
    virtual bool DoMouseWheelDown(TShiftState Shift, TPoint MousePos);
    virtual bool DoMouseWheelUp(TShiftState Shift, TPoint MousePos);
    virtual void MouseEnter();
    virtual void MouseLeave();
    virtual void Resize();

protected:
    // The parent's repaint of this control's area (graphic controls); nothing for windows.
    virtual void InvalidateControl();
    // Ends the capture when this control or one inside it holds it.
    void DropCapture();

private:
    friend class TWinControl;
    TWinControl* FParent = nullptr;
    int32_t FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
    bool FVisible = true;
    bool FEnabled = true;
    TColor FColor = clBtnFace;
    TCursor FCursor = crDefault;
    std::string FCaption;
    TAlign FAlign = alNone;
    TAnchors FAnchors{akLeft, akTop};
    int32_t FAnchorRight = 0, FAnchorBottom = 0;  // distances to the parent's right and bottom
    void RequestAlign();
    void RecordAnchors();
    void ApplyAnchors();
};

// A control without a window: it paints on its parent's pixels through its own canvas, whose
// origin is the control's top-left corner and whose clip is the control's area.
class TGraphicControl : public TControl {
public:
    explicit TGraphicControl(TComponent* AOwner);
    ~TGraphicControl() override;
    void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
    TPaintCanvas* Canvas() { return FCanvas.get(); }
    // Called by the parent's paint; draws nothing in this class.
    virtual void Paint();

protected:
    void InvalidateControl() override;

private:
    friend class TWinControl;
    std::unique_ptr<TPaintCanvas> FCanvas;
};

struct TScrollInfo {
    int32_t Min = 0;
    int32_t Max = 100;
    int32_t Page = 0;
    int32_t Pos = 0;
};

class TWinControl : public TControl {
public:
    explicit TWinControl(TComponent* AOwner);
    ~TWinControl() override;  // children leave first; windowed children keep their windows

    TWindowHandle Handle() const { return FHandle; }
    bool HandleAllocated() const { return FHandle != 0; }

    void SetParent(TWinControl* AParent) override;
    void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
    void SetVisible(bool Value) override;
    void SetEnabled(bool Value) override;
    void SetCursor(TCursor Value) override;
    void SetCaption(const std::string& Value) override;
    // The client area shrinks by the scroll bars that are shown.
    int32_t ClientWidth() const override;
    int32_t ClientHeight() const override;
    TPoint ClientToScreen(TPoint P) const override;
    TPoint ScreenToClient(TPoint P) const override;
    void Invalidate() override;
    // Marks a client rectangle for repainting.
    void InvalidateRect(const TRect& R);
    void Repaint() override;
    // Runs the pending paint at once.
    void Update();

    // Lays the aligned children out in the client area (see TAlign): top ones from the top down,
    // then bottom, left and right ones, each group in the order of their positions; the client ones
    // take the rest.
    void Realign();
    // Suspends Realign (nesting); the last EnableAlign realigns.
    void DisableAlign() { ++FAlignDisabled; }
    void EnableAlign();
    // Sets the size so that the client area gets this size.
    void SetClientSize(int32_t AWidth, int32_t AHeight);
    // The part of the client area that aligned children share (borders taken off).
    virtual TRect AlignRect() const { return ClientRect(); }

    int32_t ControlCount() const { return static_cast<int32_t>(FControls.size()); }
    TControl* Controls(int32_t Index) const { return FControls.at(static_cast<size_t>(Index)); }

    // Focus: a visible, enabled windowed control with TabStop set can take it.
    bool TabStop() const { return FTabStop; }
    void SetTabStop(bool Value);
    virtual bool CanFocus() const;
    virtual void SetFocus();
    bool Focused() const;
    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;
    TKeyEvent OnKeyDown;
    TKeyEvent OnKeyUp;
    TKeyPressEvent OnKeyPress;
    virtual void KeyDown(uint16_t& Key, TShiftState Shift);
    virtual void KeyUp(uint16_t& Key, TShiftState Shift);
    virtual void KeyPress(char& Key);
    // Typed text that KeyPress does not carry, as UTF-8: characters outside ASCII and those of keys
    // without a virtual-key code (punctuation). Control characters never come this way. Nothing
    // in this class.
    virtual void TextInput(const std::string& Utf8);
    // Input methods: a control that takes them (off at the start) gets the text being composed as
    // UTF-8 through Preedit, to show at its caret, each time it changes (empty: nothing is being
    // composed any more); the composed text arrives through TextInput. CaretRect tells the input
    // method where the caret is (client coordinates), to place its own window near it.
    bool InputMethods() const;
    void SetInputMethods(bool Value);
    virtual void Preedit(const std::string& Utf8);
    virtual TRect CaretRect() const;
    virtual void DoEnter();
    virtual void DoExit();

    // The window's own scroll bars (SB_HORZ, SB_VERT or SB_BOTH). A bar is hidden until shown;
    // using it sends WM_HSCROLL / WM_VSCROLL with the code in the low word of WParam and the
    // position in the high word. The bar does not move by itself: the control sets its position.
    void ShowScrollBar(int32_t Bar, bool Show);
    bool ScrollBarVisible(int32_t Bar) const;
    void SetScrollInfo(int32_t Bar, const TScrollInfo& Info);
    TScrollInfo GetScrollInfo(int32_t Bar) const;
    void SetScrollPos(int32_t Bar, int32_t Pos);
    int32_t GetScrollPos(int32_t Bar) const;
    void EnableScrollBar(int32_t Bar, bool Enable);

    // The window's pixels (client area) as a canvas: see the file comment.
    TPaintCanvas* WindowCanvas();
    // Copies the window's pixels into Bitmap (made 24-bit, client size).
    void GetWindowPixels(TBitmap& Bitmap);

    // Messages the layer delivers: WM_SIZE, WM_SETFOCUS, WM_KILLFOCUS, WM_HSCROLL, WM_VSCROLL and
    // any posted or sent message.
    void WndProc(TMessage& Message) override;

protected:
    // A child was added, removed, moved or resized, or the aligned layout ran.
    virtual void ControlsChanged() {}
    // Made by TForm: a window of its own on the desktop instead of a child window.
    TWinControl(TComponent* AOwner, bool TopLevel);
    // Paints the invalid part of the window, the canvas clipped to it: fills it with Color here.
    // The graphic children paint after it.
    virtual void PaintWindow(TPaintCanvas& Canvas);

private:
    friend class TControl;
    friend class TWidgetBridge;
    friend class TGraphicControl;
    friend TWidgetBridge* BridgeOf(TWinControl& Control);
    void InsertControl(TControl* Control);
    void RemoveControl(TControl* Control);
    TControl* GraphicControlAt(int32_t X, int32_t Y) const;
    void PaintControls(TPaintCanvas& Canvas);
    void ApplyVisible();
    void PlaceWindow();
    void LayOutAligned();

    TWindowHandle FHandle = 0;
    bool FTabStop = false;
    bool FAligning = false;
    int32_t FAlignDisabled = 0;
    std::vector<TControl*> FControls;  // children in z-order, not owned
    std::unique_ptr<TWidgetBridge> FBridge;
};

class TCustomControl : public TWinControl {
public:
    explicit TCustomControl(TComponent* AOwner);
    TPaintCanvas* Canvas() { return WindowCanvas(); }
    // Draws the control on Canvas(); the base class draws nothing.
    virtual void Paint();

protected:
    void PaintWindow(TPaintCanvas& Canvas) override;
};

// The windowed control of a handle; nullptr for 0 or a window that no longer exists.
TWinControl* FindControl(TWindowHandle Handle);

// Offers a typed character to the controls of Control's form as an accelerator (CM_DIALOGCHAR,
// depth first, until one answers 1); true when one took it. The keyboard handling calls it for
// characters the focused control leaves (for an edit, only with Alt held).
bool DialogChar(TControl& Control, char C);

// The mouse pointer's position on the screen; setting it moves the pointer.
TPoint MouseCursorPos();
void SetMouseCursorPos(TPoint P);
// The control at the screen point: a visible graphic control there (a disabled one only with
// AllowDisabled), else the windowed control whose window is there; nullptr over no window of
// the program.
TControl* FindDragTarget(TPoint Pos, bool AllowDisabled);

// The Tab key visits the controls in the order given (Shift+Tab the other way), each after the one
// before it; the window's other stops keep their places round them.
void SetTabOrder(const std::vector<TWinControl*>& Controls);

// Presses and releases a key on the control as the keyboard would, for tools and tests that drive
// the program: the control takes the keyboard focus (the toolkit widget inside it that kept it,
// else the first that can take it), gets the key, and what it leaves goes on to the windows around
// it. Key is a virtual-key code; nothing for a code without a key.
void SendKey(TWinControl& Control, uint16_t Key, TShiftState Shift = {});
// Types UTF-8 text on the control as a keyboard layout or input method would: one key press
// without a virtual-key code per character, where SendKey's key would go.
void SendText(TWinControl& Control, const std::string& Utf8);
// An input method's step on the control, as the desktop's input method would send it: the text
// it now composes (Preedit, empty when none) and the text it commits (Commit, empty when none).
void SendComposition(TWinControl& Control, const std::string& Preedit, const std::string& Commit);

// The width the control's own texts ask for at its font: a label's or a check box's caption, a
// button's, the longest item of a combo box with its arrow, an edit's text. 0 for a control that
// shows no text of its own.
int32_t PreferredWidth(TWinControl& Control);

// Milliseconds the text caret shows, then hides, as the desktop sets it; 0: it does not blink.
uint32_t CaretBlinkTime();

// Mouse messages sent at the client point (X, Y) of the control as the mouse would send them, for
// tools and tests that drive the program. They reach the window the mouse would reach: the one
// holding the capture, else the one a button went down on until the last button is up, else the
// innermost window at the point; graphic controls get theirs from their parent as usual. Shift
// holds the keys and the buttons down before the message (ssLeft, ssRight, ssMiddle): a press
// adds its button to them, a release takes it away. SendDblClick is the second press of a
// double click (send a press and a release first, and a release after). WheelDelta is in
// WHEEL_DELTA units per notch, positive away from the user.
void SendMouseDown(TWinControl& Control, TMouseButton Button, int32_t X, int32_t Y, TShiftState Shift = {});
void SendMouseMove(TWinControl& Control, int32_t X, int32_t Y, TShiftState Shift = {});
void SendMouseUp(TWinControl& Control, TMouseButton Button, int32_t X, int32_t Y, TShiftState Shift = {});
void SendDblClick(TWinControl& Control, TMouseButton Button, int32_t X, int32_t Y, TShiftState Shift = {});
void SendMouseWheel(TWinControl& Control, int32_t WheelDelta, int32_t X, int32_t Y, TShiftState Shift = {});
// A press and release of the button at the screen point as the desktop delivers them: a shown
// popup menu gets the press first (a press outside it closes it, and may go on to the window
// beneath as the toolkit decides); otherwise the program's window there gets both.
void SendScreenClick(TPoint ScreenPos, TMouseButton Button = mbLeft);

}  // namespace plat
