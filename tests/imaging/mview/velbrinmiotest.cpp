// The multi-image I/O component: its parameter list in step with the view, multi-frame files
// written and read back (and read by independent tools), downloads from a server of the test's own
// on 127.0.0.1, batches of scanned pages from SANE's test device, and the dialog glue.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/resource.h>

#include "imaging/acquire/vltwainparams.h"
#include "imaging/acquire/vlwia.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlfilebuffer.h"
#include "imaging/io/velbrinio.h"
#include "imaging/mview/velbrinmio.h"
#include "imaging/mview/velbrinmview.h"
#include "platform/devices/scansources/scansource.h"
#include "tests/imaging/acquire/twaintestsupport.h"
#include "tests/imaging/acquire/wiatestsupport.h"
#include "tests/imaging/formats/gif/giftestsupport.h"
#include "tests/support/loopbackhttp.h"
#include "tests/support/testsupport.h"
#include "tests/support/threadedsuites.h"

using namespace velbrin;

namespace {

using TFrames = std::vector<std::unique_ptr<TVLBitmap>>;

// A W x H picture of at most 192 colours (a GIF keeps them exactly), different for every Seed.
void Pattern(TVLBitmap& B, int32_t W, int32_t H, int32_t Seed) {
    B.Allocate(W, H, vl24RGB);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
            B.SetPixels_vl24RGB(x, y, TRGB{uint8_t((x * 16 + Seed * 8) & 255), uint8_t(y * 20), uint8_t(Seed * 50)});
}

// Every pixel of view image idx against Want; the number of differing pixels.
int DifferingPixels(TVelbrinMView& View, int32_t idx, TVLBitmap& Want) {
    TVLBitmap got;
    View.CopyToVLBitmap(idx, got);
    if (got.GetWidth() != Want.GetWidth() || got.GetHeight() != Want.GetHeight()) return -1;
    int bad = 0;
    for (int32_t y = 0; y < got.GetHeight(); ++y)
        for (int32_t x = 0; x < got.GetWidth(); ++x) {
            const TRGB a = got.GetPixels(x, y), b = Want.GetPixels(x, y);
            bad += a.r != b.r || a.g != b.g || a.b != b.b;
        }
    return bad;
}

// Every pixel of a PPM made by an independent tool against Want.
int DifferingPixels(const qmtest::TPpmImage& Ppm, TVLBitmap& Want) {
    if (Ppm.W != Want.GetWidth() || Ppm.H != Want.GetHeight()) return -1;
    int bad = 0;
    for (int y = 0; y < Ppm.H; ++y)
        for (int x = 0; x < Ppm.W; ++x) {
            const TRGB b = Want.GetPixels(x, y);
            const uint8_t* p = Ppm.Pixel(x, y);
            bad += p[0] != b.r || p[1] != b.g || p[2] != b.b;
        }
    return bad;
}

std::string Output(const std::string& Command) {
    std::string out;
    EXPECT_EQ(qmtest::RunCommand(Command, &out), 0) << Command;
    return out;
}

// Frame or page Index of File as ImageMagick reads it, written as an 8-bit PPM.
void ConvertFrame(const std::string& File, int Index, const std::string& Ppm) {
    std::string command = "convert '";
    command += File;
    command += "[" + std::to_string(Index) + "]' -depth 8 ";
    command += Ppm;
    Output(command);
}

std::vector<std::string> Words(const std::string& Text) {
    std::istringstream in(Text);
    std::vector<std::string> w;
    for (std::string s; in >> s;) w.push_back(s);
    return w;
}

QM_THREADED_SUITE(MultiImageIO);

class MultiImageIO : public ::testing::Test {
protected:
    void SetUp() override {
        MIO = View.GetVelbrinMIO();
        MIO->OnFinishWork = [this](plat::TObject*) { ++Finishes; };
    }
    // Appends Count pictures made by Pattern (seeds from 1), each with Delay ms.
    void Fill(int32_t Count, int32_t W, int32_t H, TFrames& Frames) {
        Frames.clear();
        for (int32_t i = 0; i < Count; ++i) {
            Frames.push_back(std::make_unique<TVLBitmap>());
            Pattern(*Frames.back(), W, H, i + 1);
            const int32_t idx = View.AppendImage();
            View.SetVLBitmapEx(idx, Frames.back().get());
        }
    }

