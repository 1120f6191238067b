#include "platform/devices/sane/sanesession.h"

#include <sane/sane.h>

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
};

// Never freed: devices held by objects that go after the process's end still ask it.
TSession& Session() {
    static auto* S = new TSession;
    return *S;
}

// Ends the library; the devices still open are closed first (under the lock: an owner closing its
// device meanwhile waits, then finds it closed).
void EndAtProcessEnd() {
    TSession& S = Session();
    const std::lock_guard<std::mutex> Guard(S.Lock);
    S.Ended = true;
    std::map<const void*, TSaneCloser> Open = std::move(S.Closers);
    S.Closers.clear();
    for (auto& [Key, Close] : Open) Close();
    if (S.Started) sane_exit();
    S.Started = false;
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
        // Once, at the first start: run after whatever was made before it goes at the end.
        static const bool Registered = std::atexit(EndAtProcessEnd) == 0;
        (void)Registered;
    }
    ++S.Users;
    return true;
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
