// The parameter and metadata record of one image. Codecs read their writing options from it and,
// when they read a file, fill it with what the file says: size, depth, resolution, the options
// of the file's own format, the EXIF and GPS fields with the thumbnail, the IPTC datasets, the
// JPEG marker segments, the XMP text and the maker-note tags. The application reads and writes
// the fields directly; the setters below keep related fields equal (direct writes bypass them).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/vldefs.h"
#include "imaging/metadata/vlcodechooks.h"
#include "imaging/metadata/vlondemandbitmap.h"
#include "imaging/metadata/vlparamsowner.h"
#include "platform/rtl/classes.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/stringlist.h"

namespace velbrin {

class TVLBitmap;
class TVLMarkerList;
class TVLIPTCInfoList;
class TVLTagsHandler;
class TVLICC;
class TVLImagingAnnot;

enum TIOTIFFCompression : uint8_t {
    ioTIFF_UNCOMPRESSED,
    ioTIFF_CCITT1D,
    ioTIFF_G3FAX1D,
    ioTIFF_G3FAX2D,
    ioTIFF_G4FAX,
    ioTIFF_LZW,
    ioTIFF_OLDJPEG,
    ioTIFF_JPEG,
    ioTIFF_PACKBITS,
    ioTIFF_ZIP,
    ioTIFF_UNKNOWN
};
enum TIOTIFFPhotometInterpret : uint8_t {
    ioTIFF_WHITEISZERO,
    ioTIFF_BLACKISZERO,
    ioTIFF_RGB,
    ioTIFF_RGBPALETTE,
    ioTIFF_TRANSPMASK,
    ioTIFF_CMYK,
    ioTIFF_YCBCR,
    ioTIFF_CIELAB
};
enum TIOJPEGColorspace : uint8_t { ioJPEG_RGB, ioJPEG_GRAYLEV, ioJPEG_YCbCr, ioJPEG_CMYK, ioJPEG_YCbCrK };
enum TIOJPEGDctMethod : uint8_t { ioJPEG_ISLOW, ioJPEG_IFAST, ioJPEG_FLOAT };
enum TIOJPEGScale : uint8_t { ioJPEG_AUTOCALC, ioJPEG_FULLSIZE, ioJPEG_HALF, ioJPEG_QUARTER, ioJPEG_EIGHTH };
enum TIOJ2000ColorSpace : uint8_t { ioJ2000_GRAYLEV, ioJ2000_RGB, ioJ2000_YCbCr };
enum TIOJ2000ScalableBy : uint8_t { ioJ2000_Rate, ioJ2000_Resolution };
enum TIOPCXCompression : uint8_t { ioPCX_UNCOMPRESSED, ioPCX_RLE };
enum TIOBMPVersion : uint8_t { ioBMP_BM, ioBMP_BM3, ioBMP_BMOS2V1, ioBMP_BMOS2V2 };
enum TIOBMPCompression : uint8_t { ioBMP_UNCOMPRESSED, ioBMP_RLE };
enum TIOPNGFilter : uint8_t { ioPNG_FILTER_NONE, ioPNG_FILTER_SUB, ioPNG_FILTER_PAETH };
enum TVLGIFAction : uint8_t { ioGIF_None, ioGIF_DontRemove, ioGIF_DrawBackground, ioGIF_RestorePrev };
enum TIOPSCompression : uint8_t { ioPS_RLE, ioPS_G4FAX, ioPS_G3FAX2D, ioPS_JPEG };
enum TIOPDFCompression : uint8_t {
    ioPDF_UNCOMPRESSED,
    ioPDF_RLE,
    ioPDF_G4FAX,
    ioPDF_G3FAX2D,
    ioPDF_JPEG,
    ioPDF_LZW,
    ioPDF_FLATE
};
enum TIOBMPRAWChannelOrder : uint8_t { coRGB, coBGR };
enum TIOBMPRAWPlanes : uint8_t { plInterleaved, plPlanar };

struct TSize {
    int32_t cx = 0, cy = 0;
    bool operator==(const TSize&) const = default;
};

class TIOParamsVals : public plat::TObject {
public:
    // Owner may be nullptr (a free-standing record). Makes the owned holders, then sets the
    // defaults.
    explicit TIOParamsVals(TVLParamsOwner* Owner);
    ~TIOParamsVals() override;