    TVelbrinMView View{nullptr};
    TVelbrinMIO* MIO = nullptr;
    qmtest::TempDir Dir;
    int Finishes = 0;
};

// ---------------------------------------------------------------- the parameter list

TEST_F(MultiImageIO, TheParameterListFollowsEveryListOperationOfTheView) {
    EXPECT_EQ(View.GetVelbrinMIO(), MIO);  // made once
    EXPECT_EQ(MIO->AttachedMView(), &View);
    for (int i = 0; i < 4; ++i) View.AppendImage();
    ASSERT_EQ(MIO->GetParamsCount(), 4);
    // Each record marked by its quality, so that moves can be followed.
    for (int i = 0; i < 4; ++i) MIO->GetParams(i)->JPEG_Quality = 10 + i;
    auto Qualities = [&] {
        std::vector<int> q;
        q.reserve(size_t(MIO->GetParamsCount()));
        for (int i = 0; i < MIO->GetParamsCount(); ++i) q.push_back(MIO->GetParams(i)->JPEG_Quality);
        return q;
    };
    // A new record takes the saving options of the one that stood at its place.
    View.InsertImageEx(1);
    EXPECT_EQ(Qualities(), (std::vector<int>{10, 11, 11, 12, 13}));
    MIO->GetParams(1)->JPEG_Quality = 99;
    View.DeleteImage(3);
    EXPECT_EQ(Qualities(), (std::vector<int>{10, 99, 11, 13}));
    View.MoveImage(0, 2);
    EXPECT_EQ(Qualities(), (std::vector<int>{99, 11, 10, 13}));
    View.SwapImages(0, 3);
    EXPECT_EQ(Qualities(), (std::vector<int>{13, 11, 10, 99}));
    View.AppendImage();  // appended: the options of the last record
    EXPECT_EQ(Qualities(), (std::vector<int>{13, 11, 10, 99, 99}));
    EXPECT_EQ(MIO->GetParams(5), nullptr);
    EXPECT_EQ(MIO->GetParams(-1), nullptr);

    // The record moves of the component itself, as a table.
    struct Case {
        int From, To;
        std::vector<int> Want;
    };
    for (const Case& c :
         {Case{0, 0, {13, 11, 10, 99, 99}}, Case{-1, 2, {13, 11, 10, 99, 99}}, Case{5, 1, {13, 11, 10, 99, 99}},
          Case{1, -1, {13, 11, 10, 99, 99}}, Case{0, 9, {11, 10, 99, 99, 13}}, Case{4, 0, {13, 11, 10, 99, 99}}}) {
        MIO->MoveIOParams(c.From, c.To);
        EXPECT_EQ(Qualities(), c.Want) << c.From << " -> " << c.To;
    }

    // A component attached later fills its list to the view's count; a freed view is forgotten.
    auto other = std::make_unique<TVelbrinMView>(nullptr);
    other->AppendImage();
    other->AppendImage();
    TVelbrinMIO separate(nullptr);
    separate.SetAttachedMView(other.get());
    EXPECT_EQ(separate.GetParamsCount(), 2);
    other.reset();
    EXPECT_EQ(separate.AttachedMView(), nullptr);
    int separateFinishes = 0;
    separate.OnFinishWork = [&](plat::TObject*) { ++separateFinishes; };
    separate.SaveToFile(Dir.File("none.gif"));  // no view: nothing happens
    EXPECT_TRUE(qmtest::ReadFileBytes(Dir.File("none.gif")).empty());
    EXPECT_EQ(separateFinishes, 1);
    EXPECT_EQ(separate.GetParamsCount(), 2);
}

// ---------------------------------------------------------------- multi-frame files

TEST_F(MultiImageIO, AnimatedGIFRoundTripKeepsFramesAndDelays) {
    TFrames frames;
    Fill(5, 16, 12, frames);
    const int delays[5] = {10, 20, 5, 7, 30};  // hundredths of a second
    for (int i = 0; i < 5; ++i) MIO->GetParams(i)->GIF_DelayTime = delays[i];
    const std::string file = Dir.File("anim.gif");
    MIO->SaveToFile(file);
    ASSERT_FALSE(MIO->Aborting) << MIO->AbortReason();
    EXPECT_EQ(Finishes, 1);

    // Read back into a second view, inserted before its selected image.
    TVelbrinMView back(nullptr);
    back.AppendImage();
    back.AppendImage();
    back.SetSelectedItemNU(1);
    TVelbrinMIO* in = back.GetVelbrinMIO();
    in->LoadFromFile(file);
    ASSERT_FALSE(in->Aborting) << in->AbortReason();
    ASSERT_EQ(back.GetImageCount(), 7);
    EXPECT_EQ(back.SelectedImage(), 1);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(DifferingPixels(back, 1 + i, *frames[size_t(i)]), 0) << "frame " << i;
        EXPECT_EQ(back.GetImageDelayTime(1 + i), delays[i] * 10);
        EXPECT_EQ(in->GetParams(1 + i)->FileType, VLFileTypeGIF);
        EXPECT_EQ(in->GetParams(1 + i)->ImageIndex, 1 + i);
    }

    // The independent reader: five frames, the delays, the pixels, and an endless loop.
    REQUIRE_TOOL("identify");
    EXPECT_EQ(Words(Output("identify -format '%T ' " + file)), (std::vector<std::string>{"10", "20", "5", "7", "30"}));
    for (int i = 0; i < 5; ++i) {
        const std::string ppm = Dir.File("f" + std::to_string(i) + ".ppm");
        ConvertFrame(file, i, ppm);
        qmtest::TPpmImage p;
        ASSERT_TRUE(qmtest::ReadPpm(ppm, p));
        EXPECT_EQ(DifferingPixels(p, *frames[size_t(i)]), 0) << "frame " << i;
    }
    EXPECT_NE(Output("identify -verbose " + file).find("Iterations: 0"), std::string::npos);
}

