// "Save Changes" of EXIF fields edits the file's own EXIF block: on every camera picture an
// unchanged record leaves the file as it was, edits change exactly the edited tags as exiftool
// and exiv2 read them (maker notes, thumbnail and unknown tags kept), re-saves are stable, and
// validation finds nothing new. A picture without EXIF receives only the fields set, with the
// standard types.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/io/velbrinio.h"
#include "imaging/metadata/jpeg/jpeginject.h"
#include "imaging/metadata/jpeg/jpegwrite.h"
#include "imaging/metadata/vlioparams.h"
#include "imaging/metadata/vliptcinfolist.h"
#include "platform/rtl/streams.h"
#include "tests/imaging/metadata/makernoteblock.h"
#include "tests/support/oracles.h"
#include "tests/support/testsupport.h"

using namespace velbrin;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

using qmtest::ShellQuoted;

// "Group:Tag" -> value lines of a tool's listing; a tag met again gets "#2", "#3"... appended.
using TListing = std::map<std::string, std::string>;

void AddLine(TListing& Out, std::string Key, const std::string& Value) {
    if (Out.count(Key)) {
        int k = 2;
        while (Out.count(Key + "#" + std::to_string(k))) ++k;
        Key += "#" + std::to_string(k);
    }
    Out[Key] = Value;
}

// Every tag exiftool reads (duplicates included) but the file system's and its own.
TListing Exiftool(const std::string& File) {
    TListing Out;
    for (const auto& [Key, Value] : qmtest::ExiftoolDump(File, "-n", {"System", "File", "ExifTool"}))
        AddLine(Out, Key, Value);
    return Out;
}

// exiv2's keys with their type, count and value.
TListing Exiv2(const std::string& File) {
    TListing Out;
    for (const std::string& Line : qmtest::Exiv2Lines(File, "-q -pa")) {
        const size_t Space = Line.find(' ');
        if (Space == std::string::npos) continue;
        std::string Rest = Line.substr(Space);
        Rest.erase(0, Rest.find_first_not_of(' '));
        AddLine(Out, Line.substr(0, Space), Rest);
    }
    return Out;
}

// exiftool's validation warnings.
std::set<std::string> Warnings(const std::string& File) {
    std::set<std::string> Out;
    for (const auto& [Name, Lines] : qmtest::ExiftoolValidation(File))
        for (const std::string& Line : Lines) Out.insert(Line.substr(Line.find(" : ") + 3));
    return Out;
}

std::string Thumbnail(const std::string& File) {
    const std::vector<uint8_t> Data = qmtest::ExiftoolBinary(File, "ThumbnailImage");
    return std::string(Data.begin(), Data.end());
}

// The keys whose value differs, or that only one listing has.
std::set<std::string> Differences(const TListing& A, const TListing& B) {
    std::set<std::string> Out;
    for (const auto& [K, V] : A)
        if (!B.count(K) || B.at(K) != V) Out.insert(K);
    for (const auto& [K, V] : B)
        if (!A.count(K)) Out.insert(K);
    return Out;
}

bool Inject(const std::string& File, void (*Edit)(TIOParamsVals&)) {
    TVelbrinIO IO(nullptr);
    IO.ParamsFromFile(File);
    if (Edit) Edit(IO.Params());
    return IO.InjectJpegEXIF(File);
}

void EditFive(TIOParamsVals& P) {
    // The maker's name keeps its first word: tools choose the maker-note decoder by it.
    const std::string Suffix = " Edited";
    if (P.EXIF_Make.empty()) P.EXIF_Make = "Quill";
    if (P.EXIF_Make.size() < Suffix.size() ||
        P.EXIF_Make.compare(P.EXIF_Make.size() - Suffix.size(), Suffix.size(), Suffix) != 0)
        P.EXIF_Make += Suffix;
    P.EXIF_Artist = "Ana Example";
    P.EXIF_DateTimeOriginal = "2024:05:06 07:08:09";
    P.EXIF_UserCommentCode = std::string("ASCII\0\0\0", 8);
    P.EXIF_UserComment = "edited comment";
    if (P.EXIF_GPSVersionID.empty()) P.EXIF_GPSVersionID = "2.2.0.0";
    P.EXIF_GPSLatitudeRef = "S";
    P.EXIF_GPSLatitudeDegrees = 33;
    P.EXIF_GPSLatitudeMinutes = 51;
    P.EXIF_GPSLatitudeSeconds = 36;
    P.EXIF_GPSLongitudeRef = "E";
    P.EXIF_GPSLongitudeDegrees = 151;
    P.EXIF_GPSLongitudeMinutes = 12;
    P.EXIF_GPSLongitudeSeconds = 24;
}

// The offsets of the parts of the block an edit may move: the directories and the thumbnail.
bool OffsetKey(const std::string& Key) {
    static const std::set<std::string> Tags = {"IFD1:ThumbnailOffset", "Exif.Image.GPSTag", "Exif.Image.ExifTag",
                                               "Exif.Photo.InteroperabilityTag",
                                               "Exif.Thumbnail.JPEGInterchangeFormat"};
    return Tags.count(Key.substr(0, Key.find('#'))) > 0;
}

// What the five edits may change in exiftool's reading: the tags themselves and the composite
// values exiftool derives (the maker and model choose its sensor sizes, for one).
bool EditedExiftoolKey(const std::string& Key) {
    static const std::set<std::string> Tags = {"IFD0:Make",           "IFD0:Artist",         "ExifIFD:DateTimeOriginal",
                                               "ExifIFD:UserComment", "GPS:GPSVersionID",    "GPS:GPSLatitudeRef",
                                               "GPS:GPSLatitude",     "GPS:GPSLongitudeRef", "GPS:GPSLongitude"};
    return Key.rfind("Composite:", 0) == 0 || Tags.count(Key.substr(0, Key.find('#'))) > 0 || OffsetKey(Key);
}

bool EditedExiv2Key(const std::string& Key) {
    static const std::set<std::string> Tags = {"Exif.Image.Make",
                                               "Exif.Image.Artist",
                                               "Exif.Photo.DateTimeOriginal",
                                               "Exif.Photo.UserComment",
                                               "Exif.GPSInfo.GPSVersionID",
                                               "Exif.GPSInfo.GPSLatitudeRef",
                                               "Exif.GPSInfo.GPSLatitude",
                                               "Exif.GPSInfo.GPSLongitudeRef",
                                               "Exif.GPSInfo.GPSLongitude"};
    return Tags.count(Key.substr(0, Key.find('#'))) > 0 || OffsetKey(Key);
}

std::vector<fs::path> CameraPictures() {
    std::vector<fs::path> Files;
    const std::string Dir = qmtest::FixturePath("jpeg/camera");
    if (Dir.empty()) return Files;
    for (const auto& E : fs::directory_iterator(Dir))
        if (E.path().extension() == ".jpg") Files.push_back(E.path());
    std::sort(Files.begin(), Files.end());
    return Files;
}

