#include "imaging/metadata/vlioparams.h"

#include <cmath>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlview.h"
#include "imaging/metadata/vlexif.h"
#include "imaging/metadata/vlexiffields.h"
#include "imaging/metadata/vlfiletypenames.h"
#include "imaging/metadata/vlicc.h"
#include "imaging/metadata/vlimagingannot.h"
#include "imaging/metadata/vliptcinfolist.h"
#include "imaging/metadata/vlmarkerlist.h"
#include "imaging/metadata/vltagshandler.h"
#include "imaging/proc/velbrinproc.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

namespace {

constexpr uint8_t kAPP1 = 0xE1;

void CopyStrings(const plat::TStringList& Source, plat::TStringList& Dest) {
    if (&Source == &Dest) return;
    Dest.Clear();
    for (int i = 0; i < Source.Count(); ++i) Dest.Add(Source[i]);
}

// Empties the handler's block and lets it re-read its (now absent) entries.
void ClearMakerNote(TVLTagsHandler& Handler) {
    Handler.Data().Clear();
    Handler.SetOriginalBytes(false);
    Handler.Update();
}

// The destination's block becomes a copy of the whole source block, then its entries are re-read.
void CopyMakerNote(const TVLTagsHandler& Source, TVLTagsHandler& Dest) {
    if (&Source == &Dest) return;
    plat::TMemoryStream& Src = const_cast<TVLTagsHandler&>(Source).Data();
    plat::TMemoryStream& Dst = Dest.Data();
    Dst.Clear();
    const int64_t Size = Src.Size();
    if (Size > 0) Dst.WriteBuffer(Src.Memory(), Size);
    Dst.SetPosition(0);
    Dest.SetOriginalBytes(Source.OriginalBytes());
    Dest.Update();
}

template <typename T, size_t N>
T& Element(std::array<T, N>& Array, int32_t Index, const char* Name) {
    if (Index < 0 || static_cast<size_t>(Index) >= N)
        throw plat::EListError(std::string(Name) + " index out of bounds (" + std::to_string(Index) + ")");
    return Array[static_cast<size_t>(Index)];
}

template <typename T, size_t N>
const T& Element(const std::array<T, N>& Array, int32_t Index, const char* Name) {
    return Element(const_cast<std::array<T, N>&>(Array), Index, Name);
}

void CopyPlainEXIFFields(const TIOParamsVals& S, TIOParamsVals& D);

// Today's date with the time part 0.
plat::TDateTime Today() { return std::floor(plat::Now()); }

}  // namespace

TIOParamsVals::TIOParamsVals(TVLParamsOwner* Owner)
    : OwnerIO(Owner),
      JPEG_MarkerList(std::make_unique<TVLMarkerList>()),
      IPTC_Info(std::make_unique<TVLIPTCInfoList>()),
      EXIF_MakerNote(std::make_unique<TVLTagsHandler>()) {
    SetDefaultParams();
}

TIOParamsVals::~TIOParamsVals() = default;

