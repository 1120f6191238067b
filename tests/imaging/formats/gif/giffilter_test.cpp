// The GIF reader and writer: files made by giflib's gifbuild and by ImageMagick read to the pixels
// ImageMagick decodes; our files decoded by giflib and ImageMagick to the source colours and shown
// by giftext as written; the reader's and writer's field rules and their sound answers to bad data.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <tuple>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmask.h"
#include "imaging/formats/gif/gifblocks.h"
#include "imaging/formats/gif/giffilter.h"
#include "imaging/formats/gif/giflzw.h"
#include "imaging/io/vliomodule.h"
#include "tests/imaging/formats/gif/giftestsupport.h"

namespace velbrin {
namespace {

using giftest::Bytes;

// What one read leaves behind. Frames starts at -1, which is no possible count, and Mask stays
// null unless the reader makes one, so a test can tell "not set" from a result.
struct ReadResult {
    std::unique_ptr<TVLBitmap> Bitmap = std::make_unique<TVLBitmap>();
    std::unique_ptr<TIOParamsVals> Params = std::make_unique<TIOParamsVals>(nullptr);
    std::unique_ptr<TVLMask> Mask;
    int32_t Frames = -1;
    bool Aborted = false;
};

// Reads one frame from bytes in memory. Native asks for the palette format, which keeps the
// indices; without it the tests get true colour, or two levels for a black-and-white table.
ReadResult ReadGif(const Bytes& File, int32_t Index, bool Preview = false, bool Native = false) {
    VLIOModuleStartup();
    ReadResult R;
    R.Params->GIF_ImageIndex = Index;
    R.Params->IsNativePixelFormat = Native;
    plat::TMemoryStream S;
    giftest::Load(S, File);
    // The flag lives on this stack frame and Progress points to it, so its value goes into the
    // result before the function returns.
    std::atomic<bool> Abort{false};
    TProgressRec Progress;
    Progress.AbortFlag = &Abort;
    ReadGIFStream(S, *R.Bitmap, R.Frames, *R.Params, Progress, Preview, R.Mask, false);
    R.Aborted = Abort;
    return R;
}

// Params is not const because the writer may change it: with alpha in the bitmap it sets
// GIF_FlagTranspColor. The bytes are returned after an abort too, so that a test can look at what
// was written until then.
Bytes WriteGif(TVLBitmap& Bitmap, TIOParamsVals& Params, bool* Aborted = nullptr) {
    VLIOModuleStartup();
    plat::TMemoryStream S;
    std::atomic<bool> Abort{false};
    TProgressRec Progress;
    Progress.AbortFlag = &Abort;
    WriteGIFStream(S, Bitmap, Params, Progress);
    if (Aborted) *Aborted = Abort;
    return giftest::StreamBytes(S);
}

// The four frames of a file described for gifbuild: global and local tables, control extensions
// with and without transparency, interlacing, comments, a black-and-white frame, offsets.
const char* const kDescription = R"(screen width 20
screen height 10
screen colors 4
screen background 1
screen map
	rgb 010 020 030 is 0
	rgb 255 255 255 is 1
	rgb 200 000 000 is 2
	rgb 000 200 100 is 3
end
comment
first line
more words
end
graphics control
	disposal mode 0
	delay 5
	transparent index 3
end
image # 1
image left 0
image top 0
image bits 20 by 10
01230123012301230123
11111111110000000000
22222222223333333333
01010101010101010101
32103210321032103210
00000000000000000000
12121212121212121212
33333333333333333333
01230123012301230123
21032103210321032103
comment
second
third
end
image # 2
image left 3
image top 2
image interlaced
image map
	rgb 001 002 003 is a
	rgb 050 060 070 is b
	rgb 090 091 092 is c
	rgb 100 110 120 is d
	rgb 130 140 150 is e
	rgb 160 170 180 is f
	rgb 190 200 210 is g
	rgb 220 230 240 is h
end
image bits 7 by 5
abcdefg
hgfedcb
aaaaaaa
bcbcbcb
hhhhhha
graphics control
	disposal mode 2
	delay 7
	transparent index -1
end
image # 3
image left 10
image top 5
image map
	rgb 000 000 000 is k
	rgb 255 255 255 is w
end
image bits 10 by 5
kwkwkwkwkw
wwwwwkkkkk
kkkkkwwwww
wkwkwkwkwk
kkkkkkkkkk
graphics control
	disposal mode 1
	delay 9
	transparent index 0
end
image # 4
image left 1
image top 1
image bits 5 by 5
01230
12301
23012
30123
01230
)";

// File and Data hold the same bytes: the path is for the outside tools, the bytes are for our
// reader.
class ToolMadeFiles : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_TOOL("gifbuild");
        REQUIRE_TOOL("convert");
        File = Dir.File("built.gif");
        Data = giftest::GifBuild(kDescription);
        ASSERT_FALSE(Data.empty());
        qmtest::WriteFileBytes(File, Data);
    }
    qmtest::TempDir Dir;
    std::string File;
    Bytes Data;
};

