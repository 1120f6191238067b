// The codings of one page's picture that the PostScript and PDF writers share: the packed rows
// of a 1-bit picture, their fax coding, and the JPEG coding of a colour picture.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vldefs.h"
#include "imaging/metadata/vlioparams.h"

namespace velbrin {

// Bytes of one packed 1-bit row: ceil(Width / 8).
int64_t VLPackedRowLen(int32_t Width);

// Reports Trunc(Row x PercentPerStep) through Progress' event, when it has one.
void VLReportRow(TProgressRec& Progress, int32_t Row);

// The rows of a vl1g bitmap, top first, ceil(width / 8) bytes each (1 white, 0 black), with a
// progress report after each row (PercentPerStep 100 / height).
std::vector<uint8_t> VLPackedRows(TVLBitmap& Bitmap, TProgressRec& Progress);

// Every row of a vl1g bitmap through the Group 4 (G4 true) or Group 3 two-dimensional encoder
// with fill order 1, then the closing call. The rows go in as they are: the encoder codes 1 bits
// as black runs, so a reader told BlackIs1 gets the bitmap's bits back. Write failures set the
// abort flag.
std::vector<uint8_t> VLFaxCodedRows(TVLBitmap& Bitmap, bool G4, TProgressRec& Progress);

// Bitmap as a JPEG stream with Params. The data are grey (Grey true) when JPEG_ColorSpace is
// ioJPEG_GRAYLEV, else three colour components: the four-component spaces are written as YCbCr,
// since a page declares a grey or an RGB picture. A JPEG failure sets the abort flag and
// answers empty data; nothing is raised.
std::vector<uint8_t> VLJpegCoded(TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress, bool& Grey);

}  // namespace velbrin
