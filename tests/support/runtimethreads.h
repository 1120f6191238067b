// The threads a runtime starts by itself, which tests that count the process's threads leave out,
// and the count of the process's threads itself.
#pragma once

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace qmtest {

// A thread of the process that has not begun to end. A joined thread can stay listed in
// /proc/self/task a moment after the join returns: the kernel wakes the joiner when the thread
// lets its memory go, and takes the thread off the list later. A task without memory (its stat's
// 23rd field, the virtual size, is 0) is such a thread.
inline bool IsLiveThread(const std::string& Tid) {
    std::ifstream stat("/proc/self/task/" + Tid + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;  // gone since the folder was read
    const size_t close = line.rfind(')');         // the name may hold spaces and brackets
    if (close == std::string::npos) return false;
    size_t at = close + 1;
    // Fields from the 3rd (state) on; the 23rd is the 21st of them.
    for (int field = 3; field < 23; ++field) {
        at = line.find(' ', at + 1);
        if (at == std::string::npos) return false;
    }
    return line.compare(at + 1, 2, "0 ") != 0;
}

// The process's threads that have not begun to end.
inline int LiveThreadCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.' && IsLiveThread(e->d_name)) ++n;
        closedir(d);
    }
    return n;
}

// Starts one thread and waits for it to end and leave the process's list of threads, the first
// time it is called in the process. A runtime that starts a thread of its own along with the
// program's first (ThreadSanitizer's background thread, which never ends) has done so afterwards:
// a test that compares the process's threads before and after it starts its own calls this before
// it takes the first list or count.
inline void StartRuntimeThreads() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::atomic<long> tid{0};
        std::thread([&tid] { tid = static_cast<long>(syscall(SYS_gettid)); }).join();
        const std::string entry = "/proc/self/task/" + std::to_string(tid.load());
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (access(entry.c_str(), F_OK) == 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
}

}  // namespace qmtest