TEST_F(ToolMadeFiles, EveryFrameReadsAsImageMagickDecodesIt) {
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        ReadResult R = ReadGif(Data, k);
        ASSERT_FALSE(R.Aborted);
        // The count covers the whole file whichever frame was asked for, so it is 4 for each k.
        EXPECT_EQ(R.Frames, 4);
        Bytes Expected;
        ASSERT_TRUE(giftest::MagickRGB(File, k, Expected));
        EXPECT_EQ(giftest::BitmapRGB(*R.Bitmap), Expected);
    }
}

TEST_F(ToolMadeFiles, FrameFieldsFollowTheBlocks) {
    ReadResult F0 = ReadGif(Data, 0);
    const TIOParamsVals& P0 = *F0.Params;
    EXPECT_EQ(P0.GIF_Version, "GIF89a");
    EXPECT_EQ(P0.GIF_WinWidth, 20);
    EXPECT_EQ(P0.GIF_WinHeight, 10);
    // The screen background is index 1, which is white in the screen map.
    EXPECT_EQ(P0.GIF_Background, (TRGB{255, 255, 255}));
    EXPECT_EQ(P0.GIF_DelayTime, 5);
    EXPECT_TRUE(P0.GIF_FlagTranspColor);
    // TRGB lists blue first, so entry 3, "rgb 000 200 100", is written {100, 200, 0} here.
    EXPECT_EQ(P0.GIF_TranspColor, (TRGB{100, 200, 0}));
    EXPECT_EQ(P0.GIF_ImageCount, 4);
    EXPECT_EQ(P0.ImageCount, 4);
    // Four entries in the screen map take two bits.
    EXPECT_EQ(P0.BitsPerSample, 2);
    EXPECT_EQ(P0.ColorMapCount, 4);
    EXPECT_EQ(F0.Bitmap->PixelFormat(), vl24RGB);
    // Index 3 is transparent: the mask is 0 exactly there.
    ASSERT_NE(F0.Mask, nullptr);
    // Row 0 starts 0, 1, 2, 3, so x = 3 is its first transparent pixel. Row 2 changes from index 2
    // to index 3 between x = 9 and x = 10.
    EXPECT_EQ(F0.Mask->GetPixel(3, 0), 0);
    EXPECT_EQ(F0.Mask->GetPixel(0, 0), 255);
    EXPECT_EQ(F0.Mask->GetPixel(10, 2), 0);
    EXPECT_EQ(F0.Mask->GetPixel(9, 2), 255);
    // Comments of every frame are gathered.
    ASSERT_GE(P0.GIF_Comments.Count(), 2);
    EXPECT_NE(P0.GIF_Comments[0].find("first line"), std::string::npos);

    // A frame without a control extension: no delay, no transparency, entry 0 as transparent colour.
    ReadResult F1 = ReadGif(Data, 1);
    const TIOParamsVals& P1 = *F1.Params;
    EXPECT_EQ(P1.GIF_XPos, 3);
    EXPECT_EQ(P1.GIF_YPos, 2);
    EXPECT_EQ(P1.Width, 7);
    EXPECT_EQ(P1.Height, 5);
    EXPECT_TRUE(P1.GIF_Interlaced);
    EXPECT_EQ(P1.GIF_DelayTime, 0);
    EXPECT_FALSE(P1.GIF_FlagTranspColor);
    EXPECT_EQ(P1.GIF_Action, ioGIF_None);
    // Entry 0 of the local map is "rgb 001 002 003", again with blue first. Its eight entries give
    // the three bits below.
    EXPECT_EQ(P1.GIF_TranspColor, (TRGB{3, 2, 1}));
    EXPECT_EQ(P1.BitsPerSample, 3);
    EXPECT_EQ(F1.Mask, nullptr);

    // Black then white is read as a two-level bitmap.
    ReadResult F2 = ReadGif(Data, 2);
    EXPECT_EQ(F2.Bitmap->PixelFormat(), vl1g);
    EXPECT_EQ(F2.Params->GIF_Action, ioGIF_DrawBackground);
    // Row 0 of this frame is "kwkw...", so x = 1 is white and x = 0 is black.
    EXPECT_TRUE(F2.Bitmap->GetPixels_vl1g(1, 0));
    EXPECT_FALSE(F2.Bitmap->GetPixels_vl1g(0, 0));

    // The palette format keeps the indices.
    ReadResult F3 = ReadGif(Data, 3, false, /*Native=*/true);
    EXPECT_EQ(F3.Bitmap->PixelFormat(), vl8p);
    // Row 0 starts "0123", so x = 1 holds index 1. The frame has no map of its own, and its
    // palette entry 2 is the red of the screen map.
    EXPECT_EQ(F3.Bitmap->GetPixels_vl8(1, 0), 1);
    EXPECT_EQ(F3.Bitmap->GetPalette(2), (TRGB{0, 0, 200}));
    EXPECT_EQ(F3.Params->GIF_Action, ioGIF_DontRemove);
}

