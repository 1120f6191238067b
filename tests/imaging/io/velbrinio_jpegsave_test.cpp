// JPEG saving and "Save Changes" of edited EXIF and IPTC data: the camera pictures keep every
// modelled value, their maker notes, XMP and picture data through an unchanged injection; edits
// show in exiftool and exiv2; failed writes leave the original as it was; the kept segments are
// refreshed before a save; stream headers let a second image be read next.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlbytes.h"
#include "imaging/core/vlmd5.h"
#include "imaging/core/vlresample.h"
#include "imaging/io/velbrinio.h"
#include "imaging/metadata/jpeg/jpegfilt.h"
#include "imaging/metadata/jpeg/jpeginject.h"
#include "imaging/metadata/jpeg/jpegwrite.h"
#include "imaging/metadata/vlexif.h"
#include "imaging/metadata/vliptcinfolist.h"
#include "imaging/metadata/vlmarkerlist.h"
#include "imaging/metadata/vltagshandler.h"
#include "imaging/metadata/vlxmp.h"
#include "imaging/metadata/vlxmpedit.h"
#include "platform/rtl/streams.h"
#include "tests/imaging/metadata/jpegstructure.h"
#include "tests/imaging/metadata/tiffbuilder.h"
#include "tests/support/exifreference.h"
#include "tests/support/oracles.h"
#include "tests/support/testsupport.h"

using namespace velbrin;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

using qmtest::ShellQuoted;

// exiftool's readings (-j -n -G1 -a) of every .jpg of a folder, by file name.
std::map<std::string, exifref::TReading> ExiftoolJpegReadings(const std::string& Folder) {
    return qmtest::ExiftoolReadings(Folder, "-n -G1 -a -ext jpg");
}

exifref::TReading ReadingOf(const std::string& File) {
    const auto All = ExiftoolJpegReadings(fs::path(File).parent_path().string());
    const auto It = All.find(fs::path(File).filename().string());
    return It == All.end() ? exifref::TReading() : It->second;
}

std::string Trimmed(const std::string& S) {
    const size_t First = S.find_first_not_of(' ');
    return First == std::string::npos ? std::string() : S.substr(First, S.find_last_not_of(' ') - First + 1);
}

// The tags the parameter record models (EXIF, GPS and the descriptive page fields).
const std::set<std::string>& ModelledTags() {
    static const std::set<std::string> Tags = {"IFD0:Make",
                                               "IFD0:Model",
                                               "IFD0:Software",
                                               "IFD0:Artist",
                                               "IFD0:ModifyDate",
                                               "IFD0:Copyright",
                                               "IFD0:ImageDescription",
                                               "IFD0:Orientation",
                                               "IFD0:ResolutionUnit",
                                               "IFD0:XResolution",
                                               "IFD0:YResolution",
                                               "IFD0:YCbCrPositioning",
                                               "IFD0:XPTitle",
                                               "IFD0:XPComment",
                                               "IFD0:XPAuthor",
                                               "IFD0:XPKeywords",
                                               "IFD0:XPSubject",
                                               "ExifIFD:ExposureTime",
                                               "ExifIFD:FNumber",
                                               "ExifIFD:ExposureProgram",
                                               "ExifIFD:ISO",
                                               "ExifIFD:ExifVersion",
                                               "ExifIFD:DateTimeOriginal",
                                               "ExifIFD:CreateDate",
                                               "ExifIFD:CompressedBitsPerPixel",
                                               "ExifIFD:ShutterSpeedValue",
                                               "ExifIFD:ApertureValue",
                                               "ExifIFD:MaxApertureValue",
                                               "ExifIFD:BrightnessValue",
                                               "ExifIFD:ExposureCompensation",
                                               "ExifIFD:SubjectDistance",
                                               "ExifIFD:MeteringMode",
                                               "ExifIFD:LightSource",
                                               "ExifIFD:Flash",
                                               "ExifIFD:FocalLength",
                                               "ExifIFD:SubSecTime",
                                               "ExifIFD:SubSecTimeOriginal",
                                               "ExifIFD:SubSecTimeDigitized",
                                               "ExifIFD:FlashpixVersion",
                                               "ExifIFD:ColorSpace",
                                               "ExifIFD:ExifImageWidth",
                                               "ExifIFD:ExifImageHeight",
                                               "ExifIFD:RelatedSoundFile",
                                               "ExifIFD:FocalPlaneXResolution",
                                               "ExifIFD:FocalPlaneYResolution",
                                               "ExifIFD:FocalPlaneResolutionUnit",
                                               "ExifIFD:ExposureIndex",
                                               "ExifIFD:SensingMethod",
                                               "ExifIFD:FileSource",
                                               "ExifIFD:SceneType",
                                               "ExifIFD:UserComment",
                                               "ExifIFD:ExposureMode",
                                               "ExifIFD:WhiteBalance",
                                               "ExifIFD:DigitalZoomRatio",
                                               "ExifIFD:FocalLengthIn35mmFormat",
                                               "ExifIFD:SceneCaptureType",
                                               "ExifIFD:GainControl",
                                               "ExifIFD:Contrast",
                                               "ExifIFD:Saturation",
                                               "ExifIFD:Sharpness",
                                               "ExifIFD:SubjectDistanceRange",
                                               "ExifIFD:ImageUniqueID",
                                               "GPS:GPSVersionID",
                                               "GPS:GPSLatitudeRef",
                                               "GPS:GPSLatitude",
                                               "GPS:GPSLongitudeRef",
                                               "GPS:GPSLongitude",
                                               "GPS:GPSAltitudeRef",
                                               "GPS:GPSAltitude",
                                               "GPS:GPSTimeStamp",
                                               "GPS:GPSSatellites",
                                               "GPS:GPSStatus",
                                               "GPS:GPSMeasureMode",
                                               "GPS:GPSDOP",
                                               "GPS:GPSSpeedRef",
                                               "GPS:GPSSpeed",
                                               "GPS:GPSTrackRef",
                                               "GPS:GPSTrack",
                                               "GPS:GPSImgDirectionRef",
                                               "GPS:GPSImgDirection",
                                               "GPS:GPSMapDatum",
                                               "GPS:GPSDestLatitudeRef",
                                               "GPS:GPSDestLatitude",
                                               "GPS:GPSDestLongitudeRef",
                                               "GPS:GPSDestLongitude",
                                               "GPS:GPSDestBearingRef",
                                               "GPS:GPSDestBearing",
                                               "GPS:GPSDestDistanceRef",
                                               "GPS:GPSDestDistance",
                                               "GPS:GPSDateStamp"};
    return Tags;
}

bool IsMakerNote(const std::string& Key) {
    for (const char* G :
         {"Canon:", "Nikon:", "FujiFilm:", "Panasonic:", "Olympus:", "Pentax:", "Samsung:", "Sony:", "Kodak:"})
        if (Key.rfind(G, 0) == 0) return true;
    return false;
}

// Values equal as texts (blank padding aside), or as numbers within rounding of the printed
// digits. The record models one value per numeric tag, so a list is compared by its first value.
bool SameValue(std::string A, std::string B) {
    if (Trimmed(A) == Trimmed(B)) return true;
    A = A.substr(0, A.find(' '));
    B = B.substr(0, B.find(' '));
    char* EndA = nullptr;
    char* EndB = nullptr;
    const double X = std::strtod(A.c_str(), &EndA), Y = std::strtod(B.c_str(), &EndB);
    if (A.empty() || B.empty() || *EndA || *EndB) return false;
    return std::fabs(X - Y) <= 1e-6 * std::max(1.0, std::fabs(X));
}

Bytes Tail(const std::string& File) { return jpegtest::Parse(qmtest::ReadFileBytes(File)).Tail; }

std::string CameraDir() { return qmtest::FixturePath("jpeg/camera"); }

// A copy of a camera picture in Dir; empty when the fixtures are absent.
std::string CameraCopy(qmtest::TempDir& Dir, const std::string& Name) {
    const std::string From = CameraDir();
    if (From.empty() || !fs::exists(fs::path(From) / Name)) return std::string();
    fs::copy_file(fs::path(From) / Name, Dir.File(Name));
    fs::permissions(Dir.File(Name), fs::perms::owner_write, fs::perm_options::add);  // the fixtures are read-only
    return Dir.File(Name);
}

TEST(InjectJpegEXIF, UnchangedRecordKeepsEveryCameraPictureAsToolsReadIt) {
    REQUIRE_FIXTURE(Dir, "jpeg/camera");
    REQUIRE_TOOL("exiftool");
    REQUIRE_TOOL("exiv2");
    qmtest::TempDir Tmp;
    std::set<std::string> WithNotes, Injected;
    for (const auto& E : fs::directory_iterator(Dir)) {
        const std::string Name = E.path().filename().string();
        const std::string File = Tmp.File(Name);
        fs::copy_file(E.path(), File);
        fs::permissions(File, fs::perms::owner_write, fs::perm_options::add);  // the fixtures are read-only
        TVelbrinIO IO(nullptr);
        IO.ParamsFromFile(File);
        ASSERT_EQ(IO.Params().FileType, VLFileTypeJPEG) << Name;
        if (!IO.Params().EXIF_MakerNote->Env().Tags.empty()) WithNotes.insert(Name);
        if (IO.InjectJpegEXIF(File)) {
            Injected.insert(Name);
        } else {
            // Refused (a block too large for one segment): the file is left as it was.
            EXPECT_EQ(qmtest::ReadFileBytes(File), qmtest::ReadFileBytes(E.path().string())) << Name;
        }
        EXPECT_EQ(Tail(File), Tail(E.path().string())) << Name;
        EXPECT_FALSE(Tail(File).empty()) << Name;
    }
    ASSERT_FALSE(Injected.empty());
    std::string Refused;
    for (const auto& E : fs::directory_iterator(Dir))
        if (!Injected.count(E.path().filename().string())) Refused += " " + E.path().filename().string();
    std::printf("  refused (left as they were):%s\n", Refused.empty() ? " none" : Refused.c_str());

    const auto Before = ExiftoolJpegReadings(Dir);
    const auto After = ExiftoolJpegReadings(Tmp.Path());
    for (const std::string& Name : Injected) {
        SCOPED_TRACE(Name);
        ASSERT_TRUE(Before.count(Name) && After.count(Name));
        const exifref::TReading& Old = Before.at(Name);
        const exifref::TReading& New = After.at(Name);
        for (const auto& [Key, Value] : Old) {
            const bool Check =
                ModelledTags().count(Key) || Key.rfind("XMP-", 0) == 0 || (WithNotes.count(Name) && IsMakerNote(Key));
            if (!Check) continue;
            const auto Got = exifref::Get(New, Key);
            // The record takes the picture's resolution from the JFIF header where there is one.
            if (Got && (Key == "IFD0:XResolution" || Key == "IFD0:YResolution") &&
                SameValue(*Got, exifref::Get(Old, "JFIF:" + Key.substr(5)).value_or("")))
                continue;
            EXPECT_TRUE(Got && SameValue(*Got, Value)) << Key << ": " << Value << " / " << Got.value_or("(absent)");
        }
        int Status = -1;
        qmtest::Exiv2Lines(Tmp.File(Name), "-pa", &Status);
        EXPECT_EQ(Status, 0) << Name;
    }
    const auto ErrorsBefore = qmtest::ExiftoolValidationMessages(Dir, "-ext jpg", "Error");
    for (const auto& [Name, Found] : qmtest::ExiftoolValidationMessages(Tmp.Path(), "-ext jpg", "Error"))
        for (const std::string& Err : Found)
            EXPECT_TRUE(ErrorsBefore.count(Name) && ErrorsBefore.at(Name).count(Err)) << Name << ":" << Err;
}

// Where the entry of Tag lies in the first directory of the EXIF payload Payload ("Exif" 00 00
// first), and whether the structure is little endian; 0 when there is none.
size_t EntryInFirstDirectory(const Bytes& Payload, uint16_t Tag, bool& Intel) {
    Intel = Payload.size() > 8 && Payload[6] == 'I';
    const auto U16 = [&](size_t At) {
        return At + 2 > Payload.size() ? 0
               : Intel                 ? Payload[At] | Payload[At + 1] << 8
                                       : Payload[At] << 8 | Payload[At + 1];
    };
    const auto U32 = [&](size_t At) {
        return Intel ? uint32_t(U16(At) | U16(At + 2) << 16) : uint32_t(U16(At) << 16 | U16(At + 2));
    };
    const size_t Dir = 6 + size_t(U32(10));
    for (size_t i = 0, n = size_t(U16(Dir)); i < n; ++i)
        if (U16(Dir + 2 + 12 * i) == Tag) return Dir + 2 + 12 * i;
    return 0;
}

// An edit of one field of a camera picture's EXIF block changes only that field's bytes and the
// lengths that hold them: a shorter model name is written where the old one lay (its count and
// bytes change), a longer one after the block's end (its entry's count and offset change, the old
// bytes are cleared). Every other byte of the block, and of the file but the segment's length,
// stays.
TEST(SaveChangesJpeg, AnEditOfOneFieldChangesOnlyItsBytes) {
    REQUIRE_FIXTURE(Dir, "jpeg/camera");
    int Compared = 0;
    for (const auto& E : fs::directory_iterator(Dir)) {
        const std::string Name = E.path().filename().string();
        SCOPED_TRACE(Name);
        const Bytes Original = qmtest::ReadFileBytes(E.path().string());
        const jpegtest::Structure Old = jpegtest::Parse(Original);
        const auto OldExif = std::find_if(Old.Segments.begin(), Old.Segments.end(), jpegtest::IsExif);
        if (OldExif == Old.Segments.end()) continue;
        bool Intel = true;
        const size_t Entry = EntryInFirstDirectory(OldExif->Payload, 0x0110, Intel);
        if (Entry == 0) continue;
        const auto U32 = [&](const Bytes& B, size_t At) {
            uint32_t V = 0;
            for (size_t k = 0; k < 4; ++k) V |= uint32_t(B[At + k]) << (Intel ? 8 * k : 24 - 8 * k);
            return V;
        };
        const uint32_t Count = U32(OldExif->Payload, Entry + 4), Slot = U32(OldExif->Payload, Entry + 8);
        if (Count <= 8) continue;
        for (const size_t Length : {size_t(Count - 3), size_t(Count + 20)}) {
            SCOPED_TRACE(Length);
            qmtest::TempDir Tmp;
            const std::string File = Tmp.File(Name);
            qmtest::WriteFileBytes(File, Original);
            TVelbrinIO IO(nullptr);
            IO.ParamsFromFile(File);
            TIOParamsVals Baseline(nullptr);
            Baseline.Assign(IO.Params());
            IO.Params().EXIF_Model = std::string(Length, 'Q');
            TProgressRec Progress;
            ASSERT_TRUE(VLJpegInjectMetadataFile(File, Baseline, IO.Params(), true, false, Progress))
                << Progress.AbortReason;
            const jpegtest::Structure New = jpegtest::Parse(qmtest::ReadFileBytes(File));
            ASSERT_EQ(New.Segments.size(), Old.Segments.size());
            EXPECT_EQ(New.Tail, Old.Tail);
            for (size_t i = 0; i < Old.Segments.size(); ++i) {
                EXPECT_EQ(New.Segments[i].Marker, Old.Segments[i].Marker);
                if (&Old.Segments[i] != &*OldExif && !jpegtest::IsXmp(Old.Segments[i])) {
                    EXPECT_EQ(New.Segments[i].Payload, Old.Segments[i].Payload) << i;
                }
            }
            const Bytes& A = OldExif->Payload;
            const Bytes& B = New.Segments[size_t(OldExif - Old.Segments.begin())].Payload;
            // the bytes the edit may change: the entry's count and offset, the old value, what follows the block
            const size_t ValueAt = 6 + size_t(Slot);
            std::vector<size_t> Changed;
            for (size_t k = 0; k < std::min(A.size(), B.size()); ++k)
                if (A[k] != B[k] && !(k >= Entry + 4 && k < Entry + 12) && !(k >= ValueAt && k < ValueAt + Count))
                    Changed.push_back(k);
            EXPECT_EQ(Changed, std::vector<size_t>{});
            const uint32_t NewAt = U32(B, Entry + 8);
            EXPECT_EQ(U32(B, Entry + 4), uint32_t(Length + 1));
            ASSERT_LE(6 + size_t(NewAt) + Length + 1, B.size());
            EXPECT_EQ(std::string(B.begin() + 6 + NewAt, B.begin() + long(6 + NewAt + Length)),
                      std::string(Length, 'Q'));
            if (Length + 1 <= Count) {
                EXPECT_EQ(NewAt, Slot);  // where the old value lay
                EXPECT_EQ(B.size(), A.size());
            } else {
                EXPECT_GE(size_t(NewAt) + 6, A.size());  // after the block's old end
                EXPECT_TRUE(std::all_of(B.begin() + long(ValueAt), B.begin() + long(ValueAt + Count),
                                        [](uint8_t b) { return b == 0; }));
            }
            ++Compared;
        }
    }
    EXPECT_GT(Compared, 10);
}

TEST(InjectJpegEXIF, EditedFieldsShowInExiftoolAndExiv2) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_TOOL("exiv2");
    qmtest::TempDir Tmp;
    const std::string File = CameraCopy(Tmp, "Canon_40D.jpg");
    if (File.empty()) GTEST_SKIP() << ::qmtest::kSamplesAbsent;
    const Bytes PictureBefore = Tail(File);
    TVelbrinIO IO(nullptr);
    IO.ParamsFromFile(File);
    TIOParamsVals& P = IO.Params();
    P.EXIF_Make = "Quill Optics";
    P.EXIF_Artist = "Ana Example";
    P.EXIF_DateTimeOriginal = "2024:05:06 07:08:09";
    P.EXIF_UserComment = "edited comment";
    P.EXIF_UserCommentCode = std::string("ASCII\0\0\0", 8);
    P.EXIF_GPSVersionID = "2.2.0.0";
    P.EXIF_GPSLatitudeRef = "N";
    P.EXIF_GPSLatitudeDegrees = 48;
    P.EXIF_GPSLatitudeMinutes = 51;
    P.EXIF_GPSLatitudeSeconds = 36;
    P.EXIF_GPSLongitudeRef = "W";
    P.EXIF_GPSLongitudeDegrees = 2;
    P.EXIF_GPSLongitudeMinutes = 17;
    P.EXIF_GPSLongitudeSeconds = 24;
    ASSERT_TRUE(IO.InjectJpegEXIF(File));
    EXPECT_EQ(Tail(File), PictureBefore);

    const exifref::TReading R = ReadingOf(File);
    struct Want {
        const char* Key;
        std::string Value;
    };
    for (const Want& W : {Want{"IFD0:Make", "Quill Optics"},
                          {"IFD0:Artist", "Ana Example"},
                          {"ExifIFD:DateTimeOriginal", "2024:05:06 07:08:09"},
                          {"ExifIFD:UserComment", "edited comment"},
                          {"GPS:GPSLatitudeRef", "N"},
                          {"GPS:GPSLongitudeRef", "W"},
                          {"GPS:GPSLatitude", std::to_string(48 + 51 / 60.0 + 36 / 3600.0)},
                          {"GPS:GPSLongitude", std::to_string(2 + 17 / 60.0 + 24 / 3600.0)}}) {
        const auto Got = exifref::Get(R, W.Key);
        ASSERT_TRUE(Got.has_value()) << W.Key;
        if (W.Value.find('.') != std::string::npos && std::isdigit(uint8_t(W.Value[0])))
            EXPECT_NEAR(std::stod(*Got), std::stod(W.Value), 1e-5) << W.Key;
        else
            EXPECT_EQ(*Got, W.Value) << W.Key;
    }
    int Status = -1;
    const std::vector<std::string> Lines =
        qmtest::Exiv2Lines(File,
                           "-pa -K Exif.Image.Make -K Exif.Image.Artist -K Exif.Photo.DateTimeOriginal "
                           "-K Exif.Photo.UserComment -K Exif.GPSInfo.GPSLatitudeRef -K Exif.GPSInfo.GPSLatitude",
                           &Status);
    ASSERT_EQ(Status, 0);
    std::string Out;
    for (const std::string& Line : Lines) Out += Line + "\n";
    for (const char* Text :
         {"Quill Optics", "Ana Example", "2024:05:06 07:08:09", "edited comment", "North", "48deg 51' 36\""})
        EXPECT_NE(Out.find(Text), std::string::npos) << Text << " in\n" << Out;
}

TEST(InjectJpegIPTC, EditedDatasetsShowAndOtherPhotoshopResourcesStay) {
    REQUIRE_FIXTURE(Xmp, "jpeg/xmp");
    REQUIRE_TOOL("exiftool");
    qmtest::TempDir Tmp;
    const std::string Source = Xmp + "/BlueSquare.jpg";
    if (!fs::exists(Source)) GTEST_SKIP() << ::qmtest::kSamplesAbsent;
    const std::string File = Tmp.File("BlueSquare.jpg");
    fs::copy_file(Source, File);
    fs::permissions(File, fs::perms::owner_write, fs::perm_options::add);  // the fixtures are read-only
    TVelbrinIO IO(nullptr);
    IO.ParamsFromFile(File);
    TVLIPTCInfoList& IPTC = *IO.Params().IPTC_Info;
    IPTC.Clear();
    IPTC.AddStringItem(2, 120, "A blue square");
    IPTC.AddStringItem(2, 25, "blue");
    IPTC.AddStringItem(2, 25, "square");
    IPTC.AddStringItem(2, 80, "Ana Example");
    IPTC.Modified = true;
    ASSERT_TRUE(IO.InjectJpegIPTC(File));
    EXPECT_EQ(Tail(File), Tail(Source));

    const exifref::TReading Old = ReadingOf(Source), New = ReadingOf(File);
    EXPECT_EQ(exifref::Get(New, "IPTC:Caption-Abstract").value_or(""), "A blue square");
    EXPECT_EQ(exifref::Get(New, "IPTC:Keywords").value_or(""), "[\"blue\",\"square\"]");
    EXPECT_EQ(exifref::Get(New, "IPTC:By-line").value_or(""), "Ana Example");
    int Kept = 0;
    for (const auto& [Key, Value] : Old) {
        if (Key.rfind("Photoshop:", 0) != 0 || Key == "Photoshop:IPTCDigest") continue;
        EXPECT_EQ(exifref::Get(New, Key).value_or("(absent)"), Value) << Key;
        ++Kept;
    }
    EXPECT_GT(Kept, 0);
    // The XMP packet's counterparts of the datasets follow them: the caption and keywords, and
    // the title the new list no longer holds; the packet has no creator, none is added.
    const std::map<std::string, std::string> Counterparts = {{"XMP-dc:Description", "A blue square"},
                                                             {"XMP-dc:Subject", "[\"blue\",\"square\"]"},
                                                             {"XMP-dc:Title", "(absent)"}};
    for (const auto& [Key, Value] : Counterparts) EXPECT_EQ(exifref::Get(New, Key).value_or("(absent)"), Value) << Key;
    EXPECT_FALSE(exifref::Get(New, "XMP-dc:Creator"));
    for (const auto& [Key, Value] : Old) {
        if (Key.rfind("XMP-", 0) == 0 && !Counterparts.count(Key)) {
            EXPECT_EQ(exifref::Get(New, Key).value_or("(absent)"), Value) << Key;
        }
    }
}

