// Opening an AVI file without an index whose data list holds one 8 x 8 picture and then three
// million empty chunks (a capture that dropped every frame after its first, its index lost), as
// OpenAVIFile counts its frames, next to ffprobe reading the same file (`ffprobe -v error x.avi`).
// Ours is timed in the process (open, count, close) and as a whole process (`qmread load`, which
// opens the file and reads its first frame) beside ffprobe's process. The file, 24 MB, is written
// at start by the benchmark itself.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "bench/benchsupport.h"
#include "imaging/io/velbrinio.h"

namespace {

constexpr uint32_t kEmptyChunks = 3000000;
constexpr uint32_t kSide = 8;

void Put32(std::vector<uint8_t>& B, uint32_t V) {
    for (int k = 0; k < 4; ++k) B.push_back(uint8_t(V >> (8 * k)));
}
void PutCode(std::vector<uint8_t>& B, const char (&Code)[5]) { B.insert(B.end(), Code, Code + 4); }

// The headers of one 24-bit video stream at 25 frames per second whose length and sizes are not
// filled in (as a writer that lost its index leaves them), then the data list's chunks.
bool WriteFile(const std::string& Path) {
    std::vector<uint8_t> b;
    PutCode(b, "RIFF");
    Put32(b, 0xFFFFFFFF);
    PutCode(b, "AVI ");
    PutCode(b, "LIST");
    Put32(b, 4 + 8 + 56 + 8 + 4 + 8 + 56 + 8 + 40);
    PutCode(b, "hdrl");
    PutCode(b, "avih");
    Put32(b, 56);
    for (uint32_t v : {40000u, 0u, 0u, 0u, 0u, 0u, 1u, 0u, kSide, kSide, 0u, 0u, 0u, 0u}) Put32(b, v);
    PutCode(b, "LIST");
    Put32(b, 4 + 8 + 56 + 8 + 40);
    PutCode(b, "strl");
    PutCode(b, "strh");
    Put32(b, 56);
    PutCode(b, "vids");
    Put32(b, 0);  // handler
    for (uint32_t v : {0u, 0u, 0u, 1u, 25u, 0u, 0u, 0u, 0xFFFFFFFFu, 0u}) Put32(b, v);
    Put32(b, 0);
    Put32(b, kSide | kSide << 16);
    PutCode(b, "strf");
    Put32(b, 40);
    for (uint32_t v : {40u, kSide, kSide}) Put32(b, v);
    Put32(b, 1 | 24 << 16);  // planes, bits
    for (int k = 0; k < 6; ++k) Put32(b, 0);
    PutCode(b, "LIST");
    Put32(b, 0xFFFFFFFF);
    PutCode(b, "movi");
    PutCode(b, "00db");
    Put32(b, kSide * kSide * 3);
    b.resize(b.size() + size_t(kSide) * kSide * 3, 0x80);
    std::ofstream out(Path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    const uint8_t empty[8] = {'0', '0', 'd', 'b', 0, 0, 0, 0};
    std::vector<uint8_t> block;
    for (int k = 0; k < 4096; ++k) block.insert(block.end(), empty, empty + 8);
    for (uint32_t written = 0; written < kEmptyChunks; written += 4096) {
        const uint32_t n = std::min<uint32_t>(4096, kEmptyChunks - written);
        out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(n) * 8);
    }
    return bool(out.flush());
}

struct BenchFile {
    qmbench::TempFolder Dir{"aviwithoutindex_bench"};
    std::string File = (Dir.Path() / "x.avi").string();
    bool Ok = WriteFile(File);
};

const BenchFile& File() {
    static BenchFile f;
    return f;
}

void BM_OpenAVIFile_ThreeMillionEmptyChunks(benchmark::State& State) {
    if (!File().Ok) return State.SkipWithError("could not write the test file");
    for (auto _ : State) {
        velbrin::TVelbrinIO IO(nullptr);
        const int32_t Count = IO.OpenAVIFile(File().File);
        if (Count != int32_t(kEmptyChunks + 1)) State.SkipWithError("the frames were not all found");
        IO.CloseAVIFile();
    }
}

void BM_OpenAVIFile_AgainstFfprobe(benchmark::State& State) {
    if (!File().Ok) return State.SkipWithError("could not write the test file");
    qmbench::OursAgainstPeer(State, qmbench::OurCommand() + " load '" + File().File + "'",
                             "ffprobe -v error '" + File().File + "'");
}

BENCHMARK(BM_OpenAVIFile_ThreeMillionEmptyChunks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenAVIFile_AgainstFfprobe)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
