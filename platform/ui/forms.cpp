/*
 * Runs top-level windows: their placement, menu bar, title bar and font, and how they are shown
 * and closed. A modal run resets the result, shows the form and waits until a result is set, by a
 * button, by Close or by the program, then hides the form and returns it. A replaceable handler
 * can stand in for the waiting loop. Window flags and size limits both depend on the border style,
 * so a change of style applies them together. Bounds always pass through the minimum size.
 */
#include "platform/ui/forms.h"

#include <algorithm>
#include <functional>

#include <QApplication>
#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QStyle>
#include <QTimer>

#include "platform/ui/application.h"
#include "platform/ui/buttons.h"
#include "platform/ui/menus.h"
#include "platform/ui/qtinternal.h"

namespace plat {

namespace {
TShowModalHandler& ModalHandler() {
    static TShowModalHandler handler;
    return handler;
}
}  // namespace

// Returns the former handler so that a caller can put it back. An empty handler brings back the
// event loop in ShowModal.
TShowModalHandler SetShowModalHandler(TShowModalHandler Handler) {
    TShowModalHandler old = std::move(ModalHandler());
    ModalHandler() = std::move(Handler);
    return old;
}

// Climbs to the topmost parent, so a form placed inside another control yields the outermost one.
// The result is null for a null control or when the top is not a form.
TForm* GetParentForm(TControl* Control) {
    while (Control && Control->Parent()) Control = Control->Parent();
    return dynamic_cast<TForm*>(Control);
}

void CenterForm(TForm& Form, TControl* Owner) {
    TForm* owner = Owner ? GetParentForm(Owner) : nullptr;
    // A hidden owner or the form itself gives no useful position, so the form is centred on the
    // primary screen instead.
    if (owner == &Form || (owner && !owner->Visible())) owner = nullptr;
    QWidget* window = BridgeOf(Form);
    QWidget* around = owner ? BridgeOf(*owner) : nullptr;
    QScreen* screen = around ? around->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QRect target = around ? around->frameGeometry() : area;
    // The window manager's frame: known once the window was shown, else at least a title bar.
    QMargins frame(0, 0, 0, 0);
    if (window->isVisible() || window->testAttribute(Qt::WA_WState_Created)) {
        const QRect outer = window->frameGeometry(), inner = window->geometry();
        frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                         outer.bottom() - inner.bottom());
    }
    if (frame.top() <= 0) frame.setTop(window->style()->pixelMetric(QStyle::PM_TitleBarHeight));
    const int w = Form.Width() + frame.left() + frame.right();
    const int h = Form.Height() + frame.top() + frame.bottom();
    // Centred, then pulled inside the area; a window larger than the area keeps its top left in.
    const auto place = [](int Centre, int Size, int Low, int High) {
        return std::max(Low, std::min(Centre - Size / 2, High - Size));
    };
    // The +1 turns the toolkit's inclusive edges into exclusive ones. On an area 0 to 1920 wide, a
    // width of 400 gives 960 - 200 = 760. A width of 2000 gives min(-40, -80) = -80, which is
    // raised to 0.
    const int x = place(target.center().x() + 1, w, area.left(), area.right() + 1);
    const int y = place(target.center().y() + 1, h, area.top(), area.bottom() + 1);
    // The computed point is the corner of the outer frame; the form's own bounds exclude the
    // frame, so its margins are added.
    Form.SetBounds(x + frame.left(), y + frame.top(), Form.Width(), Form.Height());
}

TForm::TForm(TComponent* AOwner) : TWinControl(AOwner, true) {}

TForm::~TForm() { SetMenu(nullptr); }

