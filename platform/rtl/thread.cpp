/*
 * Runs Execute at most once on a std::thread, either joined by the owner or detached when the
 * object frees itself. Terminate only raises a flag, so both WaitFor and the destructor last until
 * Execute returns.
 */
#include "platform/rtl/thread.h"

#include <chrono>
#include <exception>

namespace plat {

TThread::~TThread() {
    Terminate();
    if (FThread.joinable()) FThread.join();
}

void TThread::Start() {
    bool expected = false;
    if (!FStarted.compare_exchange_strong(expected, true)) return;
    if (FreeOnTerminate) {
        // The thread deletes this object itself; only a detached handle may be left behind.
        std::thread(&TThread::Run, this).detach();
        return;
    }
    FThread = std::thread([this] { Run(); });
}

void TThread::Run() {
    try {
        Execute();
    } catch (const std::exception& e) {
        FFatalMessage = e.what();
    } catch (...) {
        FFatalMessage = "Unknown exception";
    }
    if (OnTerminate) OnTerminate(this);
    // Set after OnTerminate, so the handler still sees Finished() as false.
    FFinished = true;
    if (FreeOnTerminate) delete this;
}

int32_t TThread::WaitFor() {
    // A thread cannot join itself; called from the worker, this returns the current value without
    // waiting.
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) FThread.join();
    return FReturnValue;
}

void TThread::Sleep(uint32_t Milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds)); }

}  // namespace plat
