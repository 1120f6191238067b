// The block structure of GIF files shared by the reader, the writer and the frame editing:
// 16-bit little-endian numbers, colour tables, data sub-blocks and the comment extension.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "imaging/core/vlbytes.h"
#include "imaging/core/vldefs.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/stringlist.h"

namespace velbrin {

// A colour table of 2^(N+1) entries, kept in memory order (blue, green, red).
struct TGIFColorTable {
    std::vector<TRGB> Colors;
    int32_t Bits = 0;  // N + 1
    // Reads the table of size field N (file order red, green, blue); entries the stream does not
    // hold stay black.
    void Read(plat::TStream& Stream, int32_t N);
    // A table of size field N with every entry black.
    void SetEmpty(int32_t N);
    // Entry Index; black beyond the table.
    TRGB Entry(int32_t Index) const {
        return Index >= 0 && size_t(Index) < Colors.size() ? Colors[size_t(Index)] : TRGB{0, 0, 0};
    }
};

// Reads data sub-blocks up to a zero length byte or the end of the stream, handing each one's
// bytes (as many as the stream held) to Each.
void GIFReadSubBlocks(plat::TStream& Stream, const std::function<void(const uint8_t*, int32_t)>& Each);
// Seeks over data sub-blocks up to a zero length byte or the end of the stream; true when the
// zero length byte was met (no sub-block was cut off by the end). InMemory is the stream itself
// when it is a stream in memory (GIFStreamInMemory), whose lengths are then looked up in place
// rather than read one call per sub-block.
bool GIFSkipSubBlocks(plat::TStream& Stream, plat::TCustomMemoryStream* InMemory = nullptr);
// Seeks over the image data of a frame: the minimum code size byte and its sub-blocks; true when
// they end with their terminator inside the stream.
bool GIFSkipImageData(plat::TStream& Stream, plat::TCustomMemoryStream* InMemory = nullptr);
// The stream as a stream in memory, nullptr when it is not one: asked once for a whole file's
// skipping.
plat::TCustomMemoryStream* GIFStreamInMemory(plat::TStream& Stream);

// Writes one comment extension holding every non-empty entry, each cut into sub-blocks of at
// most 255 bytes. Without any text nothing is written: an extension without sub-blocks stops
// giflib's readers.
void GIFWriteComments(plat::TStream& Stream, const plat::TStringList& Comments, std::atomic<bool>* Failed);

// Passes everything on to another stream and notes whether a write moved fewer bytes than it
// was given (the encoders write directly and check nothing).
class TGIFCountingStream : public plat::TStream {
public:
    explicit TGIFCountingStream(plat::TStream& Target) : FTarget(Target) {}
    int64_t Read(void* Buffer, int64_t Count) override { return FTarget.Read(Buffer, Count); }
    int64_t Write(const void* Buffer, int64_t Count) override {
        const int64_t Written = FTarget.Write(Buffer, Count);
        if (Written != Count) FShort = true;
        return Written;
    }
    int64_t Seek(int64_t Offset, plat::TSeekOrigin Origin) override { return FTarget.Seek(Offset, Origin); }
    int64_t Size() override { return FTarget.Size(); }
    void SetSize(int64_t NewSize) override { FTarget.SetSize(NewSize); }
    bool ShortWrite() const { return FShort; }

private:
    plat::TStream& FTarget;
    bool FShort = false;
};

}  // namespace velbrin
