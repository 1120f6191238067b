// Lossless quarter turns of 100 camera pictures with the I/O component's file form, next to
// jpegtran -rotate 90 -copy all over the same files (one jpegtran process per file, as it takes
// one file per run). Ours is measured twice: the short form, which also refreshes the EXIF block
// (orientation, thumbnail), and the same turn with every segment copied and no refresh, which is
// the work jpegtran does. Results go to a second temporary folder. Rates are files per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <string>

#include "bench/camerafolder.h"
#include "imaging/io/velbrinio.h"

namespace {

namespace fs = std::filesystem;
using namespace velbrin;

constexpr int FileCount = 100;

const qmbench::CameraFolder& Folder() {
    static qmbench::CameraFolder F("losslessrotate_bench", FileCount);
    return F;
}

// The folder the results go to, emptied at exit.
struct OutFolder {
    fs::path Dir;
    OutFolder() {
        Dir = fs::temp_directory_path() / ("losslessrotate_out_" + std::to_string(::getpid()));
        fs::create_directories(Dir);
    }
    ~OutFolder() {
        std::error_code E;
        fs::remove_all(Dir, E);
    }
    std::string For(const std::string& File) const { return (Dir / fs::path(File).filename()).string(); }
};

const OutFolder& Out() {
    static OutFolder O;
    return O;
}

void Run(benchmark::State& State, bool ShortForm) {
    if (!Folder().Error.empty()) {
        State.SkipWithError(Folder().Error.c_str());
        return;
    }
    TVelbrinIO IO(nullptr);
    int64_t Done = 0, Failed = 0;
    for (auto _ : State) {
        for (const std::string& File : Folder().Files) {
            const bool Ok = ShortForm ? IO.JpegLosslessTransform(File, Out().For(File), jtRotate90)
                                      : IO.JpegLosslessTransform(File, Out().For(File), jtRotate90, false, jcCopyAll,
                                                                 {}, false);
            Failed += !Ok;
        }
        Done += int64_t(Folder().Files.size());
    }
    if (Failed) State.SkipWithError("some files were not transformed");
    State.counters["files/s"] = benchmark::Counter(double(Done), benchmark::Counter::kIsRate);
}

void RotateWithEXIFRefresh(benchmark::State& State) { Run(State, true); }
void RotateCopyAll(benchmark::State& State) { Run(State, false); }

void JpegtranRotate(benchmark::State& State) {
    if (!Folder().Error.empty()) {
        State.SkipWithError(Folder().Error.c_str());
        return;
    }
    if (std::system("command -v jpegtran > /dev/null 2>&1") != 0) {
        State.SkipWithError("jpegtran is not installed");
        return;
    }
    const std::string Command = "cd '" + Folder().Dir.string() +
                                "' && for f in *.jpg; do jpegtran -rotate 90 -copy all -outfile '" +
                                Out().Dir.string() + "'/\"$f\" \"$f\" || exit 1; done";
    int64_t Done = 0, Failed = 0;
    for (auto _ : State) {
        Failed += std::system(Command.c_str()) != 0;
        Done += int64_t(Folder().Files.size());
    }
    if (Failed) State.SkipWithError("jpegtran failed");
    State.counters["files/s"] = benchmark::Counter(double(Done), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(RotateWithEXIFRefresh)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(RotateCopyAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(JpegtranRotate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
