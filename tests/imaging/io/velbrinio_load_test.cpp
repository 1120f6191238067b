// The I/O component's generic entry points: parameter reads of the sample pictures checked against
// exiftool's readings kept beside them, format choice by name, type and content, and the paths of
// formats that nothing can read or write yet.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vlformatregistry.h"
#include "imaging/metadata/vliptcinfolist.h"
#include "platform/rtl/files.h"
#include "platform/rtl/streams.h"
#include "tests/imaging/metadata/pnmimage.h"
#include "tests/support/exifreference.h"
#include "tests/support/testsupport.h"

using namespace velbrin;
namespace fs = std::filesystem;

namespace {

// Counts the component's end-of-work and progress reports.
struct Counted {
    // The hooks hold this object's address, so it must stay in place, uncopied, for as long as the
    // component may report. Installing them replaces any handlers set before, so a test makes one
    // of these per component, before the call it counts.
    explicit Counted(TVelbrinIO& IO) {
        IO.OnFinishWork = [this](plat::TObject*) { ++Finished; };
        IO.OnProgress = [this](plat::TObject*, int32_t) { ++Progress; };
    }
    int Finished = 0;
    int Progress = 0;
};

// Parses just the first object of the file. The tests then look its values up as text under keys
// such as "IFD0:Make", and a key that is absent gives an empty optional.
exifref::TReading ReadReference(const std::string& Path) {
    const std::vector<uint8_t> Bytes = qmtest::ReadFileBytes(Path);
    exifref::TReading R;
    exifref::TParser(std::string(Bytes.begin(), Bytes.end())).ReadFirstObject(R);
    return R;
}

// Applied to the component's strings alone, since the reference is compared as it stands. "Canon"
// followed by a space and a NUL becomes "Canon"; a string of nothing but padding becomes empty.
std::string TrailingPaddingTrimmed(std::string S) {
    while (!S.empty() && (S.back() == ' ' || S.back() == '\0')) S.pop_back();
    return S;
}

// "8 8 8" -> "8".
std::string FirstNumber(const std::string& S) { return S.substr(0, S.find(' ')); }

// A value the reference lacks is not checked at all. The text must begin with a number, because
// std::stod raises otherwise.
void ExpectNumber(double Got, const std::optional<std::string>& Want, const std::string& What) {
    if (!Want) return;
    // The tolerance is relative above 1 and absolute below it: a focal length of 50 may differ by
    // 0.00005, an exposure time of 0.004 by 0.000001.
    EXPECT_NEAR(Got, std::stod(*Want), 1e-6 * std::max(1.0, std::fabs(Got))) << What;
}

// True when the first APP1 segment of the JPEG file holds an EXIF block.
bool FirstApp1IsExif(const std::string& File) {
    // Walks the marker segments without decoding anything. The first APP1 decides the answer, so a
    // file whose first APP1 holds something else gives false even if an EXIF block follows in a
    // later one.
    const std::vector<uint8_t> B = qmtest::ReadFileBytes(File);
    // The two bytes of the start-of-image marker carry no length and are stepped over here.
    size_t Pos = 2;
    // Four bytes are needed for the marker and its length. A byte other than 0xFF means the walk
    // has lost the segment chain, and the answer is then false.
    while (Pos + 4 <= B.size() && B[Pos] == 0xFF) {
        const uint8_t Marker = B[Pos + 1];
        // Start of scan or end of image: after a scan header comes compressed data, which cannot
        // be walked by segment lengths.
        if (Marker == 0xDA || Marker == 0xD9) return false;
        // The length is stored high byte first: bytes 0x01 0x02 give 258.
        const size_t Length = size_t(B[Pos + 2]) << 8 | B[Pos + 3];
        if (Marker == 0xE1)
            return Pos + 10 <= B.size() &&
                   std::equal(B.begin() + long(Pos) + 4, B.begin() + long(Pos) + 10, "Exif\0\0");
        // The length counts its own two bytes but not the marker's, hence the extra 2. A segment
        // at 2 with length 16 ends at 20, where the next marker is expected.
        Pos += 2 + Length;
    }
    return false;
}

}  // namespace