TEST(EditEXIF, CameraPicturesKeepEverythingButTheEditedTags) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_TOOL("exiv2");
    const std::vector<fs::path> Files = CameraPictures();
    if (Files.empty()) GTEST_SKIP() << ::qmtest::kSamplesAbsent;
    qmtest::TempDir Tmp;
    for (const fs::path& Original : Files) {
        const std::string Name = Original.filename().string();
        SCOPED_TRACE(Name);
        const Bytes Before = qmtest::ReadFileBytes(Original.string());
        const TListing ToolBefore = Exiftool(Original.string());
        const TListing Exiv2Before = Exiv2(Original.string());
        const std::set<std::string> WarningsBefore = Warnings(Original.string());
        const std::string ThumbBefore = Thumbnail(Original.string());

        // An unchanged record: the file stays byte for byte, however often it is saved.
        const std::string Same = Tmp.File("same_" + Name);
        qmtest::CopyWritable(Original, Same);
        for (int Save = 1; Save <= 3; ++Save) {
            ASSERT_TRUE(Inject(Same, nullptr)) << "save " << Save;
            EXPECT_EQ(qmtest::ReadFileBytes(Same), Before) << "save " << Save;
        }
        {  // the same with the record of a load that decodes the picture
            TVLBitmap Bitmap;
            TVelbrinIO IO(nullptr);
            IO.SetAttachedVLBitmap(&Bitmap);
            IO.LoadFromFile(Same);
            ASSERT_TRUE(IO.InjectJpegEXIF(Same));
            EXPECT_EQ(qmtest::ReadFileBytes(Same), Before) << "after a full load";
        }

        // Five edits: exactly those tags change, for both tools; re-saves change nothing more.
        const std::string Edited = Tmp.File("edited_" + Name);
        qmtest::CopyWritable(Original, Edited);
        ASSERT_TRUE(Inject(Edited, &EditFive));
        const Bytes FirstSave = qmtest::ReadFileBytes(Edited);
        for (int Save = 2; Save <= 3; ++Save) {
            ASSERT_TRUE(Inject(Edited, nullptr));
            EXPECT_EQ(qmtest::ReadFileBytes(Edited), FirstSave) << "save " << Save;
        }
        ASSERT_TRUE(Inject(Edited, &EditFive));
        EXPECT_EQ(qmtest::ReadFileBytes(Edited), FirstSave) << "the same edits again";

        const TListing ToolAfter = Exiftool(Edited);
        for (const std::string& Key : Differences(ToolBefore, ToolAfter))
            EXPECT_TRUE(EditedExiftoolKey(Key))
                << Key << ": " << (ToolBefore.count(Key) ? ToolBefore.at(Key) : "(absent)") << " -> "
                << (ToolAfter.count(Key) ? ToolAfter.at(Key) : "(absent)");
        // (exiftool shows a text without its trailing blanks: "PENTAX Corporation " is one)
        const std::string MakeBefore = ToolBefore.count("IFD0:Make") ? ToolBefore.at("IFD0:Make") : "Quill";
        ASSERT_TRUE(ToolAfter.count("IFD0:Make"));
        EXPECT_EQ(ToolAfter.at("IFD0:Make").substr(0, MakeBefore.size()), MakeBefore);
        EXPECT_EQ(ToolAfter.at("IFD0:Make").substr(ToolAfter.at("IFD0:Make").size() - 7), " Edited");
        const std::map<std::string, std::string> Want = {{"IFD0:Artist", "Ana Example"},
                                                         {"ExifIFD:DateTimeOriginal", "2024:05:06 07:08:09"},
                                                         {"ExifIFD:UserComment", "edited comment"},
                                                         {"GPS:GPSLatitudeRef", "S"},
                                                         {"GPS:GPSLongitudeRef", "E"},
                                                         {"GPS:GPSLatitude", "33.86"},
                                                         {"GPS:GPSLongitude", "151.206666666667"},
                                                         {"Composite:GPSPosition", "-33.86 151.206666666667"}};
        for (const auto& [Key, Value] : Want)
            EXPECT_EQ(ToolAfter.count(Key) ? ToolAfter.at(Key) : "(absent)", Value) << Key;

        const TListing Exiv2After = Exiv2(Edited);
        for (const std::string& Key : Differences(Exiv2Before, Exiv2After))
            EXPECT_TRUE(EditedExiv2Key(Key))
                << Key << ": " << (Exiv2Before.count(Key) ? Exiv2Before.at(Key) : "(absent)") << " -> "
                << (Exiv2After.count(Key) ? Exiv2After.at(Key) : "(absent)");
        ASSERT_TRUE(Exiv2After.count("Exif.GPSInfo.GPSLatitude"));
        EXPECT_EQ(Exiv2After.at("Exif.GPSInfo.GPSLatitudeRef"), "Ascii       2  South");
        EXPECT_EQ(Exiv2After.at("Exif.Image.Artist"), "Ascii      12  Ana Example");

        EXPECT_EQ(Thumbnail(Edited), ThumbBefore);
        for (const std::string& W : Warnings(Edited)) EXPECT_TRUE(WarningsBefore.count(W)) << "new warning: " << W;
    }
}

// A picture without EXIF block receives one holding the fields the caller set, each with the
// standard type and count, and the tags the EXIF standard requires of the directories made: exiftool
// validates it without a warning. A position without its reference is not written at all. The
// record reads as the file afterwards: saving it again changes nothing.
TEST(EditEXIF, PictureWithoutExifGainsTheFieldsSetAndTheRequiredTags) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_TOOL("exiv2");
    REQUIRE_TOOL("convert");
    qmtest::TempDir Tmp;
    const std::string Original = Tmp.File("plain.jpg");
    ASSERT_EQ(qmtest::RunCommand("convert -size 32x24 gradient:red-blue -strip " + ShellQuoted(Original)), 0);
    ASSERT_TRUE(Exiv2(Original).empty());
    const TListing Main = {{"Exif.Image.XResolution", "Rational    1  72"},
                           {"Exif.Image.YResolution", "Rational    1  72"},
                           {"Exif.Image.ResolutionUnit", "Short       1  inch"},
                           {"Exif.Image.YCbCrPositioning", "Short       1  Centered"}};
    const TListing Exif = {{"Exif.Image.ExifTag", ""},
                           {"Exif.Photo.ExifVersion", "Undefined   4  2.30"},
                           {"Exif.Photo.ComponentsConfiguration", "Undefined   4  YCbCr"},
                           {"Exif.Photo.FlashpixVersion", "Undefined   4  1.00"},
                           {"Exif.Photo.ColorSpace", "Short       1  sRGB"},
                           {"Exif.Photo.PixelXDimension", "Short       1  32"},
                           {"Exif.Photo.PixelYDimension", "Short       1  24"}};
    struct Case {
        const char* Name;
        void (*Edit)(TIOParamsVals&);
        TListing Exiv2;  // the EXIF keys exiv2 lists besides the required ones
        std::vector<TListing> Required;
    };
    const Case Cases[] = {
        {"one text",
         [](TIOParamsVals& P) { P.EXIF_Artist = "Ana Example"; },
         {{"Exif.Image.Artist", "Ascii      12  Ana Example"}},
         {Main}},
        {"standard types",
         [](TIOParamsVals& P) {
             P.EXIF_ExifVersion = "0232";
             P.EXIF_FlashPixVersion = "0100";
             P.EXIF_FileSource = 3;
             P.EXIF_SceneType = 1;
             P.EXIF_ExposureBiasValue = -0.5;
             P.EXIF_GPSVersionID = "2.3.0.0";
             P.EXIF_GPSLatitudeRef = "N";
             P.EXIF_GPSLatitudeDegrees = 10;
             P.EXIF_GPSAltitudeRef = std::string(1, '\1');
         },
         {{"Exif.Photo.ExifVersion", "Undefined   4  2.32"},
          {"Exif.Photo.FileSource", "Undefined   1  Digital still camera"},
          {"Exif.Photo.SceneType", "Undefined   1  Directly photographed"},
          {"Exif.Photo.ExposureBiasValue", "SRational   1  -1/2 EV"},
          {"Exif.Image.GPSTag", ""},
          {"Exif.GPSInfo.GPSVersionID", "Byte        4  2.3.0.0"},
          {"Exif.GPSInfo.GPSLatitudeRef", "Ascii       2  North"},
          {"Exif.GPSInfo.GPSLatitude", "Rational    3  10deg 0' 0\""},
          {"Exif.GPSInfo.GPSAltitudeRef", "Byte        1  Below sea level"}},
         {Main, Exif}},
        {"a new GPS directory",
         [](TIOParamsVals& P) { P.EXIF_GPSAltitude = 12; },
         {{"Exif.Image.GPSTag", ""},
          {"Exif.GPSInfo.GPSVersionID", "Byte        4  2.3.0.0"},
          {"Exif.GPSInfo.GPSAltitude", "Rational    1  12.0 m"}},
         {Main}},
        {"position without reference",
         [](TIOParamsVals& P) {
             P.EXIF_GPSLongitudeDegrees = 20;
             P.EXIF_GPSDestLatitudeMinutes = 5;
         },
         {},
         {}},
    };
    const Bytes Before = qmtest::ReadFileBytes(Original);
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string File = Tmp.File(std::string(C.Name) + ".jpg");
        qmtest::CopyWritable(Original, File);
        TVelbrinIO IO(nullptr);
        IO.ParamsFromFile(File);
        C.Edit(IO.Params());
        ASSERT_TRUE(IO.InjectJpegEXIF(File));
        if (C.Exiv2.empty()) {
            EXPECT_EQ(qmtest::ReadFileBytes(File), Before);
            continue;
        }
        TListing Want;
        for (const TListing& R : C.Required) Want.insert(R.begin(), R.end());
        for (const auto& [Key, Value] : C.Exiv2) Want[Key] = Value;
        TListing Have;
        for (const auto& [Key, Value] : Exiv2(File))
            if (Key.rfind("Exif.", 0) == 0) Have[Key] = Value;
        for (const auto& [Key, Value] : Want) {
            if (!Have.count(Key)) {
                ADD_FAILURE() << "missing: " << Key;
            } else if (!Value.empty()) {
                EXPECT_EQ(Have.at(Key), Value) << Key;
            }
        }
        for (const auto& [Key, Value] : Have) EXPECT_TRUE(Want.count(Key)) << "not set: " << Key << " " << Value;
        EXPECT_EQ(Warnings(File), std::set<std::string>{});
        // Saved again, by the same record and by one read anew: the same bytes.
        const Bytes Saved = qmtest::ReadFileBytes(File);
        ASSERT_TRUE(IO.InjectJpegEXIF(File));
        EXPECT_EQ(qmtest::ReadFileBytes(File), Saved);
        ASSERT_TRUE(Inject(File, nullptr));
        EXPECT_EQ(qmtest::ReadFileBytes(File), Saved);
    }

    // Loaded with its pixels, the picture without resolution gets the default one in the record:
    // that is no edit, and the block holds the field set and the standard resolution.
    const std::string Loaded = Tmp.File("loaded.jpg");
    qmtest::CopyWritable(Original, Loaded);
    TVLBitmap Bitmap;
    TVelbrinIO IO(nullptr);
    IO.SetAttachedVLBitmap(&Bitmap);
    IO.LoadFromFile(Loaded);
    ASSERT_FALSE(IO.AbortRequested);
    IO.Params().EXIF_Artist = "Ana Example";
    ASSERT_TRUE(IO.InjectJpegEXIF(Loaded));
    TListing Have;
    for (const auto& [Key, Value] : Exiv2(Loaded))
        if (Key.rfind("Exif.", 0) == 0) Have[Key] = Value;
    TListing Want = Main;
    Want["Exif.Image.Artist"] = "Ascii      12  Ana Example";
    EXPECT_EQ(Have, Want);
    const Bytes Saved = qmtest::ReadFileBytes(Loaded);
    ASSERT_TRUE(IO.InjectJpegEXIF(Loaded));
    EXPECT_EQ(qmtest::ReadFileBytes(Loaded), Saved);
}

