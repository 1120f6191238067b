// Frame insertion, deletion and the looping block on GIF files, checked with ImageMagick's identify
// and decoder and with giflib's giftext and gifbuild dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmemstream.h"
#include "imaging/formats/gif/gifedit.h"
#include "imaging/io/vliomodule.h"
#include "tests/imaging/formats/gif/giftestsupport.h"
#include "tests/support/oracles.h"

namespace velbrin {
namespace {

using giftest::Bytes;

// Frames of 4 x 3 pixels filled with colour i; frame i has a control extension with delay i + 1
// (unless WithControl is false); a comment sits between frames 2 and 3.
std::string Description(int Frames, bool WithControl = true) {
    std::string D = "screen width 4\nscreen height 3\nscreen colors 8\nscreen background 0\nscreen map\n";
    // Entry i is (30i, 200 - 20i, 17), so entry 7 is (210, 60, 17). The values stay within a byte
    // and no two entries are equal, so the fill colour of a frame tells which frame it is.
    for (int i = 0; i < 8; ++i)
        D += "\trgb " + std::to_string(i * 30) + " " + std::to_string(200 - i * 20) + " 17 is " + std::to_string(i) +
             "\n";
    D += "end\n";
    for (int i = 0; i < Frames; ++i) {
        // i counts from 0, so the comment lands after the data of frame 2 and ahead of the control
        // extension of frame 3. The deletion test needs it there: it removes frame 2 and expects
        // the comment to stay.
        if (i == 3) D += "comment\nbetween two\nand three\nend\n";
        if (WithControl)
            D += "graphics control\n\tdisposal mode 1\n\tdelay " + std::to_string(i + 1) +
                 "\n\ttransparent index -1\nend\n";
        D += "image # " + std::to_string(i + 1) + "\nimage left 0\nimage top 0\nimage bits 4 by 3\n";
        // Four characters on three lines must match "image bits 4 by 3" above. The digit wraps
        // after eight frames because the screen map has the entries 0 to 7.
        for (int y = 0; y < 3; ++y) D += std::string(4, char('0' + i % 8)) + "\n";
    }
    return D;
}

// The search resumes one character after the start of a match, so overlapping matches count too:
// "aa" is found twice in "aaa".
int Count(const std::string& Text, const std::string& Part) {
    int n = 0;
    for (size_t p = Text.find(Part); p != std::string::npos; p = Text.find(Part, p + 1)) ++n;
    return n;
}

// A failing command is recorded as a test failure, but the caller still gets what was printed and
// goes on.
std::string Output(const std::string& Command) {
    std::string Out;
    EXPECT_EQ(qmtest::RunCommand(Command, &Out), 0) << Command;
    return Out;
}

// Counts the format word that identify prints for each frame. The name anim.gif is in lower case
// and so adds no match. Without a listing the failure is recorded and the answer is 0.
int MagickFrames(const std::string& File) {
    const std::optional<std::string> Listing = qmtest::Identify(File, "");
    EXPECT_TRUE(Listing) << "identify " << File;
    return Count(Listing.value_or(""), "GIF ");
}

// Each test starts from a new five-frame file with the delays 1 to 5. The helpers work on that
// file on disk, so every insertion or deletion shows in the calls after it, and indices refer to
// the file as it then is.
class GifEditing : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_TOOL("gifbuild");
        REQUIRE_TOOL("giftext");
        REQUIRE_TOOL("identify");
        VLIOModuleStartup();
        File = Dir.File("anim.gif");
        Make(Description(5));
        // At 6 x 2 the picture is wider and lower than the 4 x 3 frames, so its size can be found
        // in giftext's output.
        Picture = std::make_unique<TVLBitmap>(6, 2, vl24RGB);
        // Red steps with x and blue with y, which gives twelve different colours. A mirrored,
        // flipped or shifted picture would not compare equal.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 6; ++x) Picture->SetPixels_vl24RGB(x, y, TRGB{uint8_t(x * 40), 99, uint8_t(y * 200)});
    }
    // An ASSERT leaves just this function, which must return void for it. The test that called
    // Make continues after the recorded failure.
    void Make(const std::string& Desc) {
        const Bytes Data = giftest::GifBuild(Desc);
        ASSERT_FALSE(Data.empty());
        qmtest::WriteFileBytes(File, Data);
    }
    // Inserts the picture at Index; answers the result and whether the abort flag was set.
    int32_t Insert(int32_t Index, bool& Aborted) {
        TIOParamsVals P(nullptr);
        P.GIF_ImageIndex = Index;
        P.BitsPerSample = 8;
        // No frame of the built files has this delay, so its place in Delays() shows where the new
        // frame went.
        P.GIF_DelayTime = 77;
        // Progress keeps a pointer to this local flag, so the flag must outlive the call, and its
        // value is copied out before the return.
        std::atomic<bool> Abort{false};
        TProgressRec Progress;
        Progress.AbortFlag = &Abort;
        const int32_t n = _InsertGIFIm(File, *Picture, P, Progress);
        Aborted = Abort;
        return n;
    }
    // The picture and a built frame both have 12 pixels, so it is the colours and not the length
    // of the data that tell them apart.
    bool FrameIsPicture(int k) {
        Bytes Got;
        return giftest::MagickRGB(File, k, Got) && Got == giftest::BitmapRGB(*Picture);
    }
    // Gives one delay for each control extension in file order. A frame without such an extension
    // adds no entry, so positions match frame numbers only when every frame has one.
    std::vector<int> Delays() {
        std::vector<int> D;
        const std::string Text = Output("giftext '" + File + "'");
        // The label is 11 characters long, so the number starts at p + 11, and stoi stops at the
        // first character after the digits.
        for (size_t p = Text.find("DelayTime: "); p != std::string::npos; p = Text.find("DelayTime: ", p + 1))
            D.push_back(std::stoi(Text.substr(p + 11)));
        return D;
    }
    qmtest::TempDir Dir;
    std::string File;
    std::unique_ptr<TVLBitmap> Picture;
};

