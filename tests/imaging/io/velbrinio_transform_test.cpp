// The lossless JPEG transforms of the I/O component on files: the EXIF refresh after a turn (read
// back by exiftool), the picture against jpegtran, and files left as they were on failure.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "imaging/io/velbrinio.h"
#include "tests/support/oracles.h"
#include "tests/support/testsupport.h"

namespace {

using namespace velbrin;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Decodes a JPEG to PNM and returns the whole output. The header with width and height is part of
// it, so comparing two results compares sizes as well as pixels. A failing djpeg is reported
// without ending the test. The name goes into the shell in single quotes and must not contain one.
Bytes Pixels(const std::string& File) {
    std::string Out;
    EXPECT_EQ(qmtest::RunCommand("djpeg -pnm '" + File + "'", &Out), 0);
    return Bytes(Out.begin(), Out.end());
}

TEST(JpegLosslessTransformFile, TurnRefreshesOrientationThumbnailAndSizeAndKeepsTheRest) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_TOOL("jpegtran");
    REQUIRE_TOOL("djpeg");
    REQUIRE_FIXTURE(Camera, "jpeg/camera/Nikon_COOLPIX_P6000_gps.jpg");  // 640 x 480, 4:2:2
    qmtest::TempDir Tmp;
    const std::string Src = Tmp.File("src.jpg"), Ours = Tmp.File("ours.jpg"), Theirs = Tmp.File("theirs.jpg");
    // A copy, because the orientation is written into the file next and the fixture has to stay
    // unchanged.
    qmtest::CopyWritable(Camera, Src);
    // An orientation of 6 asks viewers to turn the picture; after the turn it must be 1.
    ASSERT_EQ(qmtest::ExiftoolWrite(Src, "-n -Orientation=6"), 0);
    // Taken after the tag is written, so the later comparison shows only what the transform did to
    // its source.
    const Bytes Before = qmtest::ReadFileBytes(Src);

    TVelbrinIO IO(nullptr);
    ASSERT_TRUE(IO.JpegLosslessTransform(Src, Ours, jtRotate90));
    EXPECT_EQ(qmtest::ReadFileBytes(Src), Before);
    // The trim option drops edge blocks that cannot be turned. At 4:2:2 a coding unit is 16 x 8
    // pixels, so 640 x 480 is 40 by 60 whole units and nothing is lost here.
    ASSERT_EQ(qmtest::RunCommand("jpegtran -rotate 90 -trim -copy all -outfile '" + Theirs + "' '" + Src + "'"), 0);
    // Pixels are compared, not file bytes, since the EXIF data of our file has been refreshed.
    EXPECT_EQ(Pixels(Ours), Pixels(Theirs));

    EXPECT_EQ(qmtest::ExiftoolValues(Ours, "-n -IFD0:Orientation"), "1");
    EXPECT_EQ(qmtest::ExiftoolValues(Ours, "-n -ExifImageWidth -ExifImageHeight"), "480\n640");
    // The new thumbnail is 160 pixels wide with the turned picture's aspect ratio.
    Bytes Thumb;
    ASSERT_EQ(qmtest::RunWithInput("djpeg -pnm", qmtest::ExiftoolBinary(Ours, "ThumbnailImage"), Thumb), 0);
    // The height follows from 160 * 640 / 480 = 213.3, cut to 213. The ten characters are the PNM
    // magic, a line break and the two sizes; the minimum keeps a shorter output from being read
    // past its end.
    EXPECT_EQ(std::string(Thumb.begin(), Thumb.begin() + std::min<size_t>(Thumb.size(), 10)), "P6\n160 213");
    // XMP, GPS and the maker note come through.
    for (const char* Tag : {"-XMP-x:XMPToolkit", "-GPS:GPSLatitude", "-Nikon:MakerNoteVersion", "-Model"})
        EXPECT_EQ(qmtest::ExiftoolValues(Ours, Tag), qmtest::ExiftoolValues(Src, Tag)) << Tag;
}