// An unchanged record never changes a file, whatever its EXIF block holds (damaged values, wrong
// types, every orientation); a block that would not fit one segment is refused and the file is
// left as it was.
TEST(EditEXIF, UnusualBlocksStayAndOversizedBlocksAreRefused) {
    qmtest::TempDir Tmp;
    int Checked = 0;
    for (const char* Folder : {"jpeg/bad", "jpeg/orientation", "jpeg/xmp"}) {
        const std::string Dir = qmtest::FixturePath(Folder);
        if (Dir.empty()) continue;
        for (const auto& E : fs::directory_iterator(Dir)) {
            const std::string File = Tmp.File(std::to_string(Checked++) + "_" + E.path().filename().string());
            SCOPED_TRACE(E.path().string());
            qmtest::CopyWritable(E.path(), File);
            Inject(File, nullptr);
            EXPECT_EQ(qmtest::ReadFileBytes(File), qmtest::ReadFileBytes(E.path().string()));
        }
    }
    const std::vector<fs::path> Cameras = CameraPictures();
    if (Checked == 0 || Cameras.empty()) GTEST_SKIP() << ::qmtest::kSamplesAbsent;
    const std::string File = Tmp.File("large.jpg");
    qmtest::CopyWritable(Cameras.front(), File);
    EXPECT_FALSE(Inject(File, [](TIOParamsVals& P) {
        P.EXIF_UserCommentCode = std::string("ASCII\0\0\0", 8);
        P.EXIF_UserComment.assign(70000, 'x');
    }));
    EXPECT_EQ(qmtest::ReadFileBytes(File), qmtest::ReadFileBytes(Cameras.front().string()));
}

// Resolutions the DPI cannot hold (the largest rational, per inch and per centimetre) and
// fractional ones: reading the file for its parameters keeps them in the record, and an edit of
// another field leaves them in the file as they were, saved twice.
TEST(EditEXIF, ResolutionsBeyondAnIntAndFractionsStayThroughAnEdit) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_TOOL("convert");
    qmtest::TempDir Tmp;
    for (const char* Unit : {"inches", "cm"}) {
        SCOPED_TRACE(Unit);
        const std::string File = Tmp.File(std::string("res-") + Unit + ".jpg");
        ASSERT_EQ(qmtest::RunCommand("convert -size 24x16 xc:gray " + ShellQuoted(File)), 0);
        ASSERT_EQ(qmtest::ExiftoolWrite(File, std::string("-JFIF:XResolution=1 -JFIF:YResolution=1 "
                                                          "-JFIF:ResolutionUnit=None -EXIF:XResolution=4294967295 "
                                                          "-EXIF:YResolution=72.5 -EXIF:ResolutionUnit=") +
                                                  Unit),
                  0);
        const TListing Before = Exiftool(File);
        ASSERT_EQ(Before.at("IFD0:XResolution"), "4294967295");
        ASSERT_EQ(Before.at("IFD0:YResolution"), "72.5");
        for (int Save = 0; Save < 2; ++Save) {
            ASSERT_TRUE(Inject(File, [](TIOParamsVals& P) { P.EXIF_Artist = "Ana Example"; }));
            std::set<std::string> Changed = Differences(Before, Exiftool(File));
            std::erase_if(Changed, OffsetKey);
            EXPECT_EQ(Changed, (std::set<std::string>{"IFD0:Artist"})) << "save " << Save + 1;
        }
    }
}

// A field the caller empties is removed from its directory; the rest of the block reads as before.
TEST(EditEXIF, EmptiedFieldsAreRemovedAndNothingElseChanges) {
    REQUIRE_TOOL("exiftool");
    const std::vector<fs::path> Cameras = CameraPictures();
    const auto It =
        std::find_if(Cameras.begin(), Cameras.end(), [](const fs::path& F) { return F.filename() == "Canon_40D.jpg"; });
    if (It == Cameras.end()) GTEST_SKIP() << ::qmtest::kSamplesAbsent;
    qmtest::TempDir Tmp;
    const std::string File = Tmp.File("cleared.jpg");
    qmtest::CopyWritable(*It, File);
    ASSERT_TRUE(Inject(File, [](TIOParamsVals& P) {
        P.EXIF_Software.clear();
        P.EXIF_DateTimeDigitized.clear();
    }));
    std::set<std::string> Changed = Differences(Exiftool(It->string()), Exiftool(File));
    std::erase_if(Changed, OffsetKey);
    EXPECT_EQ(Changed, (std::set<std::string>{"IFD0:Software", "ExifIFD:CreateDate", "Composite:SubSecCreateDate"}));
    const TListing After = Exiftool(File);
    EXPECT_FALSE(After.count("IFD0:Software"));
    EXPECT_FALSE(After.count("ExifIFD:CreateDate"));
}