TEST_F(GifEditing, InsertsBeforeTheFirstFramesControlBlock) {
    bool Aborted = true;
    EXPECT_EQ(Insert(0, Aborted), 6);
    EXPECT_FALSE(Aborted);
    EXPECT_EQ(MagickFrames(File), 6);
    EXPECT_TRUE(FrameIsPicture(0));
    // A frame put between the old control block and its image would give 1, 77, 2 and so on, and
    // the old first frame would lose its delay to the new one.
    EXPECT_EQ(Delays(), (std::vector<int>{77, 1, 2, 3, 4, 5}));
    const std::string Text = Output("giftext '" + File + "'");
    EXPECT_NE(Text.find("Width = 6, Height = 2"), std::string::npos);
    // The built frames all use the screen map, so the one local map belongs to the inserted frame.
    EXPECT_EQ(Count(Text, "Image Has Color Map"), 1);
    EXPECT_EQ(qmtest::ReadFileBytes(File)[4], '9');  // version 89a
}

TEST_F(GifEditing, InsertsInsideAndAtTheEnd) {
    bool Aborted = true;
    EXPECT_EQ(Insert(2, Aborted), 6);
    EXPECT_FALSE(Aborted);
    EXPECT_TRUE(FrameIsPicture(2));
    EXPECT_EQ(Delays(), (std::vector<int>{1, 2, 77, 3, 4, 5}));
    // The file has six frames by now, so index 6 equals the count and appends. The valid indices
    // run from 0 up to and including the count.
    EXPECT_EQ(Insert(6, Aborted), 7);
    EXPECT_TRUE(FrameIsPicture(6));
    EXPECT_EQ(Delays(), (std::vector<int>{1, 2, 77, 3, 4, 5, 77}));
    EXPECT_EQ(MagickFrames(File), 7);
}

TEST_F(GifEditing, InsertsBeforeAFirstFrameWithoutControlBlock) {
    // Without control extensions the new frame has to go directly before the first image
    // descriptor.
    Make(Description(3, /*WithControl=*/false));
    bool Aborted = true;
    EXPECT_EQ(Insert(0, Aborted), 4);
    EXPECT_FALSE(Aborted);
    EXPECT_TRUE(FrameIsPicture(0));
    EXPECT_EQ(MagickFrames(File), 4);
}

TEST_F(GifEditing, AnIndexOutsideTheFileInsertsNothingAndSaysSo) {
    const Bytes Before = qmtest::ReadFileBytes(File);
    // With five frames, 5 would still append. 6 is the first index too high, 40 is far beyond and
    // -1 lies below the range.
    for (int32_t Index : {6, 40, -1}) {
        bool Aborted = false;
        EXPECT_EQ(Insert(Index, Aborted), 0) << Index;
        EXPECT_TRUE(Aborted) << Index;
        EXPECT_EQ(qmtest::ReadFileBytes(File), Before) << Index;
    }
}

