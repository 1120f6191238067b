// Base controls: painting and the window's pixels, graphic children, mouse, wheel and keyboard
// translation, scroll bars, metrics and cursors, freeing in any order.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/bitmap.h"
#include "platform/rtl/addresssanitizer.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/forms.h"
#include "platform/ui/qtinternal.h"
#include "platform/ui/screen.h"

using namespace plat;

namespace {

// In hex the parts are 0C, 22 and D2, which is how the colour reappears when raw image pixels are
// compared. It differs from the white, lime, red and yellow used around it.
constexpr TColor kPaint = RGB(12, 34, 210);

// Writes the input it gets as short texts, so a test can compare a whole sequence at once, order
// included.
class Painted : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
    int Paints = 0;
    std::vector<std::string> Log;
    void Paint() override {
        ++Paints;
        Canvas()->Brush.Color = kPaint;
        // Paints only a 10 x 10 corner, so the pixels beyond it show what the background fill did.
        Canvas()->FillRect(TRect{0, 0, 10, 10});
    }
    void MouseDown(TMouseButton B, TShiftState S, int32_t X, int32_t Y) override {
        Log.push_back("down " + std::to_string(int(B)) + " " + std::to_string(X) + "," + std::to_string(Y) +
                      (S.Contains(ssDouble) ? " double" : ""));
    }
    // Returning true reports the wheel as handled.
    bool DoMouseWheel(TShiftState S, int32_t Delta, TPoint) override {
        Log.push_back("wheel " + std::to_string(Delta) + (S.Contains(ssCtrl) ? " ctrl" : ""));
        return true;
    }
    void KeyDown(uint16_t& Key, TShiftState) override { Log.push_back("keydown " + std::to_string(Key)); }
    void KeyPress(char& Key) override { Log.push_back(std::string("keypress ") + Key); }
    void TextInput(const std::string& Utf8) override { Log.push_back("text " + Utf8); }
    void Preedit(const std::string& Utf8) override { Log.push_back("preedit " + Utf8); }
    // One pixel wide and 16 high (8 - 7 and 25 - 9), the size the input method query must report.
    TRect CaretRect() const override { return {7, 9, 8, 25}; }
    // The reply to the question whether this control wants a special key such as Tab for itself.
    bool WantTab = false;
    void WndProc(TMessage& M) override {
        // WParam is the key code and LParam the shift state as bits. The message is answered here
        // and not passed on, so Result depends on WantTab alone.
        if (M.Msg == CM_WANTSPECIALKEY) {
            Log.push_back("want " + std::to_string(M.WParam) +
                          (TShiftState::FromBits(static_cast<uint64_t>(M.LParam)).Contains(ssShift) ? " shift" : ""));
            M.Result = WantTab ? 1 : 0;
            return;
        }
        // The low word is the scroll action and the high word the position. This message and
        // WM_SIZE are only noted, then still go to the base class.
        if (M.Msg == WM_VSCROLL)
            Log.push_back("vscroll " + std::to_string(LoWord(M.WParam)) + " " + std::to_string(HiWord(M.WParam)));
        if (M.Msg == WM_SIZE) Log.push_back("size " + std::to_string(LoWord(M.LParam)));
        TCustomControl::WndProc(M);
    }
};

// A control without a window of its own, drawn on its parent. Its log uses coordinates relative to
// its own corner.
class Box : public TGraphicControl {
public:
    using TGraphicControl::TGraphicControl;
    std::vector<std::string> Log;
    void Paint() override {
        Canvas()->Brush.Color = clLime;
        Canvas()->FillRect(TRect{-50, -50, 500, 500});  // clipped to the control
    }
    void MouseDown(TMouseButton, TShiftState, int32_t X, int32_t Y) override {
        Log.push_back("down " + std::to_string(X) + "," + std::to_string(Y));
    }
    void MouseMove(TShiftState, int32_t X, int32_t Y) override {
        Log.push_back("move " + std::to_string(X) + "," + std::to_string(Y));
    }
    void MouseUp(TMouseButton, TShiftState, int32_t X, int32_t Y) override {
        Log.push_back("up " + std::to_string(X) + "," + std::to_string(Y));
    }
    void Click() override { Log.push_back("click"); }
    void MouseEnter() override { Log.push_back("enter"); }
    void MouseLeave() override { Log.push_back("leave"); }
};

