#include "imaging/metadata/vlexif.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmask.h"
#include "imaging/metadata/tiff/tiffread.h"
#include "imaging/metadata/vlioparams.h"
#include "imaging/metadata/vlorientation.h"
#include "imaging/metadata/vltagshandler.h"
#include "pnmimage.h"
#include "tests/support/exifreference.h"
#include "tests/support/oracles.h"
#include "tests/support/testsupport.h"
#include "tiffbuilder.h"

namespace velbrin {
namespace {

using Bytes = std::vector<uint8_t>;
using tifftest::TiffBuilder;
using namespace std::string_literals;

// The payload of the first APP1 segment that carries the EXIF signature; empty when none.
Bytes ExifPayload(const Bytes& Jpeg) {
    if (Jpeg.size() < 4 || Jpeg[0] != 0xFF || Jpeg[1] != 0xD8) return {};
    size_t Pos = 2;
    while (Pos + 4 <= Jpeg.size()) {
        if (Jpeg[Pos] != 0xFF) return {};
        const uint8_t Marker = Jpeg[Pos + 1];
        if (Marker == 0xFF) {  // fill byte
            ++Pos;
            continue;
        }
        if (Marker == 0xDA || Marker == 0xD9) return {};
        const size_t Length = size_t(Jpeg[Pos + 2]) << 8 | Jpeg[Pos + 3];
        if (Length < 2 || Pos + 2 + Length > Jpeg.size()) return {};
        Bytes Payload(Jpeg.begin() + long(Pos + 4), Jpeg.begin() + long(Pos + 2 + Length));
        if (Marker == 0xE1 && Payload.size() >= 6 && std::equal(Payload.begin(), Payload.begin() + 5, "Exif"))
            return Payload;
        Pos += 2 + Length;
    }
    return {};
}

std::string Utf8(const std::u16string& S) {
    std::string Out;
    for (size_t i = 0; i < S.size(); ++i) {
        uint32_t C = S[i];
        if (C >= 0xD800 && C <= 0xDBFF && i + 1 < S.size()) C = 0x10000 + ((C - 0xD800) << 10) + (S[++i] - 0xDC00);
        if (C < 0x80) {
            Out += char(C);
        } else if (C < 0x800) {
            Out += char(0xC0 | (C >> 6));
            Out += char(0x80 | (C & 0x3F));
        } else if (C < 0x10000) {
            Out += char(0xE0 | (C >> 12));
            Out += char(0x80 | ((C >> 6) & 0x3F));
            Out += char(0x80 | (C & 0x3F));
        } else {
            Out += char(0xF0 | (C >> 18));
            Out += char(0x80 | ((C >> 12) & 0x3F));
            Out += char(0x80 | ((C >> 6) & 0x3F));
            Out += char(0x80 | (C & 0x3F));
        }
    }
    return Out;
}

// Text up to its first zero byte, less trailing blanks, as the tool shows it.
std::string UpToZero(const std::string& S) {
    std::string T = S.substr(0, S.find('\0'));
    while (!T.empty() && T.back() == ' ') T.pop_back();
    return T;
}

// The tool's number (the first of a list); "undef", its text for 0/0, reads as 0 like a zero
// denominator does in the record; any other text gives NaN, which matches nothing.
double Number(const std::string& S) {
    if (S == "undef") return 0;
    char* End = nullptr;
    const double V = std::strtod(S.c_str(), &End);
    return End != S.c_str() && (*End == '\0' || *End == ' ') ? V : std::nan("");
}

// One modelled field against one key of the tool's reading. Expected gives what the record
// should hold from the tool's value (nullopt: the tag is absent).
struct FieldCase {
    const char* Key;
    std::function<std::string(const TIOParamsVals&)> Actual;
    std::function<std::string(const std::optional<std::string>&, const exifref::TReading&)> Expected;
};

// Numbers are compared as texts of seven significant digits.
std::string Num(double V) {
    char B[64];
    std::snprintf(B, sizeof B, "%.7g", std::fabs(V) < 1e-12 ? 0.0 : V);
    return B;
}

auto Text(std::string TIOParamsVals::*Field) {
    return [Field](const TIOParamsVals& P) { return UpToZero(P.*Field); };
}
auto Int(int32_t TIOParamsVals::*Field) {
    return [Field](const TIOParamsVals& P) { return Num(P.*Field); };
}
auto Real(double TIOParamsVals::*Field) {
    return [Field](const TIOParamsVals& P) { return Num(P.*Field); };
}
auto Wide(std::u16string TIOParamsVals::*Field) {
    return [Field](const TIOParamsVals& P) { return Utf8(P.*Field); };
}
// The tool's value as it is, or the record's absent value.
auto Same(const std::string& Absent) {
    return
        [Absent](const std::optional<std::string>& R, const exifref::TReading&) { return R ? UpToZero(*R) : Absent; };
}
auto SameNum(double Absent) {
    return [Absent](const std::optional<std::string>& R, const exifref::TReading&) {
        return Num(R ? Number(*R) : Absent);
    };
}
// APEX values: the tool shows the exposure time 2^-v and the f-number 2^(v/2).
auto FromApex(const std::function<double(double)>& ToRecord) {
    return [ToRecord](const std::optional<std::string>& R, const exifref::TReading&) {
        return Num(R ? ToRecord(Number(*R)) : 0.0);
    };
}
// Degrees, minutes and seconds of a coordinate that the tool shows as decimal degrees; the
// record's three parts are summed for the comparison.
std::string Degrees(double D, double M, double S) { return Num(D + M / 60 + S / 3600); }

// Resolutions in centimetres are kept per inch.
auto Resolution() {
    return [](const std::optional<std::string>& R, const exifref::TReading& All) {
        const auto Unit = exifref::Get(All, "IFD0:ResolutionUnit");
        const double f = Unit && *Unit == "3" ? 2.54 : 1.0;
        return Num(R ? Number(*R) * f : 0.0);
    };
}

std::vector<FieldCase> ExifCases() {
    using P = TIOParamsVals;
    return {
        {"IFD0:Make", Text(&P::EXIF_Make), Same("")},
        {"IFD0:Model", Text(&P::EXIF_Model), Same("")},
        {"IFD0:Software", Text(&P::EXIF_Software), Same("")},
        {"IFD0:Artist", Text(&P::EXIF_Artist), Same("")},
        {"IFD0:ModifyDate", Text(&P::EXIF_DateTime), Same("")},
        {"IFD0:Copyright", Text(&P::EXIF_Copyright), Same("")},
        // A page with EXIF keeps the description among its EXIF fields.
        {"IFD0:ImageDescription",
         [](const P& p) { return UpToZero(p.EXIF_HasEXIF ? p.EXIF_ImageDescription : p.TIFF_ImageDescription); },
         Same("")},
        {"IFD0:Orientation", Int(&P::EXIF_Orientation), SameNum(1)},
        {"IFD0:ResolutionUnit", Int(&P::EXIF_ResolutionUnit), SameNum(2)},
        {"IFD0:XResolution", Real(&P::EXIF_XResolution), Resolution()},
        {"IFD0:YResolution", Real(&P::EXIF_YResolution), Resolution()},
        {"IFD0:YCbCrPositioning", Int(&P::EXIF_YCbCrPositioning), SameNum(0)},
        {"IFD0:XPTitle", Wide(&P::EXIF_XPTitle), Same("")},
        {"IFD0:XPComment", Wide(&P::EXIF_XPComment), Same("")},
        {"IFD0:XPAuthor", Wide(&P::EXIF_XPAuthor), Same("")},
        {"IFD0:XPKeywords", Wide(&P::EXIF_XPKeywords), Same("")},
        {"IFD0:XPSubject", Wide(&P::EXIF_XPSubject), Same("")},
        {"ExifIFD:ExposureTime", Real(&P::EXIF_ExposureTime), SameNum(0)},
        {"ExifIFD:FNumber", Real(&P::EXIF_FNumber), SameNum(0)},
        {"ExifIFD:ExposureProgram", Int(&P::EXIF_ExposureProgram), SameNum(0)},
        {"ExifIFD:ISO", [](const P& p) { return Num(p.EXIF_ISOSpeedRatings[0]); },
         [](const std::optional<std::string>& R, const exifref::TReading&) { return Num(R ? Number(*R) : 0); }},
        {"ExifIFD:ExifVersion", Text(&P::EXIF_ExifVersion), Same("")},
        {"ExifIFD:DateTimeOriginal", Text(&P::EXIF_DateTimeOriginal), Same("")},
        {"ExifIFD:CreateDate", Text(&P::EXIF_DateTimeDigitized), Same("")},
        {"ExifIFD:CompressedBitsPerPixel", Real(&P::EXIF_CompressedBitsPerPixel), SameNum(0)},
        {"ExifIFD:ShutterSpeedValue", Real(&P::EXIF_ShutterSpeedValue),
         FromApex([](double t) { return -std::log2(t); })},
        {"ExifIFD:ApertureValue", Real(&P::EXIF_ApertureValue), FromApex([](double f) { return 2 * std::log2(f); })},
        {"ExifIFD:MaxApertureValue", Real(&P::EXIF_MaxApertureValue),
         FromApex([](double f) { return 2 * std::log2(f); })},
        {"ExifIFD:BrightnessValue", Real(&P::EXIF_BrightnessValue), SameNum(0)},
        {"ExifIFD:ExposureCompensation", Real(&P::EXIF_ExposureBiasValue), SameNum(0)},
        {"ExifIFD:SubjectDistance", Real(&P::EXIF_SubjectDistance), SameNum(0)},
        {"ExifIFD:MeteringMode", Int(&P::EXIF_MeteringMode), SameNum(0)},
        {"ExifIFD:LightSource", Int(&P::EXIF_LightSource), SameNum(0)},
        {"ExifIFD:Flash", Int(&P::EXIF_Flash), SameNum(0)},
        {"ExifIFD:FocalLength", Real(&P::EXIF_FocalLength), SameNum(0)},
        {"ExifIFD:SubSecTime", Text(&P::EXIF_SubsecTime), Same("")},
        {"ExifIFD:SubSecTimeOriginal", Text(&P::EXIF_SubsecTimeOriginal), Same("")},
        {"ExifIFD:SubSecTimeDigitized", Text(&P::EXIF_SubsecTimeDigitized), Same("")},
        {"ExifIFD:FlashpixVersion", Text(&P::EXIF_FlashPixVersion), Same("")},
        {"ExifIFD:ColorSpace", Int(&P::EXIF_ColorSpace), SameNum(0)},
        {"ExifIFD:ExifImageWidth", Int(&P::EXIF_ExifImageWidth), SameNum(0)},
        {"ExifIFD:ExifImageHeight", Int(&P::EXIF_ExifImageHeight), SameNum(0)},
        {"ExifIFD:RelatedSoundFile", Text(&P::EXIF_RelatedSoundFile), Same("")},
        {"ExifIFD:FocalPlaneXResolution", Real(&P::EXIF_FocalPlaneXResolution), SameNum(0)},
        {"ExifIFD:FocalPlaneYResolution", Real(&P::EXIF_FocalPlaneYResolution), SameNum(0)},
        {"ExifIFD:FocalPlaneResolutionUnit", Int(&P::EXIF_FocalPlaneResolutionUnit), SameNum(0)},
        {"ExifIFD:ExposureIndex", Real(&P::EXIF_ExposureIndex), SameNum(0)},
        {"ExifIFD:SensingMethod", Int(&P::EXIF_SensingMethod), SameNum(0)},
        {"ExifIFD:FileSource", Int(&P::EXIF_FileSource), SameNum(0)},
        {"ExifIFD:SceneType", Int(&P::EXIF_SceneType), SameNum(0)},
        {"ExifIFD:UserComment",
         [](const P& p) {
             // Texts in the ASCII and the undefined (zero) character codes.
             if (p.EXIF_UserCommentCode != std::string("ASCII\0\0\0", 8) &&
                 p.EXIF_UserCommentCode != std::string(8, '\0') && !p.EXIF_UserCommentCode.empty())
                 return std::string("(code ") + UpToZero(p.EXIF_UserCommentCode) + ")";
             return UpToZero(p.EXIF_UserComment);
         },
         Same("")},
        // The EXIF 2.2 fields: -1 when the tag is absent.
        {"ExifIFD:ExposureMode", Int(&P::EXIF_ExposureMode), SameNum(-1)},
        {"ExifIFD:WhiteBalance", Int(&P::EXIF_WhiteBalance), SameNum(-1)},
        {"ExifIFD:DigitalZoomRatio", Real(&P::EXIF_DigitalZoomRatio), SameNum(-1)},
        {"ExifIFD:FocalLengthIn35mmFormat", Int(&P::EXIF_FocalLengthIn35mmFilm), SameNum(-1)},
        {"ExifIFD:SceneCaptureType", Int(&P::EXIF_SceneCaptureType), SameNum(-1)},
        {"ExifIFD:GainControl", Int(&P::EXIF_GainControl), SameNum(-1)},
        {"ExifIFD:Contrast", Int(&P::EXIF_Contrast), SameNum(-1)},
        {"ExifIFD:Saturation", Int(&P::EXIF_Saturation), SameNum(-1)},
        {"ExifIFD:Sharpness", Int(&P::EXIF_Sharpness), SameNum(-1)},
        {"ExifIFD:SubjectDistanceRange", Int(&P::EXIF_SubjectDistanceRange), SameNum(-1)},
        {"ExifIFD:ImageUniqueID", Text(&P::EXIF_ImageUniqueID), Same("")},
        // GPS
        {"GPS:GPSVersionID", Text(&P::EXIF_GPSVersionID),
         [](const std::optional<std::string>& R, const exifref::TReading&) {
             std::string S = R ? *R : std::string();
             for (char& c : S)
                 if (c == ' ') c = '.';
             return S;
         }},
        {"GPS:GPSLatitudeRef", Text(&P::EXIF_GPSLatitudeRef), Same("")},
        {"GPS:GPSLatitude",
         [](const P& p) {
             return Degrees(p.EXIF_GPSLatitudeDegrees, p.EXIF_GPSLatitudeMinutes, p.EXIF_GPSLatitudeSeconds);
         },
         SameNum(0)},
        {"GPS:GPSLongitudeRef", Text(&P::EXIF_GPSLongitudeRef), Same("")},
        {"GPS:GPSLongitude",
         [](const P& p) {
             return Degrees(p.EXIF_GPSLongitudeDegrees, p.EXIF_GPSLongitudeMinutes, p.EXIF_GPSLongitudeSeconds);
         },
         SameNum(0)},
        {"GPS:GPSAltitudeRef",
         [](const P& p) {
             return p.EXIF_GPSAltitudeRef.empty() ? std::string() : Num(uint8_t(p.EXIF_GPSAltitudeRef[0]));
         },
         Same("")},
        {"GPS:GPSAltitude", Real(&P::EXIF_GPSAltitude), SameNum(0)},
        {"GPS:GPSTimeStamp",
         [](const P& p) {
             return Num(p.EXIF_GPSTimeStampHour * 3600 + p.EXIF_GPSTimeStampMinute * 60 + p.EXIF_GPSTimeStampSecond);
         },
         [](const std::optional<std::string>& R, const exifref::TReading&) {
             if (!R) return Num(0);
             double h = 0, m = 0, s = 0;
             std::sscanf(R->c_str(), "%lf:%lf:%lf", &h, &m, &s);
             return Num(h * 3600 + m * 60 + s);
         }},
        {"GPS:GPSSatellites", Text(&P::EXIF_GPSSatellites), Same("")},
        {"GPS:GPSStatus", Text(&P::EXIF_GPSStatus), Same("")},
        {"GPS:GPSMeasureMode", Text(&P::EXIF_GPSMeasureMode), Same("")},
        {"GPS:GPSDOP", Real(&P::EXIF_GPSDOP), SameNum(0)},
        {"GPS:GPSSpeedRef", Text(&P::EXIF_GPSSpeedRef), Same("")},
        {"GPS:GPSSpeed", Real(&P::EXIF_GPSSpeed), SameNum(0)},
        {"GPS:GPSTrackRef", Text(&P::EXIF_GPSTrackRef), Same("")},
        {"GPS:GPSTrack", Real(&P::EXIF_GPSTrack), SameNum(0)},
        {"GPS:GPSImgDirectionRef", Text(&P::EXIF_GPSImgDirectionRef), Same("")},
        {"GPS:GPSImgDirection", Real(&P::EXIF_GPSImgDirection), SameNum(0)},
        {"GPS:GPSMapDatum", Text(&P::EXIF_GPSMapDatum), Same("")},
        {"GPS:GPSDestLatitudeRef", Text(&P::EXIF_GPSDestLatitudeRef), Same("")},
        {"GPS:GPSDestLatitude",
         [](const P& p) {
             return Degrees(p.EXIF_GPSDestLatitudeDegrees, p.EXIF_GPSDestLatitudeMinutes,
                            p.EXIF_GPSDestLatitudeSeconds);
         },
         SameNum(0)},
        {"GPS:GPSDestLongitudeRef", Text(&P::EXIF_GPSDestLongitudeRef), Same("")},
        {"GPS:GPSDestLongitude",
         [](const P& p) {
             return Degrees(p.EXIF_GPSDestLongitudeDegrees, p.EXIF_GPSDestLongitudeMinutes,
                            p.EXIF_GPSDestLongitudeSeconds);
         },
         SameNum(0)},
        {"GPS:GPSDestBearingRef", Text(&P::EXIF_GPSDestBearingRef), Same("")},
        {"GPS:GPSDestBearing", Real(&P::EXIF_GPSDestBearing), SameNum(0)},
        {"GPS:GPSDestDistanceRef", Text(&P::EXIF_GPSDestDistanceRef), Same("")},
        {"GPS:GPSDestDistance", Real(&P::EXIF_GPSDestDistance), SameNum(0)},
        {"GPS:GPSDateStamp", Text(&P::EXIF_GPSDateStamp), Same("")},
    };
}

// The EXIF fields of a JPEG come from its EXIF APP1 payload, those of a TIFF from its first page.
void ReadFixture(const std::string& Path, TIOParamsVals& Params) {
    if (Path.ends_with(".tiff") || Path.ends_with(".tif")) {
        plat::TFileStream File(Path, plat::fmOpenRead);
        std::atomic<bool> Aborted{false};
        TProgressRec Progress;
        Progress.AbortFlag = &Aborted;
        std::unique_ptr<TVLMask> Alpha;
        int32_t Pages = 0;
        TIFFReadStream(/*Bitmap=*/nullptr, File, Pages, &Params, Progress, /*Preview=*/true, Alpha,
                       /*TranslateBase=*/true, /*IgnoreAlpha=*/true, /*IsExifThumb=*/false);
        EXPECT_FALSE(Aborted);
        return;
    }
    const Bytes Payload = ExifPayload(qmtest::ReadFileBytes(Path));
    if (!Payload.empty()) {
        EXPECT_TRUE(LoadEXIFFromStandardBuffer(Payload.data(), int32_t(Payload.size()), Params));
    }
}

// Compares every modelled field of the record read from Path with the tool's reading.
void ExpectFieldsAsRead(const std::string& Path, const std::string& JsonText, const std::vector<FieldCase>& Cases) {
    exifref::TReading Reading;
    ASSERT_TRUE(exifref::TParser(JsonText).ReadFirstObject(Reading));
    TIOParamsVals Params(nullptr);
    ReadFixture(Path, Params);
    // Without EXIF (the tool shows no byte order) the record keeps its defaults.
    const bool HasExif = Reading.count("File:ExifByteOrder") > 0;
    const TIOParamsVals Defaults(nullptr);
    if (!HasExif) {
        EXPECT_FALSE(Params.EXIF_HasEXIF);
    }
    for (const FieldCase& c : Cases)
        EXPECT_EQ(c.Actual(Params), HasExif ? c.Expected(exifref::Get(Reading, c.Key), Reading) : c.Actual(Defaults))
            << c.Key;
}

TEST(LoadEXIFFromStandardBuffer, FixturesAgreeWithTheReferenceReadings) {
    REQUIRE_FIXTURE(Root, "reference");
    const std::string Images = std::filesystem::path(Root).parent_path().string();
    const auto Cases = ExifCases();
    int Files = 0;
    for (const char* Folder : {"jpeg/camera", "jpeg/orientation", "jpeg/xmp", "jpeg/bad", "tiff"}) {
        const std::string Dir = Images + "/" + Folder;
        if (!std::filesystem::exists(Dir)) continue;
        for (const auto& Entry : std::filesystem::directory_iterator(Dir)) {
            const std::string Name = Entry.path().filename().string();
            std::string RefName = std::string(Folder) + "_" + Name + ".json";
            for (char& c : RefName)
                if (c == '/') c = '_';
            const std::string RefPath = std::string(Root).append("/").append(RefName);
            if (!std::filesystem::exists(RefPath)) continue;
            SCOPED_TRACE(std::string(Folder) + "/" + Name);
            const Bytes Json = qmtest::ReadFileBytes(RefPath);
            ExpectFieldsAsRead(Entry.path().string(), std::string(Json.begin(), Json.end()), Cases);
            ++Files;
        }
    }
    EXPECT_GT(Files, 0);
}

// The sample TIFFs carry no EXIF directories: a TIFF that exiftool gives EXIF and GPS fields (in
// both byte orders) is read the same way as the tool reads it.
TEST(LoadEXIFFromStandardBuffer, ExifOfAToolWrittenTiffAgreesWithExiftool) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("tiffcp");
    qmtest::TempDir Dir;
    const std::string Tif = Dir.File("e.tif");
    ASSERT_EQ(qmtest::RunCommand("convert -size 6x4 xc:gray -depth 8 -compress none " + Tif), 0);
    ASSERT_EQ(qmtest::ExiftoolWrite(
                  Tif,
                  "-Make=Maker -Model='Model 7' -Artist=Someone -Orientation#=6 "
                  "-ImageDescription='A quiet lake' -ExposureTime=1/125 -FNumber=5.6 -ISO=400 -ExposureMode#=1 "
                  "-Contrast#=2 -DateTimeOriginal='2020:02:03 04:05:06' -FocalLength=35 -ExposureCompensation=-0.7 "
                  "-GPSLatitude=48.8582 -GPSLatitudeRef=N -GPSLongitude=2.2945 -GPSLongitudeRef=E -GPSAltitude=35 "
                  "-GPSAltitudeRef#=0 -GPSMapDatum=WGS-84 -XPTitle='Über'"),
              0);
    ASSERT_EQ(qmtest::RunCommand("tiffcp -B " + Tif + " " + Dir.File("big.tif")), 0);
    for (const std::string& Path : {Tif, Dir.File("big.tif")}) {
        SCOPED_TRACE(Path);
        ExpectFieldsAsRead(Path, qmtest::ExiftoolJson({Path}, "-n -G1 -a"), ExifCases());
    }
}

// Rewrites the Orientation entry of page 0 of an EXIF payload; false when it has none.
bool SetOrientation(Bytes& Payload, uint16_t Value) {
    const size_t T = 6;
    if (Payload.size() < T + 8) return false;
    const bool Intel = Payload[T] == 'I';
    auto Get16 = [&](size_t At) {
        return Intel ? Payload[At] | Payload[At + 1] << 8 : Payload[At] << 8 | Payload[At + 1];
    };
    auto Get32 = [&](size_t At) {
        return uint32_t(Intel ? Get16(At) | Get16(At + 2) << 16 : Get16(At) << 16 | Get16(At + 2));
    };
    const size_t Ifd = T + Get32(T + 4);
    if (Ifd + 2 > Payload.size()) return false;
    const size_t Count = size_t(Get16(Ifd));
    for (size_t k = 0; k < Count && Ifd + 2 + 12 * k + 12 <= Payload.size(); ++k) {
        const size_t E = Ifd + 2 + 12 * k;
        if (Get16(E) != 274) continue;
        Payload[E + 8] = uint8_t(Intel ? Value : Value >> 8);
        Payload[E + 9] = uint8_t(Intel ? Value >> 8 : Value);
        return true;
    }
    return false;
}

// The thumbnail of each camera picture: exiftool extracts it, djpeg decodes it; ours must have
// its size and pixels, turned upright by the picture's orientation.
TEST(LoadEXIFFromStandardBuffer, CameraThumbnailsDecodeUpright) {
    REQUIRE_FIXTURE(Dir, "jpeg/camera");
    REQUIRE_TOOL("exiftool");
    REQUIRE_TOOL("djpeg");
    int Thumbnails = 0;
    for (const auto& Entry : std::filesystem::directory_iterator(Dir)) {
        const std::string Path = Entry.path().string();
        SCOPED_TRACE(Path);
        std::vector<uint8_t> Pnm;
        const std::vector<uint8_t> Jpeg = qmtest::ExiftoolBinary(Path, "ThumbnailImage");
        const Bytes Payload = ExifPayload(qmtest::ReadFileBytes(Path));
        ASSERT_FALSE(Payload.empty());
        // As stored, and with the orientation tag turned to a quarter turn.
        for (int Turn : {0, 6}) {
            SCOPED_TRACE(Turn);
            Bytes Block = Payload;
            if (Turn != 0 && !SetOrientation(Block, uint16_t(Turn))) continue;
            TIOParamsVals P(nullptr);
            ASSERT_TRUE(LoadEXIFFromStandardBuffer(Block.data(), int32_t(Block.size()), P));
            // Decoded only when looked at, from the record's own copy of the block.
            EXPECT_TRUE(P.EXIF_Thumbnail.Pending());
            std::fill(Block.begin(), Block.end(), uint8_t(0));
            ASSERT_TRUE(P.EXIF_Thumbnail);
            EXPECT_FALSE(P.EXIF_Thumbnail.Pending());
            if (Jpeg.empty()) {
                EXPECT_TRUE(P.EXIF_Thumbnail->IsEmpty());
                continue;
            }
            ASSERT_EQ(qmtest::RunWithInput("djpeg -pnm", Jpeg, Pnm), 0);
            auto Theirs = pnmtest::ReadPnm(Pnm);
            ASSERT_TRUE(Theirs);
            if (Theirs->GetPixelFormat() != vl24RGB) Theirs->ConvertToPixelFormat(vl24RGB);
            if (Turn != 0) {
                EXPECT_EQ(P.EXIF_Orientation, Turn);
            }
            VLAdjustEXIFOrientation(*Theirs, P.EXIF_Orientation);
            ASSERT_FALSE(P.EXIF_Thumbnail->IsEmpty());
            EXPECT_EQ(P.EXIF_Thumbnail->GetWidth(), Theirs->GetWidth());
            EXPECT_EQ(P.EXIF_Thumbnail->GetHeight(), Theirs->GetHeight());
            EXPECT_LE(pnmtest::MaxDifference(*P.EXIF_Thumbnail, *Theirs), 2);
            EXPECT_GE(pnmtest::MaxDifference(*P.EXIF_Thumbnail, *Theirs), 0);
            ++Thumbnails;
        }
    }
    EXPECT_GT(Thumbnails, 0);
}

TEST(CheckEXIFFromStandardBuffer, NeedsExifAndAZeroByteWithinTheLength) {
    struct Case {
        Bytes Data;
        int32_t Length;
        bool Want;
    };
    const Bytes Exif = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M'};
    const Case Cases[] = {
        {Exif, 8, true},
        {Exif, 6, true},
        {Exif, 5, false},                               // shorter than the six header bytes
        {Bytes{'E', 'x', 'i', 'f', '1', 0}, 6, false},  // "Exif" followed by another byte
        {Bytes{'e', 'x', 'i', 'f', 0, 0}, 6, false},
        {Bytes{'E', 'x', 'i'}, 3, false},
        {Bytes{}, 0, false},
    };
    for (const Case& c : Cases)
        EXPECT_EQ(CheckEXIFFromStandardBuffer(c.Data.data(), c.Length), c.Want)
            << std::string(c.Data.begin(), c.Data.end()) << " / " << c.Length;
    EXPECT_FALSE(CheckEXIFFromStandardBuffer(nullptr, 8));
}

// A small EXIF block: page 0 with an EXIF sub-directory.
Bytes ExifBlock(bool Intel, std::vector<tifftest::Entry> Main, const std::vector<tifftest::Entry>& Sub) {
    TiffBuilder T(Intel);
    Main.push_back(T.Longs(34665, {0}));
    T.AddIFD(Main);
    const uint32_t SubPos = T.AddIFD(Sub);
    Bytes& D = T.Data();
    T.Set32(D, T.NextField(0), 0);  // the sub-directory is not page 1
    const uint32_t MainPos = Intel ? uint32_t(D[4] | D[5] << 8 | D[6] << 16 | D[7] << 24)
                                   : uint32_t(D[4] << 24 | D[5] << 16 | D[6] << 8 | D[7]);
    T.Set32(D, MainPos + 2 + 12 * (Main.size() - 1) + 8, SubPos);
    Bytes Out = {'E', 'x', 'i', 'f', 0, 0};
    Out.insert(Out.end(), D.begin(), D.end());
    return Out;
}

TEST(LoadEXIFFromStandardBuffer, AbsentEXIF22FieldsStayAbsentInBothByteOrders) {
    for (bool Intel : {true, false}) {
        TiffBuilder T(Intel);
        const Bytes Block = ExifBlock(Intel, {T.Shorts(274, {6}), TiffBuilder::Ascii(270, "A lake\0"s)},
                                      {T.Shorts(41987, {1}), T.Rationals(33434, {{1, 250}})});
        TIOParamsVals P(nullptr);
        ASSERT_TRUE(LoadEXIFFromStandardBuffer(Block.data(), int32_t(Block.size()), P));
        EXPECT_TRUE(P.EXIF_HasEXIF);
        EXPECT_EQ(P.EXIF_Orientation, 6);
        EXPECT_EQ(P.EXIF_ImageDescription, "A lake");
        EXPECT_DOUBLE_EQ(P.EXIF_ExposureTime, 0.004);
        EXPECT_EQ(P.EXIF_WhiteBalance, 1);
        EXPECT_EQ(P.EXIF_ExposureMode, -1);
        EXPECT_EQ(P.EXIF_DigitalZoomRatio, -1.0);
        EXPECT_EQ(P.EXIF_SubjectDistanceRange, -1);
        ASSERT_TRUE(P.EXIF_Thumbnail);
        EXPECT_TRUE(P.EXIF_Thumbnail->IsEmpty());  // one page: no thumbnail
    }
}

TEST(LoadEXIFFromStandardBuffer, HostileBlocksEndWithADefinedResult) {
    TiffBuilder T(true);
    const Bytes Good = ExifBlock(true, {T.Shorts(274, {3}), TiffBuilder::Ascii(271, "Maker\0"s)},
                                 {T.Rationals(33437, {{28, 10}}), TiffBuilder::Ascii(36867, "2020:01:01 00:00:00\0"s)});
    // Every truncation: still EXIF, fields read as far as they lie inside.
    for (size_t Length = 6; Length <= Good.size(); ++Length) {
        TIOParamsVals P(nullptr);
        EXPECT_TRUE(LoadEXIFFromStandardBuffer(Good.data(), int32_t(Length), P)) << Length;
    }
    struct Case {
        const char* Name;
        std::function<void(Bytes&)> Damage;
    };
    const Case Cases[] = {
        {"first IFD past the end",
         [](Bytes& B) {
             B[10] = 0xFF;
             B[11] = 0xFF;
             B[12] = 0xFF;
             B[13] = 0x7F;
         }},
        {"huge entry count",
         [](Bytes& B) {
             B[14] = 0xFF;
             B[15] = 0xFF;
         }},
        {"page 0 links to itself",
         [](Bytes& B) {
             const size_t Next = 6 + 8 + 2 + 12 * 3;
             B[Next] = 8;
             B[Next + 1] = 0;
             B[Next + 2] = 0;
             B[Next + 3] = 0;
         }},
        {"huge value counts",
         [](Bytes& B) {
             for (size_t e = 0; e < 3; ++e) {
                 const size_t At = 6 + 8 + 2 + 12 * e + 4;
                 B[At] = 0xFF;
                 B[At + 1] = 0xFF;
                 B[At + 2] = 0xFF;
                 B[At + 3] = 0xFF;
             }
         }},
        {"sub-directory past the end",
         [](Bytes& B) {
             const size_t At = 6 + 8 + 2 + 12 * 2 + 8;
             B[At] = 0xF0;
             B[At + 1] = 0xFF;
             B[At + 2] = 0xFF;
             B[At + 3] = 0x7F;
         }},
    };
    for (const Case& c : Cases) {
        Bytes B = Good;
        c.Damage(B);
        TIOParamsVals P(nullptr);
        EXPECT_TRUE(LoadEXIFFromStandardBuffer(B.data(), int32_t(B.size()), P)) << c.Name;
        EXPECT_TRUE(P.EXIF_HasEXIF) << c.Name;
    }
}

// A camera's EXIF block (maker note, GPS, thumbnail) with bytes changed at random places (a fixed
// sequence): always EXIF, always a thumbnail bitmap, and the sanitizer builds see no stray access.
TEST(LoadEXIFFromStandardBuffer, RandomlyDamagedCameraBlocksLoad) {
    REQUIRE_FIXTURE(Path, "jpeg/camera/Nikon_COOLPIX_P6000_gps.jpg");
    const Bytes Good = ExifPayload(qmtest::ReadFileBytes(Path));
    ASSERT_GT(Good.size(), 100u);
    uint32_t Seed = 777;
    auto Next = [&Seed] { return Seed = Seed * 1103515245u + 12345u, (Seed >> 16) & 0x7FFF; };
    for (int Round = 0; Round < 400; ++Round) {
        Bytes B = Good;
        const int Changes = 1 + int(Next() % 6);
        for (int c = 0; c < Changes; ++c) B[6 + size_t(Next()) * 7 % (B.size() - 6)] = uint8_t(Next());
        if (Round % 7 == 0) B.resize(6 + size_t(Next()) * 13 % (B.size() - 6));
        TIOParamsVals P(nullptr);
        ASSERT_TRUE(LoadEXIFFromStandardBuffer(B.data(), int32_t(B.size()), P));
        EXPECT_TRUE(P.EXIF_HasEXIF);
        ASSERT_TRUE(P.EXIF_Thumbnail);
    }
}

TEST(LoadEXIFFromStandardBuffer, ATwoPageCycleEnds) {
    TiffBuilder T(true);
    T.AddIFD({T.Shorts(274, {1})});
    const uint32_t Second = T.AddIFD({T.Shorts(274, {1})});
    (void)Second;
    T.Set32(T.Data(), T.NextField(1), 8);  // page 1 links back to page 0
    Bytes B = {'E', 'x', 'i', 'f', 0, 0};
    B.insert(B.end(), T.Data().begin(), T.Data().end());
    TIOParamsVals P(nullptr);
    EXPECT_TRUE(LoadEXIFFromStandardBuffer(B.data(), int32_t(B.size()), P));
    EXPECT_EQ(P.EXIF_Orientation, 1);
}

// A TIFF structure inside a larger file, as camera raw files carry one: two uncompressed grey
// pages of one value each, the first with a Make tag.
Bytes RawFileWithTiff(uint32_t W0, uint32_t H0, uint8_t V0, uint32_t W1, uint32_t H1, uint8_t V1, size_t Prefix) {
    TiffBuilder T(true);
    auto Page = [&T](uint32_t W, uint32_t H) {
        return std::vector<tifftest::Entry>{T.Longs(256, {W}),
                                            T.Longs(257, {H}),
                                            T.Shorts(258, {8}),
                                            T.Shorts(262, {1}),
                                            T.Longs(273, {0}),
                                            T.Longs(279, {W * H}),
                                            TiffBuilder::Ascii(271, "Camera\0"s)};
    };
    const uint32_t First = T.AddIFD(Page(W0, H0));
    const uint32_t Second = T.AddIFD(Page(W1, H1));
    Bytes& D = T.Data();
    for (auto [Ifd, W, H, V] : {std::tuple{First, W0, H0, V0}, std::tuple{Second, W1, H1, V1}}) {
        T.Set32(D, Ifd + 2 + 12 * 4 + 8, uint32_t(D.size()));
        D.insert(D.end(), size_t(W) * H, V);
    }
    Bytes Out(Prefix, 0x5A);
    Out.insert(Out.end(), D.begin(), D.end());
    return Out;
}

TEST(VLLoadEXIFFromTIFF, TakesTheFirstPageThatIsNotBlackAsTheThumbnail) {
    struct Case {
        const char* Name;
        uint32_t W0, H0;
        uint8_t V0;
        uint32_t W1, H1;
        uint8_t V1;
        int WantW;
        uint8_t WantV;
    };
    const Case Cases[] = {
        {"page 0", 3, 2, 50, 2, 2, 90, 3, 50},
        {"page 0 black", 3, 2, 0, 2, 2, 90, 2, 90},
        {"page 0 too large", 500, 1, 50, 2, 2, 90, 2, 90},
        {"both black", 3, 2, 0, 2, 2, 0, 0, 0},
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Name);
        const size_t Prefix = 17;
        auto S = tifftest::MakeStream(RawFileWithTiff(c.W0, c.H0, c.V0, c.W1, c.H1, c.V1, Prefix));
        S->SetPosition(0);
        ASSERT_EQ(VLSearchEXIFInfo(*S), int64_t(Prefix));
        S->SetPosition(Prefix);
        TIOParamsVals P(nullptr);
        EXPECT_TRUE(VLLoadEXIFFromTIFF(*S, P));
        EXPECT_EQ(S->Position(), int64_t(Prefix));
        EXPECT_TRUE(P.EXIF_HasEXIF);
        EXPECT_EQ(P.EXIF_Make, "Camera");
        ASSERT_TRUE(P.EXIF_Thumbnail);
        EXPECT_EQ(P.EXIF_Thumbnail->GetWidth(), c.WantW);
        if (c.WantW > 0) {
            EXPECT_EQ(P.EXIF_Thumbnail->GetPixels(0, 0), (TRGB{c.WantV, c.WantV, c.WantV}));
        } else {
            EXPECT_TRUE(P.EXIF_Thumbnail->IsEmpty());
        }
    }
}

