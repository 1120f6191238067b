// Reading the parameters and metadata of a folder of 1,000 camera pictures, next to exiv2 -pa and
// exiftool -csv over the same folder. Like is compared with like: ParamsFromFileAll is the read in
// the process, warm, for our own figures; the comparison runs our reads as a whole process too
// (qmread params over the folder, start-up included) alternated with exiv2 -pa, on a quiet machine
// and with every other core kept busy by spinning threads (the load a user's machine may have).
// The folder is made at start in a temporary folder from copies of the camera sample pictures;
// every benchmark is skipped without them. Rates are reported as files per second.
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>

#include <unistd.h>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/benchsupport.h"
#include "bench/camerafolder.h"
#include "imaging/io/velbrinio.h"

namespace {

namespace fs = std::filesystem;
using namespace velbrin;

constexpr int FileCount = qmbench::CameraFolder::FileCount;

const qmbench::CameraFolder& Folder() {
    static qmbench::CameraFolder F("paramsfromfile_bench");
    return F;
}

void ParamsFromFileAll(benchmark::State& State) {
    if (!Folder().Error.empty()) {
        State.SkipWithError(Folder().Error.c_str());
        return;
    }
    TVelbrinIO IO(nullptr);
    int64_t Read = 0, Failed = 0;
    for (auto _ : State) {
        for (const std::string& File : Folder().Files) {
            IO.ParamsFromFile(File);
            Failed += IO.Params().FileType == 0;
            benchmark::DoNotOptimize(IO.Params().Width);
        }
        Read += int64_t(Folder().Files.size());
    }
    if (Failed) State.SkipWithError("some files were not read");
    State.counters["files/s"] = benchmark::Counter(double(Read), benchmark::Counter::kIsRate);
}

void External(benchmark::State& State, const std::string& Tool, const std::string& Arguments) {
    if (!Folder().Error.empty()) {
        State.SkipWithError(Folder().Error.c_str());
        return;
    }
    if (std::system(("command -v " + Tool + " > /dev/null 2>&1").c_str()) != 0) {
        State.SkipWithError((Tool + " is not installed").c_str());
        return;
    }
    const std::string Command = "sh -c \"" + Tool + " " + Arguments + " > /dev/null 2>&1\"";
    int64_t Read = 0;
    for (auto _ : State) {
        benchmark::DoNotOptimize(std::system(Command.c_str()));
        Read += int64_t(Folder().Files.size());
    }
    State.counters["files/s"] = benchmark::Counter(double(Read), benchmark::Counter::kIsRate);
}

// Spinning threads on every core but the one this thread runs on, while it lives.
class BusyCores {
public:
    BusyCores() {
        const int Self = sched_getcpu();
        const int Cores = int(std::thread::hardware_concurrency());
        for (int c = 0; c < Cores; ++c) {
            if (c == Self) continue;
            FThreads.emplace_back([this, c] {
                cpu_set_t Set;
                CPU_ZERO(&Set);
                CPU_SET(c, &Set);
                pthread_setaffinity_np(pthread_self(), sizeof Set, &Set);
                volatile uint64_t n = 0;
                while (!FStop.load(std::memory_order_relaxed)) n = n + 1;
            });
        }
    }
    ~BusyCores() {
        FStop = true;
        for (std::thread& t : FThreads) t.join();
    }

private:
    std::atomic<bool> FStop{false};
    std::vector<std::thread> FThreads;
};

void Processes(benchmark::State& State, bool Busy) {
    if (!Folder().Error.empty()) return State.SkipWithError(Folder().Error.c_str());
    if (std::system("command -v exiv2 > /dev/null 2>&1") != 0) return State.SkipWithError("exiv2 is not installed");
    const std::string Files = "'" + Folder().Dir.string() + "'/*";
    std::unique_ptr<BusyCores> Load;
    if (Busy) Load = std::make_unique<BusyCores>();
    qmbench::OursAgainstPeer(State, "sh -c \"" + qmbench::OurCommand() + " params " + Files + "\"",
                             "sh -c \"exiv2 -pa " + Files + " > /dev/null 2>&1\"");
    const double Ms = State.counters["ours_ms"], PeerMs = State.counters["peer_ms"];
    State.counters["ours_files/s"] = Ms > 0 ? FileCount / Ms * 1e3 : 0;
    State.counters["exiv2_files/s"] = PeerMs > 0 ? FileCount / PeerMs * 1e3 : 0;
}

void ParamsProcesses(benchmark::State& State) { Processes(State, false); }
void ParamsProcessesBusy(benchmark::State& State) { Processes(State, true); }

void Exiv2All(benchmark::State& State) { External(State, "exiv2", "-pa '" + Folder().Dir.string() + "'/*"); }
void ExiftoolAll(benchmark::State& State) { External(State, "exiftool", "-csv '" + Folder().Dir.string() + "'"); }

}  // namespace

BENCHMARK(ParamsFromFileAll)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ParamsProcesses)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(ParamsProcessesBusy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(Exiv2All)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(ExiftoolAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