TEST_F(GifEditing, TruncatedFilesStayAsTheyWere) {
    Bytes Data = qmtest::ReadFileBytes(File);
    Data.resize(Data.size() - 12);  // inside the last frame's data
    qmtest::WriteFileBytes(File, Data);
    bool Aborted = false;
    // Index 5 lies behind the last frame, so the copy has to pass through the cut data to get
    // there.
    EXPECT_EQ(Insert(5, Aborted), 0);
    EXPECT_TRUE(Aborted);
    // Frames 0 to 3 are whole, and without the deleted frame 1 that leaves 3. The answer is a
    // count even though the file is not rewritten.
    EXPECT_EQ(_DeleteGIFIm(File, 1, true), 3);  // frames counted before the cut
    EXPECT_EQ(qmtest::ReadFileBytes(File), Data);
}

// The count reads the blocks without copying them and must meet every damage where the copy does:
// the file cut after every byte, and with stray bytes and a cut extension before the trailer.
TEST_F(GifEditing, CountStopsWhereTheCopyStops) {
    const Bytes Whole = qmtest::ReadFileBytes(File);
    Bytes Stray = Whole;
    // The comment announces five bytes, but just 'a', 'b' and the trailer follow, so its sub-block
    // runs past the end of the file.
    Stray.insert(Stray.end() - 1, {0x00, 0x99, 0x21, 0xFE, 0x05, 'a', 'b'});  // a comment cut short
    for (const Bytes* Source : std::initializer_list<const Bytes*>{&Whole, &Stray}) {
        // Starts with an empty file and, through <=, ends with the whole one, so each possible cut
        // is tried.
        for (size_t Length = 0; Length <= Source->size(); ++Length) {
            const Bytes Data(Source->begin(), Source->begin() + std::ptrdiff_t(Length));
            qmtest::WriteFileBytes(File, Data);
            // Index -1 without deleting makes the copying code answer its count, which serves as
            // the expected value for both forms of _CountGIFIm.
            const int32_t Copied = _DeleteGIFIm(File, -1, false);
            TVLMemStream Stream(Data.data(), int64_t(Data.size()));
            EXPECT_EQ(_CountGIFIm(Stream), Copied) << Length << " of " << Source->size() << " bytes";
            EXPECT_EQ(_CountGIFIm(File), Copied) << Length << " of " << Source->size() << " bytes";
        }
    }
    // The loop leaves the damaged bytes on disk, so the whole file has to be put back before its
    // count is checked.
    qmtest::WriteFileBytes(File, Whole);
    EXPECT_EQ(_CountGIFIm(File), 5);
    EXPECT_THROW(_CountGIFIm(Dir.File("missing.gif")), std::exception);
}

TEST_F(GifEditing, InsertedTransparencyUsesTheLastLocalEntry) {
    Picture->SetAlpha(1, 1, 0);
    bool Aborted = true;
    EXPECT_EQ(Insert(5, Aborted), 6);
    const std::string Text = Output("giftext '" + File + "'");
    // The frame was appended, so its control block is the last one in the listing. A search from
    // the front would find that of frame 0.
    const size_t Last = Text.rfind("Transparency on: ");
    ASSERT_NE(Last, std::string::npos);
    EXPECT_EQ(Text.substr(Last, 22), "Transparency on: yes\n\t");
    // Eight bits give a table of 256 entries, and the last of them is 255.
    EXPECT_NE(Text.find("Transparent Index: 255", Last), std::string::npos);
    // ImageMagick sees that pixel transparent.
    Bytes RGBA;
    ASSERT_EQ(qmtest::RunWithInput("convert '" + File + "[5]' rgba:-", {}, RGBA), 0);
    ASSERT_EQ(RGBA.size(), 6u * 2 * 4);
    // Pixel (1, 1) is number 1 * 6 + 1 = 7, and its alpha is the fourth of its bytes, at 31. Byte
    // 3 is the alpha of pixel (0, 0), which stays opaque.
    EXPECT_EQ(RGBA[(1 * 6 + 1) * 4 + 3], 0);
    EXPECT_EQ(RGBA[3], 255);
}