// A thumbnail the caller replaces is written (coded as JPEG in a new thumbnail directory) and one
// it empties is unlinked; the picture's other directories and maker note stay as they were.
TEST(EditEXIF, ANewThumbnailIsWrittenAndAnEmptiedOneRemoved) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_TOOL("djpeg");
    const std::vector<fs::path> Cameras = CameraPictures();
    const auto It =
        std::find_if(Cameras.begin(), Cameras.end(), [](const fs::path& F) { return F.filename() == "Canon_40D.jpg"; });
    if (It == Cameras.end()) GTEST_SKIP() << ::qmtest::kSamplesAbsent;
    qmtest::TempDir Tmp;
    const std::string File = Tmp.File("thumb.jpg");
    qmtest::CopyWritable(*It, File);
    ASSERT_TRUE(Inject(File, [](TIOParamsVals& P) {
        ASSERT_TRUE(P.EXIF_Thumbnail);
        P.EXIF_Thumbnail->Allocate(40, 30, vl24RGB);
        P.EXIF_Thumbnail->Fill(0x0000FF);  // red (the colour's low byte)
    }));
    auto OutsideThumbnail = [](const std::set<std::string>& Keys) {
        std::set<std::string> Out;
        for (const std::string& K : Keys)
            if (K.rfind("IFD1:", 0) != 0 && K.rfind("Composite:", 0) != 0) Out.insert(K);
        return Out;
    };
    EXPECT_EQ(OutsideThumbnail(Differences(Exiftool(It->string()), Exiftool(File))), std::set<std::string>{});
    const std::string Jpeg = Thumbnail(File);
    ASSERT_FALSE(Jpeg.empty());
    std::vector<uint8_t> Ppm;
    ASSERT_EQ(qmtest::RunWithInput("djpeg -pnm", std::vector<uint8_t>(Jpeg.begin(), Jpeg.end()), Ppm), 0);
    const std::string Head = "P6\n40 30\n255\n";
    ASSERT_GT(Ppm.size(), Head.size() + 3);
    EXPECT_EQ(std::string(Ppm.begin(), Ppm.begin() + long(Head.size())), Head);
    EXPECT_GT(Ppm[Head.size()], 240);  // red
    EXPECT_LT(Ppm[Head.size() + 1], 16);

    ASSERT_TRUE(Inject(File, [](TIOParamsVals& P) { P.EXIF_Thumbnail->FreeImage(true); }));
    EXPECT_TRUE(Thumbnail(File).empty());
    EXPECT_EQ(OutsideThumbnail(Differences(Exiftool(It->string()), Exiftool(File))), std::set<std::string>{});
}

}  // namespace

namespace {

Bytes StreamBytes(plat::TMemoryStream& S) {
    const auto* P = static_cast<const uint8_t*>(S.Memory());
    return Bytes(P, P + S.Size());
}

// The payload of the first EXIF APP1 segment of a JPEG file; empty when there is none.
Bytes ExifSegment(const Bytes& Jpeg) {
    size_t At = 2;
    while (At + 4 <= Jpeg.size() && Jpeg[At] == 0xFF && Jpeg[At + 1] != 0xDA) {
        const size_t Length = size_t(Jpeg[At + 2]) << 8 | Jpeg[At + 3];
        if (Length < 2 || At + 2 + Length > Jpeg.size()) break;
        if (Jpeg[At + 1] == 0xE1 && Length >= 8 && std::memcmp(&Jpeg[At + 4], "Exif\0", 5) == 0)
            return Bytes(Jpeg.begin() + long(At + 4), Jpeg.begin() + long(At + 2 + Length));
        At += 2 + Length;
    }
    return {};
}

// The size of the first directory of the EXIF payload Payload with one entry more: what an edit
// that adds an entry to it writes anew.
size_t FirstDirectoryGrown(const Bytes& Payload) {
    if (Payload.size() < 14) return 0;
    const bool Intel = Payload[6] == 'I';
    const auto U16 = [&](size_t At) {
        return At + 2 > Payload.size() ? 0u
               : Intel                 ? unsigned(Payload[At] | Payload[At + 1] << 8)
                                       : unsigned(Payload[At] << 8 | Payload[At + 1]);
    };
    const size_t Dir = 6 + (Intel ? size_t(U16(10)) | size_t(U16(12)) << 16 : size_t(U16(10)) << 16 | size_t(U16(12)));
    return 2 + 12 * (size_t(U16(Dir)) + 1) + 4;
}

bool ContainsText(const Bytes& Data, const std::string& What) {
    return std::search(Data.begin(), Data.end(), What.begin(), What.end()) != Data.end();
}

}  // namespace

// A text edited 200 times in turn longer, shorter and longer again, each time read from the file
// and saved through the injection (in memory): every save succeeds, no old value stays in the file,
// the EXIF block stays within its first size, twice the growth of the longest value written (a
// shorter value is written where the longer one lay, and the place it leaves is cleared; a longer
// one goes to the end) and, when the file had no artist, its first directory written anew with
// the new entry; the maker notes, the thumbnail and exiftool's validation come out as they were.
TEST(EditEXIF, TwoHundredEditsLeaveNoTraceAndKeepTheBlockSize) {
    REQUIRE_TOOL("exiftool");
    const std::vector<fs::path> Files = CameraPictures();
    if (Files.empty()) GTEST_SKIP() << ::qmtest::kSamplesAbsent;
    constexpr int kEdits = 200;
    constexpr size_t kSlack = 64;
    qmtest::TempDir Before, After;
    std::vector<std::string> Names;
    for (const fs::path& Original : Files) {
        const std::string Name = Original.filename().string();
        SCOPED_TRACE(Name);
        const Bytes Source = qmtest::ReadFileBytes(Original.string());
        const size_t FirstSize = ExifSegment(Source).size();
        size_t FirstValue = 0;  // the artist's entry and value as the file has them
        size_t Moved = 0;       // the first directory, when the artist's entry is new to it
        {
            TVelbrinIO IO(nullptr);
            plat::TMemoryStream In;
            In.WriteBuffer(Source.data(), int64_t(Source.size()));
            In.SetPosition(0);
            IO.ParamsFromStream(In);
            if (!IO.Params().EXIF_Artist.empty()) FirstValue = IO.Params().EXIF_Artist.size() + 1 + 12;
            if (IO.Params().EXIF_Artist.empty()) Moved = FirstDirectoryGrown(ExifSegment(Source));
        }

        Bytes File = Source;
        std::string Previous;
        size_t Growth = 0;
        for (int k = 0; k < kEdits; ++k) {
            // 120, 6 and 250 characters in turn, each value of its own
            const size_t Length = k % 3 == 0 ? 120 : k % 3 == 1 ? 6 : 250;
            std::string Value = "v" + std::to_string(k) + "-";
            Value += std::string(Length - std::min(Length, Value.size()), char('a' + k % 26));
            TVelbrinIO IO(nullptr);
            plat::TMemoryStream In, Out;
            In.WriteBuffer(File.data(), int64_t(File.size()));
            In.SetPosition(0);
            IO.ParamsFromStream(In);
            if (k == 0) {
                ASSERT_TRUE(IO.Params().EXIF_Thumbnail);  // a thumbnail looked at, not changed
            }
            IO.Params().EXIF_Artist = Value;
            In.SetPosition(0);
            ASSERT_TRUE(IO.InjectJpegEXIFStream(In, Out)) << "save " << k;
            File = StreamBytes(Out);
            if (!Previous.empty()) {
                ASSERT_FALSE(ContainsText(File, Previous)) << "save " << k;
            }
            Growth = std::max(Growth, Value.size() + 1 + 12 > FirstValue ? Value.size() + 1 + 12 - FirstValue : 0);
            ASSERT_LE(ExifSegment(File).size(), FirstSize + 2 * Growth + Moved + kSlack) << "save " << k;
            Previous = Value;
        }

        qmtest::WriteFileBytes(Before.File(Name), Source);
        qmtest::WriteFileBytes(After.File(Name), File);
        Names.push_back(Name);
        {  // the last value is there; a save that changes nothing writes the file as it is
            TVelbrinIO IO(nullptr);
            IO.ParamsFromFile(After.File(Name));
            EXPECT_EQ(IO.Params().EXIF_Artist, Previous);
            ASSERT_TRUE(IO.InjectJpegEXIF(After.File(Name)));
            EXPECT_EQ(qmtest::ReadFileBytes(After.File(Name)), File);
        }
    }

    // The maker notes and the thumbnail as exiftool reads them, and its validation, as before.
    const std::string Tags = "-a -G1 -b -MakerNotes:all -IFD1:ThumbnailImage";
    EXPECT_EQ(qmtest::ExiftoolJson(Names, Tags, After.Path()), qmtest::ExiftoolJson(Names, Tags, Before.Path()));
    auto Validation = [](const std::string& Folder) {
        std::map<std::string, std::set<std::string>> Out;
        for (const auto& [Name, Lines] : qmtest::ExiftoolValidation(Folder))
            for (const std::string& Line : Lines) Out[Name].insert(Line.substr(Line.find(" : ") + 3));
        return Out;
    };
    auto WarningsBefore = Validation(Before.Path());
    for (const auto& [Name, Found] : Validation(After.Path()))
        for (const std::string& W : Found) EXPECT_TRUE(WarningsBefore[Name].count(W)) << Name << ": new warning: " << W;
}

