// EXIF and IPTC saved into pictures whose APP segments were all stripped (`exiftool -all=`): the
// new segments go right after the start-of-image marker, EXIF before IPTC whichever is saved
// first; exiftool and our own reader read the values saved, its validation finds nothing new, and
// a second save changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/io/velbrinio.h"
#include "imaging/metadata/jpeg/jpegwrite.h"
#include "imaging/metadata/vlioparams.h"
#include "imaging/metadata/vliptcinfolist.h"
#include "platform/rtl/streams.h"
#include "tests/imaging/metadata/jpegstructure.h"
#include "tests/support/oracles.h"
#include "tests/support/testsupport.h"

using namespace velbrin;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// A picture of the library's JPEG writer, with its JFIF segment.
Bytes WrittenPicture() {
    // One row is 32 pixels of 3 bytes, so x runs over 96 bytes. The values wrap at 256: the last
    // byte of the last row is 95*2 + 23*7 = 351, stored as 95.
    TVLBitmap Bmp(32, 24, vl24RGB);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 96; ++x) Bmp.GetScanLine(y)[x] = uint8_t(x * 2 + y * 7);
    TIOParamsVals Params(nullptr);
    plat::TMemoryStream S;
    TProgressRec Progress;
    WriteJPegStream(S, Bmp, Params, Progress);
    const auto* P = static_cast<const uint8_t*>(S.Memory());
    // The bytes are copied out because the stream's memory goes when S is destroyed on return.
    return Bytes(P, P + S.Size());
}

// Reads the file's own parameters first and changes two EXIF fields on top of them, so it can be
// run again on its own result with the same edits.
bool SavesExif(const std::string& File) {
    TVelbrinIO IO(nullptr);
    IO.ParamsFromFile(File);
    IO.Params().EXIF_Artist = "Ana Example";
    IO.Params().EXIF_ImageDescription = "Boats in the harbour";
    return IO.InjectJpegEXIF(File);
}

// The test calls this once per copy. Its repeated IPTC save goes through a component that has read
// the file back and adds no items.
bool SavesIptc(const std::string& File) {
    TVelbrinIO IO(nullptr);
    IO.ParamsFromFile(File);
    // Record 2, dataset 120 is the IPTC caption and dataset 25 a keyword; exiftool names them
    // Caption-Abstract and Keywords in the check at the end.
    IO.Params().IPTC_Info->AddStringItem(2, 120, "Harbour at dawn");
    IO.Params().IPTC_Info->AddStringItem(2, 25, "boats");
    return IO.InjectJpegIPTC(File);
}

// The markers of the segments before the picture's tables (APP0 to APP15, comments).
std::vector<uint8_t> AppMarkers(const Bytes& Jpeg) {
    std::vector<uint8_t> Out;
    // File order and repeats are kept, so comparing the result with a list checks the order and
    // the number of segments as well as their kinds.
    for (const jpegtest::Segment& S : jpegtest::Parse(Jpeg).Segments)
        if ((S.Marker >= 0xE0 && S.Marker <= 0xEF) || S.Marker == 0xFE) Out.push_back(S.Marker);
    return Out;
}

std::map<std::string, std::set<std::string>> ValidationOf(const std::string& Folder) {
    std::map<std::string, std::set<std::string>> Out;
    // Just the text after the first " : " is kept, and the set folds repeats, so the warnings of
    // two files can be compared by wording alone.
    for (const auto& [Name, Lines] : qmtest::ExiftoolValidation(Folder, "-ext jpg"))
        for (const std::string& Line : Lines) Out[Name].insert(Line.substr(Line.find(" : ") + 3));
    return Out;
}

}  // namespace

