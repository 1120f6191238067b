// Buffered read-only and write-only streams over another stream that they do not own.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/core/vlscratch.h"
#include "platform/rtl/streams.h"

namespace velbrin {

// Turns many small reads into one source read per buffer. Starts at the source's current position;
// the source's size is read once at creation. Reads larger than the buffer go straight to the
// source. Seeks from the end count the offset backwards (size - offset, 0 is the end). Writing
// raises EStreamError.
class TVLBufferedReadStream : public plat::TStream {
public:
    TVLBufferedReadStream(plat::TStream& Source, int32_t BufferSize);

    void AllocBufferSize(int32_t N);  // a new buffer of N bytes (at least 1), filled at once
    void LoadData();                  // refills the buffer from the logical position

    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, plat::TSeekOrigin Origin) override;
    int64_t Size() override { return FSourceSize; }

private:
    plat::TStream& FSource;
    TVLScratch<uint8_t> FBuffer;  // from the thread's pool: a stream per file allocates nothing
    int64_t FBufferFill = 0;      // valid bytes in the buffer
    int64_t FBufferIndex = 0;     // the next unread byte
    int64_t FPosition = 0;        // the logical position in the source
    int64_t FSourceSize = 0;
};

// Collects writes in a buffer and passes them on when it is full, on a seek and on destruction.
// Reading raises EStreamError. When the target takes fewer bytes than a flush offers, the bytes
// are dropped and the Write that triggered it (and every later one) answers 0.
class TVLBufferedWriteStream : public plat::TStream {
public:
    TVLBufferedWriteStream(plat::TStream& Target, int32_t BufferSize);
    ~TVLBufferedWriteStream() override;  // flushes; a failure there can only be seen by flushing first

    // Writes the waiting bytes; false when the target took fewer (now or in an earlier flush).
    bool FlushData();

    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, plat::TSeekOrigin Origin) override;  // flushes, then the target's seek

private:
    plat::TStream& FTarget;
    TVLScratch<uint8_t> FBuffer;  // from the thread's pool: a stream per file allocates nothing
    int64_t FWaiting = 0;
    bool FFailed = false;
};

}  // namespace velbrin