void TForm::SetMenu(TMainMenu* Value) {
    if (Value == FMenu) return;
    TWidgetBridge* b = BridgeOf(*this);
    if (FMenu) {
        // The menu lets go of the bar while the bar still exists; deleting first would leave it
        // pointing at a dead widget.
        FMenu->Attach(nullptr, nullptr);
        delete b->MenuBar;
        b->MenuBar = nullptr;
    }
    // A menu serves one form at a time, so its former form drops it, bar included, before this one
    // takes it.
    if (Value && Value->FForm) Value->FForm->SetMenu(nullptr);
    FMenu = Value;
    if (FMenu) {
        b->MenuBar = new QMenuBar(b);
        b->MenuBar->setNativeMenuBar(false);
        b->MenuBar->show();
        FMenu->Attach(this, b->MenuBar);
    }
    // The client area moved and changed its height: children follow, the layout runs again.
    b->Relayout();
    // A child's Top counts from below the menu bar: with a bar 25 high, Top 10 lies at 35 in the
    // window. The stored bounds stay the same and only the widgets move.
    for (int32_t i = 0; i < ControlCount(); ++i)
        if (auto* w = dynamic_cast<TWinControl*>(Controls(i)))
            BridgeOf(*w)->move(w->Left(), w->Top() + b->MenuHeight());
    Realign();
    Perform(WM_SIZE, 0, intptr_t(MakeWParam(uint16_t(ClientWidth()), uint16_t(ClientHeight()))));
    b->update();
}

void TForm::Close() {
    TCloseAction action = caHide;
    // The handler gets the action by reference: caNone refuses the close, caFree asks for the form
    // to be deleted as well. For a modal form any action but caNone just ends the run.
    if (OnClose) OnClose(this, action);
    if (action == caNone) return;
    if (Modal()) {
        // A modal form is only ended: ShowModal hides it.
        SetModalResult(mrCancel);
        return;
    }
    Hide();
    if (action == caFree) {
        // Freed from the event loop, after the handler that closed it has returned.
        const TWindowHandle h = Handle();
        // Keeps the handle instead of the pointer, so the form is looked up afresh when the timer
        // fires.
        QTimer::singleShot(0, [h]() { delete FindControl(h); });
    }
}

void TForm::SetModalResult(TModalResult Value) {
    FModalResult = Value;
    // Wakes the modal loop, which may be waiting for events.
    if (Value != mrNone && FInLoop) QApplication::postEvent(QApplication::instance(), new QEvent(QEvent::User));
}

TModalResult TForm::ShowModal() {
    if (Modal() || Visible()) throw EInvalidOperation("Cannot make a visible window modal");
    TWidgetBridge* b = BridgeOf(*this);
    // Reset before Show, so that a result set in OnShow counts and the loop below ends without
    // waiting for an event.
    FModalResult = mrNone;
    b->setWindowModality(Qt::ApplicationModal);
    struct TRestore {
        TForm& F;
        TWidgetBridge* B;
        bool Done = false;
        // Hides the form (OnHide may fail) and leaves it non-modal in any case.
        void Finish() {
            // Set first: if OnHide throws out of the explicit call, the destructor must not hide
            // the form a second time.
            Done = true;
            F.FInLoop = false;
            F.FInHandler = false;
            struct TModeless {
                TWidgetBridge* B;
                ~TModeless() { B->setWindowModality(Qt::NonModal); }
            } modeless{B};
            F.Hide();
        }
        ~TRestore() {
            if (Done) return;
            try {
                // An exception leaving a destructor during unwinding would end the process, so it
                // is swallowed here.
                Finish();
            } catch (...) {
                // Already failing: the first error is the one reported.
            }
        }
    } restore{*this, b};
    Show();
    if (const TShowModalHandler handler = ModalHandler()) {
        FInHandler = true;
        handler(*this);
    } else {
        // Ends with a result, or when the application is told to end.
        FInLoop = true;
        while (FModalResult == mrNone && !(Application && Application->Terminated()))
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // Reached without a result when the application is ending or the handler set none; the caller
    // then sees a cancel.
    if (FModalResult == mrNone) FModalResult = mrCancel;
    // Called explicitly so that an error from OnHide reaches the caller. The result is read
    // afterwards, so a value set in OnHide is the one returned.
    restore.Finish();
    return FModalResult;
}

void TForm::SetBorderStyle(TFormBorderStyle Value) {
    if (Value == FBorderStyle) return;
    FBorderStyle = Value;
    ApplyWindowFlags();
}

void TForm::SetBorderIcons(TBorderIcons Value) {
    if (Value == FBorderIcons) return;
    FBorderIcons = Value;
    ApplyWindowFlags();
}

void TForm::ApplyWindowFlags() {
    TWidgetBridge* b = BridgeOf(*this);
    Qt::WindowFlags flags = Qt::Window;
    if (FBorderStyle == bsDialog)
        flags = Qt::Dialog;
    else if (FBorderStyle == bsToolWindow)
        flags = Qt::Tool;
    if (FBorderStyle != bsSizeable) flags |= Qt::MSWindowsFixedSizeDialogHint;
    // The title bar's buttons are spelt out: without the window menu there is no close button,
    // and a dialog or tool window has no minimise or maximise button.
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (FBorderIcons.Contains(biSystemMenu)) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        const bool boxes = FBorderStyle == bsSizeable || FBorderStyle == bsFixedSingle;
        if (boxes && FBorderIcons.Contains(biMinimize)) flags |= Qt::WindowMinimizeButtonHint;
        if (boxes && FBorderIcons.Contains(biMaximize)) flags |= Qt::WindowMaximizeButtonHint;
    }
    // Read before the flags change, because setting them hides the window and the old state would
    // be lost.
    const bool shown = b->isVisible();
    b->setWindowFlags(flags);  // hides the window
    // A fixed size pins both the minimum and the maximum, so going back to a sizeable border has
    // to lift the maximum too.
    if (FBorderStyle == bsSizeable) {
        b->setMinimumSize(FMinWidth, FMinHeight);
        b->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        b->setFixedSize(Width(), Height());
    }
    if (shown) b->show();
}

