// Text access to the parameter record by key: one table drives both directions. The keys of the
// record's own fields come from the field table (vlparamfields.h); the EXIF and GPS keys take their
// field, kind and accessors from the EXIF field table, and the table below only names them.
#include "imaging/metadata/vlpropertykeys.h"

#include <functional>
#include <iterator>
#include <span>
#include <variant>

#include "imaging/core/vltext.h"
#include "imaging/metadata/tifftagcodes.h"
#include "imaging/metadata/vlexiffields.h"
#include "imaging/metadata/vlioparams.h"
#include "imaging/metadata/vlparamfields.h"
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

// The key of a row of the field table, reading and writing its member by its type (through the
// row's setter when it names one); a read-only row's key gets no setter.
TPropertyKey FieldKey(const TParamField& F);

// A resolution: a failure to convert or set leaves the field as it was.
template <auto M, auto Setter>
TPropertyKey Resolution(const char* Key) {
    return {Key, [](P_t& P) { return VLFloatToStr(P.*M); },
            [](P_t& P, const std::string& V) {
                try {
                    (P.*Setter)(VLStrToFloatDef(V, 0));
                } catch (const std::exception&) {}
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

TPropertyKey FieldKey(const TParamField& F) {
    const TParamField* Row = &F;
    TPropertyKey K;
    K.Key = F.Key;
    std::visit(TParamVisitor{
                   [](std::monostate) {},
                   [&](int32_t P_t::*M) {
                       K.Get = [M](P_t& P) { return plat::IntToStr(P.*M); };
                       if (const auto* Via = std::get_if<void (P_t::*)(int32_t)>(&F.Setter))
                           K.Set = [Row, Via = *Via](P_t& P, const std::string& V) {
                               (P.*Via)(plat::StrToIntDef(V, Row->Arg));
                           };
                       else
                           K.Set = [Row, M](P_t& P, const std::string& V) { P.*M = plat::StrToIntDef(V, Row->Arg); };
                   },
                   [&](bool P_t::*M) {
                       K.Get = [M](P_t& P) { return VLbool2str(P.*M); };
                       if (const auto* Via = std::get_if<void (P_t::*)(bool)>(&F.Setter))
                           K.Set = [Via = *Via](P_t& P, const std::string& V) { (P.*Via)(VLstr2bool(V)); };
                       else
                           K.Set = [M](P_t& P, const std::string& V) { P.*M = VLstr2bool(V); };
                   },
                   [&](double P_t::*M) {
                       K.Get = [M](P_t& P) { return VLFloatToStr(P.*M); };
                       K.Set = [M](P_t& P, const std::string& V) { P.*M = VLStrToFloatDef(V, 0); };
                   },
                   [&](TRGB P_t::*M) {
                       K.Get = [M](P_t& P) { return VLrgb2str(P.*M); };
                       K.Set = [M](P_t& P, const std::string& V) { P.*M = VLstr2rgb(V); };
                   },
                   [&](std::string P_t::*M) {
                       K.Get = [M](P_t& P) { return P.*M; };
                       K.Set = [M](P_t& P, const std::string& V) { P.*M = V; };
                   },
                   [](plat::TStringList P_t::*) {},
                   // Values outside the enumeration are ignored: they would name no option.
                   [&](const TParamEnum& E) {
                       K.Get = [E](P_t& P) { return plat::IntToStr(int(E.Get(P))); };
                       K.Set = [E, Max = F.Arg](P_t& P, const std::string& V) {
                           const int32_t N = plat::StrToIntDef(V, 0);
                           if (N >= 0 && N <= Max) E.Set(P, uint8_t(N));
                       };
                   },
                   // A text that is not a date leaves the date as it was.
                   [&](const TParamDate& D) {
                       K.Get = [M = D.Member](P_t& P) { return plat::DateToStr(P.*M); };
                       K.Set = [M = D.Member](P_t& P, const std::string& V) {
                           plat::TDateTime Date;
                           if (ParseDate(V, Date)) P.*M = Date;
                       };
                   },
                   [](const TParamHook&) {},
               },
               F.Member);
    if (F.Walks & pfReadOnly) K.Set = nullptr;
    return K;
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

std::vector<TPropertyKey> ExifKeys();

// The keys of the field table, then those the record answers by its own code.
const std::vector<TPropertyKey>& Keys() {
    static const std::vector<TPropertyKey> Table = [] {
        std::vector<TPropertyKey> T;
        for (const TParamField& F : VLParamFields())
            if (F.Key != nullptr) T.push_back(FieldKey(F));
        T.push_back({"FILETYPESTR", [](P_t& P) { return P.GetFileTypeStr(); }, {}});
        T.push_back({"COLORMAPITEM", {}, {}});  // answered by prefix, see below
        std::vector<TPropertyKey> Exif = ExifKeys();
        T.insert(T.end(), std::make_move_iterator(Exif.begin()), std::make_move_iterator(Exif.end()));
        return T;
    }();
    return Table;
}

// The EXIF and GPS keys, and the record's own EXIF fields outside the EXIF table.
std::vector<TPropertyKey> ExifKeys() {
    namespace tg = tiftag;
    using D = TExifDir;
    return {
        // EXIF
        {"EXIF_HASEXIF", [](P_t& P) { return VLbool2str(P.EXIF_HasEXIF); },
         [](P_t& P, const std::string& V) { P.EXIF_HasEXIF = VLstr2bool(V); }},
        Exif("EXIF_IMAGEDESCRIPTION", D::Main, tg::ImageDescription),
        Exif("EXIF_MAKE", D::Main, tg::Make),
        Exif("EXIF_MODEL", D::Main, tg::Model),
        {"EXIF_ORIENTATION", [](P_t& P) { return plat::IntToStr(P.EXIF_Orientation); },
         [](P_t& P, const std::string& V) { P.SetEXIF_Orientation(plat::StrToIntDef(V, 0)); }},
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
        {"EXIF_USERCOMMENT", [](P_t& P) { return P.EXIF_UserComment; },
         [](P_t& P, const std::string& V) { P.EXIF_UserComment = V; }},
        {"EXIF_USERCOMMENTCODE", [](P_t& P) { return P.EXIF_UserCommentCode; },
         [](P_t& P, const std::string& V) { P.EXIF_UserCommentCode = V; }},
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
    };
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