void TIOParamsVals::SetDefaultParams() {
    // 1. image description
    ColorMap.clear();
    ColorMapCount = 0;
    FileName.clear();
    FileType = 0;
    BitsPerSample = 8;
    SamplesPerPixel = 3;
    IsNativePixelFormat = false;

    // 2. size and resolution follow the owner; without one they keep their values
    if (OwnerIO) {
        if (plat::TBitmap* Bmp = OwnerIO->GetBitmap()) {
            Width = Bmp->Width();
            Height = Bmp->Height();
        }
        SetDpiX(gDefaultDPIX);
        SetDpiY(gDefaultDPIY);
    }

    // 3. common page fields and GIF
    ImageIndex = 0;
    ImageCount = 0;
    GetThumbnail = false;
    GIF_Version = "GIF89a";
    GIF_ImageIndex = 0;
    GIF_XPos = 0;
    GIF_YPos = 0;
    GIF_DelayTime = 0;
    GIF_FlagTranspColor = false;
    GIF_TranspColor = TRGB{0, 0, 0};
    GIF_Interlaced = false;
    GIF_WinWidth = 0;
    GIF_WinHeight = 0;
    GIF_Background = TRGB{0, 0, 0};
    GIF_Ratio = 0;
    GIF_Comments.Clear();
    GIF_Action = ioGIF_DrawBackground;
    GIF_LZWDecompFunc = DefGIF_LZWDECOMPFUNC;
    GIF_LZWCompFunc = DefGIF_LZWCOMPFUNC;
    GIF_ImageCount = 0;
    SetImageIndex(0);

    // 4. TIFF
    TIFF_Compression = ioTIFF_UNCOMPRESSED;
    TIFF_ImageIndex = 0;
    TIFF_PhotometInterpret = ioTIFF_RGB;
    TIFF_PlanarConf = 1;
    TIFF_XPos = 0;
    TIFF_YPos = 0;
    TIFF_DocumentName.clear();
    TIFF_ImageDescription.clear();
    TIFF_PageName.clear();
    TIFF_PageNumber = -1;
    TIFF_PageCount = -1;
    SetTIFF_Orientation(1);
    TIFF_LZWDecompFunc = DefTIFF_LZWDECOMPFUNC;
    TIFF_LZWCompFunc = DefTIFF_LZWCOMPFUNC;
    TIFF_EnableAdjustOrientation = false;
    TIFF_JPEGQuality = 80;
    TIFF_JPEGColorSpace = ioJPEG_YCbCr;
    TIFF_ZIPCompression = 1;
    TIFF_ImageCount = 0;
    TIFF_FillOrder = 1;
    DCX_ImageIndex = 0;

    // JPEG (the warning counters are left as they are)
    JPEG_ColorSpace = ioJPEG_YCbCr;
    JPEG_Quality = 80;
    JPEG_DCTMethod = ioJPEG_ISLOW;
    JPEG_OptimalHuffman = false;
    JPEG_Smooth = 0;
    JPEG_Progressive = false;
    JPEG_Scale = ioJPEG_FULLSIZE;
    JPEG_MarkerList->Clear();
    JPEG_Scale_Used = 1;
    JPEG_OriginalWidth = 0;
    JPEG_OriginalHeight = 0;
    JPEG_EnableAdjustOrientation = false;
    SetJPEG_GetExifThumbnail(false);

    J2000_ColorSpace = ioJ2000_RGB;
    J2000_Rate = 1.0;
    J2000_ScalableBy = ioJ2000_Rate;
    PCX_Version = 5;
    PCX_Compression = ioPCX_RLE;
    BMP_Version = ioBMP_BM3;
    BMP_Compression = ioBMP_UNCOMPRESSED;
    BMP_HandleTransparency = false;

    ICO_ImageIndex = 0;
    ICO_Background = TRGB{255, 255, 255};
    ICO_Sizes.fill(TSize{});
    ICO_Sizes[0] = TSize{64, 64};
    ICO_BitCount.fill(0);
    ICO_BitCount[0] = 8;
    CUR_ImageIndex = 0;
    CUR_XHotSpot = 0;
    CUR_YHotSpot = 0;
    CUR_Background = TRGB{255, 255, 255};

    PNG_Interlaced = false;
    PNG_Background = TRGB{0, 0, 0};
    PNG_Filter = ioPNG_FILTER_NONE;
    PNG_Compression = 5;
    PNG_TextKeys.Clear();
    PNG_TextValues.Clear();
    PSD_LoadLayers = false;

    TGA_XPos = 0;
    TGA_YPos = 0;
    TGA_Compressed = true;
    TGA_Descriptor.clear();
    TGA_Author.clear();
    TGA_Date = Today();
    TGA_ImageName.clear();
    TGA_Background = TRGB{0, 0, 0};
    TGA_AspectRatio = 1.0;
    TGA_Gamma = 2.2;
    TGA_GrayLevel = false;

    AVI_FrameCount = 0;         // the media-file counts are left as they are
    AVI_FrameDelayTime = 0;
    IPTC_Info->Clear();
    PXM_Comments.Clear();

    // 5. EXIF: the resolutions end at 0 although step 2 set them
    ResetEXIF();

    // 6. PostScript, PDF, camera raw, headerless raw, XMP
    PS_PaperWidth = 595;
    PS_PaperHeight = 842;
    PS_Compression = ioPS_G4FAX;
    PS_Title = "No Title";
    PDF_PaperWidth = 595;
    PDF_PaperHeight = 842;
    PDF_Compression = ioPDF_G4FAX;
    PDF_Title.clear();
    PDF_Author.clear();
    PDF_Subject.clear();
    PDF_Keywords.clear();
    PDF_Creator.clear();
    PDF_Producer.clear();

    RAW_HalfSize = false;
    RAW_Gamma = 0.6;
    RAW_Bright = 1.0;
    RAW_RedScale = 1.0;
    RAW_BlueScale = 1.0;
    RAW_QuickInterpolate = true;
    RAW_UseAutoWB = false;
    RAW_UseCameraWB = false;
    RAW_FourColorRGB = false;
    RAW_Camera.clear();
    RAW_GetExifThumbnail = false;
    RAW_AutoAdjustColors = false;

    BMPRAW_ChannelOrder = coRGB;
    BMPRAW_Planes = plInterleaved;
    BMPRAW_RowAlign = 8;
    BMPRAW_HeaderSize = 0;
    XMP_Info.clear();
    ImagingAnnot.reset();
    InputICC.reset();
    OutputICC.reset();
}

