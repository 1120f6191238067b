// The table of container kinds: a video file is opened by the kind its first bytes name, whatever
// its name says, and a file of a kind refused says why.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/formats/avi/avifile.h"
#include "imaging/formats/avi/aviframesource.h"
#include "imaging/formats/flv/flvframesource.h"
#include "imaging/formats/media/framesource.h"
#include "imaging/formats/media/mediaframesource.h"
#include "imaging/formats/mp4/mp4framesource.h"
#include "platform/gdi/dib.h"
#include "tests/support/testsupport.h"

namespace velbrin {
namespace {

using qmtest::TempDir;

// The bytes of a string literal, without the terminating zero the literal adds.
template <size_t N>
std::vector<uint8_t> Bytes(const char (&Text)[N]) {
    return std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(Text), reinterpret_cast<const uint8_t*>(Text) + N - 1);
}

struct HeadCase {
    const char* Name;
    std::vector<uint8_t> Head;
    const char* Kind;
};

// The case's name in the test's listing, not its bytes.
void PrintTo(const HeadCase& c, std::ostream* os) { *os << c.Name; }

class FrameSourceKinds : public ::testing::TestWithParam<HeadCase> {};

TEST_P(FrameSourceKinds, AreChosenByTheFirstBytes) {
    const HeadCase& c = GetParam();
    EXPECT_STREQ(VLFrameSourceKindOf(c.Head.data(), c.Head.size()).Name, c.Kind);
}

INSTANTIATE_TEST_SUITE_P(
    Heads, FrameSourceKinds,
    ::testing::Values(HeadCase{"avi", Bytes("RIFF\x10\0\0\0AVI LIST"), "AVI"},
                      HeadCase{"avi_extended_form", Bytes("RIFF\x10\0\0\0AVIXLIST"), "media framework"},
                      HeadCase{"wave", Bytes("RIFF\x10\0\0\0WAVEfmt "), "media framework"},
                      HeadCase{"mp4",
                               Bytes("\0\0\0\x20"
                                     "ftypisom\0\0\x02\0"),
                               "MP4"},
                      HeadCase{"quicktime_movie_first", Bytes("\0\0\x10\0moov\0\0\0\x6cmvhd"), "MP4"},
                      HeadCase{"quicktime_wide_first", Bytes("\0\0\0\x08wide\0\0\0\x08mdat"), "MP4"},
                      HeadCase{"matroska", Bytes("\x1a\x45\xdf\xa3\x9f\x42\x86\x81\x01\x42\xf7\x81\x01\x42\xf2\x81"),
                               "media framework"},
                      HeadCase{"flv", Bytes("FLV\x01\x05\0\0\0\x09\0\0\0\0\x12\0\0"), "FLV"},
                      HeadCase{"flv_header_size_below_9", Bytes("FLV\x01\x05\0\0\0\x08\0\0\0\0"), "media framework"},
                      HeadCase{"flv_version_2", Bytes("FLV\x02\x05\0\0\0\x09\0\0\0\0"), "media framework"},
                      HeadCase{"riff_cut_short", Bytes("RIFF\x10\0\0\0AV"), "media framework"},
                      HeadCase{"box_cut_short",
                               Bytes("\0\0\0\x20"
                                     "fty"),
                               "media framework"},
                      HeadCase{"gif", Bytes("GIF89a\x02\0\x02\0\0\0\0,\0\0"), "GIF"},
                      HeadCase{"gif_header_alone", Bytes("GIF87a"), "GIF"},
                      HeadCase{"gif_without_its_version", Bytes("GIF8"), "media framework"},
                      HeadCase{"empty", {}, "media framework"}),
    [](const ::testing::TestParamInfo<HeadCase>& I) { return std::string(I.param.Name); });

// Frames 4 x 2 pixels of 24 bits, each of its own grey, written as an AVI file named FileName.
void WriteAVI(const std::string& FileName, int Frames) {
    TVLAVIStreamInfo info;
    info.fccHandler = VLAVIFourCC("DIB ");
    info.dwScale = 1;
    info.dwRate = 25;
    TVLAVIWriter writer(FileName, info);
    plat::TBitmapInfo format;
    format.bmiHeader.biWidth = 4;
    format.bmiHeader.biHeight = 2;
    format.bmiHeader.biBitCount = 24;
    format.bmiHeader.biSizeImage = 24;
    writer.SetFormat(format);
    for (int k = 0; k < Frames; ++k) {
        const std::vector<uint8_t> rows(24, uint8_t(40 * (k + 1)));
        writer.WriteFrame(rows.data(), uint32_t(rows.size()), VLAVIIF_KEYFRAME);
    }
    writer.Close();
}

TEST(FrameSources, AnAVIFileNamedAsAnotherIsReadAsAnAVIFile) {
    TempDir dir;
    const std::string file = dir.File("clip.mp4");
    WriteAVI(file, 3);
    std::string why;
    std::unique_ptr<TVLFrameSource> frames = VLOpenFrameSource(file, why);
    ASSERT_NE(frames, nullptr) << why;
    EXPECT_NE(dynamic_cast<TVLAVIFrameSource*>(frames.get()), nullptr);
    EXPECT_EQ(frames->FrameCount(), 3);
    EXPECT_EQ(frames->Width(), 4);
    EXPECT_EQ(frames->Height(), 2);
    EXPECT_DOUBLE_EQ(frames->FrameDuration(), 40.0);
    TVLBitmap picture;
    ASSERT_TRUE(frames->ReadFrame(2, picture, why)) << why;
    EXPECT_EQ(picture.GetScanLine(1)[0], 120);
    // Past the last frame: refused, the picture read before kept.
    EXPECT_FALSE(frames->ReadFrame(3, picture, why));
    EXPECT_NE(why.find("frame index 3 out of range"), std::string::npos) << why;
    EXPECT_EQ(picture.GetWidth(), 4);
}

TEST(FrameSources, AnMP4FileNamedAsAnAVIFileIsReadByItsSampleTable) {
    REQUIRE_TOOL("ffmpeg");
    TempDir dir;
    const std::string file = dir.File("clip.avi");
    ASSERT_EQ(qmtest::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -frames:v 6 "
                                 "-c:v mjpeg -f mp4 '" +
                                 file + "'"),
              0);
    std::string why;
    std::unique_ptr<TVLFrameSource> frames = VLOpenFrameSource(file, why);
    ASSERT_NE(frames, nullptr) << why;
    EXPECT_NE(dynamic_cast<TVLMP4FrameSource*>(frames.get()), nullptr);
    EXPECT_EQ(frames->FrameCount(), 6);
    TVLBitmap picture;
    ASSERT_TRUE(frames->ReadFrame(5, picture, why)) << why;
    EXPECT_EQ(picture.GetWidth(), 64);
    EXPECT_EQ(picture.GetHeight(), 48);
}