TEST_F(GifEditing, DeletesAFrameWithItsControlBlockOnly) {
    const Bytes Before = qmtest::ReadFileBytes(File);
    EXPECT_EQ(_DeleteGIFIm(File, -1, false), 5);
    EXPECT_EQ(qmtest::ReadFileBytes(File), Before);
    EXPECT_EQ(_DeleteGIFIm(File, 2, true), 4);
    EXPECT_EQ(MagickFrames(File), 4);
    // Frame 2 carried the delay 3, so exactly that value is gone.
    EXPECT_EQ(Delays(), (std::vector<int>{1, 2, 4, 5}));
    const std::string Dump = Output("gifbuild -d '" + File + "'");
    EXPECT_NE(Dump.find("between two"), std::string::npos);
}

TEST_F(GifEditing, LoopBlockIsWrittenOnceAndTheScreenGrows) {
    Bytes Data = qmtest::ReadFileBytes(File);
    // Byte 4 is the second digit of the version in the six-byte signature.
    Data[4] = '7';  // an 87a file
    qmtest::WriteFileBytes(File, Data);
    EXPECT_FALSE(_CheckGIFAnimate(File));
    _GIFMakeAnimate(File, 0, 0, 0);
    EXPECT_TRUE(_CheckGIFAnimate(File));
    // The second call replaces the loop count instead of adding a block. The screen is 4 x 3 and
    // is asked to hold 9 x 2, so each side takes the larger value and becomes 9 x 3.
    _GIFMakeAnimate(File, 3, 9, 2);
    Data = qmtest::ReadFileBytes(File);
    EXPECT_EQ(std::string(Data.begin(), Data.begin() + 6), "GIF89a");
    EXPECT_EQ(Count(std::string(Data.begin(), Data.end()), "NETSCAPE2.0"), 1);
    EXPECT_NE(Output("gifbuild -d '" + File + "'").find("netscape loop 3"), std::string::npos);
    const std::string Text = Output("giftext '" + File + "'");
    EXPECT_NE(Text.find("Width = 9, Height = 3"), std::string::npos);
    EXPECT_EQ(Count(Text, "GIF89 application block"), 1);
    EXPECT_EQ(MagickFrames(File), 5);

    // A loop block that is not the first block is kept, and a new one goes in front.
    Make(
        "screen width 4\nscreen height 3\nscreen colors 2\nscreen map\n\trgb 0 0 0 is 0\n\trgb 9 9 9 is 1\nend\n"
        "comment\nfirst\nsecond\nend\nnetscape loop 5\nimage # 1\nimage left 0\nimage top 0\nimage bits 4 by 3\n"
        "0101\n1010\n0101\n");
    Data = qmtest::ReadFileBytes(File);
    ASSERT_EQ(Count(std::string(Data.begin(), Data.end()), "NETSCAPE2.0"), 1);
    // The loop block stands behind a comment here, and the check looks for it as the first block.
    EXPECT_FALSE(_CheckGIFAnimate(File));
    _GIFMakeAnimate(File, 0, 0, 0);
    Data = qmtest::ReadFileBytes(File);
    EXPECT_EQ(Count(std::string(Data.begin(), Data.end()), "NETSCAPE2.0"), 2);
    EXPECT_TRUE(_CheckGIFAnimate(File));
}

TEST(GifEditingFiles, NotGifIsLeftAlone) {
    qmtest::TempDir Dir;
    const std::string File = Dir.File("x.gif");
    // Fifteen bytes are more than the 13 of a GIF header, so the signature and not the length
    // makes the calls refuse this file.
    const Bytes Junk = {'N', 'O', 'T', 'G', 'I', 'F', 1, 2, 3, 4, 5, 6, 7, 8, 9};
    qmtest::WriteFileBytes(File, Junk);
    EXPECT_EQ(_DeleteGIFIm(File, 0, true), 0);
    EXPECT_FALSE(_CheckGIFAnimate(File));
    _GIFMakeAnimate(File, 0, 10, 10);
    TVLBitmap B(2, 2, vl24RGB);
    TIOParamsVals P(nullptr);
    std::atomic<bool> Abort{false};
    TProgressRec Progress;
    Progress.AbortFlag = &Abort;
    EXPECT_EQ(_InsertGIFIm(File, B, P, Progress), 0);
    EXPECT_EQ(qmtest::ReadFileBytes(File), Junk);
    // A file that cannot be opened throws, unlike one with the wrong content, which answers 0.
    EXPECT_THROW(_DeleteGIFIm(Dir.File("missing.gif"), -1, false), std::exception);
}

}  // namespace
}  // namespace velbrin
