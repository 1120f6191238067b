// Where worker threads send what must happen on the main thread. A view with a parent window has
// a message target; the window layer implements it by posting to the window's event queue and,
// when the message arrives on the main thread, hands it to the view (TVLView::DispatchVLMessage).
#pragma once

#include <cstdint>

namespace velbrin {

// Numbers of the messages posted to a view's window.
constexpr uint32_t VLM_UPDATE = 8024;         // wParam 0, lParam 0: the image changed
constexpr uint32_t VLM_DSHOWNEWFRAME = 8025;  // lParam: the capture object with a new frame
constexpr uint32_t VLM_DSHOWEVENT = 8026;     // lParam: the capture object with a graph event
constexpr uint32_t VLM_PROGRESS = 8027;       // wParam: the percentage, lParam 0
constexpr uint32_t VLM_FINISHWORK = 8028;     // wParam 0, lParam 0: an operation ended
constexpr uint32_t VLM_LAYERS = 8040;         // wParam 0, lParam 0: layers handed to the view wait
                                              // (TVLLayerHost::HandOverLayers)

class TVLMessageTarget {
public:
    virtual ~TVLMessageTarget();
    // Queues the message and returns at once; safe to call from any thread. The message is
    // handled later on the main thread, in the order of posting.
    virtual void PostMessage(uint32_t Msg, uintptr_t WParam, intptr_t LParam) = 0;
};

}  // namespace velbrin
