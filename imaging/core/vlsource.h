// A bounded source to read a file through: a stream (a file's own, or any other) read through a
// window buffer, or a block in memory. Positions are 64-bit and count from the source's start; a
// read that would reach past the end fails as a whole, moves nothing and asks the stream for
// nothing beyond the end.
// The TIFF (pages and tags), PSD, PBM/PGM/PPM and TGA readers and the parameter record read
// through it, and so does a new reader. The others keep inside the file in their own ways, listed
// reader by reader in the README ("Metadata and codecs"): reads of the stream whose counts are
// checked, with every declared offset and size checked against the bytes there before a seek or
// an allocation (BMP, ICO, WBMP, GIF, raw pixels); a page or a box read whole, of a size checked
// against the file and capped, then walked through TVLByteReader or spans that check each part
// (PCX and DCX, AVI, MP4, WMF and EMF); the read callbacks of the library that decodes the format
// (libjpeg, libpng, OpenJPEG); the RAW decoding context's checked reads and seeks.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/vlbytes.h"
#include "platform/rtl/streams.h"

namespace velbrin {

// Raised by the Must reads of a source when the data end before what they ask for, and by parsers
// that stop at the first fault for data that contradict themselves. Why says what was wrong.
struct EVLBadData {
    const char* Why;
};

class TVLSource : public TVLBounds {
public:
    // The bytes of Stream from Base (its current position when not given) to its end, or to
    // Base + Size when that comes first. The stream must outlive the source.
    TVLSource(plat::TStream& Stream, bool LittleEndian);
    TVLSource(plat::TStream& Stream, int64_t Base, bool LittleEndian);
    TVLSource(plat::TStream& Stream, int64_t Base, uint64_t Size, bool LittleEndian);
    // A block the source does not own.
    TVLSource(const uint8_t* Data, uint64_t Size, bool LittleEndian);
    // A file of its own, opened for reading; a file that cannot be opened is an empty source.
    TVLSource(const std::string& FileName, bool LittleEndian);
    ~TVLSource();
    TVLSource(const TVLSource&) = delete;
    TVLSource& operator=(const TVLSource&) = delete;

    // All Count bytes into Out, or false (the position unchanged, Out's bytes undefined). Inline:
    // parsers read every field through here.
    bool Read(void* Out, uint64_t Count) {
        if (!Fits(Count)) return false;
        if (FPos >= FWinStart && FPos - FWinStart + Count <= FWinLen) {
            if (Count) std::memcpy(Out, FWin + (FPos - FWinStart), Count);
            FPos += Count;
            return true;
        }
        return ReadOutside(Out, Count);
    }
    // Read at Offset: the position afterwards is just past the bytes read; unchanged on failure.
    bool ReadAt(uint64_t Offset, void* Out, uint64_t Count) {
        if (Offset > FSize) return false;
        const uint64_t Was = FPos;
        FPos = Offset;
        if (Read(Out, Count)) return true;
        FPos = Was;
        return false;
    }
    bool U8(uint8_t& Out) { return Read(&Out, 1); }
    bool U16(uint16_t& Out) {
        uint8_t b[2];
        if (!Read(b, 2)) return false;
        Out = VLGetU16(b, FLittle);
        return true;
    }
    bool U32(uint32_t& Out) {
        uint8_t b[4];
        if (!Read(b, 4)) return false;
        Out = VLGetU32(b, FLittle);
        return true;
    }
    bool U64(uint64_t& Out) {
        uint8_t b[8];
        if (!Read(b, 8)) return false;
        Out = VLGetU64(b, FLittle);
        return true;
    }
    // The same reads for parsers that stop at the first fault: they raise EVLBadData instead.
    void MustRead(void* Out, uint64_t Count) {
        if (!Read(Out, Count)) throw EVLBadData{"data beyond the end of the file"};
    }
    uint8_t MustU8() {
        uint8_t v;
        MustRead(&v, 1);
        return v;
    }
    uint16_t MustU16() {
        uint8_t b[2];
        MustRead(b, 2);
        return VLGetU16(b, FLittle);
    }
    uint32_t MustU32() {
        uint8_t b[4];
        MustRead(b, 4);
        return VLGetU32(b, FLittle);
    }
    int16_t MustI16() { return static_cast<int16_t>(MustU16()); }
    int32_t MustI32() { return static_cast<int32_t>(MustU32()); }
    std::vector<uint8_t> MustBytes(uint64_t Count);
    // Negative positions and counts are faults too.
    void MustSeek(int64_t Offset) {
        if (Offset < 0 || !Seek(uint64_t(Offset))) throw EVLBadData{"position beyond the end of the file"};
    }
    void MustSkip(int64_t Count) {
        if (Count < 0 || !Skip(uint64_t(Count))) throw EVLBadData{"position beyond the end of the file"};
    }

    // Puts the stream at this source's position, for a reader that takes the stream itself and
    // only reads it, then goes on from wherever that reader left it (the window stays: its bytes
    // are still the stream's). Use is called with the stream, never for a block.
    template <typename F>
    void Lend(F&& Use) {
        if (!FStream) return;
        FStream->SetPosition(FBase + int64_t(FPos));
        Use(*FStream);
        Resume();
    }
    // Puts the stream just past the last byte taken, for whoever reads or writes it next (a
    // stream-backed source only; a block has nothing to put).
    void Sync();

private:
    void Open(plat::TStream& Stream, int64_t Base, uint64_t Size);
    bool ReadOutside(void* Out, uint64_t Count);
    // Reads Count bytes at source offset Offset straight from the stream.
    bool StreamRead(uint64_t Offset, void* Out, uint64_t Count);
    void Resume();

    static constexpr uint64_t kWindow = 8192;
    plat::TStream* FStream = nullptr;
    std::unique_ptr<plat::TStream> FOwned;  // a file opened by the source
    int64_t FBase = 0;                      // the stream position of offset 0
    // The bytes [FWinStart, FWinStart + FWinLen) of the source are at FWin: the whole block in
    // memory, a part of the stream in FBuffer.
    const uint8_t* FWin = nullptr;
    uint64_t FWinStart = 0, FWinLen = 0;
    std::unique_ptr<uint8_t[]> FBuffer;
};

}  // namespace velbrin
