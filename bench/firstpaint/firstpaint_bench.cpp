// Start to first paint: the program against a minimal Qt 6 window showing a camera JPEG
// (firstpaint_minimal) and against the program's first screen made of Qt's own widgets
// (firstpaint_samescreen), all started as whole processes on a virtual X display that the
// benchmark starts itself (Xvfb on a free display, no window manager), one after the other in every
// iteration. The time of a run is from just before the process is made until its first paint of
// the main window has gone to the window system: the program writes the monotonic clock there
// (QM_FIRST_PAINT_STAMP, read by the platform layer and by the yardsticks) and ends.
//
//   build/release/bench/firstpaint_bench
//
// Environment: QM_FIRST_PAINT_RUNS (runs of each program, 25), QM_FIRST_PAINT_PROGRAM (the program,
// the one built beside), QM_FIRST_PAINT_BEFORE (a second build of the program, say one of main,
// run in the same turns), QM_FIRST_PAINT_PICTURE (the minimal window's JPEG). Counters: median,
// fastest, slowest and quartiles of each (ours_*, peer_* for the minimal window, screen_* for the
// same screen, before_*), med_ratio = ours / peer, screen_ratio = ours / same screen, and the
// median processor time of each process until it ended (*_cpu_ms).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/benchsupport.h"

namespace {

int64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::string EnvOr(const char* Name, const std::string& Default) {
    const char* v = std::getenv(Name);
    return v && *v ? std::string(v) : Default;
}

// Xvfb on the first free display (it picks one itself and says which through -displayfd); killed
// when the guard goes.
class VirtualDisplay {
public:
    VirtualDisplay() {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
        FPid = fork();
        if (FPid < 0) throw std::runtime_error("fork failed");
        if (FPid == 0) {
            close(fds[0]);
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0) {
                dup2(null, STDOUT_FILENO);
                dup2(null, STDERR_FILENO);
            }
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x800x24", "-nolisten", "tcp",
                   "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) {
            Stop();
            throw std::runtime_error("Xvfb did not start (is it installed?)");
        }
        FName = ":" + number;
    }
    ~VirtualDisplay() { Stop(); }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    const std::string& Name() const { return FName; }

private:
    void Stop() {
        if (FPid <= 0) return;
        kill(FPid, SIGTERM);
        waitpid(FPid, nullptr, 0);
        FPid = -1;
    }
    pid_t FPid = -1;
    std::string FName;
};

struct Run {
    double Ms = 0;     // exec to first paint
    double CpuMs = 0;  // processor time of the whole process
};

