// JPEG 2000 reader and writer: JP2 files and bare code streams, coded by OpenJPEG over the
// library's streams.
#pragma once

#include <cstdint>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vldefs.h"
#include "imaging/metadata/vlioparams.h"
#include "platform/rtl/streams.h"

namespace velbrin {

// Format ids of J2KWriteStream.
inline constexpr int32_t VLJ2KFormatJP2 = 0;         // JP2 file
inline constexpr int32_t VLJ2KFormatCodeStream = 1;  // bare code stream

// True when a JP2 signature box (length 12, "jP  ", 0D 0A 87 0A) starts at the position; the
// position is restored.
bool J2KTryStreamJP2(plat::TStream& Stream);
// True when the code stream markers SOC (FF 4F) and SIZ (FF 51) start at the position; the
// position is restored.
bool J2KTryStreamJ2K(plat::TStream& Stream);

// Reads a JP2 file or a code stream at the position into Bitmap (vl1g for a one-bit grey image,
// vl24RGB otherwise) and Params (size, bits per sample, samples per pixel, the default
// resolution). With Preview only Params is filled. Bad data sets the progress abort flag.
// A caller that asks for a picture of a given size as it asks the JPEG reader (JPEG_Scale
// ioJPEG_AUTOCALC, the wanted size in Width and Height, both above 0) gets the smallest
// resolution level of the stream that still covers that size, and Params its size; a picture
// whose smallest level would take more than 256 MB to decode is refused then, with the reason.
void J2KReadStream(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
                   bool Preview);

// Writes Bitmap as a JP2 file (FormatId 0) or a code stream (1) with the record's
// J2000_ColorSpace, J2000_Rate (1 or more: lossless; below 1: that fraction of the raw size),
// J2000_ScalableBy (progression by layer or by resolution) and BitsPerSample (1 to 16). A
// vl1g bitmap is written as one-bit grey. An encoder failure sets the progress abort flag.
void J2KWriteStream(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
                    int32_t FormatId);

}  // namespace velbrin