// A shown form with a painted control at (10, 10) of 100 x 80 and a graphic child at (20, 30).
struct Scene {
    // The form is passed as owner to both controls, and the scene never deletes the raw pointers
    // itself.
    TForm Form{nullptr};
    Painted* Control;
    Box* Child;
    Scene() {
        Form.SetBounds(0, 0, 200, 150);
        Control = new Painted(&Form);
        Control->SetParent(&Form);
        Control->SetBounds(10, 10, 100, 80);
        Control->SetColor(clWhite);
        Child = new Box(&Form);
        Child->SetParent(Control);
        Child->SetBounds(20, 30, 15, 12);
        Form.Show();
        // Paints at once, so that tests can read pixels straight away. The log is cleared
        // afterwards to drop the entries made by the set-up, such as sizes.
        Control->Repaint();
        Control->Log.clear();
    }
    QWidget* Widget() { return BridgeOf(*Control); }
    // A second control beside Control; both take the focus, the form is in front.
    Painted* FocusableNeighbour() {
        // Lies at x 120 to 169, clear of Control, which ends at x 109.
        auto* other = new Painted(&Form);
        other->SetParent(&Form);
        other->SetBounds(120, 10, 50, 50);
        Control->SetTabStop(true);
        other->SetTabStop(true);
        Form.BringToFront();
        return other;
    }
    // Sends the event straight to the control's widget, wherever the real pointer is. B is the
    // button that changed and Held those down after the event, so a press includes its button and
    // a release does not.
    void Mouse(QEvent::Type T, int X, int Y, Qt::MouseButton B, Qt::MouseButtons Held) {
        QMouseEvent e(T, QPointF(X, Y), Widget()->mapToGlobal(QPointF(X, Y)), B, Held, Qt::NoModifier);
        QApplication::sendEvent(Widget(), &e);
    }
};

TEST(Painting, PaintFillsTheInvalidAreaAndGraphicChildrenPaintClipped) {
    Scene s;
    EXPECT_GE(s.Control->Paints, 1);
    TPaintCanvas& c = *s.Control->Canvas();
    EXPECT_EQ(c.Pixels(5, 5), kPaint);
    EXPECT_EQ(c.Pixels(15, 15), clWhite) << "the rest is filled with Color";
    EXPECT_EQ(c.Pixels(20, 30), clLime);
    // The child's last pixel: 20 + 15 - 1 = 34 and 30 + 12 - 1 = 41. One step right or down must
    // be white again.
    EXPECT_EQ(c.Pixels(34, 41), clLime);
    EXPECT_EQ(c.Pixels(35, 41), clWhite) << "the graphic child is clipped to its bounds";
    EXPECT_EQ(c.Pixels(34, 42), clWhite);
    EXPECT_EQ(s.Child->Canvas()->Pixels(0, 0), clLime) << "its canvas starts at its corner";
}

TEST(Painting, HidingAGraphicChildRepaintsItsArea) {
    Scene s;
    ASSERT_EQ(s.Control->Canvas()->Pixels(25, 35), clLime);
    // Hide has to invalidate the area by itself, since Update paints only what is already invalid
    // and nothing here calls Invalidate.
    s.Child->Hide();
    s.Control->Update();
    EXPECT_EQ(s.Control->Canvas()->Pixels(25, 35), clWhite);
    s.Child->Show();
    s.Control->Update();
    EXPECT_EQ(s.Control->Canvas()->Pixels(25, 35), clLime);
}

