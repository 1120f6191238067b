// Coverage-guided fuzzing of the camera RAW decoders, through the identification that chooses
// them. Most cameras are known by the size of their files, and every decoder wants a file as large
// as its sensor: far beyond what a fuzz input holds. So the first four bytes of an input
// (little-endian) give the size of the file the reader sees, at most 32 MiB, and the rest is the
// file's beginning, repeated to that size. The photosites are loaded without the colour stage,
// which the loaders' fuzz target reaches. A refusal is a correct answer; a crash, a sanitizer
// report, a hang or a runaway allocation is a fault.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>

#include "imaging/formats/raw/rawreader.h"
#include "platform/rtl/streams.h"

namespace {

constexpr int64_t kMaxFileSize = int64_t(32) << 20;

// A read-only stream of Size bytes: Head repeated.
class TRepeatedStream : public plat::TStream {
public:
    TRepeatedStream(const uint8_t* Head, int64_t HeadSize, int64_t Size)
        : FHead(Head), FHeadSize(HeadSize), FSize(Size) {}

    int64_t Read(void* Buffer, int64_t Count) override {
        auto* Out = static_cast<uint8_t*>(Buffer);
        const int64_t End = std::min(FSize, FPos + std::max<int64_t>(Count, 0));
        int64_t Done = 0;
        while (FPos < End) {
            const int64_t At = FPos % FHeadSize;
            const int64_t N = std::min(End - FPos, FHeadSize - At);
            std::memcpy(Out + Done, FHead + At, size_t(N));
            Done += N;
            FPos += N;
        }
        return Done;
    }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t Offset, plat::TSeekOrigin Origin) override {
        const int64_t Base = Origin == plat::soBeginning ? 0 : Origin == plat::soCurrent ? FPos : FSize;
        FPos = std::clamp<int64_t>(Base + Offset, 0, FSize);
        return FPos;
    }
    int64_t Size() override { return FSize; }

private:
    const uint8_t* FHead;
    int64_t FHeadSize;
    int64_t FSize;
    int64_t FPos = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size <= 4) return 0;
    const int64_t HeadSize = int64_t(Size) - 4;
    const int64_t Declared = int64_t(Data[0]) | int64_t(Data[1]) << 8 | int64_t(Data[2]) << 16 | int64_t(Data[3]) << 24;
    TRepeatedStream Stream(Data + 4, HeadSize, std::clamp(Declared, HeadSize, std::max(HeadSize, kMaxFileSize)));
    try {
        velbrin::TVLRawContext Ctx;
        velbrin::VLRAWLoadPhotosites(Stream, Ctx);
    } catch (const std::exception&) {}
    return 0;
}
