// PSD reader: the merged image, the parameters and image resources, and on request the layers.
#pragma once

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vldefs.h"
#include "imaging/core/vllayer.h"
#include "imaging/metadata/vlioparams.h"
#include "platform/rtl/streams.h"

namespace velbrin {

// True when a PSD header (signature "8BPS", version 1, 1 to 24 channels, depth 1 to 16, colour
// mode below 10) starts at the position; the position is restored, also when reading fails.
bool VLTryPSD(plat::TStream& Stream);

// Reads the document at the position. Bitmap (may be nullptr: then no merged image is read)
// receives the merged image, Params the header's fields and the resources (resolution, IPTC,
// thumbnail, ICC profile, XMP). The layers are appended to Layers (may be nullptr) when
// LoadLayers is on, or when the document has a single layer; the merged image is then read only
// when no layer was appended or LoadLayers is off. Unless Params.IsNativePixelFormat is on,
// layers and image arrive as vl24RGB (vl1g stays). Bad or truncated data sets the progress abort
// flag; a header that fails its checks changes nothing.
void VLReadPSD(plat::TStream& Stream, TVLBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress, bool LoadLayers,
               TVLLayerList* Layers);

}  // namespace velbrin
