// Rotating a 6000 x 4000 24-bit picture by 17 degrees with each sampler, next to ImageMagick's
// -rotate on the same picture, single-threaded. The picture (red rises to the right, green
// downwards, blue is the low byte of x xor y) is written as a PPM and turned into ImageMagick's
// memory-mapped cache format once, so that ImageMagick's run spends next to nothing on reading;
// BM_ImageMagickLoadOnly measures what it still spends on loading and starting, to subtract.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/benchsupport.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/proc/vlrotate.h"
#include "imaging/proc/vlrotateaa.h"

namespace {

using namespace velbrin;

constexpr int32_t kWidth = 6000, kHeight = 4000;
constexpr double kAngle = 17;
constexpr const char* kMagick = "/usr/bin/convert-im6.q16";

uint8_t Red(int32_t x) { return static_cast<uint8_t>(x * 255 / kWidth); }
uint8_t Green(int32_t y) { return static_cast<uint8_t>(y * 255 / kHeight); }
uint8_t Blue(int32_t x, int32_t y) { return static_cast<uint8_t>((x ^ y) & 255); }

const TVLBitmap& Picture() {
    static const std::unique_ptr<TVLBitmap> picture = [] {
        VLDefMinFileSize = 1 << 30;  // keep the bitmaps in memory
        auto b = std::make_unique<TVLBitmap>(kWidth, kHeight, vl24RGB);
        for (int32_t y = 0; y < kHeight; ++y) {
            uint8_t* row = b->GetScanLine(y);
            for (int32_t x = 0; x < kWidth; ++x) {
                row[3 * x + 0] = Blue(x, y);
                row[3 * x + 1] = Green(y);
                row[3 * x + 2] = Red(x);
            }
        }
        return b;
    }();
    return *picture;
}

// The picture in ImageMagick's cache format in a temporary folder, removed with the folder's
// guard at the end of the run; "" when ImageMagick is absent.
struct MagickFiles {
    qmbench::TempFolder Dir{"rotate_bench"};
    std::string Mpc;
    MagickFiles() {
        if (access(kMagick, X_OK) != 0) return;
        const std::string ppm = (Dir.Path() / "picture.ppm").string(), mpc = (Dir.Path() / "picture.mpc").string();
        if (FILE* f = std::fopen(ppm.c_str(), "wb")) {
            std::fprintf(f, "P6\n%d %d\n255\n", kWidth, kHeight);
            std::string row(size_t(kWidth) * 3, '\0');
            for (int32_t y = 0; y < kHeight; ++y) {
                for (int32_t x = 0; x < kWidth; ++x) {
                    row[3 * size_t(x)] = char(Red(x));
                    row[3 * size_t(x) + 1] = char(Green(y));
                    row[3 * size_t(x) + 2] = char(Blue(x, y));
                }
                std::fwrite(row.data(), 1, row.size(), f);
            }
            std::fclose(f);
        }
        if (std::system((std::string(kMagick) + " '" + ppm + "' '" + mpc + "'").c_str()) == 0) Mpc = mpc;
    }
};

const std::string& MagickPicture() {
    static const MagickFiles files;
    return files.Mpc;
}

template <typename Rotate>
void RotateOurs(benchmark::State& State, Rotate Run) {
    const TVLBitmap& source = Picture();
    TVLBitmap work;
    for (auto _ : State) {
        State.PauseTiming();
        work.Assign(const_cast<TVLBitmap*>(&source));
        State.ResumeTiming();
        Run(work);
        benchmark::DoNotOptimize(work.GetScanLine(0));
    }
    State.counters["width"] = work.GetWidth();
    State.counters["height"] = work.GetHeight();
}

void BM_ThreeShears(benchmark::State& State) {
    RotateOurs(State, [](TVLBitmap& b) { _RotateEx(b, kAngle, false, TRGB{0, 0, 0}); });
}
void BM_ThreeShearsAntialiased(benchmark::State& State) {  // vlrFast
    RotateOurs(State, [](TVLBitmap& b) { _RotateEx(b, kAngle, true, TRGB{0, 0, 0}); });
}
void BM_Bilinear(benchmark::State& State) {
    RotateOurs(State, [](TVLBitmap& b) { _VLQRotate(b, kAngle, 0, vlrBilinear); });
}
void BM_Bicubic(benchmark::State& State) {
    RotateOurs(State, [](TVLBitmap& b) { _VLQRotate(b, kAngle, 0, vlrBicubic); });
}

void RunMagick(benchmark::State& State, const std::string& Operation) {
    const std::string& mpc = MagickPicture();
    if (mpc.empty()) {
        State.SkipWithError("ImageMagick is not installed");
        return;
    }
    const std::string cmd = std::string(kMagick) + " -limit thread 1 '" + mpc + "' " + Operation + " null:";
    for (auto _ : State)
        if (std::system(cmd.c_str()) != 0) State.SkipWithError("ImageMagick failed");
}

// ImageMagick's positive angle turns clockwise.
void BM_ImageMagickRotate(benchmark::State& State) { RunMagick(State, "-background black -rotate -17"); }
void BM_ImageMagickLoadOnly(benchmark::State& State) { RunMagick(State, ""); }

}  // namespace

BENCHMARK(BM_ThreeShears)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ThreeShearsAntialiased)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Bilinear)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Bicubic)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImageMagickRotate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImageMagickLoadOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