// The stream forms copy from the source's position; refused data leaves the destination empty.
TEST(InjectJpegStream, BothFormsCopyFromThePositionOrWriteNothing) {
    const std::string Dir = CameraDir();
    if (Dir.empty() || !fs::exists(Dir + "/Nikon_D70.jpg")) GTEST_SKIP() << ::qmtest::kSamplesAbsent;
    const Bytes Jpeg = qmtest::ReadFileBytes(Dir + "/Nikon_D70.jpg");
    Bytes Prefixed{'x', 'y', 'z'};
    Prefixed.insert(Prefixed.end(), Jpeg.begin(), Jpeg.end());
    Bytes Distant(100, 'x');
    Distant.insert(Distant.end(), Jpeg.begin(), Jpeg.end());
    using TInject = bool (TVelbrinIO::*)(plat::TStream&, plat::TStream&);
    struct Case {
        const char* Name;
        TInject Inject;
        Bytes Data;
        int64_t Start;
        bool Want;
    };
    const std::vector<Case> Cases = {
        {"EXIF into a picture", &TVelbrinIO::InjectJpegEXIFStream, Jpeg, 0, true},
        {"EXIF behind other bytes", &TVelbrinIO::InjectJpegEXIFStream, Prefixed, 3, true},
        // (a stream behind fewer bytes starts behind them for the reader and the editor alike)
        {"EXIF into no JPEG within the first hundred bytes", &TVelbrinIO::InjectJpegEXIFStream, Distant, 0, false},
        {"IPTC into a picture", &TVelbrinIO::InjectJpegIPTCStream, Jpeg, 0, true},
        {"IPTC into no JPEG", &TVelbrinIO::InjectJpegIPTCStream, Bytes{0xFF, 0xD8, 0xFF, 0x05}, 0, false},
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Name);
        TVelbrinIO IO(nullptr);
        plat::TMemoryStream Probe;
        Probe.WriteBuffer(Jpeg.data(), int64_t(Jpeg.size()));
        Probe.SetPosition(0);
        IO.ParamsFromStream(Probe);
        IO.Params().EXIF_Artist = "Stream Artist";
        IO.Params().IPTC_Info->AddStringItem(2, 80, "Stream Artist");
        plat::TMemoryStream Source, Dest;
        Source.WriteBuffer(c.Data.data(), int64_t(c.Data.size()));
        Source.SetPosition(c.Start);
        EXPECT_EQ((IO.*c.Inject)(Source, Dest), c.Want);
        if (!c.Want) {
            EXPECT_EQ(Dest.Size(), 0);
            continue;
        }
        const auto* M = static_cast<const uint8_t*>(Dest.Memory());
        const jpegtest::Structure S = jpegtest::Parse(Bytes(M, M + Dest.Size()));
        ASSERT_TRUE(S.Valid);
        EXPECT_EQ(S.Tail, jpegtest::Parse(Jpeg).Tail);
        const bool Exif = c.Inject == &TVelbrinIO::InjectJpegEXIFStream;
        const auto Payloads = jpegtest::PayloadsOf(S, Exif ? 0xE1 : 0xED);
        std::string All;
        for (const auto& P : Payloads) All.append(P.begin(), P.end());
        EXPECT_NE(All.find("Stream Artist"), std::string::npos);
    }
}

// A picture larger than the pieces the injection copies its data in comes through whole: the file
// the injection replaces holds what the stream form writes from the same record, and progress is
// reported while the picture data are copied.
TEST(InjectJpegFile, ALargePictureIsCopiedWholeAsTheStreamFormWritesIt) {
    TVLBitmap Bmp(1600, 1200, vl24RGB);
    uint32_t Seed = 1;
    for (int y = 0; y < 1200; ++y)
        for (int x = 0; x < 1600 * 3; ++x) Bmp.GetScanLine(y)[x] = uint8_t((Seed = Seed * 1103515245 + 12345) >> 24);
    Bytes Jpeg;
    {
        TIOParamsVals Params(nullptr);
        plat::TMemoryStream S;
        TProgressRec Progress;
        WriteJPegStream(S, Bmp, Params, Progress);
        const auto* M = static_cast<const uint8_t*>(S.Memory());
        Jpeg.assign(M, M + S.Size());
    }
    ASSERT_GT(Jpeg.size(), size_t(1) << 20);
    qmtest::TempDir Tmp;
    for (const bool Exif : {true, false}) {
        SCOPED_TRACE(Exif ? "EXIF" : "IPTC");
        const std::string File = Tmp.File(Exif ? "exif.jpg" : "iptc.jpg");
        qmtest::WriteFileBytes(File, Jpeg);
        TVelbrinIO IO(nullptr);
        IO.ParamsFromFile(File);
        IO.Params().EXIF_Artist = "Large Artist";
        IO.Params().IPTC_Info->AddStringItem(2, 80, "Large Artist");
        plat::TMemoryStream Source, Expected;
        Source.WriteBuffer(Jpeg.data(), int64_t(Jpeg.size()));
        Source.SetPosition(0);
        ASSERT_TRUE(Exif ? IO.InjectJpegEXIFStream(Source, Expected) : IO.InjectJpegIPTCStream(Source, Expected));
        std::vector<int> Percents;
        IO.OnProgress = [&Percents](plat::TObject*, int32_t Percent) { Percents.push_back(Percent); };
        ASSERT_TRUE(Exif ? IO.InjectJpegEXIF(File) : IO.InjectJpegIPTC(File));
        const Bytes Written = qmtest::ReadFileBytes(File);
        const auto* M = static_cast<const uint8_t*>(Expected.Memory());
        EXPECT_TRUE(Written == Bytes(M, M + Expected.Size()));
        EXPECT_TRUE(jpegtest::Parse(Written).Tail == jpegtest::Parse(Jpeg).Tail);
        EXPECT_GT(Written.size(), Jpeg.size());
        EXPECT_TRUE(std::is_sorted(Percents.begin(), Percents.end()));
        EXPECT_GE(std::count_if(Percents.begin(), Percents.end(), [](int P) { return P > 0 && P < 100; }), 3);
    }
}

// Failures of every kind leave the user's file byte for byte as it was.
TEST(JpegSave, FailedWritesLeaveTheOriginalUntouched) {
    qmtest::TempDir Tmp;
    const std::string Camera = CameraCopy(Tmp, "Nikon_D70.jpg");
    if (Camera.empty()) GTEST_SKIP() << ::qmtest::kSamplesAbsent;
    const std::string Text = Tmp.File("notes.jpg");
    qmtest::WriteFileBytes(Text, Bytes{'n', 'o', 't', ' ', 'a', ' ', 'J', 'P', 'E', 'G'});

    struct Case {
        const char* Name;
        std::string File;
        std::function<void(TVelbrinIO&)> Prepare;
        std::function<bool(TVelbrinIO&, const std::string&)> Run;  // false: reported as failed
        bool NeedsNonRoot = false;
    };
    auto Inject = [](TVelbrinIO& IO, const std::string& F) {
        try {
            return IO.InjectJpegEXIF(F);
        } catch (const plat::Exception&) {
            return false;
        }
    };
    auto Save = [](TVelbrinIO& IO, const std::string& F) {
        try {
            IO.SaveToFileJpeg(F);
            return !IO.AbortRequested;
        } catch (const plat::Exception&) {
            return false;
        }
    };
    auto OversizeComment = [](TVelbrinIO& IO) {
        IO.Params().EXIF_HasEXIF = true;
        IO.Params().EXIF_UserComment = std::string(70000, 'x');
    };
    auto StopAtFirstProgress = [](TVelbrinIO& IO) {
        IO.OnProgress = [&IO](plat::TObject*, int32_t Percent) {
            if (Percent < 100) IO.AbortRequested = true;
        };
    };
    auto ReadOnlyFolder = [&Tmp](TVelbrinIO&) { ::chmod(Tmp.Path().c_str(), 0555); };
    const std::vector<Case> Cases = {
        {"inject into a file that is no JPEG", Text, nullptr, Inject},
        {"inject a block too large for a segment", Camera, OversizeComment, Inject},
        {"save a block too large for a segment", Camera, OversizeComment, Save},
        {"inject stopped by the user", Camera, StopAtFirstProgress, Inject},
        {"save stopped by the user", Camera, StopAtFirstProgress, Save},
        {"inject into a read-only folder", Camera, ReadOnlyFolder, Inject, true},
        {"save into a read-only folder", Camera, ReadOnlyFolder, Save, true},
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Name);
        if (c.NeedsNonRoot && ::geteuid() == 0) continue;  // permissions do not bind root
        const Bytes Before = qmtest::ReadFileBytes(c.File);
        TVelbrinIO IO(nullptr);
        IO.ParamsFromFile(Camera);
        IO.GetVLBitmap()->Allocate(16, 16, vl24RGB);
        if (c.Prepare) c.Prepare(IO);
        EXPECT_FALSE(c.Run(IO, c.File));
        ::chmod(Tmp.Path().c_str(), 0755);
        EXPECT_EQ(qmtest::ReadFileBytes(c.File), Before);
        std::set<std::string> Left;
        for (const auto& E : fs::directory_iterator(Tmp.Path())) Left.insert(E.path().filename().string());
        EXPECT_EQ(Left, (std::set<std::string>{"Nikon_D70.jpg", "notes.jpg"}));  // no temporary file left
    }
}

// --- saving --------------------------------------------------------------------------------------

void Gradient(TVLBitmap& B, int W, int H, TVLPixelFormat Format) {
    B.Allocate(W, H, Format);
    for (int y = 0; y < H; ++y) {
        uint8_t* Row = B.GetRow(y);
        for (int x = 0; x < B.GetRowLen(); ++x) Row[x] = uint8_t(x * 7 + y * 3);
    }
}

TEST(SaveToStreamJpeg, StreamHeaderLetsTheNextImageBeReadBehindIt) {
    TVelbrinIO IO(nullptr);
    IO.SetStreamHeaders(true);
    plat::TMemoryStream Stream;
    const std::vector<std::pair<int, int>> Sizes = {{40, 30}, {17, 53}};
    std::vector<int64_t> Starts;
    for (const auto& [W, H] : Sizes) {
        Gradient(*IO.GetVLBitmap(), W, H, vl24RGB);
        Starts.push_back(Stream.Position());
        IO.SaveToStreamJpeg(Stream);
        EXPECT_FALSE(IO.AbortRequested);
    }
    const Bytes All(static_cast<const uint8_t*>(Stream.Memory()),
                    static_cast<const uint8_t*>(Stream.Memory()) + Stream.Size());
    for (size_t i = 0; i < Starts.size(); ++i) {
        const size_t At = size_t(Starts[i]);
        const int64_t End = i + 1 < Starts.size() ? Starts[i + 1] : Stream.Size();
        EXPECT_EQ(std::string(All.begin() + long(At), All.begin() + long(At) + 5), std::string("JFIF\0", 5));
        const int32_t Length = int32_t(All[At + 8] | All[At + 9] << 8 | All[At + 10] << 16 | All[At + 11] << 24);
        EXPECT_EQ(Length, End - int64_t(At) - 12);
        EXPECT_EQ(All[At + 12], 0xFF);
        EXPECT_EQ(All[At + 13], 0xD8);
    }
    Stream.SetPosition(0);
    TVelbrinIO Reader(nullptr);
    for (const auto& [W, H] : Sizes) {
        Reader.LoadFromStreamJpeg(Stream);
        EXPECT_FALSE(Reader.AbortRequested);
        EXPECT_EQ(Reader.GetVLBitmap()->GetWidth(), W);
        EXPECT_EQ(Reader.GetVLBitmap()->GetHeight(), H);
    }
    EXPECT_EQ(Stream.Position(), Stream.Size());
}

// Saves the picture of the component to memory and answers the segments written.
jpegtest::Structure SaveAndParse(TVelbrinIO& IO) {
    plat::TMemoryStream Stream;
    IO.SaveToStreamJpeg(Stream);
    EXPECT_FALSE(IO.AbortRequested);
    const auto* M = static_cast<const uint8_t*>(Stream.Memory());
    return jpegtest::Parse(Bytes(M, M + Stream.Size()));
}

int CountIf(const jpegtest::Structure& S, bool (*Test)(const jpegtest::Segment&)) {
    int n = 0;
    for (const auto& Seg : S.Segments) n += Test(Seg);
    return n;
}

// exiftool's reading of the written segments and picture data.
exifref::TReading ReadingOfSaved(const jpegtest::Structure& S, qmtest::TempDir& Tmp) {
    Bytes File{0xFF, 0xD8};
    for (const auto& Seg : S.Segments) {
        const size_t L = Seg.Payload.size() + 2;
        File.insert(File.end(), {0xFF, Seg.Marker, uint8_t(L >> 8), uint8_t(L)});
        File.insert(File.end(), Seg.Payload.begin(), Seg.Payload.end());
    }
    File.insert(File.end(), S.Tail.begin(), S.Tail.end());
    qmtest::WriteFileBytes(Tmp.File("saved.jpg"), File);
    return ReadingOf(Tmp.File("saved.jpg"));
}

TEST(SaveToStreamJpeg, KeptSegmentsFollowTheEditedFields) {
    REQUIRE_FIXTURE(Xmp, "jpeg/xmp");
    REQUIRE_TOOL("exiftool");
    const std::string Source = Xmp + "/BlueSquare.jpg";
    if (!fs::exists(Source)) GTEST_SKIP() << ::qmtest::kSamplesAbsent;
    qmtest::TempDir Tmp;
    auto IsAPP13 = [](const jpegtest::Segment& S) { return S.Marker == 0xED; };

    {  // one IPTC field edited: the Photoshop segment is replaced
        TVelbrinIO IO(nullptr);
        IO.LoadFromFileJpeg(Source);
        TVLIPTCInfoList& IPTC = *IO.Params().IPTC_Info;
        const int32_t Caption = IPTC.IndexOf(2, 120);
        if (Caption >= 0)
            IPTC.SetStrings(Caption, "New caption");
        else
            IPTC.AddStringItem(2, 120, "New caption");
        IPTC.Modified = true;
        const auto S = SaveAndParse(IO);
        EXPECT_EQ(CountIf(S, +IsAPP13), 1);
        EXPECT_EQ(exifref::Get(ReadingOfSaved(S, Tmp), "IPTC:Caption-Abstract").value_or(""), "New caption");
    }
    {  // every IPTC item cleared: the IPTC resource and its digest go, the other resources stay
        TVelbrinIO IO(nullptr);
        IO.LoadFromFileJpeg(Source);
        IO.Params().IPTC_Info->Clear();
        IO.Params().IPTC_Info->Modified = true;
        const auto S = SaveAndParse(IO);
        EXPECT_EQ(CountIf(S, +IsAPP13), 1);
        const exifref::TReading Read = ReadingOfSaved(S, Tmp);
        EXPECT_FALSE(exifref::Get(Read, "IPTC:Keywords"));
        EXPECT_FALSE(exifref::Get(Read, "Photoshop:IPTCDigest"));
        EXPECT_EQ(exifref::Get(Read, "Photoshop:SlicesGroupName").value_or(""), "BlueSquare");
    }
    {  // with EXIF: exactly one EXIF segment, the new one
        TVelbrinIO IO(nullptr);
        IO.LoadFromFileJpeg(Source);
        IO.Params().EXIF_HasEXIF = true;
        IO.Params().EXIF_Artist = "Ana Example";
        const auto S = SaveAndParse(IO);
        EXPECT_EQ(CountIf(S, &jpegtest::IsExif), 1);
        EXPECT_EQ(CountIf(S, &jpegtest::IsXmp), 1);
        EXPECT_EQ(exifref::Get(ReadingOfSaved(S, Tmp), "IFD0:Artist").value_or(""), "Ana Example");
        const TVLMarkerList& List = *IO.Params().JPEG_MarkerList;
        int Exif = 0;
        for (int32_t i = 0; i < List.GetCount(); ++i)
            Exif += List.GetMarkerType(i) == 0xE1 && List.GetMarkerLength(i) >= 6 &&
                    CheckEXIFFromStandardBuffer(List.GetMarkerData(i), List.GetMarkerLength(i));
        EXPECT_EQ(Exif, 1);
    }
}

// The APP13 payloads of a JPEG file, in order.
std::vector<Bytes> App13Of(const std::string& File) {
    return jpegtest::PayloadsOf(jpegtest::Parse(qmtest::ReadFileBytes(File)), 0xED);
}

// A copy of a camera picture to which exiftool gave Keywords keywords and four more image
// resources beside the IPTC one and its digest; with many keywords the resource block is too
// large for one segment and exiftool writes it over two consecutive APP13 segments. With AdobeCM
// an APP13 segment of another program comes before the Photoshop one. Empty when the sample is
// absent.
std::string PhotoshopPicture(qmtest::TempDir& Dir, int Keywords, const Bytes& AdobeCM) {
    std::string File = CameraCopy(Dir, "Canon_40D.jpg");
    if (File.empty()) return File;
    std::string Args;
    for (int n = 1; n <= Keywords; ++n)
        Args += "-IPTC:Keywords+=keyword_" + std::to_string(n) + "_padding_padding_padding\n";
    Args +=
        "-Photoshop:CopyrightFlag=True\n-Photoshop:URL=http://example.com/x\n"
        "-Photoshop:GlobalAngle=30\n-Photoshop:GlobalAltitude=20\n-Photoshop:IPTCDigest=new\n";
    const std::string ArgFile = Dir.File("args.txt");
    qmtest::WriteFileBytes(ArgFile, Bytes(Args.begin(), Args.end()));
    if (qmtest::ExiftoolWrite(File, "-@ " + ShellQuoted(ArgFile)) != 0) return std::string();
    if (AdobeCM.empty()) return File;
    const jpegtest::Structure S = jpegtest::Parse(qmtest::ReadFileBytes(File));
    Bytes Out{0xFF, 0xD8};
    bool Placed = false;
    for (const auto& Seg : S.Segments) {
        if (Seg.Marker == 0xED && !Placed) {
            const Bytes Other = jpegtest::MarkerSegment(0xED, AdobeCM);
            Out.insert(Out.end(), Other.begin(), Other.end());
            Placed = true;
        }
        const Bytes B = jpegtest::MarkerSegment(Seg.Marker, Seg.Payload);
        Out.insert(Out.end(), B.begin(), B.end());
    }
    Out.insert(Out.end(), S.Tail.begin(), S.Tail.end());
    qmtest::WriteFileBytes(File, Out);
    return File;
}

// A save that encodes the picture anew treats the Photoshop resources as the IPTC injection does:
// with a keyword added, exiftool reads every other image resource as before, the keywords with the
// new one and a current digest, and the APP13 segment of another program stays; unedited, the
// APP13 segments are written back byte for byte.
TEST(SaveToFileJpeg, IptcEditKeepsTheOtherPhotoshopResources) {
    REQUIRE_FIXTURE(Dir, "jpeg/camera");
    REQUIRE_TOOL("exiftool");
    const Bytes AdobeCM = {'A', 'd', 'o', 'b', 'e', '_', 'C', 'M', 0, 1, 2, 3, 4};
    struct Case {
        const char* Name;
        int Keywords;
        Bytes Other;       // an APP13 segment of another program before the Photoshop ones
        size_t Photoshop;  // Photoshop segments exiftool writes, and the save
    };
    const Case Cases[] = {
        {"other resources beside the IPTC", 1, {}, 1},
        {"the resource block split over two segments", 2000, {}, 2},
        {"an Adobe_CM segment before the Photoshop one", 1, AdobeCM, 1},
    };
    const std::string Groups = "-Photoshop:all -IPTC:all";
    for (const Case& T : Cases) {
        SCOPED_TRACE(T.Name);
        qmtest::TempDir Tmp;
        const std::string Source = PhotoshopPicture(Tmp, T.Keywords, T.Other);
        if (Source.empty()) GTEST_SKIP() << ::qmtest::kSamplesAbsent;
        const std::vector<Bytes> OldApp13 = App13Of(Source);
        ASSERT_EQ(OldApp13.size(), T.Photoshop + (T.Other.empty() ? 0 : 1)) << "exiftool wrote other segments";
        const qmtest::TExiftoolDump Before = qmtest::ExiftoolDump(Source, Groups);

        {  // unedited: the APP13 segments as they were
            TVelbrinIO IO(nullptr);
            IO.LoadFromFileJpeg(Source);
            IO.SaveToFileJpeg(Tmp.File("same.jpg"));
            ASSERT_FALSE(IO.AbortRequested);
            EXPECT_EQ(App13Of(Tmp.File("same.jpg")), OldApp13);
        }
        TVelbrinIO IO(nullptr);
        IO.LoadFromFileJpeg(Source);
        ASSERT_EQ(IO.Params().IPTC_Info->GetCount(), T.Keywords + 1);  // and the record version
        IO.Params().IPTC_Info->AddStringItem(2, 25, "added");
        IO.Params().IPTC_Info->Modified = true;
        const std::string Saved = Tmp.File("saved.jpg");
        IO.SaveToFileJpeg(Saved);
        ASSERT_FALSE(IO.AbortRequested) << IO.AbortReason();
        const std::vector<Bytes> NewApp13 = App13Of(Saved);
        ASSERT_EQ(NewApp13.size(), OldApp13.size());
        if (!T.Other.empty()) {
            EXPECT_EQ(NewApp13[0], T.Other);
        }

        const qmtest::TExiftoolDump After = qmtest::ExiftoolDump(Saved, Groups);
        EXPECT_EQ(qmtest::DumpDifferences(Before, After),
                  (std::set<std::string>{"IPTC:Keywords", "Photoshop:IPTCDigest"}));
        std::map<std::string, std::string> Read(After.begin(), After.end());
        const std::string Keywords = Read["IPTC:Keywords"];
        EXPECT_GT(Keywords.size(), 7u);
        EXPECT_EQ(Keywords.substr(Keywords.size() - 7), ", added");
        const qmtest::TExiftoolDump Current = qmtest::ExiftoolDump(Saved, "-File:CurrentIPTCDigest");
        ASSERT_EQ(Current.size(), 1u);
        EXPECT_EQ(Read["Photoshop:IPTCDigest"], Current[0].second);
    }
}

