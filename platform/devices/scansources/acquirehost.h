// What the GUI layer lends the scanning engine while a source is enabled: the GUI thread's event
// loop, its windows and its focus. The GUI layer fills it when its application object is made
// and empties it when that object goes; without a GUI every member stays empty and the engine
// waits for its sources alone.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace plat {
class TComponent;
}

namespace plat::twain {

struct TAcquireHost {
    // Whether the calling thread is the GUI thread. The members but this one and RunOnGuiThread
    // are called only there.
    std::function<bool()> IsGuiThread;
    // Runs the GUI thread's waiting events; when none is waiting, waits at most TimeoutMs for one.
    std::function<void(int32_t TimeoutMs)> ProcessEvents;
    // Disables the GUI thread's enabled top-level windows; freeing the answer enables those of
    // them that still exist again.
    std::function<std::shared_ptr<void>()> DisableTaskWindows;
    // Gives the input focus to the first windowed control among Component and its owners (nothing
    // when there is none or it cannot take the focus).
    std::function<void(TComponent* Component)> FocusWindowOf;
    // Any thread: has the GUI thread run Call from its event loop, soon. False when the GUI is
    // gone meanwhile: Call is dropped.
    std::function<bool(std::function<void()> Call)> RunOnGuiThread;
};

// Set on the GUI thread before any source is opened, and emptied after the last one closed.
TAcquireHost& AcquireHost();

// True when there is a GUI and the calling thread is its thread.
bool OnAcquireHostThread();

// What the engine does after every run of the GUI's events that a source makes on the GUI thread
// while it waits for its device: it hands on what the program asked for in them (a stop of the
// batch being transferred, as a reset of the pending transfers). Set by the engine for the length
// of a transfer; empty otherwise.
std::function<void()>& AfterHostEvents();

}  // namespace plat::twain