TEST_F(ToolMadeFiles, FrameBeyondTheLastDecodesNothing) {
    ReadResult R;
    // The bitmap and Width get values beforehand so that a change would show. ReadGif starts with
    // new objects, which is why the stream is read directly here.
    R.Bitmap->Allocate(3, 2, vl24RGB);
    R.Params->Width = 3;
    R.Params->GIF_ImageIndex = 9;
    plat::TMemoryStream S;
    giftest::Load(S, Data);
    std::atomic<bool> Abort{false};
    TProgressRec Progress;
    Progress.AbortFlag = &Abort;
    ReadGIFStream(S, *R.Bitmap, R.Frames, *R.Params, Progress, false, R.Mask, false);
    // An index past the last frame is no error: the frames are still counted, but no picture and
    // no frame fields are delivered.
    EXPECT_FALSE(Abort);
    EXPECT_EQ(R.Frames, 4);
    EXPECT_EQ(R.Params->GIF_ImageCount, 4);
    EXPECT_EQ(R.Bitmap->GetWidth(), 3);
    EXPECT_EQ(R.Params->Width, 3);
}

TEST(GifReader, ManyToolMadeFramesReadAsImageMagickDecodesThem) {
    REQUIRE_TOOL("gifbuild");
    REQUIRE_TOOL("convert");
    // 40 frames of changing sizes and places, every third with a local table, every fourth
    // interlaced, each with a control extension.
    std::string D =
        "screen width 30\nscreen height 20\nscreen colors 4\nscreen background 0\nscreen map\n"
        "\trgb 0 0 0 is 0\n\trgb 250 10 10 is 1\n\trgb 10 250 10 is 2\n\trgb 10 10 250 is 3\nend\n";
    for (int k = 0; k < 40; ++k) {
        // Sizes run from 3 x 2 to 13 x 8 and offsets up to 16 and 12, so a frame ends at 29 x 20
        // at most and stays inside the 30 x 20 screen.
        const int W = 3 + k % 11, H = 2 + k % 7;
        // The delay is the number of the frame, which lets the check below notice a control
        // extension applied to the wrong frame. Every fifth frame makes index 1 transparent.
        D += "graphics control\n\tdisposal mode " + std::to_string(k % 3) + "\n\tdelay " + std::to_string(k) +
             "\n\ttransparent index " + std::to_string(k % 5 == 0 ? 1 : -1) + "\nend\n";
        D += "image # " + std::to_string(k + 1) + "\nimage left " + std::to_string(k % 17) + "\nimage top " +
             std::to_string(k % 13) + "\n";
        // The periods 4 and 3 share no factor, so within 40 frames interlacing occurs both with
        // and without a local table.
        if (k % 4 == 0) D += "image interlaced\n";
        if (k % 3 == 0) {
            D += "image map\n";
            // Green is k * 6, at most 234, and differs from one local table to the next, so using
            // the table of another frame would change the pixels.
            for (int i = 0; i < 8; ++i)
                D += "\trgb " + std::to_string(i * 31) + " " + std::to_string(k * 6) + " " +
                     std::to_string(255 - i * 9) + " is " + std::string(1, char('a' + i)) + "\n";
            D += "end\n";
        }
        D += "image bits " + std::to_string(W) + " by " + std::to_string(H) + "\n";
        for (int y = 0; y < H; ++y) {
            // The characters must be names from the table in force: a to h for a local map, 0 to 3
            // for the screen map. Adding k shifts the pattern from frame to frame.
            for (int x = 0; x < W; ++x)
                D += k % 3 == 0 ? char('a' + (x * 3 + y + k) % 8) : char('0' + (x + y * 2 + k) % 4);
            D += "\n";
        }
    }
    const Bytes Data = giftest::GifBuild(D);
    ASSERT_FALSE(Data.empty());
    qmtest::TempDir Dir;
    const std::string File = Dir.File("many.gif");
    qmtest::WriteFileBytes(File, Data);
    for (int k = 0; k < 40; ++k) {
        SCOPED_TRACE(k);
        ReadResult R = ReadGif(Data, k);
        ASSERT_FALSE(R.Aborted);
        EXPECT_EQ(R.Frames, 40);
        EXPECT_EQ(R.Params->GIF_DelayTime, k);
        Bytes Expected;
        ASSERT_TRUE(giftest::MagickRGB(File, k, Expected));
        EXPECT_EQ(giftest::BitmapRGB(*R.Bitmap), Expected);
    }
}

TEST(GifReader, ImageMagickFilesWithFewColoursAndInterlacing) {
    REQUIRE_TOOL("convert");
    qmtest::TempDir Dir;
    // Five colours do not fill a table, since table sizes are powers of two and the next one is 8.
    // The interlaced heights are no multiples of 8: 23 rows split into passes of 3, 3, 6 and 11.
    const std::string Cases[] = {
        "-size 37x23 gradient:red-blue -colors 5",
        "-size 37x23 gradient:yellow-navy -colors 5 -interlace GIF",
        "-size 64x48 xc:gray +noise Random -colors 200",
        "-size 61x13 xc:gray +noise Random -colors 64 -interlace GIF",
    };
    int n = 0;
    for (const std::string& Options : Cases) {
        SCOPED_TRACE(Options);
        // Each case gets a file name of its own, so no case can read the output of the one before.
        const std::string File = Dir.File("im" + std::to_string(n++) + ".gif");
        // A command line per run of an outside tool: the temporary strings cost nothing beside it.
        // NOLINTNEXTLINE(performance-inefficient-string-concatenation)
        ASSERT_EQ(qmtest::RunCommand("convert " + Options + " '" + File + "'"), 0);
        ReadResult R = ReadGif(qmtest::ReadFileBytes(File), 0);
        ASSERT_FALSE(R.Aborted);
        Bytes Expected;
        ASSERT_TRUE(giftest::MagickRGB(File, 0, Expected));
        EXPECT_EQ(giftest::BitmapRGB(*R.Bitmap), Expected);
    }
}

