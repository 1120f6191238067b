// The JPEG writer: encodes a library bitmap with the JPEG library and writes the parameter
// record's kept COM and APPn segments after the library's own header segments.
#pragma once

#include "imaging/core/vldefs.h"
#include "platform/rtl/streams.h"

namespace velbrin {

class TVLBitmap;
class TIOParamsVals;

// Writes Bitmap as a JPEG stream from Stream's position. Reads JPEG_ColorSpace, JPEG_Quality,
// JPEG_DCTMethod, JPEG_OptimalHuffman, JPEG_Smooth (kept to 0..100), JPEG_Progressive, DpiX and
// DpiY (0: gDefaultDPIX / gDefaultDPIY) and JPEG_MarkerList, which is sorted in place; its APP14
// segments are not written (the library writes its own when the colour space asks for one), nor
// a multi-picture index (MPF APP2: the pictures it locates after this one are not written).
// vl24RGB rows are taken as they are; any other format is encoded from a vl24RGB copy (the
// caller's bitmap is not changed). No result: an empty bitmap, a format that cannot be
// converted, a short write or a set abort flag set (or find) the abort flag of Progress; a
// library error (such as a kept segment longer than 65,533 bytes) sets it and raises
// EVLJpegException after the compression was released.
void WriteJPegStream(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress);

}  // namespace velbrin
