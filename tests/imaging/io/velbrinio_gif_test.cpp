// The I/O component's GIF entry points: frames composed as ImageMagick composes them, the frame
// insertion and replacement, the free routines, the optimiser, and damaged files.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <random>
#include <string>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmask.h"
#include "imaging/formats/gif/giffilter.h"
#include "imaging/formats/gif/giflzw.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vlformatregistry.h"
#include "imaging/io/vlgiffiles.h"
#include "imaging/io/vliomodule.h"
#include "imaging/metadata/vlcodechooks.h"
#include "platform/rtl/streams.h"
#include "tests/imaging/formats/gif/giftestsupport.h"
#include "tests/support/oracles.h"

namespace velbrin {
namespace {

using giftest::Bytes;

// An animation on a 12 x 8 screen: a frame with transparent pixels, one cleared to the background
// afterwards (disposal 2), one left in place (disposal 1) with transparency, and a small last one.
const char* const kAnimation = R"(screen width 12
screen height 8
screen colors 8
screen background 2
screen map
	rgb 000 000 000 is 0
	rgb 255 255 255 is 1
	rgb 010 020 200 is 2
	rgb 200 010 010 is 3
	rgb 010 200 010 is 4
	rgb 120 120 000 is 5
	rgb 000 120 120 is 6
	rgb 120 000 120 is 7
end
comment
made for the test
of composition
end
graphics control
	disposal mode 0
	delay 10
	transparent index 5
end
image # 1
image left 0
image top 0
image bits 8 by 6
01234567
55555555
76543210
03030303
55113355
44444444
graphics control
	disposal mode 2
	delay 10
	transparent index -1
end
image # 2
image left 4
image top 2
image bits 6 by 4
333333
344443
345543
333333
graphics control
	disposal mode 1
	delay 10
	transparent index 0
end
image # 3
image left 2
image top 3
image bits 10 by 5
6600006666
6066660666
0000000000
7777777777
0101010101
graphics control
	disposal mode 0
	delay 10
	transparent index -1
end
image # 4
image left 0
image top 0
image bits 3 by 3
123
456
712
)";

class GifAnimation : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_TOOL("gifbuild");
        File = Dir.File("anim.gif");
        const Bytes Data = giftest::GifBuild(kAnimation);
        ASSERT_FALSE(Data.empty());
        qmtest::WriteFileBytes(File, Data);
    }
    qmtest::TempDir Dir;
    std::string File;
};

TEST_F(GifAnimation, ComposedFramesMatchImageMagicksCoalesce) {
    REQUIRE_TOOL("convert");
    Bytes Coalesced;
    ASSERT_TRUE(giftest::MagickCoalescedRGBA(File, Coalesced));
    ASSERT_EQ(Coalesced.size(), size_t(4 * 12 * 8 * 4));
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        TVelbrinIO IO(nullptr);
        IO.Params().GIF_ImageIndex = k;
        EXPECT_EQ(IO.LoadFromFileGIF(File), 4);
        ASSERT_FALSE(IO.AbortRequested);
        TVLBitmap& B = *IO.GetVLBitmap();
        ASSERT_EQ(B.GetWidth(), 12);
        ASSERT_EQ(B.GetHeight(), 8);
        int Opaque = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 12; ++x) {
                const uint8_t* M = &Coalesced[((size_t(k) * 8 + size_t(y)) * 12 + size_t(x)) * 4];
                const uint8_t Alpha = B.GetAlpha(x, y);
                if (M[3] == 0) {
                    EXPECT_EQ(Alpha, 0) << x << "," << y;
                    continue;
                }
                ++Opaque;
                EXPECT_EQ(Alpha, 255) << x << "," << y;
                EXPECT_EQ(B.GetPixels(x, y), (TRGB{M[2], M[1], M[0]})) << x << "," << y;
            }
        EXPECT_GT(Opaque, 0);
        // The record describes the composed picture.
        EXPECT_EQ(IO.Params().GIF_XPos, 0);
        EXPECT_EQ(IO.Params().GIF_YPos, 0);
        EXPECT_EQ(IO.Params().GIF_Action, ioGIF_DrawBackground);
        EXPECT_EQ(IO.Params().FileType, VLFileTypeGIF);
        EXPECT_EQ(IO.Params().FileName, File);
        // The comments of the file once, however many frames were read to compose this one.
        EXPECT_EQ(IO.Params().GIF_Comments.Text(), "made for the test\nof composition\n");
    }
}

TEST_F(GifAnimation, AnIndexBeyondTheEndGivesTheLastFrame) {
    TVelbrinIO Last(nullptr), Beyond(nullptr);
    Last.Params().GIF_ImageIndex = 3;
    Beyond.Params().GIF_ImageIndex = 10;
    Last.LoadFromFileGIF(File);
    EXPECT_EQ(Beyond.LoadFromFileGIF(File), 4);
    EXPECT_FALSE(Beyond.AbortRequested);
    EXPECT_EQ(Beyond.Params().GIF_ImageIndex, 10);
    EXPECT_EQ(giftest::BitmapRGB(*Beyond.GetVLBitmap()), giftest::BitmapRGB(*Last.GetVLBitmap()));
}