// An animation made by ImageMagick: a red screen, a blue square at (2, 2) that is restored to the
// background afterwards, and a green corner; delays 0, 20 and 0 hundredths.
TEST_F(MultiImageIO, GIFFramesAreComposedOntoTheScreen) {
    REQUIRE_TOOL("convert");
    const std::string file = Dir.File("composed.gif");
    Output(
        "convert -dispose None -delay 0 -size 8x8 xc:red -dispose Background -delay 20 -page +2+2 -size 4x4 "
        "xc:blue -dispose None -delay 0 -page +0+0 -size 2x2 xc:lime " +
        file);
    MIO->LoadFromFile(file);
    ASSERT_FALSE(MIO->Aborting) << MIO->AbortReason();
    ASSERT_EQ(View.GetImageCount(), 3);
    // A delay of 0 takes the one before (100 ms for the first frame).
    EXPECT_EQ(View.GetImageDelayTime(0), 100);
    EXPECT_EQ(View.GetImageDelayTime(1), 200);
    EXPECT_EQ(View.GetImageDelayTime(2), 200);
    struct Probe {
        int Image, X, Y;
        uint32_t Rgb;  // 0xRRGGBB; alpha 0 checks the alpha only
        int Alpha;
    };
    for (const Probe& p : {Probe{0, 3, 3, 0xFF0000, 255}, Probe{1, 3, 3, 0x0000FF, 255}, Probe{1, 0, 0, 0xFF0000, 255},
                           Probe{2, 0, 0, 0x00FF00, 255}, Probe{2, 1, 1, 0x00FF00, 255}, Probe{2, 7, 7, 0xFF0000, 255},
                           Probe{2, 3, 3, 0, 0}, Probe{2, 5, 5, 0, 0}, Probe{2, 6, 6, 0xFF0000, 255}}) {
        SCOPED_TRACE(testing::Message() << "image " << p.Image << " at " << p.X << "," << p.Y);
        TVLBitmap b;
        View.CopyToVLBitmap(p.Image, b);
        ASSERT_EQ(b.GetWidth(), 8);
        ASSERT_EQ(b.GetHeight(), 8);
        ASSERT_TRUE(b.GetHasAlphaChannel());
        EXPECT_EQ(b.GetAlpha(p.X, p.Y), p.Alpha);
        if (p.Alpha == 0) continue;
        const TRGB c = b.GetPixels(p.X, p.Y);
        EXPECT_EQ((uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b, p.Rgb);
    }
    // Every stored frame describes the whole screen.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(MIO->GetParams(i)->GIF_XPos, 0);
        EXPECT_EQ(MIO->GetParams(i)->GIF_Action, ioGIF_DrawBackground);
    }
}

// A two-level animation with a frame of black only: every stored frame is ImageMagick's composed
// frame, the black one included.
TEST_F(MultiImageIO, TwoLevelGIFFramesKeepTheirBlackAndWhite) {
    REQUIRE_TOOL("convert");
    const std::string file = Dir.File("bw.gif");
    Output(giftest::kTwoLevelAnimation + qmtest::ShellQuoted(file));
    giftest::Bytes coalesced;
    ASSERT_TRUE(giftest::MagickCoalescedRGBA(file, coalesced));
    MIO->LoadFromFile(file);
    ASSERT_FALSE(MIO->Aborting) << MIO->AbortReason();
    ASSERT_EQ(View.GetImageCount(), 3);
    for (int i = 0; i < 3; ++i) {
        TVLBitmap b;
        View.CopyToVLBitmap(i, b);
        EXPECT_EQ(giftest::CoalescedDifferences(b, coalesced, i, 8, 6), 0) << "frame " << i;
    }
}

// A black-and-white frame over a coloured screen: the stored second frame keeps the colours
// around it.
TEST_F(MultiImageIO, BlackAndWhiteGIFFrameOverColourKeepsTheColours) {
    REQUIRE_TOOL("convert");
    const std::string file = Dir.File("bwovercolour.gif");
    Output(giftest::kBlackWhiteOverColour + qmtest::ShellQuoted(file));
    giftest::Bytes coalesced;
    ASSERT_TRUE(giftest::MagickCoalescedRGBA(file, coalesced));
    MIO->LoadFromFile(file);
    ASSERT_FALSE(MIO->Aborting) << MIO->AbortReason();
    ASSERT_EQ(View.GetImageCount(), 2);
    for (int i = 0; i < 2; ++i) {
        TVLBitmap b;
        View.CopyToVLBitmap(i, b);
        EXPECT_EQ(giftest::CoalescedDifferences(b, coalesced, i, 16, 12), 0) << "frame " << i;
    }
}

TEST_F(MultiImageIO, TIFFAndDCXPagesRoundTrip) {
    struct Case {
        const char* Name;
        int Pages;
        int32_t FileType;
    };
    for (const Case& c : {Case{"pages.tif", 4, VLFileTypeTIFF}, Case{"pages.dcx", 3, VLFileTypeDCX}}) {
        SCOPED_TRACE(c.Name);
        View.Clear();
        TFrames pages;
        Fill(c.Pages, 40 + c.Pages, 30, pages);
        const std::string file = Dir.File(c.Name);
        MIO->SaveToFile(file);
        ASSERT_FALSE(MIO->Aborting) << MIO->AbortReason();

        TVelbrinMView back(nullptr);
        TVelbrinMIO* in = back.GetVelbrinMIO();
        in->LoadFromFile(file);
        ASSERT_FALSE(in->Aborting) << in->AbortReason();
        ASSERT_EQ(back.GetImageCount(), c.Pages);
        for (int i = 0; i < c.Pages; ++i) {
            EXPECT_EQ(DifferingPixels(back, i, *pages[size_t(i)]), 0) << "page " << i;
            EXPECT_EQ(back.GetImageDelayTime(i), 100);
            EXPECT_EQ(in->GetParams(i)->FileType, c.FileType);
            EXPECT_GE(in->GetParams(i)->DpiX, 2);
        }

        if (!qmtest::ToolAvailable("identify")) continue;
        EXPECT_EQ(Words(Output("identify -format '%p ' " + file)).size(), size_t(c.Pages));
        for (int i = 0; i < c.Pages; ++i) {
            const std::string ppm = Dir.File("p" + std::to_string(i) + ".ppm");
            ConvertFrame(file, i, ppm);
            qmtest::TPpmImage p;
            ASSERT_TRUE(qmtest::ReadPpm(ppm, p));
            EXPECT_EQ(DifferingPixels(p, *pages[size_t(i)]), 0) << "page " << i;
        }
    }
}

