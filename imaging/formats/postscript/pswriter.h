// PostScript Level 2 documents with DSC comments, one picture per page fitted into the paper at
// its top left. A document is opened by VLPostScriptCreate, receives pages through
// VLPostScriptSave and is finished by VLPostScriptClose; VLPostScriptSaveOneStep does all three
// for one page. Pictures are coded as run-length data, as Group 4 or Group 3 two-dimensional fax
// data (1-bit pictures) or as JPEG, each in ASCII85 text. Every line ends with CR LF.
// Nothing raises: a short write sets the abort flag of the progress record (or the flag given).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vldefs.h"
#include "imaging/metadata/vlioparams.h"
#include "platform/rtl/streams.h"

namespace velbrin {

// An open document: where its "%%Pages: " line is, where the next page (or the trailer) goes,
// and the pages written so far.
struct TVLPostScriptDoc {
    int64_t PagesLinePos = 0;
    int64_t PagePos = 0;
    int32_t PageCount = 0;
};
using PVLPostScriptDoc = std::unique_ptr<TVLPostScriptDoc>;

// Writes the document head at the stream's position: creator, PS_Title, the creation date
// ("ddd mmm dd hh:nn:ss yyyy", English names), "%%Pages: " with the count padded to 6 characters,
// the bounding box of the paper PS_PaperWidth x PS_PaperHeight, and the prolog.
PVLPostScriptDoc VLPostScriptCreate(plat::TStream& Stream, TIOParamsVals& Params, std::atomic<bool>* Failed = nullptr);

// Adds Bitmap as the next page and rewrites the page count in place. A vl1g bitmap is a 1-bit
// page (PS_Compression ioPS_RLE, ioPS_G4FAX, ioPS_G3FAX2D; ioPS_JPEG falls back to Group 3
// two-dimensional), any other a colour page (ioPS_JPEG, else run-length rows per channel; other
// formats than vl24RGB are coded from a vl24RGB copy). Sets BitsPerSample and SamplesPerPixel to
// 1 / 1 or 8 / 3. No document (Doc nullptr), an empty bitmap, or a picture whose coding would
// pass 512 MB: nothing is written (the page count stays) and the abort flag is set.
void VLPostScriptSave(TVLPostScriptDoc* Doc, plat::TStream& Stream, TVLBitmap& Bitmap, TProgressRec& Progress,
                      TIOParamsVals& Params);

// Writes the trailer and frees the document (Doc becomes nullptr); nullptr does nothing.
void VLPostScriptClose(PVLPostScriptDoc& Doc, plat::TStream& Stream, std::atomic<bool>* Failed = nullptr);

// A one-page document: create, save, close.
void VLPostScriptSaveOneStep(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress);

}  // namespace velbrin
