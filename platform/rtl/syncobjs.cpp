#include "platform/rtl/syncobjs.h"

#include <chrono>

namespace plat {

// Notifies while holding the lock: a waiter that frees the event as soon as it wakes cannot then
// race with the notification.
void TEvent::SetEvent() {
    std::lock_guard<std::mutex> g(FMutex);
    FSignaled = true;
    if (FManualReset)
        FCond.notify_all();
    else
        FCond.notify_one();
}

void TEvent::ResetEvent() {
    std::lock_guard<std::mutex> g(FMutex);
    FSignaled = false;
}

TWaitResult TEvent::WaitFor(uint32_t Milliseconds) {
    std::unique_lock<std::mutex> l(FMutex);
    auto ready = [this] { return FSignaled; };
    if (Milliseconds == INFINITE)
        FCond.wait(l, ready);
    else if (!FCond.wait_for(l, std::chrono::milliseconds(Milliseconds), ready))
        return wrTimeout;
    if (!FManualReset) FSignaled = false;
    return wrSignaled;
}

}  // namespace plat
