// Memory blocks of the bitmap module and the free-memory query.
#pragma once

#include <cstdint>

namespace velbrin {

// A zero-filled block of the system allocator, aligned to 16 bytes; nullptr when it cannot be had.
// Blocks of 2 MiB and more are mapped from the system on their own and asked for in large pages,
// so that touching them the first time costs one fault per 2 MiB rather than per 4 KiB.
void* VLSystemAlloc(int64_t Size);
// Frees a VLSystemAlloc block (nullptr is fine) and sets the variable to nullptr.
void VLSystemFree(void*& Block);

// A block of at least Size bytes aligned to 16 bytes; nullptr when it cannot be had. Below
// 1,048,576 bytes it comes from the heap (falling back to the system allocator), from there on
// from the system allocator (zero-filled). The byte just before the result records which.
void* VLAutoAlloc(int64_t Size);
// Frees a VLAutoAlloc block (nullptr is fine) and sets the variable to nullptr.
void VLAutoFree(void*& Block);

// From this size on the C heap maps a block on its own (VLSetHeapThresholds).
constexpr int64_t VLLargeBlockSize = int64_t(4) << 20;
// A block of Size bytes for scratch use, aligned to 64 bytes, whose content is undefined (mapped
// blocks happen to be zero); nullptr when it cannot be had. Large ones as in VLSystemAlloc.
void* VLScratchAlloc(int64_t Size);
void VLScratchFree(void*& Block);

// Makes the pages of a block that is about to be written whole (a picture's pixels) present in
// one call, for blocks from VLPopulateFrom bytes up to VLPopulateBelow: taking a fault on each
// fresh page costs about twice as much, and pages already present cost next to nothing. Larger
// blocks are mapped in large pages, whose faults are few, and are left to be touched as they are
// written: a file that declares a large picture and holds little of it then costs little memory.
// Does nothing where the system cannot (kernels before 5.14).
constexpr int64_t VLPopulateFrom = int64_t(256) << 10;
constexpr int64_t VLPopulateBelow = int64_t(2) << 20;
void VLPopulatePages(void* Block, int64_t Size);

// Sets the C heap's thresholds once for the process: blocks below VLLargeBlockSize come from the
// heap (larger ones are mapped by the routines above), and up to twice that stays at the heap's
// top when it is freed. Without it the heap gives back its top whenever more than 128 KiB there
// are free, so that reading file after file (a few blocks of 64 KiB per file: the EXIF block,
// its copies, the saved markers) shrinks and grows it for every file, each time through the
// system and the first touch of fresh pages, which cost more than the reading itself.
void VLSetHeapThresholds();

// The memory available to programs in bytes (MemAvailable, else the free memory); 0 when unknown.
// A reading is reused for a quarter of a second.
int64_t VLGetFreeMemory();

}  // namespace velbrin