namespace {

// A small phone picture: its EXIF block (big endian) holds the texts of IFD0 and a maker note of
// the phone maker's layout, whose value offsets count from the note's start; read from the TIFF
// header instead, they would point at the texts of IFD0.
Bytes PhonePictureWithMakerNote() {
    using makernotetest::NoteValue;
    const makernotetest::Layout Phone = {
        "phone", false, Bytes{'A', 'p', 'p', 'l', 'e', ' ', 'i', 'O', 'S', 0, 0, 1, 'M', 'M'}, false, 0};
    Bytes Matrix(160);
    for (size_t k = 0; k < Matrix.size(); ++k) Matrix[k] = uint8_t(0x40 + k % 50);
    const Bytes Vector = {0, 0, 0, 3, 0, 0, 0, 10, 0xFF, 0xFF, 0xFF, 0xF9, 0, 0, 0, 10, 0, 0, 0, 1, 0, 0, 0, 2};
    const std::string Burst = "1B2D3F5A7C9E41B3A5C7E9F1B3D5F7A9";
    const std::string Group = "MEDIA-GROUP-42";
    const std::vector<NoteValue> Values = {
        {0x0001, 9, 1, Bytes{0, 0, 0, 14}},
        {0x0002, 7, uint32_t(Matrix.size()), Matrix},
        {0x0008, 10, 3, Vector},
        {0x000B, 2, uint32_t(Burst.size() + 1), Bytes(Burst.c_str(), Burst.c_str() + Burst.size() + 1)},
        {0x0011, 2, uint32_t(Group.size() + 1), Bytes(Group.c_str(), Group.c_str() + Group.size() + 1)},
    };
    const makernotetest::Block B = makernotetest::Build(Phone,
                                                        {{0x010E, "Boats in the harbour at dawn"},
                                                         {0x010F, "Apple"},
                                                         {0x0110, "iPhone 12 Pro"},
                                                         {0x013B, "Phone Owner Name"},
                                                         {0x8298, "Copyright Phone Owner"}},
                                                        Values);
    for (const auto& [Begin, End] : B.Texts)
        if (!makernotetest::Covers(B.Misread, Begin, End)) return {};  // the picture would not show the fault

    TVLBitmap Bmp(24, 16, vl24RGB);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 72; ++x) Bmp.GetScanLine(y)[x] = uint8_t(x * 3 + y * 5);
    TIOParamsVals Params(nullptr);
    plat::TMemoryStream Plain, Out;
    TProgressRec Progress;
    WriteJPegStream(Plain, Bmp, Params, Progress);
    Plain.SetPosition(0);
    Bytes Exif = {'E', 'x', 'i', 'f', 0, 0};
    Exif.insert(Exif.end(), B.Tiff.begin(), B.Tiff.end());
    if (!VLJpegInjectEXIFBlock(Plain, Out, Exif.data(), Exif.size(), Progress)) return {};
    return StreamBytes(Out);
}

size_t CopiesIn(const Bytes& Data, const std::string& What) {
    size_t Count = 0;
    for (auto It = std::search(Data.begin(), Data.end(), What.begin(), What.end()); It != Data.end();
         It = std::search(It + 1, Data.end(), What.begin(), What.end()))
        ++Count;
    return Count;
}

// A replacement of Old of another length, which does not hold it.
std::string ReplacementOfOtherLength(const std::string& Field, const std::string& Old) {
    std::string New = "new " + Field + std::string(Old.size() % 5 + 1, '+');
    if (New.size() == Old.size()) New += "!";
    return New;
}

}  // namespace

// The four texts of IFD0 replaced in every camera picture, and in a phone picture whose maker note
// counts its offsets from its own start: no byte of the old texts stays in the file (but where the
// file has them elsewhere: in XMP, in the maker note, in the thumbnail's directory), and a second
// save changes nothing. The model is then given back its old value (exiftool decodes some
// maker-note tags by the model's name), which leaves no trace of the replaced one either, and the
// maker notes read as before.
TEST(EditEXIF, ReplacedTextsLeaveNoTraceBesideTheMakerNotes) {
    REQUIRE_TOOL("exiftool");
    qmtest::TempDir Before, After;
    std::vector<std::string> Names;
    const Bytes Phone = PhonePictureWithMakerNote();
    ASSERT_FALSE(Phone.empty());
    qmtest::WriteFileBytes(Before.File("phone.jpg"), Phone);
    Names.push_back("phone.jpg");
    for (const fs::path& F : CameraPictures()) {
        qmtest::CopyWritable(F, Before.File(F.filename().string()));
        Names.push_back(F.filename().string());
    }
    for (const std::string& Name : Names) {
        SCOPED_TRACE(Name);
        const Bytes Source = qmtest::ReadFileBytes(Before.File(Name));
        const std::string File = After.File(Name);
        qmtest::WriteFileBytes(File, Source);
        TVelbrinIO IO(nullptr);
        IO.ParamsFromFile(File);
        TIOParamsVals& P = IO.Params();
        struct Text {
            const char* Field;
            std::string TIOParamsVals::*Member;
            std::string Old;
        };
        const std::vector<Text> Texts = {
            {"description", &TIOParamsVals::EXIF_ImageDescription, P.EXIF_ImageDescription},
            {"model", &TIOParamsVals::EXIF_Model, P.EXIF_Model},
            {"artist", &TIOParamsVals::EXIF_Artist, P.EXIF_Artist},
            {"copyright", &TIOParamsVals::EXIF_Copyright, P.EXIF_Copyright}};
        for (const Text& T : Texts) P.*T.Member = ReplacementOfOtherLength(T.Field, T.Old);
        ASSERT_TRUE(IO.InjectJpegEXIF(File)) << IO.AbortReason();
        const Bytes Saved = qmtest::ReadFileBytes(File);
        for (const Text& T : Texts) {
            if (T.Old.size() < 4) continue;
            // the copies the file holds outside the replaced values stay; none else
            size_t InReplaced = 0;
            for (const Text& U : Texts) InReplaced += CopiesIn(Bytes(U.Old.begin(), U.Old.end()), T.Old);
            EXPECT_EQ(CopiesIn(Saved, T.Old), CopiesIn(Source, T.Old) - InReplaced) << T.Old;
        }

        TVelbrinIO Back(nullptr);
        Back.ParamsFromFile(File);
        for (const Text& T : Texts) EXPECT_EQ(Back.Params().*T.Member, P.*T.Member) << T.Field;
        ASSERT_TRUE(Back.InjectJpegEXIF(File));
        EXPECT_EQ(qmtest::ReadFileBytes(File), Saved) << "second save";

        // The old model again: the replaced one leaves nothing behind.
        const std::string Replaced = Back.Params().EXIF_Model;
        Back.Params().EXIF_Model = Texts[1].Old;
        ASSERT_TRUE(Back.InjectJpegEXIF(File));
        EXPECT_EQ(CopiesIn(qmtest::ReadFileBytes(File), Replaced), CopiesIn(Source, Replaced)) << Replaced;
    }
    // The phone's maker note is one exiftool reads, with values from inside the note.
    const std::string Tags = "-a -G1 -b -MakerNotes:all";
    const std::string Notes = qmtest::ExiftoolJson({"phone.jpg"}, Tags, Before.Path());
    EXPECT_NE(Notes.find("\"Apple:MediaGroupUUID\": \"MEDIA-GROUP-42\""), std::string::npos) << Notes;
    EXPECT_EQ(qmtest::ExiftoolJson(Names, Tags, After.Path()), qmtest::ExiftoolJson(Names, Tags, Before.Path()));
}