// A resource block whose continuation segment was cut short: the reader shows the whole datasets,
// and an edited save refuses with the reason and writes nothing.
TEST(SaveToFileJpeg, IptcEditOverDamagedPhotoshopResourcesIsRefused) {
    REQUIRE_FIXTURE(Dir, "jpeg/camera");
    REQUIRE_TOOL("exiftool");
    qmtest::TempDir Tmp;
    const std::string Source = PhotoshopPicture(Tmp, 2000, {});
    if (Source.empty()) GTEST_SKIP() << ::qmtest::kSamplesAbsent;
    jpegtest::Structure S = jpegtest::Parse(qmtest::ReadFileBytes(Source));
    Bytes Cut{0xFF, 0xD8};
    int App13 = 0;
    for (jpegtest::Segment& Seg : S.Segments) {
        if (Seg.Marker == 0xED && ++App13 == 2) Seg.Payload.resize(5000);
        const Bytes B = jpegtest::MarkerSegment(Seg.Marker, Seg.Payload);
        Cut.insert(Cut.end(), B.begin(), B.end());
    }
    ASSERT_EQ(App13, 2);
    Cut.insert(Cut.end(), S.Tail.begin(), S.Tail.end());
    qmtest::WriteFileBytes(Source, Cut);

    TVelbrinIO IO(nullptr);
    IO.LoadFromFileJpeg(Source);
    ASSERT_GT(IO.Params().IPTC_Info->GetCount(), 1000);
    IO.Params().IPTC_Info->AddStringItem(2, 25, "added");
    IO.Params().IPTC_Info->Modified = true;
    const std::string Saved = Tmp.File("saved.jpg");
    std::string Why;
    try {
        IO.SaveToFileJpeg(Saved);
    } catch (const EVLJpegException& E) {
        Why = E.what();
    }
    EXPECT_NE(Why.find("damaged Photoshop resources"), std::string::npos) << Why;
    EXPECT_FALSE(fs::exists(Saved));
}

TEST(SaveToStreamJpeg, InputFormatsBecome24BitExceptOneBit) {
    REQUIRE_TOOL("djpeg");
    struct Case {
        TVLPixelFormat In, Kept;
    };
    for (const Case& c : {Case{vl16g, vl24RGB}, Case{vl8g, vl24RGB}, Case{vl1g, vl1g}, Case{vl24RGB, vl24RGB}}) {
        SCOPED_TRACE(int(c.In));
        TVelbrinIO IO(nullptr);
        Gradient(*IO.GetVLBitmap(), 21, 13, c.In);
        plat::TMemoryStream Stream;
        IO.SaveToStreamJpeg(Stream);
        EXPECT_FALSE(IO.AbortRequested);
        EXPECT_EQ(IO.GetVLBitmap()->PixelFormat(), c.Kept);
        const auto* M = static_cast<const uint8_t*>(Stream.Memory());
        Bytes Out;
        ASSERT_EQ(qmtest::RunWithInput("djpeg -pnm", Bytes(M, M + Stream.Size()), Out), 0);
        EXPECT_EQ(std::string(Out.begin(), Out.begin() + 2), "P6");  // decoded as colour
    }
}

TEST(SaveToFile, JpegNamesReachTheWriterAndKeepThePermissions) {
    REQUIRE_TOOL("djpeg");
    qmtest::TempDir Tmp;
    const std::string File = Tmp.File("out.jpeg");
    qmtest::WriteFileBytes(File, Bytes{'o', 'l', 'd'});
    ::chmod(File.c_str(), 0640);
    TVelbrinIO IO(nullptr);
    Gradient(*IO.GetVLBitmap(), 32, 24, vl24RGB);
    IO.SaveToFile(File);
    EXPECT_FALSE(IO.AbortRequested);
    EXPECT_EQ(IO.Params().FileName, File);
    struct stat St {};
    ASSERT_EQ(::stat(File.c_str(), &St), 0);
    EXPECT_EQ(St.st_mode & 0777, 0640u);
    std::string Out;
    EXPECT_EQ(qmtest::RunCommand("djpeg -pnm " + ShellQuoted(File) + " | head -c 2", &Out), 0);
    EXPECT_EQ(Out.substr(0, 2), "P6");

    plat::TMemoryStream Stream;
    IO.SaveToStream(Stream, VLFileTypeJPEG);
    EXPECT_FALSE(IO.AbortRequested);
    ASSERT_GT(Stream.Size(), 2);
    EXPECT_EQ(static_cast<const uint8_t*>(Stream.Memory())[0], 0xFF);
}

// What a save that encodes the picture anew may change of exiftool's reading of a camera picture
// whose EXIF block it keeps: the file itself, the fields of the new encoding, the sizes derived
// from them, the JFIF header the writer makes, and the file offset of the thumbnail, which moves
// with the segments before the EXIF block. A new thumbnail adds its length and bytes.
bool ReencodeMayChange(const std::string& Key, bool NewThumbnail) {
    static const std::set<std::string> Allowed = {
        "SourceFile",           "File:ImageWidth",     "File:ImageHeight",     "File:YCbCrSubSampling",
        "File:EncodingProcess", "File:BitsPerSample",  "File:ColorComponents", "JFIF:JFIFVersion",
        "JFIF:ResolutionUnit",  "JFIF:XResolution",    "JFIF:YResolution",     "Composite:ImageSize",
        "Composite:Megapixels", "IFD1:ThumbnailOffset"};
    if (Key.rfind("System:", 0) == 0 || Allowed.count(Key)) return true;
    return NewThumbnail && (Key == "IFD1:ThumbnailLength" || Key == "IFD1:ThumbnailImage");
}

// A save that encodes a camera picture anew edits the EXIF block it kept with the record, as Save
// Changes does: the tags the record does not model, zero values, the interoperability directory
// and the maker note stay, the thumbnail page stays a JPEG one (a new thumbnail keeps the old
// page's resolution), and saving the saved file again changes no byte of the block.
TEST(SaveToFileJpeg, ReencodingKeepsTheCameraExifBlock) {
    REQUIRE_TOOL("exiftool");
    struct TCase {
        const char* Name;
        bool Resize;        // resized to 100 x 68 first, else saved as loaded
        bool NewThumbnail;  // a thumbnail made from the picture replaces the loaded one
        bool MakerNote;     // exiftool reads tags of its maker note
    };
    const TCase Cases[] = {
        {"Canon_40D.jpg", true, false, false},    {"Nikon_D70.jpg", false, false, false},
        {"Pentax_K10D.jpg", true, false, false},  {"Nikon_COOLPIX_P6000_gps.jpg", false, false, true},
        {"Kodak_CX7530.jpg", true, false, false}, {"Canon_PowerShot_S40.jpg", true, true, true},
    };
    qmtest::TempDir Src, Out, Again;
    const auto ExifOf = [](const std::string& File) {
        for (const auto& Seg : jpegtest::Parse(qmtest::ReadFileBytes(File)).Segments)
            if (jpegtest::IsExif(Seg)) return Seg.Payload;
        return Bytes();
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Name);
        const std::string Source = CameraCopy(Src, c.Name);
        if (Source.empty()) GTEST_SKIP() << ::qmtest::kSamplesAbsent;
        TVelbrinIO IO(nullptr);
        IO.LoadFromFile(Source);
        ASSERT_FALSE(IO.AbortRequested);
        if (c.Resize) {
            TVLBitmap Dest(100, 68, vl24RGB);
            _ResampleEx(*IO.GetVLBitmap(), Dest, rfLanczos3);
            IO.GetVLBitmap()->Assign(&Dest);
        }
        if (c.NewThumbnail) IO.Params().UpdateEXIFThumbnail();
        const std::string Saved = Out.File(c.Name);
        IO.SaveToFile(Saved);
        ASSERT_FALSE(IO.AbortRequested);

        // Saved again as it loads: the EXIF block keeps every byte.
        TVelbrinIO Second(nullptr);
        Second.LoadFromFile(Saved);
        Second.SaveToFile(Again.File(c.Name));
        ASSERT_FALSE(Second.AbortRequested);
        EXPECT_FALSE(ExifOf(Saved).empty());
        EXPECT_TRUE(ExifOf(Again.File(c.Name)) == ExifOf(Saved)) << "the second save changed the EXIF block";
    }

    const auto AllBefore = ExiftoolJpegReadings(Src.Path()), AllAfter = ExiftoolJpegReadings(Out.Path());
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(AllBefore.count(c.Name) && AllAfter.count(c.Name));
        const exifref::TReading &Before = AllBefore.at(c.Name), &After = AllAfter.at(c.Name);
        int Notes = 0;
        for (const auto& [Key, Value] : Before) {
            Notes += IsMakerNote(Key);
            if (ReencodeMayChange(Key, c.NewThumbnail)) continue;
            EXPECT_EQ(exifref::Get(After, Key).value_or("(absent)"), Value) << Key;
        }
        EXPECT_EQ(Notes > 0, c.MakerNote);  // the maker note's tags were among those compared
        for (const auto& [Key, Value] : After) {
            if (ReencodeMayChange(Key, c.NewThumbnail)) continue;
            EXPECT_TRUE(Before.count(Key)) << "new " << Key;
        }
        // The thumbnail page is a JPEG one: no strip of an uncompressed picture beside it.
        EXPECT_EQ(exifref::Get(After, "IFD1:Compression").value_or(""), "6");
        EXPECT_TRUE(exifref::Get(After, "IFD1:ThumbnailLength"));
        for (const char* Strip : {"IFD1:StripOffsets", "IFD1:ImageWidth", "IFD1:SubfileType", "IFD1:BitsPerSample"})
            EXPECT_FALSE(exifref::Get(After, Strip)) << Strip;
    }
    // The named losses, and exiftool finds no fault the original did not have.
    const exifref::TReading& Canon = AllAfter.at("Canon_40D.jpg");
    EXPECT_EQ(exifref::Get(Canon, "ExifIFD:ExposureCompensation").value_or(""), "0");
    EXPECT_TRUE(exifref::Get(Canon, "ExifIFD:ComponentsConfiguration"));
    EXPECT_TRUE(exifref::Get(Canon, "InteropIFD:InteropIndex"));
    EXPECT_EQ(exifref::Get(AllAfter.at("Canon_PowerShot_S40.jpg"), "IFD1:XResolution").value_or(""), "180");
    const auto WarnedBefore = qmtest::ExiftoolValidationMessages(Src.Path(), "-ext jpg", "Warning");
    for (const auto& [Name, Found] : qmtest::ExiftoolValidationMessages(Out.Path(), "-ext jpg", "Warning"))
        for (const std::string& Warning : Found)
            EXPECT_TRUE(WarnedBefore.count(Name) && WarnedBefore.at(Name).count(Warning)) << Name << ": " << Warning;

    // A kept block whose first directory lies past its end cannot be edited, and the record read
    // nothing of it: saved unedited it stays as it was; with a field set, a new block holds it.
    // Either save goes through.
    Bytes Damaged = qmtest::ReadFileBytes(Src.File("Canon_40D.jpg"));
    const auto Exif = std::search(Damaged.begin(), Damaged.end(), std::begin("Exif"), std::end("Exif"));
    ASSERT_NE(Exif, Damaged.end());
    std::fill(Exif + 10, Exif + 14, uint8_t(0xF0));  // the offset of the first directory
    qmtest::WriteFileBytes(Src.File("damaged.jpg"), Damaged);
    for (const bool Edited : {false, true}) {
        SCOPED_TRACE(Edited ? "edited" : "unedited");
        TVelbrinIO IO(nullptr);
        IO.LoadFromFile(Src.File("damaged.jpg"));
        ASSERT_TRUE(IO.Params().EXIF_HasEXIF);
        if (Edited) IO.Params().EXIF_Artist = "Ana Example";
        EXPECT_NO_THROW(IO.SaveToFile(Out.File("damaged.jpg")));
        EXPECT_FALSE(IO.AbortRequested);
        if (Edited) {
            TVelbrinIO Saved(nullptr);
            Saved.ParamsFromFile(Out.File("damaged.jpg"));
            EXPECT_EQ(Saved.Params().EXIF_Artist, "Ana Example");
        } else {
            EXPECT_EQ(ExifOf(Out.File("damaged.jpg")), ExifOf(Src.File("damaged.jpg")));
        }
    }
}

// The payload of an EXIF APP1 segment whose only field is the artist.
Bytes ExifWithArtist(const std::string& Artist) {
    TIOParamsVals P(nullptr);
    P.EXIF_HasEXIF = true;
    P.EXIF_Artist = Artist;
    std::unique_ptr<uint8_t[]> Buffer;
    int32_t Length = 0;
    SaveEXIFToStandardBuffer(P, Buffer, Length);
    return Length > 0 ? Bytes(Buffer.get(), Buffer.get() + Length) : Bytes();
}

// A small picture of the library's writer with Blocks as APP1 segments after its JFIF header.
Bytes PictureWithApp1(const std::vector<Bytes>& Blocks) {
    TVelbrinIO IO(nullptr);
    Gradient(*IO.GetVLBitmap(), 24, 16, vl24RGB);
    plat::TMemoryStream Stream;
    IO.SaveToStreamJpeg(Stream);
    const auto* M = static_cast<const uint8_t*>(Stream.Memory());
    const jpegtest::Structure S = jpegtest::Parse(Bytes(M, M + Stream.Size()));
    Bytes Out{0xFF, 0xD8};
    for (size_t i = 0; i < S.Segments.size(); ++i) {
        const Bytes B = jpegtest::MarkerSegment(S.Segments[i].Marker, S.Segments[i].Payload);
        Out.insert(Out.end(), B.begin(), B.end());
        if (i == 0)  // after the JFIF header
            for (const Bytes& Block : Blocks) {
                const Bytes A = jpegtest::MarkerSegment(0xE1, Block);
                Out.insert(Out.end(), A.begin(), A.end());
            }
    }
    Out.insert(Out.end(), S.Tail.begin(), S.Tail.end());
    return Out;
}

std::vector<Bytes> ExifPayloadsOf(const std::string& File) {
    std::vector<Bytes> Found;
    for (const auto& Seg : jpegtest::Parse(qmtest::ReadFileBytes(File)).Segments)
        if (jpegtest::IsExif(Seg)) Found.push_back(Seg.Payload);
    return Found;
}

std::string ArtistReadFrom(const std::string& File) {
    TVelbrinIO IO(nullptr);
    IO.ParamsFromFile(File);
    return IO.Params().EXIF_Artist;
}

// Two EXIF blocks, the first whole or cut (its values run past its segment, exiftool reads the
// second's): an EXIF edit through Save Changes and the injection edits the first and keeps the
// second byte for byte; where the edit would write into what the cut block's entries point at past
// its end, it is refused with that reason, the file byte-identical.
TEST(SaveChangesJpeg, ASecondExifBlockStaysAsItWas) {
    const Bytes Whole = PictureWithApp1({ExifWithArtist("First"), ExifWithArtist("Second")});
    const Bytes Cut = qmtest::ReadFileBytes(qmtest::TestDataPath("jpegwrite/exif-cut-then-a-second-whole-block.jpg"));
    for (const auto& [Name, Original] : {std::pair{"whole", Whole}, std::pair{"cut", Cut}})
        for (const bool Inject : {false, true}) {
            SCOPED_TRACE(std::string(Name) + (Inject ? ", injection" : ", Save Changes"));
            qmtest::TempDir Dir;
            const std::string File = Dir.File("two.jpg");
            qmtest::WriteFileBytes(File, Original);
            const std::vector<Bytes> Before = ExifPayloadsOf(File);
            ASSERT_EQ(Before.size(), 2u);
            TVelbrinIO IO(nullptr);
            IO.ParamsFromFile(File);
            TIOParamsVals Baseline(nullptr);
            Baseline.Assign(IO.Params());
            IO.Params().EXIF_Copyright = "Edited";
            TProgressRec Progress;
            const bool Ok = Inject ? IO.InjectJpegEXIF(File)
                                   : VLJpegInjectMetadataFile(File, Baseline, IO.Params(), true, false, Progress);
            const std::string Why = Inject ? IO.AbortReason() : Progress.AbortReason;
            if (!Ok) {
                EXPECT_EQ(std::string(Name), "cut");
                EXPECT_NE(Why.find("points past the block's end"), std::string::npos) << Why;
                EXPECT_EQ(qmtest::ReadFileBytes(File), Original);
                continue;
            }
            const std::vector<Bytes> After = ExifPayloadsOf(File);
            ASSERT_EQ(After.size(), 2u);
            EXPECT_EQ(After[1], Before[1]);
            TVelbrinIO Back(nullptr);
            Back.ParamsFromFile(File);
            EXPECT_EQ(Back.Params().EXIF_Copyright, "Edited");
        }
}

// A file with two EXIF blocks reads as its first one. A save that encodes it anew edits that block
// and keeps it first, so that the saved file reads the edit; the other block stays as it was,
// behind it. Unedited, both blocks are written back as they were, in their order; so are they by
// the command-line resize, which saves what it read. Both orders of the same two blocks.
TEST(SaveToFileJpeg, TwoExifBlocksTheOneReadIsEditedAndStaysFirst) {
    const Bytes A = ExifWithArtist("A"), Second = ExifWithArtist("Second");
    ASSERT_FALSE(A.empty());
    ASSERT_FALSE(Second.empty());
    struct Case {
        const char* Name;
        const Bytes &First, &Other;
        const char* FirstArtist;
    };
    for (const Case& c : {Case{"A then Second", A, Second, "A"}, Case{"Second then A", Second, A, "Second"}}) {
        SCOPED_TRACE(c.Name);
        qmtest::TempDir Tmp;
        const std::string Source = Tmp.File("two.jpg");
        qmtest::WriteFileBytes(Source, PictureWithApp1({c.First, c.Other}));
        ASSERT_EQ(ArtistReadFrom(Source), c.FirstArtist);

        {  // unedited
            TVelbrinIO IO(nullptr);
            IO.LoadFromFile(Source);
            IO.SaveToFile(Tmp.File("same.jpg"));
            ASSERT_FALSE(IO.AbortRequested) << IO.AbortReason();
            EXPECT_EQ(ExifPayloadsOf(Tmp.File("same.jpg")), (std::vector<Bytes>{c.First, c.Other}));
            EXPECT_EQ(ArtistReadFrom(Tmp.File("same.jpg")), c.FirstArtist);
        }
        TVelbrinIO IO(nullptr);
        IO.LoadFromFile(Source);
        IO.Params().EXIF_Artist = "Edited";
        const std::string Saved = Tmp.File("edited.jpg");
        IO.SaveToFile(Saved);
        ASSERT_FALSE(IO.AbortRequested) << IO.AbortReason();
        EXPECT_EQ(ArtistReadFrom(Saved), "Edited");
        const std::vector<Bytes> Written = ExifPayloadsOf(Saved);
        ASSERT_EQ(Written.size(), 2u);
        EXPECT_EQ(Written[1], c.Other);
        // Saved again as it loads: it still reads the edit.
        TVelbrinIO Again(nullptr);
        Again.LoadFromFile(Saved);
        Again.SaveToFile(Tmp.File("again.jpg"));
        ASSERT_FALSE(Again.AbortRequested) << Again.AbortReason();
        EXPECT_EQ(ExifPayloadsOf(Tmp.File("again.jpg")), Written);

#ifdef QM_QMREAD
        const std::string Resized = Tmp.File("resized.jpg");
        std::string Output;
        ASSERT_EQ(qmtest::RunCommand(std::string(QM_QMREAD) + " resize triangle 12 8 " + ShellQuoted(Source) + " " +
                                         ShellQuoted(Resized) + " 2>&1",
                                     &Output),
                  0)
            << Output;
        EXPECT_EQ(ArtistReadFrom(Resized), c.FirstArtist);
        EXPECT_EQ(ExifPayloadsOf(Resized), (std::vector<Bytes>{c.First, c.Other}));
#endif
    }
}

#ifdef QM_QMREAD
// A resize whose save raises (here into a folder that is a file) ends with the reason and status
// 1, not with an uncaught exception.
TEST(QmreadResize, AFailedSaveEndsWithItsReason) {
    qmtest::TempDir Tmp;
    const std::string Source = Tmp.File("small.jpg");
    qmtest::WriteFileBytes(Source, PictureWithApp1({}));
    qmtest::WriteFileBytes(Tmp.File("notafolder"), Bytes{'x'});
    std::string Output;
    const int Status = qmtest::RunCommand(std::string(QM_QMREAD) + " resize triangle 12 8 " + ShellQuoted(Source) +
                                              " " + ShellQuoted(Tmp.File("notafolder") + "/out.jpg") + " 2>&1",
                                          &Output);
    EXPECT_EQ(Status, 1) << Output;
    EXPECT_NE(Output.find("could not be written: "), std::string::npos) << Output;
    EXPECT_EQ(Output.find("terminate"), std::string::npos) << Output;
}