    // Every field to its default; with an owner the size follows its platform bitmap and the
    // resolution becomes gDefaultDPIX x gDefaultDPIY (the EXIF resolutions still end at 0).
    void SetDefaultParams();
    // Forgets the metadata of the last image read; options and size fields stay.
    void ResetInfo();
    // Every EXIF and GPS field to its default; drops the first EXIF APP1 of the marker list.
    void ResetEXIF();
    // Copies the record but the owner, IsNativePixelFormat, the JPEG warnings and the media-file
    // counts. The six page indices all end at Source's CUR_ImageIndex.
    void Assign(const TIOParamsVals& Source);
    // Copies only the writing options.
    void AssignCompressionInfo(const TIOParamsVals& Source);

    void SetDpi(int32_t Value);
    // DpiX and EXIF_XResolution := Value; the owner's attached view follows.
    void SetDpiX(int32_t Value);
    void SetDpiY(int32_t Value);
    // SetDpiX with Value truncated, then EXIF_XResolution := Value (keeps the fraction).
    void SetEXIF_XResolution(double Value);
    void SetEXIF_YResolution(double Value);
    // The six page indices := Value.
    void SetImageIndex(int32_t Value);
    // The five counts := Value.
    void SetImageCount(int32_t Value);
    void SetGetThumbnail(bool Value);
    void SetJPEG_GetExifThumbnail(bool Value);
    void SetRAW_GetExifThumbnail(bool Value) { RAW_GetExifThumbnail = Value; }
    // TIFF_Orientation and EXIF_Orientation := Value.
    void SetTIFF_Orientation(int32_t Value);
    void SetEXIF_Orientation(int32_t Value);

    // Elements of the EXIF arrays; an index outside the array raises plat::EListError.
    int32_t GetEXIF_ISOSpeedRatings(int32_t Index) const;
    void SetEXIF_ISOSpeedRatings(int32_t Index, int32_t Value);
    double GetEXIF_WhitePoint(int32_t Index) const;
    void SetEXIF_WhitePoint(int32_t Index, double Value);
    double GetEXIF_PrimaryChromaticities(int32_t Index) const;
    void SetEXIF_PrimaryChromaticities(int32_t Index, double Value);
    double GetEXIF_YCbCrCoefficients(int32_t Index) const;
    void SetEXIF_YCbCrCoefficients(int32_t Index, double Value);
    double GetEXIF_ReferenceBlackWhite(int32_t Index) const;
    void SetEXIF_ReferenceBlackWhite(int32_t Index, double Value);

    // Rebuilds EXIF_Thumbnail from the owner's library bitmap: 160 pixels wide, the height by
    // the aspect ratio, triangle filter. Nothing without an owner or an owner's bitmap.
    void UpdateEXIFThumbnail();

    // The format's registered name with its first extension, "TIFF Bitmap (TIF) LZW", followed by
    // a word on the compression, interlacing, colour space or version of the file's format; empty
    // for a type the registry does not know (before the detail word).
    std::string GetFileTypeStr() const;

    // ImagingAnnot, first made as an empty set belonging to this record when there is none.
    TVLImagingAnnot& GetImagingAnnot();
    // InputICC, first made as an empty profile when there is none.
    TVLICC& GetInputICC();
    // OutputICC, first made as the system's sRGB profile when there is none.
    TVLICC& GetOutputICC();

    // Stored form of the options and read-back values (not the EXIF, GPS and XMP metadata):
    // little-endian, starting with its version number (written as kStreamVersion). Saving makes
    // the annotation set and both profiles when they are absent.
    static constexpr int32_t kStreamVersion = 30;
    void SaveToStream(plat::TStream& Stream);
    // The stored form of an older version (0 to kStreamVersion), as that version's reader reads it:
    // the fields it lacks are left out.
    void SaveToStream(plat::TStream& Stream, int32_t Version);
    // Reads a stored form of any version up to kStreamVersion (a higher one is read as that one);
    // fields an older version lacks keep their values. The whole form is checked before the record
    // changes: a damaged, truncated or foreign stream raises EReadError and leaves the record as it
    // was. The stream must be seekable.
    void LoadFromStream(plat::TStream& Stream);
    // Replaces the file (through a temporary file renamed over it) with the stored form.
    void SaveToFile(const std::string& FileName);
    void LoadFromFile(const std::string& FileName);