// Every JPEG and TIFF sample: what ParamsFromFile reads agrees with exiftool's reading.
TEST(VelbrinIOParams, SamplePicturesAgreeWithReference) {
    const std::string RefDir = qmtest::FixturePath("reference");
    if (RefDir.empty()) GTEST_SKIP() << ::qmtest::kSamplesAbsent;
    // Counts the pictures whose parameters were really compared, so that skipped entries cannot
    // make the test pass with nothing checked.
    int Checked = 0;
    for (const auto& Entry : fs::directory_iterator(RefDir)) {
        const exifref::TReading R = ReadReference(Entry.path().string());
        // The reference names its picture by a path relative to the fixture folder. Entries
        // without that name, or whose picture is not there, are passed over.
        const auto Source = exifref::Get(R, "SourceFile");
        if (!Source) continue;
        const std::string File = qmtest::FixturePath(*Source);
        if (File.empty()) continue;
        // An absent file type compares unequal to any string, so everything not declared a TIFF
        // goes through the JPEG branch.
        const bool IsTiff = exifref::Get(R, "File:FileType") == std::string("TIFF");
        const std::string& Name = *Source;
        TVelbrinIO IO(nullptr);
        Counted C(IO);
        IO.ParamsFromFile(File);
        // One end-of-work report is expected whether the file was read or refused, which is why
        // this stands before the branch for damaged files.
        EXPECT_EQ(C.Finished, 1) << Name;
        EXPECT_EQ(IO.Params().FileName, File) << Name;
        // rfind with start 0 can match at the beginning only, so this is a prefix test. A damaged
        // file may be refused or read; one that is read must still pass all the comparisons below.
        if (Name.rfind("jpeg/bad/", 0) == 0 && IO.AbortRequested) {
            EXPECT_EQ(IO.Params().FileType, 0) << Name;  // damaged: refused as a whole
            continue;
        }
        ASSERT_FALSE(IO.AbortRequested) << Name;
        const TIOParamsVals& P = IO.Params();
        ++Checked;
        if (IsTiff) {
            EXPECT_EQ(P.FileType, VLFileTypeTIFF) << Name;
            // Size and sample tags are taken as given in a TIFF's reference; the resolution
            // further down is the part that may be absent.
            EXPECT_EQ(std::to_string(P.Width), *exifref::Get(R, "IFD0:ImageWidth")) << Name;
            EXPECT_EQ(std::to_string(P.Height), *exifref::Get(R, "IFD0:ImageHeight")) << Name;
            // The reference lists one bit depth per channel, while the component keeps a single
            // number, so the first of the list is compared.
            EXPECT_EQ(std::to_string(P.BitsPerSample), FirstNumber(*exifref::Get(R, "IFD0:BitsPerSample"))) << Name;
            EXPECT_EQ(std::to_string(P.SamplesPerPixel), *exifref::Get(R, "IFD0:SamplesPerPixel")) << Name;
            if (auto X = exifref::Get(R, "IFD0:XResolution")) {
                // The fraction is cut off, not rounded: a reference of 72.9 expects 72.
                EXPECT_EQ(P.DpiX, int32_t(std::stod(*X))) << Name;
                EXPECT_EQ(P.DpiY, int32_t(std::stod(*exifref::Get(R, "IFD0:YResolution")))) << Name;
            }
        } else {
            EXPECT_EQ(P.FileType, VLFileTypeJPEG) << Name;
            EXPECT_EQ(std::to_string(P.Width), *exifref::Get(R, "File:ImageWidth")) << Name;
            EXPECT_EQ(std::to_string(P.Height), *exifref::Get(R, "File:ImageHeight")) << Name;
            EXPECT_EQ(std::to_string(P.BitsPerSample), *exifref::Get(R, "File:BitsPerSample")) << Name;
            EXPECT_EQ(std::to_string(P.SamplesPerPixel), *exifref::Get(R, "File:ColorComponents")) << Name;
            // The JFIF density wins unless it is the 1 x 1 of "no density"; then EXIF's resolution.
            const auto JfifX = exifref::Get(R, "JFIF:XResolution"), JfifUnit = exifref::Get(R, "JFIF:ResolutionUnit");
            // An unset unit never equals "0", so a 1 x 1 density without a unit counts as a real
            // one.
            const bool NoDensity = !JfifX || (*JfifX == "1" && JfifUnit == std::string("0"));
            const auto WantX = NoDensity ? exifref::Get(R, "IFD0:XResolution") : JfifX;
            // Both axes follow the same choice, so a JFIF width density is never paired with an
            // EXIF height density.
            const auto WantY = NoDensity ? exifref::Get(R, "IFD0:YResolution") : exifref::Get(R, "JFIF:YResolution");
            // Unit 2 in JFIF means dots per centimetre, and such files are left out of the
            // comparison. A missing unit passes the test, which lets EXIF resolutions of files
            // without JFIF through.
            if (WantX && JfifUnit != std::string("2")) {
                EXPECT_EQ(P.DpiX, int32_t(std::stod(*WantX))) << Name;
                EXPECT_EQ(P.DpiY, int32_t(std::stod(*WantY))) << Name;
            }
        }
        // EXIF fields, where the file has them: a JPEG's come from its first APP1 segment only.
        if (!IsTiff) {
            // The reference can report EXIF found in a later segment, so its byte order alone is
            // not enough: the first APP1 must hold the block as well.
            const bool HasExif = exifref::Get(R, "File:ExifByteOrder") && FirstApp1IsExif(File);
            EXPECT_EQ(P.EXIF_HasEXIF, HasExif) << Name;
            // A JPEG without EXIF is finished here, which also leaves out the IPTC comparison
            // further down.
            if (!HasExif) continue;
        }
        if (auto Make = exifref::Get(R, "IFD0:Make")) {
            EXPECT_EQ(TrailingPaddingTrimmed(P.EXIF_Make), *Make) << Name;
        }
        if (auto Model = exifref::Get(R, "IFD0:Model")) {
            EXPECT_EQ(TrailingPaddingTrimmed(P.EXIF_Model), *Model) << Name;
        }
        if (auto O = exifref::Get(R, "IFD0:Orientation")) {
            EXPECT_EQ(std::to_string(P.EXIF_Orientation), *O) << Name;
        }
        if (auto D = exifref::Get(R, "ExifIFD:DateTimeOriginal")) {
            EXPECT_EQ(TrailingPaddingTrimmed(P.EXIF_DateTimeOriginal), *D) << Name;
        }
        ExpectNumber(P.EXIF_FNumber, exifref::Get(R, "ExifIFD:FNumber"), Name + " FNumber");
        ExpectNumber(P.EXIF_ExposureTime, exifref::Get(R, "ExifIFD:ExposureTime"), Name + " ExposureTime");
        ExpectNumber(P.EXIF_FocalLength, exifref::Get(R, "ExifIFD:FocalLength"), Name + " FocalLength");
        // With several ratings the reference text holds spaces and cannot equal the single rating
        // at index 0, so those files are skipped.
        if (auto Iso = exifref::Get(R, "ExifIFD:ISO"); Iso && Iso->find(' ') == std::string::npos) {
            EXPECT_EQ(std::to_string(P.GetEXIF_ISOSpeedRatings(0)), *Iso) << Name;
        }
        // IPTC text datasets, where the file has them.
        struct IptcField {
            const char* Key;
            int32_t DataSet;
        };
        // The first element names its type so that the plain braces after it are taken as the same
        // type.
        for (const IptcField F : {IptcField{"IPTC:ObjectName", 5},
                                  {"IPTC:By-line", 80},
                                  {"IPTC:CopyrightNotice", 116},
                                  {"IPTC:Caption-Abstract", 120}}) {
            const auto Want = exifref::Get(R, F.Key);
            if (!Want) continue;
            // All four fields belong to IPTC record 2, so the data set number alone tells them
            // apart. A negative index means the data set was not found.
            const int32_t Index = P.IPTC_Info->IndexOf(2, F.DataSet);
            // Fatal because the index is used on the next line; a failure here ends the whole
            // test, not just this picture.
            ASSERT_GE(Index, 0) << Name << " " << F.Key;
            EXPECT_EQ(P.IPTC_Info->GetStrings(Index), *Want) << Name << " " << F.Key;
        }
    }
    EXPECT_GT(Checked, 0);
}