// --- our files in the independent decoders ---------------------------------------------------------

// A 256 x 256 vl8p picture of noise over 2^Bits distinct colours (which fills the code table).
std::unique_ptr<TVLBitmap> NoisePicture(int Bits, unsigned Seed, int W = 256, int H = 256) {
    // Gives a palette bitmap whose indices are known exactly. The seed is fixed by the caller, so
    // a failing picture can be made again.
    auto B = std::make_unique<TVLBitmap>();
    B->Allocate(W, H, vl8p);
    // Entries past the first 2^Bits are black; with Bits = 3 these are 8 to 255, which the noise
    // does not use.
    for (int i = 0; i < 256; ++i) B->SetPalette(i, i < (1 << Bits) ? giftest::PaletteColor(i) : TRGB{0, 0, 0});
    const Bytes Noise = giftest::Noise(size_t(W) * H, Bits, Seed);
    // The noise is one packed array of W bytes a row, while the bitmap hands out its rows one at a
    // time, so each row is copied by itself.
    for (int y = 0; y < H; ++y) std::memcpy(B->GetScanLine(y), Noise.data() + size_t(y) * W, size_t(W));
    return B;
}

// The parameters are the run-length coder instead of LZW, the bits per pixel, and interlacing.
class OurFiles : public ::testing::TestWithParam<std::tuple<bool, int, bool>> {};

TEST_P(OurFiles, DecodeInGiflibAndImageMagickToTheSourceColours) {
    REQUIRE_TOOL("gif2rgb");
    REQUIRE_TOOL("convert");
    const auto [RunLength, Bits, Interlaced] = GetParam();
    auto Source = NoisePicture(Bits, unsigned(100 + Bits));
    TIOParamsVals P(nullptr);
    P.BitsPerSample = Bits;
    P.GIF_Interlaced = Interlaced;
    // Files from both coders go through the same decoders below, so the run-length coder must also
    // produce a code stream that a plain LZW decoder accepts.
    P.GIF_LZWCompFunc = RunLength ? &GIFNONLZWCompress : &GIFLZWCompress;
    // Starts as true, so the check below passes only if WriteGif has stored a false.
    bool Aborted = true;
    const Bytes File = WriteGif(*Source, P, &Aborted);
    ASSERT_FALSE(Aborted);
    qmtest::TempDir Dir;
    const std::string Name = Dir.File("ours.gif");
    qmtest::WriteFileBytes(Name, File);
    const Bytes Expected = giftest::BitmapRGB(*Source);

    Bytes Magick;
    ASSERT_TRUE(giftest::MagickRGB(Name, 0, Magick));
    EXPECT_EQ(Magick, Expected);
    // With -1 gif2rgb writes a single file of RGB triples, which can be compared with the expected
    // bytes directly.
    ASSERT_EQ(qmtest::RunCommand("gif2rgb -1 -o '" + Dir.File("rgb") + "' '" + Name + "'"), 0);
    EXPECT_EQ(qmtest::ReadFileBytes(Dir.File("rgb")), Expected);
    // giflib's whole-file reader (behind giftool) takes it too.
    EXPECT_EQ(qmtest::RunCommand("giftool < '" + Name + "' > /dev/null 2>&1"), 0);

    // Our reader gives the indices back (two-level files are ordered dark colour first).
    ReadResult R = ReadGif(File, 0, false, /*Native=*/true);
    ASSERT_FALSE(R.Aborted);
    EXPECT_EQ(giftest::BitmapRGB(*R.Bitmap), Expected);
    // With one bit the two entries may have changed places, so only the colours are compared
    // above. From two bits on the indices themselves must come back.
    if (Bits > 1) {
        EXPECT_EQ(R.Bitmap->PixelFormat(), vl8p);
        // Steps of 51 take the rows 0, 51, 102, 153, 204 and 255, so the first and the last row
        // are among them.
        for (int y = 0; y < 256; y += 51)
            EXPECT_EQ(std::memcmp(R.Bitmap->GetScanLine(y), Source->GetScanLine(y), 256), 0) << y;
    }
}

// Range leaves out its end, so the depths are 1 to 8. With two coders and interlacing on or off
// this makes 2 * 8 * 2 = 32 cases.
INSTANTIATE_TEST_SUITE_P(BothCodersAllDepths, OurFiles,
                         ::testing::Combine(::testing::Bool(), ::testing::Range(1, 9), ::testing::Bool()));

