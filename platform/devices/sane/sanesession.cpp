#include "platform/devices/sane/sanesession.h"

#include <sane/sane.h>

#include <mutex>

#include "platform/devices/sane/sanebinding.h"

namespace plat {

namespace {
std::mutex SessionLock;
int SessionUsers = 0;
}  // namespace

bool SaneSessionAcquire() {
    std::lock_guard<std::mutex> Lock(SessionLock);
    if (SessionUsers == 0) {
        if (!SaneBind()) return false;
        SANE_Int Version = 0;
        if (sane_init(&Version, nullptr) != SANE_STATUS_GOOD) return false;
    }
    ++SessionUsers;
    return true;
}

void SaneSessionRelease() {
    std::lock_guard<std::mutex> Lock(SessionLock);
    if (SessionUsers == 0) return;
    if (--SessionUsers == 0) sane_exit();
}

}  // namespace plat