TEST(JpegLosslessTransformFile, NoEXIFBlockMeansNothingToRefresh) {
    REQUIRE_TOOL("jpegtran");
    REQUIRE_FIXTURE(Camera, "jpeg/camera/Canon_PowerShot_S40.jpg");
    qmtest::TempDir Tmp;
    const std::string Ours = Tmp.File("ours.jpg"), Theirs = Tmp.File("theirs.jpg");
    TVelbrinIO IO(nullptr);
    ASSERT_TRUE(IO.JpegLosslessTransform(Camera, Ours, jtRotate180, false, jcCopyNone, {}, true));
    ASSERT_EQ(qmtest::RunCommand("jpegtran -rotate 180 -trim -copy none -outfile '" + Theirs + "' '" + Camera + "'"),
              0);
    // With no markers copied on either side, the files can be held to equality byte by byte, which
    // is stricter than equal pixels.
    EXPECT_EQ(qmtest::ReadFileBytes(Ours), qmtest::ReadFileBytes(Theirs));
}

TEST(JpegLosslessTransformFile, InPlaceTransformReplacesTheFileOrLeavesItAsItWas) {
    REQUIRE_TOOL("jpegtran");
    REQUIRE_FIXTURE(Camera, "jpeg/camera/Olympus_C8080WZ.jpg");
    qmtest::TempDir Tmp;
    const std::string Photo = Tmp.File("photo.jpg"), Text = Tmp.File("notes.jpg"), Theirs = Tmp.File("theirs.jpg");
    qmtest::CopyWritable(Camera, Photo);
    // Named like a JPEG but holding 500 letters, so the refusal has to come from the content.
    qmtest::WriteFileBytes(Text, Bytes(500, 'x'));
    ::chmod(Photo.c_str(), 0640);
    ASSERT_EQ(qmtest::RunCommand("jpegtran -flip vertical -trim -copy all -outfile '" + Theirs + "' '" + Camera + "'"),
              0);
    TVelbrinIO IO(nullptr);
    ASSERT_TRUE(IO.JpegLosslessTransform2(Photo, jtVertFlip, false, jcCopyAll, {}, false));
    EXPECT_EQ(qmtest::ReadFileBytes(Photo), qmtest::ReadFileBytes(Theirs));
    struct stat St {};
    ASSERT_EQ(::stat(Photo.c_str(), &St), 0);
    // The mode set before the transform must survive the replacement of the file. The mask removes
    // the file type bits, which stat returns in the same field.
    EXPECT_EQ(St.st_mode & 0777, 0640u);

    struct Case {
        const char* Name;
        std::string File;
        TVLJpegTransform T;
        plat::TRect Cut;
        // Runs after the file's bytes have been recorded and just before the transform; null when
        // a case needs no setup.
        std::function<void()> Prepare;
        bool NeedsNonRoot;
    };
    // Photo already holds the flipped picture here, so each failure must preserve that result. In
    // the last case the photo itself stays readable and writable to its owner; only creating or
    // renaming entries in the folder is forbidden.
    const std::vector<Case> Cases = {
        {"not a JPEG", Text, jtRotate90, {}, nullptr, false},
        {"cut outside the picture", Photo, jtCut, {5000, 0, 5010, 10}, nullptr, false},
        {"read-only folder", Photo, jtRotate90, {}, [&] { ::chmod(Tmp.Path().c_str(), 0555); }, true},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        if (C.NeedsNonRoot && ::geteuid() == 0) continue;  // permissions do not bind root
        const Bytes Was = qmtest::ReadFileBytes(C.File);
        if (C.Prepare) C.Prepare();
        EXPECT_FALSE(IO.JpegLosslessTransform2(C.File, C.T, false, jcCopyAll, C.Cut, true));
        ::chmod(Tmp.Path().c_str(), 0755);
        EXPECT_EQ(qmtest::ReadFileBytes(C.File), Was);
        std::set<std::string> Left;
        // Listing the whole folder also catches a temporary file left behind by a failed
        // transform, which comparing the photo alone would miss.
        for (const auto& E : fs::directory_iterator(Tmp.Path())) Left.insert(E.path().filename().string());
        EXPECT_EQ(Left, (std::set<std::string>{"photo.jpg", "notes.jpg", "theirs.jpg"}));
    }
    // A source that does not exist must fail before an output file appears.
    EXPECT_FALSE(IO.JpegLosslessTransform(Tmp.File("missing.jpg"), Tmp.File("out.jpg"), jtRotate90));
    EXPECT_FALSE(fs::exists(Tmp.File("out.jpg")));
}

}  // namespace