void TIOParamsVals::ResetEXIF() {
    EXIF_HasEXIF = false;
    EXIF_Thumbnail.reset();
    VLResetExifFields(*this);
    EXIF_Orientation = 0;       // directly: TIFF_Orientation keeps its value
    ClearMakerNote(*EXIF_MakerNote);

    // A stale EXIF segment must not be written back; other APP1 segments (XMP) stay.
    for (int32_t i = 0; i < JPEG_MarkerList->GetCount(); ++i) {
        if (JPEG_MarkerList->GetMarkerType(i) == kAPP1 &&
            CheckEXIFFromStandardBuffer(JPEG_MarkerList->GetMarkerData(i), JPEG_MarkerList->GetMarkerLength(i))) {
            JPEG_MarkerList->DeleteMarker(i);
            break;
        }
    }
}

void TIOParamsVals::ResetInfo() {
    IPTC_Info->Clear();
    ImagingAnnot.reset();
    JPEG_MarkerList->Clear();
    ResetEXIF();
    GIF_Comments.Clear();
    PNG_TextKeys.Clear();
    PNG_TextValues.Clear();
    TIFF_DocumentName.clear();
    TIFF_ImageDescription.clear();
    TIFF_PageName.clear();
    TGA_Descriptor.clear();
    TGA_Author.clear();
    TGA_ImageName.clear();
    PXM_Comments.Clear();
    XMP_Info.clear();
    InputICC.reset();   // the output profile stays
}

