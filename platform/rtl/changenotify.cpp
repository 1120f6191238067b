#include "platform/rtl/changenotify.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

namespace plat {

namespace {
// Names created, deleted or moved in or out, the folder itself deleted or moved. IN_ATTRIB and
// IN_MODIFY are left out on purpose: a touch, chmod or write must not count as a change.
constexpr uint32_t kMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// A writer that closes a file is done with it: one event however many pieces it wrote. IN_MODIFY
// would come once per write call.
constexpr uint32_t kWriteMask = IN_CLOSE_WRITE;
}  // namespace

TFolderChangeNotification::TFolderChangeNotification() {
    FWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (FWake < 0) FError = errno;
}

bool TFolderChangeNotification::Watch(const std::string& Folder, bool FileWrites) {
    if (FWake < 0 || FNotify >= 0) return false;
    FNotify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (FNotify < 0) {
        FError = errno;
        return false;
    }
    FWatch = inotify_add_watch(FNotify, Folder.c_str(), FileWrites ? kMask | kWriteMask : kMask);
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
        if (fds[0].revents != 0) return wrWoken;  // the wake stays readable: later waits answer the same
        if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            FError = EIO;
            return wrFailed;
        }
        // Consume what is queued; every event of the mask but a write (and the kernel's own:
        // queue overflow, watch removed, unmount) is a change.
        alignas(inotify_event) char buffer[4096];
        bool changed = false, written = false;
        for (;;) {
            const ssize_t n = read(FNotify, buffer, sizeof buffer);
            if (n > 0) {
                // The kernel hands out whole events only; each record is checked against what
                // was read all the same.
                size_t at = 0;
                const size_t size = static_cast<size_t>(n);
                while (at + sizeof(inotify_event) <= size) {
                    inotify_event event;
                    std::memcpy(&event, buffer + at, sizeof event);
                    const size_t next = at + sizeof(inotify_event) + event.len;
                    if (next > size) {
                        changed = true;
                        break;
                    }
                    const bool isWrite = (event.mask & kWriteMask) != 0 && (event.mask & IN_ISDIR) == 0;
                    if (isWrite && event.len > 0) {
                        const char* name = buffer + at + sizeof(inotify_event);
                        FWritten.insert(std::string(name, strnlen(name, event.len)));
                        written = true;
                    } else if (!isWrite) {
                        changed = true;
                    }
                    at = next;
                }
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            break;
        }
        if (changed) return wrSignalled;
        if (written) return wrFilesWritten;
    }
}

std::set<std::string> TFolderChangeNotification::TakeWrittenFiles() {
    std::set<std::string> names;
    names.swap(FWritten);
    return names;
}

}  // namespace plat