TEST(GifWriter, GiftextShowsTheBlocksAsWritten) {
    REQUIRE_TOOL("giftext");
    auto Source = NoisePicture(3, 7, 30, 20);
    TIOParamsVals P(nullptr);
    P.BitsPerSample = 3;
    P.GIF_WinWidth = 500;  // the logical screen is the image whatever these say
    P.GIF_WinHeight = 400;
    P.GIF_XPos = 4;
    P.GIF_YPos = 6;
    P.GIF_DelayTime = 25;
    P.GIF_Action = ioGIF_DrawBackground;
    P.GIF_FlagTranspColor = true;
    // The record names the transparent and background pixels by colour, while the file stores
    // indices. The writer has to find the entries, so giftext must show 5 and 2.
    P.GIF_TranspColor = giftest::PaletteColor(5);
    P.GIF_Background = giftest::PaletteColor(2);
    P.GIF_Comments.Add("hello gif");
    const Bytes File = WriteGif(*Source, P);
    qmtest::TempDir Dir;
    const std::string Name = Dir.File("t.gif");
    qmtest::WriteFileBytes(Name, File);
    std::string Text;
    ASSERT_EQ(qmtest::RunCommand("giftext -v '" + Name + "'", &Text), 0);
    // Each text is searched from the start of the output, so this checks that the blocks are there
    // but not their order.
    for (const char* Line :
         {"Width = 30, Height = 20", "BitsPerPixel = 3, BackGround = 2", "Disposal Mode: 2", "Transparency on: yes",
          "DelayTime: 25", "Transparent Index: 5", "Left = 4, Top = 6, Width = 30, Height = 20", "GIF89 comment",
          "GIF file terminated normally"})
        EXPECT_NE(Text.find(Line), std::string::npos) << Line << "\n" << Text;
    // gifbuild's dump shows the comment's text.
    std::string Dump;
    ASSERT_EQ(qmtest::RunCommand("gifbuild -d '" + Name + "'", &Dump), 0);
    EXPECT_NE(Dump.find("comment\nhello gif\nend"), std::string::npos) << Dump;
}

// --- transparency ------------------------------------------------------------------------------------

TEST(GifWriter, AlphaReservesTheLastIndex) {
    TVLBitmap B(40, 30, vl24RGB);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) B.SetPixels_vl24RGB(x, y, TRGB{uint8_t(x * 6), uint8_t(y * 8), uint8_t(x + y)});
    // Row 7 alternates between alpha 128 at even x and 0 at odd x. A GIF pixel is either opaque or
    // transparent, and the checks below expect both values to become transparent.
    for (int x = 0; x < 40; ++x) B.SetAlpha(x, 7, x % 2 ? 0 : 128);
    TIOParamsVals P(nullptr);
    P.BitsPerSample = 8;
    const Bytes File = WriteGif(B, P);
    // The writer sets the flag in the caller's record because the alpha made a transparent index
    // necessary.
    EXPECT_TRUE(P.GIF_FlagTranspColor);
    // The palette format is read so that the indices can be checked as well as the mask.
    ReadResult R = ReadGif(File, 0, false, true);
    ASSERT_FALSE(R.Aborted);
    EXPECT_TRUE(R.Params->GIF_FlagTranspColor);
    ASSERT_NE(R.Mask, nullptr);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool Transparent = y == 7;
            EXPECT_EQ(R.Mask->GetPixel(x, y), Transparent ? 0 : 255) << x << "," << y;
            if (!Transparent) {
                // Index 255 is reserved for transparency. An opaque pixel that got it would vanish
                // when the file is shown.
                EXPECT_LT(R.Bitmap->GetPixels_vl8(x, y), 255);
            }
        }
    EXPECT_EQ(R.Bitmap->GetPixels_vl8(1, 7), 255);
}

// The transparent index of the control block makes a mask only where pixels hold it: a frame
// without such a pixel reads without a mask, whatever the flag says.
TEST(GifReader, TransparentIndexMasksOnlyThePixelsThatHoldIt) {
    struct Case {
        const char* Name;
        bool Flag;
        bool WithIndex5;  // some pixels hold the transparent index
        bool MaskExpected;
    };
    for (const Case& C :
         {Case{"flag, pixels of the index", true, true, true}, Case{"flag, no pixel of the index", true, false, false},
          Case{"no flag, pixels of the index", false, true, false}}) {
        SCOPED_TRACE(C.Name);
        auto Source = NoisePicture(3, 11, 30, 20);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 30; ++x) {
                uint8_t& Index = Source->GetScanLine(y)[x];
                // The order matters: the 5s of the noise are moved to 4 first, and then 5 is put
                // where x + y is a multiple of 7, such as (0, 0) and (7, 0). The other way round
                // would wipe out the pixels just set.
                if (Index == 5) Index = 4;
                if (C.WithIndex5 && (x + y) % 7 == 0) Index = 5;
            }
        TIOParamsVals P(nullptr);
        P.BitsPerSample = 3;
        P.GIF_FlagTranspColor = C.Flag;
        // The colour is given in all cases, also without the flag, so it is the flag that decides
        // whether index 5 is transparent.
        P.GIF_TranspColor = giftest::PaletteColor(5);
        const Bytes File = WriteGif(*Source, P);
        for (const bool Native : {false, true}) {
            ReadResult R = ReadGif(File, 0, false, Native);
            ASSERT_FALSE(R.Aborted);
            EXPECT_EQ(R.Params->GIF_FlagTranspColor, C.Flag);
            // An ASSERT is used because the pixel checks below depend on the mask being there or
            // not.
            ASSERT_EQ(R.Mask != nullptr, C.MaskExpected);
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 30; ++x) {
                    const uint8_t Index = Source->GetScanLine(y)[x];
                    if (Native) {
                        EXPECT_EQ(R.Bitmap->GetPixels_vl8(x, y), Index) << x << "," << y;
                    } else {
                        // Transparent pixels keep the colour of their palette entry; transparency
                        // shows in the mask and does not alter the bitmap.
                        EXPECT_EQ(R.Bitmap->GetPixels_vl24RGB(x, y), giftest::PaletteColor(Index)) << x << "," << y;
                    }
                    if (R.Mask) {
                        EXPECT_EQ(R.Mask->GetPixel(x, y), Index == 5 ? 0 : 255) << x << "," << y;
                    }
                }
        }
    }
}

