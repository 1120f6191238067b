/*
 * Keeps the process's list of device providers and its event registrations, and joins the
 * providers into one device layer. Listing asks each provider in turn and appends what it answers;
 * opening by Id takes the first provider that returns a root item. The built-in providers are made
 * when the list is first needed. Events go the other way: a provider fires one, and the callbacks
 * registered for it run on the firing thread. Two locks guard the shared state, and where both are
 * needed the dispatch lock is taken first.
 */
#include "platform/devices/picturedevices/picturedevice.h"

#include <algorithm>
#include <map>

#include "platform/devices/picturedevices/providers.h"

namespace plat::wia {

// Numbers of this layer's own; only their being distinct matters.
const plat::TGUID WiaImgFmt_MEMORYBMP{0x51d5e001, 0x6c1a, 0x4b3e, {0x9a, 0x10, 0x2f, 0x61, 0x8e, 0x07, 0x01, 0x01}};
const plat::TGUID WiaImgFmt_BMP{0x51d5e001, 0x6c1a, 0x4b3e, {0x9a, 0x10, 0x2f, 0x61, 0x8e, 0x07, 0x01, 0x02}};
const plat::TGUID WiaImgFmt_JPEG{0x51d5e001, 0x6c1a, 0x4b3e, {0x9a, 0x10, 0x2f, 0x61, 0x8e, 0x07, 0x01, 0x03}};
const plat::TGUID WiaImgFmt_UNDEFINED{0x51d5e001, 0x6c1a, 0x4b3e, {0x9a, 0x10, 0x2f, 0x61, 0x8e, 0x07, 0x01, 0x00}};
const plat::TGUID WIA_CMD_SYNCHRONIZE{0x51d5e002, 0x6c1a, 0x4b3e, {0x9a, 0x10, 0x2f, 0x61, 0x8e, 0x07, 0x02, 0x01}};
const plat::TGUID WIA_CMD_TAKE_PICTURE{0x51d5e002, 0x6c1a, 0x4b3e, {0x9a, 0x10, 0x2f, 0x61, 0x8e, 0x07, 0x02, 0x02}};
const plat::TGUID WIA_EVENT_ITEM_CREATED{0x51d5e003, 0x6c1a, 0x4b3e, {0x9a, 0x10, 0x2f, 0x61, 0x8e, 0x07, 0x03, 0x01}};
const plat::TGUID WIA_EVENT_ITEM_DELETED{0x51d5e003, 0x6c1a, 0x4b3e, {0x9a, 0x10, 0x2f, 0x61, 0x8e, 0x07, 0x03, 0x02}};
const plat::TGUID WIA_EVENT_TREE_UPDATED{0x51d5e003, 0x6c1a, 0x4b3e, {0x9a, 0x10, 0x2f, 0x61, 0x8e, 0x07, 0x03, 0x03}};

// Both dialogs are empty functions until the program assigns them, and no lock guards them.
TDeviceSelectDialog DeviceSelectDialog;
TAcquireDialog AcquireDialog;

// Answers from the stored fields alone, without touching the device; Value is left as it was for a
// number not listed. The type is given as int32_t, so a reader must look for that alternative of
// the variant: a scanner reads as 1 << 16, 65536.
bool TDeviceInfo::ReadProperty(uint32_t PropId, TPropValue& Value) const {
    switch (PropId) {
        case WIA_DIP_DEV_ID: Value = Id; return true;
        case WIA_DIP_VEND_DESC: Value = VendorDescription; return true;
        case WIA_DIP_DEV_TYPE: Value = int32_t(DevType); return true;
        case WIA_DIP_PORT_NAME: Value = PortName; return true;
        case WIA_DIP_DEV_NAME: Value = Name; return true;
        case WIA_DIP_SERVER_NAME: Value = ServerName; return true;
        case WIA_DIP_DRIVER_VERSION: Value = DriverVersion; return true;
        default: return false;
    }
}

namespace {

struct TManager {
    std::mutex Lock;
    // Held while callbacks run, so that a registration that ends has no call in flight.
    std::recursive_mutex DispatchLock;
    bool Started = false;
    std::vector<std::shared_ptr<TWiaProvider>> Providers;
    int64_t NextRegistration = 1;
    std::map<int64_t, std::pair<plat::TGUID, TEventCallback>> Callbacks;
};

TManager& Manager() {
    static TManager* M = new TManager;  // outlives every static that may end a registration
    return *M;
}

// Answers a copy, so the providers are called without the lock held, and one that is unregistered
// meanwhile lives until the caller's copy goes.
std::vector<std::shared_ptr<TWiaProvider>> Providers() {
    TManager& M = Manager();
    std::lock_guard<std::mutex> Lock(M.Lock);
    if (!M.Started) {
        M.Started = true;
        // Put at the front, so the built-in devices are listed before those of providers added
        // later.
        M.Providers.insert(M.Providers.begin(), {MakeSaneProvider(), MakeCameraProvider(), MakeVideoProvider()});
    }
    return M.Providers;
}

class TRegistration : public TEventRegistration {
public:
    explicit TRegistration(int64_t Key) : FKey(Key) {}
    // Waits for a dispatch running on another thread. The dispatch lock is recursive, so a
    // callback may end its own registration.
    ~TRegistration() override {
        TManager& M = Manager();
        std::lock_guard<std::recursive_mutex> Dispatch(M.DispatchLock);
        std::lock_guard<std::mutex> Lock(M.Lock);
        M.Callbacks.erase(FKey);
    }

private:
    int64_t FKey;
};

}  // namespace

// Providers() makes the built-in ones first and must run before the lock is taken: it takes the
// same mutex, which is not recursive.
void RegisterProvider(std::shared_ptr<TWiaProvider> Provider) {
    (void)Providers();
    TManager& M = Manager();
    std::lock_guard<std::mutex> Lock(M.Lock);
    M.Providers.push_back(std::move(Provider));
}

void UnregisterProvider(const std::shared_ptr<TWiaProvider>& Provider) {
    TManager& M = Manager();
    std::lock_guard<std::mutex> Lock(M.Lock);
    M.Providers.erase(std::remove(M.Providers.begin(), M.Providers.end(), Provider), M.Providers.end());
}

std::vector<TDeviceInfo> EnumDeviceInfo() {
    std::vector<TDeviceInfo> All;
    for (auto& P : Providers()) {
        auto D = P->Devices();
        All.insert(All.end(), D.begin(), D.end());
    }
    return All;
}

std::shared_ptr<TWiaItem> CreateDevice(const std::string& Id) {
    for (auto& P : Providers())
        if (auto Root = P->CreateDevice(Id)) return Root;
    return nullptr;
}

// The caller must keep the returned object: dropping it ends the registration at once.
std::unique_ptr<TEventRegistration> RegisterEventCallback(const plat::TGUID& Event, TEventCallback Callback) {
    TManager& M = Manager();
    std::lock_guard<std::mutex> Lock(M.Lock);
    const int64_t Key = M.NextRegistration++;
    M.Callbacks[Key] = {Event, std::move(Callback)};
    return std::make_unique<TRegistration>(Key);
}

void FireEvent(const plat::TGUID& Event, const std::string& DeviceId) {
    TManager& M = Manager();
    std::lock_guard<std::recursive_mutex> Dispatch(M.DispatchLock);
    // The matching callbacks are copied and the inner lock released before they run, so a callback
    // may register others or list devices without a deadlock.
    std::vector<TEventCallback> Targets;
    {
        std::lock_guard<std::mutex> Lock(M.Lock);
        for (auto& [Key, C] : M.Callbacks)
            if (C.first == Event) Targets.push_back(C.second);
    }
    for (auto& T : Targets) T(Event, DeviceId);
}

}  // namespace plat::wia
