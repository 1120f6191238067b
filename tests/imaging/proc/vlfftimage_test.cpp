// The frequency-domain image: planes against the defining sum of the discrete Fourier transform
// (computed directly, element by element), and forward-and-back round trips.
#include "imaging/proc/vlfftimage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlcolorhelpers.h"
#include "imaging/core/vldefs.h"
#include "tests/imaging/proc/proctestsupport.h"

namespace velbrin {
namespace {

using proctest::MakeRGB;

// The seed alone fixes the picture, so a failing size fails again on the next run. Braces evaluate
// left to right, which keeps the order of the three draws per pixel defined.
std::unique_ptr<TVLBitmap> RandomRGB(int32_t W, int32_t H, unsigned Seed) {
    std::mt19937 rng(Seed);
    std::uniform_int_distribution<int> byte(0, 255);
    auto b = std::make_unique<TVLBitmap>();
    b->Allocate(W, H, vl24RGB);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
            b->SetPixels_vl24RGB(x, y, TRGB{uint8_t(byte(rng)), uint8_t(byte(rng)), uint8_t(byte(rng))});
    return b;
}

// The transform by its definition: the picture centred in the N x N square, divided by its
// largest sample (at least 1), sign-alternated, and summed with (1/N) e^(-2 pi i (r k + c l) / N).
std::vector<std::complex<double>> DirectDFT(TVLBitmap& B, int32_t N, int Channel) {
    // Odd margins round down: a 3 x 2 picture in a side of 4 gets ox = (4 - 3) / 2 = 0 and oy = (4
    // - 2) / 2 = 1, the offsets GreyRoundTripAndPlacement expects from the class.
    const int32_t ox = (N - B.GetWidth()) / 2, oy = (N - B.GetHeight()) / 2;
    std::vector<double> x(size_t(N * N), 0.0);
    // Starting at 1 keeps an all-black channel from dividing by zero. The maximum belongs to one
    // channel, so each plane is scaled on its own.
    double max = 1;
    for (int32_t r = 0; r < B.GetHeight(); ++r)
        for (int32_t c = 0; c < B.GetWidth(); ++c) {
            const TRGB p = B.GetPixels_vl24RGB(c, r);
            // A Channel outside 0..2 means grey. The grey sum is integer arithmetic and truncates:
            // r 10, g 20, b 30 gives 1870 / 100 = 18, not 18.7.
            const double v = Channel == 2   ? p.r
                             : Channel == 1 ? p.g
                             : Channel == 0 ? p.b
                                            : (p.r * 21 + p.g * 71 + p.b * 8) / 100;
            x[size_t(r + oy) * N + c + ox] = v;
            max = std::max(max, v);
        }
    std::vector<std::complex<double>> X(size_t(N * N));
    for (int32_t k = 0; k < N; ++k)
        for (int32_t l = 0; l < N; ++l) {
            std::complex<double> sum = 0;
            for (int32_t r = 0; r < N; ++r)
                for (int32_t c = 0; c < N; ++c) {
                    // Alternating the sign by (r + c) moves the zero frequency from element (0, 0)
                    // to (N / 2, N / 2), which is why later tests look for it at (4, 4) or (8, 8).
                    const double v = x[size_t(r) * N + c] / max * (((r + c) % 2) ? -1 : 1);
                    // Four nested loops cost N^4 terms per channel, 65536 for N = 16, so the sizes
                    // compared this way have to stay small.
                    sum += v * std::polar(1.0, -2 * std::numbers::pi * double(r * k + c * l) / N);
                }
            X[size_t(k) * N + l] = sum / double(N);
        }
    return X;
}

TEST(FtImage, PlanesAreTheDiscreteFourierTransform) {
    struct Case {
        int32_t W, H, Side;
    };
    // Side is the smallest power of two that holds both dimensions: 3 x 2 needs 4, 16 x 11 needs
    // 16. The 1 x 1 case covers a transform of a single element.
    for (const Case& c :
         {Case{1, 1, 1}, Case{2, 2, 2}, Case{2, 1, 2}, Case{3, 2, 4}, Case{8, 8, 8}, Case{16, 11, 16}}) {
        auto b = RandomRGB(c.W, c.H, unsigned(c.W * 31 + c.H));
        TVLFtImage rgb, grey;
        rgb.BuildFT(*b, vlitRGB);
        grey.BuildFT(*b, vlitGrayscale);
        // This has to stop the test on a mismatch, because the loops below index the planes by
        // c.Side.
        ASSERT_EQ(rgb.ComplexSize(), c.Side);
        const auto red = DirectDFT(*b, c.Side, 2), green = DirectDFT(*b, c.Side, 1), blue = DirectDFT(*b, c.Side, 0),
                   gray = DirectDFT(*b, c.Side, -1);
        for (int32_t k = 0; k < c.Side; ++k)
            for (int32_t l = 0; l < c.Side; ++l) {
                const size_t i = size_t(k) * c.Side + l;
                // GetComplexImage takes column then row, while the direct sum stores row k first.
                // Swapping l and k here would compare against the transposed spectrum.
                const TVLComplexColor e = rgb.GetComplexImage(l, k), g = grey.GetComplexImage(l, k);
                // Samples are at most 1 after scaling, so an element's magnitude is at most N^2 /
                // N = N, here 16. The tolerance is absolute and does not grow with the side.
                EXPECT_NEAR(*e.RedRe, red[i].real(), 1e-4);
                EXPECT_NEAR(*e.RedIm, red[i].imag(), 1e-4);
                EXPECT_NEAR(*e.GreenRe, green[i].real(), 1e-4);
                EXPECT_NEAR(*e.GreenIm, green[i].imag(), 1e-4);
                EXPECT_NEAR(*e.BlueRe, blue[i].real(), 1e-4);
                EXPECT_NEAR(*e.BlueIm, blue[i].imag(), 1e-4);
                // A colour build leaves the grey pointers null and a grey build the colour ones,
                // so callers must know the image type before they dereference.
                EXPECT_EQ(e.GrayRe, nullptr);
                EXPECT_EQ(g.RedRe, nullptr);
                EXPECT_NEAR(*g.GrayRe, gray[i].real(), 1e-4);
                EXPECT_NEAR(*g.GrayIm, gray[i].imag(), 1e-4);
            }
    }
}

// Every channel of the picture holds 0 and 255, so the stretch of the back transform maps the
// samples onto themselves.
void MarkFullRange(TVLBitmap& B) {
    // Needs at least two pixels: in a 1 x 1 picture both writes hit the same pixel and the 0 would
    // be lost.
    B.SetPixels_vl24RGB(0, 0, TRGB{0, 0, 0});
    B.SetPixels_vl24RGB(B.GetWidth() - 1, B.GetHeight() - 1, TRGB{255, 255, 255});
}

TEST(FtImage, ForwardAndBackGiveThePictureWithinRounding) {
    struct Case {
        int32_t W, H;
    };
    // Only 64 x 64 is square with a power of two as its side; the other sizes make the back
    // transform cut the picture out of the padding.
    for (const Case& c : {Case{3, 2}, Case{64, 64}, Case{100, 37}, Case{1, 9}}) {
        auto b = RandomRGB(c.W, c.H, unsigned(c.W + c.H));
        MarkFullRange(*b);
        TVLFtImage ft;
        ft.BuildFT(*b, vlitRGB);
        TVLBitmap back;
        ft.BuildBitmap(back);
        ASSERT_EQ(back.GetWidth(), c.W);
        ASSERT_EQ(back.GetHeight(), c.H);
        ASSERT_EQ(back.GetPixelFormat(), vl24RGB);
        int worst = 0;
        for (int32_t y = 0; y < c.H; ++y)
            for (int32_t x = 0; x < c.W; ++x) {
                const TRGB p = b->GetPixels_vl24RGB(x, y), q = back.GetPixels_vl24RGB(x, y);
                // The uint8_t samples promote to int before subtracting, so 3 - 5 is -2 and not
                // 254. Keeping the worst value gives one message per picture instead of one per
                // pixel.
                worst = std::max({worst, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
            }
        EXPECT_LE(worst, 1) << c.W << "x" << c.H;
    }
}

TEST(FtImage, GreyRoundTripAndPlacement) {
    auto b = RandomRGB(3, 2, 5);
    MarkFullRange(*b);
    TVLFtImage ft;
    ft.BuildFT(*b, vlitGrayscale);
    EXPECT_EQ(ft.ComplexSize(), 4);
    EXPECT_EQ(ft.HorizontalOffset(), 0);
    EXPECT_EQ(ft.VerticalOffset(), 1);
    TVLBitmap back;
    ft.BuildBitmap(back);
    ASSERT_EQ(back.GetWidth(), 3);
    ASSERT_EQ(back.GetHeight(), 2);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) {
            const TRGB p = b->GetPixels_vl24RGB(x, y), q = back.GetPixels_vl24RGB(x, y);
            // The weights add up to 100, so the marked corners give grey 0 and 255 exactly and the
            // stretch leaves the grey plane unchanged too.
            const int grey = (p.r * 21 + p.g * 71 + p.b * 8) / 100;
            EXPECT_NEAR(q.r, grey, 1);
            EXPECT_EQ(q.r, q.g);
            EXPECT_EQ(q.r, q.b);
        }
}

TEST(FtImage, SingleWhitePixelComesBackAlone) {
    TVLBitmap b;
    b.Allocate(9, 7, vl24RGB);
    b.Fill(0);
    // Row 2 of 7 is off the middle, so a picture returned upside down would show the spot in row 4
    // and fail. Black and white together already span 0..255, so MarkFullRange is not needed.
    b.SetPixels_vl24RGB(4, 2, TRGB{255, 255, 255});
    TVLFtImage ft;
    ft.BuildFT(b, vlitRGB);
    TVLBitmap back;
    ft.BuildBitmap(back);
    for (int32_t y = 0; y < 7; ++y)
        for (int32_t x = 0; x < 9; ++x) {
            const TRGB q = back.GetPixels_vl24RGB(x, y);
            if (x == 4 && y == 2)
                EXPECT_GE(q.r, 254);
            else
                EXPECT_EQ(q.r + q.g + q.b, 0) << x << "," << y;
        }
}

TEST(FtImage, SpectrumOfAConstantPictureIsItsCentre) {
    TVLBitmap b;
    b.Allocate(8, 8, vl24RGB);
    // The channels differ on purpose: each is divided by its own maximum, so 40, 90 and 200 all
    // become 1 and the three planes come out alike.
    b.Fill(double(TRGB2TColor(TRGB{40, 90, 200})));
    TVLFtImage ft;
    ft.BuildFT(b, vlitRGB);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            const TVLComplexColor e = ft.GetComplexImage(x, y);
            const double m = std::hypot(*e.RedRe, *e.RedIm);
            if (x == 4 && y == 4)
                EXPECT_NEAR(m, 8.0, 1e-4);  // (1/N) x N^2 samples of 1 after the division by the maximum
            else
                EXPECT_NEAR(m, 0.0, 1e-5);
        }
    TVLBitmap spectrum;
    ft.GetFTImage(spectrum);
    ASSERT_EQ(spectrum.GetWidth(), 8);
    // The largest value maps to 255 in every plane.
    const TRGB centre = spectrum.GetPixels_vl24RGB(4, 4);
    EXPECT_EQ(centre.r, 255);
    EXPECT_EQ(centre.g, 255);
    EXPECT_EQ(centre.b, 255);
}

// Elements of the red plane that are zero.
int ZeroElements(TVLFtImage& Ft) {
    int n = 0;
    for (int32_t y = 0; y < Ft.ComplexSize(); ++y)
        for (int32_t x = 0; x < Ft.ComplexSize(); ++x) {
            const TVLComplexColor e = Ft.GetComplexImage(x, y);
            // Adds 1 when both parts are exactly zero. Comparing without a tolerance separates
            // elements that were cut from ones that are merely small.
            n += *e.RedRe == 0 && *e.RedIm == 0;
        }
    return n;
}

TEST(FtImage, CuttingTheSpectrum) {
    auto b = RandomRGB(16, 16, 3);
    TVLFtImage ft;
    ft.BuildFT(*b, vlitRGB);
    // The counts below are only meaningful if the uncut spectrum has no zero of its own.
    ASSERT_EQ(ZeroElements(ft), 0);

    TVLFtImage hi;
    hi.Assign(ft);
    hi.HiPass(0);
    EXPECT_EQ(ZeroElements(hi), 1);
    EXPECT_EQ(*hi.GetComplexImage(8, 8).RedRe, 0.0f);
    EXPECT_EQ(*hi.GetComplexImage(8, 8).BlueIm, 0.0f);
    EXPECT_NE(*ft.GetComplexImage(8, 8).RedRe, 0.0f);  // the copy has planes of its own

    TVLFtImage hi1;
    hi1.Assign(ft);
    hi1.HiPass(1);
    EXPECT_EQ(ZeroElements(hi1), 9);  // distance Trunc(sqrt 2) = 1 for the diagonal neighbours

    TVLFtImage lo;
    lo.Assign(ft);
    // ceil(11.36) = 12. The farthest element, corner (0, 0), lies sqrt(128) = 11.3 from the centre
    // (8, 8), so this radius keeps everything.
    lo.LoPass(int32_t(std::ceil(16 * 0.71)));
    EXPECT_EQ(ZeroElements(lo), 0);
    lo.LoPass(0);
    EXPECT_EQ(ZeroElements(lo), 16 * 16 - 1);

    TVLFtImage zone;
    zone.Assign(ft);
    zone.ClearZone(-5, 2, 3, 4);  // cut to columns 0..3
    // Both ends of the zone are included: columns 0..3 and rows 2..4 make 4 x 3 = 12 elements.
    EXPECT_EQ(ZeroElements(zone), 4 * 3);
    // With every element zero the samples have no spread to stretch, and the result must still be
    // a black picture of the original size.
    zone.ClearZone(-100, -100, 100, 100);
    TVLBitmap back;
    zone.BuildBitmap(back);
    ASSERT_EQ(back.GetWidth(), 16);
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) EXPECT_EQ(back.GetPixels_vl24RGB(x, y).g, 0);
}

TEST(FtImage, ProgressOfAColourTransform) {
    auto b = MakeRGB(256, 200);
    TVLFtImage ft;
    std::vector<int> seen;
    ft.OnProgress = [&](plat::TObject* Sender, int per) {
        EXPECT_EQ(Sender, &ft);
        seen.push_back(per);
    };
    ft.BuildFT(*b, vlitRGB);
    // 768 is 3 colour planes times the side of 256; the height of 200 plays no part because the
    // padded square is transformed.
    ASSERT_EQ(seen.size(), 768u);
    EXPECT_EQ(seen.front(), 0);
    EXPECT_EQ(seen.back(), 99);
    // Repeats are allowed and unavoidable, as 768 calls share the values 0..99.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

TEST(FtImage, EmptyAndUnsuitableInputs) {
    TVLFtImage empty, copy;
    copy.Assign(empty);
    EXPECT_EQ(copy.ComplexSize(), 0);
    EXPECT_EQ(copy.GetComplexImage(0, 0).RedRe, nullptr);
    TVLBitmap out;
    copy.BuildBitmap(out);
    EXPECT_TRUE(out.IsEmpty());

    TVLBitmap grey;
    grey.Allocate(4, 4, vl8g);
    TVLFtImage ft;
    ft.BuildFT(grey, vlitGrayscale);  // only vl24RGB is read
    EXPECT_EQ(ft.ImageType(), vlitUnknown);
    EXPECT_EQ(ft.ComplexSize(), 0);

    TVLBitmap wide;
    // One side over the limit is enough to be refused, and a height of 1 keeps the allocation
    // small.
    wide.Allocate(VLFtMaxSide + 1, 1, vl24RGB);
    EXPECT_THROW(ft.BuildFT(wide, vlitRGB), EVLBitmapError);

    // A transform with no planes still knows its square: both pictures are black.
    auto b = MakeRGB(5, 3);
    TVLFtImage none;
    none.BuildFT(*b, vlitUnknown);
    EXPECT_EQ(none.ComplexSize(), 8);
    none.HiPass(3);
    TVLBitmap spectrum, back;
    none.GetFTImage(spectrum);
    none.BuildBitmap(back);
    // The spectrum has the side of the padded square, 8 for a 5 x 3 picture, while the back
    // transform returns the picture's own width.
    EXPECT_EQ(spectrum.GetWidth(), 8);
    EXPECT_EQ(back.GetWidth(), 5);
    const std::vector<uint8_t> bytes = proctest::PixelBytes(back);
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t v) { return v == 0; }));
}

}  // namespace
}  // namespace velbrin