namespace {

// The TIFF structure of a JPEG file's first EXIF APP1 segment, for changing its entries in place.
class ExifLayout {
public:
    explicit ExifLayout(Bytes& File) : F(File) {
        size_t At = 2;
        while (At + 10 <= F.size() && F[At] == 0xFF && F[At + 1] != 0xDA) {
            const size_t Length = size_t(F[At + 2]) << 8 | F[At + 3];
            if (F[At + 1] == 0xE1 && std::memcmp(&F[At + 4], "Exif\0\0", 6) == 0) {
                Segment = At;
                Tiff = At + 10;
                Intel = F[Tiff] == 'I';
                return;
            }
            At += 2 + Length;
        }
    }
    bool Found() const { return Tiff != 0; }
    uint16_t U16(size_t At) const {
        return uint16_t(Intel ? F[Tiff + At] | F[Tiff + At + 1] << 8 : F[Tiff + At] << 8 | F[Tiff + At + 1]);
    }
    uint32_t U32(size_t At) const {
        return Intel ? uint32_t(U16(At)) | uint32_t(U16(At + 2)) << 16 : uint32_t(U16(At)) << 16 | U16(At + 2);
    }
    void Put16(size_t At, uint16_t V) {
        F[Tiff + At] = uint8_t(Intel ? V : V >> 8);
        F[Tiff + At + 1] = uint8_t(Intel ? V >> 8 : V);
    }
    void Put32(size_t At, uint32_t V) {
        Put16(At + (Intel ? 0 : 2), uint16_t(V));
        Put16(At + (Intel ? 2 : 0), uint16_t(V >> 16));
    }
    // The structure's size, as its segment holds it.
    size_t Size() const { return (size_t(F[Segment + 2]) << 8 | F[Segment + 3]) - 8; }
    // Where the entry Tag of the directory at Dir lies; 0 when there is none.
    size_t Entry(size_t Dir, uint16_t Tag) const {
        for (size_t i = 0, n = U16(Dir); i < n; ++i)
            if (U16(Dir + 2 + 12 * i) == Tag) return Dir + 2 + 12 * i;
        return 0;
    }
    size_t Ifd0() const { return U32(4); }
    size_t Ifd1() const { return U32(Ifd0() + 2 + 12 * size_t(U16(Ifd0()))); }
    size_t Sub(size_t Dir, uint16_t Tag) const { return U32(Entry(Dir, Tag) + 8); }
    // Appends Data to the structure (at an even offset); answers its offset.
    uint32_t Append(const Bytes& Data) {
        size_t End = Tiff + Size();
        if (Size() % 2) F.insert(F.begin() + long(End++), 0);
        F.insert(F.begin() + long(End), Data.begin(), Data.end());
        const size_t Length = End + Data.size() - Segment - 2;
        F[Segment + 2] = uint8_t(Length >> 8);
        F[Segment + 3] = uint8_t(Length);
        return uint32_t(End - Tiff);
    }
    void Retype(size_t Entry, uint16_t Type) { Put16(Entry + 2, Type); }

    Bytes& F;
    size_t Segment = 0, Tiff = 0;
    bool Intel = true;
};

constexpr uint16_t kSLong = 9, kIFD = 13;

// The XMP APP1 segment of a small packet.
Bytes XmpSegment() {
    const std::string Packet =
        "http://ns.adobe.com/xap/1.0/" + std::string(1, '\0') +
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"><xmp:Rating>3</xmp:Rating>"
        "</rdf:Description></rdf:RDF></x:xmpmeta>";
    Bytes S = {0xFF, 0xE1, uint8_t((Packet.size() + 2) >> 8), uint8_t(Packet.size() + 2)};
    S.insert(S.end(), Packet.begin(), Packet.end());
    return S;
}

// The maker note of a camera picture (its own TIFF header 10 bytes in) made to hold a preview
// directory (tag 0x0011, in place of its data dump 0x0010) that lies after the thumbnail, outside
// the note, and points to a copy of the thumbnail as its preview: the layout of cameras whose
// preview follows the note in the EXIF block.
bool PreviewOutsideTheNote(Bytes& F) {
    ExifLayout L(F);
    const size_t Exif = L.Sub(L.Ifd0(), 0x8769), NoteEntry = L.Entry(Exif, 0x927C);
    if (!NoteEntry) return false;
    const size_t Note = L.U32(NoteEntry + 8), Base = Note + 10;
    const size_t NoteDir = Base + L.U32(Base + 4);
    const size_t Dump = L.Entry(NoteDir, 0x0010);
    const size_t Thumb = L.U32(L.Entry(L.Ifd1(), 0x0201) + 8), ThumbLength = L.U32(L.Entry(L.Ifd1(), 0x0202) + 8);
    if (!Dump || ThumbLength == 0) return false;
    const Bytes Preview(F.begin() + long(L.Tiff + Thumb), F.begin() + long(L.Tiff + Thumb + ThumbLength));
    // The preview directory: its start and length, then no next directory; the preview after it.
    const size_t DirAt = L.Size() + (L.Size() % 2);
    Bytes Dir(2 + 2 * 12 + 4, 0);
    L.Append(Dir);
    const uint32_t PreviewAt = L.Append(Preview);
    L.Put16(DirAt, 2);
    for (const auto& [k, Tag, Value] : {std::tuple<size_t, uint16_t, uint32_t>{0, 0x0201, PreviewAt - uint32_t(Base)},
                                        {1, 0x0202, uint32_t(ThumbLength)}}) {
        const size_t E = DirAt + 2 + 12 * k;
        L.Put16(E, Tag);
        L.Put16(E + 2, 4);
        L.Put32(E + 4, 1);
        L.Put32(E + 8, Value);
    }
    L.Put16(Dump, 0x0011);
    L.Put16(Dump + 2, 4);
    L.Put32(Dump + 4, 1);
    L.Put32(Dump + 8, uint32_t(DirAt - Base));
    return true;
}

// exiftool's reading of a file but the offsets of the parts an edit may move.
TListing Readable(const std::string& File) {
    TListing Out = Exiftool(File);
    std::erase_if(Out, [](const auto& KV) {
        const std::string& K = KV.first;
        return OffsetKey(K) || K.find("PreviewImageStart") != std::string::npos;
    });
    return Out;
}

// What a re-encoding save changes besides the edit: the picture's coding and the XMP it writes anew.
bool ReencodingChanges(const std::string& Key) {
    return Key.rfind("File:", 0) == 0 || Key.rfind("JFIF:", 0) == 0 || Key.rfind("XMP", 0) == 0 ||
           Key.rfind("Composite:", 0) == 0 || Key.rfind("APP14:", 0) == 0;
}

}  // namespace

