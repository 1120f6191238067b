// Scratch buffers of the processing and decoding routines: memory whose content is undefined
// until the routine writes it, taken from a small per-thread pool that keeps the blocks given
// back, so that a routine called again with the same size (the next picture of a camera, the next
// frame) neither allocates nor touches fresh pages. Large blocks are mapped in large pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

namespace velbrin {

// A block of at least Size bytes, aligned to 64 bytes, content undefined: one of the calling
// thread's pool when it holds one of exactly that size, else a new one. EOutOfMemory when it
// cannot be had.
void* VLScratchTake(int64_t Size);
// Gives a block of VLScratchTake back to the calling thread's pool (nullptr is fine), which keeps
// the most recently given blocks, four at most and 128 MiB together, and frees the rest.
void VLScratchGive(void* Block, int64_t Size);
// Frees every block the calling thread's pool keeps.
void VLScratchTrim();

// Count elements of a trivial type T in a scratch block, given back when the buffer goes. Every
// element must be written before it is read.
template <typename T>
class TVLScratch {
    static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);

public:
    TVLScratch() = default;
    explicit TVLScratch(size_t Count) { Reset(Count); }
    ~TVLScratch() { Release(); }
    TVLScratch(TVLScratch&& Other) noexcept
        : FData(std::exchange(Other.FData, nullptr)),
          FCount(std::exchange(Other.FCount, 0)),
          FCapacity(std::exchange(Other.FCapacity, 0)) {}
    TVLScratch& operator=(TVLScratch&& Other) noexcept {
        if (this != &Other) {
            Release();
            FData = std::exchange(Other.FData, nullptr);
            FCount = std::exchange(Other.FCount, 0);
            FCapacity = std::exchange(Other.FCapacity, 0);
        }
        return *this;
    }
    // A copy has a block of its own with the same elements.
    TVLScratch(const TVLScratch& Other) : TVLScratch(Other.FCount) {
        if (FCount) std::memcpy(FData, Other.FData, FCount * sizeof(T));
    }
    TVLScratch& operator=(const TVLScratch& Other) {
        if (this != &Other) {
            Reset(Other.FCount);
            if (FCount) std::memcpy(FData, Other.FData, FCount * sizeof(T));
        }
        return *this;
    }

    // Count elements, content undefined (the old content is not kept). The block stays when it
    // can hold them.
    void Reset(size_t Count) {
        if (FData && Count <= FCapacity && Count > 0) {
            FCount = Count;
            return;
        }
        Release();
        if (Count == 0) return;
        FData = static_cast<T*>(VLScratchTake(int64_t(Count * sizeof(T))));
        FCount = FCapacity = Count;
    }

    // Keeps the first Count elements (no more than there are); the block stays.
    void Shrink(size_t Count) {
        if (Count < FCount) FCount = Count;
    }

    // The elements the block can hold without being replaced.
    size_t capacity() const { return FCapacity; }

    T* data() { return FData; }
    const T* data() const { return FData; }
    size_t size() const { return FCount; }
    bool empty() const { return FCount == 0; }
    T& operator[](size_t i) { return FData[i]; }
    const T& operator[](size_t i) const { return FData[i]; }
    T* begin() { return FData; }
    T* end() { return FData + FCount; }
    const T* begin() const { return FData; }
    const T* end() const { return FData + FCount; }

private:
    void Release() {
        if (FData) VLScratchGive(FData, int64_t(FCapacity * sizeof(T)));
        FData = nullptr;
        FCount = FCapacity = 0;
    }

    T* FData = nullptr;
    size_t FCount = 0;
    size_t FCapacity = 0;  // the elements the block was taken for
};

}  // namespace velbrin
