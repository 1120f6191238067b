// Wireless bitmaps (WBMP, type 0): a header of multi-byte integers, then 1-bit rows, 1 = white.
// Bad data never raise: they set the abort flag of the progress record.
#pragma once

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vldefs.h"
#include "imaging/metadata/vlioparams.h"
#include "platform/rtl/streams.h"

namespace velbrin {

// Reads a WBMP at the stream's position as a vl1g image. A type or fixed header other than 0, an
// integer longer than 5 bytes, a size that is empty or beyond the size limit (with Preview too)
// and rows missing set the abort flag (the size is checked against the data before allocating).
// With Preview only Params is filled.
void WBMPReadStream(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, bool Preview,
                    TProgressRec& Progress);

// Writes Bitmap (a copy converted to vl1g when it is not) as a WBMP at its full size (the sizes
// are multi-byte integers). A short write sets the abort flag. Params is not used.
void WBMPWriteStream(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress);

}  // namespace velbrin
