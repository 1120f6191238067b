// Movable memory blocks handed between the application and a source: a handle stands for a block
// whose address is taken by locking it. Handles are checked against the blocks still alive, so a
// stale or foreign handle is refused instead of being followed.
#pragma once

#include <cstddef>

#include "platform/devices/scansources/scanprotocol.h"

namespace plat::twain {

// A new block of Size bytes (zeroed when Zero); nullptr when Size is 0 or memory is short.
TW_HANDLE TWGlobalAlloc(size_t Size, bool Zero = true);
// The block's address, or nullptr for a handle that is not a live block.
void* TWGlobalLock(TW_HANDLE Handle);
void TWGlobalUnlock(TW_HANDLE Handle);
// The block's size, 0 for a handle that is not a live block.
size_t TWGlobalSize(TW_HANDLE Handle);
// Frees the block; a handle that is not a live block is ignored.
void TWGlobalFree(TW_HANDLE Handle);
// Number of live blocks (for leak checks).
size_t TWGlobalCount();

}  // namespace plat::twain