TEST_F(MultiImageIO, AVIRoundTripAndAnFfmpegMadeFile) {
    TFrames frames;
    Fill(10, 32, 24, frames);
    for (int i = 0; i < 10; ++i) View.SetImageDelayTime(i, 40);
    const std::string file = Dir.File("clip.avi");
    MIO->SaveToFileAVI(file, "DIB ");
    ASSERT_FALSE(MIO->Aborting) << MIO->AbortReason();

    TVelbrinMView back(nullptr);
    TVelbrinMIO* in = back.GetVelbrinMIO();
    in->LoadFromFile(file);
    ASSERT_FALSE(in->Aborting) << in->AbortReason();
    ASSERT_EQ(back.GetImageCount(), 10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(DifferingPixels(back, i, *frames[size_t(i)]), 0) << "frame " << i;
        EXPECT_EQ(back.GetImageDelayTime(i), 40);  // 25 frames per second
        EXPECT_EQ(in->GetParams(i)->FileName, file);
    }

    REQUIRE_TOOL("ffprobe");
    EXPECT_EQ(Words(Output("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                           "stream=nb_read_frames,r_frame_rate -of csv=p=0 " +
                           file)),
              (std::vector<std::string>{"25/1,10"}));
    Output("ffmpeg -v error -i " + file + " -f image2 -vcodec ppm " + Dir.File("a%02d.ppm"));
    for (int i = 0; i < 10; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "a%02d.ppm", i + 1);
        qmtest::TPpmImage p;
        ASSERT_TRUE(qmtest::ReadPpm(Dir.File(name), p));
        EXPECT_EQ(DifferingPixels(p, *frames[size_t(i)]), 0) << "frame " << i;
    }

    // A file made by ffmpeg: its frames as ffmpeg decodes them.
    REQUIRE_TOOL("ffmpeg");
    const std::string made = Dir.File("made.avi");
    Output("ffmpeg -v error -f lavfi -i testsrc=size=48x32:rate=10 -frames:v 6 -c:v rawvideo -pix_fmt bgr24 " + made);
    Output("ffmpeg -v error -i " + made + " -f image2 -vcodec ppm " + Dir.File("m%02d.ppm"));
    TVelbrinMView third(nullptr);
    TVelbrinMIO* m = third.GetVelbrinMIO();
    m->LoadFromFileAVI(made);
    ASSERT_FALSE(m->Aborting) << m->AbortReason();
    ASSERT_EQ(third.GetImageCount(), 6);
    for (int i = 0; i < 6; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "m%02d.ppm", i + 1);
        qmtest::TPpmImage p;
        ASSERT_TRUE(qmtest::ReadPpm(Dir.File(name), p));
        TVLBitmap frame;
        third.CopyToVLBitmap(i, frame);
        EXPECT_EQ(DifferingPixels(p, frame), 0) << "frame " << i;
        EXPECT_EQ(third.GetImageDelayTime(i), 100);
    }
}

TEST_F(MultiImageIO, DispatchByNameAndFailures) {
    TFrames frames;
    Fill(2, 8, 8, frames);
    // Blank names set Aborting and do nothing else; unknown save extensions do nothing at all.
    for (const char* name : {"", "   "}) {
        MIO->LoadFromFile(name);
        EXPECT_TRUE(MIO->Aborting);
        MIO->SaveToFile(name);
        EXPECT_TRUE(MIO->Aborting);
    }
    EXPECT_EQ(Finishes, 0);
    MIO->SaveToFile(Dir.File("a.bmp"));
    EXPECT_FALSE(MIO->Aborting);
    EXPECT_EQ(Finishes, 0);
    EXPECT_TRUE(qmtest::ReadFileBytes(Dir.File("a.bmp")).empty());

    // ".XIF" in capitals reads as TIFF; a PDF and a PostScript file of two pages.
    MIO->SaveToFile(Dir.File("two.tif"));
    ASSERT_FALSE(MIO->Aborting);
    std::rename(Dir.File("two.tif").c_str(), Dir.File("TWO.XIF").c_str());
    TVelbrinMView back(nullptr);
    back.GetVelbrinMIO()->LoadFromFile(Dir.File("TWO.XIF"));
    EXPECT_EQ(back.GetImageCount(), 2);
    for (const char* name : {"two.pdf", "two.ps"}) {
        MIO->SaveToFile(Dir.File(name));
        EXPECT_FALSE(MIO->Aborting) << name << ": " << MIO->AbortReason();
    }
    if (qmtest::ToolAvailable("pdfinfo")) {
        EXPECT_TRUE(std::regex_search(Output("pdfinfo " + Dir.File("two.pdf")), std::regex("Pages:\\s+2\\n")));
    }

    // A file with bad data: the frames before stay, the rest is refused; the file saved before
    // a failed save stays as it was.
    MIO->SaveToFile(Dir.File("two.gif"));
    std::vector<uint8_t> gif = qmtest::ReadFileBytes(Dir.File("two.gif"));
    gif.resize(gif.size() - 20);
    qmtest::WriteFileBytes(Dir.File("cut.gif"), gif);
    TVelbrinMView cut(nullptr);
    cut.GetVelbrinMIO()->LoadFromFile(Dir.File("cut.gif"));
    EXPECT_TRUE(cut.GetVelbrinMIO()->Aborting);
    EXPECT_EQ(cut.GetImageCount(), 1);
    EXPECT_EQ(cut.GetVelbrinMIO()->GetParamsCount(), 1);

    // Every image of an icon, and data that hold no icon.
    if (qmtest::ToolAvailable("convert")) {
        Output("convert -size 16x16 xc:red -size 32x32 xc:blue " + Dir.File("two.ico"));
        TVelbrinMView icons(nullptr);
        icons.GetVelbrinMIO()->LoadFromFile(Dir.File("two.ico"));
        EXPECT_FALSE(icons.GetVelbrinMIO()->Aborting) << icons.GetVelbrinMIO()->AbortReason();
        ASSERT_EQ(icons.GetImageCount(), 2);
        EXPECT_EQ(icons.GetImageWidth(0), 16);
        EXPECT_EQ(icons.GetImageWidth(1), 32);
        EXPECT_EQ(icons.GetVelbrinMIO()->GetParams(1)->FileType, VLFileTypeICO);
        EXPECT_EQ(icons.GetImageDelayTime(1), 100);
        icons.GetVelbrinMIO()->LoadFromFileFormat(Dir.File("two.gif"), VLFileTypeICO);
        EXPECT_TRUE(icons.GetVelbrinMIO()->Aborting);
        EXPECT_EQ(icons.GetImageCount(), 2);
    }

    // A single-image file the reader refuses: nothing is inserted and the reader's reason is kept.
    qmtest::WriteFileBytes(Dir.File("cut.jpg"), {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0});
    TVelbrinMView refused(nullptr);
    refused.GetVelbrinMIO()->LoadFromFile(Dir.File("cut.jpg"));
    EXPECT_TRUE(refused.GetVelbrinMIO()->Aborting);
    EXPECT_EQ(refused.GetImageCount(), 0);
    EXPECT_FALSE(refused.GetVelbrinMIO()->AbortReason().empty());
    EXPECT_NE(refused.GetVelbrinMIO()->AbortReason(), "the file could not be read");

    TVelbrinMView empty(nullptr);
    int emptyFinishes = 0;
    empty.GetVelbrinMIO()->OnFinishWork = [&](plat::TObject*) { ++emptyFinishes; };
    empty.GetVelbrinMIO()->SaveToFile(Dir.File("two.gif"));  // only the finish
    EXPECT_EQ(emptyFinishes, 1);
    EXPECT_EQ(qmtest::ReadFileBytes(Dir.File("two.gif")).size(), gif.size() + 20);
}

