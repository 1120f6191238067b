// A TIFF loaded and saved again through the component keeps its descriptive tags, its ICC profile
// and its alpha channel, as libtiff, exiftool and ImageMagick read them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/io/velbrinio.h"
#include "tests/support/oracles.h"
#include "tests/support/testsupport.h"

using namespace velbrin;
namespace fs = std::filesystem;

namespace {

using qmtest::ShellQuoted;

// Gives each sample TIFF known descriptive tags, loads and saves it through the component, and
// compares the saved file with its source by outside tools. The tools read both files, so the
// expected values come from the tagged source and not from constants. Tool returns the text a
// command prints and ignores its exit code.
std::string Tool(const std::string& Command) {
    std::string Out;
    qmtest::RunCommand(Command, &Out);
    return Out;
}

TEST(TiffRoundTrip, DescriptiveTagsProfileAndAlphaSurviveLoadAndSave) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_TOOL("tiffinfo");
    REQUIRE_TOOL("convert");
    REQUIRE_FIXTURE(Dir, "tiff");
    qmtest::TempDir Tmp;
    // The descriptive tags are written into copies of the sample TIFFs by exiftool.
    const std::string Tags =
        "-Make=Quill -Model=ION230 -Artist='Ana Example' -ImageDescription='Lake at dawn' -Software=Etcher "
        "'-ModifyDate=2020:01:02 03:04:05' '-Copyright=(c) Ana'";
    const std::string Shown = "-Make -Model -Artist -ImageDescription -Software -ModifyDate -Copyright";
    int Checked = 0;
    for (const auto& E : fs::directory_iterator(Dir)) {
        const std::string Name = E.path().filename().string();
        SCOPED_TRACE(Name);
        // The added .tif makes SaveToFile choose the TIFF format by name, whatever the sample is
        // called.
        const std::string Source = Tmp.File("src_" + Name), Saved = Tmp.File("saved_" + Name + ".tif");
        // The samples stay untouched: exiftool changes a writable copy.
        qmtest::CopyWritable(E.path(), Source);
        ASSERT_EQ(qmtest::ExiftoolWrite(Source, Tags), 0);

        TVLBitmap Bitmap;
        TVelbrinIO IO(nullptr);
        IO.SetAttachedVLBitmap(&Bitmap);
        IO.LoadFromFile(Source);
        ASSERT_FALSE(IO.AbortRequested);
        IO.SaveToFile(Saved);
        ASSERT_FALSE(IO.AbortRequested);

        const qmtest::TExiftoolDump Expected = qmtest::ExiftoolDump(Source, Shown);
        // All seven tags must be present in the source, or two equally incomplete dumps would pass
        // the comparison that follows.
        EXPECT_EQ(Expected.size(), 7u);
        EXPECT_EQ(qmtest::ExiftoolDump(Saved, Shown), Expected);
        const std::vector<uint8_t> Profile = qmtest::ExiftoolBinary(Source, "ICC_Profile");
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing whole profiles; the message
        // gives the size instead.
        EXPECT_TRUE(qmtest::ExiftoolBinary(Saved, "ICC_Profile") == Profile)
            << "ICC profile of " << Profile.size() << " bytes";

        std::string SourceInfo, SavedInfo;
        qmtest::TiffInfo(Source, "", SourceInfo, false);
        // Samples without an extra channel have no alpha to compare.
        if (SourceInfo.find("Extra Samples") != std::string::npos) {
            qmtest::TiffInfo(Saved, "", SavedInfo, false);
            // The angle bracket ends the number, so exactly one extra sample is accepted.
            EXPECT_NE(SavedInfo.find("Extra Samples: 1<"), std::string::npos);
            // The alpha channel is compared as raw 8-bit values, so compression and strip layout
            // play no part.
            const std::string Alpha = " -alpha extract -depth 8 gray:- 2>/dev/null";
            EXPECT_EQ(Tool("convert " + ShellQuoted(Saved) + Alpha), Tool("convert " + ShellQuoted(Source) + Alpha));
        }
        ++Checked;
    }
    // An empty folder would run no checks at all and must not count as a pass.
    EXPECT_GT(Checked, 0);
}

}  // namespace