void TIOParamsVals::Assign(const TIOParamsVals& Source) {
    if (&Source == this) return;
    const TIOParamsVals& S = Source;

    BitsPerSample = S.BitsPerSample;
    FileName = S.FileName;
    SamplesPerPixel = S.SamplesPerPixel;
    Width = S.Width;
    Height = S.Height;
    SetDpiX(S.DpiX);            // the attached view follows; before the EXIF fields
    SetDpiY(S.DpiY);
    FileType = S.FileType;
    ImageCount = S.ImageCount;
    GetThumbnail = S.GetThumbnail;

    TIFF_Compression = S.TIFF_Compression;
    TIFF_PhotometInterpret = S.TIFF_PhotometInterpret;
    TIFF_PlanarConf = S.TIFF_PlanarConf;
    TIFF_XPos = S.TIFF_XPos;
    TIFF_YPos = S.TIFF_YPos;
    TIFF_DocumentName = S.TIFF_DocumentName;
    TIFF_ImageDescription = S.TIFF_ImageDescription;
    TIFF_PageName = S.TIFF_PageName;
    TIFF_PageNumber = S.TIFF_PageNumber;
    TIFF_PageCount = S.TIFF_PageCount;
    TIFF_LZWDecompFunc = S.TIFF_LZWDecompFunc;
    TIFF_LZWCompFunc = S.TIFF_LZWCompFunc;
    TIFF_EnableAdjustOrientation = S.TIFF_EnableAdjustOrientation;
    TIFF_JPEGQuality = S.TIFF_JPEGQuality;
    TIFF_JPEGColorSpace = S.TIFF_JPEGColorSpace;
    TIFF_ZIPCompression = S.TIFF_ZIPCompression;
    TIFF_ImageCount = S.TIFF_ImageCount;
    TIFF_FillOrder = S.TIFF_FillOrder;

    GIF_Version = S.GIF_Version;
    GIF_XPos = S.GIF_XPos;
    GIF_YPos = S.GIF_YPos;
    GIF_DelayTime = S.GIF_DelayTime;
    GIF_FlagTranspColor = S.GIF_FlagTranspColor;
    GIF_TranspColor = S.GIF_TranspColor;
    GIF_Interlaced = S.GIF_Interlaced;
    GIF_WinWidth = S.GIF_WinWidth;
    GIF_WinHeight = S.GIF_WinHeight;
    GIF_Background = S.GIF_Background;
    GIF_Ratio = S.GIF_Ratio;
    CopyStrings(S.GIF_Comments, GIF_Comments);
    GIF_Action = S.GIF_Action;
    GIF_LZWDecompFunc = S.GIF_LZWDecompFunc;
    GIF_LZWCompFunc = S.GIF_LZWCompFunc;
    GIF_ImageCount = S.GIF_ImageCount;

    JPEG_ColorSpace = S.JPEG_ColorSpace;
    JPEG_Quality = S.JPEG_Quality;
    JPEG_DCTMethod = S.JPEG_DCTMethod;
    JPEG_OptimalHuffman = S.JPEG_OptimalHuffman;
    JPEG_Smooth = S.JPEG_Smooth;
    JPEG_Progressive = S.JPEG_Progressive;
    JPEG_Scale = S.JPEG_Scale;
    JPEG_MarkerList->Assign(S.JPEG_MarkerList.get());
    JPEG_Scale_Used = S.JPEG_Scale_Used;
    JPEG_OriginalWidth = S.JPEG_OriginalWidth;
    JPEG_OriginalHeight = S.JPEG_OriginalHeight;
    JPEG_EnableAdjustOrientation = S.JPEG_EnableAdjustOrientation;
    SetJPEG_GetExifThumbnail(S.JPEG_GetExifThumbnail);   // GetThumbnail follows it

    J2000_ColorSpace = S.J2000_ColorSpace;
    J2000_Rate = S.J2000_Rate;
    J2000_ScalableBy = S.J2000_ScalableBy;
    PCX_Version = S.PCX_Version;
    PCX_Compression = S.PCX_Compression;
    BMP_Version = S.BMP_Version;
    BMP_Compression = S.BMP_Compression;
    BMP_HandleTransparency = S.BMP_HandleTransparency;
    ICO_Background = S.ICO_Background;
    CUR_XHotSpot = S.CUR_XHotSpot;
    CUR_YHotSpot = S.CUR_YHotSpot;
    CUR_Background = S.CUR_Background;

    // The six page indices in this order, so all of them end at the source's CUR_ImageIndex.
    SetImageIndex(S.TIFF_ImageIndex);
    SetImageIndex(S.GIF_ImageIndex);
    SetImageIndex(S.DCX_ImageIndex);
    SetImageIndex(S.ICO_ImageIndex);
    SetImageIndex(S.CUR_ImageIndex);

    PNG_Interlaced = S.PNG_Interlaced;
    PNG_Background = S.PNG_Background;
    PNG_Filter = S.PNG_Filter;
    PNG_Compression = S.PNG_Compression;
    CopyStrings(S.PNG_TextKeys, PNG_TextKeys);
    CopyStrings(S.PNG_TextValues, PNG_TextValues);

    TGA_XPos = S.TGA_XPos;
    TGA_YPos = S.TGA_YPos;
    TGA_Compressed = S.TGA_Compressed;
    TGA_Descriptor = S.TGA_Descriptor;
    TGA_Author = S.TGA_Author;
    TGA_Date = S.TGA_Date;
    TGA_ImageName = S.TGA_ImageName;
    TGA_Background = S.TGA_Background;
    TGA_AspectRatio = S.TGA_AspectRatio;
    TGA_Gamma = S.TGA_Gamma;
    TGA_GrayLevel = S.TGA_GrayLevel;

    IPTC_Info->Assign(S.IPTC_Info.get());
    CopyStrings(S.PXM_Comments, PXM_Comments);

    EXIF_HasEXIF = S.EXIF_HasEXIF;
    // A source without a thumbnail leaves the destination's in place.
    if (!S.EXIF_Thumbnail.Null()) EXIF_Thumbnail.Assign(S.EXIF_Thumbnail);
    EXIF_ImageDescription = S.EXIF_ImageDescription;
    EXIF_XResolution = S.EXIF_XResolution;      // as the source holds them, after SetDpiX/SetDpiY
    EXIF_YResolution = S.EXIF_YResolution;
    CopyPlainEXIFFields(S, *this);
    SetTIFF_Orientation(S.TIFF_Orientation);   // EXIF_Orientation takes the source's TIFF value

    AVI_FrameCount = S.AVI_FrameCount;
    AVI_FrameDelayTime = S.AVI_FrameDelayTime;

    PS_PaperWidth = S.PS_PaperWidth;
    PS_PaperHeight = S.PS_PaperHeight;
    PS_Compression = S.PS_Compression;
    PS_Title = S.PS_Title;
    PDF_PaperWidth = S.PDF_PaperWidth;
    PDF_PaperHeight = S.PDF_PaperHeight;
    PDF_Compression = S.PDF_Compression;
    PDF_Title = S.PDF_Title;
    PDF_Author = S.PDF_Author;
    PDF_Subject = S.PDF_Subject;
    PDF_Keywords = S.PDF_Keywords;
    PDF_Creator = S.PDF_Creator;
    PDF_Producer = S.PDF_Producer;

    RAW_HalfSize = S.RAW_HalfSize;
    RAW_Gamma = S.RAW_Gamma;
    RAW_Bright = S.RAW_Bright;
    RAW_RedScale = S.RAW_RedScale;
    RAW_BlueScale = S.RAW_BlueScale;
    RAW_QuickInterpolate = S.RAW_QuickInterpolate;
    RAW_UseAutoWB = S.RAW_UseAutoWB;
    RAW_UseCameraWB = S.RAW_UseCameraWB;
    RAW_FourColorRGB = S.RAW_FourColorRGB;
    RAW_Camera = S.RAW_Camera;
    RAW_GetExifThumbnail = S.RAW_GetExifThumbnail;
    RAW_AutoAdjustColors = S.RAW_AutoAdjustColors;

    BMPRAW_ChannelOrder = S.BMPRAW_ChannelOrder;
    BMPRAW_Planes = S.BMPRAW_Planes;
    BMPRAW_RowAlign = S.BMPRAW_RowAlign;
    BMPRAW_HeaderSize = S.BMPRAW_HeaderSize;

    PSD_LoadLayers = S.PSD_LoadLayers;
    XMP_Info = S.XMP_Info;
    ColorMapCount = S.ColorMapCount;
    ColorMap = S.ColorMap;
    ICO_Sizes = S.ICO_Sizes;
    ICO_BitCount = S.ICO_BitCount;

    if (S.ImagingAnnot)
        GetImagingAnnot().Assign(*S.ImagingAnnot);
    else
        ImagingAnnot.reset();
    if (S.InputICC)
        GetInputICC().Assign(*S.InputICC);
    else
        InputICC.reset();
    if (S.OutputICC)
        GetOutputICC().Assign(*S.OutputICC);
    else
        OutputICC.reset();
}