TEST(GifWriter, TwoLevelPictureWithAlphaKeepsItsWhitePixels) {
    TVLBitmap B(16, 4, vl1g);
    // A checkerboard puts black and white in each row, the transparent one included.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x) B.SetPixels_vl1g(x, y, (x + y) % 2 == 0);
    for (int x = 0; x < 16; ++x) B.SetAlpha(x, 2, 0);
    TIOParamsVals P(nullptr);
    // One bit has two entries, which black and white already fill. Transparency needs a third, and
    // taking the last index for it must not cost the picture its white.
    P.BitsPerSample = 1;
    const Bytes File = WriteGif(B, P);
    ReadResult R = ReadGif(File, 0);
    ASSERT_FALSE(R.Aborted);
    ASSERT_NE(R.Mask, nullptr);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x) {
            EXPECT_EQ(R.Mask->GetPixel(x, y), y == 2 ? 0 : 255) << x << "," << y;
            // The colour of the transparent row is not checked, since its pixels no longer hold
            // black or white indices.
            if (y != 2) {
                const uint8_t v = (x + y) % 2 == 0 ? 255 : 0;
                EXPECT_EQ(R.Bitmap->GetPixels(x, y), (TRGB{v, v, v})) << x << "," << y;
            }
        }
}

// --- comments ----------------------------------------------------------------------------------------

// Header, two-entry table, the given extensions, then a 1 x 1 frame and the trailer.
Bytes HandMade(const Bytes& Extensions, uint8_t GlobalFlags = 0x80) {
    // These 13 bytes are the signature, a 1 x 1 screen, the flags, the background index and the
    // aspect ratio. Flag 0x80 announces a global table, and with its size bits at 0 that table has
    // two entries, black and white.
    Bytes F = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, GlobalFlags, 0, 0};
    if (GlobalFlags & 0x80) F.insert(F.end(), {0, 0, 0, 255, 255, 255});
    F.insert(F.end(), Extensions.begin(), Extensions.end());
    // A ten-byte descriptor, the code size 2, one sub-block with two bytes of codes, its
    // terminator and the trailer. The codes are 4 (clear), 1 (the pixel) and 5 (end) at 3 bits
    // each: 4 + 1 * 8 + 5 * 64 = 0x14C, stored low byte first. Other tests patch this tail by its
    // distance from the end, so its length of 16 must stay.
    F.insert(F.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x4C, 0x01, 0, 0x3B});
    return F;
}

TEST(GifReader, CommentSubBlocksBecomeEntries) {
    const Bytes Ext = {0x21, 0xFE, 3, 'a', 'b', 'c', 2, 0, 0, 1, 'd', 0,  // "abc", an empty text, "d"
                       0x21, 0xFE, 2, 'e', 'f', 0};
    ReadResult R = ReadGif(HandMade(Ext), 0);
    ASSERT_FALSE(R.Aborted);
    // Four sub-blocks in two extensions give three entries: the one holding nothing but zero bytes
    // is dropped, and "ef" follows directly on the entries of the first extension.
    ASSERT_EQ(R.Params->GIF_Comments.Count(), 3);
    EXPECT_EQ(R.Params->GIF_Comments[0], "abc");
    EXPECT_EQ(R.Params->GIF_Comments[1], "d");
    EXPECT_EQ(R.Params->GIF_Comments[2], "ef");
}

TEST(GifWriter, CommentsAreCutIntoSubBlocksAndEmptyOnesSkipped) {
    TVLBitmap B(2, 2, vl24RGB);
    B.Fill(0);
    TIOParamsVals P(nullptr);
    // Without text no comment extension is written (one without sub-blocks stops giflib's readers).
    P.GIF_Comments.Add("");
    Bytes File = WriteGif(B, P);
    ASSERT_GE(File.size(), 4u);
    // These are the three bytes before the trailer, where a comment extension without sub-blocks
    // would stand.
    EXPECT_NE(Bytes(File.end() - 4, File.end() - 1), (Bytes{0x21, 0xFE, 0x00}));
    EXPECT_EQ(File[File.size() - 2], 0x00);  // the image data's terminator, then the trailer
    EXPECT_EQ(File.back(), 0x3B);

    // A sub-block holds at most 255 bytes, so 600 characters become 255 + 255 + 90. The record
    // still contains the empty comment added above, which is skipped, and "end" makes the fourth
    // entry.
    P.GIF_Comments.Add(std::string(600, 'x'));
    P.GIF_Comments.Add("end");
    File = WriteGif(B, P);
    ReadResult R = ReadGif(File, 0);
    ASSERT_FALSE(R.Aborted);
    ASSERT_EQ(R.Params->GIF_Comments.Count(), 4);
    EXPECT_EQ(R.Params->GIF_Comments[0], std::string(255, 'x'));
    EXPECT_EQ(R.Params->GIF_Comments[2], std::string(90, 'x'));
    EXPECT_EQ(R.Params->GIF_Comments[3], "end");
}

