// Lossless quarter turns of 100 camera pictures with the I/O component's file form, next to
// jpegtran -rotate 90 -copy all over the same files (one jpegtran process per file, as it takes
// one file per run). Ours is measured twice: the short form, which also refreshes the EXIF block
// (orientation, thumbnail), and the same turn with every segment copied and no refresh, which is
// the work jpegtran does. Results go to a second temporary folder. Rates are files per second.
//
// TransformProcesses: whole processes in turn (qmbench::OursAgainstPeer), `qmread transform` against
// jpegtran with `-copy all`, both writing into their own folder in /dev/shm: a quarter turn
// (-rotate 90), a horizontal flip (-flip horizontal) and a cut (-crop WxH+X+Y; ours cuts whole
// blocks from the block at or before the corner, jpegtran trims its result to the size asked)
// of one 24 MP picture, and of the 100 camera pictures with one process per file for both (a
// shell loop over the folder). The 24 MP picture is made at start from a camera sample:
//   convert Nikon_COOLPIX_P6000_gps.jpg -resize '6000x4000!' -attenuate 0.6 +noise Gaussian
//           -quality 92 big24.jpg
// (about 12.7 MB; its EXIF block, maker note and thumbnail come along).
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/benchsupport.h"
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
            const bool Ok =
                ShortForm ? IO.JpegLosslessTransform(File, Out().For(File), jtRotate90)
                          : IO.JpegLosslessTransform(File, Out().For(File), jtRotate90, false, jcCopyAll, {}, false);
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

// The 24 MP picture and the folders in /dev/shm the processes write into, removed at exit.
struct ProcessFiles {
    fs::path Dir, Ours, Peer;
    std::string Big;
    std::string Error;
    ProcessFiles() {
        const std::string Tag = std::to_string(::getpid());
        Dir = fs::temp_directory_path() / ("losslessrotate_big_" + Tag);
        Ours = fs::path("/dev/shm") / ("losslessrotate_ours_" + Tag);
        Peer = fs::path("/dev/shm") / ("losslessrotate_peer_" + Tag);
        std::error_code E;
        fs::create_directories(Dir, E);
        fs::create_directories(Ours, E);
        fs::create_directories(Peer, E);
        if (E) {
            Error = "cannot make the output folders in /dev/shm";
            return;
        }
        const char* Src = std::getenv("QM_SOURCE_DIR");
        const fs::path Sample = fs::path(Src ? Src : ".") / ".." / "shared" / "fixtures" / "images" / "jpeg" /
                                "camera" / "Nikon_COOLPIX_P6000_gps.jpg";
        Big = (Dir / "big24.jpg").string();
        if (!fs::exists(Sample))
            Error = "camera sample pictures are absent (set QM_SOURCE_DIR to the source folder)";
        else if (std::system(("convert '" + Sample.string() +
                              "' -resize '6000x4000!' -attenuate 0.6 +noise Gaussian -quality 92 '" + Big + "'")
                                 .c_str()) != 0)
            Error = "could not make the 24 MP picture (ImageMagick convert)";
        else if (std::system("command -v jpegtran > /dev/null 2>&1") != 0)
            Error = "jpegtran is not installed";
    }
    ~ProcessFiles() {
        std::error_code E;
        fs::remove_all(Dir, E);
        fs::remove_all(Ours, E);
        fs::remove_all(Peer, E);
    }
};

const ProcessFiles& Processes() {
    static ProcessFiles P;
    return P;
}

// Ours and jpegtran's options for one transform: 0 quarter turn, 1 flip, 2 cut; the cut of the
// camera pictures fits the smallest of them (59 x 100).
struct TransformArgs {
    std::string Ours, Peer;
};
TransformArgs ArgsOf(int64_t Kind, bool Big) {
    const std::string Crop = Big ? "3000x2000+1001+999" : "50x40+3+5";
    switch (Kind) {
        case 0: return {"rotate90", "-rotate 90"};
        case 1: return {"flip", "-flip horizontal"};
        default: return {"crop=" + Crop, "-crop " + Crop};
    }
}

void TransformBigProcesses(benchmark::State& State) {
    const ProcessFiles& P = Processes();
    if (!P.Error.empty()) {
        State.SkipWithError(P.Error.c_str());
        return;
    }
    const TransformArgs A = ArgsOf(State.range(0), true);
    qmbench::OursAgainstPeer(
        State,
        qmbench::OurCommand() + " transform " + A.Ours + " '" + P.Big + "' '" + (P.Ours / "big24.jpg").string() + "'",
        "jpegtran -copy all " + A.Peer + " -outfile '" + (P.Peer / "big24.jpg").string() + "' '" + P.Big + "'");
}

void TransformCameraProcesses(benchmark::State& State) {
    const ProcessFiles& P = Processes();
    const std::string& Error = !Folder().Error.empty() ? Folder().Error : P.Error;
    if (!Error.empty()) {
        State.SkipWithError(Error.c_str());
        return;
    }
    const TransformArgs A = ArgsOf(State.range(0), false);
    const std::string In = "cd '" + Folder().Dir.string() + "' && for f in *.jpg; do ";
    qmbench::OursAgainstPeer(
        State,
        In + qmbench::OurCommand() + " transform " + A.Ours + " \"$f\" '" + P.Ours.string() +
            "'/\"$f\" || exit 1; done",
        In + "jpegtran -copy all " + A.Peer + " -outfile '" + P.Peer.string() + "'/\"$f\" \"$f\" || exit 1; done");
}

}  // namespace

BENCHMARK(TransformBigProcesses)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);
BENCHMARK(TransformCameraProcesses)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);
BENCHMARK(RotateWithEXIFRefresh)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(RotateCopyAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(JpegtranRotate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
