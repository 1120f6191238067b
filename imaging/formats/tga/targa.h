// Targa images: colour-mapped, true-colour and grey, raw or run-length coded, with the TGA 2.0
// extension area and footer (author, date, job name, key colour, pixel aspect ratio, gamma).
#pragma once

#include <memory>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vldefs.h"
#include "imaging/core/vlmask.h"
#include "imaging/metadata/vlioparams.h"
#include "platform/rtl/streams.h"

namespace velbrin {

// True when the 18 bytes at the stream's position are a Targa header: image type 1, 2, 3, 9, 10
// or 11, pixel depth 1, 4, 8, 15, 16, 24 or 32, colour map type 0 or 1, width and height not 0.
// The position is restored.
bool TryTGA(plat::TStream& Stream);

// Reads the image at the stream's position (the extension area and footer are looked for at the
// end of the stream). With Preview only Params is filled. The alpha of 32-bit pixels or 32-bit
// colour maps comes back in Mask (8 bits, 255 opaque; made when nullptr) unless NoMask is set;
// Mask is nullptr afterwards when no pixel has a non-zero alpha. Bad or truncated data set the
// progress record's abort flag (rows not decoded read black); nothing is raised for bad data.
void ReadTGAStream(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
                   bool Preview, std::unique_ptr<TVLMask>& Mask, bool NoMask);

// Writes Bitmap at the stream's position by SamplesPerPixel and BitsPerSample: 1-bit grey,
// 8-bit grey or colour-mapped (BitsPerSample 4 and 8; 4-bit indices are not a Targa depth, so they
// are written as 8-bit indices into a 16-entry map), 24-bit, or 32-bit with Mask (8 bits, the
// bitmap's size, not Full) as alpha; then the extension area and footer. Formats other than
// vl24RGB and vl1g are written from a vl24RGB copy. Short writes set the abort flag. Changes
// TGA_Compressed (false for 1- and 32-bit output), ColorMap and ColorMapCount (colour-mapped
// output) in Params.
void WriteTGAStream(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
                    TVLMask* Mask);

}  // namespace velbrin