TEST_F(GifAnimation, TheFileIsCountedAndReadByTheGenericEntryPoints) {
    EXPECT_EQ(EnumGIFIm(File), 4);
    EXPECT_EQ(VLGetFileFramesCount(File), 4);
    EXPECT_FALSE(CheckAniGIF(File));
    TVelbrinIO IO(nullptr);
    IO.ParamsFromFile(File);
    EXPECT_FALSE(IO.AbortRequested);
    EXPECT_EQ(IO.Params().FileType, VLFileTypeGIF);
    EXPECT_EQ(IO.Params().GIF_ImageCount, 4);
    EXPECT_EQ(IO.Params().Width, 8);
    IO.LoadFromFile(File);
    EXPECT_FALSE(IO.AbortRequested);
    EXPECT_EQ(IO.GetVLBitmap()->GetWidth(), 12);

    plat::TMemoryStream S;
    S.LoadFromFile(File);
    S.SetPosition(0);
    TVelbrinIO FromStream(nullptr);
    FromStream.Params().GIF_ImageIndex = 1;
    EXPECT_EQ(FromStream.LoadFromStreamGIF(S), 4);
    EXPECT_TRUE(FromStream.Params().FileName.empty());
}

TEST(GifEntryPoints, SingleFramesKeepTheirFormatAndSaveRoundTrips) {
    qmtest::TempDir Dir;
    TVelbrinIO Writer(nullptr);
    TVLBitmap& B = *Writer.GetVLBitmap();
    B.Allocate(9, 5, vl8p);
    for (int i = 0; i < 256; ++i) B.SetPalette(i, giftest::PaletteColor(i % 16));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 9; ++x) B.SetPixels_vl8(x, y, uint8_t((x + y) % 16));
    Writer.Params().BitsPerSample = 4;
    Writer.SaveToFile(Dir.File("one.gif"));
    ASSERT_FALSE(Writer.AbortRequested);

    TVelbrinIO Reader(nullptr);
    Reader.SetNativePixelFormat(true);
    EXPECT_EQ(Reader.LoadFromFileGIF(Dir.File("one.gif")), 1);
    ASSERT_FALSE(Reader.AbortRequested);
    EXPECT_EQ(Reader.GetVLBitmap()->PixelFormat(), vl8p);
    EXPECT_EQ(giftest::BitmapRGB(*Reader.GetVLBitmap()), giftest::BitmapRGB(B));

    // The picture loaded goes to the storage the component's bitmap asks for by its size.
    for (const int32_t MinFileSize : {1, 1 << 30}) {
        TVelbrinIO Stored(nullptr);
        Stored.GetVLBitmap()->MinFileSize = MinFileSize;
        Stored.LoadFromFileGIF(Dir.File("one.gif"));
        ASSERT_FALSE(Stored.AbortRequested);
        EXPECT_EQ(Stored.GetVLBitmap()->Location(), MinFileSize == 1 ? vlFile : vlMemory);
        EXPECT_EQ(giftest::BitmapRGB(*Stored.GetVLBitmap()), giftest::BitmapRGB(B));
    }

    plat::TMemoryStream S;
    Writer.SaveToStreamGIF(S);
    EXPECT_FALSE(Writer.AbortRequested);
    EXPECT_EQ(qmtest::ReadFileBytes(Dir.File("one.gif")), giftest::StreamBytes(S));
}

TEST(GifEntryPoints, CanvasFollowsFramesLargerThanTheScreen) {
    qmtest::TempDir Dir;
    const std::string File = Dir.File("big.gif");
    const std::string Desc =
        "screen width 4\nscreen height 4\nscreen colors 2\nscreen map\n\trgb 0 0 0 is 0\n\trgb 250 250 250 is 1\nend\n"
        "image # 1\nimage left 0\nimage top 0\nimage bits 6 by 5\n010101\n101010\n010101\n101010\n010101\n"
        "image # 2\nimage left 5\nimage top 1\nimage bits 3 by 6\n111\n111\n111\n111\n111\n111\n";
    const Bytes Data = giftest::GifBuild(Desc);
    if (Data.empty()) GTEST_SKIP() << "gifbuild is not installed";
    qmtest::WriteFileBytes(File, Data);
    TVelbrinIO First(nullptr);
    First.LoadFromFileGIF(File);
    EXPECT_EQ(First.GetVLBitmap()->GetWidth(), 6);
    EXPECT_EQ(First.GetVLBitmap()->GetHeight(), 5);
    TVelbrinIO Second(nullptr);
    Second.Params().GIF_ImageIndex = 1;
    Second.LoadFromFileGIF(File);
    // The canvas grows to the larger frame's size (the frame is drawn at its offset, clipped).
    EXPECT_EQ(Second.GetVLBitmap()->GetWidth(), 6);
    EXPECT_EQ(Second.GetVLBitmap()->GetHeight(), 6);
    // The area added by the enlargement is opaque background; the first frame stays.
    EXPECT_EQ(Second.GetVLBitmap()->GetAlpha(0, 5), 255);
    EXPECT_EQ(Second.GetVLBitmap()->GetPixels(1, 0), (TRGB{250, 250, 250}));
    EXPECT_EQ(Second.GetVLBitmap()->GetPixels(5, 5), (TRGB{250, 250, 250}));
}