// ---------------------------------------------------------------- download

QM_THREADED_SUITE(MultiImageIODownload);

TEST(MultiImageIODownload, ContentTypesGiveCleanExtensions) {
    struct Case {
        const char* Type;
        const char* Ext;
    };
    for (const Case& c : {Case{"image/jpeg", "jpeg"}, Case{"image/JPEG; charset=binary", "jpeg"},
                          Case{"text/html; charset=UTF-8", "html"}, Case{"image/svg+xml", "svg+xml"},
                          Case{"image/x-../../etc", "x-....etc"}, Case{"nothing", ""}, Case{"", ""}})
        EXPECT_EQ(VLContentTypeExtension(c.Type), c.Ext) << c.Type;
}

TEST_F(MultiImageIO, ThreePicturesFromALoopbackServerOneOfThemMissing) {
    // An animation of two frames, a JPEG, and a page the server does not have.
    TFrames frames;
    Fill(2, 16, 12, frames);
    MIO->SaveToFile(Dir.File("anim.gif"));
    View.Clear();
    TVelbrinIO single(nullptr);
    Pattern(*single.GetVLBitmap(), 24, 16, 3);
    single.SaveToFile(Dir.File("photo.jpg"));
    ASSERT_FALSE(single.AbortRequested);
    const std::vector<uint8_t> gif = qmtest::ReadFileBytes(Dir.File("anim.gif"));
    const std::vector<uint8_t> jpeg = qmtest::ReadFileBytes(Dir.File("photo.jpg"));

    qmtest::LoopbackHttpServer server([&](const qmtest::HttpRequestHead& R, int S) {
        auto Send = [&](const std::string& Status, const std::string& Type, const std::vector<uint8_t>& Body) {
            qmtest::LoopbackHttpServer::SendAll(S, "HTTP/1.1 " + Status + "\r\nContent-Type: " + Type +
                                                       "\r\nContent-Length: " + std::to_string(Body.size()) +
                                                       "\r\nConnection: close\r\n\r\n");
            qmtest::LoopbackHttpServer::SendAll(S, Body.data(), Body.size());
        };
        if (R.RequestLine.find("/anim.gif") != std::string::npos) return Send("200 OK", "image/gif", gif);
        if (R.RequestLine.find("/photo") != std::string::npos)
            return Send("200 OK", "image/jpeg; charset=binary", jpeg);
        const std::string page = "<html><body>Not Found</body></html>";
        Send("404 Not Found", "text/html; charset=UTF-8", std::vector<uint8_t>(page.begin(), page.end()));
    });

    // The temporary file of the JPEG goes into a folder of the test's own and is deleted.
    qmtest::TempDir temp;
    const std::string savedTemp = DefTEMPPATH;
    DefTEMPPATH = temp.Path() + "/";
    Finishes = 0;
    std::vector<int> progress;
    MIO->OnProgress = [&](plat::TObject*, int P) { progress.push_back(P); };

    MIO->LoadFromURL(server.Url("/anim.gif"));
    EXPECT_FALSE(MIO->Aborting) << MIO->AbortReason();
    MIO->LoadFromURL(server.Url("/missing.gif"));
    EXPECT_TRUE(MIO->Aborting);
    EXPECT_NE(MIO->AbortReason().find("404"), std::string::npos) << MIO->AbortReason();
    MIO->LoadFromURL(server.Url("/photo"));
    EXPECT_FALSE(MIO->Aborting) << MIO->AbortReason();
    DefTEMPPATH = savedTemp;

    ASSERT_EQ(View.GetImageCount(), 3);
    EXPECT_EQ(MIO->GetParamsCount(), 3);
    EXPECT_EQ(DifferingPixels(View, 0, *frames[0]), 0);
    EXPECT_EQ(DifferingPixels(View, 1, *frames[1]), 0);
    TVelbrinIO direct(nullptr);
    direct.LoadFromFile(Dir.File("photo.jpg"));
    EXPECT_EQ(DifferingPixels(View, 2, *direct.GetVLBitmap()), 0);
    EXPECT_EQ(MIO->GetParams(2)->FileType, VLFileTypeJPEG);
    EXPECT_EQ(View.GetImageFileName(2), "");  // not the deleted temporary file
    EXPECT_EQ(Finishes, 3);
    EXPECT_FALSE(progress.empty());
    DIR* d = opendir(temp.Path().c_str());
    ASSERT_NE(d, nullptr);
    int left = 0;
    while (dirent* e = readdir(d)) left += e->d_name[0] != '.';
    closedir(d);
    EXPECT_EQ(left, 0);

    // The prefix in capitals is a URL; a host without a path asks for nothing and only finishes.
    MIO->LoadFromFile("HTTP://127.0.0.1:" + std::to_string(server.Port()) + "/anim.gif");
    EXPECT_FALSE(MIO->Aborting);
    EXPECT_EQ(View.GetImageCount(), 5);
    MIO->LoadFromURL("http://127.0.0.1:" + std::to_string(server.Port()));
    EXPECT_FALSE(MIO->Aborting);
    EXPECT_EQ(View.GetImageCount(), 5);
    EXPECT_EQ(Finishes, 5);

    // A stop from the progress handler drops the data with no finish.
    MIO->OnProgress = [&](plat::TObject*, int) { MIO->Aborting = true; };
    MIO->LoadFromURL(server.Url("/anim.gif"));
    EXPECT_TRUE(MIO->Aborting);
    EXPECT_EQ(View.GetImageCount(), 5);
    EXPECT_EQ(Finishes, 5);
}

