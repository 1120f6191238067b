// The view's side of video: the messages a capture or playback graph posts to it.
#include "imaging/acquire/videograph.h"
#include "imaging/view/velbrinview.h"

namespace velbrin {

void TVelbrinView::DShowNewFrame(intptr_t LParam) {
    const TVLDirectShow* graph = TVLDirectShow::FromNotifyParam(LParam);
    if (graph && graph->GetGraphCreated() && OnDShowNewFrame) OnDShowNewFrame(static_cast<TVLView*>(this));
}

void TVelbrinView::DShowEvent(intptr_t LParam) {
    const TVLDirectShow* graph = TVLDirectShow::FromNotifyParam(LParam);
    if (graph && graph->GetGraphCreated() && OnDShowEvent) OnDShowEvent(static_cast<TVLView*>(this));
}

}  // namespace velbrin
