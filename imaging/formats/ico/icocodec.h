// Windows icon (ICO) and cursor (CUR) files: content tests, the image count, readers of one image
// of the directory with its transparency, and the icon writers. Transparency travels as an 8-bit
// TVLMask (255 opaque, 0 transparent). Bad data never raises: it sets the abort flag of the
// progress record, and every size is checked against the file before anything is allocated.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vldefs.h"
#include "imaging/core/vlmask.h"
#include "imaging/metadata/vlioparams.h"
#include "platform/rtl/streams.h"

namespace velbrin {

// True for an icon (cursor) directory at the stream's position: reserved 0, type 1 (2), at least
// one image, and every entry with its reserved byte 0, a non-zero size and an offset behind the
// entry. The stream must hold more than 22 bytes. The position is restored.
bool ICOTryStream(plat::TStream& Stream);
bool CURTryStream(plat::TStream& Stream);
// The number-of-images field of the directory (not checked; 0 when the stream is too short).
// The position is restored.
int32_t _EnumICOImStream(plat::TStream& Stream);

// Reads image Params.ICO_ImageIndex of the icon at the stream's position into Bitmap (vl1g for a
// black-and-white image, else vl24RGB) and Params; an index outside the directory changes
// nothing. A file that starts with "BM" is read as a BMP. Unless IgnoreMask, Mask (made when
// nullptr) receives the transparency and is handed back nullptr when nothing is transparent.
// Transparent pixels (AND bitmap) of 1-, 4-, 8- and 24-bit images take Params.ICO_Background
// (1-bit: only a white background, others stay as they are); 32-bit images give their alpha. With Preview only Params
// is filled. Image data that are no 40-byte bitmap header (PNG-compressed icons among them), sizes beyond the file and
// unknown bit counts set the abort flag.
void ICOReadStream(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, bool Preview,
                   TProgressRec& Progress, std::unique_ptr<TVLMask>& Mask, bool IgnoreMask);
// The same for image Params.CUR_ImageIndex of a cursor with CUR_Background; the hot spot goes to
// CUR_XHotSpot and CUR_YHotSpot, and the mask is always handed back (unless IgnoreMask).
void CURReadStream(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, bool Preview,
                   TProgressRec& Progress, std::unique_ptr<TVLMask>& Mask, bool IgnoreMask);

// Writes an icon file of Bitmap in Sizes.size() images: image i resampled to Sizes[i] (nearest
// pixel for vl1g, linear otherwise) and stored at BitCounts[i] bits (0: as Params' samples say;
// 1, 4, 8, 32, anything else 24). 4- and 8-bit images keep palette index 0 black for the pixels
// whose alpha is below 255. The caller's bitmap is not changed. Progress is reported before each
// image; an abort stops before the next one.
void ICOWriteStream(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
                    const std::vector<TSize>& Sizes, const std::vector<int32_t>& BitCounts);

// One prepared picture of a multi-image icon: its bitmap and the parameters it was loaded or set
// up with (samples per pixel and bits per sample choose the stored form, DpiX and DpiY the
// resolution).
struct TVLIconImage {
    TVLBitmap* Bitmap = nullptr;
    TIOParamsVals* Params = nullptr;
};
// Writes an icon file of one image per entry, each at its own size and without resampling.
void ICOWriteStream2(plat::TStream& Stream, const std::vector<TVLIconImage>& Images, TProgressRec& Progress);

}  // namespace velbrin
