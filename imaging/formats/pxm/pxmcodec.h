// The portable any-maps: bitmaps (P1 plain, P4 raw), grey maps (P2, P5) and pixmaps (P3, P6).
// Header comments travel in Params.PXM_Comments both ways. Bad data never raise: they set the
// abort flag of the progress record, and the declared size is checked against the bytes that
// follow the header before anything is allocated.
#pragma once

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vldefs.h"
#include "imaging/metadata/vlioparams.h"
#include "platform/rtl/streams.h"

namespace velbrin {

// True when the stream starts with an any-map header (magic P1 to P6, then a positive width and
// height). The position is restored.
bool TryPXM(plat::TStream& Stream);

// Reads the any-map at the stream's position: P1 and P4 as vl1g; P2, P3, P5 and P6 as vl24RGB
// with every sample scaled to 0..255 by Trunc(s / maximum x 255) (65535 keeps the high byte);
// with Params.IsNativePixelFormat 16-bit P5 and P6 come as vl16g and vl48RGB, scaled to
// 0..65535. Plain samples above the maximum count as the maximum. With Preview only Params is
// filled. A missing or non-positive size or maximum, a maximum above 65535 and data that end
// before the last row set the abort flag.
void PXMReadStream(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
                   bool Preview);

// Writes P4 (Params 1 bit 1 sample, or a vl1g bitmap), P5 (8 bits 1 sample: grey 255), P6 with
// maximum 65535 (16 bits 3 samples of a vl24RGB bitmap, or a vl48RGB bitmap) or P6 with maximum
// 255 (8 bits 3 samples, or a vl24RGB bitmap), with PXM_Comments in the header. The caller's
// bitmap is not changed. A combination none of these fits writes nothing and sets the abort flag.
void PXMWriteStream(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress);

}  // namespace velbrin
