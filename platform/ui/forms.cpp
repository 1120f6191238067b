#include "platform/ui/forms.h"

#include <QTimer>

#include "platform/ui/qtinternal.h"

namespace plat {

TForm::TForm(TComponent* AOwner) : TWinControl(AOwner, true) {}

void TForm::Close() {
    TCloseAction action = caHide;
    if (OnClose) OnClose(this, action);
    if (action == caNone) return;
    Hide();
    if (action == caFree) {
        // Freed from the event loop, after the handler that closed it has returned.
        const TWindowHandle h = Handle();
        QTimer::singleShot(0, [h]() { delete FindControl(h); });
    }
}

void TForm::BringToFront() {
    TWidgetBridge* b = BridgeOf(*this);
    b->raise();
    b->activateWindow();
}

void TForm::WndProc(TMessage& Message) {
    if (Message.Msg == WM_CLOSE) {
        Close();
        return;
    }
    TWinControl::WndProc(Message);
}

}  // namespace plat
