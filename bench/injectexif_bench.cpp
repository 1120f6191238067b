// "Save Changes" of the EXIF block into 1,000 camera pictures with InjectJpegEXIF, next to
// exiv2 -M"set Exif.Image.Artist x" mo and exiftool -overwrite_original -Artist=x over the same
// files (one process run over all files, start-up included), measured in one run. Ours flushes
// every file it writes to disk before the rename that replaces the picture; exiv2 is also run with
// each file flushed as it closes it (the qmflushonclose library preloaded into its process), and
// ours as a whole process too (qmread inject, the metadata of each file read first as exiv2 reads
// it), in turn with that exiv2 over a second folder of the same copies. The files are made at
// start in temporary folders from copies of the camera sample pictures; every benchmark is
// skipped without them. Rates are reported as files per second. InjectLargeProcesses does the same
// in turn over ten copies of a 24 MP JPEG each side, in /dev/shm, where the copying of the picture
// data decides.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/benchsupport.h"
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

// The same copies again, written by the peer when both run in turn.
const qmbench::CameraFolder& PeerFolder() {
    static qmbench::CameraFolder F("injectexif_bench_peer");
    return F;
}

// exiv2 with every file it writes flushed to disk as it closes it.
std::string FlushingExiv2() {
    const fs::path Library = fs::path(qmbench::OurCommand()).parent_path() / "libqmflushonclose.so";
    return "LD_PRELOAD='" + Library.string() + "' exiv2";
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

// Runs Command (a tool's run over the whole folder) once per iteration.
void ToolOverAll(benchmark::State& State, const char* Tool, const std::string& Command) {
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
        Written += int64_t(Folder().Files.size());
    }
    State.counters["files/s"] = benchmark::Counter(double(Written), benchmark::Counter::kIsRate);
}

void Exiv2All(benchmark::State& State) {
    ToolOverAll(State, "exiv2",
                "cd '" + Folder().Dir.string() + "' && exiv2 -q -M'set Exif.Image.Artist x' mo *.jpg > /dev/null 2>&1");
}

// The difference from Exiv2All is what the flush of each file costs exiv2.
void Exiv2FlushEachAll(benchmark::State& State) {
    ToolOverAll(State, "exiv2",
                "cd '" + Folder().Dir.string() + "' && " + FlushingExiv2() +
                    " -q -M'set Exif.Image.Artist x' mo *.jpg > /dev/null 2>&1");
}

// Whole processes in turn, each over its own folder: ours (metadata read, then the file replaced)
// against exiv2 flushing each file.
void InjectProcesses(benchmark::State& State) {
    if (!Folder().Error.empty() || !PeerFolder().Error.empty())
        return State.SkipWithError((Folder().Error.empty() ? PeerFolder() : Folder()).Error.c_str());
    if (std::system("command -v exiv2 > /dev/null 2>&1") != 0) return State.SkipWithError("exiv2 is not installed");
    qmbench::OursAgainstPeer(State, "cd '" + Folder().Dir.string() + "' && " + qmbench::OurCommand() + " inject *.jpg",
                             "cd '" + PeerFolder().Dir.string() + "' && " + FlushingExiv2() +
                                 " -q -M'set Exif.Image.Artist x' mo *.jpg > /dev/null 2>&1");
    const double Ms = State.counters["ours_ms"], PeerMs = State.counters["peer_ms"];
    State.counters["ours_files/s"] = Ms > 0 ? FileCount / Ms * 1e3 : 0;
    State.counters["exiv2_files/s"] = PeerMs > 0 ? FileCount / PeerMs * 1e3 : 0;
}

// Ten copies each side of a 24 MP JPEG made from a camera sample (ImageMagick's noise over it),
// in /dev/shm, removed at exit; Error tells why there are none.
struct LargeFolders {
    static constexpr int Count = 10;
    fs::path Ours, Peer;
    std::string Error;
    LargeFolders() {
        const std::string Tag = std::to_string(::getpid());
        Ours = fs::path("/dev/shm") / ("injectexif_large_ours_" + Tag);
        Peer = fs::path("/dev/shm") / ("injectexif_large_peer_" + Tag);
        std::error_code E;
        fs::create_directories(Ours, E);
        fs::create_directories(Peer, E);
        if (E) {
            Error = "cannot make the folders in /dev/shm";
            return;
        }
        const char* Src = std::getenv("QM_SOURCE_DIR");
        const fs::path Sample = fs::path(Src ? Src : ".") / ".." / "shared" / "fixtures" / "images" / "jpeg" /
                                "camera" / "Nikon_COOLPIX_P6000_gps.jpg";
        const fs::path Big = Ours / "big.jpg";
        if (!fs::exists(Sample)) {
            Error = "camera sample pictures are absent (set QM_SOURCE_DIR to the source folder)";
            return;
        }
        if (std::system(("convert '" + Sample.string() +
                         "' -resize '6000x4000!' -attenuate 0.6 +noise Gaussian -quality 92 '" + Big.string() + "'")
                            .c_str()) != 0) {
            Error = "could not make the 24 MP picture (ImageMagick convert)";
            return;
        }
        for (int i = 0; i < Count; ++i)
            for (const fs::path& Dir : {Ours, Peer}) fs::copy_file(Big, Dir / (std::to_string(i) + ".jpg"), E);
        fs::remove(Big, E);
        if (E) Error = "could not copy the 24 MP picture";
    }
    ~LargeFolders() {
        std::error_code E;
        fs::remove_all(Ours, E);
        fs::remove_all(Peer, E);
    }
};

const LargeFolders& Large() {
    static LargeFolders F;
    return F;
}

// Whole processes in turn over ten 24 MP pictures each: ours against exiv2 flushing each file.
void InjectLargeProcesses(benchmark::State& State) {
    if (!Large().Error.empty()) return State.SkipWithError(Large().Error.c_str());
    if (std::system("command -v exiv2 > /dev/null 2>&1") != 0) return State.SkipWithError("exiv2 is not installed");
    qmbench::OursAgainstPeer(State, "cd '" + Large().Ours.string() + "' && " + qmbench::OurCommand() + " inject *.jpg",
                             "cd '" + Large().Peer.string() + "' && " + FlushingExiv2() +
                                 " -q -M'set Exif.Image.Artist x' mo *.jpg > /dev/null 2>&1");
}

void ExiftoolAll(benchmark::State& State) {
    ToolOverAll(State, "exiftool",
                "exiftool -q -q -overwrite_original -Artist=x '" + Folder().Dir.string() + "' > /dev/null 2>&1");
}

}  // namespace

BENCHMARK(InjectJpegEXIFAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(Exiv2All)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(Exiv2FlushEachAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(InjectProcesses)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(InjectLargeProcesses)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);
BENCHMARK(ExiftoolAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
