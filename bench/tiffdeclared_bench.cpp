// TIFF pages declared far larger than their data, as selecting them in the program reads them:
// - the four fuzzed files under tests/data/hostile/tiff (one LZW page declared up to 16384 x 16384
//   holding 7 bytes, the file padded by an unknown tag), each previewed as the main window asks
//   (353 x 200, reduced decoding) and checked for an edit as Save Changes checks it (the page's
//   picture before and after an added artist);
// - a page of 16384 x 16384 of 8 bits in one LZW strip of 64 KB that decodes to no row (enough data
//   for that size by the density rule), previewed;
// and tiffinfo reading the same files' directories, as the peer. Processor time of this process;
// counter peak_MiB: the process's peak resident size after the benchmark (it only grows). Set
// QM_SOURCE_DIR to the source folder when the benchmark does not run from it.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/benchsupport.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vliomodule.h"
#include "imaging/metadata/tiff/tiffinject.h"
#include "imaging/metadata/vlioparams.h"
#include "platform/rtl/streams.h"

namespace {

using namespace velbrin;

const char* const kFiles[] = {
    "tiff-lzw8-8192sq-declared-16kb-preview-5s-320mb.tif",
    "tiff-lzw8-16384sq-declared-64kb-preview-15s-1.1gb.tif",
    "tiff-lzw16-16384sq-declared-128kb-preview-23s-1.4gb.tif",
    "tiff-lzw8-16384sq-bytecount0-64kb-savechanges-20s-669mb-refused.tif",
};

std::string HostileTiff(const char* Name) {
    const char* Src = std::getenv("QM_SOURCE_DIR");
    return (std::filesystem::path(Src ? Src : ".") / "tests" / "data" / "hostile" / "tiff" / Name).string();
}

std::vector<uint8_t> FileBytes(const std::string& Path) {
    plat::TFileStream File(Path, plat::fmOpenRead);
    std::vector<uint8_t> Bytes(size_t(File.Size()));
    File.Read(Bytes.data(), int64_t(Bytes.size()));
    return Bytes;
}

void LittleEndian32(std::vector<uint8_t>& Out, uint32_t V) {
    for (int i = 0; i < 4; ++i) Out.push_back(uint8_t(V >> (8 * i)));
}

// 16384 x 16384 grey in one LZW strip of 58300 Clear codes and End of Information (65589 bytes).
std::vector<uint8_t> DeclaredLargePage() {
    std::vector<uint8_t> Strip;
    uint32_t Acc = 0;
    int Bits = 0;
    const auto Put = [&](uint32_t Code) {
        Acc = (Acc << 9) | Code;
        for (Bits += 9; Bits >= 8; Bits -= 8) Strip.push_back(uint8_t(Acc >> (Bits - 8)));
        Acc &= (1u << Bits) - 1;
    };
    for (int i = 0; i < 58300; ++i) Put(256);
    Put(257);
    if (Bits > 0) Strip.push_back(uint8_t(Acc << (8 - Bits)));
    const uint16_t Tags[][3] = {{256, 4, 0}, {257, 4, 0}, {258, 3, 8}, {259, 3, 5}, {262, 3, 1},
                                {273, 4, 0}, {277, 3, 1}, {278, 4, 0}, {279, 4, 0}};
    const uint32_t Entries = sizeof Tags / sizeof Tags[0], StripAt = 8 + 2 + 12 * Entries + 4;
    std::vector<uint8_t> File = {'I', 'I', 42, 0};
    LittleEndian32(File, 8);
    File.push_back(uint8_t(Entries));
    File.push_back(0);
    for (const auto& T : Tags) {
        File.insert(File.end(), {uint8_t(T[0]), uint8_t(T[0] >> 8), uint8_t(T[1]), 0});
        LittleEndian32(File, 1);
        const uint32_t Value = T[0] == 273 ? StripAt : T[0] == 279 ? uint32_t(Strip.size()) : T[1] == 4 ? 16384u : T[2];
        LittleEndian32(File, Value);
    }
    LittleEndian32(File, 0);
    File.insert(File.end(), Strip.begin(), Strip.end());
    return File;
}

void ReportPeak(benchmark::State& State) {
    rusage Usage{};
    getrusage(RUSAGE_SELF, &Usage);
    State.counters["peak_MiB"] = double(Usage.ru_maxrss) / 1024.0;
}

void Preview(benchmark::State& State, const std::vector<uint8_t>& Bytes) {
    for (auto _ : State) {
        TVelbrinIO IO(nullptr);
        IO.Params().JPEG_Scale = ioJPEG_AUTOCALC;
        IO.Params().Width = 353;
        IO.Params().Height = 200;
        IO.LoadFromBuffer(Bytes.data(), int64_t(Bytes.size()), 0);
        benchmark::DoNotOptimize(IO.GetVLBitmap()->GetWidth());
    }
    ReportPeak(State);
}

void BM_PreviewHostile(benchmark::State& State) {
    const std::string Path = HostileTiff(kFiles[State.range(0)]);
    if (!std::filesystem::exists(Path)) return State.SkipWithError("set QM_SOURCE_DIR to the source folder");
    State.SetLabel(kFiles[State.range(0)]);
    Preview(State, FileBytes(Path));
}
BENCHMARK(BM_PreviewHostile)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_SaveCheckHostile(benchmark::State& State) {
    const std::string Path = HostileTiff(kFiles[State.range(0)]);
    if (!std::filesystem::exists(Path)) return State.SkipWithError("set QM_SOURCE_DIR to the source folder");
    State.SetLabel(kFiles[State.range(0)]);
    VLIOModuleStartup();
    const std::vector<uint8_t> Bytes = FileBytes(Path);
    for (auto _ : State) {
        plat::TMemoryStream Source, Dest;
        Source.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
        TIOParamsVals Baseline(nullptr), Params(nullptr);
        Params.EXIF_Artist = "Edited";
        std::atomic<bool> Abort{false};
        TProgressRec Progress;
        Progress.AbortFlag = &Abort;
        benchmark::DoNotOptimize(VLTiffInjectMetadata(Source, Dest, 0, Baseline, Params, true, Progress));
    }
    ReportPeak(State);
}
BENCHMARK(BM_SaveCheckHostile)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_PreviewDeclaredLargePage(benchmark::State& State) {
    VLIOModuleStartup();
    Preview(State, DeclaredLargePage());
}
BENCHMARK(BM_PreviewDeclaredLargePage)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_TiffinfoHostile(benchmark::State& State) {
    const std::string Path = HostileTiff(kFiles[State.range(0)]);
    if (!std::filesystem::exists(Path)) return State.SkipWithError("set QM_SOURCE_DIR to the source folder");
    State.SetLabel(kFiles[State.range(0)]);
    const std::string Command = "tiffinfo '" + Path + "' >/dev/null 2>&1";
    for (auto _ : State)
        if (std::system(Command.c_str()) == -1) State.SkipWithError("tiffinfo did not run");
}
BENCHMARK(BM_TiffinfoHostile)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
