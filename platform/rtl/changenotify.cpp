#include "platform/rtl/changenotify.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

namespace plat {

namespace {
// Names created, deleted or moved in or out, the folder itself deleted or moved. IN_ATTRIB and
// IN_MODIFY are left out on purpose: a touch, chmod or write must not count as a change.
constexpr uint32_t kMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
}  // namespace

TFolderChangeNotification::TFolderChangeNotification() {
    FWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (FWake < 0) FError = errno;
}

bool TFolderChangeNotification::Watch(const std::string& Folder) {
    if (FWake < 0 || FNotify >= 0) return false;
    FNotify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (FNotify < 0) {
        FError = errno;
        return false;
    }
    FWatch = inotify_add_watch(FNotify, Folder.c_str(), kMask);
    if (FWatch < 0) FError = errno;
    return FWatch >= 0;
}

TFolderChangeNotification::~TFolderChangeNotification() {
    if (FNotify >= 0) close(FNotify);
    if (FWake >= 0) close(FWake);
}

void TFolderChangeNotification::Wake() {
    if (FWake < 0) return;
    const uint64_t one = 1;
    // The counter only grows; a full counter (EAGAIN) is still a pending wake.
    [[maybe_unused]] const ssize_t n = write(FWake, &one, sizeof one);
}

TFolderChangeNotification::TWaitResult TFolderChangeNotification::Wait(int TimeoutMs) {
    if (!Valid()) return wrFailed;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(TimeoutMs < 0 ? 0 : TimeoutMs);
    for (;;) {
        pollfd fds[2] = {{FWake, POLLIN, 0}, {FNotify, POLLIN, 0}};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        const int r = poll(fds, 2, left > 0 ? static_cast<int>(left) : 0);
        if (r < 0) {
            if (errno == EINTR) continue;
            FError = errno;
            return wrFailed;
        }
        if (r == 0) return wrTimeout;
        if (fds[0].revents != 0) return wrWoken;   // the wake stays readable: later waits answer the same
        if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            FError = EIO;
            return wrFailed;
        }
        // Consume what is queued; every event of the mask (and the kernel's own: queue overflow,
        // watch removed, unmount) is a change.
        alignas(inotify_event) char buffer[4096];
        bool changed = false;
        for (;;) {
            const ssize_t n = read(FNotify, buffer, sizeof buffer);
            if (n > 0) {
                changed = true;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            break;
        }
        if (changed) return wrSignalled;
    }
}

}  // namespace plat
