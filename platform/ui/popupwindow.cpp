/*
 * Sets up a frameless tool window that is created hidden and takes no focus, and calls Paint after
 * the base class has painted.
 */
#include "platform/ui/popupwindow.h"

#include <QApplication>

#include "platform/ui/qtinternal.h"

namespace plat {

TPopupControl::TPopupControl(TComponent* AOwner) : TWinControl(AOwner, true) {
    TWidgetBridge* b = BridgeOf(*this);
    b->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::WindowStaysOnTopHint);
    b->setAttribute(Qt::WA_ShowWithoutActivating);
    b->setFocusPolicy(Qt::NoFocus);
    SetVisible(false);
}

void TPopupControl::Paint() {}

void TPopupControl::PaintWindow(TPaintCanvas& Canvas) {
    TWinControl::PaintWindow(Canvas);
    Paint();
}

void TPopupControl::ShowAt(int32_t X, int32_t Y) {
    // The position is set before Show, so the window does not first appear at its old place.
    SetBounds(X, Y, Width(), Height());
    Show();
}

bool ApplicationActive() { return QApplication::activeWindow() != nullptr; }

}  // namespace plat