// `qmread inject` names the library's reason of each file it could not write: a refused
// injection, a file that is no picture.
TEST(QmreadInject, AFileNotWrittenIsNamedWithItsReason) {
    qmtest::TempDir Tmp;
    const std::string Refused = Tmp.File("afcp.jpg"), Text = Tmp.File("text.jpg");
    qmtest::CopyWritable(qmtest::TestDataPath("hostile/jpeg/afcp-trailer-directory-not-where-its-end-says.jpg"),
                         Refused);
    qmtest::WriteFileBytes(Text, Bytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'});
    const Bytes Before = qmtest::ReadFileBytes(Refused);
    std::string Output;
    const int Status = qmtest::RunCommand(
        std::string(QM_QMREAD) + " inject " + ShellQuoted(Refused) + " " + ShellQuoted(Text) + " 2>&1", &Output);
    EXPECT_EQ(Status, 1) << Output;
    EXPECT_NE(Output.find("afcp.jpg could not be written: the edit is refused, since the file ends with an AFCP "
                          "trailer whose directory cannot be read"),
              std::string::npos)
        << Output;
    EXPECT_NE(Output.find("text.jpg could not be written: "), std::string::npos) << Output;
    EXPECT_EQ(qmtest::ReadFileBytes(Refused), Before);
}
#endif

// A save that encodes anew a picture without EXIF block, with EXIF fields set, writes a block that
// holds them and the tags the EXIF standard requires of a JPEG file (those the edit's directories
// need, as Save Changes adds them): exiftool finds no fault in it and reads nothing else new.
// Saved again as it loads, the block keeps its bytes.
TEST(SaveToFileJpeg, NewExifBlockHoldsTheEditAndTheRequiredTags) {
    REQUIRE_TOOL("exiftool");
    const std::set<std::string> Main = {"IFD0:XResolution", "IFD0:YResolution", "IFD0:ResolutionUnit",
                                        "IFD0:YCbCrPositioning", "File:ExifByteOrder"};
    std::set<std::string> Exif = Main;
    Exif.insert({"ExifIFD:ExifVersion", "ExifIFD:ComponentsConfiguration", "ExifIFD:FlashpixVersion",
                 "ExifIFD:ColorSpace", "ExifIFD:ExifImageWidth", "ExifIFD:ExifImageHeight"});
    struct Case {
        const char* Name;
        std::function<void(TIOParamsVals&)> Edit;
        std::set<std::string> Edited;
        const std::set<std::string>& Required;
    };
    const std::vector<Case> Cases = {
        {"artist", [](TIOParamsVals& P) { P.EXIF_Artist = "Ana Example"; }, {"IFD0:Artist"}, Main},
        {"date taken",
         [](TIOParamsVals& P) { P.EXIF_DateTimeOriginal = "2024:05:06 07:08:09"; },
         {"ExifIFD:DateTimeOriginal"},
         Exif},
    };
    qmtest::TempDir Tmp;
    const std::string Plain = Tmp.File("plain.jpg");
    qmtest::WriteFileBytes(Plain, PictureWithApp1({}));
    ASSERT_TRUE(ExifPayloadsOf(Plain).empty());
    const qmtest::TExiftoolDump Before = qmtest::ExiftoolStoredTags(Plain);
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Name);
        TVelbrinIO IO(nullptr);
        IO.LoadFromFile(Plain);
        ASSERT_FALSE(IO.Params().EXIF_HasEXIF);
        IO.Params().EXIF_HasEXIF = true;
        c.Edit(IO.Params());
        const std::string Saved = Tmp.File(std::string(c.Name) + ".jpg");
        IO.SaveToFile(Saved);
        ASSERT_FALSE(IO.AbortRequested) << IO.AbortReason();
        ASSERT_EQ(ExifPayloadsOf(Saved).size(), 1u);

        std::set<std::string> Want = c.Edited;
        Want.insert(c.Required.begin(), c.Required.end());
        EXPECT_EQ(qmtest::DumpDifferences(Before, qmtest::ExiftoolStoredTags(Saved)), Want);
        const auto Messages = qmtest::ExiftoolValidation(Saved);
        EXPECT_TRUE(Messages.empty()) << (Messages.empty() ? "" : Messages.begin()->second.front());

        TVelbrinIO Again(nullptr);
        Again.LoadFromFile(Saved);
        Again.SaveToFile(Tmp.File("again.jpg"));
        ASSERT_FALSE(Again.AbortRequested) << Again.AbortReason();
        EXPECT_EQ(ExifPayloadsOf(Tmp.File("again.jpg")), ExifPayloadsOf(Saved));
    }
}

// --- multi-picture files ---------------------------------------------------------------------------

void PutLE32(Bytes& B, size_t At, size_t V) {
    for (int k = 0; k < 4; ++k) B[At + size_t(k)] = uint8_t(V >> (8 * k));
}

// A camera picture with a second JPEG appended after it and a multi-picture index (an MPF APP2
// segment: a TIFF structure whose MP entries give each picture's length and its offset from that
// structure's header) right before or right after its EXIF segment, as cameras write them.
Bytes MultiPicture(const Bytes& Main, const Bytes& Appended, bool IndexBeforeExif) {
    // "MPF", a zero byte, the header, one directory of three entries (version, number of pictures,
    // the MP entries), no next directory, then the two entries of 16 bytes.
    Bytes Mpf = {'M', 'P', 'F', 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 3, 0};
    const Bytes Entries[3] = {{0x00, 0xB0, 7, 0, 4, 0, 0, 0, '0', '1', '0', '0'},
                              {0x01, 0xB0, 4, 0, 1, 0, 0, 0, 2, 0, 0, 0},
                              {0x02, 0xB0, 7, 0, 32, 0, 0, 0, 50, 0, 0, 0}};
    for (const Bytes& E : Entries) Mpf.insert(Mpf.end(), E.begin(), E.end());
    Mpf.insert(Mpf.end(), 4 + 32, 0);
    const size_t Table = 4 + 50;
    Mpf[Table + 3] = 0x20, Mpf[Table + 2] = 0x03;            // the main picture: a baseline primary picture
    Mpf[Table + 16 + 2] = 0x01, Mpf[Table + 16 + 0] = 0x02;  // the second one: a large preview

    const jpegtest::Structure S = jpegtest::Parse(Main);
    Bytes Out = {0xFF, 0xD8};
    size_t Index = 0;  // where the index segment's payload starts
    const auto PutIndex = [&] {
        const Bytes M = jpegtest::MarkerSegment(0xE2, Mpf);
        Index = Out.size() + 4;
        Out.insert(Out.end(), M.begin(), M.end());
    };
    for (const jpegtest::Segment& Seg : S.Segments) {
        const bool Exif = jpegtest::IsExif(Seg);
        if (Exif && IndexBeforeExif) PutIndex();
        const Bytes M = jpegtest::MarkerSegment(Seg.Marker, Seg.Payload);
        Out.insert(Out.end(), M.begin(), M.end());
        if (Exif && !IndexBeforeExif) PutIndex();
    }
    Out.insert(Out.end(), S.Tail.begin(), S.Tail.end());
    const size_t Header = Index + 4;
    PutLE32(Out, Index + Table + 4, Out.size());
    PutLE32(Out, Index + Table + 16 + 4, Appended.size());
    PutLE32(Out, Index + Table + 16 + 8, Out.size() - Header);
    Out.insert(Out.end(), Appended.begin(), Appended.end());
    return Out;
}

// A camera picture with a second picture appended and indexed, the index before or after the EXIF
// segment, saved through Save Changes (IPTC, EXIF, both), the library's injections and the
// re-encoding save: exiftool finds the appended picture byte for byte, or, after the re-encoding
// save, which does not write it, neither the picture nor an index pointing at it.
TEST(JpegSave, MultiPictureFilesKeepTheirAppendedPictures) {
    REQUIRE_FIXTURE(Camera, "jpeg/camera/Canon_40D.jpg");
    REQUIRE_FIXTURE(Second, "jpeg/camera/Kodak_CX7530.jpg");
    REQUIRE_TOOL("exiftool");
    const Bytes Main = qmtest::ReadFileBytes(Camera), Appended = qmtest::ReadFileBytes(Second);
    enum class Save { Iptc, Exif, Both, InjectIptc, InjectExif, Reencode };
    const struct {
        const char* Name;
        Save How;
    } Saves[] = {{"Save Changes, IPTC", Save::Iptc},   {"Save Changes, EXIF", Save::Exif},
                 {"Save Changes, both", Save::Both},   {"IPTC injection", Save::InjectIptc},
                 {"EXIF injection", Save::InjectExif}, {"re-encoding save", Save::Reencode}};
    for (const bool Before : {true, false}) {
        for (const auto& S : Saves) {
            SCOPED_TRACE(std::string(S.Name) + (Before ? ", index before the EXIF" : ", index after the EXIF"));
            qmtest::TempDir Dir;
            const std::string File = Dir.File("mp.jpg");
            qmtest::WriteFileBytes(File, MultiPicture(Main, Appended, Before));
            ASSERT_EQ(qmtest::ExiftoolBinary(File, "MPImage2:PreviewImage"), Appended) << "the index as built";

            TVelbrinIO IO(nullptr);
            IO.ParamsFromFile(File);
            TIOParamsVals Baseline(nullptr), Params(nullptr);
            Baseline.Assign(IO.Params());
            Params.Assign(Baseline);
            const bool Iptc = S.How == Save::Iptc || S.How == Save::Both || S.How == Save::InjectIptc;
            const bool Exif = S.How == Save::Exif || S.How == Save::Both || S.How == Save::InjectExif;
            // A caption new to the file and an artist longer than the camera's: both segments grow.
            if (Iptc) Params.IPTC_Info->AddStringItem(2, 120, "A caption the file did not have");
            if (Exif || S.How == Save::Reencode) Params.EXIF_Artist = "An artist whose name is rather long";
            bool Ok = false;
            switch (S.How) {
                case Save::Iptc:
                case Save::Exif:
                case Save::Both: {
                    TProgressRec Progress;
                    Ok = VLJpegInjectMetadataFile(File, Baseline, Params, Exif, Iptc, Progress);
                    EXPECT_TRUE(Ok) << Progress.AbortReason;
                    break;
                }
                case Save::InjectIptc:
                case Save::InjectExif:
                    IO.Params().Assign(Params);
                    Ok = Iptc ? IO.InjectJpegIPTC(File) : IO.InjectJpegEXIF(File);
                    EXPECT_TRUE(Ok) << IO.AbortReason();
                    break;
                case Save::Reencode:
                    IO.LoadFromFile(File);
                    IO.Params().EXIF_Artist = Params.EXIF_Artist;
                    IO.SaveToFile(Dir.File("saved.jpg"));
                    Ok = !IO.AbortRequested;
                    break;
            }
            ASSERT_TRUE(Ok);
            if (S.How == Save::Reencode) {
                const std::string Saved = Dir.File("saved.jpg");
                EXPECT_EQ(qmtest::ExiftoolValues(Saved, "-MPF:all"), "");
                EXPECT_TRUE(qmtest::ExiftoolBinary(Saved, "MPImage2:PreviewImage").empty());
                EXPECT_EQ(qmtest::ExiftoolValues(Saved, "-Artist"), Params.EXIF_Artist);
                continue;
            }
            EXPECT_EQ(qmtest::ExiftoolBinary(File, "MPImage2:PreviewImage"), Appended);
            // the main picture's length in the index follows the header
            const size_t MainLength = qmtest::ReadFileBytes(File).size() - Appended.size();
            EXPECT_EQ(qmtest::ExiftoolValues(File, "-a -n -MPImageLength"),
                      std::to_string(MainLength) + "\n" + std::to_string(Appended.size()));
            if (Iptc) {
                EXPECT_EQ(qmtest::ExiftoolValues(File, "-IPTC:Caption-Abstract"), "A caption the file did not have");
            }
            if (Exif) {
                EXPECT_EQ(qmtest::ExiftoolValues(File, "-Artist"), Params.EXIF_Artist);
            }
            // saved again with a longer caption: the picture is found again
            TVelbrinIO Again(nullptr);
            Again.ParamsFromFile(File);
            Again.Params().IPTC_Info->AddStringItem(2, 120, "A second caption, longer than the first one was");
            ASSERT_TRUE(Again.InjectJpegIPTC(File)) << Again.AbortReason();
            EXPECT_EQ(qmtest::ExiftoolBinary(File, "MPImage2:PreviewImage"), Appended);
        }
    }
    // An index whose structure cannot be read (its byte order mark damaged): an edit that would
    // move the appended picture is refused, and the file stays as it was.
    qmtest::TempDir Dir;
    const std::string File = Dir.File("damaged-index.jpg");
    Bytes Damaged = MultiPicture(Main, Appended, false);
    const Bytes Mark = {'M', 'P', 'F', 0, 'I', 'I'};
    const auto At = std::search(Damaged.begin(), Damaged.end(), Mark.begin(), Mark.end());
    ASSERT_NE(At, Damaged.end());
    At[4] = 'X';
    qmtest::WriteFileBytes(File, Damaged);
    TVelbrinIO IO(nullptr);
    IO.ParamsFromFile(File);
    IO.Params().IPTC_Info->AddStringItem(2, 120, "A caption the file did not have");
    EXPECT_FALSE(IO.InjectJpegIPTC(File));
    EXPECT_EQ(IO.AbortReason(),
              "the edit is refused, since the multi-picture index (MPF) cannot be read, so the pictures after the main "
              "one would lose their place");
    EXPECT_EQ(qmtest::ReadFileBytes(File), Damaged);
}

}  // namespace

namespace {

// The fields the library reads from a file, and its EXIF blocks.
struct TExifRead {
    std::string Artist, Software, Make;
    int32_t SensingMethod = 0;
};
TExifRead ExifReadFrom(const std::string& File) {
    TVelbrinIO IO(nullptr);
    IO.ParamsFromFile(File);
    const TIOParamsVals& P = IO.Params();
    return {P.EXIF_Artist, P.EXIF_Software, P.EXIF_Make, P.EXIF_SensingMethod};
}

}  // namespace

// Damaged EXIF blocks from the fuzzing of the saves (tests/data/hostile/jpeg) through the
// re-encoding save: unedited, the EXIF blocks are written back as they were (a damaged first block
// before a valid one included, whose fields exiftool reads); with the artist edited, the saved file
// reads the edit and exiftool still reads the fields of the blocks the edit did not touch, or the
// save is refused with its reason.
TEST(SaveToFileJpeg, DamagedExifBlocksKeepTheirFieldsOrTheEditIsRefused) {
    REQUIRE_TOOL("exiftool");
    const char* const Files[] = {"damaged-exif-then-valid-exif-reencode-loses-fields.jpg",
                                 "fuzz-reencode-damaged-exif-artist-not-read-back.jpg",
                                 "exif-entry-unknown-type-sensingmethod-changes.jpg"};
    qmtest::TempDir Tmp;
    for (const char* Name : Files) {
        SCOPED_TRACE(Name);
        const std::string Source = Tmp.File(Name);
        qmtest::CopyWritable(qmtest::TestDataPath(std::string("hostile/jpeg/") + Name), Source);
        const std::vector<Bytes> Blocks = ExifPayloadsOf(Source);
        const TExifRead Read = ExifReadFrom(Source);
        // The fields File holds after a save: Artist as given, the others as read from the source.
        const auto ExpectFields = [&Read](const std::string& File, const std::string& Artist) {
            const TExifRead Back = ExifReadFrom(File);
            EXPECT_EQ(Back.Artist, Artist);
            EXPECT_EQ(Back.Software, Read.Software);
            EXPECT_EQ(Back.Make, Read.Make);
            EXPECT_EQ(Back.SensingMethod, Read.SensingMethod);
        };
        const std::string Tags = "-IFD0:Artist -IFD0:Software -IFD0:Make -ExifIFD:SensingMethod";
        const std::string ToolRead = qmtest::ExiftoolValues(Source, Tags);
        for (const bool Edited : {false, true}) {
            SCOPED_TRACE(Edited ? "edited" : "unedited");
            TVelbrinIO IO(nullptr);
            IO.LoadFromFile(Source);
            ASSERT_FALSE(IO.AbortRequested) << IO.AbortReason();
            if (Edited) IO.Params().EXIF_Artist = "Edited";
            const std::string Saved = Tmp.File(std::string(Edited ? "edited-" : "same-") + Name);
            std::string Why;
            try {
                IO.SaveToFile(Saved);
                if (IO.AbortRequested) Why = IO.AbortReason().empty() ? "refused" : IO.AbortReason();
            } catch (const std::exception& E) {
                Why = E.what();
            }
            if (!Edited) {
                ASSERT_EQ(Why, "");
                // The parse here stops at stray bytes between segments, which the save does not
                // write: the saved file's first blocks are the ones read here, byte for byte.
                const std::vector<Bytes> SavedBlocks = ExifPayloadsOf(Saved);
                ASSERT_GE(SavedBlocks.size(), Blocks.size());
                EXPECT_TRUE(std::equal(Blocks.begin(), Blocks.end(), SavedBlocks.begin()));
                EXPECT_EQ(qmtest::ExiftoolValues(Saved, Tags), ToolRead);
                ExpectFields(Saved, Read.Artist);
                continue;
            }
            if (!Why.empty()) {
                EXPECT_NE(Why.find("EXIF"), std::string::npos) << Why;
                continue;
            }
            ExpectFields(Saved, "Edited");
        }
        // The same edit injected: saved reading the edit and the other fields as before, or refused
        // with the file as it was.
        const std::string Injected = Tmp.File(std::string("injected-") + Name);
        qmtest::CopyWritable(Source, Injected);
        TVelbrinIO IO(nullptr);
        IO.ParamsFromFile(Injected);
        IO.Params().EXIF_Artist = "Edited";
        if (!IO.InjectJpegEXIF(Injected)) {
            EXPECT_FALSE(IO.AbortReason().empty());
            EXPECT_EQ(qmtest::ReadFileBytes(Injected), qmtest::ReadFileBytes(Source));
            continue;
        }
        ExpectFields(Injected, "Edited");
    }
}

// A damaged EXIF block (its first directory cut short) before the camera's block, which says 180
// dots per inch: the tabs read the camera's block (its make and resolution), the re-encoding save
// writes it with the camera's resolution, and an edit of the artist through the injection and the
// re-encoding save is written into it; exiftool reads the make and 180 dpi throughout.
TEST(SaveToFileJpeg, ACameraBlockAfterADamagedOneIsReadAndEdited) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("exiftool");
    qmtest::TempDir Tmp;
    const std::string Camera = Tmp.File("camera.jpg");
    ASSERT_EQ(qmtest::RunCommand("convert -size 24x16 gradient:red-blue " + ShellQuoted(Camera)), 0);
    ASSERT_EQ(qmtest::ExiftoolWrite(Camera,
                                    "-JFIF:all= -EXIF:Make=Camera -EXIF:XResolution=180 "
                                    "-EXIF:YResolution=180 -EXIF:ResolutionUnit=inches"),
              0);
    Bytes Data = qmtest::ReadFileBytes(Camera);
    ASSERT_GT(Data.size(), 2u);
    const Bytes Damaged = {0xFF, 0xE1, 0, 17, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0};
    Data.insert(Data.begin() + 2, Damaged.begin(), Damaged.end());
    const std::string Source = Tmp.File("damaged-first.jpg");
    qmtest::WriteFileBytes(Source, Data);
    const auto ExpectCamera = [](const std::string& File, const std::string& Artist) {
        TVelbrinIO IO(nullptr);
        IO.ParamsFromFile(File);
        EXPECT_EQ(IO.Params().EXIF_Make, "Camera");
        EXPECT_EQ(IO.Params().EXIF_Artist, Artist);
        EXPECT_EQ(IO.Params().DpiX, 180);
        EXPECT_EQ(qmtest::ExiftoolValues(File, "-IFD0:Make -IFD0:XResolution -IFD0:YResolution"), "Camera\n180\n180");
    };
    ExpectCamera(Source, "");
    for (const bool Edited : {false, true}) {
        SCOPED_TRACE(Edited ? "artist edited" : "unedited");
        const std::string Saved = Tmp.File(Edited ? "edited.jpg" : "same.jpg");
        TVelbrinIO IO(nullptr);
        IO.LoadFromFile(Source);
        ASSERT_FALSE(IO.AbortRequested) << IO.AbortReason();
        if (Edited) IO.Params().EXIF_Artist = "Edited";
        IO.SaveToFile(Saved);
        ASSERT_FALSE(IO.AbortRequested) << IO.AbortReason();
        ExpectCamera(Saved, Edited ? "Edited" : "");
    }
    const std::string Injected = Tmp.File("injected.jpg");
    qmtest::CopyWritable(Source, Injected);
    for (int Save = 0; Save < 2; ++Save) {
        TVelbrinIO IO(nullptr);
        IO.ParamsFromFile(Injected);
        IO.Params().EXIF_Artist = "Edited";
        ASSERT_TRUE(IO.InjectJpegEXIF(Injected)) << IO.AbortReason();
        ExpectCamera(Injected, "Edited");
    }
}