// --- bad data -----------------------------------------------------------------------------------------

// Sub-blocks skipped in place in memory end where the stream reads end them, whole or cut off.
TEST(GifBlocks, SkippingInMemoryEndsWhereReadingEnds) {
    // From is where skipping starts and Until where both ways must stop. In "block cut off" the
    // length says 5 but two bytes follow, so both end at 3, the end of the data.
    struct Case {
        const char* Name;
        Bytes Data;
        int64_t From;
        bool Whole;     // the terminator was met
        int64_t Until;  // the position after
    };
    const Case Cases[] = {
        {"whole", {2, 9, 9, 1, 9, 0, 7}, 0, true, 6},
        {"only the terminator", {0, 7}, 0, true, 1},
        {"block ends at the end", {2, 9, 9}, 0, false, 3},
        {"block cut off", {5, 9, 9}, 0, false, 3},
        {"no terminator", {2, 9, 9, 1, 9}, 0, false, 5},
        {"from the middle", {7, 7, 3, 9, 9, 9, 0, 7}, 2, true, 7},
        {"from the end", {2, 9, 9}, 3, false, 3},
        {"from past the end", {2, 9, 9}, 10, false, 10},
        {"empty", {}, 0, false, 0},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Two streams over the same bytes, so that one way of skipping does not move the position
        // of the other.
        plat::TMemoryStream Read, InPlace;
        giftest::Load(Read, C.Data);
        giftest::Load(InPlace, C.Data);
        Read.SetPosition(C.From);
        InPlace.SetPosition(C.From);
        // A memory stream is recognised as such and handed back, which allows skipping in place.
        // The null pointer below makes the same function read through the stream instead.
        ASSERT_EQ(GIFStreamInMemory(InPlace), &InPlace);
        EXPECT_EQ(GIFSkipSubBlocks(Read, nullptr), C.Whole);
        EXPECT_EQ(Read.Position(), C.Until);
        EXPECT_EQ(GIFSkipSubBlocks(InPlace, GIFStreamInMemory(InPlace)), C.Whole);
        EXPECT_EQ(InPlace.Position(), C.Until);
    }
}

TEST(GifReader, UnsoundFilesGiveDefinedPixelsOrFail) {
    // No colour table at all: black pixels; indices beyond a table read as black.
    ReadResult NoTable = ReadGif(HandMade({}, 0x00), 0);
    ASSERT_FALSE(NoTable.Aborted);
    EXPECT_EQ(NoTable.Bitmap->GetPixels(0, 0), (TRGB{0, 0, 0}));

    // A 2-entry table and index 3 (code size 2: clear 4, then 3, end 5).
    Bytes Beyond = HandMade({});
    // Six bytes from the end stands the code size, followed by the length of the sub-block, so the
    // codes are at Data + 2 and Data + 3.
    const size_t Data = Beyond.size() - 6;
    // 4 + 3 * 8 + 5 * 64 = 348 = 0x15C, which gives the bytes 0x5C and 0x01.
    Beyond[Data + 2] = 0x5C;  // codes 4, 3 and 5 (3 bits each, lowest first) -> 0x5C 0x01
    Beyond[Data + 3] = 0x01;
    ReadResult R = ReadGif(Beyond, 0);
    ASSERT_FALSE(R.Aborted);
    EXPECT_EQ(R.Bitmap->GetPixels(0, 0), (TRGB{0, 0, 0}));

    // Not a GIF: abort, record untouched.
    ReadResult NotGif = ReadGif(Bytes{'G', 'I', 'X', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B}, 0);
    EXPECT_TRUE(NotGif.Aborted);
    // The header gives a width of 1, so the 0 shows that no field was taken from it after the
    // signature failed.
    EXPECT_EQ(NotGif.Params->GIF_WinWidth, 0);

    // Sizes beyond what the data can hold are refused before allocating.
    Bytes Huge = HandMade({});
    // The width and height fields take up the bytes 11 to 8 from the end. Together they claim over
    // four thousand million pixels for two bytes of codes.
    Huge[Huge.size() - 11] = 0xFF;  // width 65535
    Huge[Huge.size() - 10] = 0xFF;
    Huge[Huge.size() - 9] = 0xFF;  // height 65535
    Huge[Huge.size() - 8] = 0xFF;
    EXPECT_TRUE(ReadGif(Huge, 0).Aborted);
}

