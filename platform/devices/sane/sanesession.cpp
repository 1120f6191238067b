#include "platform/devices/sane/sanesession.h"

#include <link.h>
#include <sane/sane.h>

#include <cstddef>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

#include "platform/devices/sane/sanebinding.h"

namespace plat {

namespace {

struct TSession {
    std::mutex Lock;
    bool Started = false;
    bool Ended = false;          // the process's end closed the session for good
    bool RestartWanted = false;  // a test asked for a new start while references were held
    int Users = 0;
    std::map<const void*, TSaneCloser> Closers;
    bool EndPlaced = false;                 // EndAtProcessEnd is registered to run at the process's end
    unsigned long long LoadsAtPlacing = 0;  // LoadedObjectCount() when it last was
};

// Never freed: devices held by objects that go after the process's end still ask it.
TSession& Session() {
    static auto* S = new TSession;
    return *S;
}

// Ends the library; the devices still open are closed first (under the lock: an owner closing its
// device meanwhile waits, then finds it closed). Registered more than once
// (PlaceEndAfterLoadedObjects): the last registration runs it, the earlier ones find it done.
void EndAtProcessEnd() {
    TSession& S = Session();
    const std::lock_guard<std::mutex> Guard(S.Lock);
    if (S.Ended) return;
    S.Ended = true;
    std::map<const void*, TSaneCloser> Open = std::move(S.Closers);
    S.Closers.clear();
    for (auto& [Key, Close] : Open) Close();
    if (S.Started) sane_exit();
    S.Started = false;
}

// How many objects (libraries) the process has loaded so far, those unloaded since included.
unsigned long long LoadedObjectCount() {
    unsigned long long Adds = 0;
    dl_iterate_phdr(
        [](dl_phdr_info* Info, size_t Size, void* Data) {
            if (Size >= offsetof(dl_phdr_info, dlpi_adds) + sizeof(Info->dlpi_adds))
                *static_cast<unsigned long long*>(Data) = Info->dlpi_adds;
            return 1;  // the count is the same in every object's answer
        },
        &Adds);
    return Adds;
}

// The process's end runs its handlers in the reverse order of their registration, the destructors
// of a library's C++ objects among them, registered as the library is loaded. SANE's dll backend
// loads the backends as they are first needed (at the first listing or opening), and some of them
// end with work over their objects: the session's end must run before those objects go, so it is
// registered again once libraries were loaded since its last registration.
void PlaceEndAfterLoadedObjects(TSession& S) {
    const unsigned long long Loads = LoadedObjectCount();
    if (S.EndPlaced && Loads == S.LoadsAtPlacing) return;
    if (std::atexit(EndAtProcessEnd) != 0) return;
    S.EndPlaced = true;
    S.LoadsAtPlacing = Loads;
}

}  // namespace

bool SaneSessionAcquire() {
    TSession& S = Session();
    const std::lock_guard<std::mutex> Guard(S.Lock);
    if (S.Ended) return false;
    if (!S.Started) {
        if (!SaneBind()) return false;
        SANE_Int Version = 0;
        if (sane_init(&Version, nullptr) != SANE_STATUS_GOOD) return false;
        S.Started = true;
        PlaceEndAfterLoadedObjects(S);
    }
    ++S.Users;
    return true;
}

void SaneSessionPlaceEndAfterBackends() {
    TSession& S = Session();
    const std::lock_guard<std::mutex> Guard(S.Lock);
    if (S.Started && !S.Ended) PlaceEndAfterLoadedObjects(S);
}

void SaneSessionRelease() {
    TSession& S = Session();
    const std::lock_guard<std::mutex> Guard(S.Lock);
    if (S.Users == 0) return;
    if (--S.Users == 0 && S.RestartWanted && S.Started) {
        sane_exit();
        S.Started = false;
        S.RestartWanted = false;
    }
}

void SaneSessionAddCloser(const void* Key, TSaneCloser Close) {
    TSession& S = Session();
    const std::lock_guard<std::mutex> Guard(S.Lock);
    S.Closers[Key] = std::move(Close);
}

bool SaneSessionTakeCloser(const void* Key) {
    TSession& S = Session();
    const std::lock_guard<std::mutex> Guard(S.Lock);
    return S.Closers.erase(Key) > 0;
}

void SaneSessionRestart() {
    TSession& S = Session();
    const std::lock_guard<std::mutex> Guard(S.Lock);
    if (!S.Started) return;
    if (S.Users > 0) {
        S.RestartWanted = true;
        return;
    }
    sane_exit();
    S.Started = false;
    S.RestartWanted = false;
}

}  // namespace plat
