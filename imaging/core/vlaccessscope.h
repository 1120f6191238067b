// Helpers for pixel workers that walk the rows of library bitmaps: narrowing a bitmap's Access
// for the length of a call, releasing the rows a file-held bitmap still has mapped, and giving a
// destination the pixel format a worker writes.
#pragma once

#include "imaging/core/vlbitmap.h"

namespace velbrin {

// TVLAccessScope, the one access scope, is declared with the bitmaps in vlbitmap.h.

// Writes back and releases the mapped rows of a file-held TVLBitmap; nothing for other bitmaps.
inline void VLReleaseRows(TVLBaseBitmap& B) {
    if (auto* b = dynamic_cast<TVLBitmap*>(&B)) b->FreeAllMaps();
}

// Re-allocates B at its own size in Format unless it already has that format.
inline void VLEnsureFormat(TVLBaseBitmap& B, TVLPixelFormat Format) {
    if (B.GetPixelFormat() != Format) B.Allocate(B.GetWidth(), B.GetHeight(), Format);
}

}  // namespace velbrin
