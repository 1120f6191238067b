// The record player behind TMetafile::Draw (layer-internal).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gdi/metafile.h"

namespace plat::metafile {

// Plays a whole classic (Enhanced false, placeable header allowed) or enhanced metafile.
TMetafilePlayReport Play(const std::vector<uint8_t>& Bytes, bool Enhanced, TBitmap& Target, const TRect& Dest);

// The first window extent set by the records of a classic metafile of Size bytes from byte At on; false when none
// is set before the records end or one of them is malformed.
bool FindWindowExtent(const uint8_t* Data, uint64_t Size, uint64_t At, int32_t& Width, int32_t& Height);

}  // namespace plat::metafile
