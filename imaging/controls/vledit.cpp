/*
 * An edit control that handles keys through the inherited code first, then swallows Tab and claims
 * the navigation keys, so they work inside the edit.
 */
#include "imaging/controls/vledit.h"

namespace velbrin {

TVLEdit::TVLEdit(plat::TComponent* AOwner) : plat::TEdit(AOwner) {}

void TVLEdit::KeyDown(uint16_t& Key, plat::TShiftState Shift) {
    plat::TEdit::KeyDown(Key, Shift);
    if (Key == plat::VK_TAB) Key = 0;
}

void TVLEdit::KeyPress(char& Key) {
    if (Key == '\t') {
        Key = 0;
        return;
    }
    plat::TEdit::KeyPress(Key);
}

void TVLEdit::WndProc(plat::TMessage& Message) {
    plat::TEdit::WndProc(Message);
    // Set after the inherited handler, so its answer cannot replace this one.
    if (Message.Msg == plat::CM_WANTSPECIALKEY &&
        (Message.WParam == plat::VK_TAB || (Message.WParam >= plat::VK_PRIOR && Message.WParam <= plat::VK_DOWN)))
        Message.Result = 1;
}

}  // namespace velbrin
