// "Save Changes" of the EXIF block into 1,000 camera pictures with InjectJpegEXIF, next to
// exiftool -overwrite_original -Artist=x over the same files (one process run over all files,
// start-up included), measured in one run. The files are made at start in a temporary folder from
// copies of the camera sample pictures; every benchmark is skipped without them. Rates are
// reported as files per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "imaging/io/velbrinio.h"

namespace {

namespace fs = std::filesystem;
using namespace velbrin;

constexpr int FileCount = 1000;

struct BenchFolder {
    fs::path Dir;
    std::vector<std::string> Files;
    std::string Error;
    BenchFolder() {
        const char* Src = std::getenv("QM_SOURCE_DIR");
        const fs::path Samples = fs::path(Src ? Src : ".") / ".." / "shared" / "fixtures" / "images" / "jpeg" / "camera";
        std::vector<fs::path> Camera;
        std::error_code E;
        for (const auto& Entry : fs::directory_iterator(Samples, E))
            if (Entry.is_regular_file()) Camera.push_back(Entry.path());
        if (Camera.empty()) {
            Error = "camera sample pictures are absent (set QM_SOURCE_DIR to the source folder)";
            return;
        }
        Dir = fs::temp_directory_path() / ("injectexif_bench_" + std::to_string(::getpid()));
        fs::create_directories(Dir);
        for (int i = 0; i < FileCount; ++i) {
            const fs::path& From = Camera[size_t(i) % Camera.size()];
            const fs::path To = Dir / (std::to_string(i) + "_" + From.filename().string());
            fs::copy_file(From, To, fs::copy_options::overwrite_existing);
            Files.push_back(To.string());
        }
    }
    ~BenchFolder() {
        std::error_code E;
        if (!Dir.empty()) fs::remove_all(Dir, E);
    }
};

const BenchFolder& Folder() {
    static BenchFolder F;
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

void ExiftoolAll(benchmark::State& State) {
    if (!Folder().Error.empty()) {
        State.SkipWithError(Folder().Error.c_str());
        return;
    }
    if (std::system("command -v exiftool > /dev/null 2>&1") != 0) {
        State.SkipWithError("exiftool is not installed");
        return;
    }
    const std::string Command = "exiftool -q -q -overwrite_original -Artist=x '" + Folder().Dir.string() + "' > /dev/null 2>&1";
    int64_t Written = 0;
    for (auto _ : State) {
        benchmark::DoNotOptimize(std::system(Command.c_str()));
        Written += int64_t(Folder().Files.size());
    }
    State.counters["files/s"] = benchmark::Counter(double(Written), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(InjectJpegEXIFAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(ExiftoolAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