    // Text access by key (upper-case field names; see the key table). Control characters are
    // removed from the key and it is upper-cased. An unknown key reads "INVALID PROPERTY".
    std::string GetProperty(const std::string& Key);
    // Control characters are removed from the value too. Unknown and read-only keys change nothing.
    void SetProperty(const std::string& Key, const std::string& Value);

    // Each field up to the EXIF ones, and those after the GPS ones, is a row of the field table
    // (vlparamfields.h), which sets, copies, stores and names it.

    // --- common fields ------------------------------------------------------------------------
    TVLParamsOwner* OwnerIO = nullptr;  // not owned
    int32_t BitsPerSample = 8;
    std::string FileName;
    int32_t SamplesPerPixel = 3;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t DpiX = 0;  // set through SetDpiX
    int32_t DpiY = 0;  // set through SetDpiY
    int32_t FileType = 0;
    int32_t ImageIndex = 0;
    int32_t ImageCount = 0;
    bool GetThumbnail = false;

    // --- TIFF ---------------------------------------------------------------------------------
    TIOTIFFCompression TIFF_Compression = ioTIFF_UNCOMPRESSED;
    int32_t TIFF_ImageIndex = 0;
    TIOTIFFPhotometInterpret TIFF_PhotometInterpret = ioTIFF_RGB;
    int32_t TIFF_PlanarConf = 1;
    int32_t TIFF_XPos = 0;
    int32_t TIFF_YPos = 0;
    std::string TIFF_DocumentName;
    std::string TIFF_ImageDescription;
    std::string TIFF_PageName;
    int32_t TIFF_PageNumber = -1;  // -1: absent
    int32_t TIFF_PageCount = -1;   // -1: absent
    int32_t TIFF_Orientation = 1;
    TTIFFLZWDecompFunc TIFF_LZWDecompFunc = nullptr;
    TTIFFLZWCompFunc TIFF_LZWCompFunc = nullptr;
    bool TIFF_EnableAdjustOrientation = false;
    int32_t TIFF_JPEGQuality = 80;
    TIOJPEGColorspace TIFF_JPEGColorSpace = ioJPEG_YCbCr;
    int32_t TIFF_ZIPCompression = 1;
    int32_t TIFF_ImageCount = 0;
    int32_t TIFF_FillOrder = 1;

    // --- DCX ----------------------------------------------------------------------------------
    int32_t DCX_ImageIndex = 0;

    // --- GIF ----------------------------------------------------------------------------------
    std::string GIF_Version = "GIF89a";
    int32_t GIF_ImageIndex = 0;
    int32_t GIF_XPos = 0;
    int32_t GIF_YPos = 0;
    int32_t GIF_DelayTime = 0;  // 1/100 s
    bool GIF_FlagTranspColor = false;
    TRGB GIF_TranspColor{0, 0, 0};
    bool GIF_Interlaced = false;
    int32_t GIF_WinWidth = 0;
    int32_t GIF_WinHeight = 0;
    TRGB GIF_Background{0, 0, 0};
    int32_t GIF_Ratio = 0;
    plat::TStringList GIF_Comments;
    TVLGIFAction GIF_Action = ioGIF_DrawBackground;
    TGIFLZWDecompFunc GIF_LZWDecompFunc = nullptr;
    TGIFLZWCompFunc GIF_LZWCompFunc = nullptr;
    int32_t GIF_ImageCount = 0;