// ---------------------------------------------------------------- acquisition

TEST_F(MultiImageIO, ABatchOfScannedPagesGoesInAtTheSelection) {
    twaintest::FreshTestDevices();
    REQUIRE_TOOL("scanimage");
    View.AppendImage();
    View.AppendImage();
    View.SetSelectedItemNU(1);
    TVLTWainParams& p = MIO->TWainParams();
    p.ShowSourceDialog = false;
    ASSERT_TRUE(p.SelectSourceByName("test:0"));
    p.PixelType().SetCurrentValue(plat::twain::TWPT_RGB);
    p.BitDepth().SetCurrentValue(24);
    p.XResolution().SetCurrentValue(25);
    p.YResolution().SetCurrentValue(25);
    p.SetFeederEnabled(true);
    ASSERT_TRUE(p.Update());

    // The feeder of the test device holds ten pages; the user stops it after the third.
    int offered = 0;
    MIO->OnAcquireBitmap = [&](plat::TObject*, TVLBitmap*, bool&) {
        if (++offered == 3) MIO->Aborting = true;
    };
    MIO->Acquire(vlaTWain);
    EXPECT_EQ(offered, 3);
    ASSERT_EQ(View.GetImageCount(), 5);
    EXPECT_EQ(MIO->GetParamsCount(), 5);
    EXPECT_EQ(View.SelectedImage(), 1);

    twaintest::TPnm scan;
    ASSERT_TRUE(twaintest::Scanimage("--mode Color --depth 8 --resolution 25", scan));
    TVLBitmap want;
    want.Allocate(scan.W, scan.H, vl24RGB);
    for (int y = 0; y < scan.H; ++y)
        for (int x = 0; x < scan.W; ++x) {
            TRGB c;
            c.r = uint8_t(scan.At(x, y, 0));
            c.g = uint8_t(scan.At(x, y, 1));
            c.b = uint8_t(scan.At(x, y, 2));
            want.SetPixels_vl24RGB(x, y, c);
        }
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(DifferingPixels(View, i, want), 0) << "page " << i;
        EXPECT_EQ(MIO->GetParams(i)->DpiX, 25);
        EXPECT_EQ(View.GetImageDelayTime(i), 100);
    }
    EXPECT_FALSE(View.HasStoredPicture(0));
    EXPECT_FALSE(View.HasStoredPicture(4));

    // Pages a handler takes never reach the view.
    MIO->OnAcquireBitmap = [&](plat::TObject*, TVLBitmap*, bool& Handled) {
        Handled = true;
        if (++offered == 5) MIO->Aborting = true;
    };
    MIO->Acquire(vlaTWain);
    EXPECT_EQ(View.GetImageCount(), 5);
    EXPECT_EQ(MIO->GetParams(3)->DpiX, 25);

    // A modeless acquisition: pages arrive while the host hands the source its messages, at the
    // selection; meanwhile a modal one does nothing. A view that goes ends it.
    MIO->OnAcquireBitmap = nullptr;
    View.SetSelectedItemNU(0);
    ASSERT_TRUE(MIO->AcquireOpen());
    EXPECT_FALSE(MIO->AcquireOpen());
    EXPECT_TRUE(MIO->Acquire(vlaTWain));
    MIO->AcquireProcessMessages(2000);
    MIO->AcquireClose();
    ASSERT_GT(View.GetImageCount(), 5);
    EXPECT_EQ(MIO->GetParamsCount(), View.GetImageCount());
    EXPECT_EQ(DifferingPixels(View, 0, want), 0);
    EXPECT_EQ(MIO->GetParams(0)->DpiX, 25);
    EXPECT_FALSE(View.HasStoredPicture(View.GetImageCount() - 5));  // the image selected before

    TVelbrinMIO detached(nullptr);
    EXPECT_FALSE(detached.AcquireOpen());
    {
        TVelbrinMView shortLived(nullptr);
        detached.SetAttachedMView(&shortLived);
        detached.TWainParams().ShowSourceDialog = false;
        ASSERT_TRUE(detached.TWainParams().SelectSourceByName("test:0"));
        ASSERT_TRUE(detached.AcquireOpen());
    }
    EXPECT_EQ(detached.AttachedMView(), nullptr);
    EXPECT_FALSE(detached.AcquireOpen());  // no view: nothing to open, and nothing open
}

