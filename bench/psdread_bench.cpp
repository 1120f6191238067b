// Reading a 4000 x 3000 PSD with three layers next to ImageMagick on the same file (the process
// timed as a whole, start-up included; ImageMagick decodes the merged image and every layer).
// The file is written at start by our writer: three full-size RGB layers from plasma pictures
// (convert -size 4000x3000 -seed N plasma:fractal), the middle one with transparency.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vllayer.h"
#include "imaging/formats/psd/psdread.h"
#include "imaging/formats/psd/psdwrite.h"
#include "imaging/metadata/vlioparams.h"
#include "platform/rtl/streams.h"

namespace {

using namespace velbrin;

// A plasma picture as a vl24RGB bitmap (read from ImageMagick's PPM output).
bool Plasma(TVLBitmap& B, int32_t Seed, const std::string& Dir) {
    // The seed is part of the file name, so the pictures for seeds 1 to 3 lie side by side in Dir;
    // the quotes around the path keep a folder name with spaces in one piece.
    const std::string Ppm = Dir + "/p" + std::to_string(Seed) + ".ppm";
    if (std::system(("convert -size 4000x3000 -seed " + std::to_string(Seed) + " plasma:fractal -depth 8 '" + Ppm + "'")
                        .c_str()) != 0)
        return false;
    plat::TFileStream S(Ppm, plat::fmOpenRead);
    std::vector<uint8_t> All(size_t(S.Size()));
    S.ReadBuffer(All.data(), int64_t(All.size()));
    // A count of bytes, not pixels: 4000 * 3000 * 3 = 36,000,000.
    const size_t Pixels = size_t(4000) * 3000 * 3;
    if (All.size() < Pixels) return false;
    // The samples are the last 36,000,000 bytes of the file, so the header in front is skipped
    // without being parsed. The size check above must come first, or the subtraction would wrap
    // round on a short file.
    const uint8_t* p = All.data() + (All.size() - Pixels);
    B.Allocate(4000, 3000, vl24RGB);
    for (int32_t y = 0; y < 3000; ++y) {
        uint8_t* Row = B.GetScanLine(y);
        // PPM stores red, green, blue; the bitmap row wants blue first, so the outer two samples
        // change places.
        for (int32_t x = 0; x < 4000; ++x, p += 3)
            Row[ptrdiff_t(x) * 3] = p[2], Row[ptrdiff_t(x) * 3 + 1] = p[1], Row[ptrdiff_t(x) * 3 + 2] = p[0];
    }
    return true;
}

// Builds the test file in its constructor and deletes the folder in its destructor. A return
// halfway leaves Ok false, and the destructor still clears what was written by then.
struct BenchFile {
    std::filesystem::path Dir;
    std::string Path;
    bool Ok = false;
    BenchFile() {
        // The process id keeps two runs at the same time out of each other's folder.
        Dir = std::filesystem::temp_directory_path() / ("psdread_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(Dir);
        Path = (Dir / "big.psd").string();
        VLDefMinFileSize = 1 << 30;
        TVLLayerList Layers;
        std::vector<TVLLayer*> List;
        for (int32_t i = 0; i < 3; ++i) {
            Layers.push_back(std::make_unique<TVLLayer>(nullptr, false, nullptr));
            if (!Plasma(*Layers.back()->Bitmap, i + 1, Dir.string())) return;
            Layers.back()->Name = "Layer " + std::to_string(i);
            // List only borrows the pointers; Layers owns the objects, which stay where they are
            // when the vector grows.
            List.push_back(Layers.back().get());
        }
        TVLBitmap* Mid = Layers[1]->Bitmap;
        // Diagonal bands 32 pixels wide, from 0 at the top left to (3999 + 2999) >> 5 = 218 at the
        // bottom right, so no pixel of this layer is fully opaque.
        for (int32_t y = 0; y < 3000; ++y)
            for (int32_t x = 0; x < 4000; ++x) Mid->GetAlphaChannel()->GetScanLine(y)[x] = uint8_t((x + y) >> 5);
        TIOParamsVals Params(nullptr);
        std::atomic<bool> Abort{false};
        TProgressRec Progress;
        Progress.AbortFlag = &Abort;
        plat::TFileStream Out(Path, plat::fmCreate);
        // The top layer's picture doubles as the merged image; nothing is composited here.
        VLWritePSD(Out, Params, Progress, *Layers[2]->Bitmap, List);
        Ok = !Abort.load();
    }
    ~BenchFile() {
        std::error_code e;
        std::filesystem::remove_all(Dir, e);
    }
};

// Made on the first call and shared by the benchmarks. They check Ok before their timed loop, so
// making the file is not counted.
const BenchFile& File() {
    static BenchFile f;
    return f;
}

// Layers: the three layers (the merged image is then not read); otherwise the merged image only.
void Ours(benchmark::State& State, bool Layers) {
    if (!File().Ok) {
        State.SkipWithError("could not make the test file");
        return;
    }
    VLDefMinFileSize = 1 << 30;
    for (auto _ : State) {
        // Opening the file and creating and freeing the bitmaps belong to the timed work.
        plat::TFileStream Stream(File().Path, plat::fmOpenRead);
        TVLBitmap Bitmap;
        TIOParamsVals Params(nullptr);
        Params.IsNativePixelFormat = true;
        std::atomic<bool> Abort{false};
        TProgressRec Progress;
        Progress.AbortFlag = &Abort;
        TVLLayerList List;
        VLReadPSD(Stream, &Bitmap, Params, Progress, Layers, &List);
        if (Abort.load() || (Layers && List.size() != 3)) State.SkipWithError("reading failed");
        benchmark::DoNotOptimize(List.data());
    }
}

void Magick(benchmark::State& State, const std::string& Which) {
    if (!File().Ok) {
        State.SkipWithError("could not make the test file");
        return;
    }
    // Which goes inside the quotes, giving 'big.psd[0]' for the merged image alone, so the shell
    // does not take the brackets for a pattern.
    const std::string Command = "convert '" + File().Path + Which + "' null: 2>/dev/null";
    for (auto _ : State)
        if (std::system(Command.c_str()) != 0) State.SkipWithError("convert failed");
}

void BM_VLReadPSD_ThreeLayers(benchmark::State& State) { Ours(State, true); }
void BM_VLReadPSD_MergedOnly(benchmark::State& State) { Ours(State, false); }
void BM_ImageMagick_MergedAndLayers(benchmark::State& State) { Magick(State, ""); }
void BM_ImageMagick_MergedOnly(benchmark::State& State) { Magick(State, "[0]"); }

// Wall-clock time, because the work of convert happens in a child process and would hardly show in
// this process's own processor time.
BENCHMARK(BM_VLReadPSD_ThreeLayers)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VLReadPSD_MergedOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImageMagick_MergedAndLayers)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImageMagick_MergedOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
