/*
 * Fills TIOParamsVals objects by hand and compares the tab that BuildCommonInfo returns with fixed
 * texts. No image is read, so a test controls the fields that matter to it and leaves the others
 * at their constructed values. The returned TInfoTab holds the same values twice: Rows add help
 * text and edit flags for display, Columns add a trim flag for the export. Rows are addressed by
 * position, so a change in their order breaks these tests.
 */
#include "app/info/commoninfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/io/vliomodule.h"

namespace quillmark {
namespace {

using velbrin::TIOParamsVals;

TEST(BuildCommonInfo, NineRowsAndColumnsInOrder) {
    velbrin::VLIOModuleStartup();  // the file-type names come from the format registry
    TIOParamsVals P(nullptr);
    P.FileName = "/photos/2024/IMG_0001.JPG";
    P.FileType = 3;
    P.Width = 4000;
    P.Height = 3000;
    P.BitsPerSample = 8;
    P.SamplesPerPixel = 3;
    P.ColorMapCount = 0;
    P.DpiX = 72;
    // A negative number shows that the sign reaches the text unchanged.
    P.DpiY = -5;
    const TInfoTab Tab = BuildCommonInfo(P);
    const std::vector<std::pair<std::string, std::string>> Want = {{"FileName", "IMG_0001.JPG"},
                                                                   {"FileType", P.GetFileTypeStr()},
                                                                   {"Width", "4000"},
                                                                   {"Height", "3000"},
                                                                   {"BitsPerSample", "8"},
                                                                   {"SamplesPerPixel", "3"},
                                                                   {"ColorMapCount", "0"},
                                                                   {"DpiX", "72"},
                                                                   {"DpiY", "-5"}};
    // These must stop the test on a mismatch, because the loop below indexes both lists up to
    // nine.
    ASSERT_EQ(Tab.Rows.size(), 9u);
    ASSERT_EQ(Tab.Columns.size(), 9u);
    for (size_t i = 0; i < Want.size(); ++i) {
        EXPECT_EQ(Tab.Rows[i].Name, Want[i].first);
        EXPECT_EQ(Tab.Rows[i].Value, Want[i].second) << Want[i].first;
        EXPECT_TRUE(Tab.Rows[i].ReadOnly);
        EXPECT_FALSE(Tab.Rows[i].Ellipsis);
        EXPECT_EQ(Tab.Columns[i].Name, Want[i].first);
        EXPECT_EQ(Tab.Columns[i].Value, Want[i].second);
        EXPECT_TRUE(Tab.Columns[i].Trim);
    }
    // The loop compared this row with P.GetFileTypeStr() itself, which would hold for any text,
    // even an empty one. These two checks pin the wording.
    EXPECT_EQ(Tab.Rows[1].Value.substr(0, 4), "JPEG");
    EXPECT_NE(Tab.Rows[1].Value.find("(JPG)"), std::string::npos);
}

TEST(BuildCommonInfo, HelpTextsOnRowsFourToEightOnly) {
    TIOParamsVals P(nullptr);
    const TInfoTab Tab = BuildCommonInfo(P);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Tab.Rows[size_t(i)].Help, "") << i;
    EXPECT_EQ(Tab.Rows[4].Help,
              "Bits number each sample has.\nValues handles are:\n  1 for black & white\n"
              "  2..7 for colormapped bitmap (from 4 to 256 colors)\n  8 for colormapped or true color");
    EXPECT_EQ(Tab.Rows[5].Help,
              "Samples for each pixel. This property can be only 1 for colormapped images or 3 for true color image.");
    EXPECT_EQ(Tab.Rows[6].Help, "ColorMapCount is the number of entries in ColorMap array.");
    EXPECT_EQ(Tab.Rows[7].Help, "Specifies the DpiX (horizontal dots per inch) of the image.");
    EXPECT_EQ(Tab.Rows[8].Help, "Specifies the DpiY (vertical dots per inch) of the image.");
}

TEST(BuildCommonInfo, FailedReadShowsNameAndNoFileType) {
    TIOParamsVals P(nullptr);
    P.FileName = "/tmp/broken.jpg";
    P.FileType = 0;
    const TInfoTab Tab = BuildCommonInfo(P);
    EXPECT_EQ(Tab.Rows[0].Value, "broken.jpg");
    EXPECT_EQ(Tab.Rows[1].Value, "");
}

TEST(BuildCommonInfo, FileNameIsTheNamePartAsText) {
    struct Case {
        std::string Path, Want;
    };
    // The name is what follows the last slash, so "/a/b/" gives an empty one. The single byte E9
    // must come back as the UTF-8 pair C3 A9, and quotes stay as they are, since escaping them is
    // left to the CSV writer.
    const Case Cases[] = {
        {"plain.tif", "plain.tif"},
        {"/a/b/", ""},
        {"/a/caf\xE9.jpg", "caf\xC3\xA9.jpg"},  // a Latin-1 file name reads as text
        {"/a/with \"quote\".jpg", "with \"quote\".jpg"},
    };
    for (const Case& c : Cases) {
        TIOParamsVals P(nullptr);
        P.FileName = c.Path;
        EXPECT_EQ(BuildCommonInfo(P).Rows[0].Value, c.Want) << c.Path;
    }
}

}  // namespace
}  // namespace quillmark
