// PSD writer: a bitmap as a Photoshop document with its resources, one layer record per layer of
// a list (or a single layer made of the image itself) and the merged image.
#pragma once

#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vldefs.h"
#include "imaging/core/vllayer.h"
#include "imaging/metadata/vlioparams.h"
#include "platform/rtl/streams.h"

namespace velbrin {

// Writes Bitmap (the merged image; its format gives the colour mode and depth) and Layers (in
// list order; an entry with IsMask is the user mask of the entry before it) at the stream's
// position, which must be its end. The layers are written from copies brought to the document's
// format and to their displayed size: the caller's layers are not changed. The alpha channel of
// a bitmap in a mode other than bitmap and indexed is written as the merged image's first extra
// channel (with a negative layer count, which says so). vlnull and vl32f
// images, and rows too long for PSD's packed row counts, set the abort flag and write nothing.
void VLWritePSD(plat::TStream& Stream, TIOParamsVals& Params, TProgressRec& Progress, TVLBitmap& Bitmap,
                const std::vector<TVLLayer*>& Layers);

}  // namespace velbrin