// Misnamed, missing and capitalised names.
TEST(VelbrinIOParams, NameAndContentMustAgree) {
    REQUIRE_FIXTURE(Jpeg, "jpeg/camera/Canon_40D.jpg");
    qmtest::TempDir Dir;
    const std::vector<uint8_t> Bytes = qmtest::ReadFileBytes(Jpeg);
    struct Case {
        const char* Name;  // "" : the file is not made
        // False leaves the name without a file behind it; otherwise the file receives the same
        // JPEG bytes whatever its name says.
        bool Make;
        // The expected type also decides the other checks: 0 stands for a refusal, with the abort
        // flag set and the width untouched.
        int32_t Type;
    } Cases[] = {{"photo.png", true, 0},
                 {"missing.jpg", false, 0},
                 {"PHOTO.JPG", true, VLFileTypeJPEG},
                 {"photo.JpEg", true, VLFileTypeJPEG},
                 {"photo.tif", true, 0}};
    for (const Case& c : Cases) {
        const std::string File = Dir.File(c.Name);
        if (c.Make) qmtest::WriteFileBytes(File, Bytes);
        TVelbrinIO IO(nullptr);
        IO.Params().Width = 12345;  // a misnamed file reads nothing
        Counted C(IO);
        EXPECT_NO_THROW(IO.ParamsFromFile(File)) << c.Name;
        EXPECT_EQ(IO.Params().FileType, c.Type) << c.Name;
        EXPECT_EQ(IO.AbortRequested, c.Type == 0) << c.Name;
        // The name is recorded even when the file is refused or missing.
        EXPECT_EQ(IO.Params().FileName, File) << c.Name;
        EXPECT_EQ(C.Finished, 1) << c.Name;
        EXPECT_EQ(IO.Params().Width, c.Type == 0 ? 12345 : 100) << c.Name;
    }
}

