// Decoding an LZW TIFF of 4000 x 3000 RGB pixels next to libtiff on the same files, written at
// start with ImageMagick:
//   plain:     convert -size 4000x3000 -seed 1 plasma:fractal -compress lzw -define tiff:predictor=1
//   predictor: the same with the horizontal predictor (tiff:predictor=2)
//   smooth:    the same pattern blurred (-blur 0x3), with the predictor: longer strings
// Two comparisons:
// - Process: `qmread load F` against `tiffinfo -D F` (libtiff reads and decodes every strip into
//   one strip buffer), each as a whole process, alternated in every iteration (the counters of
//   qmbench::OursAgainstPeer). Ours builds the picture as well: 36 MB of fresh memory touched
//   for the first time, which the peer never asks for.
// - Decode: in this process, our TIFF reader into one kept bitmap against libtiff (loaded from the
//   system's libtiff.so.6) reading every strip with TIFFReadEncodedStrip into one kept buffer of the
//   whole picture, strip after strip: both write the whole picture each time, into memory touched
//   before (ours 36 MB of 8-bit blue-green-red, libtiff the file's 16-bit samples, 72 MB). Both
//   read the file with read() into a buffer: libtiff opens it with "rm", without the memory
//   mapping it would otherwise make, whose page faults and cold reads of the compressed data made
//   its turns swing by half with the machine's load. The two take turns inside every iteration
//   after one untimed turn each (the first touch of the picture's memory, the code and the file's
//   pages), over a fixed number of iterations; the counters are medians, pair_cpu_ratio the
//   steadiest (qmbench::InProcessOursAgainstPeer). Start-up is left out.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/benchsupport.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmask.h"
#include "imaging/io/vliomodule.h"
#include "imaging/metadata/tiff/tiffread.h"
#include "imaging/metadata/vlioparams.h"
#include "platform/rtl/streams.h"

