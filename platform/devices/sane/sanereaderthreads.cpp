#include "platform/devices/sane/sanereaderthreads.h"

#include <dirent.h>
#include <sys/prctl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace plat {

namespace {

std::vector<pid_t> ProcessThreads() {
    std::vector<pid_t> L;
    DIR* D = opendir("/proc/self/task");
    if (!D) return L;
    while (dirent* E = readdir(D)) {
        char* End = nullptr;
        const long Id = std::strtol(E->d_name, &End, 10);
        if (End != E->d_name && *End == '\0' && Id > 0) L.push_back(pid_t(Id));
    }
    closedir(D);
    std::sort(L.begin(), L.end());
    return L;
}

// The first line of one of a thread's files under /proc; empty when the thread is gone.
std::string TaskLine(pid_t Id, const char* File) {
    char Path[64];
    std::snprintf(Path, sizeof(Path), "/proc/self/task/%ld/%s", long(Id), File);
    std::FILE* F = std::fopen(Path, "re");
    if (!F) return {};
    char Line[512];
    std::string S;
    if (std::fgets(Line, sizeof(Line), F)) S = Line;
    std::fclose(F);
    while (!S.empty() && S.back() == '\n') S.pop_back();
    return S;
}

// A thread's state letter (R running, S or D asleep in a system call, ...); 0 once it has left the
// list.
char TaskState(pid_t Id) {
    const std::string Stat = TaskLine(Id, "stat");
    // "tid (name) state ...": the name may hold anything, the state follows its last parenthesis.
    const size_t Close = Stat.rfind(')');
    if (Close == std::string::npos || Close + 2 >= Stat.size()) return 0;
    return Stat[Close + 2];
}

// A thread that has left the list, or is dead and not yet taken off it, has ended.
bool IsEnd(char State) { return State == 0 || State == 'Z' || State == 'X' || State == 'x'; }

bool Ended(pid_t Id) { return IsEnd(TaskState(Id)); }

bool EndedOrAsleep(pid_t Id) {
    const char State = TaskState(Id);
    return IsEnd(State) || State == 'S' || State == 'D';
}

std::string OwnName() {
    char Name[17] = {};
    if (prctl(PR_GET_NAME, Name, 0, 0, 0) != 0) return {};
    return Name;
}

}  // namespace

void TSaneReaderThreads::Before() {
    FThreads.clear();
    FBefore = ProcessThreads();
    FName = OwnName();
}

void TSaneReaderThreads::After() {
    FThreads.clear();
    for (pid_t Id : ProcessThreads())
        if (!std::binary_search(FBefore.begin(), FBefore.end(), Id) && TaskLine(Id, "comm") == FName)
            FThreads.push_back(Id);
    FBefore.clear();
}

bool TSaneReaderThreads::WaitUntil(bool (*Done)(pid_t), int MaxWaitMs) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point Until = Clock::now() + std::chrono::milliseconds(std::max(0, MaxWaitMs));
    // A reader that has written its frame ends within microseconds; the pause grows from there.
    std::chrono::microseconds Pause(20);
    for (;;) {
        FThreads.erase(std::remove_if(FThreads.begin(), FThreads.end(), Ended), FThreads.end());
        if (std::all_of(FThreads.begin(), FThreads.end(), Done)) return true;
        if (Clock::now() >= Until) {
            FThreads.clear();
            return false;
        }
        std::this_thread::sleep_for(Pause);
        Pause = std::min(Pause * 2, std::chrono::microseconds(5000));
    }
}

bool TSaneReaderThreads::WaitEnded(int MaxWaitMs) {
    const bool All = WaitUntil(Ended, MaxWaitMs);
    FThreads.clear();
    return All;
}

bool TSaneReaderThreads::WaitAsleep(int MaxWaitMs) {
    if (FThreads.empty()) return true;
    return WaitUntil(EndedOrAsleep, MaxWaitMs);
}

void TSaneReaderThreads::Clear() {
    FBefore.clear();
    FThreads.clear();
}

}  // namespace plat