// The same batch through the picture-device interface: the feeder is chosen by the component.
TEST_F(MultiImageIO, ABatchFromThePictureDeviceInterface) {
    twaintest::FreshTestDevices();
    wiatest::UseTestDevices();
    REQUIRE_TOOL("scanimage");
    View.AppendImage();
    TVLWia* wia = MIO->GetWIAParams();
    ASSERT_GE(wiatest::DeviceIndex(*wia, "sane:test:0"), 0);
    ASSERT_TRUE(wia->ConnectTo(wiatest::DeviceIndex(*wia, "sane:test:0")));
    ASSERT_TRUE(wia->SetItemProperty(plat::wia::WIA_IPA_DATATYPE, plat::wia::DataColor, nullptr));
    ASSERT_TRUE(wia->SetItemProperty(plat::wia::WIA_IPS_XRES, 25, nullptr));
    int offered = 0;
    MIO->OnAcquireBitmap = [&](plat::TObject*, TVLBitmap*, bool&) {
        if (++offered == 3) MIO->Aborting = true;
    };
    MIO->Acquire(vlaWIA);
    EXPECT_EQ(offered, 3);
    ASSERT_EQ(View.GetImageCount(), 4);
    EXPECT_EQ(MIO->GetParamsCount(), 4);
    twaintest::TPnm scan;
    ASSERT_TRUE(twaintest::Scanimage("--mode Color --depth 8 --resolution 25", scan));
    for (int i = 0; i < 3; ++i) {  // before the image appended (and selected) first
        SCOPED_TRACE(i);
        EXPECT_EQ(View.GetImageWidth(i), scan.W);
        EXPECT_EQ(View.GetImageHeight(i), scan.H);
        EXPECT_EQ(MIO->GetParams(i)->DpiX, 25);
    }
    EXPECT_FALSE(View.HasStoredPicture(3));
    EXPECT_EQ(wia->GetDeviceProperty(plat::wia::WIA_DPS_DOCUMENT_HANDLING_SELECT),
              TVLVariant(plat::wia::DocumentFeeder));
}

// ---------------------------------------------------------------- dialogs

// The save-parameters dialog as a stand-in that records what it was given and answers Accept.
struct FakePreviews : TVLIOPreviewsDialog {
    static inline TIOParamsVals* Edited = nullptr;
    static inline int32_t PageHeight = 0, FormHeight = 0, Shown = 0;
    static inline bool Accept = false;
    int32_t PixelsPerInch() override { return 96; }
    void SetApplyButtonVisible(bool) override {}
    void SetPageControlHeight(int32_t H) override { PageHeight = H; }
    void SetHeight(int32_t H) override { FormHeight = H; }
    void SetLanguage(TMsgLanguage) override {}
    void SetFont(const plat::TLogFont&) override {}
    void SetSourceBitmap(TVLBitmap*) override {}
    void BlankResult() override {}
    bool SetPreviewParams(TPreviewParams) override { return true; }
    bool ShowModal() override {
        ++Shown;
        Edited = EditedParams;
        EditedParams->JPEG_Quality = 42;  // the user's choice, kept by an OK or an Apply
        return Accept;
    }
};

