// The pixel side of the TIFF reader: the strips (or tiles, or the old-style JPEG stream) of one
// page, each row decompressed, the predictor undone, and converted from the page's sample layout
// into the bitmap's format. Bad data sets the progress record's abort flag.
//
// A strip or tile is decoded by one row source per plane (one per compression) that hands out
// decompressed rows of a fixed length, and a row converter (one per sample layout) that writes
// each row into the bitmap. Every row is bounded by the bytes actually read or decompressed: a
// strip that ends early ends its rows there.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/vldefs.h"
#include "imaging/metadata/tiff/tiffbands.h"
#include "imaging/metadata/tiff/tiffread.h"

namespace velbrin {

class TVLBitmap;
class TTIFFStripInflater;

// One strip's or tile's bytes handed out as rows of a fixed length.
class TTIFFRowSource {
public:
    virtual ~TTIFFRowSource() = default;
    // The next decompressed row, nullptr when the data hold no further whole row. The row may be
    // changed by the caller (the predictor is undone in place) until the next call.
    virtual uint8_t* NextRow() = 0;
    // True when the data were found corrupt (not merely short): the page is then abandoned.
    virtual bool Failed() const { return false; }
    // What was wrong with the data, once Failed.
    virtual std::string FailureReason() const { return "corrupt compressed data"; }
};

// The row source for Vars.Compression over Data (Size bytes, which outlive the source), handing
// out rows of RowLen bytes; Width is the row's pixel count (for the fax codings). A Deflate strip of
// Rows rows is inflated whole through Inflater when it is given and takes it (its buffer then
// holds the rows until its next use), else a row at a time.
// nullptr when that compression has no row decoder here (JPEG strips are decoded whole).
std::unique_ptr<TTIFFRowSource> TIFFMakeRowSource(const TTIFFVars& Vars, uint8_t* Data, int64_t Size, int64_t RowLen,
                                                  int32_t Width, TTIFFStripInflater* Inflater = nullptr,
                                                  int64_t Rows = 0);

// Bytes of one stored row of Width pixels of one plane (all samples for planar configuration 1,
// one sample for 2), rounded up to whole bytes; 0 for layouts without a size.
int64_t TIFFRowLength(const TTIFFVars& Vars, int32_t Width);

// How many bytes the decoders take of the strip or tile at Pos of a stream of StreamSize bytes,
// element Index of the byte counts table Counts: up to the stream's end when its count is 0,
// missing or larger than the stream, at most Limit bytes (0: no limit; uncompressed data are
// limited to their rows); 0 for a position outside the stream. The bytes a page's picture is
// decoded from are these, and nothing else.
int64_t TIFFChunkBytes(int64_t StreamSize, int64_t Pos, const std::vector<uint32_t>& Counts, size_t Index,
                       int64_t Limit);

// Undoes horizontal differencing (predictor 2) in one row of Width pixels of Samples samples
// each, for 8- and 16-bit samples (16-bit in the file's byte order).
void TIFFUndoPredictor(const TTIFFVars& Vars, uint8_t* Row, int32_t Width, int32_t Samples);

// Writes one decoded row of Width pixels (chunky samples; YCbCr as full Y, Cb, Cr triples) into
// row Row of Bitmap from pixel Column on (clipped at the bitmap's right edge) and, for layouts
// with an alpha sample, into Vars.Alpha. False when the row lies outside the bitmap or the layout
// has no conversion into the bitmap's format (nothing is written then).
bool TIFFConvertRow(const TTIFFVars& Vars, const uint8_t* Data, int32_t Width, TVLBitmap& Bitmap, int32_t Row,
                    int32_t Column = 0);

// The strips of a page into its rows (a row at a time, in order), strip i at row i x
// RowsPerStrip; with separate planes (planar configuration 2) strip k of plane p is strip
// p x (strips per plane) + k.
void TIFFReadStrips(TTIFFEnv& Env, TTIFFVars& Vars, TTIFFPageRows& Page, TProgressRec& Progress);
// The tiles of a page into its rows, left to right and top to bottom (every tile of a row of tiles
// before the next row); tiles that reach past the right or bottom edge are clipped. Separate
// planes are read like strips.
void TIFFReadTiles(TTIFFEnv& Env, TTIFFVars& Vars, TTIFFPageRows& Page, TProgressRec& Progress);
// An old-style JPEG page (compression 6, or an interchange-format stream): the JPEG data are
// decoded into a vl24RGB bitmap of the page's size (of the JPEG stream's size when the page
// gives none).
void TIFFReadOldJpeg(TTIFFEnv& Env, TTIFFVars& Vars, TVLBitmap& Bitmap, TProgressRec& Progress);

}  // namespace velbrin