// Streams: parameters from the position, the stream left where the reader stopped; unknown data.
TEST(VelbrinIOParams, FromStreams) {
    REQUIRE_FIXTURE(Jpeg, "jpeg/camera/Nikon_D70.jpg");
    std::vector<uint8_t> Bytes(7, 0x20);  // a prefix that is no format
    const std::vector<uint8_t> Image = qmtest::ReadFileBytes(Jpeg);
    Bytes.insert(Bytes.end(), Image.begin(), Image.end());
    plat::TMemoryStream S;
    S.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
    TVelbrinIO IO(nullptr);
    // Writing left the position at the end. Setting it to 7 puts the reader on the first byte of
    // the JPEG; the prefix must not be looked at.
    S.SetPosition(7);
    IO.ParamsFromStream(S);
    EXPECT_EQ(IO.Params().FileType, VLFileTypeJPEG);
    EXPECT_EQ(IO.Params().Width, 100);
    EXPECT_EQ(IO.Params().FileName, "");
    EXPECT_GT(S.Position(), 7);

    const std::vector<uint8_t> Junk(64, 0x11);
    plat::TMemoryStream J;
    J.WriteBuffer(Junk.data(), int64_t(Junk.size()));
    J.SetPosition(0);
    // The same component is used again on purpose: the JPEG type of the previous read must give
    // way to 0.
    IO.ParamsFromStream(J);
    EXPECT_EQ(IO.Params().FileType, 0);
    EXPECT_TRUE(IO.AbortRequested);
}

