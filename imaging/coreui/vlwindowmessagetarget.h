// The message target of a view with a window: posts to the window's message queue, so a worker
// thread's messages reach the view on the main thread, in order. Messages for a window that is
// gone are dropped.
#pragma once

#include "imaging/core/vlmessagetarget.h"
#include "platform/ui/messages.h"

namespace plat {
class TWinControl;
}

namespace velbrin {

class TVLWindowMessageTarget : public TVLMessageTarget {
public:
    explicit TVLWindowMessageTarget(plat::TWinControl& Window);
    void PostMessage(uint32_t Msg, uintptr_t WParam, intptr_t LParam) override;

private:
    plat::TWindowHandle FWindow;  // by handle: safe to use from any thread
};

}  // namespace velbrin