namespace {

// A trailer as some phones append after the picture: a data block (a type, the length of its
// name, the name, the value: the capture time in milliseconds), then a directory ("SEFH", a
// version, the number of blocks and for each a type, its distance back from the directory and its
// length), the directory's length and "SEFT" last, so that it is found from the end of the file.
Bytes PhoneTrailer() {
    const auto Put32 = [](Bytes& B, uint32_t V) {
        for (int k = 0; k < 4; ++k) B.push_back(uint8_t(V >> (8 * k)));
    };
    const std::string Name = "Image_UTC_Data", Value = "1234567890123";
    Bytes Block = {0, 0, 0x01, 0x0A};
    Put32(Block, uint32_t(Name.size()));
    Block.insert(Block.end(), Name.begin(), Name.end());
    Block.insert(Block.end(), Value.begin(), Value.end());
    Bytes Directory = {'S', 'E', 'F', 'H'};
    Put32(Directory, 106);
    Put32(Directory, 1);
    Directory.insert(Directory.end(), {0, 0, 0x01, 0x0A});
    Put32(Directory, uint32_t(Block.size()));  // the block lies right before the directory
    Put32(Directory, uint32_t(Block.size()));
    Bytes Trailer = Block;
    Trailer.insert(Trailer.end(), Directory.begin(), Directory.end());
    Put32(Trailer, uint32_t(Directory.size()));
    Trailer.insert(Trailer.end(), {'S', 'E', 'F', 'T'});
    return Trailer;
}

// What a re-encoding save changes besides the edit: the picture's coding and the XMP it writes.
bool ChangedByReencoding(const std::string& Key) {
    return Key.rfind("File:", 0) == 0 || Key.rfind("JFIF:", 0) == 0 || Key.rfind("XMP", 0) == 0 ||
           Key.rfind("Composite:", 0) == 0 || Key.rfind("APP14:", 0) == 0;
}

bool EndsWith(const Bytes& File, const Bytes& Tail) {
    return File.size() >= Tail.size() && std::equal(Tail.begin(), Tail.end(), File.end() - long(Tail.size()));
}

}  // namespace

// --- layouts other writers make ------------------------------------------------------------------

namespace {

// Text (UTF-8) in UTF-16 or UTF-32 of either byte order, a byte-order mark leading it.
std::string EncodedText(const std::string& Utf8, size_t Unit, bool Little) {
    std::u32string Chars = U"\uFEFF";
    for (size_t i = 0; i < Utf8.size();) {
        const auto b = uint8_t(Utf8[i]);
        const size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t C = n == 1 ? b : b & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) C = C << 6 | (uint8_t(Utf8[i + k]) & 0x3F);
        Chars += C;
        i += n;
    }
    std::string Out;
    for (const char32_t C : Chars)
        for (size_t k = 0; k < Unit; ++k) Out += char(uint8_t(C >> (8 * (Little ? k : Unit - 1 - k))));
    return Out;
}

// An XMP packet (UTF-8) holding the counterparts of the edits below (dc:description, dc:rights),
// other properties, More (attributes of the description: properties of the camera namespace, say)
// and Elements (a container directory, say), padded.
std::string XmpPacket(const std::string& More = "", const std::string& Elements = "") {
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
           "xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
           "xmlns:GCamera=\"http://ns.google.com/photos/1.0/camera/\" xmlns:hdrgm=\"http://ns.adobe.com/hdr-gain-map/1.0/\" "
           "xmlns:Container=\"http://ns.google.com/photos/1.0/container/\" "
           "xmlns:Item=\"http://ns.google.com/photos/1.0/container/item/\" "
           "photoshop:City=\"Lyon\" xmp:Rating=\"3\"" +
           More +
           ">\n<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">Old caption</rdf:li></rdf:Alt></dc:description>\n"
           "<dc:rights><rdf:Alt><rdf:li xml:lang=\"x-default\">Old rights</rdf:li></rdf:Alt></dc:rights>\n"
           "<dc:subject><rdf:Bag><rdf:li>one</rdf:li><rdf:li>two</rdf:li></rdf:Bag></dc:subject>\n" +
           Elements + "</rdf:Description></rdf:RDF></x:xmpmeta>\n" + std::string(200, ' ') + "\n<?xpacket end=\"w\"?>";
}

// The container directory of a picture and what follows it (Item: the item after the primary one).
std::string ContainerDirectory(const std::string& Item) {
    return "<Container:Directory><rdf:Seq><rdf:li rdf:parseType=\"Resource\"><Container:Item "
           "Item:Mime=\"image/jpeg\" Item:Semantic=\"Primary\"/></rdf:li><rdf:li rdf:parseType=\"Resource\">" +
           Item + "</rdf:li></rdf:Seq></Container:Directory>\n";
}

// Main with its XMP segment (one is added after its EXIF segment when it has none) holding Packet.
Bytes WithXmp(const Bytes& Main, const std::string& Packet) {
    const jpegtest::Structure S = jpegtest::Parse(Main);
    Bytes Payload(VLXMPIdentifier, VLXMPIdentifier + VLXMPIdentifierLength);
    Payload.insert(Payload.end(), Packet.begin(), Packet.end());
    const auto IsXmp = [](const jpegtest::Segment& Seg) {
        return Seg.Marker == 0xE1 && Seg.Payload.size() > size_t(VLXMPIdentifierLength) &&
               std::equal(Seg.Payload.begin(), Seg.Payload.begin() + VLXMPIdentifierLength, VLXMPIdentifier);
    };
    const bool HasXmp = std::any_of(S.Segments.begin(), S.Segments.end(), IsXmp);
    Bytes Out = {0xFF, 0xD8};
    for (const jpegtest::Segment& Seg : S.Segments) {
        const Bytes M = jpegtest::MarkerSegment(Seg.Marker, IsXmp(Seg) ? Payload : Seg.Payload);
        Out.insert(Out.end(), M.begin(), M.end());
        if (!HasXmp && jpegtest::IsExif(Seg)) {
            const Bytes X = jpegtest::MarkerSegment(0xE1, Payload);
            Out.insert(Out.end(), X.begin(), X.end());
        }
    }
    Out.insert(Out.end(), S.Tail.begin(), S.Tail.end());
    return Out;
}

// The bytes of a short video as a motion photo appends it after its picture.
Bytes MotionVideo() {
    Bytes Video = {0, 0, 0, 0x18, 'f', 't', 'y', 'p', 'm', 'p', '4', '2',
                   0, 0, 0, 0,    'i', 's', 'o', 'm', 'm', 'p', '4', '2'};
    Video.insert(Video.end(), {0, 0, 0, 0x28, 'm', 'd', 'a', 't'});
    for (int i = 0; i < 32; ++i) Video.push_back(uint8_t(i * 37));
    return Video;
}

// A layout the saves are checked on: the file, and what each save must keep of it.
enum class TLayoutGroup : uint8_t { Trailers, XmpEncodings, Blocks, Texts, Located, Segments };

struct TLayout {
    TLayoutGroup Group;
    std::string Name;
    Bytes File;
    Bytes Trailer;                 // the bytes that end the file after every save (empty: no check)
    bool IptcRefused = false;      // IPTC edits are refused with a reason, the file byte-identical
    bool XmpCounterparts = false;  // its XMP packet holds dc:description and dc:rights
    // Values exiftool reads after every save ("Group:Tag", value; an empty value: no such tag),
    // and after the re-encoding save (which writes no picture an index locates).
    std::vector<std::pair<std::string, std::string>> Kept, KeptByReencoding;
    std::string Description;  // the image description the library reads before and after every save
    // The captions the two IPTC edits write (none: those of the EXIF edits), the character set
    // exiftool reads the IPTC data in after them (empty: none declared), and a word of the reason
    // an IPTC edit is refused.
    std::vector<std::string> Captions = {};
    std::string Charset = {};
    std::string RefusedBecause = "trailer";
    // The trailer holds IPTC data that IPTC edits edit: every caption exiftool reads is the one
    // written, Trailer ends the file only after the other saves, TrailerTail after every save.
    bool TrailerIptc = false;
    Bytes TrailerTail = {};
    // Binary values exiftool reads (-b) the same after each kind of save, done twice; a save to another file keeps
    // them or drops them, but points at nothing else.
    std::vector<std::string> Binaries = {};
    // Bytes that stay at their offset from the TIFF header of the EXIF block after every save.
    std::vector<std::pair<uint32_t, Bytes>> Located = {};
    bool ExiftoolSkipsIfd0 = false;  // exiftool reads no entry of IFD0: the edit is read by the library
};

// FotoStation records as a cataloguing tool appends them: each its data, then its number, its size
// with the footer's 10 bytes and the signature A1 B2 C3 D4.
Bytes FotoStationRecord(uint16_t Number, const Bytes& Data) {
    Bytes B = Data;
    const size_t Size = Data.size() + 10;
    B.insert(B.end(), {uint8_t(Number >> 8), uint8_t(Number & 0xFF), uint8_t(Size >> 24), uint8_t(Size >> 16),
                       uint8_t(Size >> 8), uint8_t(Size & 0xFF), 0xA1, 0xB2, 0xC3, 0xD4});
    return B;
}

// An IIM block of record 2 datasets (number, text), without a record version.
Bytes IimBlock(const std::vector<std::pair<uint8_t, std::string>>& Datasets) {
    Bytes B;
    for (const auto& [Number, Text] : Datasets) {
        B.insert(B.end(), {0x1C, 0x02, Number, uint8_t(Text.size() >> 8), uint8_t(Text.size() & 0xFF)});
        B.insert(B.end(), Text.begin(), Text.end());
    }
    return B;
}

// A trailer of Size bytes of binary data (a linear sequence) holding Inside at its middle.
Bytes BinaryTrailer(size_t Size, const Bytes& Inside) {
    Bytes B;
    uint32_t X = 12345;
    for (size_t i = 0; i < Size; ++i) {
        X = X * 1103515245u + 12345u;
        B.push_back(uint8_t(X >> 16));
    }
    std::copy(Inside.begin(), Inside.end(), B.begin() + long(Size / 2));
    return B;
}

// Main with its height left to a DNL segment after its first scan: 0 in its frame header.
Bytes WithDnl(const Bytes& Main) {
    const jpegtest::Structure S = jpegtest::Parse(Main);
    Bytes Out = {0xFF, 0xD8};
    uint16_t Height = 0;
    for (jpegtest::Segment Seg : S.Segments) {
        if (Seg.Marker >= 0xC0 && Seg.Marker <= 0xC2) {
            Height = uint16_t(Seg.Payload[1] << 8 | Seg.Payload[2]);
            Seg.Payload[1] = Seg.Payload[2] = 0;
        }
        const Bytes M = jpegtest::MarkerSegment(Seg.Marker, Seg.Payload);
        Out.insert(Out.end(), M.begin(), M.end());
    }
    Bytes Tail = S.Tail;
    size_t End = 2;
    while (End + 1 < Tail.size() && !(Tail[End] == 0xFF && Tail[End + 1] == 0xD9)) ++End;
    Tail.insert(Tail.begin() + long(End), {0xFF, 0xDC, 0, 4, uint8_t(Height >> 8), uint8_t(Height & 0xFF)});
    Out.insert(Out.end(), Tail.begin(), Tail.end());
    return Out;
}

// --- EXIF blocks whose entries locate data the editor does not read -------------------------------

using tifftest::TiffBuilder;

uint32_t GetLE32(const Bytes& B, size_t At) {
    return uint32_t(B[At] | B[At + 1] << 8 | B[At + 2] << 16 | uint32_t(B[At + 3]) << 24);
}

struct TBuiltExif {
    Bytes Tiff;           // the structure (little endian)
    uint32_t NoteAt = 0;  // where the maker note lies in it
};

// IFD0 (Entries, in tag order, and the EXIF pointer), a thumbnail page holding Thumbnail, the EXIF
// directory (ExposureTime, Note as the maker note, of NoteCount bytes when given), then the
// thumbnail's data.
TBuiltExif BuildExif(std::vector<tifftest::Entry> Entries, const Bytes& Note, const Bytes& Thumbnail,
                     uint32_t NoteCount = 0) {
    TiffBuilder T(true);
    Entries.push_back(T.Longs(0x8769, {0}));
    std::stable_sort(Entries.begin(), Entries.end(), [](const auto& A, const auto& B) { return A.Tag < B.Tag; });
    const size_t Pointer = size_t(
        std::find_if(Entries.begin(), Entries.end(), [](const auto& E) { return E.Tag == 0x8769; }) - Entries.begin());
    const uint32_t Main = T.AddIFD(Entries);
    const uint32_t Thumb =
        T.AddIFD({T.Shorts(259, {6}), T.Longs(513, {0}), T.Longs(514, {uint32_t(Thumbnail.size())})});
    const uint32_t Exif = T.AddIFD({T.Rationals(33434, {{1, 50}}), TiffBuilder::Bytes(37500, Note, 7)});
    T.Set32(T.Data(), T.NextField(1), 0);
    T.Set32(T.Data(), Main + 2 + 12 * Pointer + 8, Exif);
    if (NoteCount != 0) T.Set32(T.Data(), Exif + 2 + 12 + 4, NoteCount);
    T.Set32(T.Data(), Thumb + 2 + 12 + 8, uint32_t(T.Data().size()));
    T.Data().insert(T.Data().end(), Thumbnail.begin(), Thumbnail.end());
    return {T.Data(), GetLE32(T.Data(), Exif + 2 + 12 + 8)};
}

// Main with its EXIF segment holding the structure Tiff.
Bytes WithExifStructure(const Bytes& Main, const Bytes& Tiff) {
    Bytes Payload = {'E', 'x', 'i', 'f', 0, 0};
    Payload.insert(Payload.end(), Tiff.begin(), Tiff.end());
    const jpegtest::Structure S = jpegtest::Parse(Main);
    Bytes Out = {0xFF, 0xD8};
    for (const jpegtest::Segment& Seg : S.Segments) {
        const Bytes M = jpegtest::MarkerSegment(Seg.Marker, jpegtest::IsExif(Seg) ? Payload : Seg.Payload);
        Out.insert(Out.end(), M.begin(), M.end());
    }
    Out.insert(Out.end(), S.Tail.begin(), S.Tail.end());
    return Out;
}

// Where the TIFF header of the first EXIF segment of File lies.
size_t ExifHeaderOf(const Bytes& File) {
    const Bytes Exif = {'E', 'x', 'i', 'f', 0, 0};
    return size_t(std::search(File.begin(), File.end(), Exif.begin(), Exif.end()) - File.begin()) + 6;
}

// A bare maker-note directory (little endian) of the entries {tag, type, count, value field} and
// the next link, then More.
Bytes NoteDirectory(const std::vector<std::array<uint32_t, 4>>& Entries, const Bytes& More = {}) {
    Bytes Out;
    TiffBuilder T(true);
    T.Put16(Out, uint16_t(Entries.size()));
    for (const auto& E : Entries) {
        T.Put16(Out, uint16_t(E[0]));
        T.Put16(Out, uint16_t(E[1]));
        T.Put32(Out, E[2]);
        T.Put32(Out, E[3]);
    }
    T.Put32(Out, 0);
    Out.insert(Out.end(), More.begin(), More.end());
    return Out;
}

// Layouts whose entries locate data the editor does not read: a preview a maker note locates by an
// absolute offset inside the APP1 segment but outside the note; a private directory named by an
// IFD0 entry of type LONG; a preview a maker note locates in the trailer by an offset from the
// TIFF header; a maker-note value that runs 4 bytes past the note's declared end into a gap
// before the thumbnail; ImageDescription of a type no TIFF structure defines whose low byte is
// ASCII's.
void AddLocatedLayouts(std::vector<TLayout>& L, const Bytes& Main, const Bytes& Small) {
    using namespace std::string_literals;
    const auto Ascii = [](uint16_t Tag, const std::string& S) { return TiffBuilder::Ascii(Tag, S + '\0'); };
    TiffBuilder T(true);
    {
        // "SIGMA" 00 00 00, a version, the directory: Firmware, PreviewImageStart, PreviewImageLength.
        Bytes Note = {'S', 'I', 'G', 'M', 'A', 0, 0, 0, 1, 0};
        const Bytes Dir =
            NoteDirectory({{0x0017, 2, 4, 0x00302E31}, {0x001A, 4, 1, 0}, {0x001B, 4, 1, uint32_t(Small.size())}});
        Note.insert(Note.end(), Dir.begin(), Dir.end());
        TBuiltExif B = BuildExif({Ascii(0x010F, "SIGMA"), Ascii(0x0110, "SIGMA DP1")}, Note, Small);
        T.Set32(B.Tiff, B.NoteAt + 10 + 2 + 12 + 8, uint32_t(B.Tiff.size()));
        const uint32_t PreviewAt = uint32_t(B.Tiff.size());
        B.Tiff.insert(B.Tiff.end(), Small.begin(), Small.end());
        L.push_back({TLayoutGroup::Located,
                     "a maker-note preview by an absolute offset outside the note",
                     WithExifStructure(Main, B.Tiff),
                     {},
                     false,
                     false,
                     {{"Sigma:Firmware", "1.0"}},
                     {},
                     ""});
        L.back().Binaries = {"PreviewImage", "ThumbnailImage"};
        L.back().Located = {{PreviewAt, Small}};
    }
    {
        // A private directory after the thumbnail: OriginalFileName, SensorImageWidth.
        TBuiltExif B =
            BuildExif({Ascii(0x010F, "EASTMAN KODAK COMPANY"), Ascii(0x0110, "DCS Pro Back"), T.Longs(0x8290, {0})},
                      Bytes{'Q', 'U', 'I', 'L', 'L', 0, 1, 2, 3, 4, 5, 6}, Small);
        const uint32_t DirAt = uint32_t(B.Tiff.size());
        const Bytes Dir = NoteDirectory({{0x03E9, 2, 13, DirAt + 2 + 24 + 4}, {0x03ED, 3, 1, 4500}},
                                        Bytes{'D', 'C', 'S', '_', '0', '0', '0', '1', '.', 'J', 'P', 'G', 0});
        B.Tiff.insert(B.Tiff.end(), Dir.begin(), Dir.end());
        // the pointer: IFD0's third entry (Make, Model, 0x8290, the EXIF pointer)
        T.Set32(B.Tiff, GetLE32(B.Tiff, 4) + 2 + 12 * 2 + 8, DirAt);
        L.push_back({TLayoutGroup::Located,
                     "a private IFD0 directory",
                     WithExifStructure(Main, B.Tiff),
                     {},
                     false,
                     false,
                     {{"KodakIFD:OriginalFileName", "DCS_0001.JPG"}, {"KodakIFD:SensorImageWidth", "4500"}},
                     {},
                     ""});
        L.back().Binaries = {"ThumbnailImage"};
        L.back().Located = {{DirAt, Dir}};
    }
    {
        // MakerNoteVersion, PreviewImage: its offset from the TIFF header names the trailer.
        const Bytes Note = NoteDirectory({{0x0000, 7, 4, 0x30544C4D}, {0x0081, 7, uint32_t(Small.size()), 0}});
        const TBuiltExif B = BuildExif({Ascii(0x010F, "Minolta Co., Ltd."), Ascii(0x0110, "DiMAGE S404")}, Note, Small);
        Bytes File = WithExifStructure(Main, B.Tiff);
        const size_t Tiff = ExifHeaderOf(File);
        T.Set32(File, Tiff + B.NoteAt + 2 + 12 + 8, uint32_t(File.size() - Tiff));
        File.insert(File.end(), Small.begin(), Small.end());
        L.push_back({TLayoutGroup::Located,
                     "a maker-note preview in the trailer",
                     File,
                     Small,
                     false,
                     false,
                     {{"Minolta:MakerNoteVersion", "MLT0"}},
                     {},
                     ""});
        L.back().Binaries = {"PreviewImage", "ThumbnailImage"};
    }
    {
        // An entry whose 16 bytes start 12 bytes before the note's declared end; 4 bytes of gap
        // before the thumbnail's data hold the rest.
        Bytes Value(16);
        for (size_t k = 0; k < Value.size(); ++k) Value[k] = uint8_t(0xA0 + k);
        Bytes Note = NoteDirectory({{0x0047, 7, 16, 0}}, Value);
        const uint32_t Declared = uint32_t(Note.size() - 4);
        TBuiltExif B = BuildExif({Ascii(0x010F, "Camera Maker"), Ascii(0x0110, "Z1")}, Note, Small, Declared);
        const uint32_t ValueAt = B.NoteAt + 2 + 12 + 4;
        T.Set32(B.Tiff, B.NoteAt + 2 + 8, ValueAt);
        L.push_back({TLayoutGroup::Located,
                     "a maker-note value running past its note",
                     WithExifStructure(Main, B.Tiff),
                     {},
                     false,
                     false,
                     {{"IFD0:Model", "Z1"}},
                     {},
                     ""});
        L.back().Binaries = {"ThumbnailImage"};
        L.back().Located = {{ValueAt, Value}};
    }
    for (const uint16_t Type : {uint16_t(0x0102), uint16_t(0x0202), uint16_t(0x2002)}) {
        const std::string Text = "A scene description";
        tifftest::Entry Description = Ascii(0x010E, Text);
        Description.Type = Type;
        TBuiltExif B = BuildExif({Description, Ascii(0x010F, "Camera Maker"), Ascii(0x0110, "Z2")},
                                 Bytes{'Q', 'U', 'I', 'L', 'L', 0, 1, 2, 3, 4, 5, 6}, Small);
        const uint32_t TextAt = GetLE32(B.Tiff, GetLE32(B.Tiff, 4) + 2 + 8);
        // (exiftool reads no entry of a directory that holds one of those)
        L.push_back({TLayoutGroup::Located,
                     "ImageDescription of type " + std::to_string(Type),
                     WithExifStructure(Main, B.Tiff),
                     {},
                     false,
                     false,
                     {},
                     {},
                     Text});
        L.back().Located = {{TextAt, Bytes(Text.begin(), Text.end())}};
        L.back().ExiftoolSkipsIfd0 = true;
    }
}

std::string DescriptionReadFrom(const std::string& File) {
    TVelbrinIO IO(nullptr);
    IO.ParamsFromFile(File);
    return IO.Params().EXIF_ImageDescription;
}

// One IPTC dataset as a block holds it.
Bytes IptcDataset(uint8_t Record, uint8_t DataSet, const std::string& Data) {
    Bytes B = {0x1C, Record, DataSet, uint8_t(Data.size() >> 8), uint8_t(Data.size())};
    B.insert(B.end(), Data.begin(), Data.end());
    return B;
}