    // --- JPEG ---------------------------------------------------------------------------------
    TIOJPEGColorspace JPEG_ColorSpace = ioJPEG_YCbCr;
    int32_t JPEG_Quality = 80;
    TIOJPEGDctMethod JPEG_DCTMethod = ioJPEG_ISLOW;
    bool JPEG_OptimalHuffman = false;
    int32_t JPEG_Smooth = 0;
    bool JPEG_Progressive = false;
    TIOJPEGScale JPEG_Scale = ioJPEG_FULLSIZE;
    std::unique_ptr<TVLMarkerList> JPEG_MarkerList;  // never null
    int32_t JPEG_Scale_Used = 1;
    int32_t JPEG_WarningTot = 0;   // not reset by SetDefaultParams
    int32_t JPEG_WarningCode = 0;  // not reset by SetDefaultParams
    int32_t JPEG_OriginalWidth = 0;
    int32_t JPEG_OriginalHeight = 0;
    bool JPEG_EnableAdjustOrientation = false;
    bool JPEG_GetExifThumbnail = false;

    // --- JPEG 2000 ----------------------------------------------------------------------------
    TIOJ2000ColorSpace J2000_ColorSpace = ioJ2000_RGB;
    double J2000_Rate = 1.0;
    TIOJ2000ScalableBy J2000_ScalableBy = ioJ2000_Rate;

    // --- PCX ----------------------------------------------------------------------------------
    int32_t PCX_Version = 5;
    TIOPCXCompression PCX_Compression = ioPCX_RLE;

    // --- BMP ----------------------------------------------------------------------------------
    TIOBMPVersion BMP_Version = ioBMP_BM3;
    TIOBMPCompression BMP_Compression = ioBMP_UNCOMPRESSED;
    bool BMP_HandleTransparency = false;

    // --- ICO and CUR --------------------------------------------------------------------------
    int32_t ICO_ImageIndex = 0;
    TRGB ICO_Background{255, 255, 255};
    int32_t CUR_ImageIndex = 0;
    int32_t CUR_XHotSpot = 0;
    int32_t CUR_YHotSpot = 0;
    TRGB CUR_Background{255, 255, 255};

    // --- PNG ----------------------------------------------------------------------------------
    bool PNG_Interlaced = false;
    TRGB PNG_Background{0, 0, 0};
    TIOPNGFilter PNG_Filter = ioPNG_FILTER_NONE;
    int32_t PNG_Compression = 5;
    plat::TStringList PNG_TextKeys;
    plat::TStringList PNG_TextValues;  // same order as PNG_TextKeys

    // --- TGA ----------------------------------------------------------------------------------
    int32_t TGA_XPos = 0;
    int32_t TGA_YPos = 0;
    bool TGA_Compressed = true;
    std::string TGA_Descriptor;
    std::string TGA_Author;
    plat::TDateTime TGA_Date = 0;  // today, time part 0, after SetDefaultParams
    std::string TGA_ImageName;
    TRGB TGA_Background{0, 0, 0};
    double TGA_AspectRatio = 1.0;
    double TGA_Gamma = 2.2;
    bool TGA_GrayLevel = false;

    // --- metadata holders ---------------------------------------------------------------------
    std::unique_ptr<TVLIPTCInfoList> IPTC_Info;     // never null
    std::unique_ptr<TVLImagingAnnot> ImagingAnnot;  // null until made
    plat::TStringList PXM_Comments;

    // --- EXIF, main directory -----------------------------------------------------------------
    bool EXIF_HasEXIF = false;
    // Null until a thumbnail is read or made; a thumbnail read from an EXIF block is decoded when
    // it is first looked at.
    TVLOnDemandBitmap EXIF_Thumbnail;
    std::string EXIF_ImageDescription;
    std::string EXIF_Make;
    std::string EXIF_Model;
    int32_t EXIF_Orientation = 0;
    double EXIF_XResolution = 0;
    double EXIF_YResolution = 0;
    int32_t EXIF_ResolutionUnit = 0;
    std::string EXIF_Software;
    std::string EXIF_Artist;
    std::string EXIF_DateTime;
    std::array<double, 2> EXIF_WhitePoint{};
    std::array<double, 6> EXIF_PrimaryChromaticities{};
    std::array<double, 3> EXIF_YCbCrCoefficients{};
    int32_t EXIF_YCbCrPositioning = 0;
    std::array<double, 6> EXIF_ReferenceBlackWhite{};
    std::string EXIF_Copyright;

