// Mouse gestures sent to a view as the window system's mouse messages: press, moves, release and
// double click, with the keyboard modifiers held.
#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <initializer_list>

#include "platform/ui/controls.h"
#include "platform/ui/qtinternal.h"

namespace velbrin::testing {

// One mouse message: p/P press left/right, m move with the left button held, h move with no
// button, u/U release left/right, d the double click's own press (left), R press right while
// the left is held, at client (X, Y).
struct MouseStep {
    char Kind;
    int X, Y;
    Qt::KeyboardModifiers Mods = Qt::NoModifier;
};

inline void SendMouse(plat::TWinControl& Control, const MouseStep& S) {
    QWidget* w = plat::BridgeOf(Control);
    QEvent::Type type = QEvent::MouseMove;
    Qt::MouseButton button = Qt::NoButton;
    Qt::MouseButtons held = Qt::NoButton;
    switch (S.Kind) {
        case 'p': type = QEvent::MouseButtonPress, button = Qt::LeftButton, held = Qt::LeftButton; break;
        case 'P': type = QEvent::MouseButtonPress, button = Qt::RightButton, held = Qt::RightButton; break;
        case 'R':
            type = QEvent::MouseButtonPress, button = Qt::RightButton, held = Qt::LeftButton | Qt::RightButton;
            break;
        case 'd': type = QEvent::MouseButtonDblClick, button = Qt::LeftButton, held = Qt::LeftButton; break;
        case 'm': held = Qt::LeftButton; break;
        case 'u': type = QEvent::MouseButtonRelease, button = Qt::LeftButton; break;
        case 'U': type = QEvent::MouseButtonRelease, button = Qt::RightButton; break;
        default: break;
    }
    const QPointF at(S.X, S.Y);
    QMouseEvent e(type, at, w->mapToGlobal(at), button, held, S.Mods);
    QApplication::sendEvent(w, &e);
}

inline void SendMouse(plat::TWinControl& Control, std::initializer_list<MouseStep> Steps) {
    for (const MouseStep& s : Steps) SendMouse(Control, s);
}

}  // namespace velbrin::testing
