#include "imaging/dialogs/iopreviewsmodel.h"

#include <algorithm>
#include <array>
#include <vector>

namespace velbrin {

namespace {

constexpr std::array<TBitsSamples, 5> TIFFColorTable{{{1, 1}, {4, 1}, {8, 1}, {16, 1}, {8, 3}}};

}  // namespace

TPreviewParamsItem PageBit(TIOPreviewsPage Page) {
    static constexpr std::array<TPreviewParamsItem, IOPreviewsPageCount> bits{ppJPEG, ppTIFF, ppGIF, ppBMP,
                                                                              ppPCX,  ppPNG,  ppTGA, ppJ2000};
    return bits.at(Page);
}

int32_t PageFileType(TIOPreviewsPage Page) {
    static constexpr std::array<int32_t, IOPreviewsPageCount> types{3, 1, 2, 5, 4, 8, 11, 14};
    return types.at(Page);
}

void ResetParameters(const TIOParamsVals& P, TIOPreviewsWorking& W) {
    W.JPEGQuality = P.JPEG_Quality;
    W.JPEGColorSpace = P.JPEG_ColorSpace;
    if (P.JPEG_DCTMethod <= ioJPEG_FLOAT) W.JPEGDCTMethod = P.JPEG_DCTMethod;
    W.JPEGOptimalHuffman = P.JPEG_OptimalHuffman;
    W.JPEGSmooth = P.JPEG_Smooth;
    W.JPEGProgressive = P.JPEG_Progressive;

    W.J2000Rate = P.J2000_Rate;
    W.J2000ColorSpace = P.J2000_ColorSpace;

    W.TIFFCompression = P.TIFF_Compression;
    W.TIFFImageIndex = P.TIFF_ImageIndex;
    W.TIFFPhotometInterpret = P.TIFF_PhotometInterpret;
    W.TIFFXPos = P.TIFF_XPos;
    W.TIFFYPos = P.TIFF_YPos;
    W.TIFFDocumentName = P.TIFF_DocumentName;
    W.TIFFImageDescription = P.TIFF_ImageDescription;
    W.TIFFPageName = P.TIFF_PageName;
    W.TIFFPageNumber = P.TIFF_PageNumber;
    W.TIFFPageCount = P.TIFF_PageCount;
    W.TIFFLZWDecompFunc = P.TIFF_LZWDecompFunc;
    W.TIFFLZWCompFunc = P.TIFF_LZWCompFunc;
    W.BitsPerSample = P.BitsPerSample;
    W.SamplesPerPixel = P.SamplesPerPixel;

    W.GIFImageIndex = P.GIF_ImageIndex;
    W.GIFXPos = P.GIF_XPos;
    W.GIFYPos = P.GIF_YPos;
    W.GIFDelayTime = P.GIF_DelayTime;
    W.GIFFlagTranspColor = P.GIF_FlagTranspColor;
    W.GIFTranspColor = P.GIF_TranspColor;
    W.GIFInterlaced = P.GIF_Interlaced;
    W.GIFBackground = P.GIF_Background;
    W.GIFBits = std::clamp(P.BitsPerSample, 1, 8);

    const int32_t bits = P.BitsPerSample, samples = P.SamplesPerPixel;
    W.BMPCompression = P.BMP_Compression;
    if (samples == 1 && (bits == 1 || bits == 4 || bits == 8)) W.BMPColors = bits == 1 ? 0 : bits == 4 ? 1 : 2;
    if (samples == 3 && (bits == 5 || bits == 8)) W.BMPColors = 3;
    W.PCXCompression = P.PCX_Compression;
    if (samples == 1 && (bits == 1 || bits == 4 || bits == 8)) W.PCXColors = bits == 1 ? 0 : bits == 4 ? 1 : 2;
    if (samples == 3) W.PCXColors = 3;

    const int32_t threeChoices = samples == 1 ? (bits == 1 ? 0 : 1) : 2;
    W.PNGColors = threeChoices;
    W.PNGInterlaced = P.PNG_Interlaced;
    W.PNGBackground = P.PNG_Background;
    W.PNGFilter = P.PNG_Filter;
    W.PNGCompression = P.PNG_Compression;

    W.TGAColors = threeChoices;
    W.TGABackground = P.TGA_Background;
    W.TGACompressed = P.TGA_Compressed;
    W.TGAImageName = P.TGA_ImageName;
    W.TGADescriptor = P.TGA_Descriptor;
}

TBitsSamples ColorChoiceBits(TIOPreviewsPage Page, int32_t Choice) {
    switch (Page) {
        case ipBMP:
        case ipPCX: {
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
    switch (Page) {
        case ipJPEG:
            P.JPEG_Quality = W.JPEGQuality;
            P.JPEG_ColorSpace = W.JPEGColorSpace;
            if (W.JPEGDCTMethod <= ioJPEG_FLOAT) P.JPEG_DCTMethod = W.JPEGDCTMethod;
            P.JPEG_OptimalHuffman = W.JPEGOptimalHuffman;
            P.JPEG_Smooth = W.JPEGSmooth;
            P.JPEG_Progressive = W.JPEGProgressive;
            break;
        case ipTIFF:
            P.TIFF_Compression = W.TIFFCompression;
            P.SetImageIndex(W.TIFFImageIndex);
            P.TIFF_PhotometInterpret = W.TIFFPhotometInterpret;
            P.TIFF_XPos = W.TIFFXPos;
            P.TIFF_YPos = W.TIFFYPos;
            P.TIFF_DocumentName = W.TIFFDocumentName;
            P.TIFF_ImageDescription = W.TIFFImageDescription;
            P.TIFF_PageName = W.TIFFPageName;
            P.TIFF_PageNumber = W.TIFFPageNumber;
            P.TIFF_PageCount = W.TIFFPageCount;
            P.SamplesPerPixel = W.SamplesPerPixel;
            P.BitsPerSample = W.BitsPerSample;
            break;
        case ipGIF:
            P.SetImageIndex(W.GIFImageIndex);
            P.GIF_XPos = W.GIFXPos;
            P.GIF_YPos = W.GIFYPos;
            P.GIF_DelayTime = W.GIFDelayTime;
            P.GIF_FlagTranspColor = W.GIFFlagTranspColor;
            P.GIF_TranspColor = W.GIFTranspColor;
            P.GIF_Interlaced = W.GIFInterlaced;
            P.GIF_Background = W.GIFBackground;
            P.BitsPerSample = W.GIFBits;
            break;
        case ipBMP:
        case ipPCX:
        case ipPNG:
        case ipTGA: {
            ApplyColorChoice(Page, W, P);
            if (Page == ipBMP) P.BMP_Compression = W.BMPCompression;
            if (Page == ipPCX) P.PCX_Compression = W.PCXCompression;
            if (Page == ipPNG) {
                P.PNG_Background = W.PNGBackground;
                P.PNG_Interlaced = W.PNGInterlaced;
                P.PNG_Filter = W.PNGFilter;
                P.PNG_Compression = W.PNGCompression;
            }
            if (Page == ipTGA) {
                P.TGA_Background = W.TGABackground;
                P.TGA_Compressed = W.TGACompressed;
                P.TGA_ImageName = W.TGAImageName;
                P.TGA_Descriptor = W.TGADescriptor;
            }
            break;
        }
        case ipJ2000: {
            const TBitsSamples bs = ColorChoiceBits(ipJ2000, W.J2000ColorSpace);
            P.BitsPerSample = bs.Bits;
            P.SamplesPerPixel = bs.Samples;
            P.J2000_ColorSpace = W.J2000ColorSpace;
            P.J2000_Rate = W.J2000Rate;
            break;
        }
        case ipNone: return;
    }
    P.FileType = PageFileType(Page);
}

void EncoderParameters(TIOPreviewsPage Page, const TIOPreviewsWorking& W, TIOParamsVals& P) {
    switch (Page) {
        case ipJPEG:
            P.JPEG_Quality = W.JPEGQuality;
            P.JPEG_ColorSpace = W.JPEGColorSpace;
            P.JPEG_DCTMethod = W.JPEGDCTMethod;
            P.JPEG_OptimalHuffman = W.JPEGOptimalHuffman;
            P.JPEG_Smooth = W.JPEGSmooth;
            P.JPEG_Progressive = W.JPEGProgressive;
            break;
        case ipJ2000:
            P.J2000_Rate = W.J2000Rate;
            P.J2000_ColorSpace = W.J2000ColorSpace;
            P.BitsPerSample = 8;
            P.SamplesPerPixel = 3;
            break;
        case ipTIFF:
            P.TIFF_LZWDecompFunc = W.TIFFLZWDecompFunc;
            P.TIFF_LZWCompFunc = W.TIFFLZWCompFunc;
            P.TIFF_Compression = W.TIFFCompression;
            P.TIFF_PhotometInterpret = W.TIFFPhotometInterpret;
            P.SamplesPerPixel = W.SamplesPerPixel;
            P.BitsPerSample = W.BitsPerSample;
            break;
        case ipGIF:
            P.BitsPerSample = W.GIFBits;
            P.SamplesPerPixel = 1;
            P.GIF_Interlaced = W.GIFInterlaced;
            break;
        case ipBMP:
        case ipPCX:
        case ipPNG:
        case ipTGA: {
            ApplyColorChoice(Page, W, P);
            if (Page == ipBMP) P.BMP_Compression = W.BMPCompression;
            if (Page == ipPCX) P.PCX_Compression = W.PCXCompression;
            if (Page == ipPNG) {
                P.PNG_Interlaced = W.PNGInterlaced;
                P.PNG_Filter = W.PNGFilter;
                P.PNG_Compression = W.PNGCompression;
            }
            if (Page == ipTGA) P.TGA_Compressed = W.TGACompressed;
            break;
        }
        case ipNone: break;
    }
}

bool HasTIFFLZW() { return DefTIFF_LZWCOMPFUNC != nullptr; }

std::vector<std::string> TIFFCompressionItems(bool WithLZW) {
    std::vector<std::string> items{"UNCOMPRESSED", "CCITT1D", "G3FAX1D", "G3FAX2D", "G4FAX"};
    if (WithLZW) items.emplace_back("LZW");
    for (const char* item : {"JPEG", "PACKBITS", "ZIP"}) items.emplace_back(item);
    return items;
}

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
    switch (Photometric) {
        case ioTIFF_CMYK:
        case ioTIFF_YCBCR:
        case ioTIFF_CIELAB: return 4;
        case ioTIFF_WHITEISZERO:
        case ioTIFF_BLACKISZERO: return Bits == 1 ? 0 : 2;
        default: return item == 0 ? 4 : item;
    }
}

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
        case 0: return Photometric > ioTIFF_BLACKISZERO ? ioTIFF_BLACKISZERO : Photometric;
        case 1: return ioTIFF_RGBPALETTE;
        case 2: return Photometric == ioTIFF_RGB || Photometric > ioTIFF_RGBPALETTE ? ioTIFF_RGBPALETTE : Photometric;
        default: return Photometric;
    }
}

int32_t TIFFSimpleColorItem(int32_t Samples, int32_t Bits) {
    if (Samples == 1 && Bits == 1) return 0;
    if (Samples == 1 && Bits >= 2 && Bits <= 4) return 1;
    if (Samples == 1 && Bits >= 5 && Bits <= 8) return 2;
    if (Samples == 3 && Bits == 8) return 3;
    return -1;
}

TBitsSamples TIFFSimpleColorBits(int32_t Item) {
    static constexpr std::array<TBitsSamples, 4> table{{{1, 1}, {4, 1}, {8, 1}, {8, 3}}};
    return table.at(static_cast<size_t>(std::clamp(Item, 0, 3)));
}

bool IsFaxCompression(TIOTIFFCompression Compression) {
    return Compression >= ioTIFF_CCITT1D && Compression <= ioTIFF_G4FAX;
}

bool PreviewPagesFor(TPreviewParams Pages, int32_t FileType, TPreviewParams& Stored) {
    Stored = Pages;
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
