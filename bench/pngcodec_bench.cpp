// Decoding and encoding a 4000 x 3000 RGB PNG: the library's codec, libpng called directly with
// the same settings (the codec's floor), and ImageMagick's convert on the same file (a whole
// process, so it includes its start-up).
//   build/release/bench/pngcodec_bench
#include <benchmark/benchmark.h>
#include <png.h>

#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/benchsupport.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmemstream.h"
#include "imaging/formats/png/pngread.h"
#include "imaging/formats/png/pngwrite.h"
#include "platform/rtl/streams.h"

using namespace velbrin;

namespace {

// Both libpng paths take the picture's size from these constants, so the bitmap, the row buffer
// and the PNG header agree only while all of them use the same pair. At three bytes a pixel it
// makes 36,000,000 bytes.
constexpr int kWidth = 4000, kHeight = 3000;

// A photograph-like picture: smooth gradients with a little deterministic noise.
TVLBitmap& Picture() {
    // Built on the first call and never freed, so the same pixels serve every later caller.
    static TVLBitmap* B = [] {
        auto* b = new TVLBitmap(kWidth, kHeight, vl24RGB);
        uint32_t seed = 12345;
        for (int y = 0; y < kHeight; ++y) {
            auto* row = reinterpret_cast<TRGB*>(b->GetScanLine(y));
            for (int x = 0; x < kWidth; ++x) {
                // The multiplication wraps modulo 2^32 and the fixed seed gives the same noise on
                // each run. The top three bits make n a value from 0 to 7.
                seed = seed * 1664525u + 1013904223u;
                const int n = int(seed >> 29);
                // The mask matters only at the far edges: x = 3999 gives 249, and with n = 7 the
                // sum 256 wraps to 0.
                row[x] =
                    TRGB{uint8_t((x / 16 + n) & 255), uint8_t((y / 12 + n) & 255), uint8_t(((x + y) / 28 + n) & 255)};
            }
        }
        return b;
    }();
    return *B;
}

// Encodes with freshly constructed parameters, then copies the bytes out because the stream ends
// with this call. The encode benchmark's time therefore includes that copy.
std::vector<uint8_t> Encoded(TVLBitmap& B) {
    plat::TMemoryStream s;
    TIOParamsVals p(nullptr);
    TProgressRec pr;
    WritePNGStream(s, B, p, pr, nullptr);
    const auto* d = static_cast<const uint8_t*>(s.Memory());
    return std::vector<uint8_t>(d, d + s.Size());
}

// Encoded once, on first use. The decode benchmarks call this before their timed loops, so the
// encoding is not measured and they all read identical bytes.
const std::vector<uint8_t>& File() {
    static const std::vector<uint8_t> F = Encoded(Picture());
    return F;
}

// --- the library's codec --------------------------------------------------------------------------

void BM_CodecDecode(benchmark::State& State) {
    const std::vector<uint8_t>& f = File();
    TVLBitmap b;
    TIOParamsVals p(nullptr);
    for (auto _ : State) {
        // A new stream for each pass starts at the first byte again, while the bitmap and the
        // parameters are reused.
        TVLMemStream s(f.data(), int64_t(f.size()));
        TProgressRec pr;
        ReadPNGStream(s, b, p, pr, false);
        benchmark::DoNotOptimize(b.GetScanLine(0));
    }
    // Items are pixels, 12,000,000 a pass, so the reported rate is pixels per second.
    State.SetItemsProcessed(State.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_CodecDecode)->Unit(benchmark::kMillisecond);

void BM_CodecEncode(benchmark::State& State) {
    TVLBitmap& b = Picture();
    for (auto _ : State) benchmark::DoNotOptimize(Encoded(b).size());
    State.SetItemsProcessed(State.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_CodecEncode)->Unit(benchmark::kMillisecond);

// --- libpng directly, the same transformations and settings -------------------------------------------

struct MemReader {
    // Borrowed from the caller's vector, which must outlive the read.
    const uint8_t* Data;
    size_t Size, Pos;
};

void ReadMem(png_structp Png, png_bytep Out, size_t N) {
    auto* r = static_cast<MemReader*>(png_get_io_ptr(Png));
    // png_error does not return: it jumps back to the setjmp in DirectDecode, so the copy below
    // never runs past the end of the data.
    if (r->Pos + N > r->Size) png_error(Png, "eof");
    std::memcpy(Out, r->Data + r->Pos, N);
    r->Pos += N;
}

void WriteMem(png_structp Png, png_bytep In, size_t N) {
    auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(Png));
    v->insert(v->end(), In, In + N);
}

// libpng needs a function here: given null, it would fall back to its default flush, which treats
// the I/O pointer as a FILE.
void FlushMem(png_structp) {}

// Rows must already hold the whole decoded picture, as nothing here resizes it. An error in any
// libpng call after the setjmp lands back there with a nonzero value and goes straight to the
// destroy call.
void DirectDecode(const std::vector<uint8_t>& F, std::vector<uint8_t>& Rows) {
    MemReader r{F.data(), F.size(), 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_read_fn(png, &r, &ReadMem);
        png_read_info(png, info);
        // Delivers blue first, the order of the library's 24-bit rows. It has to come before
        // png_read_update_info, which settles the row layout that the stride is then read from.
        png_set_bgr(png);
        png_read_update_info(png, info);
        // 4000 x 3 = 12,000 bytes, so the last row starts at 35,988,000.
        const size_t stride = png_get_rowbytes(png, info);
        for (int y = 0; y < kHeight; ++y) png_read_row(png, Rows.data() + stride * y, nullptr);
        png_read_end(png, info);
    }
    png_destroy_read_struct(&png, &info, nullptr);
}

void BM_LibpngDecode(benchmark::State& State) {
    const std::vector<uint8_t>& f = File();
    // Allocated once outside the loop, so the passes do not pay for it.
    std::vector<uint8_t> rows(size_t(kWidth) * 3 * kHeight);
    for (auto _ : State) {
        DirectDecode(f, rows);
        benchmark::DoNotOptimize(rows.data());
    }
    State.SetItemsProcessed(State.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_LibpngDecode)->Unit(benchmark::kMillisecond);

size_t DirectEncode(TVLBitmap& B) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_write_fn(png, &out, &WriteMem, &FlushMem);
        png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        // Filter and level must be set before the first row is compressed. They match what the
        // codec writes by default, so both encoders give zlib the same kind of work.
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
        png_set_compression_level(png, 5);
        png_write_info(png, info);
        // The scan lines hold blue first while PNG stores red first; without this the two channels
        // would be swapped in the file.
        png_set_bgr(png);
        for (int y = 0; y < kHeight; ++y) png_write_row(png, B.GetScanLine(y));
        png_write_end(png, info);
    }
    png_destroy_write_struct(&png, &info);
    return out.size();
}

void BM_LibpngEncode(benchmark::State& State) {
    TVLBitmap& b = Picture();
    for (auto _ : State) benchmark::DoNotOptimize(DirectEncode(b));
    State.SetItemsProcessed(State.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_LibpngEncode)->Unit(benchmark::kMillisecond);

// --- ImageMagick, for scale ----------------------------------------------------------------------------

std::string TempPath(const char* Name) {
    static const qmbench::TempFolder dir("pngcodec_bench");
    return (dir.Path() / Name).string();
}

void BM_MagickDecode(benchmark::State& State) {
    if (std::system("command -v convert >/dev/null 2>&1") != 0) {
        State.SkipWithError("ImageMagick is not installed");
        return;
    }
    const std::string in = TempPath("in.png");
    if (FILE* f = std::fopen(in.c_str(), "wb")) {
        std::fwrite(File().data(), 1, File().size(), f);
        std::fclose(f);
    }
    // Raw output to the null device leaves the decoding as the main work, with no second encoding.
    const std::string cmd = "convert '" + in + "' -depth 8 rgb:/dev/null";
    for (auto _ : State) benchmark::DoNotOptimize(std::system(cmd.c_str()));
    std::remove(in.c_str());
}
// The work runs in a child process, so wall time is measured; this process's own CPU time would
// miss it.
BENCHMARK(BM_MagickDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_MagickEncode(benchmark::State& State) {
    if (std::system("command -v convert >/dev/null 2>&1") != 0) {
        State.SkipWithError("ImageMagick is not installed");
        return;
    }
    const std::string raw = TempPath("in.rgb"), out = TempPath("out.png");
    if (FILE* f = std::fopen(raw.c_str(), "wb")) {
        // Writes exactly 12,000 bytes a row, leaving out any padding between scan lines. The raw
        // file has no header, which is why the command must state size, depth and channel order.
        for (int y = 0; y < kHeight; ++y) std::fwrite(Picture().GetScanLine(y), 1, size_t(kWidth) * 3, f);
        std::fclose(f);
    }
    // -quality 50: zlib level 5 and no row filter, as the codec writes by default.
    const std::string cmd = "convert -size " + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                            " -depth 8 bgr:'" + raw + "' -quality 50 '" + out + "'";
    for (auto _ : State) benchmark::DoNotOptimize(std::system(cmd.c_str()));
    std::remove(raw.c_str());
    std::remove(out.c_str());
}
BENCHMARK(BM_MagickEncode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