// Main with a Photoshop APP13 segment holding the IPTC Datasets (a block), after its APPn segments.
Bytes WithIptc(const Bytes& Main, const Bytes& Datasets) {
    Bytes Payload(VLPhotoshopSignature, VLPhotoshopSignature + sizeof VLPhotoshopSignature);
    Payload.insert(Payload.end(), {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0});
    for (const int Shift : {24, 16, 8, 0}) Payload.push_back(uint8_t(Datasets.size() >> Shift));
    Payload.insert(Payload.end(), Datasets.begin(), Datasets.end());
    if (Datasets.size() & 1) Payload.push_back(0);
    const jpegtest::Structure S = jpegtest::Parse(Main);
    Bytes Out = {0xFF, 0xD8};
    bool Placed = false;
    for (const jpegtest::Segment& Seg : S.Segments) {
        if (!Placed && (Seg.Marker < 0xE0 || Seg.Marker > 0xEF)) {
            const Bytes M = jpegtest::MarkerSegment(0xED, Payload);
            Out.insert(Out.end(), M.begin(), M.end());
            Placed = true;
        }
        const Bytes M = jpegtest::MarkerSegment(Seg.Marker, Seg.Payload);
        Out.insert(Out.end(), M.begin(), M.end());
    }
    Out.insert(Out.end(), S.Tail.begin(), S.Tail.end());
    return Out;
}

// Main with its XMP packet (XmpPacket(More), without the caption) naming an extended packet that
// holds the caption and Elements, written after it in chunks of at most ChunkSize bytes; both in
// UTF-16 (big-endian) when Utf16.
Bytes WithExtendedXmp(const Bytes& Main, const std::string& More, const std::string& Elements, bool Utf16,
                      size_t ChunkSize) {
    std::string Extended =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:GCamera=\"http://ns.google.com/photos/1.0/camera/\" "
        "xmlns:Container=\"http://ns.google.com/photos/1.0/container/\" "
        "xmlns:Item=\"http://ns.google.com/photos/1.0/container/item/\"" +
        More +
        "><dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">Old caption</rdf:li></rdf:Alt></dc:description>" +
        Elements + "</rdf:Description></rdf:RDF></x:xmpmeta>";
    if (Utf16) Extended = EncodedText(Extended, 2, false);
    static const char kHex[] = "0123456789ABCDEF";
    std::string Guid;
    for (const uint8_t b : VLMD5(reinterpret_cast<const uint8_t*>(Extended.data()), Extended.size())) {
        Guid += kHex[b >> 4];
        Guid += kHex[b & 15];
    }
    std::string Packet = XmpPacket(" xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\" xmpNote:HasExtendedXMP=\"" + Guid +
                                   "\" photoshop:Headline=\"kept\"");
    const std::string Caption =
        "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">Old caption</rdf:li></rdf:Alt></dc:description>\n";
    Packet.erase(Packet.find(Caption), Caption.size());
    const Bytes WithMain = WithXmp(Main, Utf16 ? EncodedText(Packet, 2, false) : Packet);
    const jpegtest::Structure S = jpegtest::Parse(WithMain);
    Bytes Out = {0xFF, 0xD8};
    for (const jpegtest::Segment& Seg : S.Segments) {
        const Bytes M = jpegtest::MarkerSegment(Seg.Marker, Seg.Payload);
        Out.insert(Out.end(), M.begin(), M.end());
        if (!jpegtest::IsXmp(Seg)) continue;
        for (size_t At = 0; At < Extended.size(); At += ChunkSize) {
            const std::string Identifier = "http://ns.adobe.com/xmp/extension/";
            Bytes Chunk(Identifier.begin(), Identifier.end());
            Chunk.push_back(0);
            Chunk.insert(Chunk.end(), Guid.begin(), Guid.end());
            for (const size_t V : {Extended.size(), At})
                for (const int Shift : {24, 16, 8, 0}) Chunk.push_back(uint8_t(V >> Shift));
            const size_t Size = std::min(ChunkSize, Extended.size() - At);
            Chunk.insert(Chunk.end(), Extended.begin() + long(At), Extended.begin() + long(At + Size));
            const Bytes M = jpegtest::MarkerSegment(0xE1, Chunk);
            Out.insert(Out.end(), M.begin(), M.end());
        }
    }
    Out.insert(Out.end(), S.Tail.begin(), S.Tail.end());
    return Out;
}

// IPTC texts in a declared character set or in one not declared, an empty dataset, and XMP
// counterparts in an extended packet.
void AddTextLayouts(std::vector<TLayout>& L, const Bytes& Main) {
    const std::string Kanji[] = {"\xE6\xBC\xA2\xE5\xAD\x97", "\xE4\xBB\xAE\xE5\x90\x8D"};
    const std::vector<std::string> Latin1 = {"Caf\xC3\xA9", "Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9\x65"};
    const std::vector<std::string> Beyond = {Kanji[0], Kanji[1]};
    const Bytes Version = IptcDataset(2, 0, std::string("\0\4", 2)), City = IptcDataset(2, 90, "Z\xFCrich");
    const Bytes Object = IptcDataset(2, 5, "Objet"), Caption = IptcDataset(2, 120, "Old caption");
    const auto Block = [](std::initializer_list<Bytes> Parts) {
        Bytes B;
        for (const Bytes& P : Parts) B.insert(B.end(), P.begin(), P.end());
        return B;
    };
    const Bytes Declared = Block({IptcDataset(1, 90, "\x1B-A"), Version, Object, City, Caption});
    const Bytes Undeclared = Block({Version, Object, City, Caption});
    const std::vector<std::pair<std::string, std::string>> Kept = {{"IPTC:City", "Z\xC3\xBCrich"},
                                                                   {"IPTC:ObjectName", "Objet"}};
    L.push_back({TLayoutGroup::Texts,
                 "a Latin-1 record, captions in Latin-1",
                 WithIptc(Main, Declared),
                 {},
                 false,
                 false,
                 Kept,
                 {},
                 "",
                 Latin1,
                 "ESC - A"});
    L.push_back({TLayoutGroup::Texts,
                 "a Latin-1 record, captions beyond it",
                 WithIptc(Main, Declared),
                 {},
                 false,
                 false,
                 Kept,
                 {},
                 "",
                 Beyond,
                 "UTF8"});
    L.push_back({TLayoutGroup::Texts,
                 "a record in an undeclared set, captions in Latin-1",
                 WithIptc(Main, Undeclared),
                 {},
                 false,
                 false,
                 Kept,
                 {},
                 "",
                 Latin1,
                 ""});
    L.push_back({TLayoutGroup::Texts,
                 "a record in an undeclared set, captions beyond Latin-1",
                 WithIptc(Main, Undeclared),
                 {},
                 true,
                 false,
                 Kept,
                 {},
                 "",
                 Beyond,
                 "",
                 "does not declare"});
    // an empty dataset among the others and one ending the block
    L.push_back({TLayoutGroup::Texts,
                 "empty datasets",
                 WithIptc(Main, Block({Version, Object, IptcDataset(2, 40, ""), Caption, IptcDataset(2, 115, "")})),
                 {},
                 false,
                 false,
                 {{"IPTC:ObjectName", "Objet"}},
                 {},
                 ""});
    const Bytes Iptc = Block({Version, Caption});
    for (const bool Utf16 : {false, true})
        L.push_back({TLayoutGroup::Texts,
                     std::string("the caption in extended XMP, ") + (Utf16 ? "UTF-16" : "UTF-8"),
                     WithIptc(WithExtendedXmp(Main, "", "", Utf16, 100), Iptc),
                     {},
                     false,
                     true,
                     {{"XMP-photoshop:City", "Lyon"}, {"XMP-photoshop:Headline", "kept"}},
                     {},
                     ""});
    // a motion photo whose video is described in the extended packet
    const Bytes Video = MotionVideo();
    const std::string Motion = " GCamera:MicroVideo=\"1\" GCamera:MicroVideoVersion=\"1\" GCamera:MicroVideoOffset=\"" +
                               std::to_string(Video.size()) + "\"";
    Bytes File = WithIptc(WithExtendedXmp(Main, Motion,
                                          ContainerDirectory("<Container:Item Item:Mime=\"video/mp4\" "
                                                             "Item:Semantic=\"MotionPhoto\" Item:Length=\"" +
                                                             std::to_string(Video.size()) + "\"/>"),
                                          false, 200),
                          Iptc);
    File.insert(File.end(), Video.begin(), Video.end());
    L.push_back({TLayoutGroup::Texts,
                 "a motion photo described in extended XMP",
                 File,
                 Video,
                 false,
                 true,
                 {{"XMP-GCamera:MicroVideoOffset", std::to_string(Video.size())}, {"XMP-photoshop:City", "Lyon"}},
                 {},
                 ""});
}

// Main's segments laid out as other writers leave them: Order gives the segments (the frame
// header and the tables among them), Before(k) the bytes written before the k-th one and before
// the picture data (k = the number of segments).
Bytes Relaid(const Bytes& Main,
             const std::function<std::vector<jpegtest::Segment>(std::vector<jpegtest::Segment>)>& Order,
             const std::function<Bytes(size_t)>& Before) {
    const jpegtest::Structure S = jpegtest::Parse(Main);
    const std::vector<jpegtest::Segment> Segments = Order(S.Segments);
    Bytes Out = {0xFF, 0xD8};
    for (size_t k = 0; k <= Segments.size(); ++k) {
        const Bytes B = Before(k);
        Out.insert(Out.end(), B.begin(), B.end());
        if (k == Segments.size()) break;
        const Bytes M = jpegtest::MarkerSegment(Segments[k].Marker, Segments[k].Payload);
        Out.insert(Out.end(), M.begin(), M.end());
    }
    Out.insert(Out.end(), S.Tail.begin(), S.Tail.end());
    return Out;
}

// Main encoded anew as a progressive picture, its segments kept.
Bytes ProgressiveOf(const Bytes& Main) {
    plat::TMemoryStream In, Out;
    In.WriteBuffer(Main.data(), int64_t(Main.size()));
    In.SetPosition(0);
    TVelbrinIO IO(nullptr);
    IO.LoadFromStreamJpeg(In);
    IO.Params().JPEG_Progressive = true;
    IO.SaveToStreamJpeg(Out);
    const auto* P = static_cast<const uint8_t*>(Out.Memory());
    return Bytes(P, P + Out.Size());
}

// The segment layouts of odd writers: fill bytes before every marker (the picture data's too),
// stray bytes between segments, the metadata segments and a comment after the frame header, an
// XMP packet before the EXIF block, an APP1 segment holding nothing before it, no end-of-image
// marker, and a progressive picture.
void AddSegmentLayouts(std::vector<TLayout>& L, const Bytes& Main) {
    const auto Same = [](std::vector<jpegtest::Segment> S) { return S; };
    const auto Nothing = [](size_t) { return Bytes(); };
    const std::vector<std::pair<std::string, std::string>> Model = {{"IFD0:Model", "Canon EOS 40D"}};
    const auto Add = [&](const char* Name, const Bytes& File,
                         std::vector<std::pair<std::string, std::string>> Kept = {}) {
        Kept.insert(Kept.end(), Model.begin(), Model.end());
        L.push_back({TLayoutGroup::Segments, Name, File, {}, false, false, Kept, {}, ""});
    };
    Add("fill bytes before every marker", Relaid(Main, Same, [](size_t k) { return Bytes(k + 1, 0xFF); }));
    Add("stray bytes between segments", Relaid(Main, Same, [](size_t k) {
            return k == 1 ? Bytes{'j', 'u', 'n', 'k', 0} : k == 3 ? Bytes{0x12, 0x34} : Bytes();
        }));
    const std::string Text = "a comment after the frame header";
    const auto AfterFrame = [&](const std::vector<jpegtest::Segment>& S) {
        std::vector<jpegtest::Segment> Out, Metadata;
        for (const jpegtest::Segment& Seg : S)
            (Seg.Marker >= 0xE0 && Seg.Marker <= 0xEF ? Metadata : Out).push_back(Seg);
        const auto Frame = std::find_if(Out.begin(), Out.end(), [](const jpegtest::Segment& Seg) {
            return Seg.Marker >= 0xC0 && Seg.Marker <= 0xC2;
        });
        Metadata.push_back({0xFE, Bytes(Text.begin(), Text.end())});
        Out.insert(Frame + 1, Metadata.begin(), Metadata.end());
        return Out;
    };
    Add("the metadata segments and a comment after the frame header", Relaid(Main, AfterFrame, Nothing),
        {{"File:Comment", Text}});
    const std::string Packet = XmpPacket();
    const auto XmpFirst = [&](std::vector<jpegtest::Segment> S) {
        Bytes Payload(VLXMPIdentifier, VLXMPIdentifier + VLXMPIdentifierLength);
        Payload.insert(Payload.end(), Packet.begin(), Packet.end());
        const auto Exif =
            std::find_if(S.begin(), S.end(), [](const jpegtest::Segment& Seg) { return jpegtest::IsExif(Seg); });
        S.insert(Exif, {0xE1, Payload});
        return S;
    };
    Add("an XMP packet before the EXIF block", Relaid(Main, XmpFirst, Nothing), {{"XMP-xmp:Rating", "3"}});
    L.back().XmpCounterparts = true;
    const auto EmptyApp1First = [](std::vector<jpegtest::Segment> S) {
        S.insert(S.begin(), {0xE1, {}});
        return S;
    };
    Add("an APP1 segment holding nothing before the EXIF block", Relaid(Main, EmptyApp1First, Nothing));
    Bytes NoEnd = Main;
    ASSERT_TRUE(NoEnd.size() > 2 && NoEnd[NoEnd.size() - 2] == 0xFF && NoEnd.back() == 0xD9);
    NoEnd.resize(NoEnd.size() - 2);
    Add("no end-of-image marker", NoEnd);
    const Bytes Progressive = ProgressiveOf(Main);
    const std::vector<jpegtest::Segment> Frame = jpegtest::Parse(Progressive).Segments;
    ASSERT_TRUE(
        std::any_of(Frame.begin(), Frame.end(), [](const jpegtest::Segment& Seg) { return Seg.Marker == 0xC2; }));
    Add("a progressive picture", Progressive);
}

std::vector<TLayout> WriterLayouts(const Bytes& Main, const Bytes& Second) {
    std::vector<TLayout> L;
    const Bytes Phone = PhoneTrailer();
    Bytes File = Main;
    File.insert(File.end(), Phone.begin(), Phone.end());
    L.push_back({TLayoutGroup::Trailers,
                 "a phone's trailer",
                 File,
                 Phone,
                 false,
                 false,
                 {{"Samsung:TimeStamp", "2009:02:13 23:31:30.123+00:00"}},
                 {},
                 ""});
    File = MultiPicture(Main, Second, false);
    File.insert(File.end(), Phone.begin(), Phone.end());
    L.push_back({TLayoutGroup::Trailers,
                 "a phone's trailer after an appended picture",
                 File,
                 Phone,
                 false,
                 false,
                 {{"Samsung:TimeStamp", "2009:02:13 23:31:30.123+00:00"}},
                 {{"MPF0:MPFVersion", ""}},
                 ""});
    const struct {
        const char* Name;
        size_t Unit;
        bool Little;
    } Encodings[] = {{"UTF-16 BE", 2, false}, {"UTF-16 LE", 2, true}, {"UTF-32 BE", 4, false}, {"UTF-32 LE", 4, true}};
    for (const auto& E : Encodings) {
        L.push_back({TLayoutGroup::XmpEncodings,
                     std::string("an XMP packet in ") + E.Name,
                     WithXmp(Main, EncodedText(XmpPacket(), E.Unit, E.Little)),
                     {},
                     false,
                     true,
                     {{"XMP-photoshop:City", "Lyon"}, {"XMP-xmp:Rating", "3"}, {"XMP-dc:Subject", "one, two"}},
                     {},
                     ""});
    }
    // A motion photo: its video after the picture, which XMP locates from the end of the file.
    const Bytes Video = MotionVideo();
    const std::string Motion = " GCamera:MicroVideo=\"1\" GCamera:MicroVideoVersion=\"1\" GCamera:MicroVideoOffset=\"" +
                               std::to_string(Video.size()) + "\"";
    File = WithXmp(Main, XmpPacket(Motion, ContainerDirectory("<Container:Item Item:Mime=\"video/mp4\" "
                                                              "Item:Semantic=\"MotionPhoto\" Item:Length=\"" +
                                                              std::to_string(Video.size()) + "\"/>")));
    File.insert(File.end(), Video.begin(), Video.end());
    L.push_back({TLayoutGroup::Trailers,
                 "a motion photo",
                 File,
                 Video,
                 false,
                 true,
                 {{"XMP-GCamera:MicroVideoOffset", std::to_string(Video.size())}, {"XMP-photoshop:City", "Lyon"}},
                 {},
                 ""});
    // A gain map: a second picture indexed (MPF) and described in XMP.
    File = MultiPicture(WithXmp(Main, XmpPacket(" hdrgm:Version=\"1.0\"",
                                                ContainerDirectory("<Container:Item Item:Mime=\"image/jpeg\" "
                                                                   "Item:Semantic=\"GainMap\" Item:Length=\"" +
                                                                   std::to_string(Second.size()) + "\"/>"))),
                        Second, false);
    L.push_back({TLayoutGroup::Blocks,
                 "a gain map",
                 File,
                 {},
                 false,
                 true,
                 {{"XMP-photoshop:City", "Lyon"}},
                 {{"XMP-hdrgm:Version", ""}, {"MPF0:MPFVersion", ""}},
                 ""});
    const auto Data = [](const char* Name) { return qmtest::ReadFileBytes(qmtest::TestDataPath("jpegwrite/") + Name); };
    File = Data("exif-value-continued-in-a-second-app1.jpg");
    L.push_back({TLayoutGroup::Blocks,
                 "an EXIF block continued in a second APP1",
                 File,
                 {},
                 false,
                 false,
                 {{"IFD0:ImageDescription", "firstsecond"}},
                 {},
                 "firstsecond"});
    // Cataloguing tools' trailers holding IPTC: the caption goes into them as into the header.
    File = Data("iptc-in-a-trailer-after-eoi.jpg");
    L.push_back({TLayoutGroup::Trailers,
                 "IPTC in a FotoStation trailer",
                 File,
                 Bytes(File.begin() + 249, File.end()),
                 false,
                 false,
                 {{"IPTC2:Category", "Cat"}, {"FotoStation:CropLeft", "18.422%"}},
                 {},
                 ""});
    L.back().TrailerIptc = true;
    L.back().TrailerTail = Bytes(File.end() - 58, File.end());
    File = Data("iptc-in-an-afcp-trailer-with-file-offsets.jpg");
    L.push_back({TLayoutGroup::Trailers,
                 "IPTC in an AFCP trailer of file offsets",
                 File,
                 {},
                 false,
                 false,
                 {{"IPTC2:City", "city"}, {"IPTC2:Writer-Editor", "caption writer"}},
                 {},
                 ""});
    L.back().TrailerIptc = true;
    // A FotoStation trailer whose IPTC block opens with 2:80, no record version before it.
    const Bytes SoftEdit = FotoStationRecord(2, Bytes(48, 0x11));
    Bytes Foto = FotoStationRecord(1, IimBlock({{80, "A photographer"}, {120, "Old caption"}, {90, "Oslo"}}));
    Foto.insert(Foto.end(), SoftEdit.begin(), SoftEdit.end());
    File = Main;
    File.insert(File.end(), Foto.begin(), Foto.end());
    L.push_back({TLayoutGroup::Trailers,
                 "a FotoStation trailer without a record version",
                 File,
                 Foto,
                 false,
                 false,
                 {{"IPTC2:By-line", "A photographer"}, {"IPTC2:City", "Oslo"}},
                 {},
                 ""});
    L.back().TrailerIptc = true;
    L.back().TrailerTail = SoftEdit;
    // Binary and text trailers holding FF D9 (after it bytes that look like coded data), and one
    // holding by chance the bytes an IPTC block opens with: kept whole, no IPTC in them.
    const Bytes Binary = BinaryTrailer(200, {0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD9, 0x56, 0xFF, 0xD0, 0x78});
    const Bytes Chance = BinaryTrailer(1500, {0x1C, 0x02, 0x00, 0x00, 0x02, 0x00, 0x04});
    std::string Note = "Notes kept by a catalogue: ";
    Note += std::string("\xFF\xD9", 2) + " and the text goes on for a while without another marker.";
    const Bytes Text(Note.begin(), Note.end());
    for (const auto& [Name, Trailer] : {std::pair<const char*, const Bytes&>{"a binary trailer holding FF D9", Binary},
                                        {"a text trailer holding FF D9", Text},
                                        {"a binary trailer holding the bytes of a record version", Chance}}) {
        File = Main;
        File.insert(File.end(), Trailer.begin(), Trailer.end());
        L.push_back({TLayoutGroup::Trailers, Name, File, Trailer, false, false, {}, {}, ""});
    }
    // The same found by a fuzzer and in a trailer of text: 200 and 3,538 bytes after the first
    // end-of-image marker, where djpeg and exiftool end the picture.
    for (const auto& [Name, Trailer] :
         {std::pair<const char*, size_t>{"binary-trailer-holding-ff-d9-after-coded-looking-bytes.jpg", 200},
          {"text-trailer-holding-ff-d9.jpg", 3538}}) {
        File = Data(Name);
        L.push_back({TLayoutGroup::Trailers,
                     Name,
                     File,
                     Bytes(File.end() - long(Trailer), File.end()),
                     false,
                     false,
                     {},
                     {},
                     ""});
    }
    // A picture whose height a DNL segment after its scan gives (its frame header says 0).
    L.push_back({TLayoutGroup::Trailers,
                 "a picture whose height a DNL segment gives",
                 WithDnl(Main),
                 {},
                 false,
                 false,
                 {{"IFD0:Model", "Canon EOS 40D"}},
                 {},
                 ""});
    // Another writer's packet in UTF-16 BE (with 23 properties), in the camera picture.
    std::string Packet;
    for (const jpegtest::Segment& Seg : jpegtest::Parse(Data("xmp-packet-utf16be-with-bom.jpg")).Segments)
        if (Seg.Marker == 0xE1 && Seg.Payload.size() > size_t(VLXMPIdentifierLength) &&
            std::equal(Seg.Payload.begin(), Seg.Payload.begin() + VLXMPIdentifierLength, VLXMPIdentifier))
            Packet.assign(Seg.Payload.begin() + VLXMPIdentifierLength, Seg.Payload.end());
    L.push_back({TLayoutGroup::XmpEncodings,
                 "another writer's packet in UTF-16 BE",
                 WithXmp(Main, Packet),
                 {},
                 false,
                 true,
                 {{"XMP-photoshop:City", "Kingston"}, {"XMP-dc:Subject", "ExifTool, Test, XMP"}},
                 {},
                 ""});
    AddTextLayouts(L, Main);
    AddLocatedLayouts(L, Main, PictureWithApp1({}));
    AddSegmentLayouts(L, Main);
    return L;
}

