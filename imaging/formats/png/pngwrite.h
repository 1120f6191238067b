// Writing PNG images through libpng: the colour type and depth follow SamplesPerPixel,
// BitsPerSample and whether a transparency mask is written; pHYs, bKGD and the text chunks come
// from the parameter record.
#pragma once

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vldefs.h"
#include "imaging/core/vlmask.h"
#include "imaging/metadata/vlioparams.h"
#include "platform/rtl/streams.h"

namespace velbrin {

// Writes Bitmap as a PNG image at the stream's position. Mask (8 bits per pixel, the bitmap's size,
// 255 opaque), when given and not Full, is written as transparency. A short write sets the abort
// flag and the writer stops after the current row. A libpng error sets the abort flag and raises
// plat::EInvalidGraphic "Error on creating PNG". May change BitsPerSample in Params (to 8 for a
// depth PNG cannot hold).
void WritePNGStream(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
                    TVLMask* Mask);

}  // namespace velbrin
