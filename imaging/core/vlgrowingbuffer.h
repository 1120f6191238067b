// Bytes that arrive piece by piece (a download) kept in one block of memory up to a limit. The
// bytes are written into an anonymous in-memory file and read through a mapping of it: the system
// fills the file's pages straight from what is written, where a fresh block of ordinary memory
// would first be cleared page by page (for a body of many megabytes that clearing cost more than
// the rest of the download). The mapping grows by doubling its address range where it lies or
// elsewhere, with the system moving its pages: what it holds is never copied, so a growing body is
// never in memory twice, and only the pages written take memory. Where no such file can be made the
// block is ordinary memory, written by copying.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velbrin {

class TVLGrowingBuffer {
public:
    // Limit: the most bytes the buffer takes (at least 0).
    explicit TVLGrowingBuffer(int64_t Limit);
    ~TVLGrowingBuffer();
    TVLGrowingBuffer(const TVLGrowingBuffer&) = delete;
    TVLGrowingBuffer& operator=(const TVLGrowingBuffer&) = delete;

    // Makes room for Bytes in all, so that appends up to that size do not grow the block again.
    // False, with nothing changed, when Bytes passes the limit or the memory cannot be had.
    bool Reserve(int64_t Bytes);
    // Appends Count bytes; false, with nothing appended, when the size would pass the limit or
    // the memory cannot be had.
    bool Append(const uint8_t* Bytes, size_t Count);

    // The bytes appended, valid until the next append or reserve; nullptr while none.
    const uint8_t* Data() const { return FSize ? FData : nullptr; }
    int64_t Size() const { return int64_t(FSize); }
    // The bytes the block has room for (whole pages, at most the limit rounded up to a page).
    int64_t Capacity() const { return int64_t(FCapacity); }
    int64_t Limit() const { return FLimit; }

private:
    bool Grow(size_t Needed);
    bool WriteToFile(const uint8_t* Bytes, size_t Count);

    uint8_t* FData = nullptr;
    size_t FSize = 0;
    size_t FCapacity = 0;
    int64_t FLimit;
    int FFile = -1;  // the in-memory file behind FData; -1 for ordinary memory
};

}  // namespace velbrin
