/*
 * Builds a constant table with one row for a field of the parameter record, and runs the walks
 * that reset and copy those fields. Small constexpr helpers turn a member pointer, a default and
 * some flags into a row; the row's variant remembers the member's type, so the walks pick the
 * right assignment with std::visit and need no code per field. A walk is a bit tested against the
 * row's flags, and rows without that bit keep their value. The row order is that of the stored
 * form, so a row inserted, moved or removed changes what that form means. The walks write members
 * directly and call none of the record's setters.
 */
#include "imaging/metadata/vlparamfields.h"

#include <cmath>
#include <type_traits>

#include "imaging/metadata/vlcodechooks.h"
#include "imaging/metadata/vlioparams.h"
#include "platform/rtl/datetime.h"

namespace velbrin {

namespace {

using P_t = TIOParamsVals;
using S_t = TParamStore;

// Makes the accessor pair for one enumeration member. M is a template argument, not a captured
// value, so the lambdas capture nothing and convert to the plain function pointers TParamEnum
// holds, which also lets the row be made at compile time.
template <auto M>
constexpr TParamEnum Enum() {
    // decltype(P.*M) is a reference type, hence the remove_cvref_t before the cast back to the
    // enumeration. Set checks no range: the property key compares a number with the row's highest
    // value before it calls Set, and any other caller must bring a value that fits.
    return {[](const P_t& P) { return uint8_t(P.*M); },
            [](P_t& P, uint8_t V) { P.*M = static_cast<std::remove_cvref_t<decltype(P.*M)>>(V); }};
}

// Global is the address of the global hook, not its value, so it must name an object with static
// storage.
template <auto M, auto* Global>
constexpr TParamHook Hook() {
    // The global is read each time Reset runs, not when the table is made: a program that installs
    // another hook changes the records reset afterwards, while those already set keep theirs. Copy
    // takes the hook of the source record and never looks at the global.
    return {[](P_t& P) { P.*M = *Global; }, [](const P_t& S, P_t& D) { D.*M = S.*M; }};
}

// Default and KeyFallback serve different cases. PNG_Compression has 5 and 1: a reset gives 5, but
// writing a text that is no number through its key gives 1. With an empty Setter the key writes
// the member itself.
constexpr TParamField Int(const char* Name, int32_t P_t::*M, int32_t Default, int8_t Since, uint8_t Walks,
                          const char* Key, int32_t KeyFallback, TParamSetter Setter = {}, S_t Store = S_t::Plain) {
    // The values are matched to TParamField by position, so a member added in the middle of that
    // struct shifts the arguments of every helper here. A double holds every int32_t exactly, so
    // the default survives the round trip. SavePage and SaveUses stay None and 0 unless On sets
    // them.
    return {Name, M, double(Default), "", Since, Store, Walks, Key, KeyFallback, Setter};
}
constexpr TParamField Flag(const char* Name, bool P_t::*M, bool Default, int8_t Since, uint8_t Walks, const char* Key,
                           TParamSetter Setter = {}) {
    // The reset turns the number back into a flag with a test against 0.
    return {Name, M, Default ? 1.0 : 0.0, "", Since, S_t::Plain, Walks, Key, 0, Setter};
}
// The default is used by the reset alone. The property key passes 0 as the fallback for its text,
// so RAW_Gamma resets to 0.6 but does not fall back to 0.6 when its key is given a text that is no
// number.
constexpr TParamField Real(const char* Name, double P_t::*M, double Default, int8_t Since, uint8_t Walks,
                           const char* Key) {
    return {Name, M, Default, "", Since, S_t::Plain, Walks, Key, 0, {}};
}
// Default is one number, 0xRRGGBB, which VLResetParamFields splits into bytes again; 24 bits fit a
// double exactly.
constexpr TParamField Colour(const char* Name, TRGB P_t::*M, uint32_t Default, int8_t Since, uint8_t Walks,
                             const char* Key) {
    return {Name, M, double(Default), "", Since, S_t::Plain, Walks, Key, 0, {}};
}
constexpr TParamField Text(const char* Name, std::string P_t::*M, const char* Default, int8_t Since, uint8_t Walks,
                           const char* Key) {
    // The row keeps only the pointer, so Default must be a string literal or live as long as the
    // program. The numeric default is unused for texts.
    return {Name, M, 0, Default, Since, S_t::Plain, Walks, Key, 0, {}};
}
// A text list takes no default because its reset empties it. It has no key either: the key table
// skips rows whose Key is null, and its handler for lists makes no getter, so giving such a row a
// key needs a handler there first.
constexpr TParamField Texts(const char* Name, plat::TStringList P_t::*M, int8_t Since, uint8_t Walks) {
    return {Name, M, 0, "", Since, S_t::Plain, Walks, nullptr, 0, {}};
}
// Default and Max have the same type and stand side by side, so swapping them compiles without a
// word. Where the default is also the highest value, as for PCX_Compression, the same name stands
// twice.
constexpr TParamField Choice(const char* Name, TParamEnum M, uint8_t Default, uint8_t Max, int8_t Since, uint8_t Walks,
                             const char* Key) {
    // Max travels in Arg, the slot in which integer rows keep their key fallback; which meaning
    // applies follows from the member's alternative.
    return {Name, M, double(Default), "", Since, S_t::Plain, Walks, Key, Max, {}};
}
constexpr TParamField Date(const char* Name, double P_t::*M, int8_t Since, uint8_t Walks, const char* Key) {
    // The wrapper is what marks the member as a date. A bare double pointer would select the
    // alternative for plain numbers, and the reset would write 0 instead of today's date.
    return {Name, TParamDate{M}, 0, "", Since, S_t::Plain, Walks, Key, 0, {}};
}
// A hook belongs to the running program, so its row has neither a stored version nor a property
// key; only the walks and the save-parameters dialog use it.
constexpr TParamField Hooked(const char* Name, TParamHook M, uint8_t Walks) {
    return {Name, M, 0, "", kParamNotStored, S_t::Plain, Walks, nullptr, 0, {}};
}
// The field F, edited on a page of the save-parameters dialog.
constexpr TParamField On(TParamSavePage Page, uint8_t Uses, TParamField F) {
    // F is a copy, so On can wrap the result of any row helper and still be evaluated at compile
    // time. Uses may be 0, as for TIFF_ImageIndex: the page then reads the field into its working
    // copy but neither writes it back nor hands it to the encoder.
    F.SavePage = Page;
    F.SaveUses = Uses;
    return F;
}
// A holder or array the record's own code resets and copies; the table gives its stored place.
constexpr TParamField Held(const char* Name, S_t Store, int8_t Since) {
    // Walks is 0, so no walk selects the row, and the monostate handlers would do nothing if one
    // did. The row matters for its position, its version and its Store value.
    return {Name, std::monostate{}, 0, "", Since, Store, 0, nullptr, 0, {}};
}

// This is -1, below every real version, so a bare "Since <= version" test would let such a row
// through; it has to be told apart first.
constexpr int8_t kNS = kParamNotStored;
// The letters may be used alone: C on Width and Height means copied but not reset by the table, R
// on the page indices means reset but not copied by it, and a plain 0 leaves the field to the
// record's own code in both cases.
constexpr uint8_t R = pfReset, C = pfCopy, RO = pfReadOnly;
// As numbers these are 5, 13 and 7. A pfOption walk (8) therefore takes RCO rows and passes over
// RC and RCI, and a pfInfo walk (2) takes RCI rows only.
constexpr uint8_t RC = pfReset | pfCopy, RCO = pfReset | pfCopy | pfOption, RCI = pfReset | pfCopy | pfInfo;
constexpr uint32_t kWhite = 0xFFFFFF;

using Pg = TParamSavePage;
// W without Enc suits fields the preview encoder is not given, such as positions and names; Enc
// without W suits those the page does not write back to the record.
constexpr uint8_t W = psWrite, Enc = psEncode, WE = psWrite | psEncode;

using SetInt = void (P_t::*)(int32_t);
using SetBool = void (P_t::*)(bool);
// Shared by the keys of the general page index and of the per-format ones, so writing any of them
// takes the same path. A reset bypasses this setter, and the indices agree afterwards only because
// their rows all have the default 0; keep those defaults the same.
constexpr SetInt kPage = &P_t::SetImageIndex;

// Name and member from one token (a member name cannot stand in parentheses).
// clang-format off
#define M(m) #m, &P_t::m                  // NOLINT(bugprone-macro-parentheses)
// Expands to two arguments, the name text and the accessor pair, so Choice(E(X), ...) fills its
// first two parameters. Renaming a member also changes the name that VLFindParamField looks for.
#define E(m) #m, Enum<&P_t::m>()          // NOLINT(bugprone-macro-parentheses)
#define H(m, g) #m, Hook<&P_t::m, &g>()   // NOLINT(bugprone-macro-parentheses)
// clang-format on

// In the order of the stored form; fields it does not hold stand beside their format's. A row:
// name and member, default, first stored version, walks, property key; then for integers the value
// of a key text that is no number, the setter the key writes through and the stored place; for
// enumerations the default comes before the highest value. On(page, uses, row): a field the
// save-parameters dialog edits on that page.
const TParamField* Table(size_t& Count) {
    // Made at compile time: no work when a program starts or first reads it.
    static constexpr TParamField kFields[] = {
        // Common fields. The size and resolution follow the owner's bitmap when the defaults are
        // set; the page indices and the thumbnail flags go through their setters when copied.
        Text(M(FileName), "", 0, RC | RO, "FILENAME"),
        Int(M(FileType), 0, 0, RC | RO, "FILETYPE", 0, {}, S_t::FileType),
        On(Pg::TIFF, WE, Int(M(BitsPerSample), 8, 0, RCO, "BITSPERSAMPLE", 8)),
        On(Pg::TIFF, WE, Int(M(SamplesPerPixel), 3, 0, RCO, "SAMPLESPERPIXEL", 8)),
        Int(M(Width), 0, 0, C, "WIDTH", 1),
        Int(M(Height), 0, 0, C, "HEIGHT", 1),
        Int(M(DpiX), 0, 0, 0, "DPIX", 1, SetInt(&P_t::SetDpiX)),
        Int(M(DpiY), 0, 0, 0, "DPIY", 1, SetInt(&P_t::SetDpiY)),
        Int(M(ColorMapCount), 0, 0, RC | RO, "COLORMAPCOUNT", 0, {}, S_t::ColorMap),
        Int(M(ImageIndex), 0, 25, R, "IMAGEINDEX", 0, kPage),
        Int(M(ImageCount), 0, 25, RC, "IMAGECOUNT", 0, SetInt(&P_t::SetImageCount)),
        Flag(M(GetThumbnail), false, 25, R, "GETTHUMBNAIL", SetBool(&P_t::SetGetThumbnail)),
        Flag(M(IsNativePixelFormat), false, kNS, R, "ISNATIVEPIXELFORMAT"),

        // TIFF
        On(Pg::TIFF, WE, Choice(E(TIFF_Compression), ioTIFF_UNCOMPRESSED, ioTIFF_UNKNOWN, 0, RCO, "TIFF_COMPRESSION")),
        On(Pg::TIFF, 0, Int(M(TIFF_ImageIndex), 0, 0, R, "TIFF_IMAGEINDEX", 0, kPage)),
        On(Pg::TIFF, WE, Choice(E(TIFF_PhotometInterpret), ioTIFF_RGB, ioTIFF_CIELAB, 0, RCO, "TIFF_PHOTOMETINTEPRET")),
        Int(M(TIFF_PlanarConf), 1, 0, RCO, "TIFF_PLANARCONF", 0),
        On(Pg::TIFF, W, Int(M(TIFF_XPos), 0, 0, RC, "TIFF_XPOS", 0)),
        On(Pg::TIFF, W, Int(M(TIFF_YPos), 0, 0, RC, "TIFF_YPOS", 0)),
        On(Pg::TIFF, W, Text(M(TIFF_DocumentName), "", 0, RCI, "TIFF_DOCUMENTNAME")),
        On(Pg::TIFF, W, Text(M(TIFF_ImageDescription), "", 0, RCI, "TIFF_IMAGEDESCRIPTION")),
        On(Pg::TIFF, W, Text(M(TIFF_PageName), "", 0, RCI, "TIFF_PAGENAME")),
        On(Pg::TIFF, W, Int(M(TIFF_PageNumber), -1, 0, RC, "TIFF_PAGENUMBER", 0)),
        On(Pg::TIFF, W, Int(M(TIFF_PageCount), -1, 0, RC, "TIFF_PAGECOUNT", 0)),
        Int(M(TIFF_ImageCount), 0, 4, RC | RO, "TIFF_IMAGECOUNT", 0),
        Int(M(TIFF_Orientation), 1, 6, R, "TIFF_ORIENTATION", 1, SetInt(&P_t::SetTIFF_Orientation)),
        Int(M(TIFF_JPEGQuality), 80, 10, RCO, "TIFF_JPEGQUALITY", 0),
        Choice(E(TIFF_JPEGColorSpace), ioJPEG_YCbCr, ioJPEG_YCbCrK, 16, RCO, "TIFF_JPEGCOLORSPACE"),
        Int(M(TIFF_FillOrder), 1, 26, RCO, "TIFF_FILLORDER", 1),
        Int(M(TIFF_ZIPCompression), 1, 30, RCO, "TIFF_ZIPCOMPRESSION", 0),
        Flag(M(TIFF_EnableAdjustOrientation), false, kNS, RCO, "TIFF_ENABLEADJUSTORIENTATION"),
        On(Pg::TIFF, Enc, Hooked(H(TIFF_LZWDecompFunc, DefTIFF_LZWDECOMPFUNC), RCO)),
        On(Pg::TIFF, Enc, Hooked(H(TIFF_LZWCompFunc, DefTIFF_LZWCOMPFUNC), RCO)),

        // GIF
        Text(M(GIF_Version), "GIF89a", 0, RC, "GIF_VERSION"),
        On(Pg::GIF, 0, Int(M(GIF_ImageIndex), 0, 0, R, "GIF_IMAGEINDEX", 0, kPage)),
        On(Pg::GIF, W, Int(M(GIF_XPos), 0, 0, RC, "GIF_XPOS", 0)),
        On(Pg::GIF, W, Int(M(GIF_YPos), 0, 0, RC, "GIF_YPOS", 0)),
        On(Pg::GIF, W, Int(M(GIF_DelayTime), 0, 0, RC, "GIF_DELAYTIME", 0)),
        On(Pg::GIF, W, Flag(M(GIF_FlagTranspColor), false, 0, RC, "GIF_TRANSPARENT")),
        On(Pg::GIF, W, Colour(M(GIF_TranspColor), 0, 0, RC, "GIF_TRANSPCOLOR")),
        On(Pg::GIF, WE, Flag(M(GIF_Interlaced), false, 0, RCO, "GIF_INTERLACED")),
        Int(M(GIF_WinWidth), 0, 0, RC, "GIF_WINWIDTH", 0),
        Int(M(GIF_WinHeight), 0, 0, RC, "GIF_WINHEIGHT", 0),
        On(Pg::GIF, W, Colour(M(GIF_Background), 0, 0, RC, "GIF_BACKGROUND")),
        Int(M(GIF_Ratio), 0, 0, RC, "GIF_RATIO", 0),
        Int(M(GIF_ImageCount), 0, 4, RC | RO, "GIF_IMAGECOUNT", 0),
        Texts(M(GIF_Comments), 9, RCI),
        Choice(E(GIF_Action), ioGIF_DrawBackground, ioGIF_RestorePrev, 12, RC, nullptr),
        Hooked(H(GIF_LZWDecompFunc, DefGIF_LZWDECOMPFUNC), RCO),
        Hooked(H(GIF_LZWCompFunc, DefGIF_LZWCOMPFUNC), RCO),

        // JPEG and JPEG 2000. The warning counts are left as they are when the defaults are set.
        On(Pg::JPEG, WE, Choice(E(JPEG_ColorSpace), ioJPEG_YCbCr, ioJPEG_YCbCrK, 0, RCO, "JPEG_COLORSPACE")),
        On(Pg::JPEG, WE, Int(M(JPEG_Quality), 80, 0, RCO, "JPEG_QUALITY", 0)),
        On(Pg::JPEG, Enc, Choice(E(JPEG_DCTMethod), ioJPEG_ISLOW, ioJPEG_FLOAT, 0, RCO, "JPEG_DCTMETHOD")),
        On(Pg::JPEG, WE, Flag(M(JPEG_OptimalHuffman), false, 0, RCO, "JPEG_OPTIMALHUFFMAN")),
        On(Pg::JPEG, WE, Int(M(JPEG_Smooth), 0, 0, RCO, "JPEG_SMOOTH", 0)),
        On(Pg::JPEG, WE, Flag(M(JPEG_Progressive), false, 0, RCO, "JPEG_PROGRESSIVE")),
        Choice(E(JPEG_Scale), ioJPEG_FULLSIZE, ioJPEG_EIGHTH, 1, RC, "JPEG_SCALE"),
        Held("JPEG_MarkerList", S_t::Markers, 4),
        Int(M(JPEG_OriginalWidth), 0, 7, RC, "JPEG_ORIGINALWIDTH", 0),
        Int(M(JPEG_OriginalHeight), 0, 7, RC, "JPEG_ORIGINALHEIGHT", 0),
        Flag(M(JPEG_EnableAdjustOrientation), false, 20, RC, "JPEG_ENABLEADJUSTORIENTATION"),
        Flag(M(JPEG_GetExifThumbnail), false, 20, R, "JPEG_GETEXIFTHUMBNAIL", SetBool(&P_t::SetJPEG_GetExifThumbnail)),
        Int(M(JPEG_Scale_Used), 1, kNS, RC, "JPEG_SCALE_USED", 0),
        Int(M(JPEG_WarningTot), 0, kNS, 0, "JPEG_WARNINGTOT", 0),
        Int(M(JPEG_WarningCode), 0, kNS, 0, "JPEG_WARNINGCODE", 0),
        On(Pg::J2000, WE, Choice(E(J2000_ColorSpace), ioJ2000_RGB, ioJ2000_YCbCr, 8, RCO, "J2000_COLORSPACE")),
        On(Pg::J2000, WE, Real(M(J2000_Rate), 1.0, 8, RCO, "J2000_RATE")),
        Choice(E(J2000_ScalableBy), ioJ2000_Rate, ioJ2000_Resolution, 8, RCO, "J2000_SCALABLEBY"),

        // PCX, BMP, ICO, CUR
        Int(M(PCX_Version), 5, 0, RCO, "PCX_VERSION", 0),
        On(Pg::PCX, WE, Choice(E(PCX_Compression), ioPCX_RLE, ioPCX_RLE, 0, RCO, "PCX_COMPRESSION")),
        Choice(E(BMP_Version), ioBMP_BM3, ioBMP_BMOS2V2, 0, RCO, "BMP_VERSION"),
        On(Pg::BMP, WE, Choice(E(BMP_Compression), ioBMP_UNCOMPRESSED, ioBMP_RLE, 0, RCO, "BMP_COMPRESSION")),
        Flag(M(BMP_HandleTransparency), false, 28, RCO, "BMP_HANDLETRANSPARENCY"),
        Int(M(ICO_ImageIndex), 0, 0, R, "ICO_IMAGEINDEX", 0, kPage, S_t::IconPlace),
        Colour(M(ICO_Background), kWhite, 3, RC, "ICO_BACKGROUND"),
        Held("ICO_Sizes", S_t::IconSizes, 11),
        Held("ICO_BitCount", S_t::IconBitCounts, 11),
        Int(M(CUR_ImageIndex), 0, 0, R, "CUR_IMAGEINDEX", 0, kPage, S_t::CursorPlace),
        Int(M(CUR_XHotSpot), 0, 1, RC, "CUR_XHOTSPOT", 0),
        Int(M(CUR_YHotSpot), 0, 1, RC, "CUR_YHOTSPOT", 0),
        Colour(M(CUR_Background), kWhite, 3, RC, "CUR_BACKGROUND"),

        // PNG, PSD, TGA
        On(Pg::PNG, WE, Flag(M(PNG_Interlaced), false, 0, RCO, "PNG_INTERLACED")),
        On(Pg::PNG, W, Colour(M(PNG_Background), 0, 0, RC, "PNG_BACKGROUND")),
        On(Pg::PNG, WE, Choice(E(PNG_Filter), ioPNG_FILTER_NONE, ioPNG_FILTER_PAETH, 0, RCO, "PNG_FILTER")),
        On(Pg::PNG, WE, Int(M(PNG_Compression), 5, 0, RCO, "PNG_COMPRESSION", 1)),
        Texts(M(PNG_TextKeys), 23, RCI),
        Texts(M(PNG_TextValues), 23, RCI),
        Flag(M(PSD_LoadLayers), false, 27, RC, "PSD_LOADLAYERS"),
        Int(M(TGA_XPos), 0, 3, RC, "TGA_XPOS", 0),
        Int(M(TGA_YPos), 0, 3, RC, "TGA_YPOS", 0),
        On(Pg::TGA, WE, Flag(M(TGA_Compressed), true, 3, RCO, "TGA_COMPRESSED")),
        On(Pg::TGA, W, Text(M(TGA_Descriptor), "", 3, RCI, "TGA_DESCRIPTOR")),
        Text(M(TGA_Author), "", 3, RCI, "TGA_AUTHOR"),
        Date(M(TGA_Date), 3, RC, "TGA_DATE"),
        On(Pg::TGA, W, Text(M(TGA_ImageName), "", 3, RCI, "TGA_IMAGENAME")),
        On(Pg::TGA, W, Colour(M(TGA_Background), 0, 3, RC, "TGA_BACKGROUND")),
        Real(M(TGA_AspectRatio), 1.0, 3, RC, "TGA_ASPECTRATIO"),
        Real(M(TGA_Gamma), 2.2, 3, RC, "TGA_GAMMA"),
        Flag(M(TGA_GrayLevel), false, 3, RCO, "TGA_GRAYLEVEL"),

        // Metadata holders, media files, PostScript and PDF. The media-file counts are left as
        // they are when the defaults are set.
        Held("IPTC_Info", S_t::IPTC, 4),
        Texts(M(PXM_Comments), 5, RCI),
        Int(M(AVI_FrameCount), 0, 6, RC, nullptr, 0),
        Int(M(AVI_FrameDelayTime), 0, 6, RC, nullptr, 0),
        Int(M(PS_PaperWidth), 595, 14, RC, "PS_PAPERWIDTH", 595),
        Int(M(PS_PaperHeight), 842, 14, RC, "PS_PAPERHEIGHT", 842),
        Choice(E(PS_Compression), ioPS_G4FAX, ioPS_JPEG, 14, RC, "PS_COMPRESSION"),
        Text(M(PS_Title), "No Title", 14, RC, "PS_TITLE"),
        Int(M(PDF_PaperWidth), 595, 14, RC, "PDF_PAPERWIDTH", 595),
        Int(M(PDF_PaperHeight), 842, 14, RC, "PDF_PAPERHEIGHT", 842),
        Choice(E(PDF_Compression), ioPDF_G4FAX, ioPDF_FLATE, 14, RC, "PDF_COMPRESSION"),
        Text(M(PDF_Title), "", 15, RC, "PDF_TITLE"),
        Text(M(PDF_Author), "", 15, RC, "PDF_AUTHOR"),
        Text(M(PDF_Subject), "", 15, RC, "PDF_SUBJECT"),
        Text(M(PDF_Keywords), "", 15, RC, "PDF_KEYWORDS"),
        Text(M(PDF_Creator), "", 15, RC, "PDF_CREATOR"),
        Text(M(PDF_Producer), "", 15, RC, "PDF_PRODUCER"),
        Int(M(DCX_ImageIndex), 0, 18, R, "DCX_IMAGEINDEX", 0, kPage),
        Held("ImagingAnnot", S_t::Annotation, 13),
        Held("InputICC", S_t::InputProfile, 17),
        Held("OutputICC", S_t::OutputProfile, 17),

        // Camera raw, headerless raw pixels, XMP
        Flag(M(RAW_HalfSize), false, 18, RC, "RAW_HALFSIZE"),
        Real(M(RAW_Gamma), 0.6, 18, RC, "RAW_GAMMA"),
        Real(M(RAW_Bright), 1.0, 18, RC, "RAW_BRIGHT"),
        Real(M(RAW_RedScale), 1.0, 18, RC, "RAW_REDSCALE"),
        Real(M(RAW_BlueScale), 1.0, 18, RC, "RAW_BLUESCALE"),
        Flag(M(RAW_QuickInterpolate), true, 18, RC, "RAW_QUICKINTERPOLATE"),
        Flag(M(RAW_UseAutoWB), false, 18, RC, "RAW_USEAUTOWB"),
        Flag(M(RAW_UseCameraWB), false, 18, RC, "RAW_USECAMERAWB"),
        Flag(M(RAW_FourColorRGB), false, 18, RC, "RAW_FOURCOLORRGB"),
        Text(M(RAW_Camera), "", 18, RC, "RAW_CAMERA"),
        Flag(M(RAW_GetExifThumbnail), false, 18, RC, "RAW_GETEXIFTHUMBNAIL"),
        Flag(M(RAW_AutoAdjustColors), false, 22, RC, "RAW_AUTOADJUSTCOLORS"),
        Int(M(MEDIAFILE_FrameCount), 0, 21, 0, "MEDIAFILE_FRAMECOUNT", 0),
        Int(M(MEDIAFILE_FrameDelayTime), 0, 21, 0, "MEDIAFILE_FRAMEDELAYTIME", 0),
        Choice(E(BMPRAW_ChannelOrder), coRGB, coBGR, 23, RC, nullptr),
        Choice(E(BMPRAW_Planes), plInterleaved, plPlanar, 23, RC, nullptr),
        Int(M(BMPRAW_RowAlign), 8, 23, RC, nullptr, 0),
        Int(M(BMPRAW_HeaderSize), 0, 23, RC, nullptr, 0),
        Text(M(XMP_Info), "", kNS, RCI, "XMP_INFO"),
    };
    // Taken from the array itself, so a new row needs no count to be updated.
    Count = std::size(kFields);
    return kFields;
}

#undef M
#undef E
#undef H

// Today's date with the time part 0.
plat::TDateTime Today() { return std::floor(plat::Now()); }

// Replaces the contents of Dest with the strings of Source, in the same order.
void CopyStrings(const plat::TStringList& Source, plat::TStringList& Dest) {
    // Without this test, Clear would empty Source as well and the strings would be lost.
    if (&Source == &Dest) return;
    Dest.Clear();
    for (int i = 0; i < Source.Count(); ++i) Dest.Add(Source[i]);
}

}  // namespace

// The array is static, so the span and pointers to its rows stay valid for the life of the
// program. The property keys rely on this: their setters keep a pointer to the row.
std::span<const TParamField> VLParamFields() {
    size_t Count = 0;
    const TParamField* Fields = Table(Count);
    return {Fields, Count};
}

// Compares the member's name exactly, including case, and not the property key: "PSD_LoadLayers"
// is found, "PSD_LOADLAYERS" is not. The search goes row by row from the start, and an unknown
// name gives nullptr, which the caller must test.
const TParamField* VLFindParamField(const std::string& Name) {
    for (const TParamField& F : VLParamFields())
        if (Name == F.Name) return &F;
    return nullptr;
}

// Sets members to the row's default by type: dates get the current day and hooks the global of the
// moment, so two resets of a record need not give equal results. Fields outside the walk keep
// their old values, so the record's own code has to treat those.
void VLResetParamFields(TIOParamsVals& P, uint8_t Walk) {
    for (const TParamField& F : VLParamFields()) {
        // Any common bit is enough: a Walk made of two flags would take the fields of either.
        if (!(F.Walks & Walk)) continue;
        // std::visit needs a handler that accepts each alternative of TParamMember, so a member
        // type added to the variant has to be thought of here and in VLCopyParamField.
        std::visit(TParamVisitor{
                       [](std::monostate) {},
                       [&](int32_t P_t::*M) { P.*M = int32_t(F.Default); },
                       [&](bool P_t::*M) { P.*M = F.Default != 0; },
                       [&](double P_t::*M) { P.*M = F.Default; },
                       [&](TRGB P_t::*M) {
                           // The lowest byte goes first into TRGB, which is the blue one of
                           // 0xRRGGBB: 0x102030 would become {0x30, 0x20, 0x10}. The casts to
                           // uint8_t cut off the higher bits.
                           const auto C = uint32_t(F.Default);
                           P.*M = TRGB{uint8_t(C), uint8_t(C >> 8), uint8_t(C >> 16)};
                       },
                       [&](std::string P_t::*M) { P.*M = F.DefaultText; },
                       [&](plat::TStringList P_t::*M) { (P.*M).Clear(); },
                       [&](const TParamEnum& E) { E.Set(P, uint8_t(F.Default)); },
                       [&](const TParamDate& D) { P.*D.Member = Today(); },
                       [&](const TParamHook& H) { H.Reset(P); },
                   },
                   F.Member);
    }
}

// Does not look at F.Walks, so a caller can copy a field that the copying walks leave out; the
// choice is the caller's. A Held row copies nothing, and its holder has to be copied by the
// record's own code.
void VLCopyParamField(const TParamField& F, const TIOParamsVals& Source, TIOParamsVals& Dest) {
    if (&Source == &Dest) return;
    const P_t& S = Source;
    P_t& D = Dest;
    // The last handler is a template that takes the remaining plain members: integers, flags,
    // doubles, colours and strings. A text list would match it too, but the handler naming
    // TStringList is the more specialised one and wins, so lists go through CopyStrings.
    // Enumerations, dates and hooks are structs rather than member pointers and need handlers of
    // their own.
    std::visit(TParamVisitor{
                   [](std::monostate) {},
                   [&](plat::TStringList P_t::*M) { CopyStrings(S.*M, D.*M); },
                   [&](const TParamEnum& E) { E.Set(D, E.Get(S)); },
                   [&](const TParamDate& Date) { D.*Date.Member = S.*Date.Member; },
                   [&](const TParamHook& H) { H.Copy(S, D); },
                   [&](auto P_t::*M) { D.*M = S.*M; },
               },
               F.Member);
}

// Fields that the walk does not take keep what Dest had. Width carries only pfCopy, so a pfCopy
// walk (4) copies it and a pfOption walk (8) leaves the width of Dest alone. With Source and Dest
// the same record nothing changes, since the copy of each field returns at once.
void VLCopyParamFields(const TIOParamsVals& Source, TIOParamsVals& Dest, uint8_t Walk) {
    for (const TParamField& F : VLParamFields())
        if (F.Walks & Walk) VLCopyParamField(F, Source, Dest);
}

}  // namespace velbrin
