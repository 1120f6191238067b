// Reading the parameters and metadata of a folder of 1,000 camera pictures with ParamsFromFile,
// next to exiv2 -pa and exiftool -csv over the same folder (each external command timed as one
// process run over all files, start-up included). The folder is made at start in a temporary
// folder from copies of the camera sample pictures; every benchmark is skipped without them.
// Rates are reported as files per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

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

void Exiv2All(benchmark::State& State) { External(State, "exiv2", "-pa '" + Folder().Dir.string() + "'/*"); }
void ExiftoolAll(benchmark::State& State) { External(State, "exiftool", "-csv '" + Folder().Dir.string() + "'"); }

}  // namespace

BENCHMARK(ParamsFromFileAll)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Exiv2All)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(ExiftoolAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