void TIOParamsVals::AssignCompressionInfo(const TIOParamsVals& Source) {
    const TIOParamsVals& S = Source;
    BitsPerSample = S.BitsPerSample;
    SamplesPerPixel = S.SamplesPerPixel;
    TIFF_Compression = S.TIFF_Compression;
    TIFF_PhotometInterpret = S.TIFF_PhotometInterpret;
    TIFF_PlanarConf = S.TIFF_PlanarConf;
    SetTIFF_Orientation(S.TIFF_Orientation);
    TIFF_LZWDecompFunc = S.TIFF_LZWDecompFunc;
    TIFF_LZWCompFunc = S.TIFF_LZWCompFunc;
    TIFF_EnableAdjustOrientation = S.TIFF_EnableAdjustOrientation;
    TIFF_JPEGQuality = S.TIFF_JPEGQuality;
    TIFF_JPEGColorSpace = S.TIFF_JPEGColorSpace;
    TIFF_FillOrder = S.TIFF_FillOrder;
    TIFF_ZIPCompression = S.TIFF_ZIPCompression;
    GIF_Interlaced = S.GIF_Interlaced;
    GIF_LZWDecompFunc = S.GIF_LZWDecompFunc;
    GIF_LZWCompFunc = S.GIF_LZWCompFunc;
    JPEG_ColorSpace = S.JPEG_ColorSpace;
    JPEG_Quality = S.JPEG_Quality;
    JPEG_DCTMethod = S.JPEG_DCTMethod;
    JPEG_OptimalHuffman = S.JPEG_OptimalHuffman;
    JPEG_Smooth = S.JPEG_Smooth;
    JPEG_Progressive = S.JPEG_Progressive;
    J2000_ColorSpace = S.J2000_ColorSpace;
    J2000_Rate = S.J2000_Rate;
    J2000_ScalableBy = S.J2000_ScalableBy;
    PCX_Version = S.PCX_Version;
    PCX_Compression = S.PCX_Compression;
    BMP_Version = S.BMP_Version;
    BMP_Compression = S.BMP_Compression;
    BMP_HandleTransparency = S.BMP_HandleTransparency;
    PNG_Interlaced = S.PNG_Interlaced;
    PNG_Filter = S.PNG_Filter;
    PNG_Compression = S.PNG_Compression;
    TGA_Compressed = S.TGA_Compressed;
    TGA_GrayLevel = S.TGA_GrayLevel;
}

