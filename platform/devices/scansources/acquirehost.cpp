/*
 * Holds the process-wide host hooks and the after-events call, each made on first use, and checks
 * for the GUI thread.
 */
#include "platform/devices/scansources/acquirehost.h"

namespace plat::twain {

TAcquireHost& AcquireHost() {
    static TAcquireHost Host;
    return Host;
}

std::function<void()>& AfterHostEvents() {
    static std::function<void()> After;
    return After;
}

bool OnAcquireHostThread() {
    const TAcquireHost& H = AcquireHost();
    return H.IsGuiThread && H.IsGuiThread();
}

}  // namespace plat::twain