// Loads of data no probe recognises change nothing and report nothing but the abort flag (an
// earlier success must not show through); type 0 buffers are recognised by their content.
TEST(VelbrinIOLoad, StreamsAndBuffersByContent) {
    REQUIRE_FIXTURE(Jpeg, "jpeg/camera/Canon_40D.jpg");
    TVelbrinIO IO(nullptr);
    // Recognisable values set beforehand, a 3 x 2 grey bitmap and type 77, show afterwards whether
    // a refused load touched anything.
    IO.GetVLBitmap()->Allocate(3, 2, vl8g);
    IO.Params().FileType = 77;
    Counted C(IO);
    const std::vector<uint8_t> Junk(200, 0x42);
    plat::TMemoryStream S;
    S.WriteBuffer(Junk.data(), int64_t(Junk.size()));
    S.SetPosition(5);
    IO.LoadFromStream(S);
    IO.LoadFromBuffer(Junk.data(), int64_t(Junk.size()), 0);
    IO.LoadFromBuffer(nullptr, 10, 0);
    // Recognising the content has to read from the stream, so the position must be put back to 5
    // when nothing matches.
    EXPECT_EQ(S.Position(), 5);
    EXPECT_EQ(IO.GetVLBitmap()->GetWidth(), 3);
    EXPECT_EQ(IO.GetVLBitmap()->GetPixelFormat(), vl8g);
    // Unlike ParamsFromStream, which sets the type to 0 for unknown data, a refused load keeps the
    // old type.
    EXPECT_EQ(IO.Params().FileType, 77);
    EXPECT_EQ(C.Finished, 0);
    EXPECT_EQ(C.Progress, 0);
    EXPECT_TRUE(IO.AbortRequested);

    const std::vector<uint8_t> Bytes = qmtest::ReadFileBytes(Jpeg);
    // After three refusals the same component must load normally, which requires the abort flag to
    // be cleared by the new load.
    IO.LoadFromBuffer(Bytes.data(), int64_t(Bytes.size()), 0);
    EXPECT_FALSE(IO.AbortRequested);
    EXPECT_EQ(IO.Params().FileType, VLFileTypeJPEG);
    EXPECT_EQ(IO.GetVLBitmap()->GetWidth(), 100);
    EXPECT_EQ(IO.GetVLBitmap()->GetHeight(), 68);
    // The count covers the whole test: the three refused loads added nothing, so the single report
    // belongs to this one.
    EXPECT_EQ(C.Finished, 1);
}

namespace {

// Empties the entry-point slots of the given file types for one test and puts them back after it.
class EmptySlots {
public:
    // List a type once only. A second mention would save the slot already emptied, and since
    // restoring runs front to back, that empty copy would be written last and stay. Each type must
    // also have a slot, because the pointer is used untested.
    explicit EmptySlots(std::initializer_list<int32_t> Types) {
        for (int32_t T : Types) {
            Saved.emplace_back(T, *VLFormatEntryPoints(T));
            *VLFormatEntryPoints(T) = TVLFormatEntryPoints();
        }
    }
    // Being a destructor, this also runs when a fatal assertion or an exception leaves the test
    // early, so later tests find their formats again.
    ~EmptySlots() {
        for (const auto& [T, Slots] : Saved) *VLFormatEntryPoints(T) = Slots;
    }

private:
    std::vector<std::pair<int32_t, TVLFormatEntryPoints>> Saved;
};

}  // namespace

