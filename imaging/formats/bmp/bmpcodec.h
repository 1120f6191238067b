// Windows and OS/2 bitmap files (BMP): the reader fills a TVLBitmap and the BMP fields of the
// parameter record, the writer stores a TVLBitmap as one BMP. Bad data never raises: it sets the
// abort flag of the caller's progress record, and every size a header declares is checked
// against the bytes that follow it before anything is allocated.
#pragma once

#include <cstdint>
#include <memory>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vldefs.h"
#include "imaging/core/vlmask.h"
#include "imaging/metadata/vlioparams.h"
#include "platform/rtl/streams.h"

namespace velbrin {

// Reads the BMP at the stream's position. BlockLength: the bytes that belong to the image (0 or
// less: the file header's file size). With Preview only Params is filled. With NoFileHeader the
// stream starts at the information header (a device-independent bitmap). A 32-bit image, and a
// 16-bit one with an alpha bit field, gives its alpha in AlphaMask (made when nullptr, handed
// back nullptr when every alpha value is 0 or every one is full) unless IgnoreAlpha. Damaged
// files (unknown layouts, sizes beyond the data, palette indices beyond the palette, run-length
// data that leave pixels undefined, a short stream) set Progress' abort flag; the pixels not
// decoded then stay black (index 0).
void BMPReadStream(plat::TStream& Stream, TVLBitmap& Bitmap, int64_t BlockLength, TIOParamsVals& Params,
                   TProgressRec& Progress, bool Preview, bool NoFileHeader, std::unique_ptr<TVLMask>& AlphaMask,
                   bool IgnoreAlpha);

// Writes Bitmap from the stream's position as one BMP: 1, 4 or 8 bits (with a palette made for
// the image; RLE when Params.BMP_Compression asks for it), 24 bits, or 32 bits when the bitmap
// has an alpha channel (its alpha written when SaveAlpha, else 255). Params.BMP_Version chooses
// the header (the OS/2 1.x core header has no compression and at most 24 bits). The caller's
// bitmap is not changed. A short write sets the abort flag; the headers are then not completed.
void BMPWriteStream(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
                    bool SaveAlpha);

}  // namespace velbrin