void TForm::SetFontHeight(int32_t Value) {
    FFontHeight = Value;
    TWidgetBridge* b = BridgeOf(*this);
    QFont f = b->font();
    // Zero returns to the application's whole font, so a name or style set earlier is dropped as
    // well. Other values lose their sign: -13 and 13 both mean 13 pixels.
    if (Value == 0) {
        f = QApplication::font();
    } else {
        f.setPixelSize(Value < 0 ? -Value : Value);
    }
    b->setFont(f);  // the controls on the form follow
}

TFont TForm::Font() const {
    const QFont f = BridgeOf(const_cast<TForm&>(*this))->font();
    TFont out;
    out.Name = f.family().toStdString();
    // A height set by the program is given back as it was, sign included. Otherwise the pixel size
    // is reported as a negative number; a font sized in points has none of its own, so QFontInfo
    // supplies it.
    out.Height = FFontHeight != 0 ? FFontHeight : -(f.pixelSize() > 0 ? f.pixelSize() : QFontInfo(f).pixelSize());
    if (f.bold()) out.Style.Include(fsBold);
    if (f.italic()) out.Style.Include(fsItalic);
    if (f.underline()) out.Style.Include(fsUnderline);
    if (f.strikeOut()) out.Style.Include(fsStrikeOut);
    out.Charset = FCharset;
    return out;
}

// An empty name or a zero height keeps the present one, while the four styles and the charset are
// always replaced.
void TForm::SetFont(const TFont& Value) {
    TWidgetBridge* b = BridgeOf(*this);
    QFont f = b->font();
    if (!Value.Name.empty()) f.setFamily(QString::fromStdString(Value.Name));
    if (Value.Height != 0) {
        FFontHeight = Value.Height;
        f.setPixelSize(std::clamp(Value.Height < 0 ? -Value.Height : Value.Height, 1, 4000));
    }
    f.setBold(Value.Style.Contains(fsBold));
    f.setItalic(Value.Style.Contains(fsItalic));
    f.setUnderline(Value.Style.Contains(fsUnderline));
    f.setStrikeOut(Value.Style.Contains(fsStrikeOut));
    FCharset = Value.Charset;
    b->setFont(f);  // the controls on the form follow
}