// Formats whose readers and writers are not there behave as formats that cannot be read or
// written; unknown names likewise.
TEST(VelbrinIOLoad, FormatsWithoutEntryPoints) {
    REQUIRE_FIXTURE(Jpeg, "jpeg/camera/Canon_40D.jpg");
    // The object needs a name: an unnamed temporary would put the slots back at the end of this
    // statement.
    const EmptySlots Empty(
        {VLFileTypeTIFF, VLFileTypeGIF, VLFileTypeJPEG, VLFileTypePNG, VLFileTypeTGA, VLFileTypeCUR});
    // These two global hooks are restored by hand in the test's last lines. Keep the checks in
    // between non-fatal, since an early return would leave the hooks empty for later tests.
    const TVLFileEntryPoint URL = vlgLoadFromURL, AVI = vlgLoadFromAVIFile;
    vlgLoadFromURL = nullptr;
    vlgLoadFromAVIFile = nullptr;
    qmtest::TempDir Dir;
    const std::vector<uint8_t> Bytes = qmtest::ReadFileBytes(Jpeg);
    struct Case {
        const char* Name;
        bool Finishes;
    } Loads[] = {{"a.gif", true},        {"a.PNG", true}, {"a.ps", true},
                 {"a.unknownext", true}, {"", true},      {"HTTP://example.invalid/a.jpg", true},
                 {"clip.AVI", true}};
    for (const Case& c : Loads) {
        // The empty name and the URL are passed on as they are; the other names get a path in the
        // temporary folder.
        const std::string File = *c.Name && c.Name[0] != 'H' ? Dir.File(c.Name) : std::string(c.Name);
        // The files really exist and hold a valid JPEG, so a refusal comes from the format's
        // missing reader and not from a failure to open.
        if (!File.empty() && File[0] == '/') qmtest::WriteFileBytes(File, Bytes);
        TVelbrinIO IO(nullptr);
        IO.GetVLBitmap()->Allocate(4, 4, vl24RGB);
        Counted C(IO);
        IO.LoadFromFile(File);
        EXPECT_TRUE(IO.AbortRequested) << c.Name;
        // LoadFromFile reports the end of its work even when it refuses, while the saves below,
        // having no writer, must report nothing.
        EXPECT_EQ(C.Finished, 1) << c.Name;
        EXPECT_EQ(IO.GetVLBitmap()->GetWidth(), 4) << c.Name;
    }
    // Saves: no writer, no file, no end-of-work report.
    for (const char* Name : {"out.jpg", "out.TIF", "out.xif", "out.pix", "out.png", "out.unknownext"}) {
        TVelbrinIO IO(nullptr);
        IO.GetVLBitmap()->Allocate(4, 4, vl24RGB);
        Counted C(IO);
        IO.SaveToFile(Dir.File(Name));
        EXPECT_TRUE(IO.AbortRequested) << Name;
        EXPECT_FALSE(plat::FileExists(Dir.File(Name))) << Name;
        EXPECT_EQ(C.Finished, 0) << Name;
    }
    // Besides formats with emptied slots, this tries 0 and 9999, numbers that no writer is
    // expected to answer to.
    for (int32_t Type : {VLFileTypeJPEG, VLFileTypeTIFF, VLFileTypeCUR, VLFileTypeWMF, 0, 9999}) {
        TVelbrinIO IO(nullptr);
        IO.GetVLBitmap()->Allocate(4, 4, vl24RGB);
        Counted C(IO);
        plat::TMemoryStream S;
        IO.SaveToStream(S, Type);
        EXPECT_TRUE(IO.AbortRequested) << Type;
        EXPECT_EQ(S.Size(), 0) << Type;
        EXPECT_EQ(C.Finished, 0) << Type;
    }
    vlgLoadFromURL = URL;
    vlgLoadFromAVIFile = AVI;
}

