// Mouse gestures sent to a view as the window system's mouse messages: press, moves, release and
// double click, with the keyboard modifiers held.
#pragma once

#include <initializer_list>

#include "platform/ui/controls.h"

namespace velbrin::testing {

// One mouse message: p/P press left/right, m/M move with the left/right button held, h move with
// no button, u/U release left/right, d the double click's own press (left), R press right while
// the left is held, at client (X, Y).
struct MouseStep {
    char Kind;
    int X, Y;
    plat::TShiftState Mods = {};
};

inline void SendMouse(plat::TWinControl& Control, const MouseStep& S) {
    const plat::TShiftState left = S.Mods + plat::TShiftState{plat::ssLeft},
                            right = S.Mods + plat::TShiftState{plat::ssRight};
    switch (S.Kind) {
        case 'p': plat::SendMouseDown(Control, plat::mbLeft, S.X, S.Y, S.Mods); break;
        case 'P': plat::SendMouseDown(Control, plat::mbRight, S.X, S.Y, S.Mods); break;
        case 'R': plat::SendMouseDown(Control, plat::mbRight, S.X, S.Y, left); break;
        case 'd': plat::SendDblClick(Control, plat::mbLeft, S.X, S.Y, S.Mods); break;
        case 'm': plat::SendMouseMove(Control, S.X, S.Y, left); break;
        case 'M': plat::SendMouseMove(Control, S.X, S.Y, right); break;
        case 'h': plat::SendMouseMove(Control, S.X, S.Y, S.Mods); break;
        case 'u': plat::SendMouseUp(Control, plat::mbLeft, S.X, S.Y, left); break;
        case 'U': plat::SendMouseUp(Control, plat::mbRight, S.X, S.Y, right); break;
        default: break;
    }
}

inline void SendMouse(plat::TWinControl& Control, std::initializer_list<MouseStep> Steps) {
    for (const MouseStep& s : Steps) SendMouse(Control, s);
}

}  // namespace velbrin::testing
