// A file opened for reading whose head (its first bytes) is read at once, for readers that look
// at a file's headers and little else (format detection, parameter reads).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/rtl/streams.h"

namespace plat {

// A regular file open for reading. Opening makes three system calls (open, status, one read of
// the head) and closing one: reads inside the head are served from memory, a read beyond it goes
// to the file at its position (one call), seeks and the size cost nothing. The head is kept in a
// buffer of the calling thread that the next stream reuses (a second stream open at the same
// time on the thread gets its own). Write answers 0. The size is the one the file had when it
// was opened, and nothing is read beyond it.
class TFileHeadStream : public TStream {
public:
    static constexpr int64_t DefaultHeadSize = 65536;

    // EFOpenError with the file name and the reason when the name is not a regular file that can
    // be read; a folder, a device or a pipe is refused without blocking on it.
    explicit TFileHeadStream(const std::string& FileName, int64_t HeadSize = DefaultHeadSize);
    ~TFileHeadStream() override;
    TFileHeadStream(const TFileHeadStream&) = delete;
    TFileHeadStream& operator=(const TFileHeadStream&) = delete;

    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    int64_t Size() override { return FSize; }

    // The bytes read at opening (at most HeadSize, fewer for a shorter file).
    int64_t HeadFill() const { return FHeadFill; }

private:
    int FHandle = -1;
    int64_t FSize = 0;
    int64_t FPos = 0;
    uint8_t* FHead = nullptr;             // the thread's buffer or FOwnHead
    std::unique_ptr<uint8_t[]> FOwnHead;  // a buffer of its own rather than the thread's
    int64_t FHeadFill = 0;
    bool FOwnsHead = false;
};

}  // namespace plat