// The layouts of EXIF blocks other writers make: sub-directory pointers (EXIF, GPS,
// interoperability) and the thumbnail's offset and length typed SLONG or IFD rather than LONG, an
// XMP segment before the EXIF one, a maker-note preview that lies outside the note. Through Save
// Changes, the injection and the re-encoding save, an edit of the artist changes that tag alone:
// every other tag exiftool reads and the bytes of the thumbnail and the preview stay (and so they
// do through a caption injected where the EXIF block is not read or is damaged). The library
// reads the pointed-to directories whatever their pointer's type. A pointer that is negative or
// points past the block is refused as damaged and the file is left as it was.
TEST(EditEXIF, PointerTypesXmpFirstAndNotePreviewsKeepEveryDirectoryAndPicture) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_FIXTURE(Camera, "jpeg/camera/Nikon_COOLPIX_P6000_gps.jpg");
    const Bytes Original = qmtest::ReadFileBytes(Camera);
    using TMake = std::function<bool(Bytes&)>;
    auto Retyped = [](uint16_t Type, const std::function<std::vector<size_t>(const ExifLayout&)>& Entries) {
        return TMake([Type, Entries](Bytes& F) {
            ExifLayout L(F);
            for (size_t E : Entries(L)) {
                if (!E) return false;
                L.Retype(E, Type);
            }
            return true;
        });
    };
    auto Gps = [](const ExifLayout& L) { return std::vector<size_t>{L.Entry(L.Ifd0(), 0x8825)}; };
    auto ExifPtr = [](const ExifLayout& L) { return std::vector<size_t>{L.Entry(L.Ifd0(), 0x8769)}; };
    auto Interop = [](const ExifLayout& L) { return std::vector<size_t>{L.Entry(L.Sub(L.Ifd0(), 0x8769), 0xA005)}; };
    auto Thumb = [](const ExifLayout& L) {
        return std::vector<size_t>{L.Entry(L.Ifd1(), 0x0201), L.Entry(L.Ifd1(), 0x0202)};
    };
    auto Pointing = [](uint32_t Value, uint16_t Type) {
        return TMake([Value, Type](Bytes& F) {
            ExifLayout L(F);
            const size_t E = L.Entry(L.Ifd0(), 0x8825);
            L.Retype(E, Type);
            L.Put32(E + 8, Value == 0 ? uint32_t(L.Size() + 64) : Value);
            return E != 0;
        });
    };
    struct Case {
        const char* Name;
        TMake Make;
        bool Refused = false;
        bool Read = true;  // the library reads the EXIF block
    };
    const Case Cases[] = {
        {"as the camera wrote it (LONG)", [](Bytes&) { return true; }},
        {"GPS pointer SLONG", Retyped(kSLong, Gps)},
        {"GPS pointer IFD", Retyped(kIFD, Gps)},
        {"EXIF pointer SLONG", Retyped(kSLong, ExifPtr)},
        {"EXIF pointer IFD", Retyped(kIFD, ExifPtr)},
        {"interoperability pointer SLONG", Retyped(kSLong, Interop)},
        {"interoperability pointer IFD", Retyped(kIFD, Interop)},
        {"thumbnail offset and length SLONG", Retyped(kSLong, Thumb)},
        {"thumbnail offset and length IFD", Retyped(kIFD, Thumb)},
        {"XMP segment before the EXIF one",
         [](Bytes& F) {
             const Bytes X = XmpSegment();
             F.insert(F.begin() + 2, X.begin(), X.end());
             return true;
         },
         false, false},
        {"maker-note preview outside the note", PreviewOutsideTheNote},
        {"GPS pointer negative", Pointing(0xFFFFFF00u, kSLong), true},
        {"GPS pointer past the block", Pointing(0, 4), true},
    };
    enum class Path { SaveChanges, Injection, Reencoding, Iptc };
    qmtest::TempDir Tmp;
    const std::string Plain = Tmp.File("plain.jpg");
    qmtest::WriteFileBytes(Plain, Original);
    TVelbrinIO Reference(nullptr);
    Reference.ParamsFromFile(Plain);
    ASSERT_FALSE(Reference.Params().EXIF_GPSLatitudeRef.empty());
    for (const Case& C : Cases) {
        Bytes Source = Original;
        ASSERT_TRUE(C.Make(Source)) << C.Name;
        const std::string Made = Tmp.File("made.jpg");
        qmtest::WriteFileBytes(Made, Source);
        const TListing Before = Readable(Made);
        const std::vector<uint8_t> ThumbBefore = qmtest::ExiftoolBinary(Made, "ThumbnailImage"),
                                   PreviewBefore = qmtest::ExiftoolBinary(Made, "PreviewImage");
        {  // the library reads every directory, whatever the type of its pointer
            SCOPED_TRACE(C.Name);
            ASSERT_FALSE(ThumbBefore.empty());
            TVelbrinIO IO(nullptr);
            IO.ParamsFromFile(Made);
            const TIOParamsVals& P = IO.Params();
            const TIOParamsVals& R = Reference.Params();
            if (C.Read && !C.Refused) {
                EXPECT_EQ(P.EXIF_GPSLatitudeRef, R.EXIF_GPSLatitudeRef);
                EXPECT_EQ(P.EXIF_GPSLatitudeDegrees, R.EXIF_GPSLatitudeDegrees);
                EXPECT_EQ(P.EXIF_DateTimeOriginal, R.EXIF_DateTimeOriginal);
                EXPECT_EQ(P.EXIF_ExposureTime, R.EXIF_ExposureTime);
                ASSERT_TRUE(P.EXIF_Thumbnail);
                EXPECT_EQ(P.EXIF_Thumbnail->GetWidth(), R.EXIF_Thumbnail->GetWidth());
            }
            if (C.Refused) {
                EXPECT_TRUE(P.EXIF_GPSLatitudeRef.empty());
                EXPECT_EQ(P.EXIF_DateTimeOriginal, R.EXIF_DateTimeOriginal);
            }
        }
        for (Path How : {Path::SaveChanges, Path::Injection, Path::Reencoding, Path::Iptc}) {
            // (a caption injected leaves the EXIF block alone: the layouts that concern it)
            if (How == Path::Iptc && C.Read && !C.Refused) continue;
            SCOPED_TRACE(std::string(C.Name) + (How == Path::SaveChanges ? ", Save Changes"
                                                : How == Path::Injection ? ", injection"
                                                : How == Path::Iptc      ? ", caption injected"
                                                                         : ", re-encoding save"));
            const std::string File = Tmp.File("edited.jpg"), Saved = Tmp.File("saved.jpg");
            qmtest::WriteFileBytes(File, Source);
            std::string Out = File;
            bool Done = false;
            std::string Reason;
            if (How == Path::Reencoding) {
                TVelbrinIO IO(nullptr);
                IO.LoadFromFile(File);
                ASSERT_FALSE(IO.AbortRequested) << IO.AbortReason();
                IO.Params().EXIF_HasEXIF = true;
                IO.Params().EXIF_Artist = "Edited Artist";
                try {
                    IO.SaveToFile(Saved);
                    Done = !IO.AbortRequested;
                    Reason = IO.AbortReason();
                } catch (const std::exception& E) {
                    Reason = E.what();
                }
                Out = Saved;
            } else {
                TVelbrinIO IO(nullptr);
                IO.ParamsFromFile(File);
                TIOParamsVals Baseline(nullptr);
                Baseline.Assign(IO.Params());
                IO.Params().EXIF_Artist = "Edited Artist";
                if (How == Path::Iptc) {
                    IO.Params().IPTC_Info->AddStringItem(2, 120, "A caption");
                    Done = IO.InjectJpegIPTC(File);
                    Reason = IO.AbortReason();
                } else if (How == Path::Injection) {
                    Done = IO.InjectJpegEXIF(File);
                    Reason = IO.AbortReason();
                } else {
                    std::atomic<bool> Aborted{false};
                    TProgressRec Progress;
                    Progress.AbortFlag = &Aborted;
                    Done = VLJpegInjectMetadataFile(File, Baseline, IO.Params(), true, false, Progress);
                    Reason = Progress.AbortReason;
                }
            }
            if (How == Path::Iptc) {  // the EXIF block, the thumbnail and the preview as they were
                ASSERT_TRUE(Done) << Reason;
                std::set<std::string> Changed = Differences(Before, Readable(Out));
                std::erase_if(Changed, [](const std::string& K) {
                    return K.rfind("IPTC:", 0) == 0 || K.rfind("Photoshop:", 0) == 0 || K.rfind("XMP", 0) == 0;
                });
                EXPECT_EQ(Changed, std::set<std::string>{});
                EXPECT_EQ(qmtest::ExiftoolBinary(Out, "ThumbnailImage"), ThumbBefore);
                EXPECT_EQ(qmtest::ExiftoolBinary(Out, "PreviewImage"), PreviewBefore);
                continue;
            }
            if (C.Refused) {
                EXPECT_FALSE(Done);
                EXPECT_NE(Reason.find("damaged"), std::string::npos) << Reason;
                EXPECT_EQ(qmtest::ReadFileBytes(File), Source);
                continue;
            }
            ASSERT_TRUE(Done) << Reason;
            std::set<std::string> Changed = Differences(Before, Readable(Out));
            std::erase_if(Changed, [&](const std::string& K) {
                return K == "IFD0:Artist" || (How == Path::Reencoding && ReencodingChanges(K));
            });
            EXPECT_EQ(Changed, std::set<std::string>{});
            EXPECT_EQ(Readable(Out).count("IFD0:Artist") ? Readable(Out).at("IFD0:Artist") : "", "Edited Artist");
            EXPECT_EQ(qmtest::ExiftoolBinary(Out, "ThumbnailImage"), ThumbBefore);
            EXPECT_EQ(qmtest::ExiftoolBinary(Out, "PreviewImage"), PreviewBefore);
            if (C.Read) {  // the library reads the edit and the directories back
                TVelbrinIO Back(nullptr);
                Back.ParamsFromFile(Out);
                EXPECT_EQ(Back.Params().EXIF_Artist, "Edited Artist");
                EXPECT_EQ(Back.Params().EXIF_GPSLatitudeRef, Reference.Params().EXIF_GPSLatitudeRef);
            }
        }
    }
}