TEST(Mouse, CaptureSetByTheControlRoutesMovesToIt) {
    Scene s;
    EXPECT_FALSE(s.Child->MouseCapture());
    s.Child->SetMouseCapture(true);
    EXPECT_TRUE(s.Child->MouseCapture());
    // Far outside the 15 x 12 child, yet delivered to it because of the capture, as 90 - 20 = 70
    // and 70 - 30 = 40. The second move, after the capture ends, must leave no entry.
    s.Mouse(QEvent::MouseMove, 90, 70, Qt::NoButton, Qt::NoButton);
    s.Child->SetMouseCapture(false);
    s.Mouse(QEvent::MouseMove, 91, 70, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(s.Child->Log, (std::vector<std::string>{"move 70,40"}));
}

// A graphic control that takes the capture when pressed and gives it back when released, as a
// splitter does.
class Dragger : public Box {
public:
    using Box::Box;
    void MouseDown(TMouseButton B, TShiftState S, int32_t X, int32_t Y) override {
        Box::MouseDown(B, S, X, Y);
        // Taken after the base class has logged the press, and held until MouseUp gives it back.
        SetMouseCapture(true);
    }
    void MouseUp(TMouseButton B, TShiftState S, int32_t X, int32_t Y) override {
        Box::MouseUp(B, S, X, Y);
        SetMouseCapture(false);
    }
};

TEST(Mouse, TheCaptureEndsWithTheReleaseAndWithTheCapturingControl) {
    // How the capture is lost: 0 the button released, 1 the control hidden, 2 disabled, 3 the
    // window around it hidden, 4 the control freed.
    for (int way = 0; way < 5; ++way) {
        SCOPED_TRACE(way);
        Scene s;
        auto* d = new Dragger(&s.Form);
        d->SetParent(s.Control);
        // Covers x 50 to 59 and y 10 to 19, clear of the scene's own child, so the press at 55,15
        // can only hit the dragger.
        d->SetBounds(50, 10, 10, 10);
        s.Mouse(QEvent::MouseButtonPress, 55, 15, Qt::LeftButton, Qt::LeftButton);
        ASSERT_TRUE(d->MouseCapture());
        // A graphic control has no widget, so the grab is held by the widget of the control it
        // lies on.
        ASSERT_EQ(QWidget::mouseGrabber(), s.Widget()) << "the capture grabs the pointer";
        switch (way) {
            // The release lies outside the dragger and reaches it only through the capture, which
            // its MouseUp then ends.
            case 0: s.Mouse(QEvent::MouseButtonRelease, 90, 70, Qt::LeftButton, Qt::NoButton); break;
            case 1: d->Hide(); break;
            case 2: d->SetEnabled(false); break;
            case 3: s.Control->Hide(); break;
            default:
                // Freed while it holds the capture: the grab must end with it, or later mouse
                // input would still be meant for a control that is gone. The null pointer skips
                // the check below.
                delete d;
                d = nullptr;
                break;
        }
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
        if (d) {
            EXPECT_FALSE(d->MouseCapture());
        }
        // A press elsewhere afterwards goes where the mouse is.
        if (way == 0) {
            // This point is inside the scene's child, at 5,5 of it. The click shows that the input
            // no longer goes to the dragger.
            s.Mouse(QEvent::MouseButtonPress, 25, 35, Qt::LeftButton, Qt::LeftButton);
            s.Mouse(QEvent::MouseButtonRelease, 25, 35, Qt::LeftButton, Qt::NoButton);
            EXPECT_EQ(s.Child->Log.back(), "click");
            EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
        }
    }
}

TEST(Painting, DrawingOutsidePaintStaysUntilInvalidated) {
    Scene s;
    const int paints = s.Control->Paints;
    TPaintCanvas& c = *s.Control->Canvas();
    // Drawn directly on the canvas, outside Paint, at a height where neither the corner fill nor
    // the child reaches.
    c.Pen.Color = clRed;
    c.MoveTo(0, 60);
    c.LineTo(100, 60);
    Application->ProcessMessages();  // shown, not repainted
    EXPECT_EQ(s.Control->Paints, paints);
    EXPECT_EQ(c.Pixels(50, 60), clRed);
    // Repaint fills the area with the control's colour before calling Paint, which wipes the line.
    // The count must rise by exactly one.
    s.Control->Repaint();
    EXPECT_EQ(s.Control->Paints, paints + 1);
    EXPECT_EQ(c.Pixels(50, 60), clWhite);
}

TEST(Painting, AWindowResizedManyTimesBeforeItShowsHasTheLastSize) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 300, 200);
    auto* control = new Painted(&form);
    control->SetParent(&form);
    control->SetColor(clWhite);
    control->SetBounds(0, 0, 40, 30);
    TPaintCanvas& c = *control->Canvas();
    c.SetPixels(35, 25, clRed);  // drawn while hidden
    // Grows by one pixel at a time, as a form's layout steps do.
    for (int w = 41; w <= 140; ++w) control->SetBounds(0, 0, w, 30 + (w - 40) * 7 / 10);
    // The last step has w = 140, which gives the height 30 + 100 * 7 / 10 = 100.
    EXPECT_EQ(c.SurfaceSize().cx, 140);
    EXPECT_EQ(c.SurfaceSize().cy, 100);
    EXPECT_EQ(c.Pixels(35, 25), clRed) << "what was drawn stays until it is painted over";
    EXPECT_EQ(c.Pixels(139, 99), clWhite) << "the new part takes the control's colour";
    // The colour changes before the first showing, so a pixel left from the hidden drawing would
    // stand out as red or white.
    control->SetColor(clYellow);
    form.Show();
    control->Repaint();
    EXPECT_GE(control->Paints, 1);
    EXPECT_EQ(c.Pixels(5, 5), kPaint);
    // This pixel lies outside the corner that Paint fills, so only the background fill can have
    // replaced the red.
    EXPECT_EQ(c.Pixels(35, 25), clYellow) << "the whole window is painted at its last size";
    EXPECT_EQ(c.Pixels(139, 99), clYellow);
    TBitmap pixels;
    control->GetWindowPixels(pixels);
    EXPECT_EQ(pixels.Width(), 140);
    EXPECT_EQ(pixels.Height(), 100);
}

