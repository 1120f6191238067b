// Lossless transforms next to jpegtran on equal work. Ours always drops the partial edge blocks
// that a turn or a mirror cannot move, so jpegtran runs with -trim; with every segment copied
// (-copy all) and no EXIF refresh on our side the two write the same bytes, which each benchmark
// checks before it times anything (OutputsDiffer): a difference ends it with an error and makes
// the run's exit status 1. The one difference accepted is jpegtran's: when the EXIF block is the
// file's first segment and the picture's size changed, it rewrites the size stored there
// (ExifImageWidth and ExifImageHeight), while our copy of the segments leaves every byte as it
// was (our EXIF refresh, not asked for here, sets the size and more).
//
// In this process: quarter turns of 100 camera pictures with the I/O component's file form, the
// short form (which also refreshes the EXIF block: orientation, thumbnail, size) and the turn
// with every segment copied and no refresh, which is jpegtran's work; next to jpegtran -rotate 90
// -trim -copy all over the same files (one process per file, as it takes one file per run).
// Rates are files per second.
//
// TransformProcesses: whole processes in turn (qmbench::OursAgainstPeer), `qmread transform` against
// jpegtran -trim -copy all, both writing into their own folder in /dev/shm: a quarter turn
// (-rotate 90), a horizontal flip (-flip horizontal) and a cut (-crop WxH+X+Y) of one 24 MP
// picture, and of the 100 camera pictures with one process per file for both (a shell loop over
// the folder). The cut rectangles lie on whole iMCUs of every sampling (multiples of 16), where
// our cut and jpegtran's agree: ours takes whole iMCUs from the one at or before the corner,
// jpegtran trims its result to the size asked. The 24 MP picture is made at start from a camera
// sample:
//   convert Nikon_COOLPIX_P6000_gps.jpg -resize '6000x4000!' -attenuate 0.6 +noise Gaussian
//           -quality 92 big24.jpg
// (about 12.7 MB; its EXIF block, maker note and thumbnail come along).
//
// IntoMemoryOrFile: the same three transforms of the 24 MP picture in this process into a new
// memory stream against into a new file (in the temporary folder), in turn; the memory stream's
// bytes are checked equal to the file's first.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/benchsupport.h"
#include "bench/camerafolder.h"
#include "imaging/io/velbrinio.h"
#include "platform/rtl/streams.h"