TEST(GifEntryPoints, InsertionGrowsTheScreenAndMakesALoopingFile) {
    REQUIRE_TOOL("giftext");
    qmtest::TempDir Dir;
    const std::string File = Dir.File("ins.gif");
    TVelbrinIO IO(nullptr);
    IO.GetVLBitmap()->Allocate(100, 100, vl24RGB);
    IO.GetVLBitmap()->Fill(0x00FF00);
    IO.SaveToFileGIF(File);
    ASSERT_FALSE(IO.AbortRequested);

    TVelbrinIO Add(nullptr);
    Add.GetVLBitmap()->Allocate(100, 80, vl24RGB);
    Add.GetVLBitmap()->Fill(0x0000FF);
    Add.Params().GIF_XPos = 20;
    Add.Params().GIF_WinWidth = 100;
    Add.Params().GIF_WinHeight = 100;
    Add.Params().GIF_ImageIndex = 1;
    EXPECT_EQ(Add.InsertToFileGIF(File), 2);
    EXPECT_FALSE(Add.AbortRequested);
    EXPECT_TRUE(CheckAniGIF(File));
    EXPECT_EQ(EnumGIFIm(File), 2);
    std::string Text;
    ASSERT_EQ(qmtest::RunCommand("giftext '" + File + "'", &Text), 0);
    EXPECT_NE(Text.find("Screen Size - Width = 120, Height = 100"), std::string::npos) << Text;

    // Replacing frame 0 keeps two frames and puts the new picture first.
    TVelbrinIO Replace(nullptr);
    Replace.GetVLBitmap()->Allocate(10, 10, vl24RGB);
    Replace.GetVLBitmap()->Fill(0xFF0000);
    Replace.Params().GIF_ImageIndex = 0;
    EXPECT_EQ(Replace.ReplaceFileGIF(File), 2);
    TVelbrinIO Check(nullptr);
    Check.Params().GIF_ImageIndex = 0;
    Check.LoadFromFileGIF(File);
    EXPECT_EQ(Check.GetVLBitmap()->GetPixels(5, 5), Replace.GetVLBitmap()->GetPixels(5, 5));
    EXPECT_EQ(DeleteGIFIm(File, 1), 1);
    EXPECT_EQ(EnumGIFIm(File), 1);
}

TEST(GifEntryPoints, TheModuleInstallsTheCodersAndTheRegistryOffersGif) {
    VLIOModuleStartup();
    EXPECT_EQ(DefGIF_LZWDECOMPFUNC, &GIFLZWDecompress);
    EXPECT_EQ(DefGIF_LZWCOMPFUNC, &GIFLZWCompress);
    TIOParamsVals P(nullptr);
    EXPECT_EQ(P.GIF_LZWDecompFunc, &GIFLZWDecompress);
    VLUpdateGIFStatus();
    PVLFileFormatInfo Info = VLFileFormatGetInfo(VLFileTypeGIF);
    ASSERT_NE(Info, nullptr);
    EXPECT_NE(Info->ReadFunction, nullptr);
    EXPECT_NE(Info->WriteFunction, nullptr);
    EXPECT_TRUE(IsKnownFormat("anim.GIF"));
    ASSERT_NE(VLFormatDescriptor(VLFileTypeGIF), nullptr);
    EXPECT_FALSE(VLFormatDescriptor(VLFileTypeGIF)->Pending);
}

TEST(GifEntryPoints, FreeRoutinesNeverRaise) {
    qmtest::TempDir Dir;
    EXPECT_EQ(EnumGIFIm(Dir.File("missing.gif")), 0);
    EXPECT_FALSE(CheckAniGIF(Dir.File("missing.gif")));
    qmtest::WriteFileBytes(Dir.File("text.gif"), Bytes{'h', 'e', 'l', 'l', 'o'});
    EXPECT_EQ(EnumGIFIm(Dir.File("text.gif")), 0);
    EXPECT_FALSE(CheckAniGIF(Dir.File("text.gif")));
}

// --- every disposal, in animations made by other programs ------------------------------------------

// Four frames on a 24 x 16 screen, each with transparent pixels but the last two: a full-screen
// frame whose right half is transparent, then three small ones at offsets, overlapping the first.
const char* const kFrames =
    "convert -size 24x16 xc:none -fill '#108080' -draw 'rectangle 0,0 11,15' -set page 24x16+0+0 f0.png && "
    "convert -size 8x8 xc:'#e01010' -alpha set -channel A -fx '(i>=3&&i<=4&&j>=3&&j<=4)?0:1' +channel "
    "-set page 24x16+4+4 f1.png && "
    "convert -size 6x6 xc:'#1020e0' -alpha set -channel A -fx 'i==0?0:1' +channel -set page 24x16+12+6 f2.png && "
    "convert -size 4x4 xc:'#e0e010' -set page 24x16+2+10 f3.png";