TEST_F(MultiImageIO, DialogGlue) {
    // Without dialog layers every dialog is refused with a reason.
    const TVLFileDialogRunner savedRunner = VLRunFileDialog;
    const TVLIOPreviewsDialogMaker savedMaker = VLCreateIOPreviewsDialog;
    const TVLMPrintPreviewDialogMaker savedPrint = VLCreateMPrintPreviewDialog;
    VLRunFileDialog = nullptr;
    VLCreateIOPreviewsDialog = nullptr;
    VLCreateMPrintPreviewDialog = nullptr;
    EXPECT_THROW(MIO->ExecuteOpenDialog("/", "x.gif", true, 1, ""), plat::EInvalidOperation);
    EXPECT_THROW(MIO->ExecuteSaveDialog("/", "x.gif", true, 1, ""), plat::EInvalidOperation);
    EXPECT_THROW(MIO->DoPrintPreviewDialog("job", false, "Print"), plat::EInvalidOperation);
    EXPECT_FALSE(MIO->DoPreviews(0, {}));  // an empty view: nothing to show, so no dialog asked for

    VLCreateIOPreviewsDialog = [](TVelbrinIO*) { return std::make_unique<FakePreviews>(); };
    TFrames frames;
    Fill(3, 8, 8, frames);
    View.DeselectNU();
    // A negative index edits image 0's record and copies its options to all, also on cancel.
    FakePreviews::Accept = false;
    EXPECT_FALSE(MIO->DoPreviews(-1, {}));
    EXPECT_EQ(FakePreviews::Edited, MIO->GetParams(0));
    EXPECT_EQ(View.SelectedImage(), 0);
    EXPECT_EQ(FakePreviews::PageHeight, 122);
    EXPECT_EQ(FakePreviews::FormHeight, 330);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(MIO->GetParams(i)->JPEG_Quality, 42);
    FakePreviews::Accept = true;
    MIO->GetParams(2)->JPEG_Quality = 7;
    EXPECT_TRUE(MIO->DoPreviews(2, {}));
    EXPECT_EQ(FakePreviews::Edited, MIO->GetParams(2));
    // A handler that replaces the dialog.
    const int shown = FakePreviews::Shown;
    MIO->OnDoPreviews = [](plat::TObject*, bool& Handled) { Handled = true; };
    EXPECT_TRUE(MIO->DoPreviews(1, {}));
    EXPECT_EQ(FakePreviews::Shown, shown);
    MIO->OnDoPreviews = nullptr;

    // The save dialog is run with the component's settings; its Advanced button reaches the
    // save-parameters dialog on every record.
    MIO->AutoAdjustDPI = true;
    TVLFileDialogRequest asked;
    VLRunFileDialog = [&](TVelbrinIO& IO, const TVLFileDialogRequest& R) {
        asked = R;
        EXPECT_TRUE(IO.AutoAdjustDPI());
        IO.Params().FileType = VLFileTypeTIFF;
        EXPECT_TRUE(IO.DoPreviews({}));
        return std::string(R.Save ? "/chosen/out.tif" : "/chosen/in.gif");
    };
    EXPECT_EQ(MIO->ExecuteSaveDialog("/start", "out", false, 3, "Extra|*.x"), "/chosen/out.tif");
    EXPECT_TRUE(asked.Save);
    EXPECT_EQ(asked.InitialDir, "/start");
    EXPECT_EQ(asked.FilterIndex, 3);
    EXPECT_EQ(asked.ExtraFilter, "Extra|*.x");
    EXPECT_EQ(MIO->GetParams(0)->FileType, VLFileTypeTIFF);
    EXPECT_EQ(FakePreviews::Edited, MIO->GetParams(0));
    EXPECT_EQ(MIO->ExecuteOpenDialog("/", "", true, 1, ""), "/chosen/in.gif");
    EXPECT_FALSE(asked.Save);

    // The print dialog through its hook.
    VLCreateMPrintPreviewDialog = [](TVelbrinMIO*) {
        struct Fake : TVLMPrintPreviewDialog {
            void SetLanguage(TMsgLanguage) override {}
            void SetFont(const plat::TLogFont&) override {}
            void SetCaption(const std::string& C) override { EXPECT_EQ(C, "Print"); }
            bool ShowModal() override { return TaskName == "job" && PrintAnnotations; }
        };
        return std::make_unique<Fake>();
    };
    MIO->ResetPrinterOnPreview = false;
    EXPECT_TRUE(MIO->DoPrintPreviewDialog("job", true, "Print"));
    VLCreateMPrintPreviewDialog = savedPrint;
    VLRunFileDialog = savedRunner;
    VLCreateIOPreviewsDialog = savedMaker;
}

}  // namespace

namespace {

// ---------------------------------------------------------------- hostile files

// The component reads through the library's own readers only; each hostile file of the formats it
// reads frame by frame must end in a view whose list and records agree, every image holding a
// picture, without an exception and without the peak memory growing far.
TEST(MultiImageIOHostile, DamagedMultiFrameFilesLeaveAConsistentView) {
    struct Folder {
        const char* Name;
        int32_t FileType;
    };
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    int files = 0;
    for (const Folder& f : {Folder{"gif", VLFileTypeGIF}, Folder{"tiff", VLFileTypeTIFF}, Folder{"ico", VLFileTypeICO},
                            Folder{"dcx", VLFileTypeDCX}, Folder{"avi", VLFileTypeAVI}}) {
        const std::string folder = qmtest::TestDataPath(std::string("hostile/") + f.Name);
        DIR* d = opendir(folder.c_str());
        ASSERT_NE(d, nullptr) << folder;
        std::vector<std::string> names;
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.' && std::string(e->d_name).find("slow") == std::string::npos)
                names.emplace_back(e->d_name);
        closedir(d);
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            ++files;
            TVelbrinMView view(nullptr);
            TVelbrinMIO* mio = view.GetVelbrinMIO();
            std::string path = folder;
            path += "/";
            path += name;
            EXPECT_NO_THROW(mio->LoadFromFileFormat(path, f.FileType));
            EXPECT_EQ(mio->GetParamsCount(), view.GetImageCount());
            for (int32_t i = 0; i < view.GetImageCount(); ++i) EXPECT_TRUE(view.HasStoredPicture(i)) << i;
        }
    }
    EXPECT_GT(files, 20);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // Under AddressSanitizer freed memory stays resident in its quarantine (256 MB by default) and
    // every allocation is touched: a decoder's buffers for a stream's declared size (8192 square),
    // freed at once and never resident in a plain build, count towards the peak there.
#if defined(__SANITIZE_ADDRESS__)
    constexpr int64_t kQuarantine = int64_t(256) << 20;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    constexpr int64_t kQuarantine = int64_t(256) << 20;
#else
    constexpr int64_t kQuarantine = 0;
#endif
#else
    constexpr int64_t kQuarantine = 0;
#endif
    EXPECT_LT(int64_t(after.ru_maxrss - before.ru_maxrss) * 1024, (int64_t(256) << 20) + kQuarantine);
}

}  // namespace