// Starts Argv in Folder with the stamp file set, waits (30 s at most) for it to end, and reads
// the time of its first paint.
Run StartToFirstPaint(const std::vector<std::string>& Argv, const std::filesystem::path& Folder,
                      const std::string& Display) {
    const std::filesystem::path stamp = Folder / "stamp";
    std::filesystem::remove(stamp);
    std::vector<char*> args;
    args.reserve(Argv.size() + 1);
    for (const std::string& a : Argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int64_t start = MonotonicNs();
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (chdir(Folder.c_str()) != 0) _exit(126);
        setenv("DISPLAY", Display.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("QM_FIRST_PAINT_STAMP", stamp.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (Folder / "config").c_str(), 1);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage use{};
    for (int waited = 0;; ++waited) {
        const pid_t r = wait4(pid, &status, WNOHANG, &use);
        if (r == pid) break;
        if (r < 0 && errno != EINTR) throw std::runtime_error("wait failed");
        if (waited > 30000) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            throw std::runtime_error(Argv[0] + " did not paint within 30 s");
        }
        usleep(1000);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(Argv[0] + " failed (status " + std::to_string(status) + ")");
    int64_t painted = 0;
    std::ifstream(stamp) >> painted;
    if (painted <= start) throw std::runtime_error(Argv[0] + " wrote no time of its first paint");
    Run run;
    run.Ms = double(painted - start) / 1e6;
    run.CpuMs = double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) * 1e3 +
                double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e3;
    return run;
}

double Quantile(std::vector<double> Values, double Q) {
    if (Values.empty()) return 0;
    std::sort(Values.begin(), Values.end());
    const double at = Q * double(Values.size() - 1);
    const size_t low = size_t(at);
    const size_t high = std::min(low + 1, Values.size() - 1);
    return Values[low] + (Values[high] - Values[low]) * (at - double(low));
}

void Report(benchmark::State& State, const std::string& Name, const std::vector<Run>& Runs) {
    std::vector<double> ms, cpu;
    for (const Run& r : Runs) {
        ms.push_back(r.Ms);
        cpu.push_back(r.CpuMs);
    }
    State.counters[Name + "_med_ms"] = Quantile(ms, 0.5);
    State.counters[Name + "_min_ms"] = Quantile(ms, 0);
    State.counters[Name + "_q1_ms"] = Quantile(ms, 0.25);
    State.counters[Name + "_q3_ms"] = Quantile(ms, 0.75);
    State.counters[Name + "_max_ms"] = Quantile(ms, 1);
    State.counters[Name + "_cpu_ms"] = Quantile(cpu, 0.5);
}

qmbench::TempFolder* gFolder = nullptr;
const VirtualDisplay* gDisplay = nullptr;

void BM_StartToFirstPaint(benchmark::State& State) {
    const std::vector<std::string> ours{EnvOr("QM_FIRST_PAINT_PROGRAM", QM_PROGRAM)};
    const std::vector<std::string> peer{QM_MINIMAL, EnvOr("QM_FIRST_PAINT_PICTURE", QM_PICTURE)};
    const std::vector<std::string> screen{QM_SAME_SCREEN};
    const std::string before = EnvOr("QM_FIRST_PAINT_BEFORE", "");
    const std::filesystem::path& folder = gFolder->Path();
    std::filesystem::create_directories(folder / "config");
    std::vector<Run> ourRuns, peerRuns, screenRuns, beforeRuns;
    bool peerFirst = false;
    for (auto _ : State) {
        // The order turns with the iteration, so that neither always runs right after the other.
        peerFirst = !peerFirst;
        if (peerFirst) peerRuns.push_back(StartToFirstPaint(peer, folder, gDisplay->Name()));
        ourRuns.push_back(StartToFirstPaint(ours, folder, gDisplay->Name()));
        screenRuns.push_back(StartToFirstPaint(screen, folder, gDisplay->Name()));
        if (!before.empty()) beforeRuns.push_back(StartToFirstPaint({before}, folder, gDisplay->Name()));
        if (!peerFirst) peerRuns.push_back(StartToFirstPaint(peer, folder, gDisplay->Name()));
        State.SetIterationTime(ourRuns.back().Ms / 1e3);
    }
    Report(State, "ours", ourRuns);
    Report(State, "peer", peerRuns);
    Report(State, "screen", screenRuns);
    State.counters["screen_ratio"] = State.counters["ours_med_ms"] / State.counters["screen_med_ms"];
    if (!beforeRuns.empty()) {
        Report(State, "before", beforeRuns);
        State.counters["before_ratio"] = State.counters["before_med_ms"] / State.counters["peer_med_ms"];
    }
    State.counters["med_ratio"] = State.counters["ours_med_ms"] / State.counters["peer_med_ms"];
}

}  // namespace

int main(int argc, char** argv) {
    qmbench::TempFolder folder("qm-firstpaint-bench");
    qmbench::UseAsRuntimeFolder(folder);
    gFolder = &folder;
    int status = 1;
    try {
        VirtualDisplay display;
        gDisplay = &display;
        const int runs = std::max(1, std::atoi(EnvOr("QM_FIRST_PAINT_RUNS", "25").c_str()));
        benchmark::RegisterBenchmark("BM_StartToFirstPaint", BM_StartToFirstPaint)
            ->Iterations(runs)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        status = qmbench::RunBenchmarks(argc, argv);
    } catch (const std::exception& E) {
        std::fprintf(stderr, "%s\n", E.what());
    }
    return status;
}
