// Text access to the parameter record by key: one table drives both directions. The EXIF and GPS
// keys take their field, kind and accessors from the EXIF field table; the table below only names
// them.
#include "imaging/metadata/vlpropertykeys.h"

#include <functional>
#include <span>

#include "imaging/core/vltext.h"
#include "imaging/metadata/tifftagcodes.h"
#include "imaging/metadata/vlexiffields.h"
#include "imaging/metadata/vlioparams.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

namespace {

using P_t = TIOParamsVals;
using TGetter = std::function<std::string(P_t&)>;
using TSetter = std::function<void(P_t&, const std::string&)>;

struct TPropertyKey {
    std::string Key;
    TGetter Get;
    TSetter Set;  // empty: read-only
};

const char* const kInvalid = "INVALID PROPERTY";

template <auto M>
TPropertyKey Int(const char* Key, int32_t Default) {
    return {Key, [](P_t& P) { return plat::IntToStr(P.*M); },
            [Default](P_t& P, const std::string& V) { P.*M = plat::StrToIntDef(V, Default); }};
}
template <auto M>
TPropertyKey IntRO(const char* Key) {
    return {Key, [](P_t& P) { return plat::IntToStr(P.*M); }, {}};
}
// Values outside the enumeration are ignored: they would name no option.
template <auto M>
TPropertyKey Enum(const char* Key, int32_t Max) {
    return {Key, [](P_t& P) { return plat::IntToStr(int(P.*M)); },
            [Max](P_t& P, const std::string& V) {
                const int32_t N = plat::StrToIntDef(V, 0);
                if (N >= 0 && N <= Max) P.*M = static_cast<std::remove_reference_t<decltype(P.*M)>>(N);
            }};
}
template <auto M>
TPropertyKey Bool(const char* Key) {
    return {Key, [](P_t& P) { return VLbool2str(P.*M); }, [](P_t& P, const std::string& V) { P.*M = VLstr2bool(V); }};
}
template <auto M>
TPropertyKey Dbl(const char* Key) {
    return {Key, [](P_t& P) { return VLFloatToStr(P.*M); },
            [](P_t& P, const std::string& V) { P.*M = VLStrToFloatDef(V, 0); }};
}
template <auto M>
TPropertyKey Rgb(const char* Key) {
    return {Key, [](P_t& P) { return VLrgb2str(P.*M); }, [](P_t& P, const std::string& V) { P.*M = VLstr2rgb(V); }};
}
template <auto M>
TPropertyKey Str(const char* Key) {
    return {Key, [](P_t& P) { return P.*M; }, [](P_t& P, const std::string& V) { P.*M = V; }};
}
template <auto M>
TPropertyKey StrRO(const char* Key) {
    return {Key, [](P_t& P) { return P.*M; }, {}};
}
// An integer field written through one of the record's setters.
template <auto M, auto Setter>
TPropertyKey IntVia(const char* Key, int32_t Default) {
    return {Key, [](P_t& P) { return plat::IntToStr(P.*M); },
            [Default](P_t& P, const std::string& V) { (P.*Setter)(plat::StrToIntDef(V, Default)); }};
}
template <auto M, auto Setter>
TPropertyKey BoolVia(const char* Key) {
    return {Key, [](P_t& P) { return VLbool2str(P.*M); },
            [](P_t& P, const std::string& V) { (P.*Setter)(VLstr2bool(V)); }};
}
// A resolution: a failure to convert or set leaves the field as it was.
template <auto M, auto Setter>
TPropertyKey Resolution(const char* Key) {
    return {Key, [](P_t& P) { return VLFloatToStr(P.*M); },
            [](P_t& P, const std::string& V) {
                try {
                    (P.*Setter)(VLStrToFloatDef(V, 0));
                } catch (const std::exception&) {
                }
            }};
}

// "yyyy-mm-dd" with the settings' date separator, as DateToStr writes it.
bool ParseDate(const std::string& Text, plat::TDateTime& Out) {
    const char Sep = plat::FormatSettings().DateSeparator;
    const std::string T = plat::Trim(Text);
    const size_t A = T.find(Sep), B = A == std::string::npos ? A : T.find(Sep, A + 1);
    if (B == std::string::npos) return false;
    int32_t Y, M, D;
    if (!plat::TryStrToInt(T.substr(0, A), Y) || !plat::TryStrToInt(T.substr(A + 1, B - A - 1), M) ||
        !plat::TryStrToInt(T.substr(B + 1), D))
        return false;
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (Y < 1 || Y > 9999 || M < 1 || M > 12 || D < 1 || D > kDays[M - 1]) return false;
    const bool Leap = (Y % 4 == 0 && Y % 100 != 0) || Y % 400 == 0;
    if (M == 2 && D == 29 && !Leap) return false;
    Out = plat::EncodeDateTime(Y, M, D, 0, 0, 0, 0);
    return true;
}

// An EXIF or GPS key: element Index of the table field of that tag.
TPropertyKey Exif(const char* Key, TExifDir Dir, uint16_t Tag, size_t Index = 0) {
    const TExifField* F = VLFindExifField(Dir, Tag);
    const bool Text = F->Kind == TExifKind::Ascii || F->Kind == TExifKind::Version || F->Kind == TExifKind::ByteText ||
                      F->Kind == TExifKind::GPSVersion;
    const bool Integer = F->Kind == TExifKind::Short || F->Kind == TExifKind::Byte1;
    return {Key,
            [F, Text, Integer, Index](P_t& P) {
                const TExifValue V = F->Get(P);
                if (Text) return V.Text;
                const double N = Index < V.Numbers.size() ? V.Numbers[Index] : 0;
                return Integer ? plat::IntToStr(int64_t(N)) : VLFloatToStr(N);
            },
            [F, Text, Integer, Index](P_t& P, const std::string& S) {
                TExifValue V = F->Get(P);
                if (Text) {
                    V.Text = S;
                } else {
                    if (V.Numbers.size() <= Index) V.Numbers.resize(Index + 1, 0);
                    V.Numbers[Index] = Integer ? double(plat::StrToIntDef(S, 0)) : VLStrToFloatDef(S, 0);
                }
                F->Set(P, V);
            }};
}

const std::vector<TPropertyKey>& Keys() {
    namespace tg = tiftag;
    using D = TExifDir;
    static const std::vector<TPropertyKey> Table = {
        // Common
        StrRO<&P_t::FileName>("FILENAME"),
        {"FILETYPESTR", [](P_t& P) { return P.GetFileTypeStr(); }, {}},
        IntRO<&P_t::FileType>("FILETYPE"),
        Int<&P_t::BitsPerSample>("BITSPERSAMPLE", 8),
        Int<&P_t::SamplesPerPixel>("SAMPLESPERPIXEL", 8),
        Int<&P_t::Width>("WIDTH", 1),
        Int<&P_t::Height>("HEIGHT", 1),
        IntVia<&P_t::DpiX, &P_t::SetDpiX>("DPIX", 1),
        IntVia<&P_t::DpiY, &P_t::SetDpiY>("DPIY", 1),
        {"COLORMAPITEM", {}, {}},  // answered by prefix, see below
        IntRO<&P_t::ColorMapCount>("COLORMAPCOUNT"),
        Bool<&P_t::IsNativePixelFormat>("ISNATIVEPIXELFORMAT"),
        IntVia<&P_t::ImageIndex, &P_t::SetImageIndex>("IMAGEINDEX", 0),
        IntVia<&P_t::ImageCount, &P_t::SetImageCount>("IMAGECOUNT", 0),
        BoolVia<&P_t::GetThumbnail, &P_t::SetGetThumbnail>("GETTHUMBNAIL"),
        // TIFF and DCX
        Enum<&P_t::TIFF_Compression>("TIFF_COMPRESSION", ioTIFF_UNKNOWN),
        IntVia<&P_t::TIFF_ImageIndex, &P_t::SetImageIndex>("TIFF_IMAGEINDEX", 0),
        IntRO<&P_t::TIFF_ImageCount>("TIFF_IMAGECOUNT"),
        Int<&P_t::TIFF_JPEGQuality>("TIFF_JPEGQUALITY", 0),
        Int<&P_t::TIFF_ZIPCompression>("TIFF_ZIPCOMPRESSION", 0),
        Enum<&P_t::TIFF_PhotometInterpret>("TIFF_PHOTOMETINTEPRET", ioTIFF_CIELAB),
        Int<&P_t::TIFF_PlanarConf>("TIFF_PLANARCONF", 0),
        Int<&P_t::TIFF_XPos>("TIFF_XPOS", 0),
        Int<&P_t::TIFF_YPos>("TIFF_YPOS", 0),
        Str<&P_t::TIFF_DocumentName>("TIFF_DOCUMENTNAME"),
        Str<&P_t::TIFF_ImageDescription>("TIFF_IMAGEDESCRIPTION"),
        Str<&P_t::TIFF_PageName>("TIFF_PAGENAME"),
        Int<&P_t::TIFF_PageNumber>("TIFF_PAGENUMBER", 0),
        Int<&P_t::TIFF_PageCount>("TIFF_PAGECOUNT", 0),
        Enum<&P_t::TIFF_JPEGColorSpace>("TIFF_JPEGCOLORSPACE", ioJPEG_YCbCrK),
        Int<&P_t::TIFF_FillOrder>("TIFF_FILLORDER", 1),
        IntVia<&P_t::TIFF_Orientation, &P_t::SetTIFF_Orientation>("TIFF_ORIENTATION", 1),
        Bool<&P_t::TIFF_EnableAdjustOrientation>("TIFF_ENABLEADJUSTORIENTATION"),
        IntVia<&P_t::DCX_ImageIndex, &P_t::SetImageIndex>("DCX_IMAGEINDEX", 0),
        // GIF
        Str<&P_t::GIF_Version>("GIF_VERSION"),
        IntVia<&P_t::GIF_ImageIndex, &P_t::SetImageIndex>("GIF_IMAGEINDEX", 0),
        IntRO<&P_t::GIF_ImageCount>("GIF_IMAGECOUNT"),
        Int<&P_t::GIF_XPos>("GIF_XPOS", 0),
        Int<&P_t::GIF_YPos>("GIF_YPOS", 0),
        Int<&P_t::GIF_DelayTime>("GIF_DELAYTIME", 0),
        Bool<&P_t::GIF_FlagTranspColor>("GIF_TRANSPARENT"),
        Rgb<&P_t::GIF_TranspColor>("GIF_TRANSPCOLOR"),
        Bool<&P_t::GIF_Interlaced>("GIF_INTERLACED"),
        Int<&P_t::GIF_WinWidth>("GIF_WINWIDTH", 0),
        Int<&P_t::GIF_WinHeight>("GIF_WINHEIGHT", 0),
        Rgb<&P_t::GIF_Background>("GIF_BACKGROUND"),
        Int<&P_t::GIF_Ratio>("GIF_RATIO", 0),
        // JPEG
        Enum<&P_t::JPEG_ColorSpace>("JPEG_COLORSPACE", ioJPEG_YCbCrK),
        Int<&P_t::JPEG_Quality>("JPEG_QUALITY", 0),
        Enum<&P_t::JPEG_DCTMethod>("JPEG_DCTMETHOD", ioJPEG_FLOAT),
        Bool<&P_t::JPEG_OptimalHuffman>("JPEG_OPTIMALHUFFMAN"),
        Int<&P_t::JPEG_Smooth>("JPEG_SMOOTH", 0),
        Bool<&P_t::JPEG_Progressive>("JPEG_PROGRESSIVE"),
        Int<&P_t::JPEG_Scale_Used>("JPEG_SCALE_USED", 0),
        Enum<&P_t::JPEG_Scale>("JPEG_SCALE", ioJPEG_EIGHTH),
        Bool<&P_t::JPEG_EnableAdjustOrientation>("JPEG_ENABLEADJUSTORIENTATION"),
        BoolVia<&P_t::JPEG_GetExifThumbnail, &P_t::SetJPEG_GetExifThumbnail>("JPEG_GETEXIFTHUMBNAIL"),
        Int<&P_t::JPEG_WarningTot>("JPEG_WARNINGTOT", 0),
        Int<&P_t::JPEG_WarningCode>("JPEG_WARNINGCODE", 0),
        Int<&P_t::JPEG_OriginalWidth>("JPEG_ORIGINALWIDTH", 0),
        Int<&P_t::JPEG_OriginalHeight>("JPEG_ORIGINALHEIGHT", 0),
        // PCX, BMP, ICO, CUR, PNG, PSD
        Int<&P_t::PCX_Version>("PCX_VERSION", 0),
        Enum<&P_t::PCX_Compression>("PCX_COMPRESSION", ioPCX_RLE),
        Enum<&P_t::BMP_Version>("BMP_VERSION", ioBMP_BMOS2V2),
        Enum<&P_t::BMP_Compression>("BMP_COMPRESSION", ioBMP_RLE),
        Bool<&P_t::BMP_HandleTransparency>("BMP_HANDLETRANSPARENCY"),
        IntVia<&P_t::ICO_ImageIndex, &P_t::SetImageIndex>("ICO_IMAGEINDEX", 0),
        Rgb<&P_t::ICO_Background>("ICO_BACKGROUND"),
        IntVia<&P_t::CUR_ImageIndex, &P_t::SetImageIndex>("CUR_IMAGEINDEX", 0),
        Int<&P_t::CUR_XHotSpot>("CUR_XHOTSPOT", 0),
        Int<&P_t::CUR_YHotSpot>("CUR_YHOTSPOT", 0),
        Rgb<&P_t::CUR_Background>("CUR_BACKGROUND"),
        Bool<&P_t::PNG_Interlaced>("PNG_INTERLACED"),
        Rgb<&P_t::PNG_Background>("PNG_BACKGROUND"),
        Enum<&P_t::PNG_Filter>("PNG_FILTER", ioPNG_FILTER_PAETH),
        Int<&P_t::PNG_Compression>("PNG_COMPRESSION", 1),
        Bool<&P_t::PSD_LoadLayers>("PSD_LOADLAYERS"),
        // TGA
        Int<&P_t::TGA_XPos>("TGA_XPOS", 0),
        Int<&P_t::TGA_YPos>("TGA_YPOS", 0),
        Bool<&P_t::TGA_Compressed>("TGA_COMPRESSED"),
        Str<&P_t::TGA_Descriptor>("TGA_DESCRIPTOR"),
        Str<&P_t::TGA_Author>("TGA_AUTHOR"),
        // A text that is not a date leaves the date as it was.
        {"TGA_DATE", [](P_t& P) { return plat::DateToStr(P.TGA_Date); },
         [](P_t& P, const std::string& V) {
             plat::TDateTime D;
             if (ParseDate(V, D)) P.TGA_Date = D;
         }},
        Str<&P_t::TGA_ImageName>("TGA_IMAGENAME"),
        Rgb<&P_t::TGA_Background>("TGA_BACKGROUND"),
        Dbl<&P_t::TGA_AspectRatio>("TGA_ASPECTRATIO"),
        Dbl<&P_t::TGA_Gamma>("TGA_GAMMA"),
        Bool<&P_t::TGA_GrayLevel>("TGA_GRAYLEVEL"),
        // JPEG 2000, PostScript, PDF
        Enum<&P_t::J2000_ColorSpace>("J2000_COLORSPACE", ioJ2000_YCbCr),
        Dbl<&P_t::J2000_Rate>("J2000_RATE"),
        Enum<&P_t::J2000_ScalableBy>("J2000_SCALABLEBY", ioJ2000_Resolution),
        Int<&P_t::PS_PaperWidth>("PS_PAPERWIDTH", 595),
        Int<&P_t::PS_PaperHeight>("PS_PAPERHEIGHT", 842),
        Enum<&P_t::PS_Compression>("PS_COMPRESSION", ioPS_JPEG),
        Str<&P_t::PS_Title>("PS_TITLE"),
        Int<&P_t::PDF_PaperWidth>("PDF_PAPERWIDTH", 595),
        Int<&P_t::PDF_PaperHeight>("PDF_PAPERHEIGHT", 842),
        Enum<&P_t::PDF_Compression>("PDF_COMPRESSION", ioPDF_FLATE),
        Str<&P_t::PDF_Title>("PDF_TITLE"),
        Str<&P_t::PDF_Author>("PDF_AUTHOR"),
        Str<&P_t::PDF_Subject>("PDF_SUBJECT"),
        Str<&P_t::PDF_Keywords>("PDF_KEYWORDS"),
        Str<&P_t::PDF_Creator>("PDF_CREATOR"),
        Str<&P_t::PDF_Producer>("PDF_PRODUCER"),
        // EXIF
        Bool<&P_t::EXIF_HasEXIF>("EXIF_HASEXIF"),
        Exif("EXIF_IMAGEDESCRIPTION", D::Main, tg::ImageDescription),
        Exif("EXIF_MAKE", D::Main, tg::Make),
        Exif("EXIF_MODEL", D::Main, tg::Model),
        IntVia<&P_t::EXIF_Orientation, &P_t::SetEXIF_Orientation>("EXIF_ORIENTATION", 0),
        Resolution<&P_t::EXIF_XResolution, &P_t::SetEXIF_XResolution>("EXIF_XRESOLUTION"),
        Resolution<&P_t::EXIF_YResolution, &P_t::SetEXIF_YResolution>("EXIF_YRESOLUTION"),
        Exif("EXIF_RESOLUTIONUNIT", D::Main, tg::ResolutionUnit),
        Exif("EXIF_SOFTWARE", D::Main, tg::Software),
        Exif("EXIF_DATETIME", D::Main, tg::DateTime),
        Exif("EXIF_COPYRIGHT", D::Main, tg::Copyright),
        Exif("EXIF_EXPOSURETIME", D::Exif, tg::ExposureTime),
        Exif("EXIF_FNUMBER", D::Exif, tg::FNumber),
        Exif("EXIF_EXPOSUREPROGRAM", D::Exif, tg::ExposureProgram),
        Exif("EXIF_EXIFVERSION", D::Exif, tg::ExifVersion),
        Exif("EXIF_DATETIMEORIGINAL", D::Exif, tg::DateTimeOriginal),
        Exif("EXIF_DATETIMEDIGITIZED", D::Exif, tg::DateTimeDigitized),
        Exif("EXIF_COMPRESSEDBITSPERPIXEL", D::Exif, tg::CompressedBitsPerPixel),
        Exif("EXIF_SHUTTERSPEEDVALUE", D::Exif, tg::ShutterSpeedValue),
        Exif("EXIF_APERTUREVALUE", D::Exif, tg::ApertureValue),
        Exif("EXIF_BRIGHTNESSVALUE", D::Exif, tg::BrightnessValue),
        Exif("EXIF_EXPOSUREBIASVALUE", D::Exif, tg::ExposureBiasValue),
        Exif("EXIF_MAXAPERTUREVALUE", D::Exif, tg::MaxApertureValue),
        Exif("EXIF_SUBJECTDISTANCE", D::Exif, tg::SubjectDistance),
        Exif("EXIF_METERINGMODE", D::Exif, tg::MeteringMode),
        Exif("EXIF_LIGHTSOURCE", D::Exif, tg::LightSource),
        Exif("EXIF_FLASH", D::Exif, tg::Flash),
        Exif("EXIF_FOCALLENGTH", D::Exif, tg::FocalLength),
        Exif("EXIF_SUBSECTIME", D::Exif, tg::SubsecTime),
        Exif("EXIF_SUBSECTIMEORIGINAL", D::Exif, tg::SubsecTimeOriginal),
        Exif("EXIF_SUBSECTIMEDIGITIZED", D::Exif, tg::SubsecTimeDigitized),
        Exif("EXIF_FLASHPIXVERSION", D::Exif, tg::FlashPixVersion),
        Exif("EXIF_COLORSPACE", D::Exif, tg::ColorSpace),
        Exif("EXIF_EXIFIMAGEWIDTH", D::Exif, tg::ExifImageWidth),
        Exif("EXIF_EXIFIMAGEHEIGHT", D::Exif, tg::ExifImageHeight),
        Exif("EXIF_RELATEDSOUNDFILE", D::Exif, tg::RelatedSoundFile),
        Exif("EXIF_FOCALPLANEXRESOLUTION", D::Exif, tg::FocalPlaneXResolution),
        Exif("EXIF_FOCALPLANEYRESOLUTION", D::Exif, tg::FocalPlaneYResolution),
        Exif("EXIF_FOCALPLANERESOLUTIONUNIT", D::Exif, tg::FocalPlaneResolutionUnit),
        Exif("EXIF_EXPOSUREINDEX", D::Exif, tg::ExposureIndex),
        Exif("EXIF_SENSINGMETHOD", D::Exif, tg::SensingMethod),
        Exif("EXIF_FILESOURCE", D::Exif, tg::FileSource),
        Exif("EXIF_SCENETYPE", D::Exif, tg::SceneType),
        // The comment's table entry joins code and text; the keys address them apart.
        Str<&P_t::EXIF_UserComment>("EXIF_USERCOMMENT"),
        Str<&P_t::EXIF_UserCommentCode>("EXIF_USERCOMMENTCODE"),
        Exif("EXIF_EXPOSUREMODE", D::Exif, tg::ExposureMode),
        Exif("EXIF_WHITEBALANCE", D::Exif, tg::WhiteBalance),
        Exif("EXIF_DIGITALZOOMRATIO", D::Exif, tg::DigitalZoomRatio),
        Exif("EXIF_FOCALLENGTHIN35MMFILM", D::Exif, tg::FocalLengthIn35mmFilm),
        Exif("EXIF_SCENECAPTURETYPE", D::Exif, tg::SceneCaptureType),
        Exif("EXIF_GAINCONTROL", D::Exif, tg::GainControl),
        Exif("EXIF_CONTRAST", D::Exif, tg::Contrast),
        Exif("EXIF_SATURATION", D::Exif, tg::Saturation),
        Exif("EXIF_SHARPNESS", D::Exif, tg::Sharpness),
        Exif("EXIF_SUBJECTDISTANCERANGE", D::Exif, tg::SubjectDistanceRange),
        Exif("EXIF_IMAGEUNIQUEID", D::Exif, tg::ImageUniqueID),
        // GPS
        Exif("EXIF_GPSVERSIONID", D::GPS, tg::GPSVersionID),
        Exif("EXIF_GPSLATITUDEREF", D::GPS, tg::GPSLatitudeRef),
        Exif("EXIF_GPSLATITUDEDEGREES", D::GPS, tg::GPSLatitude, 0),
        Exif("EXIF_GPSLATITUDEMINUTES", D::GPS, tg::GPSLatitude, 1),
        Exif("EXIF_GPSLATITUDESECONDS", D::GPS, tg::GPSLatitude, 2),
        Exif("EXIF_GPSLONGITUDEREF", D::GPS, tg::GPSLongitudeRef),
        Exif("EXIF_GPSLONGITUDEDEGREES", D::GPS, tg::GPSLongitude, 0),
        Exif("EXIF_GPSLONGITUDEMINUTES", D::GPS, tg::GPSLongitude, 1),
        Exif("EXIF_GPSLONGITUDESECONDS", D::GPS, tg::GPSLongitude, 2),
        Exif("EXIF_GPSALTITUDEREF", D::GPS, tg::GPSAltitudeRef),
        Exif("EXIF_GPSALTITUDE", D::GPS, tg::GPSAltitude),
        Exif("EXIF_GPSTIMESTAMPHOUR", D::GPS, tg::GPSTimeStamp, 0),
        Exif("EXIF_GPSTIMESTAMPMINUTE", D::GPS, tg::GPSTimeStamp, 1),
        Exif("EXIF_GPSTIMESTAMPSECOND", D::GPS, tg::GPSTimeStamp, 2),
        Exif("EXIF_GPSSATELLITES", D::GPS, tg::GPSSatellites),
        Exif("EXIF_GPSSTATUS", D::GPS, tg::GPSStatus),
        Exif("EXIF_GPSMEASUREMODE", D::GPS, tg::GPSMeasureMode),
        Exif("EXIF_GPSDOP", D::GPS, tg::GPSDOP),
        Exif("EXIF_GPSSPEEDREF", D::GPS, tg::GPSSpeedRef),
        Exif("EXIF_GPSSPEED", D::GPS, tg::GPSSpeed),
        Exif("EXIF_GPSTRACKREF", D::GPS, tg::GPSTrackRef),
        Exif("EXIF_GPSTRACK", D::GPS, tg::GPSTrack),
        Exif("EXIF_GPSIMGDIRECTIONREF", D::GPS, tg::GPSImgDirectionRef),
        Exif("EXIF_GPSIMGDIRECTION", D::GPS, tg::GPSImgDirection),
        Exif("EXIF_GPSMAPDATUM", D::GPS, tg::GPSMapDatum),
        Exif("EXIF_GPSDESTLATITUDEREF", D::GPS, tg::GPSDestLatitudeRef),
        Exif("EXIF_GPSDESTLATITUDEDEGREES", D::GPS, tg::GPSDestLatitude, 0),
        Exif("EXIF_GPSDESTLATITUDEMINUTES", D::GPS, tg::GPSDestLatitude, 1),
        Exif("EXIF_GPSDESTLATITUDESECONDS", D::GPS, tg::GPSDestLatitude, 2),
        Exif("EXIF_GPSDESTLONGITUDEREF", D::GPS, tg::GPSDestLongitudeRef),
        Exif("EXIF_GPSDESTLONGITUDEDEGREES", D::GPS, tg::GPSDestLongitude, 0),
        Exif("EXIF_GPSDESTLONGITUDEMINUTES", D::GPS, tg::GPSDestLongitude, 1),
        Exif("EXIF_GPSDESTLONGITUDESECONDS", D::GPS, tg::GPSDestLongitude, 2),
        Exif("EXIF_GPSDESTBEARINGREF", D::GPS, tg::GPSDestBearingRef),
        Exif("EXIF_GPSDESTBEARING", D::GPS, tg::GPSDestBearing),
        Exif("EXIF_GPSDESTDISTANCEREF", D::GPS, tg::GPSDestDistanceRef),
        Exif("EXIF_GPSDESTDISTANCE", D::GPS, tg::GPSDestDistance),
        Exif("EXIF_GPSDATESTAMP", D::GPS, tg::GPSDateStamp),
        // Camera raw, media, XMP
        Bool<&P_t::RAW_HalfSize>("RAW_HALFSIZE"),
        Dbl<&P_t::RAW_Gamma>("RAW_GAMMA"),
        Dbl<&P_t::RAW_Bright>("RAW_BRIGHT"),
        Dbl<&P_t::RAW_RedScale>("RAW_REDSCALE"),
        Dbl<&P_t::RAW_BlueScale>("RAW_BLUESCALE"),
        Bool<&P_t::RAW_QuickInterpolate>("RAW_QUICKINTERPOLATE"),
        Bool<&P_t::RAW_UseAutoWB>("RAW_USEAUTOWB"),
        Bool<&P_t::RAW_UseCameraWB>("RAW_USECAMERAWB"),
        Bool<&P_t::RAW_FourColorRGB>("RAW_FOURCOLORRGB"),
        Str<&P_t::RAW_Camera>("RAW_CAMERA"),
        BoolVia<&P_t::RAW_GetExifThumbnail, &P_t::SetRAW_GetExifThumbnail>("RAW_GETEXIFTHUMBNAIL"),
        Bool<&P_t::RAW_AutoAdjustColors>("RAW_AUTOADJUSTCOLORS"),
        Int<&P_t::MEDIAFILE_FrameCount>("MEDIAFILE_FRAMECOUNT", 0),
        Int<&P_t::MEDIAFILE_FrameDelayTime>("MEDIAFILE_FRAMEDELAYTIME", 0),
        Str<&P_t::XMP_Info>("XMP_INFO"),
    };
    return Table;
}

const TPropertyKey* FindKey(const std::string& Key) {
    for (const auto& K : Keys())
        if (K.Key == Key) return &K;
    return nullptr;
}

std::string NormalizeKey(const std::string& Key) { return plat::UpperCase(VLRemoveCtrlChars(Key)); }

constexpr size_t kColorMapPrefixLen = 12;  // "COLORMAPITEM"

// Entry n of "COLORMAPITEM<n>", or -1 when the record has no such entry.
int32_t ColorMapEntry(const P_t& P, const std::string& Key) {
    const int32_t N = plat::StrToIntDef(Key.substr(kColorMapPrefixLen), 0);
    const int32_t Count = std::min<int64_t>(P.ColorMapCount, int64_t(P.ColorMap.size()));
    return N >= 0 && N < Count ? N : -1;
}

bool IsColorMapKey(const std::string& Key) { return Key.rfind("COLORMAPITEM", 0) == 0; }

}  // namespace