TEST(StrippedPictures, TakeExifAndIptcRightAfterTheStartOfImage) {
    REQUIRE_TOOL("exiftool");
    qmtest::TempDir Stripped, Saved;
    std::vector<std::string> Names;
    qmtest::WriteFileBytes(Stripped.File("written.jpg"), WrittenPicture());
    Names.push_back("written.jpg");
    const std::string Cameras = qmtest::FixturePath("jpeg/camera");
    // Without the camera fixtures the test still runs, on the written picture alone.
    if (!Cameras.empty())
        for (const auto& E : fs::directory_iterator(Cameras))
            if (E.path().extension() == ".jpg") {
                qmtest::CopyWritable(E.path(), Stripped.File(E.path().filename().string()));
                Names.push_back(E.path().filename().string());
            }
    for (const std::string& Name : Names) ASSERT_EQ(qmtest::ExiftoolWrite(Stripped.File(Name), "-all="), 0) << Name;
    // Taken before anything is saved, so that a warning a stripped picture already had is not
    // counted against the save.
    const auto WarningsBefore = ValidationOf(Stripped.Path());

    for (const std::string& Name : Names) {
        SCOPED_TRACE(Name);
        const Bytes Source = qmtest::ReadFileBytes(Stripped.File(Name));
        ASSERT_TRUE(jpegtest::Parse(Source).Valid);
        // No APP or comment segment may be left here; otherwise the markers found after saving
        // would not be just the two that were added.
        ASSERT_EQ(AppMarkers(Source), std::vector<uint8_t>{});
        // EXIF first, and IPTC first: the EXIF segment leads either way.
        for (bool ExifFirst : {true, false}) {
            SCOPED_TRACE(ExifFirst ? "EXIF first" : "IPTC first");
            // Both orders start from the same stripped bytes under separate names, such as
            // exif_written.jpg and iptc_written.jpg.
            const std::string File = Saved.File((ExifFirst ? "exif_" : "iptc_") + Name);
            qmtest::WriteFileBytes(File, Source);
            if (ExifFirst) {
                ASSERT_TRUE(SavesExif(File));
                ASSERT_TRUE(SavesIptc(File));
            } else {
                ASSERT_TRUE(SavesIptc(File));
                ASSERT_TRUE(SavesExif(File));
            }
            const Bytes Once = qmtest::ReadFileBytes(File);
            // 0xE1 is APP1, which holds the EXIF data, and 0xED is APP13, which holds the IPTC
            // data. The expected list is the same for both orders.
            EXPECT_EQ(AppMarkers(Once), (std::vector<uint8_t>{0xE1, 0xED}));
            // Everything from the start-of-image marker's successor on is the stripped file's.
            const jpegtest::Structure Before = jpegtest::Parse(Source), After = jpegtest::Parse(Once);
            ASSERT_TRUE(After.Valid);
            EXPECT_EQ(After.Tail, Before.Tail);
            // This has to stop the test on failure: the std::equal below reads as many segments
            // after the first two as the source has, and would run past the end of a shorter list.
            ASSERT_EQ(After.Segments.size(), Before.Segments.size() + 2);
            EXPECT_TRUE(std::equal(Before.Segments.begin(), Before.Segments.end(), After.Segments.begin() + 2));

            TVelbrinIO Back(nullptr);
            Back.ParamsFromFile(File);
            EXPECT_EQ(Back.Params().EXIF_Artist, "Ana Example");
            EXPECT_EQ(Back.Params().EXIF_ImageDescription, "Boats in the harbour");
            const TVLIPTCInfoList& Iptc = *Back.Params().IPTC_Info;
            EXPECT_EQ(Iptc.GetStrings(Iptc.IndexOf(2, 120)), "Harbour at dawn");
            EXPECT_EQ(Iptc.GetStrings(Iptc.IndexOf(2, 25)), "boats");

            // Saved again, as read and with the same edits: the same bytes.
            ASSERT_TRUE(Back.InjectJpegEXIF(File));
            ASSERT_TRUE(Back.InjectJpegIPTC(File));
            EXPECT_EQ(qmtest::ReadFileBytes(File), Once);
            // Here the parameters come from a file that already holds IPTC data, and setting the
            // same two EXIF values again must not alter a byte.
            ASSERT_TRUE(SavesExif(File));
            EXPECT_EQ(qmtest::ReadFileBytes(File), Once);
        }
    }

    const std::string Json = qmtest::ExiftoolJson({Saved.Path()},
                                                  "-q -q -ext jpg -IFD0:Artist -IFD0:ImageDescription "
                                                  "-IPTC:Caption-Abstract -IPTC:Keywords -Error");
    // Each picture was saved twice, once per order, so every value must turn up twice per name.
    const size_t Files = 2 * Names.size();
    auto Count = [&Json](const std::string& What) {
        size_t N = 0;
        // Each search starts one character past the last hit, and the loop ends when find returns
        // npos.
        for (size_t At = Json.find(What); At != std::string::npos; At = Json.find(What, At + 1)) ++N;
        return N;
    };
    EXPECT_EQ(Count("\"Artist\": \"Ana Example\""), Files) << Json;
    EXPECT_EQ(Count("\"ImageDescription\": \"Boats in the harbour\""), Files) << Json;
    EXPECT_EQ(Count("\"Caption-Abstract\": \"Harbour at dawn\""), Files) << Json;
    EXPECT_EQ(Count("\"Keywords\": \"boats\""), Files) << Json;
    EXPECT_EQ(Count("\"Error\""), 0u) << Json;
    auto WarningsAfter = ValidationOf(Saved.Path());
    for (const auto& [Name, Found] : WarningsAfter) {
        // Cuts the order prefix at the first underscore, so exif_a_b.jpg gives a_b.jpg, the name
        // used as the key before saving.
        const std::string Original = Name.substr(Name.find('_') + 1);
        // A picture without earlier warnings has no entry in the map, so count is asked first; at
        // would throw for it.
        for (const std::string& W : Found)
            EXPECT_TRUE(WarningsBefore.count(Original) && WarningsBefore.at(Original).count(W))
                << Name << ": new warning: " << W;
    }
}
