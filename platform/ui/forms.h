// A form: a window of its own on the desktop, holding controls. Hidden until shown; closing it
// (by the window manager or Close) asks OnClose what to do. A form may carry a main menu above its
// client area, and may be shown modally: ShowModal waits until ModalResult is set (by the program,
// a button with a modal result, or closing the form, which gives mrCancel).
#pragma once

#include <cstdint>
#include <functional>

#include "platform/gdi/graphics.h"
#include "platform/rtl/sets.h"
#include "platform/ui/controls.h"

namespace plat {

class TMainMenu;

enum TCloseAction : uint8_t { caNone, caHide, caFree };
using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;

// bsSizeable: the user may resize the window; bsDialog: a dialog window of fixed size;
// bsToolWindow: a small tool window of fixed size; bsFixedSingle: a window of fixed size.
enum TFormBorderStyle : uint8_t { bsSizeable, bsDialog, bsToolWindow, bsFixedSingle };

// The buttons of the title bar: biSystemMenu the window menu and the close button, biMinimize and
// biMaximize their buttons (shown only with the window menu). A dialog or tool window border
// has no minimise or maximise button whatever the set says.
enum TBorderIcon : uint8_t { biSystemMenu, biMinimize, biMaximize };
using TBorderIcons = TSet<TBorderIcon>;

using TModalResult = int32_t;
constexpr TModalResult mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7;

class TForm : public TWinControl {
public:
    explicit TForm(TComponent* AOwner);
    ~TForm() override;

    // OnClose with caHide; caHide hides the form, caFree hides it and frees it once the current
    // message is done, caNone keeps it. A modal form is hidden and its ShowModal answers mrCancel.
    void Close();
    TCloseEvent OnClose;

    // Moves the window to the front and gives it the keyboard.
    void BringToFront();

    TFormBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TFormBorderStyle Value);
    TBorderIcons BorderIcons() const { return FBorderIcons; }
    void SetBorderIcons(TBorderIcons Value);

    // The text size of the form and the controls on it: the character height in pixels (given
    // negative, as form resources hold it, or positive); 0 the desktop's size.
    int32_t FontHeight() const { return FFontHeight; }
    void SetFontHeight(int32_t Value);
    void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;

    // OnShow runs before the form becomes visible, OnHide after it was hidden; OnActivate and
    // OnDeactivate when it becomes or stops being the active window.
    void SetVisible(bool Value) override;
    TNotifyEvent OnShow;
    TNotifyEvent OnHide;
    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;

    // The menu bar, nullptr for none. The client area starts below it.
    TMainMenu* Menu() const { return FMenu; }
    void SetMenu(TMainMenu* Value);

    // Shows the form with every other window disabled and waits until ModalResult is not mrNone
    // (mrCancel when the application is told to end meanwhile); then hides it and answers the
    // result. With a modal handler set (see SetShowModalHandler), the
    // handler runs instead of the wait and its ModalResult is the answer (mrCancel when it set none).
    TModalResult ShowModal();
    TModalResult ModalResult() const { return FModalResult; }
    void SetModalResult(TModalResult Value);
    bool Modal() const { return FInLoop || FInHandler; }
    // Escape in a modal form: clicks the form's enabled button whose modal result is mrCancel,
    // else closes the form as its close box does. False (nothing done) when the form is not modal.
    bool DialogCancel();
    // Enter in a modal form: clicks the form's enabled, visible default button. False (nothing
    // done) when the form is not modal or has none.
    bool DialogDefault();
    // The text font of the form and the controls on it: face, height, styles and character set
    // (kept for callers: text is Unicode). Font reads back what the window uses.
    TFont Font() const;
    void SetFont(const TFont& Value);

    // The smallest size the user can give the window (Width and Height as the form reports
    // them); the form's own bounds keep to it too. 0 for no limit.
    void SetMinSize(int32_t MinWidth, int32_t MinHeight);
    // Lists, trees, grids and edits of the window that hold the keyboard focus show it with a
    // frame in the highlight colour (the desktop's own mark is easily missed).
    void ShowFocusFrames();
    int32_t MinWidth() const { return FMinWidth; }
    int32_t MinHeight() const { return FMinHeight; }

    void WndProc(TMessage& Message) override;

private:
    TMainMenu* FMenu = nullptr;
    TFormBorderStyle FBorderStyle = bsSizeable;
    TBorderIcons FBorderIcons{biSystemMenu, biMinimize, biMaximize};
    int32_t FFontHeight = 0;
    uint8_t FCharset = 1;
    int32_t FMinWidth = 0, FMinHeight = 0;
    void ApplyWindowFlags();
    TModalResult FModalResult = mrNone;
    bool FInLoop = false;
    bool FInHandler = false;
};

// The primary screen's work area: the screen without the desktop's panels and docks.
TRect ScreenWorkArea();

// The form a control sits on, nullptr when it is on none.
TForm* GetParentForm(TControl* Control);

// Places Form (keeping its size) centred over the shown form Owner sits on, or over the screen's
// work area when there is none, then moves it as little as needed to keep the whole window, its
// title bar first, inside that work area.
void CenterForm(TForm& Form, TControl* Owner);

// Replaces the wait of ShowModal (tests, or a program without a screen): the handler is called with
// the shown form and answers by setting its ModalResult, clicking its buttons or closing it. An
// empty function restores the wait.
using TShowModalHandler = std::function<void(TForm& Form)>;
// Answers the previous handler.
TShowModalHandler SetShowModalHandler(TShowModalHandler Handler);

}  // namespace plat
