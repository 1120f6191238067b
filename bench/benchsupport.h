// Helpers the benchmarks share: where the qmread command is, and a temporary folder that is
// removed however the run ends (normal end, an error, an exception leaving main).
#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace qmbench {

// The qmread command built beside the benchmark programs.
inline std::string OurCommand() {
    std::error_code E;
    const std::filesystem::path Self = std::filesystem::read_symlink("/proc/self/exe", E);
    return E ? std::string("qmread") : (Self.parent_path() / "qmread").string();
}

// A fresh folder under the temporary folder, removed with everything in it when the guard goes.
// Keep one in main (or in a fixture) rather than in a static: a static's clean-up registered
// from inside its own initialiser runs after the static is gone.
class TempFolder {
public:
    explicit TempFolder(const std::string& Prefix)
        : FPath(std::filesystem::temp_directory_path() / (Prefix + "_" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(FPath);
    }
    ~TempFolder() {
        std::error_code E;
        std::filesystem::remove_all(FPath, E);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& Path() const { return FPath; }

private:
    std::filesystem::path FPath;
};

// Qt makes a runtime folder in the temporary folder when the session names none: the benchmarks
// of the GUI layer name one inside their own temporary folder, so that it goes with it.
inline void UseAsRuntimeFolder(const TempFolder& Folder) {
    if (std::getenv("XDG_RUNTIME_DIR")) return;
    const std::filesystem::path Runtime = Folder.Path() / "runtime";
    std::error_code E;
    std::filesystem::create_directories(Runtime, E);
    std::filesystem::permissions(Runtime, std::filesystem::perms::owner_all, E);
    ::setenv("XDG_RUNTIME_DIR", Runtime.c_str(), 1);
}

// The exit status of the run: set by Fail.
inline int& ExitStatus() {
    static int Status = 0;
    return Status;
}

// Ends the benchmark with Why, which also goes to the error output, and makes the run's exit
// status 1: for results that are wrong, where a figure would mislead.
inline void Fail(benchmark::State& State, const std::string& Why) {
    std::fprintf(stderr, "FAILED: %s\n", Why.c_str());
    State.SkipWithError(("FAILED: " + Why).c_str());
    ExitStatus() = 1;
}

// Runs the benchmarks named on the command line; an exception that leaves a benchmark ends the
// run through a normal return, so that the guards in main and the statics still clean up. The
// exit status is 1 after an exception or a Fail.
inline int RunBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    int Status = 0;
    try {
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& E) {
        std::fprintf(stderr, "benchmark stopped: %s\n", E.what());
        Status = 1;
    } catch (...) {
        std::fprintf(stderr, "benchmark stopped by an unknown exception\n");
        Status = 1;
    }
    benchmark::Shutdown();
    return Status != 0 ? Status : ExitStatus();
}

// The processor time (user and system) of the finished child processes so far, in seconds.
inline double ChildrenSeconds() {
    struct rusage u {};
    ::getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// The median of Values (the mean of the middle two for an even count); 0 for none.
inline double Median(std::vector<double> Values) {
    if (Values.empty()) return 0;
    std::sort(Values.begin(), Values.end());
    const size_t n = Values.size();
    return n % 2 ? Values[n / 2] : (Values[n / 2 - 1] + Values[n / 2]) / 2;
}

// Our command and the peer's as whole processes, one after the other in every iteration so that
// both see the same machine. Counters (means per run): ours_ms and peer_ms of wall clock, ratio
// (ours / peer, below 1 when ours is faster), and the same of processor time (ours_cpu_ms,
// peer_cpu_ms, cpu_ratio), which a machine shared with other work disturbs less; and the medians
// over the iterations (ours_med_ms, peer_med_ms, med_ratio of the two, ours_med_cpu_ms,
// peer_med_cpu_ms, med_cpu_ratio), which a few runs slowed by the machine do not move, with the
// fastest and slowest run of each (ours_min_ms, ours_max_ms, peer_min_ms, peer_max_ms). Run the
// benchmark pinned (taskset -c N): the commands inherit it.
inline void OursAgainstPeer(benchmark::State& State, const std::string& Ours, const std::string& Peer) {
    double OurSeconds = 0, PeerSeconds = 0, OurCpu = 0, PeerCpu = 0;
    std::vector<double> OurRuns, PeerRuns, OurCpuRuns, PeerCpuRuns;
    for (auto _ : State) {
        const double c0 = ChildrenSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        const int a = std::system(Ours.c_str());
        const auto t1 = std::chrono::steady_clock::now();
        const double c1 = ChildrenSeconds();
        const int b = std::system(Peer.c_str());
        const auto t2 = std::chrono::steady_clock::now();
        const double c2 = ChildrenSeconds();
        if (a != 0) State.SkipWithError(("failed: " + Ours).c_str());
        if (b != 0) State.SkipWithError(("failed: " + Peer).c_str());
        OurRuns.push_back(std::chrono::duration<double>(t1 - t0).count());
        PeerRuns.push_back(std::chrono::duration<double>(t2 - t1).count());
        OurCpuRuns.push_back(c1 - c0);
        PeerCpuRuns.push_back(c2 - c1);
        OurSeconds += OurRuns.back();
        PeerSeconds += PeerRuns.back();
        OurCpu += c1 - c0;
        PeerCpu += c2 - c1;
    }
    const double n = State.iterations() > 0 ? double(State.iterations()) : 1;
    State.counters["ours_ms"] = OurSeconds / n * 1e3;
    State.counters["peer_ms"] = PeerSeconds / n * 1e3;
    State.counters["ratio"] = PeerSeconds > 0 ? OurSeconds / PeerSeconds : 0;
    State.counters["ours_cpu_ms"] = OurCpu / n * 1e3;
    State.counters["peer_cpu_ms"] = PeerCpu / n * 1e3;
    State.counters["cpu_ratio"] = PeerCpu > 0 ? OurCpu / PeerCpu : 0;
    const double OurMedian = Median(OurRuns), PeerMedian = Median(PeerRuns);
    const double OurCpuMedian = Median(OurCpuRuns), PeerCpuMedian = Median(PeerCpuRuns);
    State.counters["ours_med_ms"] = OurMedian * 1e3;
    State.counters["peer_med_ms"] = PeerMedian * 1e3;
    State.counters["med_ratio"] = PeerMedian > 0 ? OurMedian / PeerMedian : 0;
    State.counters["ours_med_cpu_ms"] = OurCpuMedian * 1e3;
    State.counters["peer_med_cpu_ms"] = PeerCpuMedian * 1e3;
    State.counters["med_cpu_ratio"] = PeerCpuMedian > 0 ? OurCpuMedian / PeerCpuMedian : 0;
    if (!OurRuns.empty()) {
        State.counters["ours_min_ms"] = *std::min_element(OurRuns.begin(), OurRuns.end()) * 1e3;
        State.counters["ours_max_ms"] = *std::max_element(OurRuns.begin(), OurRuns.end()) * 1e3;
        State.counters["peer_min_ms"] = *std::min_element(PeerRuns.begin(), PeerRuns.end()) * 1e3;
        State.counters["peer_max_ms"] = *std::max_element(PeerRuns.begin(), PeerRuns.end()) * 1e3;
    }
}

// The processor time of the calling thread so far, in seconds.
inline double ThreadSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The calling thread's processor time in system mode (seconds) and its minor page faults so far.
struct ThreadUse {
    double System = 0, Faults = 0;
};
inline ThreadUse ThreadUsage() {
    struct rusage u {};
    ::getrusage(RUSAGE_THREAD, &u);
    return {double(u.ru_stime.tv_sec) + double(u.ru_stime.tv_usec) * 1e-6, double(u.ru_minflt)};
}

// The thread's processor time, in seconds, for a fixed piece of work that needs the core's
// throughput: copies within its second-level cache and independent additions. On a virtual
// machine the physical core may at times be shared with work the guest does not see (no steal
// time is reported); while it is, this probe takes up to twice as long, a chain of dependent
// multiplications no longer, and code of many independent operations slows by more than other
// code, so the ratio of two programs moves with it.
inline double CoreProbe() {
    static std::vector<uint8_t> From(256 << 10, 1), To(256 << 10);
    const double c0 = ThreadSeconds();
    for (size_t k = 0; k < 50; ++k) {
        std::memcpy(To.data(), From.data(), From.size());
        From[k] = To[k + 1];
    }
    uint64_t a = 1, b = 2, c = 3, d = 4;
    for (uint64_t i = 0; i < 5000000; ++i) {
        a += i;
        b ^= a;
        c += b >> 3;
        d += c ^ i;
    }
    benchmark::DoNotOptimize(a + b + c + d);
    benchmark::DoNotOptimize(To.data());
    return ThreadSeconds() - c0;
}

// Two pieces of work in this process, ours and the peer's, one after the other in every iteration
// (in alternating order) so that both see the same machine, after Warmups untimed turns of each
// (the first turn touches fresh memory, loads code and fills caches, which later turns do not).
// Each answers false on a failure, which ends the benchmark with an error. Counters, as
// OursAgainstPeer: the medians over the iterations of wall clock (ours_med_ms, peer_med_ms,
// med_ratio) and of the thread's processor time (ours_med_cpu_ms, peer_med_cpu_ms,
// med_cpu_ratio), with the fastest and slowest run of each. The steadiest figure on a shared
// machine is pair_cpu_ratio: the median over the iterations of ours / peer within the iteration,
// whose two turns ran back to back and so under nearly the same load (pair_ratio the same of wall
// clock). Before and after every iteration CoreProbe measures the core, the slower of the two
// counting: probe_ms is the lowest of these over the run and probe_spread their median over the
// lowest (1 on a core that nothing else used); two runs compare only at about the same probe_ms. Per side, the median
// system time of a turn (ours_sys_ms, peer_sys_ms) and the mean minor page faults of a turn (ours_faults, peer_faults)
// tell how much of it went to the kernel.
inline void InProcessOursAgainstPeer(benchmark::State& State, const std::function<bool()>& Ours,
                                     const std::function<bool()>& Peer, int Warmups = 1) {
    for (int k = 0; k < Warmups; ++k)
        if (!Ours() || !Peer()) return State.SkipWithError("the work failed in the warm-up");
    struct Side {
        std::vector<double> Wall, Cpu, System;
        double Faults = 0;
    } Our, Their;
    // One run of Work: its wall clock, processor time, system time and page faults.
    auto Timed = [](const std::function<bool()>& Work, Side& S) {
        const ThreadUse u0 = ThreadUsage();
        const double c0 = ThreadSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        const bool Ok = Work();
        S.Wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        S.Cpu.push_back(ThreadSeconds() - c0);
        const ThreadUse u1 = ThreadUsage();
        S.System.push_back(u1.System - u0.System);
        S.Faults += u1.Faults - u0.Faults;
        return Ok;
    };
    bool OursFirst = true;
    std::vector<double> Probes;  // the slower of the two probes around each iteration
    for (auto _ : State) {
        const double Before = CoreProbe();
        // The side that goes first changes every iteration: the second may find what the first
        // left (freed memory, caches) and must not always be the same side.
        bool a = true, b = true;
        if (OursFirst) {
            a = Timed(Ours, Our);
            b = Timed(Peer, Their);
        } else {
            b = Timed(Peer, Their);
            a = Timed(Ours, Our);
        }
        Probes.push_back(std::max(Before, CoreProbe()));
        OursFirst = !OursFirst;
        if (!a || !b) {
            State.SkipWithError(!a ? "our side failed" : "the peer's side failed");
            return;
        }
    }
    if (Our.Wall.empty()) return;
    const double FastestProbe = *std::min_element(Probes.begin(), Probes.end());
    std::vector<double> PairRatios, PairCpuRatios;
    for (size_t k = 0; k < Our.Wall.size(); ++k) {
        if (Their.Wall[k] > 0) PairRatios.push_back(Our.Wall[k] / Their.Wall[k]);
        if (Their.Cpu[k] > 0) PairCpuRatios.push_back(Our.Cpu[k] / Their.Cpu[k]);
    }
    const double OurMedian = Median(Our.Wall), PeerMedian = Median(Their.Wall);
    const double OurCpuMedian = Median(Our.Cpu), PeerCpuMedian = Median(Their.Cpu);
    const double n = double(Our.Wall.size());
    State.counters["ours_med_ms"] = OurMedian * 1e3;
    State.counters["peer_med_ms"] = PeerMedian * 1e3;
    State.counters["med_ratio"] = PeerMedian > 0 ? OurMedian / PeerMedian : 0;
    State.counters["ours_med_cpu_ms"] = OurCpuMedian * 1e3;
    State.counters["peer_med_cpu_ms"] = PeerCpuMedian * 1e3;
    State.counters["med_cpu_ratio"] = PeerCpuMedian > 0 ? OurCpuMedian / PeerCpuMedian : 0;
    State.counters["pair_ratio"] = Median(PairRatios);
    State.counters["pair_cpu_ratio"] = Median(PairCpuRatios);
    State.counters["probe_ms"] = FastestProbe * 1e3;
    State.counters["probe_spread"] = FastestProbe > 0 ? Median(Probes) / FastestProbe : 0;
    State.counters["ours_sys_ms"] = Median(Our.System) * 1e3;
    State.counters["peer_sys_ms"] = Median(Their.System) * 1e3;
    State.counters["ours_faults"] = Our.Faults / n;
    State.counters["peer_faults"] = Their.Faults / n;
    State.counters["ours_min_ms"] = *std::min_element(Our.Wall.begin(), Our.Wall.end()) * 1e3;
    State.counters["ours_max_ms"] = *std::max_element(Our.Wall.begin(), Our.Wall.end()) * 1e3;
    State.counters["peer_min_ms"] = *std::min_element(Their.Wall.begin(), Their.Wall.end()) * 1e3;
    State.counters["peer_max_ms"] = *std::max_element(Their.Wall.begin(), Their.Wall.end()) * 1e3;
}

}  // namespace qmbench