TEST(Painting, LargeWindowsKeepTheirPixelsAcrossSizesAndLieOnHugePageBoundaries) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 1000, 800);
    auto* control = new Painted(&form);
    control->SetParent(&form);
    control->SetColor(clWhite);
    // Both references are taken once and used across all the resizes, so canvas and bridge must
    // stay the same objects while the pixel memory behind them changes.
    TPaintCanvas& c = *control->Canvas();
    TWidgetBridge& bridge = *BridgeOf(*control);
    // Small (heap) -> large (mapped) -> larger -> small again: what was drawn stays each time.
    const struct {
        int W, H;
        // Whether this size is expected in mapped memory: 100 x 80 x 4 is 32,000 bytes, 800 x 700
        // x 4 is 2,240,000.
        bool Mapped;
    } steps[] = {{100, 80, false}, {800, 700, true}, {900, 760, true}, {120, 90, false}};
    for (const auto& step : steps) {
        control->SetBounds(0, 0, step.W, step.H);
        // Writes the very last pixel, which shows that the buffer really reaches the new size.
        c.SetPixels(step.W - 1, step.H - 1, clBlue);
        // Only the first step finds the background here. Each later one must find the red drawn by
        // the step before it, carried over from the old memory.
        EXPECT_EQ(c.Pixels(40, 30), step.W == 100 ? clWhite : clRed) << step.W;
        c.SetPixels(40, 30, clRed);
        const QImage& img = bridge.Pixels();
        ASSERT_EQ(img.size(), QSize(step.W, step.H));
        // Four bytes a pixel and no padding at the end of a row.
        EXPECT_EQ(img.bytesPerLine(), step.W * 4);
        EXPECT_EQ(c.Pixels(step.W - 1, step.H - 1), clBlue);
        if (step.Mapped && !kAddressSanitizer) {
            // Checks that the pixels start at a multiple of 2 MiB, 2 << 20 = 2,097,152 bytes.
            // Builds with AddressSanitizer skip this check.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(img.constBits()) % (uintptr_t(2) << 20), 0u) << step.W;
        }
    }
    // A copy taken of the pixels outlives the control.
    control->SetBounds(0, 0, 800, 700);
    c.SetPixels(700, 600, kPaint);
    // Copying a QImage shares its pixels and does not duplicate them, so the memory must live on
    // until the last copy is gone.
    const QImage copy = bridge.Pixels();
    // From here on c and bridge must not be used, as they refer to parts of the freed control.
    // Only the copy remains.
    delete control;
    // The mask drops the alpha byte, leaving 0C 22 D2, the red, green and blue of kPaint.
    EXPECT_EQ(copy.pixel(700, 600) & 0xFFFFFFu, 0x0C22D2u);
    EXPECT_EQ(copy.pixel(40, 30) & 0xFFFFFFu, 0xFF0000u);
}