TRect ScreenWorkArea() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect r = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // QRect's right and bottom are the last pixels inside, TRect's here lie one past them: the
    // fallback gives 0, 0, 1024, 768.
    return TRect{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
}

void TForm::SetMinSize(int32_t MinWidth, int32_t MinHeight) {
    FMinWidth = std::max(MinWidth, 0);
    FMinHeight = std::max(MinHeight, 0);
    if (FBorderStyle == bsSizeable) BridgeOf(*this)->setMinimumSize(FMinWidth, FMinHeight);
    // The current size is passed on unchanged because SetBounds raises it: a width of 300 under a
    // minimum of 400 becomes 400.
    if (Width() < FMinWidth || Height() < FMinHeight) SetBounds(Left(), Top(), Width(), Height());
}

void TForm::ShowFocusFrames() { FrameFocusIn(*BridgeOf(*this)); }

bool TForm::DialogCancel() {
    if (!Modal()) return false;
    // Searches depth first in child order. A hidden or disabled control is skipped with everything
    // inside it, so a button on a hidden page is not found.
    std::function<TButton*(TWinControl&)> cancel = [&](TWinControl& W) -> TButton* {
        for (int32_t i = 0; i < W.ControlCount(); ++i) {
            auto* w = dynamic_cast<TWinControl*>(W.Controls(i));
            if (!w || !w->Visible() || !w->Enabled()) continue;
            if (auto* b = dynamic_cast<TButton*>(w); b && b->ModalResult() == mrCancel) return b;
            if (TButton* b = cancel(*w)) return b;
        }
        return nullptr;
    };
    // Without such a button the form closes as from its title bar, and OnClose may still refuse.
    // The key counts as handled either way.
    if (TButton* b = cancel(*this))
        b->Click();
    else
        Close();
    return true;
}

bool TForm::DialogDefault() {
    if (!Modal()) return false;
    std::function<TButton*(TWinControl&)> find = [&](TWinControl& W) -> TButton* {
        for (int32_t i = 0; i < W.ControlCount(); ++i) {
            auto* w = dynamic_cast<TWinControl*>(W.Controls(i));
            if (!w || !w->Visible() || !w->Enabled()) continue;
            if (auto* b = dynamic_cast<TButton*>(w); b && b->Default()) return b;
            if (TButton* b = find(*w)) return b;
        }
        return nullptr;
    };
    TButton* b = find(*this);
    // Unlike DialogCancel there is no fallback: false tells the caller that nothing was done.
    if (!b) return false;
    b->Click();
    return true;
}

void TForm::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
    AWidth = std::max(AWidth, FMinWidth);
    AHeight = std::max(AHeight, FMinHeight);
    // A fixed size changes with the program's bounds (the window would refuse them otherwise).
    if (FBorderStyle != bsSizeable) BridgeOf(*this)->setFixedSize(std::max(AWidth, 0), std::max(AHeight, 0));
    TWinControl::SetBounds(ALeft, ATop, AWidth, AHeight);
}

void TForm::SetVisible(bool Value) {
    const bool was = Visible();
    // OnShow runs before the window appears, so an error in it leaves the form hidden; OnHide runs
    // once the window is gone. Setting the state it already has raises neither.
    if (Value && !was && OnShow) OnShow(this);
    TWinControl::SetVisible(Value);
    if (!Value && was && OnHide) OnHide(this);
}

void TForm::BringToFront() {
    TWidgetBridge* b = BridgeOf(*this);
    b->raise();
    b->activateWindow();
}

void TForm::WndProc(TMessage& Message) {
    // Not passed on to the base class: Close alone decides whether the form hides, ends its modal
    // run or stays.
    if (Message.Msg == WM_CLOSE) {
        Close();
        return;
    }
    if (Message.Msg == WM_ACTIVATE) {
        const TNotifyEvent& handler = Message.WParam == WA_INACTIVE ? OnDeactivate : OnActivate;
        if (handler) handler(this);
    }
    TWinControl::WndProc(Message);
}

}  // namespace plat
