#include "platform/rtl/debugoutput.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace plat {

namespace {
std::mutex& ReceiverLock() {
    static std::mutex m;
    return m;
}
TDebugOutputProc& Receiver() {
    static TDebugOutputProc r;
    return r;
}
}  // namespace

void OutputDebugString(const std::string& Text) {
    TDebugOutputProc receiver;
    {
        std::lock_guard<std::mutex> lock(ReceiverLock());
        receiver = Receiver();
    }
    // Called outside the lock, so that a receiver may itself write debug output.
    if (receiver) {
        receiver(Text);
        return;
    }
    std::fprintf(stderr, "%s\n", Text.c_str());
}

TDebugOutputProc SetDebugOutputProc(TDebugOutputProc Proc) {
    std::lock_guard<std::mutex> lock(ReceiverLock());
    return std::exchange(Receiver(), std::move(Proc));
}

}  // namespace plat
