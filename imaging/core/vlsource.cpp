/*
 * Serves bounded reads from a stream or a memory block through one window of bytes. Open fixes the
 * base and size of a stream, while a block is its own window. Reads that the window cannot answer
 * reach ReadOutside, which refills it or bypasses it. FPos is kept apart from the stream's own
 * position, so StreamRead seeks before it reads.
 */
#include "imaging/core/vlsource.h"

#include <algorithm>

#include "platform/rtl/sysutils.h"

namespace velbrin {

TVLSource::TVLSource(plat::TStream& Stream, bool LittleEndian) : TVLBounds(0, LittleEndian) {
    const int64_t Base = Stream.Position();
    Open(Stream, Base, UINT64_MAX);
}

TVLSource::TVLSource(plat::TStream& Stream, int64_t Base, bool LittleEndian) : TVLBounds(0, LittleEndian) {
    Open(Stream, Base, UINT64_MAX);
}

TVLSource::TVLSource(plat::TStream& Stream, int64_t Base, uint64_t Size, bool LittleEndian)
    : TVLBounds(0, LittleEndian) {
    Open(Stream, Base, Size);
}

// The base class is initialised first, so FSize is already 0 for null Data when FWinLen copies it.
TVLSource::TVLSource(const uint8_t* Data, uint64_t Size, bool LittleEndian)
    : TVLBounds(Data ? Size : 0, LittleEndian), FWin(Data), FWinLen(FSize) {}

TVLSource::TVLSource(const std::string& FileName, bool LittleEndian) : TVLBounds(0, LittleEndian) {
    try {
        FOwned = std::make_unique<plat::TFileStream>(FileName, plat::fmOpenRead | plat::fmShareDenyWrite);
    } catch (const plat::Exception&) {
        return;
    }
    Open(*FOwned, 0, UINT64_MAX);
}

TVLSource::~TVLSource() = default;

void TVLSource::Open(plat::TStream& Stream, int64_t Base, uint64_t Size) {
    FStream = &Stream;
    FBase = std::max<int64_t>(Base, 0);
    const int64_t End = Stream.Size();
    // With 100 bytes in the stream, Base 40 and no Size limit leave 60; a Base at or past the end
    // leaves 0.
    FSize = End > FBase ? std::min(uint64_t(End - FBase), Size) : 0;
    FBuffer = std::make_unique<uint8_t[]>(kWindow);
}

bool TVLSource::StreamRead(uint64_t Offset, void* Out, uint64_t Count) {
    if (Count == 0) return true;
    FStream->SetPosition(FBase + int64_t(Offset));
    return FStream->Read(Out, int64_t(Count)) == int64_t(Count);
}

// Count fits before the end (Read has checked) but not inside the window.
bool TVLSource::ReadOutside(void* Out, uint64_t Count) {
    if (Count == 0) return true;
    if (!FStream) return false;  // a block is one window: nothing lies outside it
    auto* To = static_cast<uint8_t*>(Out);
    uint64_t At = FPos, Left = Count;
    // The part the window still holds.
    if (At >= FWinStart && At < FWinStart + FWinLen) {
        // Less than Count, or Read would have answered inline: 4 bytes at 8190 with a window of 0
        // to 8191 take 2 here and 2 after the refill.
        const uint64_t n = FWinStart + FWinLen - At;
        std::memcpy(To, FWin + (At - FWinStart), n);
        To += n;
        At += n;
        Left -= n;
    }
    if (Left >= kWindow) {
        // Large runs go straight to the caller.
        if (!StreamRead(At, To, Left)) return false;
    } else {
        const uint64_t Fill = std::min(kWindow, FSize - At);
        FWin = FBuffer.get();
        FWinStart = At;
        // Emptied first, so a failed or short fill never leaves the window claiming bytes it
        // lacks.
        FWinLen = 0;
        if (!StreamRead(At, FBuffer.get(), Fill)) return false;
        FWinLen = Fill;
        std::memcpy(To, FWin, Left);
    }
    FPos += Count;
    return true;
}

std::vector<uint8_t> TVLSource::MustBytes(uint64_t Count) {
    // Checked before the allocation, so a damaged length cannot reserve a huge vector.
    if (Count > Remaining()) throw EVLBadData{"data beyond the end of the file"};
    std::vector<uint8_t> v(static_cast<size_t>(Count));
    MustRead(v.data(), Count);
    return v;
}

void TVLSource::Sync() {
    if (!FStream) return;
    FStream->SetPosition(FBase + int64_t(FPos));
    // The next user may write to the stream, so the buffered bytes are dropped.
    FWinStart = FWinLen = 0;
}

void TVLSource::Resume() {
    const int64_t At = FStream->Position() - FBase;
    // The borrower may stop before the base or past the end; the position is clamped to the
    // source.
    FPos = At <= 0 ? 0 : std::min(uint64_t(At), FSize);
}

}  // namespace velbrin