void TIOParamsVals::SetDpi(int32_t Value) {
    SetDpiX(Value);
    SetDpiY(Value);
}

void TIOParamsVals::SetDpiX(int32_t Value) {
    DpiX = Value;
    EXIF_XResolution = Value;
    if (OwnerIO)
        if (TVLView* View = OwnerIO->GetAttachedView()) View->SetDPIX(Value);
}

void TIOParamsVals::SetDpiY(int32_t Value) {
    DpiY = Value;
    EXIF_YResolution = Value;
    if (OwnerIO)
        if (TVLView* View = OwnerIO->GetAttachedView()) View->SetDPIY(Value);
}

// A resolution outside the 32-bit range (or not a number) has no integer value: 0 then.
static int32_t TruncResolution(double Value) {
    if (!(Value > -2147483649.0 && Value < 2147483648.0)) return 0;
    return static_cast<int32_t>(std::trunc(Value));
}

void TIOParamsVals::SetEXIF_XResolution(double Value) {
    SetDpiX(TruncResolution(Value));
    EXIF_XResolution = Value;
}

void TIOParamsVals::SetEXIF_YResolution(double Value) {
    SetDpiY(TruncResolution(Value));
    EXIF_YResolution = Value;
}

void TIOParamsVals::SetImageIndex(int32_t Value) {
    ImageIndex = Value;
    TIFF_ImageIndex = Value;
    DCX_ImageIndex = Value;
    GIF_ImageIndex = Value;
    ICO_ImageIndex = Value;
    CUR_ImageIndex = Value;
}

