// The pixel side of the TIFF reader: the strips (or tiles, or the old-style JPEG stream) of one
// page, each row decompressed and converted from the page's sample layout into the bitmap's
// format. Bad data sets the progress record's abort flag.
//
// A strip is decoded by a row source (one per compression) that hands out decompressed rows of
// a fixed length, and a row converter (one per sample layout) that writes each row into the
// bitmap. Compressions and layouts without a source or converter yet set the abort flag or write
// nothing, as stated below.
#pragma once

#include <cstdint>
#include <memory>

#include "imaging/core/vldefs.h"
#include "imaging/metadata/tiffread.h"

namespace velbrin {

class TVLBitmap;

// One strip's or tile's bytes handed out as rows of RowLen bytes.
class TTIFFRowSource {
public:
    virtual ~TTIFFRowSource() = default;
    // The next decompressed row, nullptr when the data hold no further whole row.
    virtual const uint8_t* NextRow() = 0;
};

// The row source for Vars.Compression over Data (Size bytes, which outlive the source); nullptr
// when that compression has no decoder here.
std::unique_ptr<TTIFFRowSource> TIFFMakeRowSource(const TTIFFVars& Vars, const uint8_t* Data, int64_t Size,
                                                  int64_t RowLen);

// Bytes of one stored row of Width pixels (chunky samples), rounded up to whole bytes.
int64_t TIFFRowLength(const TTIFFVars& Vars, int32_t Width);

// Writes one decoded row of Width pixels into row Row of Bitmap (from column 0) and, for
// layouts with an alpha sample, into Vars.Alpha. False when the layout has no conversion into
// the bitmap's format (nothing is written).
bool TIFFConvertRow(const TTIFFVars& Vars, const uint8_t* Data, int32_t Width, TVLBitmap& Bitmap, int32_t Row);

// The strips of a page with chunky samples (planar configuration 1), strip i at row
// i x RowsPerStrip. Other planar configurations set the abort flag for now.
void TIFFReadStrips(TTIFFEnv& Env, TTIFFVars& Vars, TVLBitmap& Bitmap, TProgressRec& Progress);
// Tiled pages: not decoded yet; the abort flag is set.
void TIFFReadTiles(TTIFFEnv& Env, TTIFFVars& Vars, TVLBitmap& Bitmap, TProgressRec& Progress);
// An old-style JPEG page (compression 6, or an interchange-format stream): the JPEG data are
// decoded into a vl24RGB bitmap of the page's size (of the JPEG stream's size when the page
// gives none).
void TIFFReadOldJpeg(TTIFFEnv& Env, TTIFFVars& Vars, TVLBitmap& Bitmap, TProgressRec& Progress);

}  // namespace velbrin