namespace {

// A plug-in format for the tests: one width byte, one height byte, then grey rows.
int32_t gPluginType = 0;

// Serves both parameter reads and full loads, with Preview telling them apart. Failures are told
// through Progress.Abort and a plain return, without an exception.
void PluginRead(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress, bool Preview) {
    uint8_t Size[2];
    if (Stream.Read(Size, 2) != 2 || !Size[0] || !Size[1]) {
        Progress.Abort("header cut short");
        return;
    }
    // The size is set before the preview return, so a parameter read gets it without the bitmap
    // being touched.
    Params.Width = Size[0];
    Params.Height = Size[1];
    if (Preview) return;
    // One byte per pixel, so a row of the stream goes straight into a scan line. If a later row is
    // cut short, the bitmap stays allocated with the rows read so far.
    Bitmap.Allocate(Size[0], Size[1], vl8g);
    for (int y = 0; y < Size[1]; ++y)
        if (Stream.Read(Bitmap.GetScanLine(y), Size[0]) != Size[0]) {
            Progress.Abort("rows cut short");
            return;
        }
}

TVLPixelFormat gWrittenFormat = vlnull;
// Writes the two size bytes and no rows, and notes the pixel format it was handed. Sizes must stay
// below 256, as 256 would be written as 0.
void PluginWrite(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals&, TProgressRec&) {
    gWrittenFormat = Bitmap.GetPixelFormat();
    const uint8_t Size[2] = {uint8_t(Bitmap.GetWidth()), uint8_t(Bitmap.GetHeight())};
    Stream.WriteBuffer(Size, 2);
}

// Registers the format for the lifetime of the object. gPluginType is 0 until the first one is
// constructed, so build it before using that number.
struct PluginFormat {
    PluginFormat() {
        TVLFileFormatInfo Info;
        Info.FileType = gPluginType = VLFileTypePluginBase + 77;
        Info.FullName = "Test grey";
        // The tests load "p.tgry" by name, so they rely on the extension being matched without
        // regard to case.
        Info.Extensions = "TGRY";
        Info.ReadFunction = PluginRead;
        Info.WriteFunction = PluginWrite;
        VLFileFormatAdd(Info);
    }
    ~PluginFormat() { VLFileFormatRemove(gPluginType); }
};

// A plug-in whose reader raises, after stopping the read with a reason of its own or without.
bool gFailingReaderAborts = false;
// Raises without touching the stream, the bitmap or the parameters. The two texts differ so that a
// test can tell which reason the component kept.
void FailingPluginRead(plat::TStream&, TVLBitmap&, TIOParamsVals&, TProgressRec& Progress, bool) {
    if (gFailingReaderAborts) Progress.Abort("rows cut short");
    throw std::runtime_error("the plug-in's data are damaged");
}

// Has a reader but no writer, and a type number of its own, so it cannot collide with the other
// test format.
struct FailingPluginFormat {
    FailingPluginFormat() {
        TVLFileFormatInfo Info;
        Info.FileType = Type;
        Info.FullName = "Failing test grey";
        Info.Extensions = "TFAIL";
        Info.ReadFunction = FailingPluginRead;
        VLFileFormatAdd(Info);
    }
    ~FailingPluginFormat() { VLFileFormatRemove(Type); }
    static constexpr int32_t Type = VLFileTypePluginBase + 78;
};

}  // namespace

// A plug-in format's routines are run by the generic entry points themselves.
TEST(VelbrinIOLoad, PluginFormatRoutines) {
    PluginFormat Format;
    qmtest::TempDir Dir;
    // Width 3, height 2, then the rows 10 20 30 and 40 50 60.
    const std::vector<uint8_t> Picture = {3, 2, 10, 20, 30, 40, 50, 60};
    qmtest::WriteFileBytes(Dir.File("p.tgry"), Picture);
    {
        // This expectation needs a file system that distinguishes case; elsewhere the file would
        // open and load.
        TVelbrinIO IO(nullptr);
        Counted C(IO);
        // The name differs only in case: no such file; the file error reaches the caller.
        EXPECT_ANY_THROW(IO.LoadFromFile(Dir.File("p.TGRY")));
        EXPECT_TRUE(IO.AbortRequested);
    }
    for (bool ByType : {false, true}) {
        TVelbrinIO IO(nullptr);
        Counted C(IO);
        if (ByType)
            IO.LoadFromFileFormat(Dir.File("p.tgry"), gPluginType);
        else
            IO.LoadFromFile(Dir.File("p.tgry"));
        EXPECT_FALSE(IO.AbortRequested) << ByType;
        EXPECT_EQ(IO.Params().FileType, gPluginType) << ByType;
        EXPECT_EQ(IO.Params().FileName, Dir.File("p.tgry")) << ByType;
        ASSERT_EQ(IO.GetVLBitmap()->GetWidth(), 3) << ByType;
        // The last byte of the picture, at row 1 and column 2: it is 60 only if both rows were
        // read in order.
        EXPECT_EQ(IO.GetVLBitmap()->GetScanLine(1)[2], 60) << ByType;
        EXPECT_EQ(C.Finished, 1) << ByType;
    }
    {
        TVelbrinIO IO(nullptr);
        IO.ParamsFromFileFormat(Dir.File("p.tgry"), gPluginType);
        EXPECT_EQ(IO.Params().FileType, gPluginType);
        // The second header byte, obtained although the preview path returns before any row is
        // read.
        EXPECT_EQ(IO.Params().Height, 2);
        plat::TMemoryStream S;
        S.WriteBuffer(Picture.data(), int64_t(Picture.size()));
        S.SetPosition(0);
        IO.LoadFromStreamFormat(S, gPluginType);
        EXPECT_EQ(IO.GetVLBitmap()->GetHeight(), 2);
    }
    // Saving a 16-bit grey picture through a plug-in converts the working bitmap to 24-bit RGB.
    for (bool ToStream : {false, true}) {
        TVelbrinIO IO(nullptr);
        Counted C(IO);
        IO.GetVLBitmap()->Allocate(5, 6, vl16g);
        // Cleared in each round, so that the format noted in the stream round cannot satisfy the
        // file round or the reverse.
        gWrittenFormat = vlnull;
        plat::TMemoryStream S;
        if (ToStream)
            IO.SaveToStream(S, gPluginType);
        else
            IO.SaveToFile(Dir.File("o.tgry"));
        EXPECT_FALSE(IO.AbortRequested);
        EXPECT_EQ(gWrittenFormat, vl24RGB);
        EXPECT_EQ(IO.GetVLBitmap()->GetPixelFormat(), vl24RGB);
        EXPECT_EQ(C.Finished, 1);
        const std::vector<uint8_t> Out = ToStream
                                             ? std::vector<uint8_t>(static_cast<const uint8_t*>(S.Memory()),
                                                                    static_cast<const uint8_t*>(S.Memory()) + S.Size())
                                             : qmtest::ReadFileBytes(Dir.File("o.tgry"));
        // The width and height bytes of the 5 x 6 bitmap are the writer's whole output, so
        // anything the component added around it would show.
        EXPECT_EQ(Out, (std::vector<uint8_t>{5, 6}));
    }
}

