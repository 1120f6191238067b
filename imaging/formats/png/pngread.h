// Reading PNG images through libpng: every PNG arrives as one of the library's pixel formats
// (vl1g, vl24RGB with an alpha channel where the file has alpha, or with IsNativePixelFormat vl8p,
// vl8g and vl16g), with its header, palette, resolution, background and text chunks in the
// parameter record (PNG_Background keeps its value when the file has no background chunk).
#pragma once

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vldefs.h"
#include "imaging/metadata/vlioparams.h"
#include "platform/rtl/streams.h"

namespace velbrin {

// Reads a PNG image from the stream's position. With Preview only Params is filled. Bad or
// truncated data set the progress record's abort flag; the rows not decoded then read black.
// Nothing is raised for bad data.
void ReadPNGStream(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
                   bool Preview);

// True when the 4 bytes at the stream's position are the start of the PNG signature (0x89 "PNG");
// the position is restored.
bool IsPNGStream(plat::TStream& Stream);

}  // namespace velbrin
