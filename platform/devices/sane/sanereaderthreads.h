// The threads a SANE backend starts for a frame: the reader that fills the pipe sane_read empties.
// SANE's thread layer stops such a reader by cancelling it asynchronously, at whatever instruction
// it is at; one stopped inside the C library's allocator or message catalogue keeps that library's
// lock for good, and the process hangs at the join that follows or at its next use of the lock. The
// only moment a cancel is harmless for certain is after the thread has ended: this class lets the
// caller wait for that.
//
// The threads are found through the kernel's list of this process's threads (/proc/self/task): those
// that appeared during sane_start and carry the name of the thread that called it (a new thread
// starts with its creator's name, which keeps out threads other parts of the program start
// meanwhile; a scan from the GUI thread calls it from a thread named for it, SaneRunAside). A
// backend that reads without threads, or forks a process instead, has none.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace plat {

class TSaneReaderThreads {
public:
    // How long WaitEnded waits by default: far longer than a reader needs to finish a frame it has
    // written whole, short enough that a reader which never ends by itself only delays a stop.
    static constexpr int DefaultWaitMs = 2000;

    // Around sane_start: Before lists the threads there are, After keeps those that appeared.
    void Before();
    void After();
    // Waits until every kept thread has ended, at most MaxWaitMs; answers whether they all did (also
    // when none were kept). The threads are forgotten either way: a frame waits at most once.
    bool WaitEnded(int MaxWaitMs = DefaultWaitMs);
    // Waits until every kept thread has ended or sleeps in a system call (is not running code of
    // its own or of the C library), at most MaxWaitMs. Ended threads are forgotten, and all of them
    // when the wait runs out, so that a thread which never rests costs one wait only.
    bool WaitAsleep(int MaxWaitMs = DefaultWaitMs);
    void Clear();
    bool Empty() const { return FThreads.empty(); }

private:
    bool WaitUntil(bool (*Done)(pid_t), int MaxWaitMs);

    std::vector<pid_t> FBefore;
    std::vector<pid_t> FThreads;
    std::string FName;  // the name of the thread that called Before
};

}  // namespace plat