TEST(FrameSources, AnFLVFileNamedAsAnotherIsReadByItsTags) {
    REQUIRE_TOOL("ffmpeg");
    TempDir dir;
    const std::string file = dir.File("clip.mp4");
    ASSERT_EQ(qmtest::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -frames:v 6 "
                                 "-c:v flashsv -f flv '" +
                                 file + "'"),
              0);
    std::string why;
    std::unique_ptr<TVLFrameSource> frames = VLOpenFrameSource(file, why);
    ASSERT_NE(frames, nullptr) << why;
    EXPECT_NE(dynamic_cast<TVLFLVFrameSource*>(frames.get()), nullptr);
    EXPECT_EQ(frames->FrameCount(), 6);
    EXPECT_DOUBLE_EQ(frames->FrameDuration(), 40.0);
    TVLBitmap picture;
    ASSERT_TRUE(frames->ReadFrame(5, picture, why)) << why;
    EXPECT_EQ(picture.GetWidth(), 64);
    EXPECT_EQ(picture.GetHeight(), 48);
}

// An FLV file of a codec its walk does not read (MPEG-4 Visual, which ffmpeg writes only when told
// to) is left to the framework whole: it answers as the framework does.
TEST(FrameSources, AnFLVFileOfACodecTheWalkDoesNotReadIsTheFrameworks) {
    REQUIRE_TOOL("ffmpeg");
    TempDir dir;
    const std::string file = dir.File("clip.flv");
    ASSERT_EQ(qmtest::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -frames:v 6 "
                                 "-c:v mpeg4 -strict -1 '" +
                                 file + "'"),
              0);
    std::string why, theirs;
    std::unique_ptr<TVLFrameSource> frames = VLOpenFrameSource(file, why);
    std::unique_ptr<TVLFrameSource> framework = VLOpenMediaFrames(file, theirs);
    EXPECT_EQ(frames == nullptr, framework == nullptr);
    EXPECT_EQ(why, theirs);
    if (frames) {
        EXPECT_NE(dynamic_cast<TVLMediaFrameSource*>(frames.get()), nullptr);
        EXPECT_EQ(frames->FrameCount(), framework->FrameCount());
    }
}

