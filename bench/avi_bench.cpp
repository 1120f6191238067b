// Reading every frame of a 300-frame 640 x 480 motion-JPEG AVI file, next to ffmpeg decoding the
// same file with one thread and no output (`ffmpeg -threads 1 -i x.avi -f null -`). Ours is timed
// in the process (open the file, load each frame in order into the working bitmap) and as a whole
// process (`qmread frames`) beside ffmpeg's process. The file is made at start by ffmpeg:
//   ffmpeg -f lavfi -i testsrc=size=640x480:rate=25 -frames:v 300 -c:v mjpeg -q:v 3 x.avi
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bench/benchsupport.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/io/velbrinio.h"

namespace {

struct BenchFile {
    qmbench::TempFolder Dir{"avi_bench"};
    std::string File = (Dir.Path() / "x.avi").string();
    bool Ok = Make();

    bool Make() const {
        const std::string Command =
            "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=640x480:rate=25 "
            "-frames:v 300 -c:v mjpeg -q:v 3 '" +
            File + "'";
        return std::system(Command.c_str()) == 0;
    }
};

const BenchFile& File() {
    static BenchFile f;
    return f;
}

void BM_LoadFromAVI_AllFrames(benchmark::State& State) {
    if (!File().Ok) return State.SkipWithError("could not make the test file (ffmpeg)");
    for (auto _ : State) {
        velbrin::TVelbrinIO IO(nullptr);
        const int32_t Count = IO.OpenAVIFile(File().File);
        for (int32_t k = 0; k < Count; ++k) IO.LoadFromAVI(k);
        if (Count != 300 || IO.AbortRequested) State.SkipWithError("the frames could not be read");
        benchmark::DoNotOptimize(IO.GetVLBitmap()->GetScanLine(0));
    }
    State.counters["frames_per_s"] =
        benchmark::Counter(300.0 * double(State.iterations()), benchmark::Counter::kIsRate);
}

void BM_AllFrames_AgainstFfmpeg(benchmark::State& State) {
    if (!File().Ok) return State.SkipWithError("could not make the test file (ffmpeg)");
    qmbench::OursAgainstPeer(State, qmbench::OurCommand() + " frames '" + File().File + "'",
                             "ffmpeg -nostdin -v error -threads 1 -i '" + File().File + "' -f null -");
}

BENCHMARK(BM_LoadFromAVI_AllFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllFrames_AgainstFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