struct DisposalCase {
    const char* Name;
    const char* Make;  // run in the folder holding f0.png .. f3.png, writes anim.gif
};

const DisposalCase kDisposalCases[] = {
    {"Magick0", "convert -dispose 0 -delay 10 f0.png f1.png f2.png f3.png anim.gif"},
    {"Magick1", "convert -dispose 1 -delay 10 f0.png f1.png f2.png f3.png anim.gif"},
    {"Magick2", "convert -dispose 2 -delay 10 f0.png f1.png f2.png f3.png anim.gif"},
    {"Magick3", "convert -dispose 3 -delay 10 f0.png f1.png f2.png f3.png anim.gif"},
    {"MagickMixed", "convert -dispose 1 f0.png -dispose 3 f1.png -dispose 2 f2.png -dispose 0 f3.png anim.gif"},
    {"MagickRestoreAfterRestore", "convert -dispose 1 f0.png -dispose 3 f1.png -dispose 3 f2.png f3.png anim.gif"},
    {"Gifsicle0", "gifsicle -w --disposal=0 -d10 f0.gif f1.gif f2.gif f3.gif -o anim.gif"},
    {"Gifsicle1", "gifsicle -w --disposal=1 -d10 f0.gif f1.gif f2.gif f3.gif -o anim.gif"},
    {"Gifsicle2", "gifsicle -w --disposal=2 -d10 f0.gif f1.gif f2.gif f3.gif -o anim.gif"},
    {"Gifsicle3", "gifsicle -w --disposal=3 -d10 f0.gif f1.gif f2.gif f3.gif -o anim.gif"},
    {"GifsicleMixed",
     "gifsicle -w -d10 --disposal=1 f0.gif --disposal=3 f1.gif --disposal=2 f2.gif "
     "--disposal=0 f3.gif -o anim.gif"},
};

void PrintTo(const DisposalCase& C, std::ostream* Os) { *Os << C.Name; }

class GifDisposal : public ::testing::TestWithParam<DisposalCase> {};

// Every frame equals ImageMagick's coalesced frame: loaded alone by a new component (composed from
// frame 0), and loaded in order by one component (each frame drawn once).
TEST_P(GifDisposal, ComposedFramesEqualCoalescedFrames) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("gifsicle");
    qmtest::TempDir Dir;
    const std::string In = "cd " + qmtest::Quoted(Dir.Path()) + " && ";
    ASSERT_EQ(qmtest::RunCommand(In + kFrames), 0);
    ASSERT_EQ(qmtest::RunCommand(In + "for f in f0 f1 f2 f3; do convert $f.png $f.gif; done"), 0);
    ASSERT_EQ(qmtest::RunCommand(In + GetParam().Make), 0);
    const std::string File = Dir.File("anim.gif");
    Bytes Coalesced;
    ASSERT_TRUE(giftest::MagickCoalescedRGBA(File, Coalesced));
    ASSERT_EQ(Coalesced.size(), size_t(4 * 24 * 16 * 4));

    TVelbrinIO InOrder(nullptr);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        TVelbrinIO Alone(nullptr);
        Alone.Params().GIF_ImageIndex = k;
        InOrder.Params().GIF_ImageIndex = k;
        ASSERT_EQ(Alone.LoadFromFileGIF(File), 4);
        ASSERT_EQ(InOrder.LoadFromFileGIF(File), 4);
        for (TVelbrinIO* IO : {&Alone, &InOrder}) {
            TVLBitmap& B = *IO->GetVLBitmap();
            ASSERT_FALSE(IO->AbortRequested);
            ASSERT_EQ(B.GetWidth(), 24);
            ASSERT_EQ(B.GetHeight(), 16);
            int Wrong = 0;
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 24; ++x) {
                    const uint8_t* M = &Coalesced[((size_t(k) * 16 + size_t(y)) * 24 + size_t(x)) * 4];
                    const bool Same = M[3] == 0
                                          ? B.GetAlpha(x, y) == 0
                                          : B.GetAlpha(x, y) == 255 && B.GetPixels(x, y) == TRGB{M[2], M[1], M[0]};
                    if (!Same && Wrong++ == 0) ADD_FAILURE() << "first difference at " << x << "," << y;
                }
            EXPECT_EQ(Wrong, 0) << (IO == &Alone ? "loaded alone" : "loaded in order");
        }
    }
    EXPECT_EQ(InOrder.GIFFramesDrawn(), 4);
}

INSTANTIATE_TEST_SUITE_P(MadeByOtherPrograms, GifDisposal, ::testing::ValuesIn(kDisposalCases),
                         [](const ::testing::TestParamInfo<DisposalCase>& Info) {
                             return std::string(Info.param.Name);
                         });

// --- animations as ffmpeg writes them ------------------------------------------------------------------

