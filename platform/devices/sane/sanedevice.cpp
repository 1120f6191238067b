#include "platform/devices/sane/sanedevice.h"

#include <mutex>

#include "platform/devices/sane/sanesession.h"

namespace plat {

namespace {
// SANE answers a listing with a list of its own that the next listing frees: one at a time.
std::mutex ListLock;
}  // namespace

std::vector<TSaneDeviceEntry> TSaneDevice::List() {
    std::vector<TSaneDeviceEntry> L;
    if (!SaneSessionAcquire()) return L;
    {
        const std::lock_guard<std::mutex> Guard(ListLock);
        const SANE_Device** Devices = nullptr;
        // Local devices only: nothing reaches out to the network.
        if (sane_get_devices(&Devices, SANE_TRUE) == SANE_STATUS_GOOD && Devices)
            for (const SANE_Device** D = Devices; *D; ++D) {
                if (!(*D)->name) continue;
                L.push_back(
                    TSaneDeviceEntry{(*D)->name, (*D)->vendor ? (*D)->vendor : "", (*D)->model ? (*D)->model : ""});
            }
    }
    // SANE loads the backends at the first listing.
    SaneSessionPlaceEndAfterBackends();
    SaneSessionRelease();
    return L;
}

std::unique_ptr<TSaneDevice> TSaneDevice::Open(const std::string& Name) {
    if (!SaneSessionAcquire()) return nullptr;
    SANE_Handle H = nullptr;
    const SANE_Status Opened = sane_open(Name.c_str(), &H);
    // SANE loads a device's backend at its opening when no listing came first.
    SaneSessionPlaceEndAfterBackends();
    if (Opened != SANE_STATUS_GOOD || !H) {
        SaneSessionRelease();
        return nullptr;
    }
    std::unique_ptr<TSaneDevice> D(new TSaneDevice(H));
    SaneSessionAddCloser(D.get(), [Device = D.get()] { Device->Close(); });
    return D;
}

void TSaneDevice::Close() {
    FPicture.Cancel();
    sane_close(FHandle);
}

TSaneDevice::~TSaneDevice() {
    // Closed already when the process's end came first.
    if (!SaneSessionTakeCloser(this)) return;
    Close();
    SaneSessionRelease();
}

}  // namespace plat