void TIOParamsVals::SetImageCount(int32_t Value) {
    ImageCount = Value;
    TIFF_ImageCount = Value;
    AVI_FrameCount = Value;
    GIF_ImageCount = Value;
    MEDIAFILE_FrameCount = Value;
}

void TIOParamsVals::SetGetThumbnail(bool Value) {
    GetThumbnail = Value;
    JPEG_GetExifThumbnail = Value;
    RAW_GetExifThumbnail = Value;
}

void TIOParamsVals::SetJPEG_GetExifThumbnail(bool Value) {
    GetThumbnail = Value;
    JPEG_GetExifThumbnail = Value;
}

void TIOParamsVals::SetTIFF_Orientation(int32_t Value) {
    TIFF_Orientation = Value;
    EXIF_Orientation = Value;
}

void TIOParamsVals::SetEXIF_Orientation(int32_t Value) {
    TIFF_Orientation = Value;
    EXIF_Orientation = Value;
}

int32_t TIOParamsVals::GetEXIF_ISOSpeedRatings(int32_t Index) const {
    return Element(EXIF_ISOSpeedRatings, Index, "EXIF_ISOSpeedRatings");
}
void TIOParamsVals::SetEXIF_ISOSpeedRatings(int32_t Index, int32_t Value) {
    Element(EXIF_ISOSpeedRatings, Index, "EXIF_ISOSpeedRatings") = Value;
}
double TIOParamsVals::GetEXIF_WhitePoint(int32_t Index) const {
    return Element(EXIF_WhitePoint, Index, "EXIF_WhitePoint");
}
void TIOParamsVals::SetEXIF_WhitePoint(int32_t Index, double Value) {
    Element(EXIF_WhitePoint, Index, "EXIF_WhitePoint") = Value;
}
double TIOParamsVals::GetEXIF_PrimaryChromaticities(int32_t Index) const {
    return Element(EXIF_PrimaryChromaticities, Index, "EXIF_PrimaryChromaticities");
}
void TIOParamsVals::SetEXIF_PrimaryChromaticities(int32_t Index, double Value) {
    Element(EXIF_PrimaryChromaticities, Index, "EXIF_PrimaryChromaticities") = Value;
}
double TIOParamsVals::GetEXIF_YCbCrCoefficients(int32_t Index) const {
    return Element(EXIF_YCbCrCoefficients, Index, "EXIF_YCbCrCoefficients");
}
void TIOParamsVals::SetEXIF_YCbCrCoefficients(int32_t Index, double Value) {
    Element(EXIF_YCbCrCoefficients, Index, "EXIF_YCbCrCoefficients") = Value;
}
double TIOParamsVals::GetEXIF_ReferenceBlackWhite(int32_t Index) const {
    return Element(EXIF_ReferenceBlackWhite, Index, "EXIF_ReferenceBlackWhite");
}
void TIOParamsVals::SetEXIF_ReferenceBlackWhite(int32_t Index, double Value) {
    Element(EXIF_ReferenceBlackWhite, Index, "EXIF_ReferenceBlackWhite") = Value;
}