const std::vector<std::string>& VLPropertyKeyNames() {
    static const std::vector<std::string> Names = [] {
        std::vector<std::string> N;
        for (const auto& K : Keys()) N.push_back(K.Key);
        return N;
    }();
    return Names;
}

bool VLPropertyKeyReadOnly(const std::string& Key) {
    const std::string K = NormalizeKey(Key);
    if (IsColorMapKey(K)) return false;
    const TPropertyKey* Entry = FindKey(K);
    return Entry != nullptr && !Entry->Set;
}

std::string TIOParamsVals::GetProperty(const std::string& Key) {
    const std::string K = NormalizeKey(Key);
    if (IsColorMapKey(K)) {
        const int32_t N = ColorMapEntry(*this, K);
        return N < 0 ? kInvalid : VLrgb2str(ColorMap[size_t(N)]);
    }
    const TPropertyKey* Entry = FindKey(K);
    return Entry != nullptr ? Entry->Get(*this) : kInvalid;
}

void TIOParamsVals::SetProperty(const std::string& Key, const std::string& Value) {
    const std::string K = NormalizeKey(Key);
    const std::string V = VLRemoveCtrlChars(Value);
    if (IsColorMapKey(K)) {
        const int32_t N = ColorMapEntry(*this, K);
        if (N >= 0) ColorMap[size_t(N)] = VLstr2rgb(V);
        return;
    }
    const TPropertyKey* Entry = FindKey(K);
    if (Entry != nullptr && Entry->Set) Entry->Set(*this, V);
}

}  // namespace velbrin
