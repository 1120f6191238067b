#include "platform/devices/scansources/acquirehost.h"

namespace plat::twain {

TAcquireHost& AcquireHost() {
    static TAcquireHost Host;
    return Host;
}

bool OnAcquireHostThread() {
    const TAcquireHost& H = AcquireHost();
    return H.IsGuiThread && H.IsGuiThread();
}

}  // namespace plat::twain