TEST(Mouse, GraphicChildGetsItsMessagesWithCaptureEnterAndLeave) {
    Scene s;
    // Entering comes before the move itself. Positions are counted from the child's corner: 25 -
    // 20 = 5 and 35 - 30 = 5.
    s.Mouse(QEvent::MouseMove, 25, 35, Qt::NoButton, Qt::NoButton);
    s.Mouse(QEvent::MouseButtonPress, 25, 35, Qt::LeftButton, Qt::LeftButton);
    s.Mouse(QEvent::MouseMove, 70, 70, Qt::NoButton, Qt::LeftButton);  // outside, still captured
    // Released outside the child, so it gets the up at 50,40 but no click. The next pair is
    // released inside, at 2,1, and does click.
    s.Mouse(QEvent::MouseButtonRelease, 70, 70, Qt::LeftButton, Qt::NoButton);
    s.Mouse(QEvent::MouseButtonPress, 21, 31, Qt::LeftButton, Qt::LeftButton);
    s.Mouse(QEvent::MouseButtonRelease, 22, 31, Qt::LeftButton, Qt::NoButton);
    s.Mouse(QEvent::MouseMove, 90, 5, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(s.Child->Log, (std::vector<std::string>{"enter", "move 5,5", "down 5,5", "move 50,40", "up 50,40",
                                                      "down 1,1", "up 2,1", "click", "leave"}));
    // Outside the child, so the control itself gets the press. Its release leaves no entry because
    // Painted does not log MouseUp.
    s.Mouse(QEvent::MouseButtonPress, 90, 5, Qt::RightButton, Qt::RightButton);
    s.Mouse(QEvent::MouseButtonRelease, 90, 5, Qt::RightButton, Qt::NoButton);
    // A double click arrives as a button press with ssDouble in the shift state.
    s.Mouse(QEvent::MouseButtonDblClick, 4, 6, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(s.Control->Log, (std::vector<std::string>{"down 1 90,5", "down 0 4,6 double"}));
}

TEST(Mouse, WheelStepsAreGatheredIntoNotches) {
    Scene s;
    // 60 + 60 makes one notch of 120 and -120 makes another at once. The last 30 stays below a
    // notch and causes no call.
    for (int delta : {60, 60, -120, 30}) {
        QWheelEvent e(QPointF(5, 5), s.Widget()->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(s.Widget(), &e);
    }
    EXPECT_EQ(s.Control->Log, (std::vector<std::string>{"wheel 120 ctrl", "wheel -120 ctrl"}));
}

TEST(Keyboard, SendKeyPressesAKeyOnTheControlAsTheKeyboardWould) {
    Scene s;
    // The key code is 65 for the letter with or without Shift. Only the character changes, which
    // is why this gives "a" and the next line "B".
    SendKey(*s.Control, 'A');
    SendKey(*s.Control, 'B', TShiftState{ssShift});
    SendKey(*s.Control, VK_SPACE);
    // An arrow key has no character, so it gives a keydown and no keypress.
    SendKey(*s.Control, VK_LEFT);
    SendKey(*s.Control, 0x07);  // no key has this code: nothing
    EXPECT_EQ(s.Control->Log, (std::vector<std::string>{"keydown 65", "keypress a", "keydown 66", "keypress B",
                                                        "keydown 32", "keypress  ", "keydown 37"}));
}

TEST(Mouse, SentMouseMessagesGoWhereTheMousesWouldWithItsCapture) {
    Scene s;
    auto* d = new Dragger(&s.Form);
    d->SetParent(s.Control);
    d->SetBounds(50, 10, 10, 10);
    // Sent to the form at points of the control inside it: the control's graphic children get
    // them; the dragger's capture keeps them outside, the form's too, until the release.
    SendMouseDown(s.Form, mbLeft, 65, 25);
    ASSERT_EQ(QWidget::mouseGrabber(), s.Widget());
    // Outside the control and still delivered: 190 - 10 - 50 = 130 and 140 - 10 - 10 = 120.
    SendMouseMove(s.Form, 190, 140, TShiftState{ssLeft, ssShift});
    SendMouseUp(s.Form, mbLeft, 190, 140, TShiftState{ssLeft});
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_EQ(d->Log, (std::vector<std::string>{"down 5,5", "move 130,120", "up 130,120"}));
    // Without a capture the window a button went down on keeps the mouse until the last is up; a
    // second button goes to the control that has the first.
    SendMouseDown(*s.Control, mbLeft, 25, 35);
    // Outside the child, at 95 - 20 = 75 and 75 - 30 = 45 of it, but the child has the first
    // button and so gets this one too.
    SendMouseDown(*s.Control, mbRight, 95, 75, TShiftState{ssLeft});
    SendMouseMove(s.Form, 160, 110, TShiftState{ssLeft, ssRight});
    // The right button is still held, so the child keeps the mouse after this release and also
    // gets the last one.
    SendMouseUp(s.Form, mbLeft, 160, 110, TShiftState{ssLeft, ssRight});
    SendMouseUp(s.Form, mbRight, 160, 110, TShiftState{ssRight});
    EXPECT_EQ(s.Child->Log,
              (std::vector<std::string>{"down 5,5", "down 75,45", "move 130,70", "up 130,70", "up 130,70"}));
    // Hovering goes to what is under the pointer; the double click's press and the wheel too.
    SendMouseMove(s.Form, 36, 46);
    // At 90,70 of the control, away from the child, so the control itself gets the double click
    // and the wheel.
    SendDblClick(s.Form, mbLeft, 100, 80);
    SendMouseUp(s.Form, mbLeft, 100, 80);
    SendMouseWheel(s.Form, -WHEEL_DELTA, 100, 80, TShiftState{ssCtrl});
    EXPECT_EQ(s.Child->Log.back(), "move 6,6");
    EXPECT_EQ(s.Control->Log, (std::vector<std::string>{"down 0 90,70 double", "wheel -120 ctrl"}));
}

TEST(Keyboard, KeysBecomeVirtualKeysAndCharacters) {
    Scene s;
    // Sent without text, so only the virtual key code 37 arrives. The second event carries "a",
    // which becomes the keypress.
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(s.Widget(), &left);
    QApplication::sendEvent(s.Widget(), &a);
    EXPECT_EQ(s.Control->Log, (std::vector<std::string>{"keydown 37", "keydown 65", "keypress a"}));
}

TEST(Keyboard, InputMethodsReachOnlyAControlThatTakesThem) {
    Scene s;
    EXPECT_FALSE(s.Control->InputMethods());
    // While input methods are off, the composition is dropped and not kept for later, as the log
    // after switching them on shows.
    SendComposition(*s.Control, "e", "");
    EXPECT_TRUE(s.Control->Log.empty());
    s.Control->SetInputMethods(true);
    EXPECT_TRUE(s.Control->InputMethods());
    SendComposition(*s.Control, "e", "");
    // The finished text is two UTF-8 bytes for one character and arrives as one string. It comes
    // before the empty preedit that clears the composition.
    SendComposition(*s.Control, "", "\xC3\xA9");
    EXPECT_EQ(s.Control->Log, (std::vector<std::string>{"preedit e", "text \xC3\xA9", "preedit "}));
    // The input method places its window by the control's caret.
    EXPECT_EQ(s.Widget()->inputMethodQuery(Qt::ImCursorRectangle).toRect(), QRect(7, 9, 1, 16));
    EXPECT_TRUE(s.Widget()->inputMethodQuery(Qt::ImEnabled).toBool());
}

TEST(Keyboard, TabReachesOnlyAControlThatAsksForIt) {
    Scene s;
    // Gives Tab somewhere to go. With no second control that takes the focus, the last check could
    // not tell a refused Tab from a kept one.
    Painted* other = s.FocusableNeighbour();
    s.Control->SetFocus();
    Application->ProcessMessages();
    // Sends to the first control's widget, then runs the pending messages so that a focus change
    // is complete before the checks.
    const auto tab = [&](Qt::Key Key, Qt::KeyboardModifiers Mods) {
        QKeyEvent e(QEvent::KeyPress, Key, Mods);
        QApplication::sendEvent(s.Widget(), &e);
        Application->ProcessMessages();
    };
    s.Control->WantTab = true;
    tab(Qt::Key_Tab, Qt::NoModifier);
    // The toolkit reports Shift+Tab as a key of its own. The control must still see code 9, with
    // Shift in the state.
    tab(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(s.Control->Log, (std::vector<std::string>{"want 9", "keydown 9", "want 9 shift", "keydown 9"}));
    EXPECT_TRUE(s.Control->Focused());
    s.Control->Log.clear();
    s.Control->WantTab = false;
    tab(Qt::Key_Tab, Qt::NoModifier);
    // The control is asked and declines, so no keydown follows and the key is left to move the
    // focus.
    EXPECT_EQ(s.Control->Log, (std::vector<std::string>{"want 9"}));
    EXPECT_TRUE(other->Focused()) << "the focus moved on";
}

TEST(Focus, SetFocusEntersAndAnotherControlExits) {
    std::vector<std::string> log;  // outlives the scene, whose teardown moves the focus
    Scene s;
    Painted* other = s.FocusableNeighbour();
    // Only the first control has handlers, so the exit in the log comes from it losing the focus
    // to the other one.
    s.Control->OnEnter = [&](TObject*) { log.push_back("enter"); };
    s.Control->OnExit = [&](TObject*) { log.push_back("exit"); };
    s.Control->SetFocus();
    Application->ProcessMessages();
    EXPECT_TRUE(s.Control->Focused());
    other->SetFocus();
    Application->ProcessMessages();
    EXPECT_FALSE(s.Control->Focused());
    EXPECT_TRUE(other->Focused());
    EXPECT_EQ(log, (std::vector<std::string>{"enter", "exit"}));
    other->Hide();
    EXPECT_FALSE(other->CanFocus());
    // Asking for the focus on a hidden control is an error that throws, so callers check CanFocus
    // first.
    EXPECT_THROW(other->SetFocus(), EInvalidOperation);
}

TEST(ScrollBars, TakeTheirPlaceFromTheClientAreaAndReportActions) {
    Scene s;
    // Measured without bars. Showing the vertical one must take its width from the client area and
    // leave the height alone.
    const int w = s.Control->ClientWidth(), h = s.Control->ClientHeight();
    s.Control->ShowScrollBar(SB_VERT, true);
    EXPECT_TRUE(s.Control->ScrollBarVisible(SB_VERT));
    EXPECT_EQ(s.Control->ClientWidth(), w - GetSystemMetrics(SM_CXVSCROLL));
    EXPECT_EQ(s.Control->ClientHeight(), h);
    // The fields are Min, Max, Page and Pos, in that order. The large range checks that 65535
    // comes back whole.
    s.Control->SetScrollInfo(SB_VERT, TScrollInfo{0, 65535, 1000, 300});
    const TScrollInfo i = s.Control->GetScrollInfo(SB_VERT);
    EXPECT_EQ(i.Min, 0);
    EXPECT_EQ(i.Max, 65535);
    EXPECT_EQ(i.Page, 1000);
    EXPECT_EQ(i.Pos, 300);
    s.Control->Log.clear();
    QScrollBar* bar = BridgeOf(*s.Control)->Bars[SB_VERT];
    // Triggered on the toolkit's bar as a user would. One step forward arrives as action 1 and a
    // page back as action 2, both with position 300 because the control does not move the bar in
    // reply.
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(s.Control->Log, (std::vector<std::string>{"vscroll 1 300", "vscroll 2 300"}));
    EXPECT_EQ(s.Control->GetScrollPos(SB_VERT), 300) << "the control moves the bar, not the bar itself";
    s.Control->ShowScrollBar(SB_VERT, false);
    EXPECT_EQ(s.Control->ClientWidth(), w);
}

TEST(ScrollBars, TheSquareBetweenTwoBarsHasTheButtonFaceColour) {
    Scene s;
    s.Control->ShowScrollBar(SB_VERT, true);
    s.Control->ShowScrollBar(SB_HORZ, true);
    // The grab draws the whole widget with its child widgets, bars included, whereas the control's
    // canvas holds only its own pixels.
    const QImage shot = BridgeOf(*s.Control)->grab().toImage();
    const int cw = s.Control->ClientWidth(), ch = s.Control->ClientHeight();
    const uint32_t face = ColorToRGB(clBtnFace);
    // Built from the separate parts because the two colour types do not share a byte order.
    const QColor want(GetRValue(face), GetGValue(face), GetBValue(face));
    // One pixel inside the square's upper left corner. The next check takes its lower right one,
    // so the fill must span the square.
    EXPECT_EQ(shot.pixelColor(cw + 1, ch + 1), want);
    EXPECT_EQ(shot.pixelColor(s.Control->Width() - 1, s.Control->Height() - 1), want);
}

TEST(Screen, MetricsAndTheCursorTable) {
    EXPECT_EQ(GetSystemMetrics(SM_CXEDGE), 2);
    EXPECT_EQ(GetSystemMetrics(SM_CYBORDER), 1);
    EXPECT_GT(GetSystemMetrics(SM_CXVSCROLL), 0);
    // Two ways to ask for the screen's width, which must agree.
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), Screen().Width());
    EXPECT_GT(Screen().PixelsPerInch(), 0);
    EXPECT_GE(Screen().BitsPerPixel(), 16);

    TBitmap img;
    img.SetPixelFormat(pf32bit);
    img.SetSize(16, 16);
    // Sets the fourth byte of each pixel in row 8, the alpha, to make that row opaque.
    for (int x = 0; x < 16; ++x) img.ScanLine(8)[x * 4 + 3] = 255;
    EXPECT_FALSE(Screen().HasCursor(1785));
    Screen().SetCursorImage(1785, img, 7, 8);
    EXPECT_TRUE(Screen().HasCursor(1785));
    Scene s;
    // A number from the table becomes a bitmap cursor with the hot spot it was registered with,
    // while crCross below maps to one of the toolkit's own shapes.
    s.Control->SetCursor(1785);
    EXPECT_EQ(s.Widget()->cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(s.Widget()->cursor().hotSpot(), QPoint(7, 8));
    s.Control->SetCursor(crCross);
    EXPECT_EQ(s.Widget()->cursor().shape(), Qt::CrossCursor);
}

TEST(Lifetime, ControlsMayBeFreedInAnyOrder) {
    // Created without an owner, so each unique_ptr is the only one to free its control.
    auto parent = std::make_unique<TCustomControl>(nullptr);
    auto child = std::make_unique<TCustomControl>(nullptr);
    auto graphic = std::make_unique<Box>(nullptr);
    child->SetParent(parent.get());
    graphic->SetParent(child.get());
    EXPECT_EQ(parent->ControlCount(), 1);
    // Freeing a parent must only detach its children. Deleting them too would free the child a
    // second time when its own pointer is reset.
    parent.reset();
    EXPECT_EQ(child->Parent(), nullptr);
    child.reset();
    EXPECT_EQ(graphic->Parent(), nullptr);
    // With no parent there is no window to invalidate, and the call must simply do nothing.
    graphic->Invalidate();
    EXPECT_EQ(graphic->Canvas()->Pixels(0, 0), CLR_INVALID) << "no parent: nothing to draw on";
}

TEST(Forms, CloseAsksOnCloseAndHides) {
    TForm f(nullptr);
    f.Show();
    // Captured by reference, so the handler gives whatever is set here at the time of each close.
    TCloseAction answer = caNone;
    f.OnClose = [&](TObject*, TCloseAction& A) { A = answer; };
    // The handler answers caNone, which keeps the form open.
    f.Close();
    EXPECT_TRUE(f.Visible());
    answer = caHide;
    // The message takes the same path as Close: the handler is asked, and caHide hides the form.
    f.Perform(WM_CLOSE, 0, 0);
    EXPECT_FALSE(f.Visible());
}

}  // namespace