// What a save changes besides its edits and the picture's coding.
bool ChangedBySave(const std::string& Key) {
    return Key.rfind("File:", 0) == 0 || Key == "IFD1:ThumbnailOffset" || Key.ends_with("MPImageStart") ||
           Key.ends_with("MPImageLength") || Key.rfind("ExifTool:", 0) == 0;
}

enum class TSave { Reencode, ReencodeBoth, SaveChangesExif, SaveChangesIptc, SaveChangesBoth, InjectExif, InjectIptc };

bool EditsExif(TSave S) { return S != TSave::SaveChangesIptc && S != TSave::InjectIptc; }
bool EditsIptc(TSave S) {
    return S == TSave::ReencodeBoth || S == TSave::SaveChangesIptc || S == TSave::SaveChangesBoth ||
           S == TSave::InjectIptc;
}
bool Reencodes(TSave S) { return S == TSave::Reencode || S == TSave::ReencodeBoth; }
// Save Changes carries an EXIF edit into its XMP counterpart; the EXIF injection and the
// re-encoding save write the EXIF block alone.
bool EditsExifCounterparts(TSave S) { return S == TSave::SaveChangesExif || S == TSave::SaveChangesBoth; }

// Runs one save of File with Value as the copyright (EXIF) and Caption (Value when empty) as the
// caption (IPTC); Why receives the reason of a refusal.
bool RunSave(TSave How, const std::string& File, const std::string& Value, std::string& Why,
             const std::string& Caption = "") {
    TVelbrinIO IO(nullptr);
    const auto SetCaption = [&] {
        TVLIPTCInfoList& IPTC = *IO.Params().IPTC_Info;
        for (int32_t i = IPTC.IndexOf(2, 120); i >= 0; i = IPTC.IndexOf(2, 120)) IPTC.DeleteItem(i);
        IPTC.AddStringItem(2, 120, Caption.empty() ? Value : Caption);
    };
    if (Reencodes(How)) {
        IO.LoadFromFile(File);
        if (IO.AbortRequested) {
            Why = "not read: " + IO.AbortReason();
            return false;
        }
        IO.Params().EXIF_HasEXIF = true;  // a file without EXIF block gets one, as the injections make one
        IO.Params().EXIF_Copyright = Value;
        if (EditsIptc(How)) SetCaption();
        try {
            IO.SaveToFile(File);
        } catch (const std::exception& E) {
            Why = E.what();
            return false;
        }
        Why = IO.AbortReason();
        return !IO.AbortRequested;
    }
    IO.ParamsFromFile(File);
    if (How == TSave::InjectExif || How == TSave::InjectIptc) {
        if (How == TSave::InjectExif) IO.Params().EXIF_Copyright = Value;
        if (How == TSave::InjectIptc) SetCaption();
        const bool Ok = How == TSave::InjectExif ? IO.InjectJpegEXIF(File) : IO.InjectJpegIPTC(File);
        Why = IO.AbortReason();
        return Ok;
    }
    TIOParamsVals Baseline(nullptr);
    Baseline.Assign(IO.Params());
    if (EditsExif(How)) IO.Params().EXIF_Copyright = Value;
    if (EditsIptc(How)) SetCaption();
    TProgressRec Progress;
    const bool Ok = VLJpegInjectMetadataFile(File, Baseline, IO.Params(), EditsExif(How), EditsIptc(How), Progress);
    Why = Progress.AbortReason;
    return Ok;
}

// Size bytes at At from the TIFF header of the first EXIF block of File; empty past its end.
Bytes LocatedIn(const Bytes& File, uint32_t At, size_t Size) {
    for (const jpegtest::Segment& Seg : jpegtest::Parse(File).Segments)
        if (jpegtest::IsExif(Seg))
            return Seg.Payload.size() >= 6 + size_t(At) + Size
                       ? Bytes(Seg.Payload.begin() + 6 + At, Seg.Payload.begin() + long(6 + At + Size))
                       : Bytes();
    return {};
}

std::string ValueIn(const qmtest::TExiftoolDump& Dump, const std::string& Key) {
    for (const auto& [K, V] : Dump)
        if (K == Key) return V;
    return {};
}

// The caption (dc:description) of the extended XMP packet that exiftool reads the main packet to
// name, read from its chunks (which exiftool does not read in UTF-16); empty when the file names
// none, "(not whole)" when its chunks do not give it whole under its GUID (its MD5 digest).
std::string ExtendedXmpDescription(const std::string& File) {
    const std::string Guid = qmtest::ExiftoolValues(File, "-XMP-xmpNote:HasExtendedXMP");
    if (Guid.empty()) return {};
    const std::string Identifier("http://ns.adobe.com/xmp/extension/\0", 35);
    std::map<uint32_t, std::string> Chunks;  // by offset
    uint32_t Full = 0;
    for (const jpegtest::Segment& Seg : jpegtest::Parse(qmtest::ReadFileBytes(File)).Segments) {
        const std::string P(Seg.Payload.begin(), Seg.Payload.end());
        if (Seg.Marker != 0xE1 || !P.starts_with(Identifier + Guid) || P.size() < 75) continue;
        const auto Be32 = [&](size_t At) { return uint32_t(VLGetBE32(Seg.Payload.data() + At)); };
        Full = Be32(67);
        Chunks[Be32(71)] = P.substr(75);
    }
    std::string Packet;
    for (const auto& [Offset, Chunk] : Chunks)
        if (Offset == Packet.size()) Packet += Chunk;
    const TVLMD5Digest Digest = VLMD5(reinterpret_cast<const uint8_t*>(Packet.data()), Packet.size());
    char Hex[33];
    for (size_t i = 0; i < 16; ++i) std::snprintf(Hex + 2 * i, 3, "%02X", Digest[i]);
    if (Packet.size() != Full || Guid != Hex) return "(not whole)";
    std::vector<std::string> Values;
    if (!VLReadXMPProperty(Packet, VLXMPNamespaceDC, "description", TXMPForm::LangAlt, Values) || Values.empty())
        return {};
    return Values.front();
}

// The caption as exiv2 prints it: the dataset's bytes as they are.
std::string Exiv2Caption(const std::string& File) {
    for (const std::string& Line : qmtest::Exiv2Lines(File, "-pi")) {
        if (!Line.starts_with("Iptc.Application2.Caption ")) continue;
        std::istringstream In(Line);
        std::string Key, Type;
        size_t Count = 0;
        In >> Key >> Type >> Count;
        return Line.size() >= Count ? Line.substr(Line.size() - Count) : Line;
    }
    return {};
}

// UTF-8 text of characters up to U+00FF in Latin-1.
std::string Latin1Of(const std::string& Utf8) {
    std::string Out;
    for (size_t i = 0; i < Utf8.size(); ++i) {
        const auto b = uint8_t(Utf8[i]);
        if (b >= 0xC0 && i + 1 < Utf8.size()) {
            Out += char(((b & 0x1F) << 6) | (uint8_t(Utf8[i + 1]) & 0x3F));
            ++i;
        } else {
            Out += char(b);
        }
    }
    return Out;
}

// What an IPTC save may change of what exiftool reads: the caption, the declaration of the
// character set and the record version (for a file that had no IPTC data), the image resources
// (the IPTC digest), the caption's XMP counterpart and the GUID of the extended packet holding it.
bool ChangedByIptcSave(const std::string& Key) {
    return (Key.starts_with("IPTC") && (Key.ends_with(":Caption-Abstract") || Key.ends_with(":CodedCharacterSet") ||
                                        Key.ends_with(":ApplicationRecordVersion"))) ||
           Key.starts_with("Photoshop:") || Key == "XMP-dc:Description" || Key == "XMP-xmpNote:HasExtendedXMP";
}

// exiftool's warnings; the distance its guess of a maker note's offsets names (which moves with
// what lies between the note and data it locates after the picture) left out.
std::multiset<std::string> WarningsIn(const qmtest::TExiftoolDump& Dump) {
    std::multiset<std::string> W;
    for (const auto& [K, V] : Dump)
        if (K == "ExifTool:Warning") {
            const size_t Fix = V.find("(fix by ");
            W.insert(Fix == std::string::npos ? V : V.substr(0, Fix));
        }
    return W;
}

// The layouts of Group through the re-encoding save that replaces the file it was read from (an
// EXIF edit, and both), Save Changes (EXIF, IPTC, both) and both injections, each twice with a value of
// odd and one of even length: exiftool reads every tag as before but the edited ones and their XMP
// counterparts (and what the re-encoding save codes anew), warns of nothing new (-validate), the
// thumbnail byte for byte, and the trailer ends the file as it was; or the save is refused with a
// reason, the file byte-identical. The caption reads the same in exiftool and exiv2 (whose bytes
// are those of the declared character set). The re-encoding save writes no picture an index
// locates, and neither the index nor the XMP that describes it.
void CheckLayoutsThroughEverySave(TLayoutGroup Group, const Bytes& Main, const Bytes& Second) {
    const struct {
        const char* Name;
        TSave How;
    } Saves[] = {{"re-encoding save, EXIF", TSave::Reencode},    {"re-encoding save, both", TSave::ReencodeBoth},
                 {"Save Changes, EXIF", TSave::SaveChangesExif}, {"Save Changes, IPTC", TSave::SaveChangesIptc},
                 {"Save Changes, both", TSave::SaveChangesBoth}, {"EXIF injection", TSave::InjectExif},
                 {"IPTC injection", TSave::InjectIptc}};
    for (const TLayout& Layout : WriterLayouts(Main, Second)) {
        if (Layout.Group != Group) continue;
        SCOPED_TRACE(Layout.Name);
        qmtest::TempDir Dir;
        const std::string File = Dir.File("layout.jpg");
        qmtest::WriteFileBytes(File, Layout.File);
        const qmtest::TExiftoolDump Before = qmtest::ExiftoolDump(File, "-all -validate -warning", {"System"});
        for (const auto& [Key, Value] : Layout.Kept) ASSERT_EQ(ValueIn(Before, Key), Value) << Key;
        const Bytes Thumbnail = qmtest::ExiftoolBinary(File, "ThumbnailImage");
        if (!Layout.Description.empty()) {
            ASSERT_EQ(DescriptionReadFrom(File), Layout.Description);
        }
        std::vector<Bytes> Binaries;
        for (const std::string& Tag : Layout.Binaries) {
            Binaries.push_back(qmtest::ExiftoolBinary(File, Tag));
            ASSERT_FALSE(Binaries.back().empty()) << Tag;
        }
        for (const auto& [At, Located] : Layout.Located) ASSERT_EQ(LocatedIn(Layout.File, At, Located.size()), Located);
        for (const auto& S : Saves) {
            SCOPED_TRACE(S.Name);
            qmtest::WriteFileBytes(File, Layout.File);
            const std::string Values[] = {"Odd caption", "Even caption"};
            for (size_t Round = 0; Round < 2; ++Round) {
                const std::string& Value = Values[Round];
                const std::string Caption = Layout.Captions.empty() ? Value : Layout.Captions[Round];
                SCOPED_TRACE(Caption);
                const Bytes Old = qmtest::ReadFileBytes(File);
                std::string Why;
                const bool Ok = RunSave(S.How, File, Value, Why, Caption);
                if (Layout.IptcRefused && EditsIptc(S.How)) {
                    EXPECT_FALSE(Ok);
                    EXPECT_NE(Why.find(Layout.RefusedBecause), std::string::npos) << Why;
                    EXPECT_EQ(qmtest::ReadFileBytes(File), Old);
                    continue;
                }
                ASSERT_TRUE(Ok) << Why;
                const Bytes After = qmtest::ReadFileBytes(File);
                if (!Layout.Description.empty()) {
                    EXPECT_EQ(DescriptionReadFrom(File), Layout.Description);
                }
                if (!Layout.Trailer.empty() && !(Layout.TrailerIptc && EditsIptc(S.How))) {
                    EXPECT_TRUE(EndsWith(After, Layout.Trailer));
                }
                if (!Layout.TrailerTail.empty()) {
                    EXPECT_TRUE(EndsWith(After, Layout.TrailerTail));
                }
                if (!Thumbnail.empty() && Round == 1) {  // after both saves
                    EXPECT_EQ(qmtest::ExiftoolBinary(File, "ThumbnailImage"), Thumbnail);
                }
                for (size_t k = 0; k < Binaries.size() && std::string(Value) == "Even caption"; ++k)
                    EXPECT_EQ(qmtest::ExiftoolBinary(File, Layout.Binaries[k]), Binaries[k]) << Layout.Binaries[k];
                for (const auto& [At, Located] : Layout.Located)
                    EXPECT_EQ(LocatedIn(After, At, Located.size()), Located) << At;
                const qmtest::TExiftoolDump Dump = qmtest::ExiftoolDump(File, "-all -validate -warning", {"System"});
                const bool Reencoded = Reencodes(S.How);
                for (const auto& [Key, Kept] : Layout.Kept) EXPECT_EQ(ValueIn(Dump, Key), Kept) << Key;
                if (Reencoded) {
                    for (const auto& [Key, Kept] : Layout.KeptByReencoding) EXPECT_EQ(ValueIn(Dump, Key), Kept) << Key;
                }
                if (EditsExif(S.How) && Layout.ExiftoolSkipsIfd0) {
                    TVelbrinIO Back(nullptr);
                    Back.ParamsFromFile(File);
                    EXPECT_EQ(Back.Params().EXIF_Copyright, Value);
                } else if (EditsExif(S.How)) {
                    EXPECT_EQ(ValueIn(Dump, "IFD0:Copyright"), Value);
                    if (Layout.XmpCounterparts && EditsExifCounterparts(S.How)) {
                        EXPECT_EQ(ValueIn(Dump, "XMP-dc:Rights"), Value);
                    }
                }
                if (EditsIptc(S.How)) {
                    EXPECT_EQ(ValueIn(Dump, "IPTC:Caption-Abstract"), Caption);
                    const std::string Charset = ValueIn(Dump, "IPTC:CodedCharacterSet");
                    if (!Layout.Captions.empty()) {
                        EXPECT_EQ(Charset, Layout.Charset);
                    }
                    EXPECT_EQ(Exiv2Caption(File), Charset == "UTF8" ? Caption : Latin1Of(Caption));
                    if (Layout.XmpCounterparts) {
                        // in the extended packet, when the file has one: exiftool reads it in UTF-8
                        const std::string Extended = ExtendedXmpDescription(File);
                        const std::string Shown = ValueIn(Dump, "XMP-dc:Description");
                        if (!Extended.empty()) {
                            EXPECT_EQ(Extended, Caption);
                        }
                        if (Extended.empty() || !Shown.empty()) {
                            EXPECT_EQ(Shown, Caption);
                        }
                    }
                    // one caption in every copy, the trailer's too, and exiv2 reads it so
                    for (const auto& [Key, Read] : Dump) {
                        if (Key.ends_with(":Caption-Abstract")) {
                            EXPECT_EQ(Read, Caption) << Key;
                        }
                    }
                    if (Layout.TrailerIptc) {
                        EXPECT_EQ(ValueIn(Dump, "IPTC2:Caption-Abstract"), Caption);
                    }
                    EXPECT_EQ(qmtest::Exiv2Lines(File, "-Pv -K Iptc.Application2.Caption"),
                              std::vector<std::string>{Charset == "UTF8" ? Caption : Latin1Of(Caption)});
                }
                // exiftool warns of nothing it did not warn of before
                std::multiset<std::string> New = WarningsIn(Dump);
                for (const std::string& W : WarningsIn(Before))
                    if (auto It = New.find(W); It != New.end()) New.erase(It);
                // (a trailer's datasets copied into the header, which exiftool checks, bring the
                // checks of their lengths with them)
                if (Layout.TrailerIptc && EditsIptc(S.How))
                    std::erase_if(New, [](const std::string& W) { return W.rfind("[minor] IPTC ", 0) == 0; });
                EXPECT_EQ(New, std::multiset<std::string>{});
                // a file without EXIF block gets one with the tags the EXIF standard requires
                const bool NewExif = std::none_of(Before.begin(), Before.end(),
                                                  [](const auto& E) { return E.first.rfind("IFD0:", 0) == 0; });
                std::set<std::string> Changed = qmtest::DumpDifferences(Before, Dump);
                std::erase_if(Changed, [&](const std::string& Key) {
                    if (ChangedBySave(Key)) return true;
                    if (NewExif && EditsExif(S.How) &&
                        (Key.rfind("IFD", 0) == 0 || Key.rfind("ExifIFD:", 0) == 0 || Key.rfind("InteropIFD:", 0) == 0))
                        return true;
                    if (EditsExif(S.How) && (Key == "IFD0:Copyright" || Key == "XMP-dc:Rights")) return true;
                    // A trailer's IPTC block edited gives the header a copy of every dataset it held.
                    if (EditsIptc(S.How) && Layout.TrailerIptc &&
                        (Key.rfind("IPTC", 0) == 0 || Key.rfind("Photoshop:", 0) == 0 || Key == "XMP-dc:Description"))
                        return true;
                    if (EditsIptc(S.How) && ChangedByIptcSave(Key)) return true;
                    // the pictures appended after the main one and their index are not written
                    return Reencoded &&
                           (ChangedByReencoding(Key) || Key.rfind("MPF", 0) == 0 || Key.rfind("MPImage", 0) == 0);
                });
                EXPECT_EQ(Changed, std::set<std::string>{});
            }
        }
    }
}

}  // namespace

#define REQUIRE_LAYOUT_FIXTURES()                                   \
    REQUIRE_FIXTURE(Camera, "jpeg/camera/Canon_40D.jpg");           \
    REQUIRE_FIXTURE(SecondPicture, "jpeg/camera/Kodak_CX7530.jpg"); \
    REQUIRE_TOOL("exiftool");                                       \
    const Bytes Main = qmtest::ReadFileBytes(Camera), Second = qmtest::ReadFileBytes(SecondPicture)

// Trailers after the picture (a phone's, after an appended picture too; two cataloguing tools'
// holding IPTC, one of them locating its records by file offsets; a motion photo's video). A save
// to another file writes the picture alone, and no XMP that locates what followed it.
TEST(JpegSave, TrailersAreKeptByEverySave) {
    REQUIRE_LAYOUT_FIXTURES();
    CheckLayoutsThroughEverySave(TLayoutGroup::Trailers, Main, Second);
    // A save to another file writes the picture alone, and no XMP that locates what follows it.
    for (const TLayout& Layout : WriterLayouts(Main, Second)) {
        if (Layout.Name != "a phone's trailer" && Layout.Name != "a motion photo") continue;
        SCOPED_TRACE(Layout.Name + ", saved to another file");
        qmtest::TempDir Dir;
        const std::string File = Dir.File("phone.jpg"), Other = Dir.File("other.jpg");
        qmtest::WriteFileBytes(File, Layout.File);
        TVelbrinIO IO(nullptr);
        IO.LoadFromFile(File);
        IO.SaveToFile(Other);
        ASSERT_FALSE(IO.AbortRequested) << IO.AbortReason();
        EXPECT_FALSE(EndsWith(qmtest::ReadFileBytes(Other), Layout.Trailer));
        EXPECT_EQ(qmtest::ExiftoolValues(Other, "-Samsung:TimeStamp -XMP-GCamera:all -XMP-Container:all"), "");
        if (Layout.XmpCounterparts) {
            EXPECT_EQ(qmtest::ExiftoolValues(Other, "-XMP-photoshop:City"), "Lyon");
        }
    }
    // The IPTC data of a cataloguing tool's trailer go with the picture into its header, as the
    // record shows them, caption edited or not.
    for (const TLayout& Layout : WriterLayouts(Main, Second)) {
        if (!Layout.TrailerIptc) continue;
        for (const bool Edit : {false, true}) {
            SCOPED_TRACE(Layout.Name + (Edit ? ", captioned and saved to another file" : ", saved to another file"));
            qmtest::TempDir Dir;
            const std::string File = Dir.File("trailer.jpg"), Other = Dir.File("other.jpg");
            qmtest::WriteFileBytes(File, Layout.File);
            TVelbrinIO IO(nullptr);
            IO.LoadFromFile(File);
            ASSERT_FALSE(IO.AbortRequested) << IO.AbortReason();
            if (Edit) {
                TVLIPTCInfoList& IPTC = *IO.Params().IPTC_Info;
                IPTC.DeleteItem(IPTC.IndexOf(2, 120));
                IPTC.AddStringItem(2, 120, "Another caption");
            }
            IO.SaveToFile(Other);
            ASSERT_FALSE(IO.AbortRequested) << IO.AbortReason();
            EXPECT_EQ(qmtest::ReadFileBytes(File), Layout.File);
            const qmtest::TExiftoolDump Dump = qmtest::ExiftoolDump(Other, "-IPTC:all");
            for (const auto& [Key, Value] : Layout.Kept) {
                if (Key.rfind("IPTC2:", 0) == 0) {
                    EXPECT_EQ(ValueIn(Dump, "IPTC:" + Key.substr(6)), Value) << Key;
                }
            }
            if (Edit) {
                EXPECT_EQ(ValueIn(Dump, "IPTC:Caption-Abstract"), "Another caption");
            }
        }
    }
}

