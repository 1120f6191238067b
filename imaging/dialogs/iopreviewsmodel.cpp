/*
 * Translates between a parameter record and the list positions and values a save-options dialog
 * shows. ResetParameters loads a TIOPreviewsWorking from a record; WriteParameters and
 * EncoderParameters carry one page of it out again, the first for the stored record, the second
 * for a trial encoding. These three copy fields through the record's field table first and then
 * set converted values, such as colour depths, by hand, so the hand-set values win. The other
 * functions keep no state and map list positions to enum values, bit depths or page bits. The two
 * compression mappings need the same WithLZW value as the list they serve.
 */
#include "imaging/dialogs/iopreviewsmodel.h"

#include <algorithm>
#include <array>
#include <vector>

#include "imaging/metadata/vlparamfields.h"

namespace velbrin {

namespace {

// Indexed by the items TIFFColorItem returns, so the two must stay in step: item 3 is one 16-bit
// sample, item 4 is three 8-bit samples.
constexpr std::array<TBitsSamples, 5> TIFFColorTable{{{1, 1}, {4, 1}, {8, 1}, {16, 1}, {8, 3}}};

// The page of the dialog of a save-parameters page of the record's field table.
TIOPreviewsPage PageOf(TParamSavePage Page) {
    switch (Page) {
        case TParamSavePage::None: return ipNone;
        case TParamSavePage::JPEG: return ipJPEG;
        case TParamSavePage::TIFF: return ipTIFF;
        case TParamSavePage::GIF: return ipGIF;
        case TParamSavePage::BMP: return ipBMP;
        case TParamSavePage::PCX: return ipPCX;
        case TParamSavePage::PNG: return ipPNG;
        case TParamSavePage::TGA: return ipTGA;
        case TParamSavePage::J2000: return ipJ2000;
    }
    return ipNone;
}

// Copies the record's fields Page edits (every page's with Page ipNone) that Use takes (psWrite,
// psEncode; 0 every one), as the record's field table says. The page indices, the JPEG DCT method
// and the colour depths follow rules of their own (below).
void CopyPageFields(TIOPreviewsPage Page, uint8_t Use, const TIOParamsVals& Source, TIOParamsVals& Dest) {
    // Use is a bit mask: a field passes when it shares at least one bit with SaveUses. Fields
    // whose save page is None are skipped even when Page is ipNone.
    for (const TParamField& f : VLParamFields()) {
        const TIOPreviewsPage Own = PageOf(f.SavePage);
        if (Own != ipNone && (Page == ipNone || Own == Page) && (Use == 0 || (f.SaveUses & Use)))
            VLCopyParamField(f, Source, Dest);
    }
}

}  // namespace

// The table follows the order of TIOPreviewsPage. ipNone (8) lies past its end, so at() throws
// std::out_of_range for it.
TPreviewParamsItem PageBit(TIOPreviewsPage Page) {
    static constexpr std::array<TPreviewParamsItem, IOPreviewsPageCount> bits{ppJPEG, ppTIFF, ppGIF, ppBMP,
                                                                              ppPCX,  ppPNG,  ppTGA, ppJ2000};
    return bits.at(Page);
}

// Reverses the switch in PreviewPagesFor, except that file types 13 and 14 both lead to the JPEG
// 2000 page and this gives back 14. ipNone throws, as in PageBit.
int32_t PageFileType(TIOPreviewsPage Page) {
    static constexpr std::array<int32_t, IOPreviewsPageCount> types{3, 1, 2, 5, 4, 8, 11, 14};
    return types.at(Page);
}

void ResetParameters(const TIOParamsVals& P, TIOPreviewsWorking& W) {
    // Read before the copy below can overwrite it, so that a method beyond ioJPEG_FLOAT in the
    // record leaves the earlier choice standing.
    const TIOJPEGDctMethod dct = W.Params.JPEG_DCTMethod;
    CopyPageFields(ipNone, 0, P, W.Params);
    if (W.Params.JPEG_DCTMethod > ioJPEG_FLOAT) W.Params.JPEG_DCTMethod = dct;
    // A record of 24 bits gives 8 here, and one of 0 bits gives 1.
    W.GIFBits = std::clamp(P.BitsPerSample, 1, 8);

    const int32_t bits = P.BitsPerSample, samples = P.SamplesPerPixel;
    // Depths that match no item keep the previous choice: one sample of 16 bits changes neither
    // BMPColors nor PCXColors. The 32-bit BMP item (4) is not selected from a record, since it has
    // the same bits and samples as item 3.
    if (samples == 1 && (bits == 1 || bits == 4 || bits == 8)) W.BMPColors = bits == 1 ? 0 : bits == 4 ? 1 : 2;
    if (samples == 3 && (bits == 5 || bits == 8)) W.BMPColors = 3;
    if (samples == 1 && (bits == 1 || bits == 4 || bits == 8)) W.PCXColors = bits == 1 ? 0 : bits == 4 ? 1 : 2;
    if (samples == 3) W.PCXColors = 3;
    // Unlike BMP and PCX, these pages get a choice for any depth: one sample of 4 bits gives 1
    // ("256"), and any sample count other than 1 gives 2 ("16M").
    const int32_t threeChoices = samples == 1 ? (bits == 1 ? 0 : 1) : 2;
    W.PNGColors = threeChoices;
    W.TGAColors = threeChoices;
}

TBitsSamples ColorChoiceBits(TIOPreviewsPage Page, int32_t Choice) {
    switch (Page) {
        case ipBMP:
        case ipPCX: {
            // BMP and PCX share the table, but PCX stops at item 3. Clamping keeps at() from
            // throwing, so an index of -1 counts as item 0.
            static constexpr std::array<TBitsSamples, 5> table{{{1, 1}, {4, 1}, {8, 1}, {8, 3}, {8, 3}}};
            return table.at(static_cast<size_t>(std::clamp(Choice, 0, Page == ipBMP ? 4 : 3)));
        }
        case ipPNG:
        case ipTGA: {
            static constexpr std::array<TBitsSamples, 3> table{{{1, 1}, {8, 1}, {8, 3}}};
            return table.at(static_cast<size_t>(std::clamp(Choice, 0, 2)));
        }
        case ipTIFF: return TIFFColorTable.at(static_cast<size_t>(std::clamp(Choice, 0, 4)));
        case ipJ2000: return Choice == ioJ2000_GRAYLEV ? TBitsSamples{8, 1} : TBitsSamples{8, 3};
        default: return {8, 3};
    }
}

namespace {

// The bits and samples of the colour choice of the BMP, PCX, PNG or TGA page.
void ApplyColorChoice(TIOPreviewsPage Page, const TIOPreviewsWorking& W, TIOParamsVals& P) {
    // TGA is the final branch of the chain, so callers must pass only BMP, PCX, PNG or TGA.
    const int32_t Choice = Page == ipBMP   ? W.BMPColors
                           : Page == ipPCX ? W.PCXColors
                           : Page == ipPNG ? W.PNGColors
                                           : W.TGAColors;
    const TBitsSamples bs = ColorChoiceBits(Page, Choice);
    P.BitsPerSample = bs.Bits;
    P.SamplesPerPixel = bs.Samples;
}

}  // namespace

void WriteParameters(TIOPreviewsPage Page, const TIOPreviewsWorking& W, TIOParamsVals& P) {
    // Must come before the copy: CopyPageFields takes ipNone to mean the fields of every page, and
    // PageFileType would throw for it.
    if (Page == ipNone) return;
    CopyPageFields(Page, psWrite, W.Params, P);
    switch (Page) {
        case ipJPEG:
            if (W.Params.JPEG_DCTMethod <= ioJPEG_FLOAT) P.JPEG_DCTMethod = W.Params.JPEG_DCTMethod;
            break;
        // The index goes through SetImageIndex rather than a plain assignment, after the table
        // copy, for TIFF and GIF alike.
        case ipTIFF: P.SetImageIndex(W.Params.TIFF_ImageIndex); break;
        case ipGIF:
            P.SetImageIndex(W.Params.GIF_ImageIndex);
            P.BitsPerSample = W.GIFBits;
            break;
        case ipBMP:
        case ipPCX:
        case ipPNG:
        case ipTGA: ApplyColorChoice(Page, W, P); break;
        case ipJ2000: {
            // The stored depth follows the colour space: ioJ2000_GRAYLEV gives 8 bits in 1 sample,
            // anything else 8 bits in 3.
            const TBitsSamples bs = ColorChoiceBits(ipJ2000, W.Params.J2000_ColorSpace);
            P.BitsPerSample = bs.Bits;
            P.SamplesPerPixel = bs.Samples;
            break;
        }
        case ipNone: break;
    }
    P.FileType = PageFileType(Page);
}

// Differs from WriteParameters in taking the psEncode fields and in setting neither the image
// index nor the file type. JPEG and TIFF need nothing beyond the copied fields.
void EncoderParameters(TIOPreviewsPage Page, const TIOPreviewsWorking& W, TIOParamsVals& P) {
    if (Page == ipNone) return;
    CopyPageFields(Page, psEncode, W.Params, P);
    switch (Page) {
        case ipJ2000:
            // Fixed at three 8-bit samples whatever the colour space, where WriteParameters would
            // store one sample for grey.
            P.BitsPerSample = 8;
            P.SamplesPerPixel = 3;
            break;
        case ipGIF:
            P.BitsPerSample = W.GIFBits;
            P.SamplesPerPixel = 1;
            break;
        case ipBMP:
        case ipPCX:
        case ipPNG:
        case ipTGA: ApplyColorChoice(Page, W, P); break;
        default: break;
    }
}

bool HasTIFFLZW() { return DefTIFF_LZWCOMPFUNC != nullptr; }

// The order here is what CompToCombo and ComboToComp count on. LZW sits at position 5, so without
// it JPEG, PACKBITS and ZIP move from 6, 7, 8 to 5, 6, 7.
std::vector<std::string> TIFFCompressionItems(bool WithLZW) {
    std::vector<std::string> items{"UNCOMPRESSED", "CCITT1D", "G3FAX1D", "G3FAX2D", "G4FAX"};
    if (WithLZW) items.emplace_back("LZW");
    for (const char* item : {"JPEG", "PACKBITS", "ZIP"}) items.emplace_back(item);
    return items;
}

// The fax values double as list positions 1 to 4, so those enum values must not be renumbered. LZW
// without its encoder shows position 6, PACKBITS, and ComboToComp then reads it back as PACKBITS.
// Values not listed show as position 0.
int32_t CompToCombo(TIOTIFFCompression Compression, bool WithLZW) {
    switch (Compression) {
        case ioTIFF_CCITT1D:
        case ioTIFF_G3FAX1D:
        case ioTIFF_G3FAX2D:
        case ioTIFF_G4FAX: return static_cast<int32_t>(Compression);
        case ioTIFF_LZW: return WithLZW ? 5 : 6;
        case ioTIFF_JPEG: return WithLZW ? 6 : 5;
        case ioTIFF_PACKBITS: return WithLZW ? 7 : 6;
        case ioTIFF_ZIP: return WithLZW ? 8 : 7;
        default: return 0;
    }
}

// Position 8 exists only in the list with LZW; without it, as with -1 or any other unknown
// position, the answer is uncompressed.
TIOTIFFCompression ComboToComp(int32_t Index, bool WithLZW) {
    switch (Index) {
        case 1:
        case 2:
        case 3:
        case 4: return static_cast<TIOTIFFCompression>(Index);
        case 5: return WithLZW ? ioTIFF_LZW : ioTIFF_JPEG;
        case 6: return WithLZW ? ioTIFF_JPEG : ioTIFF_PACKBITS;
        case 7: return WithLZW ? ioTIFF_PACKBITS : ioTIFF_ZIP;
        case 8: return WithLZW ? ioTIFF_ZIP : ioTIFF_UNCOMPRESSED;
        default: return ioTIFF_UNCOMPRESSED;
    }
}

int32_t TIFFColorItem(int32_t Samples, int32_t Bits, TIOTIFFPhotometInterpret Photometric) {
    // Depths between the items round up: 3 bits in one sample count as item 1, 6 bits as item 2.
    int32_t item = -1;
    if (Samples == 1) {
        if (Bits == 1)
            item = 0;
        else if (Bits >= 2 && Bits <= 4)
            item = 1;
        else if (Bits >= 5 && Bits <= 8)
            item = 2;
        else if (Bits == 16)
            item = 3;
    } else if (Samples == 3 && Bits == 8) {
        item = 4;
    }
    // The photometric value overrides the depth: one 4-bit sample is item 1, yet with BLACKISZERO
    // it becomes 2, and with CMYK 4. In the default branch a 1-bit picture moves to 4, since "B/W"
    // goes only with the two black-and-white interpretations, while -1 passes through.
    switch (Photometric) {
        case ioTIFF_CMYK:
        case ioTIFF_YCBCR:
        case ioTIFF_CIELAB: return 4;
        case ioTIFF_WHITEISZERO:
        case ioTIFF_BLACKISZERO: return Bits == 1 ? 0 : 2;
        default: return item == 0 ? 4 : item;
    }
}

// Grey interpretations allow only items 0 and 2, so choosing BLACKISZERO while "16" (1) is
// selected moves the colour to "256" (2). An unlisted interpretation leaves the colour alone.
int32_t TIFFColorForPhotometric(int32_t Photometric, int32_t Color) {
    switch (Photometric) {
        case ioTIFF_WHITEISZERO:
        case ioTIFF_BLACKISZERO: return Color == 0 ? 0 : 2;
        case ioTIFF_RGB:
        case ioTIFF_CMYK:
        case ioTIFF_YCBCR:
        case ioTIFF_CIELAB: return 4;
        case ioTIFF_RGBPALETTE: return 2;
        default: return Color;
    }
}

int32_t TIFFPhotometricForColor(int32_t Color, int32_t Photometric) {
    switch (Color) {
        // Relies on the enum order: interpretations after BLACKISZERO fall back to it, and earlier
        // ones are kept.
        case 0: return Photometric > ioTIFF_BLACKISZERO ? ioTIFF_BLACKISZERO : Photometric;
        case 1: return ioTIFF_RGBPALETTE;
        // Grey or palette stays as chosen for 256 colours; RGB and everything after RGBPALETTE
        // turn into palette.
        case 2: return Photometric == ioTIFF_RGB || Photometric > ioTIFF_RGBPALETTE ? ioTIFF_RGBPALETTE : Photometric;
        default: return Photometric;
    }
}

// Numbered apart from TIFFColorItem: without a 65536 item, three 8-bit samples are item 3 here,
// not 4.
int32_t TIFFSimpleColorItem(int32_t Samples, int32_t Bits) {
    if (Samples == 1 && Bits == 1) return 0;
    if (Samples == 1 && Bits >= 2 && Bits <= 4) return 1;
    if (Samples == 1 && Bits >= 5 && Bits <= 8) return 2;
    if (Samples == 3 && Bits == 8) return 3;
    return -1;
}

// The way back is not exact: 3 bits give item 1, which returns 4 bits. Item -1 clamps to 0 and so
// means one bit.
TBitsSamples TIFFSimpleColorBits(int32_t Item) {
    static constexpr std::array<TBitsSamples, 4> table{{{1, 1}, {4, 1}, {8, 1}, {8, 3}}};
    return table.at(static_cast<size_t>(std::clamp(Item, 0, 3)));
}

bool IsFaxCompression(TIOTIFFCompression Compression) {
    // Holds only while the four fax values stay consecutive in the enum.
    return Compression >= ioTIFF_CCITT1D && Compression <= ioTIFF_G4FAX;
}

bool PreviewPagesFor(TPreviewParams Pages, int32_t FileType, TPreviewParams& Stored) {
    Stored = Pages;
    // Stored keeps ppAUTO itself, so the final test has to subtract it. A file type without a
    // page, such as 0, adds nothing, and with ppAUTO alone the result is false. Stored is filled
    // in either case.
    if (Pages.Contains(ppAUTO)) {
        switch (FileType) {
            case 1: Stored.Include(ppTIFF); break;
            case 2: Stored.Include(ppGIF); break;
            case 3: Stored.Include(ppJPEG); break;
            case 4: Stored.Include(ppPCX); break;
            case 5: Stored.Include(ppBMP); break;
            case 8: Stored.Include(ppPNG); break;
            case 11: Stored.Include(ppTGA); break;
            case 13:
            case 14: Stored.Include(ppJ2000); break;
            default: break;
        }
    }
    // Without a page to offer (ppAUTO alone, or nothing) the dialog is not shown.
    return !(Stored - TPreviewParams{ppAUTO} == TPreviewParams{});
}

}  // namespace velbrin