struct FfmpegCase {
    const char* Name;
    const char* Input;  // ffmpeg's input options: 12 frames of 64 x 48 at 10/s
};

// ffmpeg's default GIF: after a whole first frame, each frame is cut to the rectangle that changed,
// and inside it the pixels that did not change are transparent. A small moving picture over still
// colour bars (frames of about 18 x 12 at moving places), and ffmpeg's moving test pattern (frames
// of nearly the whole screen, mostly transparent).
const FfmpegCase kFfmpegCases[] = {
    {"MovingBox",
     "-f lavfi -i smptebars=size=64x48:rate=10 -f lavfi -i testsrc=size=16x12:rate=10 "
     "-filter_complex '[0][1]overlay=x=4+t*30:y=6+t*15'"},
    {"TestPattern", "-f lavfi -i testsrc=size=64x48:rate=10"},
};

void PrintTo(const FfmpegCase& C, std::ostream* Os) { *Os << C.Name; }

class GifMadeByFfmpeg : public ::testing::TestWithParam<FfmpegCase> {};

// Every composed frame equals ImageMagick's coalesced frame, loaded alone by a new component and
// loaded in order by one component (each frame drawn once).
TEST_P(GifMadeByFfmpeg, ComposedFramesEqualCoalescedFrames) {
    REQUIRE_TOOL("ffmpeg");
    REQUIRE_TOOL("convert");
    qmtest::TempDir Dir;
    const std::string File = Dir.File("anim.gif");
    ASSERT_EQ(qmtest::RunCommand(std::string("ffmpeg -v error -nostdin -y ") + GetParam().Input + " -t 1.2 " +
                                 qmtest::Quoted(File)),
              0);
    constexpr int W = 64, H = 48, Frames = 12;
    // The file is what the test is about: later frames are parts of the screen with transparency.
    int Partial = 0;
    for (int k = 1; k < Frames; ++k) {
        plat::TFileStream S(File, plat::fmOpenRead);
        TVLBitmap Unused;
        TIOParamsVals P(nullptr);
        P.GIF_ImageIndex = k;
        int32_t Count = 0;
        std::unique_ptr<TVLMask> Mask;
        TProgressRec Progress;
        ReadGIFStream(S, Unused, Count, P, Progress, /*Preview=*/true, Mask, true);
        ASSERT_EQ(Count, Frames);
        Partial += P.GIF_FlagTranspColor && P.Width * P.Height < W * H;
    }
    EXPECT_GE(Partial, Frames / 2);

    Bytes Coalesced;
    ASSERT_TRUE(giftest::MagickCoalescedRGBA(File, Coalesced));
    ASSERT_EQ(Coalesced.size(), size_t(Frames) * W * H * 4);
    TVelbrinIO InOrder(nullptr);
    for (int k = 0; k < Frames; ++k) {
        SCOPED_TRACE(k);
        TVelbrinIO Alone(nullptr);
        Alone.Params().GIF_ImageIndex = k;
        InOrder.Params().GIF_ImageIndex = k;
        ASSERT_EQ(Alone.LoadFromFileGIF(File), Frames);
        ASSERT_EQ(InOrder.LoadFromFileGIF(File), Frames);
        ASSERT_FALSE(Alone.AbortRequested);
        ASSERT_FALSE(InOrder.AbortRequested);
        EXPECT_EQ(giftest::CoalescedDifferences(*Alone.GetVLBitmap(), Coalesced, k, W, H), 0) << "loaded alone";
        EXPECT_EQ(giftest::CoalescedDifferences(*InOrder.GetVLBitmap(), Coalesced, k, W, H), 0) << "loaded in order";
    }
    EXPECT_EQ(InOrder.GIFFramesDrawn(), Frames);
}

// The next frame is composed onto the screen the frames before it left, not onto the working
// bitmap as the first load of a component left it (the composed screen itself) and as it was edited
// in between: untouched, the next frame is drawn alone; edited in place, the frames are composed
// again from frame 0.
TEST(GifMadeByFfmpegEdited, EditsOfTheShownFrameDoNotReachTheNext) {
    REQUIRE_TOOL("ffmpeg");
    qmtest::TempDir Dir;
    const std::string File = Dir.File("anim.gif");
    ASSERT_EQ(qmtest::RunCommand(std::string("ffmpeg -v error -nostdin -y ") + kFfmpegCases[0].Input + " -t 1.2 " +
                                 qmtest::Quoted(File)),
              0);
    constexpr int Frames = 12, Shown = 5;
    TVelbrinIO Alone(nullptr);
    Alone.Params().GIF_ImageIndex = Shown + 1;
    ASSERT_EQ(Alone.LoadFromFileGIF(File), Frames);
    const Bytes Expected = giftest::BitmapRGB(*Alone.GetVLBitmap());
    const std::function<void(TVLBitmap&)> Edits[] = {
        [](TVLBitmap&) {},  // none
        [](TVLBitmap& B) {
            B.SetPixels_vl24RGB(40, 30, TRGB{1, 2, 3});
        },                                                                   // one pixel in place
        [](TVLBitmap& B) { B.GetAlphaChannel()->SetPixels_vl8(3, 4, 17); },  // one alpha value
    };
    for (size_t e = 0; e < std::size(Edits); ++e) {
        SCOPED_TRACE(e);
        TVelbrinIO Edited(nullptr);
        Edited.Params().GIF_ImageIndex = Shown;
        ASSERT_EQ(Edited.LoadFromFileGIF(File), Frames);
        ASSERT_TRUE(Edited.GetVLBitmap()->GetHasAlphaChannel());
        Edits[e](*Edited.GetVLBitmap());
        Edited.Params().GIF_ImageIndex = Shown + 1;
        ASSERT_EQ(Edited.LoadFromFileGIF(File), Frames);
        EXPECT_EQ(giftest::BitmapRGB(*Edited.GetVLBitmap()), Expected);
        EXPECT_EQ(Edited.GIFFramesDrawn(), Shown + 1 + (e == 0 ? 1 : Shown + 2));
    }
}