TEST(GifCodecs, MissingCodersFail) {
    VLIOModuleStartup();
    const Bytes File = HandMade({});
    TIOParamsVals P(nullptr);
    // The default coders are shared by the whole program, so they are kept here and put back at
    // the end. In between only EXPECT is used: an ASSERT would return early and leave later tests
    // without coders.
    const TGIFLZWDecompFunc SavedDecoder = DefGIF_LZWDECOMPFUNC;
    const TGIFLZWCompFunc SavedEncoder = DefGIF_LZWCOMPFUNC;
    DefGIF_LZWDECOMPFUNC = nullptr;
    DefGIF_LZWCOMPFUNC = nullptr;
    // The coders are removed from the record as well as from the defaults, so neither place can
    // supply one.
    P.GIF_LZWDecompFunc = nullptr;
    P.GIF_LZWCompFunc = nullptr;
    {
        TVLBitmap B;
        int32_t Frames = 0;
        std::unique_ptr<TVLMask> Mask;
        plat::TMemoryStream S;
        giftest::Load(S, File);
        std::atomic<bool> Abort{false};
        TProgressRec Progress;
        Progress.AbortFlag = &Abort;
        ReadGIFStream(S, B, Frames, P, Progress, false, Mask, false);
        EXPECT_TRUE(Abort);
        EXPECT_EQ(Progress.AbortReason, "no LZW decoder available");  // not a fault of the file
        // Preview needs no decoder.
        Abort = false;
        S.SetPosition(0);
        ReadGIFStream(S, B, Frames, P, Progress, true, Mask, true);
        EXPECT_FALSE(Abort);
        EXPECT_EQ(Frames, 1);
    }
    {
        TVLBitmap B(3, 3, vl24RGB);
        B.Fill(0);
        bool Aborted = false;
        const Bytes Out = WriteGif(B, P, &Aborted);
        EXPECT_TRUE(Aborted);
        EXPECT_GE(Out.size(), 13u);  // header and blocks before the image data stay
    }
    DefGIF_LZWDECOMPFUNC = SavedDecoder;
    DefGIF_LZWCOMPFUNC = SavedEncoder;
}

// A plain function pointer cannot carry state of its own, so the counter is a global, and the test
// sets it to 0 before use.
int gDecodeCalls = 0;
void CountingDecoder(plat::TStream& S, int32_t H, int32_t W, bool I, uint8_t* B) {
    // The real decoder does the work after the count, so the pixels stay correct and can be
    // checked too.
    ++gDecodeCalls;
    GIFLZWDecompress(S, H, W, I, B);
}

TEST(GifReader, ParametersOfAHundredFramesDecodeNothing) {
    TVLBitmap Frame(8, 8, vl24RGB);
    Frame.Fill(0x102030);
    TIOParamsVals W(nullptr);
    Bytes File = WriteGif(Frame, W);
    // Repeat the frame (control extension, descriptor, table-less image data) 99 more times.
    const size_t FrameStart = 13 + 3 * 256;
    ASSERT_EQ(File[FrameStart], 0x21);
    size_t FrameEnd = File.size() - 1;  // before the trailer
    const Bytes One(File.begin() + long(FrameStart), File.begin() + long(FrameEnd));
    // Only the header and the table are taken over; the loop adds all 100 frames, the original one
    // included.
    Bytes Many(File.begin(), File.begin() + long(FrameStart));
    for (int i = 0; i < 100; ++i) {
        Bytes F = One;
        // In the control extension the introducer, label, length and flags take bytes 0 to 3, so
        // byte 4 is the low byte of the delay. Delays up to 99 fit into it, and the high byte
        // stays as it was written.
        F[4] = uint8_t(i);  // delay of frame i
        Many.insert(Many.end(), F.begin(), F.end());
    }
    Many.push_back(0x3B);

    gDecodeCalls = 0;
    ReadResult R;
    // Frame i has the delay i, so a delay of 42 further down proves that the fields come from the
    // frame asked for.
    R.Params->GIF_ImageIndex = 42;
    R.Params->GIF_LZWDecompFunc = &CountingDecoder;
    plat::TMemoryStream S;
    giftest::Load(S, Many);
    std::atomic<bool> Abort{false};
    TProgressRec Progress;
    Progress.AbortFlag = &Abort;
    ReadGIFStream(S, *R.Bitmap, R.Frames, *R.Params, Progress, true, R.Mask, true);
    EXPECT_FALSE(Abort);
    // All 100 frames were counted by stepping over their image data, without a single call of the
    // decoder.
    EXPECT_EQ(gDecodeCalls, 0);
    EXPECT_EQ(R.Params->GIF_ImageCount, 100);
    EXPECT_EQ(R.Params->GIF_DelayTime, 42);
    EXPECT_TRUE(R.Bitmap->IsEmpty());

    S.SetPosition(0);
    ReadGIFStream(S, *R.Bitmap, R.Frames, *R.Params, Progress, false, R.Mask, false);
    // Even when the picture is wanted, only frame 42 is decoded and the other 99 are skipped. The
    // record still holds the index and the counting decoder from the first read.
    EXPECT_EQ(gDecodeCalls, 1);
    EXPECT_EQ(R.Bitmap->GetPixels(3, 3), Frame.GetPixels(3, 3));
}

}  // namespace
}  // namespace velbrin