namespace {

// An RGB ICC profile of nothing but its three colorants (X Y Z of red, green and blue, as adapted
// to D50).
Bytes ColorantProfile(const double (&Colorants)[3][3]) {
    Bytes P(128 + 4 + 3 * 12 + 3 * 20, 0);
    auto Put32 = [&](size_t At, uint32_t V) {
        for (int k = 0; k < 4; ++k) P[At + size_t(k)] = uint8_t(V >> (24 - 8 * k));
    };
    auto Put4 = [&](size_t At, const char* S) { std::memcpy(&P[At], S, 4); };
    Put32(0, uint32_t(P.size()));
    Put32(8, 0x02100000);
    Put4(12, "mntr");
    Put4(16, "RGB ");
    Put4(20, "XYZ ");
    Put4(36, "acsp");
    Put32(128, 3);
    const char* Names[3] = {"rXYZ", "gXYZ", "bXYZ"};
    for (size_t c = 0; c < 3; ++c) {
        const size_t Entry = 132 + 12 * c, Data = 132 + 36 + 20 * c;
        Put4(Entry, Names[c]);
        Put32(Entry + 4, uint32_t(Data));
        Put32(Entry + 8, 20);
        Put4(Data, "XYZ ");
        for (size_t k = 0; k < 3; ++k) Put32(Data + 8 + 4 * k, uint32_t(int32_t(std::lround(Colorants[c][k] * 65536))));
    }
    return P;
}

// Jpeg with Profile in an APP2 segment right after its start-of-image marker.
Bytes WithProfile(const Bytes& Jpeg, const Bytes& Profile) {
    Bytes Segment = {0xFF, 0xE2, 0, 0};
    const std::string Id("ICC_PROFILE\0\1\1", 14);
    Segment.insert(Segment.end(), Id.begin(), Id.end());
    Segment.insert(Segment.end(), Profile.begin(), Profile.end());
    Segment[2] = uint8_t((Segment.size() - 2) >> 8);
    Segment[3] = uint8_t(Segment.size() - 2);
    Bytes Out(Jpeg.begin(), Jpeg.begin() + 2);
    Out.insert(Out.end(), Segment.begin(), Segment.end());
    Out.insert(Out.end(), Jpeg.begin() + 2, Jpeg.end());
    return Out;
}

}  // namespace

// A picture without EXIF block that gains an EXIF directory from an edit gets the colour space and
// the components its picture has: sRGB without a profile or with an sRGB one, uncalibrated with a
// profile of another space (Adobe RGB) and for inks (CMYK), whose components no configuration
// names, so none is written; Y, Cb, Cr for a colour picture.
TEST(EditEXIF, ANewExifDirectoryTellsTheColourSpaceAndComponentsThePictureHas) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_TOOL("convert");
    static constexpr double kSRGB[3][3] = {
        {0.4361, 0.2225, 0.0139}, {0.3851, 0.7169, 0.0971}, {0.1431, 0.0606, 0.7141}};
    static constexpr double kAdobeRGB[3][3] = {
        {0.6097, 0.3111, 0.0195}, {0.2053, 0.6257, 0.0609}, {0.1492, 0.0632, 0.7446}};
    qmtest::TempDir Tmp;
    const std::string Rgb = Tmp.File("rgb.jpg"), Cmyk = Tmp.File("cmyk.jpg");
    ASSERT_EQ(qmtest::RunCommand("convert -size 32x24 gradient:red-blue -strip " + ShellQuoted(Rgb)), 0);
    ASSERT_EQ(qmtest::RunCommand("convert -size 32x24 gradient:red-blue -colorspace CMYK -strip " + ShellQuoted(Cmyk)),
              0);
    const Bytes Plain = qmtest::ReadFileBytes(Rgb);
    const struct {
        const char* Name;
        Bytes File;
        const char* ColorSpace;
        const char* Components;  // "" for none
    } Cases[] = {
        {"no profile", Plain, "1", "1 2 3 0"},
        {"sRGB profile", WithProfile(Plain, ColorantProfile(kSRGB)), "1", "1 2 3 0"},
        {"Adobe RGB profile", WithProfile(Plain, ColorantProfile(kAdobeRGB)), "65535", "1 2 3 0"},
        {"CMYK", qmtest::ReadFileBytes(Cmyk), "65535", ""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string File = Tmp.File("edited.jpg");
        qmtest::WriteFileBytes(File, C.File);
        ASSERT_TRUE(Inject(File, [](TIOParamsVals& P) { P.EXIF_DateTimeOriginal = "2024:05:06 07:08:09"; }));
        const TListing After = Exiftool(File);
        EXPECT_EQ(After.count("ExifIFD:DateTimeOriginal") ? After.at("ExifIFD:DateTimeOriginal") : "",
                  "2024:05:06 07:08:09");
        EXPECT_EQ(After.count("ExifIFD:ColorSpace") ? After.at("ExifIFD:ColorSpace") : "", C.ColorSpace);
        EXPECT_EQ(After.count("ExifIFD:ComponentsConfiguration") ? After.at("ExifIFD:ComponentsConfiguration") : "",
                  C.Components);
    }
}

namespace {

// The thumbnail the library shows of File: its size and rows; empty when it shows none.
Bytes ShownThumbnail(const std::string& File) {
    TVelbrinIO IO(nullptr);
    IO.ParamsFromFile(File);
    TVLBitmap* B = IO.Params().EXIF_Thumbnail.get();
    if (!B || B->IsEmpty()) return {};
    Bytes Out = {uint8_t(B->GetWidth()), uint8_t(B->GetHeight()), uint8_t(B->GetBitCount())};
    const size_t RowBytes = (size_t(B->GetWidth()) * size_t(B->GetBitCount()) + 7) / 8;
    for (int32_t Row = 0; Row < B->GetHeight(); ++Row)
        Out.insert(Out.end(), B->GetScanLine(Row), B->GetScanLine(Row) + RowBytes);
    return Out;
}

}  // namespace

// EXIF blocks that once made an edit refused or change what it did not touch (tests/data/hostile/
// jpeg): an empty thumbnail right at the end of the block (its offset the block's length); IFD0's
// Make of type 256, which no structure defines (not read as a value: what its value field seems to
// point to is no value of it, and the field is kept as it is); a thumbnail whose JPEG stream runs on
// past the segment (the thumbnail is the range its entries give). The artist edited twice: exiftool
// reads every other tag as before (the thumbnail's bytes too), and so does the library (the
// thumbnail it shows, the make it does not show).
TEST(EditEXIF, FuzzedBlocksKeepEveryOtherTagThroughTwoEdits) {
    REQUIRE_TOOL("exiftool");
    qmtest::TempDir Tmp;
    for (const char* Name : {"jpeg-exiftool-sample-zero-length-thumbnail-at-block-end-exif-edit-refused.jpg",
                             "jpeg-exif-make-type-256-shown-value-changes-after-software-save.jpg",
                             "jpeg-fuzz-thumbnail-past-app1-shown-before-not-after-exif-edit.jpg"}) {
        SCOPED_TRACE(Name);
        const std::string File = Tmp.File(Name);
        qmtest::CopyWritable(qmtest::TestDataPath(std::string("hostile/jpeg/") + Name), File);
        const TListing Before = Exiftool(File);
        const std::string ThumbnailBefore = Thumbnail(File);
        const Bytes Shown = ShownThumbnail(File);
        TVelbrinIO Read(nullptr);
        Read.ParamsFromFile(File);
        const std::string Make = Read.Params().EXIF_Make;
        for (const char* Artist : {"Ana Example", "Another Artist, longer"}) {
            ASSERT_TRUE(Inject(File, [](TIOParamsVals& P) {
                P.EXIF_Artist = P.EXIF_Artist == "Ana Example" ? "Another Artist, longer" : "Ana Example";
            }));
            std::set<std::string> Changed = Differences(Before, Exiftool(File));
            std::erase_if(Changed, OffsetKey);
            // The multi-picture index: the main picture's length grows with the block, and exiftool
            // gives the other picture's place from the file's start, which the block precedes.
            Changed.erase("MPImage1:MPImageLength");
            Changed.erase("MPImage2:MPImageStart");
            EXPECT_EQ(Changed, (std::set<std::string>{"IFD0:Artist"}));
            EXPECT_EQ(qmtest::ExiftoolValues(File, "-IFD0:Artist"), Artist);
            EXPECT_EQ(Thumbnail(File), ThumbnailBefore);
            EXPECT_EQ(ShownThumbnail(File), Shown);
            TVelbrinIO Again(nullptr);
            Again.ParamsFromFile(File);
            EXPECT_EQ(Again.Params().EXIF_Make, Make);
        }
    }
}