// A picture whose height a DNL segment gives reads as the picture it was made from, pixel for
// pixel, its parameters too.
TEST(JpegSave, APictureWhoseHeightADnlSegmentGivesReadsAsItsOriginal) {
    REQUIRE_FIXTURE(Camera, "jpeg/camera/Canon_40D.jpg");
    qmtest::TempDir Dir;
    const std::string Dnl = Dir.File("dnl.jpg");
    qmtest::WriteFileBytes(Dnl, WithDnl(qmtest::ReadFileBytes(Camera)));
    TVelbrinIO Original(nullptr), Read(nullptr), Params(nullptr);
    Original.LoadFromFile(Camera);
    Read.LoadFromFile(Dnl);
    ASSERT_FALSE(Read.AbortRequested) << Read.AbortReason();
    TVLBitmap &A = *Original.GetVLBitmap(), &B = *Read.GetVLBitmap();
    ASSERT_EQ(B.GetWidth(), A.GetWidth());
    ASSERT_EQ(B.GetHeight(), A.GetHeight());
    for (int32_t Row = 0; Row < A.GetHeight(); Row += 37)
        ASSERT_EQ(std::memcmp(A.GetScanLine(Row), B.GetScanLine(Row), size_t(A.GetRowLen())), 0) << Row;
    Params.ParamsFromFile(Dnl);
    ASSERT_FALSE(Params.AbortRequested) << Params.AbortReason();
    EXPECT_EQ(Params.Params().Height, A.GetHeight());
    EXPECT_EQ(Params.Params().EXIF_Model, "Canon EOS 40D");
}

// A damaged picture whose frame header declares more rows than its picture data can hold is read
// the same before and after its caption is cleared: the bytes of its header's segments are no
// picture data.
TEST(JpegSave, ADamagedPictureReadsTheSameBeforeAndAfterItsCaptionIsCleared) {
    qmtest::TempDir Dir;
    const std::string File = Dir.File("damaged.jpg");
    qmtest::WriteFileBytes(File, qmtest::ReadFileBytes(qmtest::TestDataPath(
                                     "jpegwrite/damaged-frame-header-declaring-more-rows-than-its-data-hold.jpg")));
    TVelbrinIO Before(nullptr);
    Before.LoadFromFile(File);
    TVelbrinIO IO(nullptr);
    IO.ParamsFromFile(File);
    ASSERT_GT(IO.Params().IPTC_Info->GetCount(), 0);
    TIOParamsVals Baseline(nullptr);
    Baseline.Assign(IO.Params());
    IO.Params().IPTC_Info->Clear();
    TProgressRec Progress;
    ASSERT_TRUE(VLJpegInjectMetadataFile(File, Baseline, IO.Params(), false, true, Progress)) << Progress.AbortReason;
    TVelbrinIO After(nullptr);
    After.LoadFromFile(File);
    EXPECT_EQ(After.AbortRequested, Before.AbortRequested);
    EXPECT_EQ(After.AbortReason(), Before.AbortReason());
}

// EXIF blocks whose entries locate data the editor does not read (see AddLocatedLayouts): every
// save keeps each byte they locate, at its offset or with its offset moved. A re-encoding save to
// another file, which writes nothing after the picture, keeps what lies in the EXIF block and
// leaves no maker-note entry pointing at the trailer it drops.
TEST(JpegSave, DataThatEntriesLocateIsKeptByEverySave) {
    REQUIRE_LAYOUT_FIXTURES();
    CheckLayoutsThroughEverySave(TLayoutGroup::Located, Main, Second);
    for (const TLayout& Layout : WriterLayouts(Main, Second)) {
        if (Layout.Group != TLayoutGroup::Located) continue;
        SCOPED_TRACE(Layout.Name + ", saved to another file");
        qmtest::TempDir Dir;
        const std::string File = Dir.File("located.jpg"), Other = Dir.File("other.jpg");
        qmtest::WriteFileBytes(File, Layout.File);
        const qmtest::TExiftoolDump Before = qmtest::ExiftoolDump(File, "-all -validate -warning", {"System"});
        TVelbrinIO IO(nullptr);
        IO.LoadFromFile(File);
        IO.Params().EXIF_Copyright = "Copied";
        IO.SaveToFile(Other);
        ASSERT_FALSE(IO.AbortRequested) << IO.AbortReason();
        const qmtest::TExiftoolDump After = qmtest::ExiftoolDump(Other, "-all -validate -warning", {"System"});
        TVelbrinIO Back(nullptr);
        Back.ParamsFromFile(Other);
        EXPECT_EQ(Back.Params().EXIF_Copyright, "Copied");
        std::multiset<std::string> New = WarningsIn(After);
        for (const std::string& W : WarningsIn(Before))
            if (auto It = New.find(W); It != New.end()) New.erase(It);
        EXPECT_EQ(New, std::multiset<std::string>{});
        const bool Trailer = !Layout.Trailer.empty();
        for (const std::string& Tag : Layout.Binaries) {
            const Bytes Got = qmtest::ExiftoolBinary(Other, Tag);
            if (Trailer && Tag == "PreviewImage") {
                EXPECT_TRUE(Got.empty()) << Tag;  // its bytes are not written
            } else {
                EXPECT_EQ(Got, qmtest::ExiftoolBinary(File, Tag)) << Tag;
            }
        }
        for (const auto& [At, Located] : Layout.Located)
            EXPECT_EQ(LocatedIn(qmtest::ReadFileBytes(Other), At, Located.size()), Located) << At;
    }
}

// An entry of File's first EXIF block (little endian, as the camera writes it), in IFD0 when InIfd0,
// else in the maker note: where its value field lies in File, its offset, its count and the size
// of its value; Field 0 when there is no such entry. Tag 0: the maker note's first whose value of
// SHORTs lies outside the entry.
struct TNoteEntry {
    uint16_t Tag = 0;
    size_t Field = 0;
    uint32_t Offset = 0, Count = 0, Size = 0;
};
TNoteEntry NoteEntryOf(const Bytes& File, uint16_t Tag = 0, bool InIfd0 = false) {
    const size_t T = ExifHeaderOf(File);
    const auto U16 = [&](size_t At) { return uint16_t(File[T + At] | File[T + At + 1] << 8); };
    const auto Value = [&](uint32_t Dir, uint16_t Wanted) -> uint32_t {
        for (uint16_t k = 0; k < U16(Dir); ++k)
            if (U16(Dir + 2 + 12 * size_t(k)) == Wanted) return GetLE32(File, T + Dir + 2 + 12 * size_t(k) + 8);
        return 0;
    };
    const uint32_t Ifd0 = GetLE32(File, T + 4);
    const uint32_t Dir = InIfd0 ? Ifd0 : Value(Value(Ifd0, 0x8769), 0x927C);
    for (uint16_t k = 0; Dir != 0 && k < U16(Dir); ++k) {
        const size_t E = Dir + 2 + 12 * size_t(k);
        const uint16_t Type = U16(E + 2);
        const uint32_t Count = GetLE32(File, T + E + 4);
        if (Tag != 0 ? U16(E) == Tag : Type == 3 && Count > 2)
            return {U16(E), T + E + 8, GetLE32(File, T + E + 8), Count, Type == 3 ? 2 * Count : Count};
    }
    return {};
}

// A camera's maker note whose value (80 bytes of its first SHORT entry) lies outside the EXIF block,
// in a segment after it (a writer that counted its offsets past the block), and so an IFD0 value
// (the model's name): the saves that keep the picture's segments move the entry's offset with the
// bytes it locates, twice, or refuse with the reason when they rewrite those bytes (or, for the
// IFD0 value, when an EXIF edit grows the block towards it), the file byte-identical; the saves
// that encode the picture anew write none of those bytes where they were and empty the entry
// (offset and count 0).
TEST(JpegSave, ValuesInTheSegmentsAfterTheExifBlockKeepTheirPlace) {
    REQUIRE_FIXTURE(Camera, "jpeg/camera/Canon_PowerShot_S40.jpg");
    REQUIRE_TOOL("exiftool");
    const Bytes Main = qmtest::ReadFileBytes(Camera);
    Bytes Marked;
    for (int i = 0; i < 96; ++i) Marked.push_back(uint8_t(0xA0 + i % 37));
    const Bytes Comment = jpegtest::MarkerSegment(0xFE, Marked);
    const Bytes WithCaption = WithIptc(Main, IptcDataset(2, 120, "Old caption"));
    const struct {
        const char* Name;
        Bytes File;
        uint8_t After;         // the comment segment follows this segment (0: none is added)
        uint8_t In;            // the segment the value lies in
        bool IptcRewritesIt;   // a caption edit rewrites the bytes it locates
        uint16_t Ifd0Tag = 0;  // the entry: this one of IFD0 (0: one of the maker note)
    } Rows[] = {
        {"a comment segment right after the EXIF block", Main, 0xE1, 0xFE, false},
        {"a comment segment after a Photoshop segment", WithCaption, 0xED, 0xFE, false},
        {"the Photoshop segment that a caption rewrites", WithCaption, 0, 0xED, true},
        {"IFD0: a comment segment after a Photoshop segment", WithCaption, 0xED, 0xFE, false, 0x0110},
        {"IFD0: the Photoshop segment that a caption rewrites", WithCaption, 0, 0xED, true, 0x0110},
    };
    const TSave Saves[] = {TSave::Reencode,        TSave::ReencodeBoth, TSave::SaveChangesExif, TSave::SaveChangesIptc,
                           TSave::SaveChangesBoth, TSave::InjectExif,   TSave::InjectIptc};
    for (const auto& Row : Rows) {
        SCOPED_TRACE(Row.Name);
        // the layout: the comment segment placed, the note's value moved into the segment
        Bytes File = {0xFF, 0xD8};
        size_t Target = 0, InEnd = 0;
        for (const jpegtest::Segment& Seg : jpegtest::Parse(Row.File).Segments) {
            const Bytes M = jpegtest::MarkerSegment(Seg.Marker, Seg.Payload);
            if (Seg.Marker == Row.In && Target == 0) {
                Target = File.size() + 4 + 8;
                InEnd = File.size() + M.size();
            }
            File.insert(File.end(), M.begin(), M.end());
            if (Seg.Marker == Row.After) {
                if (Row.In == 0xFE) Target = File.size() + 4 + 8;
                File.insert(File.end(), Comment.begin(), Comment.end());
            }
        }
        const jpegtest::Structure S = jpegtest::Parse(Row.File);
        File.insert(File.end(), S.Tail.begin(), S.Tail.end());
        const TNoteEntry Entry = NoteEntryOf(File, Row.Ifd0Tag, Row.Ifd0Tag != 0);
        ASSERT_NE(Entry.Field, 0u);
        ASSERT_GT(Entry.Size, 4u);
        ASSERT_NE(Target, 0u);
        // (a value in the Photoshop segment ends with it, in the caption)
        if (Row.In == 0xED) Target = std::max(Target, InEnd - Entry.Size);
        const uint32_t Offset = uint32_t(Target - ExifHeaderOf(File));
        for (int Shift = 0; Shift < 32; Shift += 8) File[Entry.Field + size_t(Shift / 8)] = uint8_t(Offset >> Shift);
        const Bytes Located(File.begin() + long(Target), File.begin() + long(Target + Entry.Size));
        const size_t Tiff = ExifHeaderOf(File);
        ASSERT_GE(Target, Tiff + size_t(File[Tiff - 8] << 8 | File[Tiff - 7]) - 8) << "the value lies past the block";
        qmtest::TempDir Dir;
        const std::string Name = Dir.File("note.jpg");
        for (const TSave How : Saves) {
            SCOPED_TRACE(int(How));
            qmtest::WriteFileBytes(Name, File);
            for (const std::string Value : {"Odd caption", "Even caption"}) {
                const Bytes Old = qmtest::ReadFileBytes(Name);
                std::string Why;
                const bool Ok = RunSave(How, Name, Value, Why);
                const Bytes After = qmtest::ReadFileBytes(Name);
                const TNoteEntry Now = NoteEntryOf(After, Entry.Tag, Row.Ifd0Tag != 0);
                ASSERT_NE(Now.Field, 0u);
                // An EXIF edit that grows the block would write where the IFD0 entry points: refused.
                const char* Because = Row.Ifd0Tag != 0 && EditsExif(How) ? "points past the block's end"
                                      : !Row.IptcRewritesIt || !EditsIptc(How) || Reencodes(How) ? nullptr
                                      : Row.Ifd0Tag != 0 ? "an entry of the EXIF block locates"
                                                         : "maker note locates";
                if (Because != nullptr) {
                    EXPECT_FALSE(Ok);
                    EXPECT_NE(Why.find(Because), std::string::npos) << Why;
                    EXPECT_EQ(After, Old);
                    break;
                }
                ASSERT_TRUE(Ok) << Why;
                if (Reencodes(How)) {
                    EXPECT_EQ(Now.Offset, 0u);
                    EXPECT_EQ(Now.Count, 0u);
                    continue;
                }
                EXPECT_EQ(Now.Count, Entry.Count);
                const size_t At = ExifHeaderOf(After) + Now.Offset;
                ASSERT_LE(At + Located.size(), After.size());
                EXPECT_EQ(Bytes(After.begin() + long(At), After.begin() + long(At + Located.size())), Located);
                EXPECT_EQ(qmtest::ExiftoolValues(Name, "-IFD0:Copyright"), EditsExif(How) ? Value : "");
            }
        }
    }
}

// The segment layouts other writers leave (see AddSegmentLayouts): every save keeps what it does
// not edit and the trailer, twice.
TEST(JpegSave, SegmentLayoutsOfOtherWritersAreKeptByEverySave) {
    REQUIRE_LAYOUT_FIXTURES();
    CheckLayoutsThroughEverySave(TLayoutGroup::Segments, Main, Second);
}

// XMP packets in UTF-16 and UTF-32 of either byte order, and one another writer made.
TEST(JpegSave, XmpPacketsOfEveryEncodingAreKeptByEverySave) {
    REQUIRE_LAYOUT_FIXTURES();
    CheckLayoutsThroughEverySave(TLayoutGroup::XmpEncodings, Main, Second);
}

// A gain map (a second picture indexed, XMP describing it) and an EXIF block continued in a
// second APP1 segment.
TEST(JpegSave, GainMapsAndContinuedExifBlocksAreKeptByEverySave) {
    REQUIRE_LAYOUT_FIXTURES();
    CheckLayoutsThroughEverySave(TLayoutGroup::Blocks, Main, Second);
}

// IPTC texts in the set their record declares (Latin-1, in which a caption that fits it is written
// and one that does not declares UTF-8) or in a set it does not declare (beside which a caption
// beyond Latin-1 is refused), empty datasets, and the caption's counterpart in an extended XMP
// packet (UTF-8, UTF-16, a motion photo's). A save to another file writes the picture alone:
// no XMP, extended or not, locates a video after it, and the caption is written as over the file.
TEST(JpegSave, IptcTextsAndExtendedXmpAreKeptByEverySave) {
    REQUIRE_LAYOUT_FIXTURES();
    REQUIRE_TOOL("exiv2");
    CheckLayoutsThroughEverySave(TLayoutGroup::Texts, Main, Second);
    for (const TLayout& Layout : WriterLayouts(Main, Second)) {
        if (Layout.Group != TLayoutGroup::Texts) continue;
        SCOPED_TRACE(Layout.Name + ", saved to another file");
        qmtest::TempDir Dir;
        const std::string File = Dir.File("layout.jpg"), Other = Dir.File("other.jpg");
        qmtest::WriteFileBytes(File, Layout.File);
        const std::string Caption = Layout.Captions.empty() ? "Odd caption" : Layout.Captions.front();
        TVelbrinIO IO(nullptr);
        IO.LoadFromFile(File);
        TVLIPTCInfoList& IPTC = *IO.Params().IPTC_Info;
        IPTC.SetStrings(IPTC.IndexOf(2, 120), Caption);
        std::string Raised;
        try {
            IO.SaveToFile(Other);
        } catch (const std::exception& E) {
            Raised = E.what();
        }
        if (Layout.IptcRefused) {
            EXPECT_TRUE(IO.AbortRequested);
            EXPECT_NE(IO.AbortReason().find(Layout.RefusedBecause), std::string::npos) << IO.AbortReason();
            EXPECT_NE(Raised.find(Layout.RefusedBecause), std::string::npos) << Raised;
            EXPECT_FALSE(fs::exists(Other));
            continue;
        }
        ASSERT_EQ(Raised, "");
        ASSERT_FALSE(IO.AbortRequested) << IO.AbortReason();
        EXPECT_EQ(IO.SaveNote(), "");
        const qmtest::TExiftoolDump Dump = qmtest::ExiftoolDump(Other, "-all -validate -warning", {"System"});
        EXPECT_EQ(ValueIn(Dump, "IPTC:Caption-Abstract"), Caption);
        EXPECT_EQ(ValueIn(Dump, "IPTC:CodedCharacterSet"), Layout.Charset);
        EXPECT_EQ(Exiv2Caption(Other), Layout.Charset == "UTF8" ? Caption : Latin1Of(Caption));
        EXPECT_EQ(WarningsIn(Dump), WarningsIn(qmtest::ExiftoolDump(File, "-all -validate -warning", {"System"})));
        if (Layout.XmpCounterparts) {
            const std::string Extended = ExtendedXmpDescription(Other);
            EXPECT_EQ(Extended.empty() ? ValueIn(Dump, "XMP-dc:Description") : Extended, Caption);
            EXPECT_EQ(ValueIn(Dump, "XMP-photoshop:City"), "Lyon");
        }
        for (const auto& [Key, Kept] : Layout.Kept)
            if (!Key.starts_with("XMP-GCamera:")) {
                EXPECT_EQ(ValueIn(Dump, Key), Kept) << Key;
            }
        EXPECT_EQ(qmtest::ExiftoolValues(Other, "-XMP-GCamera:all -XMP-Container:all"), "");
    }
}

// A caption edit leaves an XMP packet it cannot read (its main packet not XML, or the extended
// packet it names not whole) as it was, and says so: in the note of the IPTC injection (file and
// stream), of the re-encoding save (over the file and to another) and in the warning of the
// library's file editor that Save Changes uses; the file is written all the same. A packet that
// can be read gets the caption, and no note.
TEST(JpegSave, APacketLeftAsItWasIsNamedInTheSaveNote) {
    REQUIRE_FIXTURE(Camera, "jpeg/camera/Canon_40D.jpg");
    REQUIRE_TOOL("exiftool");
    const Bytes Main = qmtest::ReadFileBytes(Camera);
    // The extended packet without its second chunk.
    Bytes Cut;
    {
        const jpegtest::Structure S = jpegtest::Parse(WithExtendedXmp(Main, "", "", false, 100));
        Cut = {0xFF, 0xD8};
        int Chunk = 0;
        for (const jpegtest::Segment& Seg : S.Segments) {
            if (jpegtest::StartsWith(Seg.Payload, "http://ns.adobe.com/xmp/extension/") && ++Chunk == 2) continue;
            const Bytes M = jpegtest::MarkerSegment(Seg.Marker, Seg.Payload);
            Cut.insert(Cut.end(), M.begin(), M.end());
        }
        Cut.insert(Cut.end(), S.Tail.begin(), S.Tail.end());
    }
    const std::string Left = ": it was left as it was, without the edits' XMP counterparts";
    const struct {
        const char* Name;
        Bytes File;
        std::string Note;
    } Cases[] = {
        {"a main packet that is not XML", WithXmp(Main, "<x:xmpmeta><rdf:RDF><dc:description>"),
         "the XMP packet is not well-formed XML" + Left},
        {"an extended packet not whole", Cut, "the extended XMP packet is not whole in the file" + Left},
        {"a packet that can be read", WithXmp(Main, XmpPacket()), ""},
    };
    const std::string Caption = "A new caption";
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        qmtest::TempDir Dir;
        const std::string File = Dir.File("note.jpg"), Other = Dir.File("other.jpg");
        const auto Check = [&](const std::string& Written, const std::string& Note) {
            EXPECT_EQ(Note, C.Note);
            EXPECT_EQ(qmtest::ExiftoolValues(Written, "-IPTC:Caption-Abstract"), Caption);
        };
        {
            SCOPED_TRACE("IPTC injection");
            qmtest::WriteFileBytes(File, C.File);
            TVelbrinIO IO(nullptr);
            IO.ParamsFromFile(File);
            IO.Params().IPTC_Info->AddStringItem(2, 120, Caption);
            ASSERT_TRUE(IO.InjectJpegIPTC(File)) << IO.AbortReason();
            Check(File, IO.SaveNote());
        }
        {
            SCOPED_TRACE("IPTC injection of a stream");
            qmtest::WriteFileBytes(File, C.File);
            TVelbrinIO IO(nullptr);
            IO.ParamsFromFile(File);
            IO.Params().IPTC_Info->AddStringItem(2, 120, Caption);
            plat::TFileStream In(File, plat::fmOpenRead);
            plat::TFileStream Out(Other, plat::fmCreate);
            ASSERT_TRUE(IO.InjectJpegIPTCStream(In, Out)) << IO.AbortReason();
            Check(Other, IO.SaveNote());
        }
        for (const bool Over : {true, false}) {
            SCOPED_TRACE(Over ? "re-encoding save over the file" : "re-encoding save to another file");
            qmtest::WriteFileBytes(File, C.File);
            TVelbrinIO IO(nullptr);
            IO.LoadFromFile(File);
            IO.Params().IPTC_Info->AddStringItem(2, 120, Caption);
            IO.SaveToFile(Over ? File : Other);
            ASSERT_FALSE(IO.AbortRequested) << IO.AbortReason();
            Check(Over ? File : Other, IO.SaveNote());
        }
        {
            SCOPED_TRACE("the file editor of Save Changes");
            qmtest::WriteFileBytes(File, C.File);
            TVelbrinIO IO(nullptr);
            IO.ParamsFromFile(File);
            TIOParamsVals Baseline(nullptr);
            Baseline.Assign(IO.Params());
            IO.Params().IPTC_Info->AddStringItem(2, 120, Caption);
            TProgressRec Progress;
            ASSERT_TRUE(VLJpegInjectMetadataFile(File, Baseline, IO.Params(), false, true, Progress))
                << Progress.AbortReason;
            Check(File, Progress.Warning);
        }
    }
}
