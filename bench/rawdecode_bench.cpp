// Decoding a synthetic 12-megapixel camera RAW file at full and half size next to dcraw on the
// same file (`dcraw -c -q 0 -o 0 -w`, with -h for half size; the process timed as a whole,
// start-up included). The file is a Canon CRW of 4032 x 3008 entropy-coded photosites (a sensor
// size no camera row names, so both decoders take the size from the file), made at start by the
// tests' generator. Ours is timed in the process (warm) and, like with like, as a whole process
// (qmread raw, writing the picture as a PPM file as dcraw does) alternated with dcraw. The colour
// stage alone on a 4000 x 3000 mosaic is timed too.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/benchsupport.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/formats/raw/rawcontext.h"
#include "imaging/formats/raw/rawdevelop.h"
#include "imaging/formats/raw/rawreader.h"
#include "imaging/metadata/vlioparams.h"
#include "platform/rtl/streams.h"
#include "tests/imaging/formats/raw/crwsynth.h"

namespace {

using namespace velbrin;

// A smooth scene value of colour c at (Row, Col), 12 bits.
uint32_t Scene(int Row, int Col, int c) {
    const double v = 0.5 + 0.4 * std::sin(Row * 0.003 + c * 2.1) * std::cos(Col * 0.002 + c);
    return uint32_t(v * 4000);
}

struct BenchFile {
    std::filesystem::path Dir;
    std::string Path;
    BenchFile() {
        Dir = std::filesystem::temp_directory_path() / ("rawdecode_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(Dir);
        Path = (Dir / "big.crw").string();
        const std::vector<uint8_t> F = qmsynth::SyntheticCrw(4032, 3008, "Canon EOS Bench");
        plat::TFileStream S(Path, plat::fmCreate);
        S.WriteBuffer(F.data(), int64_t(F.size()));
    }
    ~BenchFile() {
        std::error_code E;
        std::filesystem::remove_all(Dir, E);
    }
};

BenchFile& File() {
    static BenchFile F;
    return F;
}

void Ours(benchmark::State& State, bool Half) {
    for (auto _ : State) {
        plat::TFileStream S(File().Path, plat::fmOpenRead);
        TVLBitmap B;
        TIOParamsVals P(nullptr);
        P.RAW_HalfSize = Half;
        P.RAW_UseCameraWB = true;
        std::atomic<bool> Abort{false};
        TProgressRec Pr;
        Pr.AbortFlag = &Abort;
        VLReadCameraRAWStream(S, B, P, Pr, false);
        if (Abort) State.SkipWithError("decode failed");
        benchmark::DoNotOptimize(B.GetScanLine(0));
    }
}

void Dcraw(benchmark::State& State, bool Half) {
    if (std::system("command -v dcraw >/dev/null 2>&1") != 0) {
        State.SkipWithError("dcraw missing");
        return;
    }
    const std::string Cmd =
        std::string("dcraw -c -q 0 -o 0 -w ") + (Half ? "-h " : "") + "'" + File().Path + "' >/dev/null";
    for (auto _ : State)
        if (std::system(Cmd.c_str()) != 0) State.SkipWithError("dcraw failed");
}

// Both write the developed picture as a PPM file beside the RAW file.
void Processes(benchmark::State& State, bool Half) {
    if (std::system("command -v dcraw >/dev/null 2>&1") != 0) return State.SkipWithError("dcraw missing");
    const std::string Quoted = "'" + File().Path + "'";
    const std::string Ours = "'" + (File().Dir / "ours.ppm").string() + "'";
    const std::string Peer = "'" + (File().Dir / "dcraw.ppm").string() + "'";
    qmbench::OursAgainstPeer(State, qmbench::OurCommand() + (Half ? " raw half " : " raw full ") + Quoted + " " + Ours,
                             std::string("dcraw -c -q 0 -o 0 -w ") + (Half ? "-h " : "") + Quoted + " >" + Peer);
}

void BM_RawProcessesFull(benchmark::State& State) { Processes(State, false); }
void BM_RawProcessesHalf(benchmark::State& State) { Processes(State, true); }

void BM_RawOursFull(benchmark::State& State) { Ours(State, false); }
void BM_RawOursHalf(benchmark::State& State) { Ours(State, true); }
void BM_RawDcrawFull(benchmark::State& State) { Dcraw(State, false); }
void BM_RawDcrawHalf(benchmark::State& State) { Dcraw(State, true); }

// The colour stage alone on a 4000 x 3000 mosaic.
void BM_RawDevelop12MP(benchmark::State& State) {
    const int32_t W = 4000, H = 3000;
    const TVLRawImage Mosaic(size_t(W) * H);
    for (auto _ : State) {
        State.PauseTiming();
        TVLRawContext Ctx;
        Ctx.Width = Ctx.CellColumns = W;
        Ctx.Height = Ctx.CellRows = H;
        Ctx.CfaPattern = 0x94949494;
        Ctx.UseCameraWB = 1;
        Ctx.Image = Mosaic;
        for (int32_t r = 0; r < H; r++)
            for (int32_t c = 0; c < W; c++)
                Ctx.Image[size_t(r) * W + c][size_t(Ctx.FC(r, c))] = uint16_t(Scene(r, c, Ctx.FC(r, c)) << 2);
        TVLBitmap B;
        State.ResumeTiming();
        VLRawDevelop(Ctx, B, false);
        benchmark::DoNotOptimize(B.GetScanLine(0));
    }
}

BENCHMARK(BM_RawOursFull)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawDcrawFull)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawOursHalf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawDcrawHalf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawProcessesFull)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(15);
BENCHMARK(BM_RawProcessesHalf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(15);
BENCHMARK(BM_RawDevelop12MP)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
