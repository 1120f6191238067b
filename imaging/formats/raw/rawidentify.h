// Identification of a camera RAW file: the header signatures, the maker's header structures, the
// file-size table of headerless files, the make and model clean-up, and the camera table, which
// sets the geometry, the colour filter pattern, the loader, the multipliers and the levels.
#pragma once

#include <cstdint>

#include "imaging/formats/raw/rawcontext.h"

namespace velbrin {

// Identifies the camera of Ctx.Stream (Ctx.FileSize set, position anywhere). True on success,
// with the stream at RawDataPos. False when no camera is recognised, when a recognised camera has
// no loader or no height, or when the camera is known by name but its values are not (then
// Ctx.NotSupported says which).
bool VLRawIdentify(TVLRawContext& Ctx);

// One row of the file-size table: files without a usable header, told apart by their exact size.
struct TVLRawSizeRow {
    int64_t Size;
    const char* Make;
    const char* Model;
};
extern const TVLRawSizeRow VLRawFileSizeTable[16];

}  // namespace velbrin