TEST(VLSearchEXIFInfo, FindsThePlausibleHeader) {
    struct Case {
        Bytes Prefix;
        Bytes Header;
        int64_t Want;
    };
    const Case Cases[] = {
        {{}, {'M', 'M', 0, 42, 0, 0, 0, 8}, 0},
        {{1, 2, 3}, {'I', 'I', 42, 0, 8, 0, 0, 0}, 3},
        {{}, {'I', 'I', 0x52, 0x4F, 8, 0, 0, 0}, 0},                          // the magic of one raw format
        {{'I', 'I', 42, 0, 100, 0, 0, 0}, {'M', 'M', 0, 42, 0, 0, 0, 8}, 8},  // an offset at the size is skipped
        {{}, {'I', 'I', 43, 0, 8, 0, 0, 0}, -1},
        {{}, {'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0xFF}, -1},
    };
    for (const Case& c : Cases) {
        Bytes B = c.Prefix;
        B.insert(B.end(), c.Header.begin(), c.Header.end());
        B.resize(100, 0);
        auto S = tifftest::MakeStream(B);
        S->SetPosition(0);
        EXPECT_EQ(VLSearchEXIFInfo(*S), c.Want);
        EXPECT_EQ(S->Position(), 0);
    }
}

// ---- the block built again from the record ----------------------------------------------------

Bytes SavedPayload(TIOParamsVals& P) {
    std::unique_ptr<uint8_t[]> B;
    int32_t Length = 0;
    SaveEXIFToStandardBuffer(P, B, Length);
    return B ? Bytes(B.get(), B.get() + Length) : Bytes();
}

// The JPEG with the payload of its first EXIF APP1 segment replaced; empty when it has none.
Bytes ReplaceExifPayload(const Bytes& Jpeg, const Bytes& Payload) {
    size_t Pos = 2;
    while (Pos + 4 <= Jpeg.size() && Jpeg[Pos] == 0xFF) {
        const size_t Length = size_t(Jpeg[Pos + 2]) << 8 | Jpeg[Pos + 3];
        if (Jpeg[Pos + 1] == 0xE1 && Pos + 10 <= Jpeg.size() &&
            std::equal(Jpeg.begin() + long(Pos + 4), Jpeg.begin() + long(Pos + 8), "Exif")) {
            Bytes Out(Jpeg.begin(), Jpeg.begin() + long(Pos));
            Out.insert(Out.end(), {0xFF, 0xE1, uint8_t((Payload.size() + 2) >> 8), uint8_t(Payload.size() + 2)});
            Out.insert(Out.end(), Payload.begin(), Payload.end());
            Out.insert(Out.end(), Jpeg.begin() + long(Pos + 2 + Length), Jpeg.end());
            return Out;
        }
        Pos += 2 + Length;
    }
    return {};
}

// exiftool's readings of every file of a folder with the extension, by file name.
std::map<std::string, exifref::TReading> ExiftoolReadings(const std::string& Folder, const std::string& Ext) {
    return qmtest::ExiftoolReadings(Folder, "-n -G1 -a -ext " + Ext);
}

// Mean absolute sample difference of two vl24RGB pictures of one size.
double MeanDifference(TVLBitmap& A, TVLBitmap& B) {
    if (A.GetWidth() != B.GetWidth() || A.GetHeight() != B.GetHeight()) return 1e9;
    double Sum = 0;
    for (int32_t y = 0; y < A.GetHeight(); ++y)
        for (int32_t x = 0; x < A.GetWidth(); ++x) {
            const TRGB P = A.GetPixels_vl24RGB(x, y), Q = B.GetPixels_vl24RGB(x, y);
            Sum += std::abs(P.r - Q.r) + std::abs(P.g - Q.g) + std::abs(P.b - Q.b);
        }
    return Sum / (3.0 * A.GetWidth() * A.GetHeight() + 1e-9);
}

bool IsMakerNoteGroup(const std::string& Key) {
    for (const char* G :
         {"Canon:", "Nikon:", "FujiFilm:", "Panasonic:", "Olympus:", "Pentax:", "Samsung:", "Sony:", "Kodak:"})
        if (Key.rfind(G, 0) == 0) return true;
    return false;
}

Bytes NoteBytes(TVLTagsHandler& Note) {
    const auto* B = static_cast<const uint8_t*>(Note.Data().Memory());
    return Bytes(B, B + Note.Data().Size());
}

TEST(SaveEXIFToStandardBuffer, CameraBlocksBuiltAgainReadBackAlike) {
    REQUIRE_FIXTURE(Dir, "jpeg/camera");
    REQUIRE_FIXTURE(Root, "reference");
    REQUIRE_TOOL("exiftool");
    const auto Cases = ExifCases();
    qmtest::TempDir Tmp;
    int Blocks = 0;
    std::set<std::string> KeptNotes, WithNotes, WithOriginalNotes;
    // First every block is built again; exiftool then reads all files at once.
    for (const auto& Entry : std::filesystem::directory_iterator(Dir)) {
        const std::string Name = Entry.path().filename().string();
        SCOPED_TRACE(Name);
        const Bytes Jpeg = qmtest::ReadFileBytes(Entry.path().string());
        const Bytes Payload = ExifPayload(Jpeg);
        if (Payload.empty()) continue;
        TIOParamsVals First(nullptr);
        ASSERT_TRUE(LoadEXIFFromStandardBuffer(Payload.data(), int32_t(Payload.size()), First));
        const Bytes Again = SavedPayload(First);
        ASSERT_GT(Again.size(), 14u);
        EXPECT_TRUE(std::equal(Again.begin(), Again.begin() + 6, "Exif\0\0"));
        EXPECT_EQ(Again[6], 'I');
        TIOParamsVals Second(nullptr);
        ASSERT_TRUE(LoadEXIFFromStandardBuffer(Again.data(), int32_t(Again.size()), Second));

        // Every modelled field, the maker note's entries and the thumbnail's size survive.
        for (const FieldCase& c : Cases) EXPECT_EQ(c.Actual(Second), c.Actual(First)) << c.Key;
        EXPECT_EQ(Second.EXIF_MakerNote->Env().Tags.size(), First.EXIF_MakerNote->Env().Tags.size());
        for (size_t k = 0; k < First.EXIF_MakerNote->Env().Tags.size() && k < Second.EXIF_MakerNote->Env().Tags.size();
             ++k) {
            const uint16_t Tag = First.EXIF_MakerNote->Env().Tags[k].IdTag;
            EXPECT_EQ(Second.EXIF_MakerNote->GetRawData(Tag), First.EXIF_MakerNote->GetRawData(Tag)) << Tag;
            std::vector<int32_t> A, B;
            First.EXIF_MakerNote->GetIntegerArray(Tag, A);
            Second.EXIF_MakerNote->GetIntegerArray(Tag, B);
            EXPECT_EQ(A, B) << Tag;
        }
        // A note that is not a bare directory comes back byte for byte.
        EXPECT_EQ(Second.EXIF_MakerNote->OriginalBytes(), First.EXIF_MakerNote->OriginalBytes());
        if (First.EXIF_MakerNote->OriginalBytes()) {
            EXPECT_EQ(NoteBytes(*Second.EXIF_MakerNote), NoteBytes(*First.EXIF_MakerNote));
        }
        ASSERT_TRUE(First.EXIF_Thumbnail && Second.EXIF_Thumbnail);
        EXPECT_EQ(Second.EXIF_Thumbnail->GetWidth(), First.EXIF_Thumbnail->GetWidth());
        EXPECT_EQ(Second.EXIF_Thumbnail->GetHeight(), First.EXIF_Thumbnail->GetHeight());
        if (!First.EXIF_Thumbnail->IsEmpty()) {
            EXPECT_LE(MeanDifference(*First.EXIF_Thumbnail, *Second.EXIF_Thumbnail), 6.0);  // coded again
        }

        qmtest::WriteFileBytes(Tmp.File(Name + ".tif"), Bytes(Again.begin() + 6, Again.end()));
        if (!First.EXIF_MakerNote->Env().Tags.empty()) WithNotes.insert(Name);
        if (First.EXIF_MakerNote->OriginalBytes()) WithOriginalNotes.insert(Name);
        // The camera file with the rebuilt block, for the validation.
        const Bytes NewJpeg = ReplaceExifPayload(Jpeg, Again);
        if (Again.size() <= 65533 && !NewJpeg.empty()) qmtest::WriteFileBytes(Tmp.File(Name), NewJpeg);
        ++Blocks;
    }
    ASSERT_GT(Blocks, 0);

    // exiftool reads the rebuilt structures as it read the cameras' blocks, maker notes included.
    const auto Theirs = ExiftoolReadings(Dir, "jpg");
    const auto Ours = ExiftoolReadings(Tmp.Path(), "tif");
    EXPECT_EQ(int(Ours.size()), Blocks);
    for (const auto& [File, Mine] : Ours) {
        const std::string Name = File.substr(0, File.size() - 4);
        SCOPED_TRACE(Name);
        ASSERT_TRUE(Theirs.count(Name));
        const exifref::TReading& Ref = Theirs.at(Name);
        for (const FieldCase& c : Cases) {
            if (std::string(c.Key).rfind("IFD0:", 0) == 0 && !exifref::Get(Ref, c.Key)) continue;
            EXPECT_EQ(c.Expected(exifref::Get(Mine, c.Key), Mine), c.Expected(exifref::Get(Ref, c.Key), Ref)) << c.Key;
        }
        if (WithOriginalNotes.count(Name)) {
            // Kept byte for byte but moved: exiftool still finds the maker's group. Values that a
            // note addresses relative to the enclosing structure are not relocated.
            int Found = 0, Before = 0;
            for (const auto& [Key, Value] : Mine) Found += IsMakerNoteGroup(Key);
            for (const auto& [Key, Value] : Ref) Before += IsMakerNoteGroup(Key);
            EXPECT_EQ(Found > 0, Before > 0);
            continue;
        }
        if (!WithNotes.count(Name)) continue;
        for (const auto& [Key, Value] : Ref) {
            if (!IsMakerNoteGroup(Key)) continue;
            KeptNotes.insert(Name);
            const auto Got = exifref::Get(Mine, Key);
            EXPECT_TRUE(Got && *Got == Value) << Key << ": " << Value << " / " << Got.value_or("(absent)");
        }
    }
    std::string Kept;
    for (const std::string& N : KeptNotes) Kept += " " + N;
    std::printf("  maker notes exiftool decodes from the rebuilt structure:%s\n", Kept.c_str());

    // No validation error that the camera's file did not have already.
    const auto ErrorsBefore = qmtest::ExiftoolValidationMessages(Dir, "-ext jpg", "Error");
    for (const auto& [Name, Errors] : qmtest::ExiftoolValidationMessages(Tmp.Path(), "-ext jpg", "Error"))
        for (const std::string& E : Errors)
            EXPECT_TRUE(ErrorsBefore.count(Name) && ErrorsBefore.at(Name).count(E)) << Name << ": " << E;
}

// The loaded thumbnail is upright; it is stored as the picture lies, so that loading turns it
// upright once, not twice.
TEST(SaveEXIFToStandardBuffer, TurnedThumbnailLoadsUprightAgain) {
    for (int32_t Orientation : {1, 3, 5, 6, 8}) {
        SCOPED_TRACE(Orientation);
        TIOParamsVals P(nullptr);
        P.EXIF_HasEXIF = true;
        P.SetTIFF_Orientation(Orientation);
        P.EXIF_Thumbnail = std::make_unique<TVLBitmap>(32, 16, vl24RGB);
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < 32; ++x)
                P.EXIF_Thumbnail->SetPixels_vl24RGB(x, y, x < 16 ? TRGB{0, 0, 230} : TRGB{230, 230, 230});
        const Bytes B = SavedPayload(P);
        TIOParamsVals Back(nullptr);
        ASSERT_TRUE(LoadEXIFFromStandardBuffer(B.data(), int32_t(B.size()), Back));
        ASSERT_TRUE(Back.EXIF_Thumbnail);
        EXPECT_EQ(Back.EXIF_Orientation, Orientation);
        EXPECT_LE(MeanDifference(*Back.EXIF_Thumbnail, *P.EXIF_Thumbnail), 6.0);
    }
}

TEST(SaveEXIFToStandardBuffer, OnePageWithoutThumbnailTwoWithIt) {
    TIOParamsVals P(nullptr);
    P.EXIF_HasEXIF = true;
    P.EXIF_Make = "Maker";
    P.EXIF_GPSVersionID = "2.2.0.0";
    for (bool Thumb : {false, true}) {
        SCOPED_TRACE(Thumb);
        if (Thumb) {
            P.EXIF_Thumbnail = std::make_unique<TVLBitmap>(16, 8, vl24RGB);
            for (int32_t y = 0; y < 8; ++y)
                for (int32_t x = 0; x < 16; ++x)
                    P.EXIF_Thumbnail->SetPixels_vl24RGB(x, y, TRGB{uint8_t(x * 8), 90, uint8_t(y * 20)});
        }
        const Bytes B = SavedPayload(P);
        ASSERT_GT(B.size(), 14u);
        plat::TMemoryStream M;
        M.WriteBuffer(B.data() + 6, int64_t(B.size() - 6));
        M.SetPosition(0);
        TTIFFEnv Env;
        Env.Stream = &M;
        int32_t Pages = 0;
        ASSERT_TRUE(TIFFLoadTags(M, Pages, 0, Env));
        EXPECT_EQ(Pages, Thumb ? 2 : 1);
        // A GPS directory with only its version set holds only the version, as four bytes: no
        // zero positions are invented.
        const uint32_t Gps = uint32_t(TIFFReadSingleValDef(Env, 34853, 0));
        ASSERT_GT(Gps, 0u);
        TTIFFEnv G;
        G.Stream = &M;
        G.Intel = true;
        int32_t GpsPages = 0;
        ASSERT_TRUE(TIFFReadIFD(0, Gps, G, GpsPages));
        EXPECT_EQ(G.Tags.size(), 1u);
        EXPECT_EQ(TIFFReadRawData(G, 0), (Bytes{2, 2, 0, 0}));
        EXPECT_EQ(G.Tags[0].DataType, ttByte);
        TIOParamsVals Back(nullptr);
        ASSERT_TRUE(LoadEXIFFromStandardBuffer(B.data(), int32_t(B.size()), Back));
        EXPECT_EQ(Back.EXIF_Make, "Maker");
        EXPECT_EQ(Back.EXIF_GPSVersionID, "2.2.0.0");
        ASSERT_TRUE(Back.EXIF_Thumbnail);
        EXPECT_EQ(Back.EXIF_Thumbnail->GetWidth(), Thumb ? 16 : 0);
        if (Thumb) {
            EXPECT_LE(pnmtest::MaxDifference(*Back.EXIF_Thumbnail, *P.EXIF_Thumbnail), 24);
        }
    }
}

}  // namespace
}  // namespace velbrin