namespace {

namespace fs = std::filesystem;
using namespace velbrin;

constexpr int FileCount = 100;

const qmbench::CameraFolder& Folder() {
    static qmbench::CameraFolder F("losslessrotate_bench", FileCount);
    return F;
}

// The folders the in-process results go to (ours and jpegtran's apart, to compare them), removed
// at exit.
struct OutFolder {
    fs::path Dir, Ours, Peer;
    OutFolder() {
        Dir = fs::temp_directory_path() / ("losslessrotate_out_" + std::to_string(::getpid()));
        Ours = Dir / "ours";
        Peer = Dir / "peer";
        fs::create_directories(Ours);
        fs::create_directories(Peer);
    }
    ~OutFolder() {
        std::error_code E;
        fs::remove_all(Dir, E);
    }
};

const OutFolder& Out() {
    static OutFolder O;
    return O;
}

std::string FileBytes(const fs::path& File) {
    std::ifstream In(File, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

// The range of the first segment after the start of image when it is an EXIF APP1, else {0, 0}.
std::pair<size_t, size_t> FirstEXIFSegment(const std::string& Jpeg) {
    if (Jpeg.size() < 12 || uint8_t(Jpeg[2]) != 0xFF || uint8_t(Jpeg[3]) != 0xE1 ||
        Jpeg.compare(6, 6, std::string("Exif\0\0", 6)) != 0)
        return {0, 0};
    const size_t Length = size_t(uint8_t(Jpeg[4])) << 8 | uint8_t(Jpeg[5]);
    return {2, 4 + Length};
}

// Why our result and jpegtran's differ, or empty when they hold the same bytes. Accepted: at most
// 8 bytes (the two size values) differing inside a first segment that is an EXIF APP1 at the same
// place and of the same length in both; Rewrites counts such files.
std::string OutputsDiffer(const fs::path& Ours, const fs::path& Peer, int& Rewrites) {
    const std::string A = FileBytes(Ours), B = FileBytes(Peer);
    if (A.empty() || B.empty()) return "no output to compare: " + (A.empty() ? Ours : Peer).string();
    if (A == B) return {};
    const std::string Where = Ours.string() + " and " + Peer.string();
    if (A.size() != B.size())
        return Where + " differ in size (" + std::to_string(A.size()) + " and " + std::to_string(B.size()) + " bytes)";
    const auto Exif = FirstEXIFSegment(A);
    int InExif = 0;
    for (size_t k = 0; k < A.size(); ++k) {
        if (A[k] == B[k]) continue;
        if (k < Exif.first || k >= Exif.second || FirstEXIFSegment(B) != Exif)
            return Where + " differ at byte " + std::to_string(k);
        ++InExif;
    }
    if (InExif > 8) return Where + " differ in " + std::to_string(InExif) + " bytes of the EXIF block";
    ++Rewrites;
    return {};
}

// Compares ours and jpegtran's result of every camera file in the two folders; false after Fail.
bool CameraOutputsAgree(benchmark::State& State, const fs::path& Ours, const fs::path& Peer) {
    int Rewrites = 0;
    for (const std::string& File : Folder().Files) {
        const fs::path Name = fs::path(File).filename();
        const std::string Why = OutputsDiffer(Ours / Name, Peer / Name, Rewrites);
        if (!Why.empty()) {
            qmbench::Fail(State, "not equal work: " + Why);
            return false;
        }
    }
    State.counters["exif_size_rewritten"] = Rewrites;
    return true;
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
            const std::string To = (Out().Ours / fs::path(File).filename()).string();
            const bool Ok = ShortForm ? IO.JpegLosslessTransform(File, To, jtRotate90)
                                      : IO.JpegLosslessTransform(File, To, jtRotate90, false, jcCopyAll, {}, false);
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
                                "' && for f in *.jpg; do jpegtran -rotate 90 -trim -copy all -outfile '" +
                                Out().Peer.string() + "'/\"$f\" \"$f\" || exit 1; done";
    // The same work as RotateCopyAll: its result, made here once, must be jpegtran's.
    TVelbrinIO IO(nullptr);
    for (const std::string& File : Folder().Files)
        if (!IO.JpegLosslessTransform(File, (Out().Ours / fs::path(File).filename()).string(), jtRotate90, false,
                                      jcCopyAll, {}, false))
            return qmbench::Fail(State, "our quarter turn failed: " + File);
    if (std::system(Command.c_str()) != 0) return State.SkipWithError("jpegtran failed");
    if (!CameraOutputsAgree(State, Out().Ours, Out().Peer)) return;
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

// One transform, 0 quarter turn, 1 flip, 2 cut, as ours and jpegtran's options and as the I/O
// component's arguments. The cut of the camera pictures fits the smallest of them (59 x 100).
struct TransformArgs {
    std::string Ours, Peer;
    TVLJpegTransform Transform;
    plat::TRect Cut;
};
TransformArgs ArgsOf(int64_t Kind, bool Big) {
    const int W = Big ? 3024 : 32, H = Big ? 2000 : 32, X = Big ? 992 : 16, Y = Big ? 992 : 16;
    const std::string Crop =
        std::to_string(W) + "x" + std::to_string(H) + "+" + std::to_string(X) + "+" + std::to_string(Y);
    switch (Kind) {
        case 0: return {"rotate90", "-rotate 90", jtRotate90, {}};
        case 1: return {"flip", "-flip horizontal", jtHorizFlip, {}};
        default: return {"crop=" + Crop, "-crop " + Crop, jtCut, {X, Y, X + W - 1, Y + H - 1}};
    }
}

// Runs Ours and Peer once each; false after a failure or when the results in OursDir and PeerDir
// differ (for the camera pictures, or else the one file Name).
bool SameWork(benchmark::State& State, const std::string& Ours, const std::string& Peer, const fs::path& OursDir,
              const fs::path& PeerDir, const std::string& Name) {
    if (std::system(Ours.c_str()) != 0) {
        qmbench::Fail(State, "failed: " + Ours);
        return false;
    }
    if (std::system(Peer.c_str()) != 0) {
        State.SkipWithError(("failed: " + Peer).c_str());
        return false;
    }
    if (Name.empty()) return CameraOutputsAgree(State, OursDir, PeerDir);
    int Rewrites = 0;
    const std::string Why = OutputsDiffer(OursDir / Name, PeerDir / Name, Rewrites);
    if (!Why.empty()) {
        qmbench::Fail(State, "not equal work: " + Why);
        return false;
    }
    State.counters["exif_size_rewritten"] = Rewrites;
    return true;
}

void TransformBigProcesses(benchmark::State& State) {
    const ProcessFiles& P = Processes();
    if (!P.Error.empty()) {
        State.SkipWithError(P.Error.c_str());
        return;
    }
    const TransformArgs A = ArgsOf(State.range(0), true);
    const std::string Ours =
        qmbench::OurCommand() + " transform " + A.Ours + " '" + P.Big + "' '" + (P.Ours / "big24.jpg").string() + "'";
    const std::string Peer =
        "jpegtran -trim -copy all " + A.Peer + " -outfile '" + (P.Peer / "big24.jpg").string() + "' '" + P.Big + "'";
    if (!SameWork(State, Ours, Peer, P.Ours, P.Peer, "big24.jpg")) return;
    qmbench::OursAgainstPeer(State, Ours, Peer);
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
    const std::string Ours = In + qmbench::OurCommand() + " transform " + A.Ours + " \"$f\" '" + P.Ours.string() +
                             "'/\"$f\" || exit 1; done";
    const std::string Peer =
        In + "jpegtran -trim -copy all " + A.Peer + " -outfile '" + P.Peer.string() + "'/\"$f\" \"$f\" || exit 1; done";
    if (!SameWork(State, Ours, Peer, P.Ours, P.Peer, "")) return;
    qmbench::OursAgainstPeer(State, Ours, Peer);
}

// Counters as InProcessOursAgainstPeer's, "ours" being the memory stream and "peer" the file.
void IntoMemoryOrFile(benchmark::State& State) {
    const ProcessFiles& P = Processes();
    if (!P.Error.empty()) {
        State.SkipWithError(P.Error.c_str());
        return;
    }
    const TransformArgs A = ArgsOf(State.range(0), true);
    const std::string FileOut = (P.Dir / "inprocess.jpg").string();
    TVelbrinIO IO(nullptr);
    auto IntoMemory = [&](plat::TMemoryStream& Dest) {
        plat::TFileStream Source(P.Big, plat::fmOpenRead);
        return IO.JpegLosslessTransformStream(Source, Dest, A.Transform, false, jcCopyAll, A.Cut, false);
    };
    auto IntoFile = [&] {
        plat::TFileStream Source(P.Big, plat::fmOpenRead);
        plat::TFileStream Dest(FileOut, plat::fmCreate);
        return IO.JpegLosslessTransformStream(Source, Dest, A.Transform, false, jcCopyAll, A.Cut, false);
    };
    {
        plat::TMemoryStream Dest;
        if (!IntoMemory(Dest) || !IntoFile()) return qmbench::Fail(State, "the transform failed: " + IO.AbortReason());
        const std::string Written = FileBytes(FileOut);
        if (Written.size() != size_t(Dest.Size()) ||
            Written.compare(0, Written.size(), static_cast<char*>(Dest.Memory()), size_t(Dest.Size())) != 0)
            return qmbench::Fail(State, "the memory stream's bytes differ from the file's");
    }
    qmbench::InProcessOursAgainstPeer(
        State,
        [&] {
            plat::TMemoryStream Dest;
            const bool Ok = IntoMemory(Dest);
            benchmark::DoNotOptimize(Dest.Memory());
            return Ok;
        },
        IntoFile);
}

}  // namespace

BENCHMARK(TransformBigProcesses)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);
BENCHMARK(TransformCameraProcesses)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);
BENCHMARK(IntoMemoryOrFile)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);
BENCHMARK(RotateWithEXIFRefresh)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(RotateCopyAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(JpegtranRotate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
