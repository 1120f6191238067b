// What the save-parameters dialog edits, apart from its controls: the working copy of every
// page's options, filled from a parameter record and written back into one, the TIFF compression
// list with and without an LZW encoder, the colour choices of each page, the pages offered for a
// set of page bits, and the options each page hands its encoder for the preview.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/core/vldefs.h"
#include "imaging/io/vlformatregistry.h"
#include "imaging/metadata/vlcodechooks.h"
#include "imaging/metadata/vlioparams.h"

namespace velbrin {

// The pages in the order they are searched for the active one.
enum TIOPreviewsPage : uint8_t { ipJPEG, ipTIFF, ipGIF, ipBMP, ipPCX, ipPNG, ipTGA, ipJ2000, ipNone };
constexpr int32_t IOPreviewsPageCount = 8;
TPreviewParamsItem PageBit(TIOPreviewsPage Page);
// The file type OK writes for a page.
int32_t PageFileType(TIOPreviewsPage Page);

// The working copy of every page's options: the record's fields the pages edit, copied in and
// out through the record's field table (vlparamfields.h), and the pages' colour choices.
struct TIOPreviewsWorking {
    TIOParamsVals Params{nullptr};  // only the fields of the pages are used
    int32_t GIFBits = 8;
    int32_t BMPColors = 3;  // "B/W", "16", "256", "16M", "16M (32bit)"
    int32_t PCXColors = 3;  // "B/W", "16", "256", "16M"
    int32_t PNGColors = 2;  // "B/W", "256", "16M"
    int32_t TGAColors = 2;  // "B/W", "256", "16M"
};

// Fills the working copy from the record (values outside a page's choices leave it as it was).
void ResetParameters(const TIOParamsVals& Params, TIOPreviewsWorking& Working);
// Writes the page's options into the record and sets its file type (the OK button).
void WriteParameters(TIOPreviewsPage Page, const TIOPreviewsWorking& Working, TIOParamsVals& Params);
// Hands the page's options to the encoder's record, as the preview encodes with them.
void EncoderParameters(TIOPreviewsPage Page, const TIOPreviewsWorking& Working, TIOParamsVals& Params);

// True when the global TIFF LZW encoder is installed.
bool HasTIFFLZW();
// The TIFF compression list: with LZW nine items, without eight.
std::vector<std::string> TIFFCompressionItems(bool WithLZW);
int32_t CompToCombo(TIOTIFFCompression Compression, bool WithLZW);
TIOTIFFCompression ComboToComp(int32_t Index, bool WithLZW);

// (bits, samples) of a page's colour choice.
struct TBitsSamples {
    int32_t Bits, Samples;
};
TBitsSamples ColorChoiceBits(TIOPreviewsPage Page, int32_t Choice);
// The TIFF page's colour item (0 "B/W", 1 "16", 2 "256", 3 "65536", 4 "16M") for the working
// copy, after the photometric override; -1 when none fits.
int32_t TIFFColorItem(int32_t Samples, int32_t Bits, TIOTIFFPhotometInterpret Photometric);
// The TIFF coupling of the colour and photometric choices: each answers the other's new item.
int32_t TIFFColorForPhotometric(int32_t Photometric, int32_t Color);
int32_t TIFFPhotometricForColor(int32_t Color, int32_t Photometric);

// The simplified TIFF page's colour items ("2", "16", "256", "16777216") and their (bits, samples);
// -1 when none fits.
int32_t TIFFSimpleColorItem(int32_t Samples, int32_t Bits);
TBitsSamples TIFFSimpleColorBits(int32_t Item);
bool IsFaxCompression(TIOTIFFCompression Compression);

// The pages offered: Pages, plus the page of FileType with ppAUTO. False when only ppAUTO remains.
bool PreviewPagesFor(TPreviewParams Pages, int32_t FileType, TPreviewParams& Stored);

}  // namespace velbrin