// An AVI file whose codec neither the library nor the media framework knows is refused with a
// reason that names the codec: the framework's RIFF library maps no format to it.
TEST(FrameSources, AnAVIFileOfACodecNoneKnowsIsRefusedNamingTheCodec) {
    TempDir dir;
    const std::string file = dir.File("clip.avi");
    TVLAVIStreamInfo info;
    info.fccHandler = VLAVIFourCC("QZX9");
    info.dwScale = 1;
    info.dwRate = 25;
    TVLAVIWriter writer(file, info);
    plat::TBitmapInfo format;
    format.bmiHeader.biWidth = 16;
    format.bmiHeader.biHeight = 16;
    format.bmiHeader.biBitCount = 24;
    format.bmiHeader.biCompression = VLAVIFourCC("QZX9");
    writer.SetFormat(format);
    const std::vector<uint8_t> data(100, 0x55);
    for (int k = 0; k < 2; ++k) writer.WriteFrame(data.data(), uint32_t(data.size()), VLAVIIF_KEYFRAME);
    writer.Close();
    std::string why;
    EXPECT_EQ(VLOpenFrameSource(file, why), nullptr);
    EXPECT_NE(why.find("\"QZX9\""), std::string::npos) << why;
}

struct RefusalCase {
    const char* Name;
    std::vector<uint8_t> Data;
    const char* Reason;  // a part of the reason; empty: any reason
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.Name; }

class FrameSourceRefusals : public ::testing::TestWithParam<RefusalCase> {};

// A file of a kind the table knows is refused by that kind's reader, with its reason (it is not
// handed on); a file of no kind the framework plays, with the framework's.
TEST_P(FrameSourceRefusals, SayWhy) {
    const RefusalCase& c = GetParam();
    TempDir dir;
    const std::string file = dir.File("clip.avi");
    qmtest::WriteFileBytes(file, c.Data);
    std::string why;
    EXPECT_EQ(VLOpenFrameSource(file, why), nullptr);
    EXPECT_FALSE(why.empty());
    EXPECT_NE(why.find(c.Reason), std::string::npos) << why;
}

INSTANTIATE_TEST_SUITE_P(Files, FrameSourceRefusals,
                         ::testing::Values(RefusalCase{"text", Bytes("no video at all, only words"), ""},
                                           // An MP4 whose movie box runs past the end of the file.
                                           RefusalCase{"mp4_movie_past_the_end",
                                                       Bytes("\0\0\0\x10"
                                                             "ftypisom\0\0\x02\0"
                                                             "\0\0\x10\0moov\0\0\0\0"),
                                                       "the movie box is longer than the file"},
                                           // GIF files, cut after their header or whole, are pictures: refused
                                           // at once, never handed to the framework (whose demultiplexer spins
                                           // over them until stopped).
                                           RefusalCase{"gif_header_alone", Bytes("GIF89a"),
                                                       "GIF picture cut short: it ends inside its header (6 of"},
                                           RefusalCase{"gif", Bytes("GIF89a\x02\0\x02\0\0\0\0,\0\0\0\0\x02\0\x02"),
                                                       "the file is a GIF picture"},
                                           // An AVI form that holds no header list.
                                           RefusalCase{"avi_without_headers", Bytes("RIFF\x0c\0\0\0AVI JUNK\0\0\0\0"),
                                                       "AVI file: "}),
                         [](const ::testing::TestParamInfo<RefusalCase>& I) { return std::string(I.param.Name); });

}  // namespace
}  // namespace velbrin
