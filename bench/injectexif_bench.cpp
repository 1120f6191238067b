// "Save Changes" of the EXIF block into 1,000 camera pictures with InjectJpegEXIF, next to
// exiv2 -M"set Exif.Image.Artist x" mo (also with an fsync of every file after it, as ours makes)
// and exiftool -overwrite_original -Artist=x over the same files (one process run over all files,
// start-up included), measured in one run. The files are
// made at start in a temporary folder from copies of the camera sample pictures; every benchmark
// is skipped without them. Rates are reported as files per second.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/camerafolder.h"
#include "imaging/io/velbrinio.h"

namespace {

namespace fs = std::filesystem;
using namespace velbrin;

constexpr int FileCount = qmbench::CameraFolder::FileCount;

const qmbench::CameraFolder& Folder() {
    static qmbench::CameraFolder F("injectexif_bench");
    return F;
}

void InjectJpegEXIFAll(benchmark::State& State) {
    if (!Folder().Error.empty()) {
        State.SkipWithError(Folder().Error.c_str());
        return;
    }
    // The records are read once, as the application holds them when "Save Changes" is chosen.
    std::vector<std::unique_ptr<TVelbrinIO>> Records;
    for (const std::string& File : Folder().Files) {
        Records.push_back(std::make_unique<TVelbrinIO>(nullptr));
        Records.back()->ParamsFromFile(File);
        Records.back()->Params().EXIF_Artist = "x";
    }
    int64_t Written = 0, Failed = 0;
    for (auto _ : State) {
        for (size_t i = 0; i < Records.size(); ++i) Failed += !Records[i]->InjectJpegEXIF(Folder().Files[i]);
        Written += int64_t(Records.size());
    }
    if (Failed) State.SkipWithError("some files were not written");
    State.counters["files/s"] = benchmark::Counter(double(Written), benchmark::Counter::kIsRate);
}

// Runs Command (a tool's run over the whole folder) once per iteration; with Fsync, every file is
// then flushed to disk, one fsync each, as InjectJpegEXIF does for the file it writes.
void ToolOverAll(benchmark::State& State, const char* Tool, const std::string& Command, bool Fsync = false) {
    if (!Folder().Error.empty()) {
        State.SkipWithError(Folder().Error.c_str());
        return;
    }
    if (std::system(("command -v " + std::string(Tool) + " > /dev/null 2>&1").c_str()) != 0) {
        State.SkipWithError((std::string(Tool) + " is not installed").c_str());
        return;
    }
    int64_t Written = 0;
    for (auto _ : State) {
        benchmark::DoNotOptimize(std::system(Command.c_str()));
        if (Fsync)
            for (const std::string& File : Folder().Files) {
                const int Fd = ::open(File.c_str(), O_RDONLY);
                if (Fd >= 0) {
                    ::fsync(Fd);
                    ::close(Fd);
                }
            }
        Written += int64_t(Folder().Files.size());
    }
    State.counters["files/s"] = benchmark::Counter(double(Written), benchmark::Counter::kIsRate);
}

void Exiv2All(benchmark::State& State) {
    ToolOverAll(State, "exiv2",
                "cd '" + Folder().Dir.string() + "' && exiv2 -q -M'set Exif.Image.Artist x' mo *.jpg > /dev/null 2>&1");
}

void Exiv2FsyncAll(benchmark::State& State) {
    ToolOverAll(State, "exiv2",
                "cd '" + Folder().Dir.string() + "' && exiv2 -q -M'set Exif.Image.Artist x' mo *.jpg > /dev/null 2>&1",
                /*Fsync=*/true);
}

void ExiftoolAll(benchmark::State& State) {
    ToolOverAll(State, "exiftool",
                "exiftool -q -q -overwrite_original -Artist=x '" + Folder().Dir.string() + "' > /dev/null 2>&1");
}

}  // namespace

BENCHMARK(InjectJpegEXIFAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(Exiv2All)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(Exiv2FsyncAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(ExiftoolAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
