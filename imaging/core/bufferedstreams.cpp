/*
 * Two adapters put a scratch buffer between small transfers and a stream they hold by reference,
 * so that stream must outlive them. The reader keeps its own logical position and moves the source
 * only to fill the buffer or to bypass it, so a seek alone shows in the source no earlier than the
 * next fill. The writer collects bytes until the buffer is full, and one short flush stops it for
 * good.
 */
#include "imaging/core/bufferedstreams.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl/sysutils.h"

namespace velbrin {

// --- TVLBufferedReadStream -----------------------------------------------------------------

TVLBufferedReadStream::TVLBufferedReadStream(plat::TStream& Source, int32_t BufferSize) : FSource(Source) {
    FSourceSize = Source.Size();
    FPosition = Source.Position();
    // Comes last because the allocation loads data at once, and that needs both the size and the
    // position.
    AllocBufferSize(BufferSize);
}

void TVLBufferedReadStream::AllocBufferSize(int32_t N) {
    FBuffer.Reset(static_cast<size_t>(std::max(N, 1)));
    LoadData();
}

void TVLBufferedReadStream::LoadData() {
    FBufferIndex = 0;
    FBufferFill = 0;
    // A position outside the source reads nothing (a failed seek must not read elsewhere).
    if (FPosition < 0 || FPosition >= FSourceSize) return;
    FSource.SetPosition(FPosition);
    // The request never runs past the end: at position 10000 of 10100 with a 4096-byte buffer it
    // is 100. The clamp keeps a negative or oversized answer from the source out of the fill
    // count.
    const int64_t want = std::min<int64_t>(static_cast<int64_t>(FBuffer.size()), FSourceSize - FPosition);
    FBufferFill = std::clamp<int64_t>(FSource.Read(FBuffer.data(), want), 0, want);
}

int64_t TVLBufferedReadStream::Read(void* Buffer, int64_t Count) {
    if (Count <= 0 || FPosition < 0 || FPosition >= FSourceSize) return 0;
    auto* out = static_cast<uint8_t*>(Buffer);
    const int64_t total = std::min(Count, FSourceSize - FPosition);
    if (total > static_cast<int64_t>(FBuffer.size())) {
        // Larger than the buffer: straight from the source, and refill at the next small read.
        FSource.SetPosition(FPosition);
        const int64_t got = std::clamp<int64_t>(FSource.Read(out, total), 0, total);
        FPosition += got;
        // The buffered bytes belong to the old position, so emptying the buffer forces a load at
        // the new one.
        FBufferIndex = FBufferFill = 0;
        return got;
    }
    int64_t done = 0;
    while (done < total) {
        if (FBufferIndex >= FBufferFill) {
            LoadData();
            if (FBufferFill == 0) break;  // the source gave nothing more
        }
        const int64_t n = std::min(total - done, FBufferFill - FBufferIndex);
        std::memcpy(out + done, FBuffer.data() + FBufferIndex, static_cast<size_t>(n));
        // Index and position advance together, so the byte at FBufferIndex is the one at
        // FPosition.
        FBufferIndex += n;
        FPosition += n;
        done += n;
    }
    return done;
}

int64_t TVLBufferedReadStream::Write(const void*, int64_t) {
    throw plat::EStreamError("TVLBufferedReadStream cannot write!");
}

int64_t TVLBufferedReadStream::Seek(int64_t Offset, plat::TSeekOrigin Origin) {
    int64_t pos = FPosition;
    switch (Origin) {
        case plat::soBeginning: pos = Offset; break;
        case plat::soCurrent: pos = FPosition + Offset; break;
        case plat::soEnd: pos = FSourceSize - Offset; break;
    }
    // Staying in place keeps the buffer; every real move reloads it, even within the buffered
    // range. A position outside the source is kept and returned, and reads there give 0.
    if (pos != FPosition) {
        FPosition = pos;
        LoadData();
    }
    return FPosition;
}

// --- TVLBufferedWriteStream ----------------------------------------------------------------

TVLBufferedWriteStream::TVLBufferedWriteStream(plat::TStream& Target, int32_t BufferSize)
    : FTarget(Target), FBuffer(static_cast<size_t>(std::max(BufferSize, 1))) {}

TVLBufferedWriteStream::~TVLBufferedWriteStream() {
    try {
        FlushData();
    } catch (...) {
        // A destructor cannot report; callers that must know flush first.
    }
}

bool TVLBufferedWriteStream::FlushData() {
    if (FWaiting > 0) {
        if (FTarget.Write(FBuffer.data(), FWaiting) != FWaiting) FFailed = true;
        // Cleared after a short write too, so the destructor does not offer the same bytes again.
        FWaiting = 0;
    }
    return !FFailed;
}

int64_t TVLBufferedWriteStream::Read(void*, int64_t) {
    throw plat::EStreamError("TVLBufferedWriteStream cannot read!");
}

int64_t TVLBufferedWriteStream::Write(const void* Buffer, int64_t Count) {
    if (Count <= 0 || FFailed) return 0;
    const auto* in = static_cast<const uint8_t*>(Buffer);
    const int64_t size = static_cast<int64_t>(FBuffer.size());
    int64_t done = 0;
    while (done < Count) {
        // With size 8, 5 bytes waiting and Count 10, 3 bytes fill the buffer, it is flushed, and
        // the other 7 wait.
        const int64_t n = std::min(Count - done, size - FWaiting);
        std::memcpy(FBuffer.data() + FWaiting, in + done, static_cast<size_t>(n));
        FWaiting += n;
        done += n;
        if (FWaiting == size && !FlushData()) return 0;
    }
    // Accepted bytes may still be waiting here, so a target failure can surface only in a later
    // call.
    return Count;
}

int64_t TVLBufferedWriteStream::Seek(int64_t Offset, plat::TSeekOrigin Origin) {
    // Waiting bytes belong at the target's old position, so they must go out before it moves.
    FlushData();
    return FTarget.Seek(Offset, Origin);
}

}  // namespace velbrin
