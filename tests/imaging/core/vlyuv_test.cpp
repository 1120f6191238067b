#include "imaging/core/vlyuv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "tests/imaging/core/dibtestsupport.h"

namespace velbrin {
namespace {

using namespace dibtest;

// Colours of known samples. K, W and R are the worked examples (16,128,128), (235,128,128) and
// (81,90,240); D = (16,90,240) and P = (235,90,240) were computed with python3 from the formula.
constexpr Rgb K{0, 0, 0}, W{255, 255, 255}, R{254, 0, 0}, D{179, 0, 0}, P{255, 179, 178};

TEST(YUV2RGB, GivesTheKnownColoursLimitedTo0To255) {
    struct Case {
        int Y, U, V;
        Rgb Want;
    };
    const Case cases[] = {
        {16, 128, 128, K},         {235, 128, 128, W}, {81, 90, 240, R},
        {16, 90, 240, D},          {235, 90, 240, P},  {81, 240, 90, Rgb{15, 63, 255}},  // U and V exchanged: a blue
        {0, 0, 0, Rgb{0, 135, 0}},  // green -18.624 + 104.064 + 50.048 (python3)
    };
    for (const Case& c : cases) {
        TRGB got{1, 2, 3};
        YUV2RGB(c.Y, c.U, c.V, got);
        EXPECT_EQ((Rgb{got.r, got.g, got.b}), c.Want) << c.Y << " " << c.U << " " << c.V;
    }
}

// A little-endian 32-bit "CLJR" word of four 5-bit luma and two 6-bit chroma samples.
Bytes Cljr(uint32_t Y0, uint32_t Y1, uint32_t Y2, uint32_t Y3, uint32_t U, uint32_t V) {
    Bytes b;
    PutLE(b, V | (U << 6) | (Y0 << 12) | (Y1 << 17) | (Y2 << 22) | (Y3 << 27), 4);
    return b;
}
Bytes Cat(std::initializer_list<Bytes> Parts) {
    Bytes out;
    for (const Bytes& p : Parts) Append(out, p);
    return out;
}

// CLJR colours, computed with python3: luma 5 bits widened by repetition (31 -> 255, 10 -> 82),
// chroma 6 bits shifted by 2 (22 -> 88, 60 -> 240).
constexpr Rgb C10{255, 1, 0}, C31{255, 203, 197}, C0{160, 0, 0};

struct FrameCase {
    std::string Name;
    uint32_t FourCC;
    TVLVideoCopier Copier;
    int32_t Width, Height;
    Bytes Data;
    Rows Want;  // bitmap rows from the top when the frame is copied top-down
};

std::ostream& operator<<(std::ostream& os, const FrameCase& c) { return os << c.Name; }

// The samples are laid out as the frames store them.
// clang-format off
const FrameCase kFrames[] = {
    // 6 pixels: one whole group of 4 and a half-used one; the second group's last two pixels drop.
    {"IYU1", VLFourCC("IYU1"), _CopyIYU1ToBitmap, 6, 2,
     {90, 16, 235, 240, 81, 81, 128, 235, 16, 128, 235, 235,   //
      128, 235, 235, 128, 16, 16, 90, 81, 16, 240, 235, 235},
     {{D, P, R, R, W, K}, {W, W, K, K, R, D}}},
    // Width 2 uses 6 bytes per row.
    {"IYU2", VLFourCC("IYU2"), _CopyIYU2ToBitmap, 2, 2,
     {90, 81, 240, 128, 235, 128,   //
      128, 16, 128, 90, 235, 240},
     {{R, W}, {K, P}}},
    {"UYVY", VLFourCC("UYVY"), _CopyUYVYToBitmap, 3, 2,
     {90, 16, 240, 235, 128, 235, 128, 16,   //
      128, 16, 128, 16, 90, 81, 240, 81},
     {{D, P, W}, {K, K, R}}},
    {"YUY2", VLFourCC("YUY2"), _CopyYUY2ToBitmap, 3, 2,
     {16, 90, 235, 240, 235, 128, 16, 128,   //
      16, 128, 16, 128, 81, 90, 81, 240},
     {{D, P, W}, {K, K, R}}},
    {"YVYU", VLFourCC("YVYU"), _CopyYVYUToBitmap, 3, 2,
     {16, 240, 235, 90, 235, 128, 16, 128,   //
      16, 128, 16, 128, 81, 240, 81, 90},
     {{D, P, W}, {K, K, R}}},
    // Y2 and Y3 come after U4 and V4 but take U0 and V0; the second group gives one pixel.
    {"Y41P", VLFourCC("Y41P"), _CopyY41PToBitmap, 9, 2,
     {90, 16, 240, 235, 128, 81, 128, 16, 235, 16, 235, 235,      //
      128, 16, 128, 235, 90, 235, 240, 235, 235, 235, 235, 235,   //
      128, 235, 128, 16, 90, 235, 240, 16, 81, 16, 235, 81,       //
      90, 235, 240, 16, 128, 16, 128, 16, 16, 16, 16, 16},
     {{D, P, R, D, W, K, W, W, K}, {W, K, W, K, R, D, P, R, P}}},
    {"Y211", VLFourCC("Y211"), _CopyY211ToBitmap, 6, 2,
     {16, 90, 235, 240, 235, 128, 16, 128,   //
      81, 90, 81, 240, 16, 128, 235, 128},
     {{D, D, P, P, W, W}, {R, R, R, R, K, K}}},
    {"CLJR", VLFourCC("CLJR"), _CopyCLJRToBitmap, 5, 2,
     Cat({Cljr(31, 0, 31, 0, 32, 32), Cljr(10, 31, 0, 10, 22, 60),   //
          Cljr(10, 31, 0, 10, 22, 60), Cljr(31, 0, 0, 0, 32, 32)}),
     {{W, K, W, K, C10}, {C10, C31, C0, C10, W}}},
    // Planar 8 x 4: one V and one U row of two samples, each for 4 x 4 pixels (left red, right none).
    {"YVU9", VLFourCC("YVU9"), _CopyYVU9ToBitmap, 8, 4,
     {16, 235, 81, 81, 235, 16, 235, 16,   81, 81, 81, 81, 16, 16, 16, 16,   //
      235, 235, 16, 16, 235, 235, 235, 235, 16, 16, 16, 16, 235, 235, 235, 235,   //
      240, 128, 90, 128},
     {{D, P, R, R, W, K, W, K}, {R, R, R, R, K, K, K, K}, {P, P, D, D, W, W, W, W}, {D, D, D, D, W, W, W, W}}},
    // Planar 4 x 4 with 2 x 2 chroma: red top-left and bottom-right, none elsewhere; V before U.
    {"YV12", VLFourCC("YV12"), _CopyYV12ToBitmap, 4, 4,
     {81, 16, 235, 16, 235, 81, 16, 235, 16, 235, 81, 81, 235, 16, 235, 16,   //
      240, 128, 128, 240, 90, 128, 128, 90},
     {{R, D, W, K}, {P, R, K, W}, {K, W, R, R}, {W, K, P, D}}},
    // The same picture with U before V.
    {"I420", VLFourCC("I420"), _CopyI420ToBitmap, 4, 4,
     {81, 16, 235, 16, 235, 81, 16, 235, 16, 235, 81, 81, 235, 16, 235, 16,   //
      90, 128, 128, 90, 240, 128, 128, 240},
     {{R, D, W, K}, {P, R, K, W}, {K, W, R, R}, {W, K, P, D}}},
    // 5 x 3: the chroma planes are 3 x 2, as ffmpeg and the media framework write them; the last
    // column and the last row have chroma samples of their own.
    {"I420 odd size", VLFourCC("I420"), _CopyI420ToBitmap, 5, 3,
     {235, 235, 235, 235, 235, 235, 235, 235, 235, 235, 235, 235, 235, 235, 235,   //
      90, 128, 90, 128, 90, 128,   //
      240, 128, 240, 128, 240, 128},
     {{P, P, W, W, P}, {P, P, W, W, P}, {W, W, P, P, W}}},
    {"YV12 odd size", VLFourCC("YV12"), _CopyYV12ToBitmap, 3, 1,
     {235, 235, 235,   //
      128, 240,        //
      128, 90},
     {{W, W, P}}},
    // 3 x 3 is one partly used 4 x 4 chroma block: V, then U.
    {"YVU9 smaller than a block", VLFourCC("YVU9"), _CopyYVU9ToBitmap, 3, 3,
     {16, 235, 81, 81, 16, 235, 235, 81, 16, 240, 90},
     {{D, P, R}, {R, D, P}, {P, R, D}}},
    // 8-bit grey, full range, rows of 3 bytes without padding.
    {"Y800", VLFourCC("Y800"), _CopyY800ToBitmap, 3, 2,
     {0, 128, 255,   //
      17, 34, 51},
     {{K, Rgb{128, 128, 128}, W}, {Rgb{17, 17, 17}, Rgb{34, 34, 34}, Rgb{51, 51, 51}}}},
};
// clang-format on

class VideoFrames : public ::testing::TestWithParam<std::tuple<FrameCase, bool>> {};

TEST_P(VideoFrames, ConvertEverySampleInItsLayoutAndRowOrder) {
    const auto& [c, inFile] = GetParam();
    Storage storage(inFile);
    EXPECT_EQ(VLVideoFrameSize(c.FourCC, c.Width, c.Height), static_cast<int64_t>(c.Data.size()));
    EXPECT_EQ(VLVideoCopier(c.FourCC), c.Copier);
    for (bool topDown : {true, false}) {
        TVLBitmap bmp(c.Width, c.Height, vl24RGB);
        c.Copier(c.Data.data(), c.Data.size(), bmp, topDown);
        Rows want = c.Want;
        if (!topDown) std::reverse(want.begin(), want.end());
        EXPECT_EQ(Pixels(bmp), want) << (topDown ? "top-down" : "bottom-up");
    }
}

TEST_P(VideoFrames, RefuseAFrameOneByteShortWithoutWriting) {
    const auto& [c, inFile] = GetParam();
    Storage storage(inFile);
    TVLBitmap bmp(c.Width, c.Height, vl24RGB);
    bmp.Fill(0x123456);
    const Rows before = Pixels(bmp);
    EXPECT_THROW(c.Copier(c.Data.data(), c.Data.size() - 1, bmp, true), plat::EReadError);
    EXPECT_EQ(Pixels(bmp), before);
}

INSTANTIATE_TEST_SUITE_P(Layouts, VideoFrames, ::testing::Combine(::testing::ValuesIn(kFrames), ::testing::Bool()),
                         [](const auto& info) {
                             std::string n =
                                 std::get<0>(info.param).Name + (std::get<1>(info.param) ? "_file" : "_memory");
                             std::replace(n.begin(), n.end(), ' ', '_');
                             return n;
                         });

TEST(VideoCopier, AliasesShareALayoutAndUnknownCodesHaveNone) {
    EXPECT_EQ(VLVideoCopier(VLFourCC("UYNV")), _CopyUYVYToBitmap);
    EXPECT_EQ(VLVideoCopier(VLFourCC("cyuv")), _CopyUYVYToBitmap);
    EXPECT_EQ(VLVideoCopier(VLFourCC("YUNV")), _CopyYUY2ToBitmap);
    EXPECT_EQ(VLVideoCopier(VLFourCC("IYUV")), _CopyI420ToBitmap);
    EXPECT_EQ(VLVideoCopier(VLFourCC("Y8  ")), _CopyY800ToBitmap);
    EXPECT_EQ(VLVideoCopier(VLFourCC("GREY")), _CopyY800ToBitmap);
    EXPECT_EQ(VLVideoCopier(VLFourCC("uyvy")), nullptr);  // codes are case-sensitive
    EXPECT_EQ(VLVideoCopier(VLFourCC("MJPG")), nullptr);
    EXPECT_EQ(VLVideoFrameSize(VLFourCC("MJPG"), 4, 4), -1);
    EXPECT_EQ(VLVideoFrameSize(VLFourCC("YUY2"), -2, 4), -1);
    EXPECT_EQ(VLFourCC("YUY2"), 0x32595559u);
}

TEST(VideoCopier, LeavesABitmapOfAnotherFormatAlone) {
    TVLBitmap bmp(2, 1, vl8g);
    bmp.Fill(7);
    const Bytes frame = {128, 235, 128, 235};
    _CopyUYVYToBitmap(frame.data(), frame.size(), bmp, true);
    EXPECT_EQ(bmp.GetPixels_vl8(0, 0), 7);
    EXPECT_EQ(bmp.GetPixels_vl8(1, 0), 7);
}

}  // namespace
}  // namespace velbrin