std::string TIOParamsVals::GetFileTypeStr() const {
    std::string Result;
    std::string FullName, FirstExtension;
    if (VLFileTypeName(FileType, FullName, FirstExtension)) {
        // The name and the opening parenthesis together are cut to 82 characters.
        Result = (FullName + " (").substr(0, 82) + plat::UpperCase(FirstExtension) + ")";
    }
    switch (FileType) {
        case 1: {
            static const char* const Words[] = {" Uncompressed", " Huffman", " Group 3 Fax", " Group 3 Fax 2D",
                                                " Group 4 Fax", " LZW", " Jpeg v.5", " Jpeg", " PackBits RLE",
                                                " ZIP"};
            if (TIFF_Compression < ioTIFF_UNKNOWN) Result += Words[TIFF_Compression];
            break;
        }
        case 2:
            if (GIF_Interlaced) Result += " Interlaced";
            break;
        case 3: {
            static const char* const Words[] = {"", " Gray level", " YCbCr", " CMYK", " YCbCrK"};
            if (JPEG_ColorSpace <= ioJPEG_YCbCrK) Result += Words[JPEG_ColorSpace];
            break;
        }
        case 4:
            if (PCX_Compression == ioPCX_UNCOMPRESSED) Result += " Uncompressed";
            break;
        case 5: {
            static const char* const Words[] = {" ver.1", " ver.3", " OS/2 v.1", " OS/2 v.2"};
            if (BMP_Version <= ioBMP_BMOS2V2) Result += Words[BMP_Version];
            break;
        }
        case 8:
            if (PNG_Interlaced) Result += " Interlaced";
            break;
        case 11:
            Result += TGA_Compressed ? " Compressed" : " Uncompressed";
            break;
        case 13:
        case 14: {
            static const char* const Words[] = {" Gray level", " RGB", " YCbCr"};
            if (J2000_ColorSpace <= ioJ2000_YCbCr) Result += Words[J2000_ColorSpace];
            break;
        }
        case 20:
            Result += " (" + RAW_Camera + ")";
            break;
        default:
            break;
    }
    return Result;
}

TVLImagingAnnot& TIOParamsVals::GetImagingAnnot() {
    if (!ImagingAnnot) {
        ImagingAnnot = std::make_unique<TVLImagingAnnot>();
        ImagingAnnot->SetParent(this);
    }
    return *ImagingAnnot;
}

TVLICC& TIOParamsVals::GetInputICC() {
    if (!InputICC) InputICC = std::make_unique<TVLICC>();
    return *InputICC;
}

TVLICC& TIOParamsVals::GetOutputICC() {
    if (!OutputICC) {
        OutputICC = std::make_unique<TVLICC>();
        OutputICC->Assign_sRGBProfile();
    }
    return *OutputICC;
}

void TIOParamsVals::UpdateEXIFThumbnail() {
    if (!OwnerIO) return;
    TVLBitmap* Image = OwnerIO->GetVLBitmap();
    if (!Image) return;
    auto Thumbnail = std::make_unique<TVLBitmap>();
    TVelbrinProc Proc(nullptr);
    Proc.SetAttachedVLBitmap(Image);
    Proc.ResampleTo(*Thumbnail, 160, -1, rfTriangle);
    EXIF_Thumbnail = std::move(Thumbnail);  // a new thumbnail, not the one read
}

// The EXIF and GPS fields but the description, the orientation and the resolutions, which
// Assign and CopyEXIFParams treat differently. Array elements go through the accessors.
namespace {
void CopyPlainEXIFFields(const TIOParamsVals& S, TIOParamsVals& D) {
    VLCopyExifFields(S, D);
    CopyMakerNote(*S.EXIF_MakerNote, *D.EXIF_MakerNote);
}
}  // namespace

void CopyEXIFParams(const TIOParamsVals& Source, TIOParamsVals& Destination) {
    Destination.EXIF_ImageDescription = Source.TIFF_ImageDescription;   // the TIFF reader stores tag 270 there
    Destination.SetEXIF_Orientation(Source.EXIF_Orientation);
    Destination.SetEXIF_XResolution(Source.EXIF_XResolution);
    Destination.SetEXIF_YResolution(Source.EXIF_YResolution);
    CopyPlainEXIFFields(Source, Destination);
}

}  // namespace velbrin
