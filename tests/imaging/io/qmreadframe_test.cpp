// The command-line reader's frame command (bench/cmd/qmread.cpp): frame or page N of a file as a
// PPM, or a PAM with its alpha channel, the same picture ffmpeg and ImageMagick write of that
// frame. Video frames the library does not decode itself take the static program's ordinary twin.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/testsupport.h"

// QM_QMREAD: the program's path, where the build has it (bench/CMakeLists.txt).
#ifdef QM_QMREAD
namespace {

using qmtest::RunCommand;
using qmtest::TempDir;

// A binary PPM (P6) or PAM (P7): its size, samples a pixel and samples.
struct Portable {
    int Width = 0, Height = 0, Depth = 0;
    std::string Tuple;
    std::vector<uint8_t> Samples;
};

Portable ReadPortable(const std::string& File) {
    const std::vector<uint8_t> bytes = qmtest::ReadFileBytes(File);
    Portable p;
    const std::string text(bytes.begin(), bytes.end());
    size_t at = 0;
    if (text.rfind("P6", 0) == 0) {
        std::istringstream in(text.substr(2, 64));
        int maxValue = 0;
        in >> p.Width >> p.Height >> maxValue;
        p.Depth = 3;
        p.Tuple = "RGB";
        at = 2 + size_t(in.tellg()) + 1;
    } else if (text.rfind("P7", 0) == 0) {
        const size_t end = text.find("ENDHDR\n");
        if (end == std::string::npos) return p;
        std::istringstream in(text.substr(3, end - 3));
        for (std::string key; in >> key;) {
            if (key == "WIDTH") in >> p.Width;
            if (key == "HEIGHT") in >> p.Height;
            if (key == "DEPTH") in >> p.Depth;
            if (key == "TUPLTYPE") in >> p.Tuple;
        }
        at = end + 7;
    }
    const size_t size = size_t(p.Width) * size_t(p.Height) * size_t(p.Depth);
    if (size > 0 && at + size <= bytes.size())
        p.Samples.assign(bytes.begin() + long(at), bytes.begin() + long(at + size));
    return p;
}

int LargestDifference(const Portable& A, const Portable& B) {
    if (A.Samples.empty() || A.Samples.size() != B.Samples.size()) return 256;
    int largest = 0;
    for (size_t k = 0; k < A.Samples.size(); ++k) largest = std::max(largest, std::abs(A.Samples[k] - B.Samples[k]));
    return largest;
}

// Runs "qmread frame"; answers its exit status and what it printed on its error output.
int Frame(const std::string& File, int Index, const std::string& Out, std::string& Errors) {
    return RunCommand(
        std::string(QM_QMREAD) + " frame '" + File + "' " + std::to_string(Index) + " '" + Out + "' 2>&1 >/dev/null",
        &Errors);
}

TEST(QmreadFrame, AVideoFrameIsFfmpegsFrameOfThatNumber) {
    REQUIRE_TOOL("ffmpeg");
    TempDir dir;
    const std::string file = dir.File("b.avi");
    // B-frames: the frames are stored in another order than they are shown in.
    ASSERT_EQ(RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=64x48:rate=15,hue=h=n*47 "
                         "-frames:v 30 -c:v mpeg4 -q:v 3 -bf 2 -g 10 '" +
                         file + "'"),
              0);
    for (int index : {13, 4}) {
        SCOPED_TRACE(index);
        const std::string ours = dir.File("ours.ppm"), theirs = dir.File("theirs.ppm");
        std::string errors;
        const int status = Frame(file, index, ours, errors);
        if (status != 0 && errors.find("plug-in") != std::string::npos)
            GTEST_SKIP() << "the media framework cannot decode the file: " << errors;
        ASSERT_EQ(status, 0) << errors;
        std::string extract = "ffmpeg -nostdin -v error -y -i '" + file + "' -vf 'select=eq(n\\,";
        extract.append(std::to_string(index)).append(")' -fps_mode passthrough -frames:v 1 '").append(theirs) += "'";
        ASSERT_EQ(RunCommand(extract), 0);
        const Portable a = ReadPortable(ours), b = ReadPortable(theirs);
        EXPECT_EQ(a.Width, 64);
        EXPECT_EQ(a.Height, 48);
        EXPECT_EQ(a.Tuple, "RGB");
        // The two converters' rounding of YUV to RGB differ by a few levels; a neighbouring frame
        // of the source differs by far more (its hue turns by 47 degrees a frame).
        EXPECT_LE(LargestDifference(a, b), 12);
    }
}