INSTANTIATE_TEST_SUITE_P(Defaults, GifMadeByFfmpeg, ::testing::ValuesIn(kFfmpegCases),
                         [](const ::testing::TestParamInfo<FfmpegCase>& Info) { return std::string(Info.param.Name); });

// A frame of black only, read as two levels: the composed screen goes back to the frame's own black
// and white, loaded alone and in order; the last frame, with a table of its own, keeps colours.
TEST(GifTwoLevel, AllBlackFrameStaysBlack) {
    REQUIRE_TOOL("convert");
    qmtest::TempDir Dir;
    const std::string File = Dir.File("bw.gif");
    ASSERT_EQ(qmtest::RunCommand(std::string(giftest::kTwoLevelAnimation) + qmtest::Quoted(File)), 0);
    Bytes Coalesced;
    ASSERT_TRUE(giftest::MagickCoalescedRGBA(File, Coalesced));
    ASSERT_EQ(Coalesced.size(), size_t(3 * 8 * 6 * 4));
    TVelbrinIO InOrder(nullptr);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        TVelbrinIO Alone(nullptr);
        Alone.Params().GIF_ImageIndex = k;
        InOrder.Params().GIF_ImageIndex = k;
        ASSERT_EQ(Alone.LoadFromFileGIF(File), 3);
        ASSERT_EQ(InOrder.LoadFromFileGIF(File), 3);
        for (TVelbrinIO* IO : {&Alone, &InOrder}) {
            ASSERT_FALSE(IO->AbortRequested);
            TVLBitmap& B = *IO->GetVLBitmap();
            if (k < 2) {
                EXPECT_EQ(B.PixelFormat(), vl1g);
            }
            EXPECT_EQ(giftest::CoalescedDifferences(B, Coalesced, k, 8, 6), 0)
                << (IO == &Alone ? "loaded alone" : "loaded in order");
        }
    }
}

// A black-and-white frame drawn over a coloured screen: the composed screen keeps the colours
// around the frame (16 x 12, 112 pixels outside the 10 x 8 frame), loaded alone and in order.
TEST(GifTwoLevel, BlackAndWhiteFrameOverColourKeepsTheColours) {
    REQUIRE_TOOL("convert");
    qmtest::TempDir Dir;
    const std::string File = Dir.File("bwovercolour.gif");
    ASSERT_EQ(qmtest::RunCommand(std::string(giftest::kBlackWhiteOverColour) + qmtest::Quoted(File)), 0);
    Bytes Coalesced;
    ASSERT_TRUE(giftest::MagickCoalescedRGBA(File, Coalesced));
    ASSERT_EQ(Coalesced.size(), size_t(2 * 16 * 12 * 4));
    TVelbrinIO InOrder(nullptr);
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        TVelbrinIO Alone(nullptr);
        Alone.Params().GIF_ImageIndex = k;
        InOrder.Params().GIF_ImageIndex = k;
        ASSERT_EQ(Alone.LoadFromFileGIF(File), 2);
        ASSERT_EQ(InOrder.LoadFromFileGIF(File), 2);
        for (TVelbrinIO* IO : {&Alone, &InOrder}) {
            ASSERT_FALSE(IO->AbortRequested);
            TVLBitmap& B = *IO->GetVLBitmap();
            EXPECT_EQ(B.PixelFormat(), vl24RGB);
            EXPECT_EQ(giftest::CoalescedDifferences(B, Coalesced, k, 16, 12), 0)
                << (IO == &Alone ? "loaded alone" : "loaded in order");
        }
    }
}

// --- many frames on a large screen ---------------------------------------------------------------------