    // --- EXIF sub-directory -------------------------------------------------------------------
    double EXIF_ExposureTime = 0;
    double EXIF_FNumber = 0;
    int32_t EXIF_ExposureProgram = 0;
    std::array<int32_t, 2> EXIF_ISOSpeedRatings{};
    std::string EXIF_ExifVersion;
    std::string EXIF_DateTimeOriginal;
    std::string EXIF_DateTimeDigitized;
    double EXIF_CompressedBitsPerPixel = 0;
    double EXIF_ShutterSpeedValue = 0;
    double EXIF_ApertureValue = 0;
    double EXIF_BrightnessValue = 0;
    double EXIF_ExposureBiasValue = 0;
    double EXIF_MaxApertureValue = 0;
    double EXIF_SubjectDistance = 0;
    int32_t EXIF_MeteringMode = 0;
    int32_t EXIF_LightSource = 0;
    int32_t EXIF_Flash = 0;
    double EXIF_FocalLength = 0;
    std::string EXIF_SubsecTime;
    std::string EXIF_SubsecTimeOriginal;
    std::string EXIF_SubsecTimeDigitized;
    std::string EXIF_FlashPixVersion;
    int32_t EXIF_ColorSpace = 0;
    int32_t EXIF_ExifImageWidth = 0;
    int32_t EXIF_ExifImageHeight = 0;
    std::string EXIF_RelatedSoundFile;
    double EXIF_FocalPlaneXResolution = 0;
    double EXIF_FocalPlaneYResolution = 0;
    int32_t EXIF_FocalPlaneResolutionUnit = 0;
    double EXIF_ExposureIndex = 0;
    int32_t EXIF_SensingMethod = 0;
    int32_t EXIF_FileSource = 0;
    int32_t EXIF_SceneType = 0;
    std::string EXIF_UserComment;                    // text of tag 37510 after the prefix
    std::string EXIF_UserCommentCode;                // its 8-character character-code prefix
    std::unique_ptr<TVLTagsHandler> EXIF_MakerNote;  // never null; tag 37500 as a tag block

    // --- EXIF, XP texts (UTF-16) --------------------------------------------------------------
    std::u16string EXIF_XPTitle;
    std::u16string EXIF_XPComment;
    std::u16string EXIF_XPAuthor;
    std::u16string EXIF_XPKeywords;
    std::u16string EXIF_XPSubject;

    // --- EXIF 2.2 fields (-1: absent) ---------------------------------------------------------
    int32_t EXIF_ExposureMode = -1;
    int32_t EXIF_WhiteBalance = -1;
    double EXIF_DigitalZoomRatio = -1.0;
    int32_t EXIF_FocalLengthIn35mmFilm = -1;
    int32_t EXIF_SceneCaptureType = -1;
    int32_t EXIF_GainControl = -1;
    int32_t EXIF_Contrast = -1;
    int32_t EXIF_Saturation = -1;
    int32_t EXIF_Sharpness = -1;
    int32_t EXIF_SubjectDistanceRange = -1;
    std::string EXIF_ImageUniqueID;

