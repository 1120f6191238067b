#include "platform/devices/sane/saneaside.h"

#include <sys/prctl.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace plat {

void SaneRunAside(const std::function<void()>& Call, const TSaneIdle& Idle) {
    if (!Idle) {
        Call();
        return;
    }
    std::mutex Lock;
    std::condition_variable Ended;
    bool Done = false;
    std::exception_ptr Failure;
    std::thread Worker([&] {
        // The backend's reader threads start with this name: they are told apart from the
        // program's other threads by it (TSaneReaderThreads).
        prctl(PR_SET_NAME, "sane-scan", 0, 0, 0);
        try {
            Call();
        } catch (...) {
            Failure = std::current_exception();
        }
        const std::lock_guard<std::mutex> Guard(Lock);
        Done = true;
        Ended.notify_all();
    });
    // The call is waited for whatever Idle does: an exception of Idle is raised once it has ended.
    std::exception_ptr IdleFailure;
    for (;;) {
        {
            std::unique_lock<std::mutex> Guard(Lock);
            if (Ended.wait_for(Guard, std::chrono::milliseconds(SaneIdleSliceMs), [&] { return Done; })) break;
        }
        if (IdleFailure) continue;
        try {
            Idle();
        } catch (...) {
            IdleFailure = std::current_exception();
        }
    }
    Worker.join();
    if (Failure) std::rethrow_exception(Failure);
    if (IdleFailure) std::rethrow_exception(IdleFailure);
}

}  // namespace plat