// Frame k is drawn once per frame up to it, never more: showing the last of 200 frames draws 200
// frames; showing them in order draws each once, and going back starts again from frame 0.
TEST(GifManyFrames, EachFrameIsDrawnOnce) {
    const std::string File = qmtest::TestDataPath("hostile/gif/gif-200-frames-1000sq-last-frame-slow.gif");
    TVelbrinIO Last(nullptr);
    Last.Params().GIF_ImageIndex = 199;
    ASSERT_EQ(Last.LoadFromFileGIF(File), 200);
    ASSERT_FALSE(Last.AbortRequested);
    EXPECT_EQ(Last.GIFFramesDrawn(), 200);
    EXPECT_EQ(Last.GetVLBitmap()->GetWidth(), 1000);

    TVelbrinIO InOrder(nullptr);
    for (int k = 0; k < 200; ++k) {
        InOrder.Params().GIF_ImageIndex = k;
        ASSERT_EQ(InOrder.LoadFromFileGIF(File), 200);
    }
    EXPECT_EQ(InOrder.GIFFramesDrawn(), 200);
    // The same frame again draws nothing; an earlier one composes from the start.
    InOrder.Params().GIF_ImageIndex = 199;
    InOrder.LoadFromFileGIF(File);
    EXPECT_EQ(InOrder.GIFFramesDrawn(), 200);
    InOrder.Params().GIF_ImageIndex = 9;
    InOrder.LoadFromFileGIF(File);
    EXPECT_EQ(InOrder.GIFFramesDrawn(), 210);
    // Both ways end on the same picture.
    InOrder.Params().GIF_ImageIndex = 199;
    InOrder.LoadFromFileGIF(File);
    TVLBitmap& A = *Last.GetVLBitmap();
    TVLBitmap& B = *InOrder.GetVLBitmap();
    EXPECT_EQ(giftest::BitmapRGB(A), giftest::BitmapRGB(B));

    // Another file in the same component starts from its own frame 0.
    const std::string Other = qmtest::TestDataPath("hostile/gif/gif-50-frames-1000sq-optimize-slow.gif");
    InOrder.Params().GIF_ImageIndex = 49;
    ASSERT_EQ(InOrder.LoadFromFileGIF(Other), 50);
    EXPECT_EQ(InOrder.GIFFramesDrawn(), 200 + 10 + 190 + 50);
}

// The frames decoded, counted by a decoder installed in the parameter record.
int gDecodedFrames = 0;
void CountingDecoder(plat::TStream& Stream, int32_t Height, int32_t Width, bool Interlaced, uint8_t* Buffer) {
    ++gDecodedFrames;
    GIFLZWDecompress(Stream, Height, Width, Interlaced, Buffer);
}

// Shown in order, each frame is decoded once: the frame already on the canvas is read again for
// its fields, not decoded again, and the composed frames stay those composed from frame 0.
TEST(GifManyFrames, ShownInOrderEachFrameIsDecodedOnce) {
    const std::string File = qmtest::TestDataPath("hostile/gif/gif-50-frames-1000sq-optimize-slow.gif");
    TVelbrinIO Last(nullptr);
    gDecodedFrames = 0;
    TVelbrinIO InOrder(nullptr);
    InOrder.Params().GIF_LZWDecompFunc = &CountingDecoder;
    for (int k = 0; k < 50; ++k) {
        InOrder.Params().GIF_ImageIndex = k;
        ASSERT_EQ(InOrder.LoadFromFileGIF(File), 50);
        ASSERT_FALSE(InOrder.AbortRequested);
    }
    EXPECT_EQ(gDecodedFrames, 50);
    EXPECT_EQ(InOrder.Params().GIF_ImageIndex, 49);
    Last.Params().GIF_ImageIndex = 49;
    ASSERT_EQ(Last.LoadFromFileGIF(File), 50);
    EXPECT_EQ(giftest::BitmapRGB(*Last.GetVLBitmap()), giftest::BitmapRGB(*InOrder.GetVLBitmap()));
    // The same frame again decodes nothing.
    InOrder.LoadFromFileGIF(File);
    EXPECT_EQ(gDecodedFrames, 50);
    EXPECT_EQ(giftest::BitmapRGB(*Last.GetVLBitmap()), giftest::BitmapRGB(*InOrder.GetVLBitmap()));
}

// The optimiser composes each frame once and writes an animation that covers what the input covers.
TEST(GifManyFrames, TheOptimiserFinishesAndKeepsTheAnimation) {
    qmtest::TempDir Dir;
    const std::string In = qmtest::TestDataPath("hostile/gif/gif-50-frames-1000sq-optimize-slow.gif");
    const std::string Out = Dir.File("optimised.gif");
    ASSERT_TRUE(VLOptimizeGIF(In, Out));
    EXPECT_EQ(EnumGIFIm(Out), 50);
    TVelbrinIO Before(nullptr), After(nullptr);
    Before.Params().GIF_ImageIndex = 49;
    After.Params().GIF_ImageIndex = 49;
    Before.LoadFromFileGIF(In);
    After.LoadFromFileGIF(Out);
    ASSERT_FALSE(After.AbortRequested);
    // The 50 pixels drawn, in the top row, and nothing else.
    TVLBitmap& A = *Before.GetVLBitmap();
    TVLBitmap& B = *After.GetVLBitmap();
    ASSERT_EQ(B.GetWidth(), 1000);
    ASSERT_EQ(B.GetHeight(), 1000);
    int Opaque = 0, Differ = 0;
    for (int y = 0; y < 1000; ++y)
        for (int x = 0; x < 1000; ++x) {
            Opaque += B.GetAlpha(x, y) != 0;
            Differ += A.GetAlpha(x, y) != B.GetAlpha(x, y);
        }
    EXPECT_EQ(Opaque, 50);
    EXPECT_EQ(Differ, 0);
}

