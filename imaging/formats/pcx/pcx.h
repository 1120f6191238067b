// PCX images: one, two, four or eight bits in one plane, 24-bit colour in three byte planes, and
// 16 colours in four bit planes (also 4 and 8 colours in two and three bit planes), raw or
// run-length coded.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vldefs.h"
#include "imaging/metadata/vlioparams.h"
#include "platform/rtl/streams.h"

namespace velbrin {

// Reads one PCX image of Size bytes (the header, the data and a trailing 256-colour palette) from
// the stream's position; Size is limited to what the stream holds. With Preview only Params is
// filled. A bad header or a layout it cannot decode sets the abort flag and changes neither
// Params nor Bitmap; data that end before the image sets it too (the rows not decoded read black).
// Nothing is raised for bad data.
void ReadPcxStream(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, int64_t Size,
                   TProgressRec& Progress, bool Preview);

// Writes Bitmap as one PCX image at the stream's position: BitsPerSample 1 gives 1 bit; otherwise
// BitsPerSample x SamplesPerPixel 4 or 8 give 16 or 256 quantised colours, and any other product
// 24-bit colour. Run-length coded unless PCX_Compression is ioPCX_UNCOMPRESSED. Short writes set
// the abort flag.
void WritePcxStream(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress);

// The file forms: ReadPcx reads the whole file as one image; WritePcx replaces the file through a
// temporary file (a write that sets the abort flag leaves it as it was). Both raise when the file
// cannot be opened or replaced.
void ReadPcx(const std::string& FileName, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress);
void WritePcx(const std::string& FileName, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress);

}  // namespace velbrin
