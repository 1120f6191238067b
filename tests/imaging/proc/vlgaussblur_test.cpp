#include "imaging/proc/vlgaussblur.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "imaging/core/vlbitmap.h"
#include "imaging/proc/velbrinproc.h"
#include "tests/imaging/proc/filterpeer.h"
#include "tests/imaging/proc/proctestsupport.h"

namespace velbrin {
namespace {

using filterpeer::Noise;
using proctest::SameImage;

TEST(GaussKernel, WeightsOfSmallRadii) {
    const TVLGaussKernel one = VLMakeGaussKernel(1.0);
    EXPECT_EQ(one.HalfWidth, 4);
    const int32_t want[] = {26145, 15858, 3538, 290, 9, 0};
    int32_t total = 0;
    for (int32_t j = 0; j <= 5; ++j) {
        EXPECT_EQ(one.Weights[size_t(100 + j)], want[j]) << j;
        EXPECT_EQ(one.Weights[size_t(100 - j)], want[j]) << -j;
    }
    for (int32_t w : one.Weights) total += w;
    EXPECT_EQ(total, 65535);
    const TVLGaussKernel tiny = VLMakeGaussKernel(0.01);
    EXPECT_EQ(tiny.HalfWidth, 1);
    EXPECT_EQ(tiny.Weights[99], 0);
    EXPECT_EQ(tiny.Weights[101], 0);
}

TEST(GaussBlur, SpotFlatImagesAndNoOps) {
    // A white pixel on black spreads into a spot symmetric about it.
    TVLBitmap spot(15, 15, vl8g);
    spot.Fill(0);
    spot.SetPixels_vl8(7, 7, 255);
    _VLGBlur(spot, 1.5, nullptr, nullptr);
    EXPECT_GT(spot.GetPixels_vl8(7, 7), spot.GetPixels_vl8(8, 7));
    EXPECT_GT(spot.GetPixels_vl8(9, 7), 0);
    for (int32_t y = 0; y < 15; ++y)
        for (int32_t x = 0; x < 15; ++x) {
            EXPECT_EQ(spot.GetPixels_vl8(x, y), spot.GetPixels_vl8(14 - x, y));
            EXPECT_EQ(spot.GetPixels_vl8(x, y), spot.GetPixels_vl8(y, x));
        }
    // Repeated line ends keep a flat white image white.
    TVLBitmap white(9, 5, vl24RGB);
    white.Fill(0xFFFFFF);
    _VLGBlur(white, 4, nullptr, nullptr);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 9; ++x) EXPECT_EQ(white.GetPixels_vl24RGB(x, y), (TRGB{255, 255, 255}));
    // Tiny and non-positive radii and other formats change nothing.
    auto noise = Noise(10, 8, vl24RGB, 3);
    for (double r : {0.01, 0.0, -2.0}) {
        TVLBitmap b;
        b.Assign(noise.get());
        _VLGBlur(b, r, nullptr, nullptr);
        EXPECT_TRUE(SameImage(b, *noise)) << r;
    }
    TVLBitmap deep(5, 5, vl16g);
    deep.Fill(1000);
    deep.SetPixels_vl16g(2, 2, 60000);
    _VLGBlur(deep, 2, nullptr, nullptr);
    EXPECT_EQ(deep.GetPixels_vl16g(2, 2), 60000);
}

// ImageMagick samples its kernel below the pixel spacing, which changes the weights of radii under
// about 2 (the small radii are checked through the kernel's own weights above).
TEST(GaussBlur, AgreesWithImageMagick) {
    REQUIRE_MAGICK();
    for (TVLPixelFormat format : {vl24RGB, vl8g})
        for (double sigma : {2.0, 2.5, 3.0, 5.0}) {
            auto src = Noise(37, 29, format, 11);
            TVLBitmap ours;
            ours.Assign(src.get());
            _VLGBlur(ours, sigma, nullptr, nullptr);
            auto im = filterpeer::Convert(*src, "-virtual-pixel edge -blur 0x" + std::to_string(sigma));
            ASSERT_TRUE(im);
            const int32_t worst = filterpeer::MaxDifference(ours, *im);
            EXPECT_GE(worst, 0);
            EXPECT_LE(worst, 2) << "sigma " << sigma << " format " << int(format);
        }
}

TEST(GaussBlur, RectangleBlursAsASeparateImage) {
    // The rectangle's edges are its lines' ends: blurring it in place equals blurring a copy.
    auto src = Noise(20, 16, vl8g, 21);
    TVLBitmap b;
    b.Assign(src.get());
    _VLGBlurRect8(b, 4, 3, 13, 11, 1.8);
    TVLBitmap box(10, 9, vl8g);
    src->CopyRectTo(box, 4, 3, 0, 0, 10, 9);
    _VLGBlur(box, 1.8, nullptr, nullptr);
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 20; ++x) {
            const bool inside = x >= 4 && x <= 13 && y >= 3 && y <= 11;
            EXPECT_EQ(b.GetPixels_vl8(x, y), inside ? box.GetPixels_vl8(x - 4, y - 3) : src->GetPixels_vl8(x, y));
        }
    // Corners outside the image are clamped; colour images are not touched.
    TVLBitmap whole;
    whole.Assign(src.get());
    _VLGBlurRect8(whole, -5, -5, 100, 100, 1.8);
    TVLBitmap full;
    full.Assign(src.get());
    _VLGBlur(full, 1.8, nullptr, nullptr);
    EXPECT_TRUE(SameImage(whole, full));
    auto colour = Noise(6, 6, vl24RGB, 2);
    TVLBitmap c;
    c.Assign(colour.get());
    _VLGBlurRect8(c, 0, 0, 5, 5, 2);
    EXPECT_TRUE(SameImage(c, *colour));
}

TEST(GaussBlur, ComponentCaptionAndFormats) {
    struct Case {
        double Radius;
        const char* Caption;
    };
    for (const Case c : {Case{2, "Blur 2"}, Case{1.5, "Blur 1.5"}}) {
        auto src = Noise(12, 10, vl8g, 8);
        TVLBitmap work;
        work.Assign(src.get());
        TVelbrinProc proc(nullptr);
        proc.SetAttachedVLBitmap(&work);
        proctest::FinishLog log(proc);
        proc.Blur(c.Radius);
        EXPECT_EQ(proc.GetUndoCaptions(0), c.Caption);
        EXPECT_EQ(work.GetPixelFormat(), vl8g);  // grey is accepted as it is
        TVLBitmap expected;
        expected.Assign(src.get());
        _VLGBlur(expected, c.Radius, nullptr, nullptr);
        EXPECT_TRUE(SameImage(work, expected));
        EXPECT_EQ(log.Finishes(), 1);
    }
}

}  // namespace
}  // namespace velbrin