// --- the optimiser -------------------------------------------------------------------------------------

TEST(GifOptimiser, LaterFramesKeepOnlyWhatChanged) {
    REQUIRE_TOOL("identify");
    qmtest::TempDir Dir;
    const std::string In = Dir.File("in.gif"), Out = Dir.File("out.gif");
    auto Frame = [&](bool Changed, int Index) {
        TVelbrinIO IO(nullptr);
        TVLBitmap& B = *IO.GetVLBitmap();
        B.Allocate(60, 60, vl24RGB);
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 60; ++x) B.SetPixels_vl24RGB(x, y, TRGB{uint8_t(x / 6 * 20), uint8_t(y / 6 * 20), 50});
        if (Changed)
            for (int y = 20; y <= 40; ++y)
                for (int x = 10; x <= 30; ++x) B.SetPixels_vl24RGB(x, y, TRGB{255, 0, 255});
        IO.Params().BitsPerSample = 8;
        IO.Params().GIF_ImageIndex = Index;
        if (Index == 0)
            IO.SaveToFileGIF(In);
        else
            IO.InsertToFileGIF(In);
        ASSERT_FALSE(IO.AbortRequested);
    };
    Frame(false, 0);
    Frame(true, 1);
    Frame(true, 2);  // identical to the one before
    ASSERT_EQ(EnumGIFIm(In), 3);
    ASSERT_TRUE(VLOptimizeGIF(In, Out));
    const std::string Info = qmtest::Identify(Out, "%w %h %X %Y|").value_or("identify failed");
    // Frame 1 is the 21 x 21 change at (10, 20); frame 0 is left in place before it, frame 1 is
    // cleared before frame 2, which is kept whole.
    EXPECT_NE(Info.find("60 60 +0 +0"), std::string::npos) << Info;
    EXPECT_NE(Info.find("21 21 +10 +20"), std::string::npos) << Info;
    const std::string Disposals = qmtest::Identify(Out, "%D ").value_or("identify failed");
    EXPECT_EQ(Disposals, "None Background Background ") << Disposals;

    EXPECT_THROW(VLOptimizeGIF(Dir.File("missing-in.gif"), Dir.File("never.gif")), std::exception);
}

// --- damaged files --------------------------------------------------------------------------------------

// A one-frame file written by us, cut at every length, and random damage: never a crash or a
// hang; a cut before the end of the image data ends with the abort flag.
TEST(GifDamagedFiles, TruncatedAndRandomlyDamagedFilesEndCleanly) {
    TVelbrinIO Writer(nullptr);
    TVLBitmap& B = *Writer.GetVLBitmap();
    B.Allocate(40, 30, vl24RGB);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) B.SetPixels_vl24RGB(x, y, TRGB{uint8_t(x * 6), uint8_t(y * 8), uint8_t(x ^ y)});
    Writer.Params().GIF_Comments.Add("note");
    plat::TMemoryStream S;
    Writer.SaveToStreamGIF(S);
    const Bytes Whole = giftest::StreamBytes(S);
    // The image data end before the comment extension (8 bytes: 21 FE 04 "note" 00) and the trailer.
    const size_t DataEnd = Whole.size() - 8 - 1;
    for (size_t Cut = 0; Cut < Whole.size(); ++Cut) {
        const Bytes Part(Whole.begin(), Whole.begin() + long(Cut));
        TVelbrinIO IO(nullptr);
        plat::TMemoryStream In;
        giftest::Load(In, Part);
        IO.LoadFromStreamGIF(In);
        if (Cut < DataEnd)
            EXPECT_TRUE(IO.AbortRequested) << Cut;
        else
            EXPECT_FALSE(IO.AbortRequested) << Cut;
    }

    std::mt19937 Rng(33);
    for (int Round = 0; Round < 400; ++Round) {
        Bytes Damaged = Whole;
        const int Hits = 1 + int(Rng() % 8);
        for (int h = 0; h < Hits; ++h) Damaged[Rng() % Damaged.size()] = uint8_t(Rng());
        TVelbrinIO IO(nullptr);
        plat::TMemoryStream In;
        giftest::Load(In, Damaged);
        IO.Params().GIF_ImageIndex = int32_t(Rng() % 3);
        IO.LoadFromStreamGIF(In);
        In.SetPosition(0);
        IO.ParamsFromStream(In);
        if (!IO.AbortRequested) {
            EXPECT_LE(IO.GetVLBitmap()->GetWidth(), 65535);
        }
    }
}

}  // namespace
}  // namespace velbrin
