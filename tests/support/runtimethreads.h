// The threads a runtime starts by itself, which tests that count the process's threads leave out.
#pragma once

#include <mutex>
#include <thread>

namespace qmtest {

// Starts one thread and waits for it to end, the first time it is called in the process. A
// runtime that starts a thread of its own along with the program's first (ThreadSanitizer's
// background thread, which never ends) has done so afterwards: a test that compares the process's
// threads before and after it starts its own calls this before it takes the first list or count.
inline void StartRuntimeThreads() {
    static std::once_flag once;
    std::call_once(once, [] { std::thread([] {}).join(); });
}

}  // namespace qmtest