namespace {

using namespace velbrin;

struct BenchFiles {
    qmbench::TempFolder Folder{"tifflzw_bench"};
    std::string Paths[3];
    bool Ok = false;
    BenchFiles() {
        const char* Options[3] = {"-define tiff:predictor=1", "-define tiff:predictor=2",
                                  "-blur 0x3 -define tiff:predictor=2"};
        Ok = true;
        for (int k = 0; k < 3; ++k) {
            Paths[k] = (Folder.Path() / ("file" + std::to_string(k) + ".tif")).string();
            Ok = Ok && std::system(("convert -size 4000x3000 -seed 1 plasma:fractal -compress lzw " +
                                    std::string(Options[k]) + " '" + Paths[k] + "'")
                                       .c_str()) == 0;
        }
    }
};

enum TKind { kPlain, kPredictor, kSmooth };

const BenchFiles& Files() {
    static BenchFiles f;
    return f;
}

const std::string& FileOf(TKind Kind) { return Files().Paths[Kind]; }

void Process(benchmark::State& State, TKind Kind) {
    if (!Files().Ok) return State.SkipWithError("could not write the test files (ImageMagick convert)");
    qmbench::OursAgainstPeer(State, qmbench::OurCommand() + " load '" + FileOf(Kind) + "'",
                             "tiffinfo -D '" + FileOf(Kind) + "' >/dev/null");
}

// Our TIFF reader into Bitmap; false, with the reason in Why, when it failed.
bool OurDecode(TVLBitmap& Bitmap, const std::string& File, std::string& Why) {
    plat::TFileStream Stream(File, plat::fmOpenRead);
    TIOParamsVals Params(nullptr);
    std::atomic<bool> Abort{false};
    TProgressRec Progress;
    Progress.AbortFlag = &Abort;
    std::unique_ptr<TVLMask> Alpha;
    int32_t Pages = 0;
    TIFFReadStream(&Bitmap, Stream, Pages, &Params, Progress, /*Preview=*/false, Alpha, /*TranslateBase=*/false,
                   /*IgnoreAlpha=*/true, /*IsExifThumb=*/false);
    if (Abort.load()) Why = "our decoding failed: " + Progress.AbortReason;
    benchmark::DoNotOptimize(Bitmap.GetScanLine(0));
    return !Abort.load();
}

// The few entry points of libtiff this comparison calls.
struct TLibTiff {
    using TOpen = void* (*)(const char*, const char*);
    using TCount = uint32_t (*)(void*);
    using TSize = int64_t (*)(void*);
    using TReadStrip = int64_t (*)(void*, uint32_t, void*, int64_t);
    using TClose = void (*)(void*);
    using THandler = void* (*)(void*);
    void* Library = nullptr;
    TOpen Open = nullptr;
    TCount Strips = nullptr;
    TSize StripSize = nullptr;
    TReadStrip ReadStrip = nullptr;
    TClose Close = nullptr;
    TLibTiff() {
        Library = ::dlopen("libtiff.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!Library) return;
        Open = reinterpret_cast<TOpen>(::dlsym(Library, "TIFFOpen"));
        Strips = reinterpret_cast<TCount>(::dlsym(Library, "TIFFNumberOfStrips"));
        StripSize = reinterpret_cast<TSize>(::dlsym(Library, "TIFFStripSize"));
        ReadStrip = reinterpret_cast<TReadStrip>(::dlsym(Library, "TIFFReadEncodedStrip"));
        Close = reinterpret_cast<TClose>(::dlsym(Library, "TIFFClose"));
        // Its warnings about the tags ImageMagick writes would fill the output.
        if (auto Warnings = reinterpret_cast<THandler>(::dlsym(Library, "TIFFSetWarningHandler"))) Warnings(nullptr);
    }
    bool Ok() const { return Open && Strips && StripSize && ReadStrip && Close; }
};

// libtiff reading every strip of File into Picture, one after another (Picture grows to the
// picture's size on the first call and is kept), the file read as ours reads it, not mapped;
// false when it failed.
bool LibTiffDecode(const TLibTiff& Lib, std::vector<uint8_t>& Picture, const std::string& File) {
    void* Tif = Lib.Open(File.c_str(), "rm");
    if (!Tif) return false;
    const size_t StripSize = size_t(Lib.StripSize(Tif));
    const uint32_t Count = Lib.Strips(Tif);
    if (Picture.size() < StripSize * Count) Picture.resize(StripSize * Count);
    bool Ok = true;
    for (uint32_t k = 0; k < Count && Ok; ++k)
        Ok = Lib.ReadStrip(Tif, k, Picture.data() + StripSize * k, int64_t(StripSize)) >= 0;
    benchmark::DoNotOptimize(Picture.data());
    Lib.Close(Tif);
    return Ok;
}

void Decode(benchmark::State& State, TKind Kind) {
    if (!Files().Ok) return State.SkipWithError("could not write the test files (ImageMagick convert)");
    static TLibTiff Lib;
    if (!Lib.Ok()) return State.SkipWithError("libtiff.so.6 is not installed");
    VLIOModuleStartup();
    VLDefMinFileSize = 1 << 30;  // keep the bitmap in memory
    TVLBitmap Bitmap;
    std::vector<uint8_t> Picture;
    std::string Why;
    qmbench::InProcessOursAgainstPeer(
        State, [&] { return OurDecode(Bitmap, FileOf(Kind), Why); },
        [&] { return LibTiffDecode(Lib, Picture, FileOf(Kind)); });
    if (!Why.empty()) std::fprintf(stderr, "%s\n", Why.c_str());
}

void BM_Process(benchmark::State& State) { Process(State, TKind(State.range(0))); }
void BM_Decode(benchmark::State& State) { Decode(State, TKind(State.range(0))); }

// Argument 0 plain, 1 predictor, 2 smooth.
BENCHMARK(BM_Process)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(9);
// Twenty-one turns of each side: a decode takes a quarter to half a second. Two runs agree only
// when the core was in the same state in both (probe_ms; see InProcessOursAgainstPeer).
BENCHMARK(BM_Decode)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(21);

}  // namespace
