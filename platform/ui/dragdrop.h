// Dragging data out of a control to any drop target of the desktop, this program's own controls
// included: file names, offered as file URLs, and a picture. The toolkit runs the drag modally:
// DoDragDrop returns once the data were dropped or the drag was cancelled, and the program's
// events (timers, posted messages, paints) go on meanwhile.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace plat {

class TWinControl;

struct TDragData {
    std::vector<std::string> FileNames;  // offered as file URLs, in this order
    std::vector<uint8_t> Dib;            // a packed DIB (the clipboard's CF_DIB); empty: no picture
    bool Empty() const { return FileNames.empty() && Dib.empty(); }
};

enum TDragAction : uint8_t { daNone, daCopy, daMove, daLink };

// Drags Data out of Source's window, offering a copy (and a link when there are files); answers
// what the drop target did. daNone when the drag was cancelled, Data is empty, Source has no
// window, or a drag already runs (drags do not nest).
TDragAction DoDragDrop(TWinControl& Source, const TDragData& Data);
// True while DoDragDrop runs.
bool DragRunning();
// Ends a running drag without a drop; nothing when none runs.
void CancelDrag();
// How far, in pixels, the mouse must move with the button held before a drag begins.
int32_t DragThreshold();

// Replaces the toolkit's drag, for a test or a program without a desktop: DoDragDrop calls Hook
// with what it would offer (DragRunning is true meanwhile) and answers Hook's action. An empty
// Hook restores the toolkit's drag. Answers the previous hook.
using TDragHook = std::function<TDragAction(TWinControl& Source, const TDragData& Data)>;
TDragHook SetDragHook(TDragHook Hook);

}  // namespace plat
