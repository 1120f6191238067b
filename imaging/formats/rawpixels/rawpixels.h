// Headerless raw pixels: the pixels of a bitmap whose size and pixel format the caller has set,
// laid out as Params' BMPRAW fields say (channel order, interleaved or planar, row alignment in
// bits, bytes skipped before the data when reading).
//
// Interleaved: rows top first, each VLBitmapRowLen(width, bits per pixel, BMPRAW_RowAlign) bytes
// holding the row in the bitmap's own layout; vl24RGB and vl48RGB pixels with coRGB have their
// first and third samples exchanged (vl24RGB is blue, green, red in memory, so coRGB gives red,
// green, blue in the stream; vl48RGB is red, green, blue in memory, so coRGB gives blue, green,
// red and coBGR red, green, blue). 16-bit samples are little-endian.
// Planar (vl24RGB, vl48RGB, vlCMYK; other formats are read and written as rows): one plane per
// sample, plane k holding in-memory sample 2 - k with coRGB and k with coBGR (vlCMYK: sample k).
#pragma once

#include <string>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vldefs.h"
#include "imaging/metadata/vlioparams.h"
#include "platform/rtl/streams.h"

namespace velbrin {

// The pixel format of raw samples: 1 x 1 vl1g, 8 x 1 vl8g, 16 x 1 vl16g, 32 x 1 vl32f, 8 x 3
// vl24RGB, 16 x 3 vl48RGB, 8 x 4 vlCMYK; vlnull for anything else.
TVLPixelFormat VLRawPixelFormat(int32_t BitsPerSample, int32_t SamplesPerPixel);
// Why the row alignment of Params (in bits; 0 and below mean 8) cannot be used: it is not a whole
// number of bytes. Empty when it can.
std::string VLRawRowAlignRefusal(const TIOParamsVals& Params);
// Bytes the layout of Params takes for a bitmap of Width x Height in Format (without the header).
int64_t VLRawDataSize(int32_t Width, int32_t Height, TVLPixelFormat Format, const TIOParamsVals& Params);

// Fills the already allocated Bitmap from the stream (vlCIELab and empty bitmaps: nothing is
// read). A stream that ends before the last row sets the abort flag; the rows not read stay. A row
// alignment VLRawRowAlignRefusal refuses sets the abort flag and reads nothing.
void VLRealRAWReadStream(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress);
// Writes the pixels of Bitmap in the layout of Params; every padding byte of a stream row is
// written as 0. The bitmap is not changed. A row alignment VLRawRowAlignRefusal refuses sets the
// abort flag and writes nothing.
void VLRealRAWWriteStream(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress);

}  // namespace velbrin
