// A form: a window of its own on the desktop, holding controls. Hidden until shown; closing it
// (by the window manager or Close) asks OnClose what to do.
#pragma once

#include <functional>

#include "platform/ui/controls.h"

namespace plat {

enum TCloseAction : uint8_t { caNone, caHide, caFree };
using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;

class TForm : public TWinControl {
public:
    explicit TForm(TComponent* AOwner);

    // OnClose with caHide; caHide hides the form, caFree hides it and frees it once the current
    // message is done, caNone keeps it.
    void Close();
    TCloseEvent OnClose;

    // Moves the window to the front and gives it the keyboard.
    void BringToFront();

    void WndProc(TMessage& Message) override;
};

}  // namespace plat