    // --- GPS sub-directory --------------------------------------------------------------------
    std::string EXIF_GPSVersionID;
    std::string EXIF_GPSLatitudeRef;
    double EXIF_GPSLatitudeDegrees = 0;
    double EXIF_GPSLatitudeMinutes = 0;
    double EXIF_GPSLatitudeSeconds = 0;
    std::string EXIF_GPSLongitudeRef;
    double EXIF_GPSLongitudeDegrees = 0;
    double EXIF_GPSLongitudeMinutes = 0;
    double EXIF_GPSLongitudeSeconds = 0;
    std::string EXIF_GPSAltitudeRef;
    double EXIF_GPSAltitude = 0;
    double EXIF_GPSTimeStampHour = 0;
    double EXIF_GPSTimeStampMinute = 0;
    double EXIF_GPSTimeStampSecond = 0;
    std::string EXIF_GPSSatellites;
    std::string EXIF_GPSStatus;
    std::string EXIF_GPSMeasureMode;
    double EXIF_GPSDOP = 0;
    std::string EXIF_GPSSpeedRef;
    double EXIF_GPSSpeed = 0;
    std::string EXIF_GPSTrackRef;
    double EXIF_GPSTrack = 0;
    std::string EXIF_GPSImgDirectionRef;
    double EXIF_GPSImgDirection = 0;
    std::string EXIF_GPSMapDatum;
    std::string EXIF_GPSDestLatitudeRef;
    double EXIF_GPSDestLatitudeDegrees = 0;
    double EXIF_GPSDestLatitudeMinutes = 0;
    double EXIF_GPSDestLatitudeSeconds = 0;
    std::string EXIF_GPSDestLongitudeRef;
    double EXIF_GPSDestLongitudeDegrees = 0;
    double EXIF_GPSDestLongitudeMinutes = 0;
    double EXIF_GPSDestLongitudeSeconds = 0;
    std::string EXIF_GPSDestBearingRef;
    double EXIF_GPSDestBearing = 0;
    std::string EXIF_GPSDestDistanceRef;
    double EXIF_GPSDestDistance = 0;
    std::string EXIF_GPSDateStamp;

    // --- AVI and media files ------------------------------------------------------------------
    int32_t AVI_FrameCount = 0;
    int32_t AVI_FrameDelayTime = 0;        // milliseconds
    int32_t MEDIAFILE_FrameCount = 0;      // not reset by SetDefaultParams
    int32_t MEDIAFILE_FrameDelayTime = 0;  // not reset by SetDefaultParams

    // --- PostScript and PDF -------------------------------------------------------------------
    int32_t PS_PaperWidth = 595;  // points
    int32_t PS_PaperHeight = 842;
    TIOPSCompression PS_Compression = ioPS_G4FAX;
    std::string PS_Title = "No Title";
    int32_t PDF_PaperWidth = 595;
    int32_t PDF_PaperHeight = 842;
    TIOPDFCompression PDF_Compression = ioPDF_G4FAX;
    std::string PDF_Title;
    std::string PDF_Author;
    std::string PDF_Subject;
    std::string PDF_Keywords;
    std::string PDF_Creator;
    std::string PDF_Producer;

    // --- camera raw ---------------------------------------------------------------------------
    bool RAW_HalfSize = false;
    double RAW_Gamma = 0.6;
    double RAW_Bright = 1.0;
    double RAW_RedScale = 1.0;
    double RAW_BlueScale = 1.0;
    bool RAW_QuickInterpolate = true;
    bool RAW_UseAutoWB = false;
    bool RAW_UseCameraWB = false;
    bool RAW_FourColorRGB = false;
    std::string RAW_Camera;
    bool RAW_GetExifThumbnail = false;
    bool RAW_AutoAdjustColors = false;

    // --- headerless raw pixels ----------------------------------------------------------------
    TIOBMPRAWChannelOrder BMPRAW_ChannelOrder = coRGB;
    TIOBMPRAWPlanes BMPRAW_Planes = plInterleaved;
    int32_t BMPRAW_RowAlign = 8;    // bits
    int32_t BMPRAW_HeaderSize = 0;  // bytes

    // --- PSD, XMP and tail --------------------------------------------------------------------
    bool PSD_LoadLayers = false;
    std::string XMP_Info;
    bool IsNativePixelFormat = false;
    std::vector<TRGB> ColorMap;  // palette of the last image read; empty: none
    int32_t ColorMapCount = 0;
    std::array<TSize, 16> ICO_Sizes{};
    std::array<int32_t, 16> ICO_BitCount{};
    std::unique_ptr<TVLICC> InputICC;   // profile of the image read; null until made
    std::unique_ptr<TVLICC> OutputICC;  // profile to convert to; null until made (then sRGB unless set)
};

// Copies the EXIF and GPS fields from Source to Destination through the setters that keep the
// related fields equal. EXIF_ImageDescription takes Source's TIFF_ImageDescription; EXIF_HasEXIF
// and EXIF_Thumbnail are not copied.
void CopyEXIFParams(const TIOParamsVals& Source, TIOParamsVals& Destination);

}  // namespace velbrin
