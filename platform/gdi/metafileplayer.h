// The record player behind TMetafile::Draw (layer-internal).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gdi/metafile.h"
#include "platform/gdi/shaperaster.h"

namespace plat::metafile {

// Plays a whole classic (Enhanced false, placeable header allowed) or enhanced metafile with its
// picture stretched over Area (device pixels of Target).
TMetafilePlayReport Play(const std::vector<uint8_t>& Bytes, bool Enhanced, TBitmap& Target, const TRectF& Area);

// Plays the records without painting and answers the bounds of what they would draw (in the
// device pixels of Area, unclipped; empty when they draw nothing). A text is measured by a box
// of its font's height above and below its reference point and of that height a character each way.
TRectF Measure(const std::vector<uint8_t>& Bytes, bool Enhanced, const TRectF& Area);

// The first window extent set by the records of a classic metafile of Size bytes from byte At on; false when none
// is set before the records end or one of them is malformed.
bool FindWindowExtent(const uint8_t* Data, uint64_t Size, uint64_t At, int32_t& Width, int32_t& Height);

}  // namespace plat::metafile
