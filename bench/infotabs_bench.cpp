// From selecting a file to the filled rows of the four information tabs: ParamsFromFile and the
// four row builders, for a 24-megapixel camera JPEG with an EXIF thumbnail and for one without.
// Without a thumbnail the preview is the picture decoded at a reduced size; the last benchmark adds
// that decode (into a 351 x 200 view's size, so at 1/8) to show the whole road of such a file.
// The files are made at start in a temporary folder: a 6000 x 4000 picture written by ImageMagick
//   convert -size 6000x4000 -seed 1 plasma:fractal -quality 90 big.jpg
// with the EXIF segment of a camera sample put in front of it (Nikon_COOLPIX_P6000_gps.jpg, whose
// EXIF carries a thumbnail; Fujifilm_FinePix_E500.jpg, whose EXIF has none).
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/info/commoninfo.h"
#include "app/info/exifinfo.h"
#include "app/info/iptcinfo.h"
#include "app/info/specialinfo.h"
#include "bench/jpegsegments.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/io/velbrinio.h"

namespace {

namespace fs = std::filesystem;
using namespace velbrin;
using Bytes = qmbench::Bytes;

using qmbench::FirstApp1;
using qmbench::ReadAll;

struct BenchFiles {
    fs::path Dir;
    std::string WithThumbnail, WithoutThumbnail;
    std::string Error;
    BenchFiles() {
        const char* Src = std::getenv("QM_SOURCE_DIR");
        const fs::path Camera = fs::path(Src ? Src : ".") / ".." / "shared" / "fixtures" / "images" / "jpeg" / "camera";
        const Bytes Thumb = FirstApp1(ReadAll(Camera / "Nikon_COOLPIX_P6000_gps.jpg"));
        const Bytes NoThumb = FirstApp1(ReadAll(Camera / "Fujifilm_FinePix_E500.jpg"));
        if (Thumb.empty() || NoThumb.empty()) {
            Error = "camera sample pictures are absent (set QM_SOURCE_DIR to the source folder)";
            return;
        }
        Dir = fs::temp_directory_path() / ("infotabs_bench_" + std::to_string(::getpid()));
        fs::create_directories(Dir);
        const fs::path Big = Dir / "big.jpg";
        if (std::system(
                ("convert -size 6000x4000 -seed 1 plasma:fractal -quality 90 '" + Big.string() + "'").c_str()) != 0) {
            Error = "could not write the picture (ImageMagick convert)";
            return;
        }
        const Bytes Picture = ReadAll(Big);
        auto Write = [&](const std::string& Name, const Bytes& App1) {
            Bytes Out = {0xFF, 0xD8};
            Out.insert(Out.end(), App1.begin(), App1.end());
            Out.insert(Out.end(), Picture.begin() + 2, Picture.end());
            const fs::path P = Dir / Name;
            std::ofstream(P, std::ios::binary).write(reinterpret_cast<const char*>(Out.data()), long(Out.size()));
            return P.string();
        };
        WithThumbnail = Write("thumbnail.jpg", Thumb);
        WithoutThumbnail = Write("nothumbnail.jpg", NoThumb);
    }
    ~BenchFiles() {
        std::error_code E;
        if (!Dir.empty()) fs::remove_all(Dir, E);
    }
};

const BenchFiles& Files() {
    static BenchFiles F;
    return F;
}

void FillRows(const TIOParamsVals& P) {
    benchmark::DoNotOptimize(quillmark::BuildCommonInfo(P));
    benchmark::DoNotOptimize(quillmark::BuildSpecialInfo(P));
    benchmark::DoNotOptimize(quillmark::BuildExifInfo(P));
    benchmark::DoNotOptimize(quillmark::BuildIptcInfo(P));
}

void SelectToRows(benchmark::State& State, bool Thumbnail, bool Preview) {
    if (!Files().Error.empty()) {
        State.SkipWithError(Files().Error.c_str());
        return;
    }
    const std::string& Path = Thumbnail ? Files().WithThumbnail : Files().WithoutThumbnail;
    TVelbrinIO IO(nullptr);
    TVLBitmap Bitmap;
    IO.SetAttachedVLBitmap(&Bitmap);
    for (auto _ : State) {
        IO.ParamsFromFile(Path);
        const bool HasThumbnail = IO.Params().EXIF_Thumbnail && !IO.Params().EXIF_Thumbnail->IsEmpty();
        if (IO.Params().FileType != 3 || HasThumbnail != Thumbnail) {
            State.SkipWithError("the file was not read as expected");
            return;
        }
        FillRows(IO.Params());
        if (Preview) {
            // The rows come from the parameters read above; the preview load reads the file again.
            IO.Params().Width = 351;
            IO.Params().Height = 200;
            IO.Params().JPEG_Scale = ioJPEG_AUTOCALC;
            IO.LoadFromFile(Path);
            if (Bitmap.GetWidth() != 750) State.SkipWithError("the preview was not decoded at 1/8");
        }
    }
}

}  // namespace

BENCHMARK_CAPTURE(SelectToRows, WithThumbnail, true, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(SelectToRows, WithoutThumbnail, false, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(SelectToRows, WithoutThumbnailAndReducedPreview, false, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
