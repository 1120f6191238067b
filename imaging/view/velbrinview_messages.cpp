// The single-image view's timer and messages: the timer's delayed updates and the messages the I/O
// threads and the video capture post to the view.
#include <cstdint>

#include "imaging/core/vlmessagetarget.h"
#include "imaging/view/velbrinview.h"

namespace velbrin {

void TVelbrinView::TimerTick() {
    AniPolyFunc(true, true);
    if (FFilterDelay > 0) {
        --FFilterDelay;
        if (FFilterDelay == 0) Update();
    }
    if (FOutlinePause > 0) --FOutlinePause;
    if (FCompositionDeferred) {
        FCompositionDeferred = false;
        Invalidate();
    }
    const bool animating = HasParentWindow() && AnimatedPolygonEnabled();
    if (FFilterDelay <= 0 && FOutlinePause <= 0 && !FCompositionDeferred && !animating) FTimer->SetEnabled(false);
}

bool TVelbrinView::DispatchVLMessage(uint32_t Msg, uintptr_t WParam, intptr_t LParam) {
    if (Msg == VLM_UPDATE) FIOUpdateArrived = true;  // the thread is done with the bitmap
    if (Msg == VLM_DSHOWNEWFRAME) {
        DShowNewFrame(LParam);
        return true;
    }
    if (Msg == VLM_DSHOWEVENT) {
        DShowEvent(LParam);
        return true;
    }
    return TVLView::DispatchVLMessage(Msg, WParam, LParam);
}

}  // namespace velbrin
