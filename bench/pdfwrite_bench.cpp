// Writing a 4000 x 3000 picture as a one-page PDF with JPEG and with Flate coding, next to the
// plain JPEG stream and the plain zlib coding of the same picture's red, green, blue rows: the
// document around the picture should cost almost nothing in time and bytes. The counter
// "bytes" is the size written. The picture is made at start: smooth colour waves with a little
// deterministic noise, a stand-in for a photograph.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlzlib.h"
#include "imaging/formats/pdf/pdfwriter.h"
#include "imaging/metadata/jpeg/jpegwrite.h"
#include "imaging/metadata/vlioparams.h"
#include "platform/rtl/streams.h"

namespace {

using namespace velbrin;

constexpr int W = 4000, H = 3000;

TVLBitmap& Picture() {
    static TVLBitmap& B = *[] {
        auto* bp = new TVLBitmap(W, H, vl24RGB);  // kept for the whole run
        TVLBitmap& b = *bp;
        uint32_t Seed = 12345;
        for (int y = 0; y < H; ++y) {
            uint8_t* Row = b.GetScanLine(y);
            for (int x = 0; x < W; ++x) {
                Seed = Seed * 1664525u + 1013904223u;
                const int Noise = int(Seed >> 29) - 4;
                const double r = 127 + 100 * std::sin(x * 0.003) * std::cos(y * 0.004);
                const double g = 127 + 90 * std::sin((x + y) * 0.002);
                const double bl = 127 + 110 * std::cos(x * 0.001 - y * 0.0025);
                Row[ptrdiff_t(x) * 3] = uint8_t(std::lround(bl) + Noise);
                Row[ptrdiff_t(x) * 3 + 1] = uint8_t(std::lround(g) + Noise);
                Row[ptrdiff_t(x) * 3 + 2] = uint8_t(std::lround(r) + Noise);
            }
        }
        return bp;
    }();
    return B;
}

void Report(benchmark::State& State, int64_t Bytes) { State.counters["bytes"] = benchmark::Counter(double(Bytes)); }

void PDFPage(benchmark::State& State, TIOPDFCompression Coding) {
    TVLBitmap& B = Picture();
    int64_t Bytes = 0;
    for (auto _ : State) {
        TIOParamsVals Params(nullptr);
        Params.PDF_Compression = Coding;
        std::atomic<bool> Abort{false};
        TProgressRec Progress;
        Progress.AbortFlag = &Abort;
        plat::TMemoryStream S;
        VLPDFSaveOneStep(S, B, Params, Progress);
        if (Abort) State.SkipWithError("the page was not written");
        Bytes = S.Size();
    }
    Report(State, Bytes);
}

void BM_PDFPageJPEG(benchmark::State& State) { PDFPage(State, ioPDF_JPEG); }
void BM_PDFPageFlate(benchmark::State& State) { PDFPage(State, ioPDF_FLATE); }

void BM_PlainJPEG(benchmark::State& State) {
    TVLBitmap& B = Picture();
    int64_t Bytes = 0;
    for (auto _ : State) {
        TIOParamsVals Params(nullptr);
        std::atomic<bool> Abort{false};
        TProgressRec Progress;
        Progress.AbortFlag = &Abort;
        plat::TMemoryStream S;
        WriteJPegStream(S, B, Params, Progress);
        Bytes = S.Size();
    }
    Report(State, Bytes);
}

// zlib at its default level over the red, green, blue rows, as a PDF page stores them.
void BM_PlainZlib(benchmark::State& State) {
    TVLBitmap& B = Picture();
    int64_t Bytes = 0;
    std::vector<uint8_t> RGB(size_t(W) * 3);
    for (auto _ : State) {
        plat::TMemoryStream S;
        {
            TZCompressionStream Z(S, zcDefault);
            for (int y = 0; y < H; ++y) {
                const uint8_t* Row = B.GetScanLine(y);
                for (int x = 0; x < W; ++x) {
                    RGB[size_t(x) * 3] = Row[size_t(x) * 3 + 2];
                    RGB[size_t(x) * 3 + 1] = Row[size_t(x) * 3 + 1];
                    RGB[size_t(x) * 3 + 2] = Row[size_t(x) * 3];
                }
                Z.WriteBuffer(RGB.data(), int64_t(RGB.size()));
            }
        }
        Bytes = S.Size();
    }
    Report(State, Bytes);
}

BENCHMARK(BM_PDFPageJPEG)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_PlainJPEG)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_PDFPageFlate)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_PlainZlib)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace
