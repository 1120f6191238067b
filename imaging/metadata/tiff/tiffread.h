// The TIFF reader: one page of a TIFF structure into a library bitmap and a parameter record,
// with the EXIF and GPS directories, the maker note, IPTC, XMP and the colour map. It also serves
// as the EXIF engine of JPEG files and camera raw files (parameters only, and the thumbnail page).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/vldefs.h"
#include "imaging/metadata/vlcodechooks.h"
#include "imaging/metadata/vltifftags.h"
#include "platform/rtl/streams.h"

namespace velbrin {

class TVLBitmap;
class TVLMask;
class TIOParamsVals;
class TTIFFBandSink;

// A thumbnail page wider or higher than this is refused.
inline constexpr int32_t VLTIFFMaxThumbnailSide = 400;
// Pages of more pixels than this are refused: no real page comes near it, and it keeps hostile
// sizes from asking for absurd allocations.
inline constexpr int64_t VLTIFFMaxPixels = int64_t(1) << 28;

// The layout of one page as its tags give it, and what the decoders need besides.
struct TTIFFVars {
    int32_t ImageWidth = 0;
    int32_t ImageHeight = 0;
    int32_t SamplesPerPixel = 1;
    int32_t BitsPerSample = 1;
    int64_t RowsPerStrip = 0;  // at least 1 and at most the image height once read
    int32_t TileWidth = -1;
    int32_t TileLength = -1;
    int32_t Photometric = 2;
    int32_t PlanarConfig = 1;
    int32_t Orientation = 1;
    int32_t Compression = 1;
    int32_t Predictor = 1;
    std::vector<uint32_t> StripOffsets;
    std::vector<uint32_t> StripByteCounts;
    std::vector<uint32_t> TileOffsets;
    std::vector<uint32_t> TileByteCounts;
    std::vector<TRGB> ColorMap;  // 2^bits entries, empty when absent or unusable
    int32_t ResolutionUnit = 2;
    double XResolution = 0;
    double YResolution = 0;
    int32_t T4Options = 0;
    int32_t FillOrder = 1;
    double XPosition = 0;
    double YPosition = 0;
    std::string DocumentName;
    std::string ImageDescription;
    std::string PageName;
    int32_t PageNumber[2] = {-1, -1};  // -1: absent
    std::string Software;
    std::string Artist;
    int32_t JPEGProc = 0;
    uint32_t JPEGIFOffset = 0;  // old-style JPEG stream (tags 513 and 514)
    uint32_t JPEGIFLength = 0;
    int32_t ExtraSamples = 0;
    bool IsExifThumbnail = false;  // decoded pictures bounded by VLTIFFMaxThumbnailSide
    int32_t YCbCrSubSampling[2] = {2, 2};
    std::vector<uint8_t> JPEGTables;
    bool Intel = true;
    TIOParamsVals* Params = nullptr;  // not owned; may be null
    TVLMask* Alpha = nullptr;         // not owned; null when no alpha channel is read
    bool NoAlpha = false;
    TTIFFLZWDecompFunc LZWDecompFunc = nullptr;
};

// Reads one page of the TIFF structure at the stream's position.
// - Bitmap: the target (null when only pages are counted).
// - NumPages: receives the number of IFDs of the chain.
// - Params: filled with what the page says; its TIFF_ImageIndex selects the page. Without params
//   no page is selected and only the count is produced.
// - Progress: its abort flag reports bad data (no exception passes but the maker-note copy's and
//   the JPEG reader's).
// - Preview: fill the params only, read no pixels.
// - AlphaChannel: receives the alpha channel of pages that carry one (made here when null),
//   unless IgnoreAlpha.
// - TranslateBase: offsets count from the stream's position at entry instead of its start.
// - IsExifThumb: the page is an EXIF thumbnail: it may lack its size tags, is refused above
//   VLTIFFMaxThumbnailSide pixels on either side, and is cleared to black before decoding.
// When a picture is wanted (Bitmap given, not Preview), a page whose directory is missing, cannot
// be read or is cut short (its link to the next directory lies past the end), and a page without
// strips or tiles, set the abort flag with the reason and load nothing; a parameters-only read
// of such a page ends quietly.
void TIFFReadStream(TVLBitmap* Bitmap, plat::TStream& Stream, int32_t& NumPages, TIOParamsVals* Params,
                    TProgressRec& Progress, bool Preview, std::unique_ptr<TVLMask>& AlphaChannel, bool TranslateBase,
                    bool IgnoreAlpha, bool IsExifThumb);

// The page TIFFReadStream decodes from the structure at position 0 of Stream (Params' page), with
// the same refusals (by the abort flag), but a band of rows at a time: Band (and Alpha, for a page
// with an alpha channel) holds a few of the page's rows, handed to Sink as the decoding moves on
// (see TTIFFBandSink). The rows are as stored, not turned by the page's orientation. An old-style
// JPEG page is decoded whole and handed on as one band, a tiled page a row of tiles at a time, a
// page of strips StripBandRows rows at a time (0: as many as a few hundred kilobytes hold).
// False when a decoder wrote rows out of an order bands can hold: what it wrote there is lost,
// and the rows handed on are not the page's.
// With DirectoryAt (not negative) the page is the one whose directory lies there, read as the walk
// of the chain reads it when it reaches it, without walking the directories before it (Params'
// page is not looked at; the page counts as one of one, and as cut short when the link to the
// next directory cannot be read).
bool TIFFReadStreamInBands(TVLBitmap& Band, plat::TStream& Stream, TIOParamsVals& Params, TProgressRec& Progress,
                           std::unique_ptr<TVLMask>& Alpha, TTIFFBandSink& Sink, int32_t StripBandRows = 0,
                           int64_t DirectoryAt = -1);

// What the reader makes of the page whose directory lies at DirectoryAt (offsets from position 0 of
// Stream), read as TIFFReadStreamInBands reads it there, before it decodes anything: the layout its
// tags give, and why it refuses the page before decoding any of its data (empty when it starts to
// decode it). What the reader then makes of the page depends on nothing else but the bytes of its
// strips or tiles (or its old-style JPEG stream) as ReadChunk takes them.
struct TTIFFPagePlan {
    TTIFFVars Vars;
    std::string Refusal;
    bool OldJpeg = false;  // decoded from an old-style JPEG stream, not from strips or tiles
};
void TIFFPlanPage(plat::TStream& Stream, int64_t DirectoryAt, TTIFFPagePlan& Plan);

}  // namespace velbrin