// A plug-in reader's failure is told once: LoadFromFile takes it as a failed load (AbortRequested),
// the other entry points pass it on; either way with its reason (the one the reader gave first)
// and one end of the work.
TEST(VelbrinIOLoad, PluginReaderFailureIsToldOnce) {
    FailingPluginFormat Format;
    qmtest::TempDir Dir;
    const std::string File = Dir.File("p.tfail");
    qmtest::WriteFileBytes(File, {3, 2, 10, 20, 30, 40, 50, 60});
    enum Entry { FromFile, FromFileFormat, FromStreamFormat };
    for (const Entry E : {FromFile, FromFileFormat, FromStreamFormat})
        for (const bool Aborts : {false, true}) {
            SCOPED_TRACE(testing::Message() << "entry " << int(E) << ", reader aborts first: " << Aborts);
            gFailingReaderAborts = Aborts;
            TVelbrinIO IO(nullptr);
            Counted C(IO);
            plat::TMemoryStream S;
            // Filled in every round though one entry point alone uses it. Its position is of no
            // concern, since the reader raises before reading.
            S.LoadFromFile(File);
            bool Raised = false;
            try {
                if (E == FromFile)
                    IO.LoadFromFile(File);
                else if (E == FromFileFormat)
                    IO.LoadFromFileFormat(File, FailingPluginFormat::Type);
                else
                    IO.LoadFromStreamFormat(S, FailingPluginFormat::Type);
            } catch (const std::runtime_error& Failure) {
                // Reached only if the exception arrives as a std::runtime_error; another type
                // would escape the handler and fail the test.
                Raised = true;
                EXPECT_STREQ(Failure.what(), "the plug-in's data are damaged");
            }
            EXPECT_EQ(Raised, E != FromFile);
            if (E == FromFile) {
                EXPECT_TRUE(IO.AbortRequested);
            }
            // With an abort first, "rows cut short" must survive the exception that follows;
            // without one, the exception's own text becomes the reason.
            EXPECT_EQ(IO.AbortReason(), Aborts ? "rows cut short" : "the plug-in's data are damaged");
            EXPECT_EQ(C.Finished, 1);
            // The type is recorded even though the reader failed, in contrast to data that no
            // format recognises.
            EXPECT_EQ(IO.Params().FileType, FailingPluginFormat::Type);
        }
}
