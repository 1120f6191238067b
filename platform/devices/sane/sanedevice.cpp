#include "platform/devices/sane/sanedevice.h"

#include "platform/devices/sane/sanesession.h"

namespace plat {

std::vector<TSaneDeviceEntry> TSaneDevice::List() {
    std::vector<TSaneDeviceEntry> L;
    if (!SaneSessionAcquire()) return L;
    const SANE_Device** Devices = nullptr;
    // Local devices only: nothing reaches out to the network.
    if (sane_get_devices(&Devices, SANE_TRUE) == SANE_STATUS_GOOD && Devices)
        for (const SANE_Device** D = Devices; *D; ++D) {
            if (!(*D)->name) continue;
            L.push_back(TSaneDeviceEntry{(*D)->name, (*D)->vendor ? (*D)->vendor : "", (*D)->model ? (*D)->model : ""});
        }
    SaneSessionRelease();
    return L;
}

std::unique_ptr<TSaneDevice> TSaneDevice::Open(const std::string& Name) {
    if (!SaneSessionAcquire()) return nullptr;
    SANE_Handle H = nullptr;
    if (sane_open(Name.c_str(), &H) != SANE_STATUS_GOOD || !H) {
        SaneSessionRelease();
        return nullptr;
    }
    return std::unique_ptr<TSaneDevice>(new TSaneDevice(H));
}

TSaneDevice::~TSaneDevice() {
    FPicture.Cancel();
    sane_close(FHandle);
    SaneSessionRelease();
}

}  // namespace plat