TEST(QmreadFrame, PagesAndAnimationFramesAreImageMagicksAndRefusalsSayWhy) {
    REQUIRE_TOOL("convert");
    TempDir dir;
    const std::string gif = dir.File("a.gif"), tif = dir.File("p.tif");
    // The last GIF frame is transparent but for a square: composed over the frame before it.
    ASSERT_EQ(RunCommand("convert -size 20x10 xc:red -size 20x10 xc:blue -size 20x10 xc:none -fill green -draw "
                         "'rectangle 2,2 8,8' '" +
                         gif + "'"),
              0);
    ASSERT_EQ(RunCommand("convert -size 8x6 xc:yellow -size 8x6 gradient:white-black '" + tif + "'"), 0);
    std::string errors;
    const std::string ours = dir.File("ours"), theirs = dir.File("theirs.pam");
    ASSERT_EQ(Frame(gif, 2, ours, errors), 0) << errors;
    ASSERT_EQ(RunCommand("convert '" + gif + "' -coalesce -delete 0,1 -alpha set -depth 8 '" + theirs + "'"), 0);
    Portable a = ReadPortable(ours), b = ReadPortable(theirs);
    EXPECT_EQ(a.Tuple, "RGB_ALPHA");
    EXPECT_EQ(b.Tuple, "RGB_ALPHA");
    EXPECT_EQ(LargestDifference(a, b), 0);

    ASSERT_EQ(Frame(tif, 1, ours, errors), 0) << errors;
    ASSERT_EQ(RunCommand("convert '" + tif + "[1]' -depth 8 -type TrueColor 'ppm:" + dir.File("theirs.ppm") + "'"), 0);
    a = ReadPortable(ours);
    b = ReadPortable(dir.File("theirs.ppm"));
    EXPECT_EQ(a.Width, 8);
    EXPECT_EQ(LargestDifference(a, b), 0);

    EXPECT_EQ(Frame(tif, 2, ours, errors), 1);
    EXPECT_NE(errors.find("holds 2 frames"), std::string::npos) << errors;
    EXPECT_EQ(Frame(dir.File("missing.gif"), 0, ours, errors), 1);
    EXPECT_NE(errors.find("refused: "), std::string::npos) << errors;
}

// Damaged files: the frame command refuses what the load refuses, with the load's reason, and
// neither ends the program abnormally (a camera RAW file is not read as the TIFF picture it
// holds, a JPEG cut short is not a success, a missing file is a reason).
TEST(QmreadFrame, ADamagedFileIsRefusedWithTheLoadsReason) {
    TempDir dir;
    // A JPEG cut at 60 % of its bytes.
    const std::string whole = dir.File("whole.jpg"), cut = dir.File("cut.jpg");
    ASSERT_EQ(RunCommand("convert -size 200x150 plasma:fractal -seed 7 '" + whole + "'"), 0);
    std::vector<uint8_t> bytes = qmtest::ReadFileBytes(whole);
    bytes.resize(bytes.size() * 6 / 10);
    qmtest::WriteFileBytes(cut, bytes);
    const struct {
        std::string File;
        const char* Reason;  // a part of what both say
    } cases[] = {
        {cut, "Premature end of JPEG file"},
        {qmtest::TestDataPath("hostile/raw/leaf-chain-loops.tif"), "page without a width or height"},
        {qmtest::TestDataPath("hostile/raw/crw-heap-contains-itself.crw"), "exceeds what the data can hold"},
        {qmtest::TestDataPath("hostile/metafile/emf-frame-inverted-1m.emf"), "frame is inverted"},
        {dir.File("missing.jpg"), "No such file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        std::string loaded, framed;
        EXPECT_EQ(RunCommand(std::string(QM_QMREAD) + " load '" + c.File + "' 2>&1 >/dev/null", &loaded), 1);
        EXPECT_EQ(Frame(c.File, 0, dir.File("out.ppm"), framed), 1);
        const size_t l = loaded.find("could not be read: "), f = framed.find("was refused: ");
        ASSERT_NE(l, std::string::npos) << loaded;
        ASSERT_NE(f, std::string::npos) << framed;
        EXPECT_EQ(loaded.substr(l + 19), framed.substr(f + 13));
        EXPECT_NE(framed.find(c.Reason), std::string::npos) << framed;
    }
}

// "qmread tiffsave" says why the library refused a file: a BigTIFF the reader does not read, a
// page whose strip table reaches past the end; the files stay as they were.
TEST(QmreadTiffSave, ARefusalSaysTheLibrarysReason) {
    REQUIRE_TOOL("tiffcp");
    TempDir dir;
    const std::string big = dir.File("big.tif"), widthless = dir.File("widthless.tif");
    ASSERT_EQ(RunCommand("tiffcp -8 '" + qmtest::TestDataPath("tiffedit/subifd-chained-by-next-link.tif") + "' '" +
                         big + "'"),
              0);
    qmtest::WriteFileBytes(widthless, qmtest::ReadFileBytes(qmtest::TestDataPath("tiffedit/page-without-width.tif")));
    const struct {
        std::string File;
        const char* Reason;
    } cases[] = {
        {big, "the file is a BigTIFF (64-bit offsets), which is not read"},
        {widthless,
         "the TIFF structure could not be read: in page 1, the strip byte counts table reaches past the "
         "end of the file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        const std::vector<uint8_t> before = qmtest::ReadFileBytes(c.File);
        std::string errors;
        EXPECT_EQ(RunCommand(std::string(QM_QMREAD) + " tiffsave Someone '" + c.File + "' 2>&1 >/dev/null", &errors),
                  1);
        EXPECT_EQ(errors, "qmread: " + c.File + " could not be written: " + c.Reason + "\n");
        EXPECT_EQ(qmtest::ReadFileBytes(c.File), before);
    }
}

}  // namespace
#endif
