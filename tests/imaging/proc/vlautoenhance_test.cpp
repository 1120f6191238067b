// Automatic enhancement workers. Expected values are worked out by hand from the mapping rules,
// except the retinex results, which come from the independent model oracles/retinex.py (double
// precision; the library keeps its planes in single precision, hence a tolerance of one level).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/core/colorspace.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/proc/vlautoenhance.h"
#include "tests/imaging/proc/proctestsupport.h"
#include "tests/support/paramprint.h"

namespace velbrin {
namespace {

struct RGBPixel {
    int r, g, b;
    bool operator==(const RGBPixel&) const = default;
};

std::ostream& operator<<(std::ostream& os, const RGBPixel& p) {
    return os << "(" << p.r << ", " << p.g << ", " << p.b << ")";
}

std::unique_ptr<TVLBitmap> Picture(int32_t W, const std::vector<RGBPixel>& Pixels) {
    const int32_t H = int32_t(Pixels.size()) / W;
    auto b = std::make_unique<TVLBitmap>(W, H, vl24RGB);
    for (int32_t i = 0; i < W * H; ++i) {
        const RGBPixel& p = Pixels[size_t(i)];
        b->SetPixels_vl24RGB(i % W, i / W, TRGB{uint8_t(p.b), uint8_t(p.g), uint8_t(p.r)});
    }
    return b;
}

std::vector<RGBPixel> Pixels(TVLBitmap& B) {
    std::vector<RGBPixel> out;
    for (int32_t y = 0; y < B.GetHeight(); ++y)
        for (int32_t x = 0; x < B.GetWidth(); ++x) {
            const TRGB p = B.GetPixels_vl24RGB(x, y);
            out.push_back({p.r, p.g, p.b});
        }
    return out;
}

::testing::AssertionResult Near(const std::vector<RGBPixel>& Got, const std::vector<RGBPixel>& Want, int Tolerance) {
    if (Got.size() != Want.size()) return ::testing::AssertionFailure() << "pixel count " << Got.size();
    for (size_t i = 0; i < Got.size(); ++i)
        if (std::abs(Got[i].r - Want[i].r) > Tolerance || std::abs(Got[i].g - Want[i].g) > Tolerance ||
            std::abs(Got[i].b - Want[i].b) > Tolerance)
            return ::testing::AssertionFailure() << "pixel " << i << " is " << Got[i] << ", wanted " << Want[i];
    return ::testing::AssertionSuccess();
}

// --------------------------------------------------------------------------- HSB model

TEST(HSBModel, ToHueSaturationBrightness) {
    const struct {
        int r, g, b, h, s, v;
    } cases[] = {{255, 0, 0, 0, 255, 255},     {0, 0, 255, 240, 255, 255},   {0, 255, 0, 120, 255, 255},
                 {255, 0, 255, 300, 255, 255}, {100, 50, 0, 30, 255, 100},   {128, 128, 128, 0, 0, 128},
                 {0, 0, 0, 0, 0, 0},           {200, 150, 100, 30, 127, 200}};
    for (const auto& c : cases) {
        int32_t h = -1, s = -1, v = -1;
        VLRGBtoHSB(uint8_t(c.r), uint8_t(c.g), uint8_t(c.b), h, s, v);
        EXPECT_EQ((std::vector<int>{h, s, v}), (std::vector<int>{c.h, c.s, c.v})) << c.r << "," << c.g << "," << c.b;
    }
}

TEST(HSBModel, BackToRGB) {
    const struct {
        int h, s, v, r, g, b;
    } cases[] = {{0, 255, 255, 255, 0, 0},      {240, 255, 255, 0, 0, 255}, {30, 255, 200, 200, 100, 0},
                 {90, 128, 200, 150, 200, 100}, {360, 255, 255, 255, 0, 0}, {0, 0, 77, 77, 77, 77},
                 {400, 255, 255, 1, 2, 3},      {-5, 255, 255, 1, 2, 3}};  // the last two write nothing
    for (const auto& c : cases) {
        uint8_t r = 1, g = 2, b = 3;
        VLHSBtoRGB(c.h, c.s, c.v, r, g, b);
        EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{c.r, c.g, c.b})) << c.h << "," << c.s << "," << c.v;
    }
}

// --------------------------------------------------------------------------- hand-computed mappings

struct MappingCase {
    const char* Name;
    int32_t Width;
    std::vector<RGBPixel> Before;
    std::function<void(TVLBitmap&)> Run;
    std::vector<RGBPixel> After;
};
void PrintTo(const MappingCase& C, std::ostream* Os) { *Os << qmtest::Printable(C.Name); }

class Mappings : public ::testing::TestWithParam<MappingCase> {};

TEST_P(Mappings, GiveTheHandComputedPixels) {
    const MappingCase& c = GetParam();
    auto b = Picture(c.Width, c.Before);
    c.Run(*b);
    EXPECT_EQ(Pixels(*b), c.After);
}

INSTANTIATE_TEST_SUITE_P(
    Enhancement, Mappings,
    ::testing::Values(
        // One colour: every pixel falls in one bin and takes its neighbourhood mean, itself.
        MappingCase{"equalisation of one colour", 3, std::vector<RGBPixel>(6, {90, 20, 200}),
                    [](TVLBitmap& b) { _HistAutoEqualize(b, 0, 0, 3, 2); }, std::vector<RGBPixel>(6, {90, 20, 200})},
        // Black and white: L/R spans 0..127 and 127..255; the 3 x 3 means (edges repeated) are
        // 765 div 9 = 85 and 1530 div 9 = 170, and both lie within the spans.
        MappingCase{"equalisation of black and white",
                    2,
                    {{0, 0, 0}, {255, 255, 255}},
                    [](TVLBitmap& b) { _HistAutoEqualize(b, 0, 0, 2, 1); },
                    {{85, 85, 85}, {170, 170, 170}}},
        MappingCase{"equalisation inside a rectangle only",
                    2,
                    {{0, 0, 0}, {255, 255, 255}},
                    [](TVLBitmap& b) { _HistAutoEqualize(b, 0, 0, 1, 1); },
                    {{85, 85, 85}, {255, 255, 255}}},
        // Exponent 0: every level weighs 1, V -> Trunc(255 / 256 * (V + 1)) = V.
        MappingCase{"brightness exponent 0",
                    3,
                    {{10, 10, 10}, {255, 255, 255}, {0, 0, 0}},
                    [](TVLBitmap& b) { VLContrast2(b, 0.0f); },
                    {{10, 10, 10}, {255, 255, 255}, {0, 0, 0}}},
        // Exponent 1: brightness 100 and 200 go to 255 / 2 * 1 = 127 and 255; (30, 255, 127) is
        // (127, 64, 0) again.
        MappingCase{"brightness exponent 1",
                    2,
                    {{100, 50, 0}, {200, 200, 200}},
                    [](TVLBitmap& b) { VLContrast2(b, 1.0f); },
                    {{127, 64, 0}, {255, 255, 255}}},
        // Saturation 255 and 0 go to 255 and 127; the grey takes hue 0 with saturation 127.
        MappingCase{"saturation and brightness exponents 1",
                    2,
                    {{100, 50, 0}, {200, 200, 200}},
                    [](TVLBitmap& b) { VLAutoSBHist(b, 1.0f, 1.0f); },
                    {{127, 64, 0}, {255, 128, 128}}},
        // A sample width above the picture's works at full size: the two greys are stretched to 0
        // and 255.
        MappingCase{"colour equalisation at full size",
                    2,
                    {{0, 0, 0}, {100, 100, 100}},
                    [](TVLBitmap& b) { VLACE(b, 10, 45, 100, 0); },
                    {{0, 0, 0}, {255, 255, 255}}},
        MappingCase{"colour equalisation with sample width 0 does nothing",
                    2,
                    {{0, 0, 0}, {100, 100, 100}},
                    [](TVLBitmap& b) { VLACE(b, 0, 45, 100, 0); },
                    {{0, 0, 0}, {100, 100, 100}}},
        MappingCase{"sharpening a uniform picture", 5, std::vector<RGBPixel>(25, {70, 140, 210}),
                    [](TVLBitmap& b) { VLAutoSharp(b, 50, 0.99); }, std::vector<RGBPixel>(25, {70, 140, 210})}),
    [](const auto& Info) { return "case" + std::to_string(Info.index); });

// The copy's mapping 0 -> 0, 100 -> 255 carried to a picture twice as wide: with both copy pixels
// in the window, 40 and 60 are interpolated (102, 153); with radius 0 each pixel sees only its
// own copy column, and a value beyond its one match is interpolated toward 0 -> 0 or 255 -> 255.
TEST(ColourEqualisation, CarriesTheMappingThroughLocalWindows) {
    auto source = Picture(2, {{0, 0, 0}, {100, 100, 100}});
    auto result = Picture(2, {{0, 0, 0}, {255, 255, 255}});
    const std::vector<RGBPixel> full = {{0, 0, 0}, {40, 40, 40}, {60, 60, 60}, {100, 100, 100}};
    auto wide = Picture(4, full);
    std::vector<int> progress;
    VLLLLUT(
        *source, *result, *wide, 1, [&](plat::TObject*, int per) { progress.push_back(per); }, nullptr, 50, 50);
    EXPECT_EQ(Pixels(*wide), (std::vector<RGBPixel>{{0, 0, 0}, {102, 102, 102}, {153, 153, 153}, {255, 255, 255}}));
    EXPECT_EQ(progress, std::vector<int>{50});
    wide = Picture(4, full);
    VLLLLUT(*source, *result, *wide, 0, nullptr, nullptr, 50, 50);
    EXPECT_EQ(Pixels(*wide), (std::vector<RGBPixel>{{0, 0, 0}, {40, 40, 40}, {153, 153, 153}, {255, 255, 255}}));
}

// --------------------------------------------------------------------------- retinex

std::vector<RGBPixel> RetinexPicture() {
    std::vector<RGBPixel> p;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            p.push_back({(x * 40 + y * 7) % 256, (200 - y * 30 + x * 3) % 256, (60 + x * y * 9) % 256});
    return p;
}

std::vector<RGBPixel> Parse(const std::string& Text) {
    std::vector<RGBPixel> out;
    std::istringstream in(Text);
    std::string item;
    while (in >> item) {
        RGBPixel p{};
        std::sscanf(item.c_str(), "%d,%d,%d", &p.r, &p.g, &p.b);
        out.push_back(p);
    }
    return out;
}

struct RetinexCase {
    int32_t Scales, Distribution;
    float Dynamic;
    int32_t Largest;
    const char* Want;  // retinex.py <picture> Scales Distribution Dynamic Largest
};
void PrintTo(const RetinexCase& C, std::ostream* Os) { *Os << qmtest::Printable(C.Want); }

class Retinex : public ::testing::TestWithParam<RetinexCase> {};

TEST_P(Retinex, MatchesTheIndependentModel) {
    const RetinexCase& c = GetParam();
    auto b = Picture(6, RetinexPicture());
    VLRetinex(*b, c.Scales, c.Distribution, c.Dynamic, c.Largest, false);
    EXPECT_TRUE(Near(Pixels(*b), Parse(c.Want), 1));
}

INSTANTIATE_TEST_SUITE_P(
    Scales, Retinex,
    ::testing::Values(RetinexCase{1, 0, 1.2f, 10,
                                  "123,180,0 0,179,0 36,184,1 117,194,7 188,211,17 255,234,31 "
                                  "0,151,5 0,149,28 57,154,51 135,164,75 203,180,102 255,202,134 "
                                  "0,124,17 0,122,62 85,127,102 159,136,140 224,152,178 255,173,221 "
                                  "0,96,37 27,96,105 120,101,159 191,110,207 254,125,254 255,146,255 "
                                  "0,65,68 77,66,158 165,72,224 233,83,255 255,97,255 255,117,255"},
                      RetinexCase{2, 0, 1.2f, 10,
                                  "0,185,0 0,184,0 35,188,0 114,197,0 181,210,6 244,229,16 "
                                  "0,168,12 0,165,31 61,167,50 135,173,71 199,185,95 255,202,122 "
                                  "0,151,32 0,145,70 91,145,104 161,150,137 221,159,171 255,174,208 "
                                  "0,132,58 40,123,115 127,120,161 192,124,202 249,132,243 255,145,255 "
                                  "0,106,94 90,94,167 169,90,223 230,92,255 255,99,255 255,111,255"},
                      RetinexCase{3, 0, 1.5f, 20,
                                  "41,179,28 0,178,26 56,181,25 120,187,27 174,198,31 226,213,39 "
                                  "0,158,35 0,157,52 75,158,68 136,164,84 187,173,103 236,187,125 "
                                  "0,139,45 20,136,80 98,137,110 155,142,137 203,150,165 251,163,196 "
                                  "0,117,60 52,113,113 125,114,154 179,118,189 225,126,223 255,139,255 "
                                  "0,89,84 90,86,154 159,87,204 209,91,245 253,99,255 255,111,255"},
                      RetinexCase{4, 1, 1.0f, 30,
                                  "0,249,16 0,238,2 43,232,0 119,229,0 177,229,0 227,232,0 "
                                  "0,240,40 0,223,46 72,211,54 140,204,64 193,201,76 239,201,90 "
                                  "0,228,67 12,203,90 102,186,111 163,175,131 210,168,152 252,165,173 "
                                  "0,210,98 57,176,136 134,153,165 187,138,192 230,128,217 255,123,242 "
                                  "0,180,136 105,136,184 169,108,219 214,89,249 252,77,255 255,70,255"},
                      RetinexCase{3, 2, 2.0f, 8,
                                  "101,163,55 10,163,53 75,166,52 122,171,52 162,179,55 202,191,62 "
                                  "0,147,58 28,146,72 89,148,84 134,153,97 172,161,111 210,172,128 "
                                  "0,131,64 48,130,92 106,132,115 148,137,136 184,144,157 221,154,181 "
                                  "0,114,73 71,113,116 126,115,147 166,119,174 200,126,200 236,136,228 "
                                  "8,91,89 99,91,146 151,93,185 188,98,216 221,105,246 255,115,255"}));

// In luminance-only mode Cb and Cr stay (up to rounding) wherever no channel was clipped.
TEST(RetinexLuminance, KeepsTheChroma) {
    std::vector<RGBPixel> before;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) {
            const int v = 40 + x * 8 + y * 3;
            before.push_back({v + 12, v, v - 15});
        }
    auto b = Picture(16, before);
    VLRetinex(*b, 3, 0, 1.2f, 12, true);
    const std::vector<RGBPixel> after = Pixels(*b);
    int checked = 0;
    for (size_t i = 0; i < after.size(); ++i) {
        const RGBPixel& a = after[i];
        if (std::min({a.r, a.g, a.b}) == 0 || std::max({a.r, a.g, a.b}) == 255) continue;
        int32_t y0, cb0, cr0, y1, cb1, cr1;
        VLRGB2YCbCr(TRGB{uint8_t(before[i].b), uint8_t(before[i].g), uint8_t(before[i].r)}, y0, cb0, cr0);
        VLRGB2YCbCr(TRGB{uint8_t(a.b), uint8_t(a.g), uint8_t(a.r)}, y1, cb1, cr1);
        EXPECT_NEAR(cb1, cb0, 1) << i;
        EXPECT_NEAR(cr1, cr0, 1) << i;
        ++checked;
    }
    EXPECT_GT(checked, int(after.size()) / 2);
}

// Unusual arguments stay safe: no scale does nothing; an unknown distribution spreads the scales
// like distribution 0; a largest scale below 2 and pictures of one or two pixels run through.
TEST(RetinexLuminance, UnusualArguments) {
    auto b = Picture(6, RetinexPicture());
    VLRetinex(*b, 0, 0, 1.2f, 10, false);
    EXPECT_EQ(Pixels(*b), RetinexPicture());
    auto a = Picture(6, RetinexPicture());
    VLRetinex(*a, 3, 0, 1.2f, 10, false);
    VLRetinex(*b, 3, 7, 1.2f, 10, false);
    EXPECT_EQ(Pixels(*b), Pixels(*a));
    for (auto [w, h] : {std::pair{1, 1}, {1, 2}, {2, 1}, {3, 3}}) {
        auto tiny = Picture(w, std::vector<RGBPixel>(size_t(w * h), {10, 120, 230}));
        VLRetinex(*tiny, 3, 0, 1.2f, 1, false);
        VLRetinex(*tiny, 2, 0, 1.2f, 10, true);
        EXPECT_EQ(tiny->GetWidth(), w);
    }
}

// Progress: 0 and 10 for the planes, Trunc(i / n * 50 + 20) before scale i, 80, 90 and 100.
TEST(RetinexLuminance, ProgressSteps) {
    auto b = Picture(6, RetinexPicture());
    std::vector<int> steps;
    VLRetinex(*b, 3, 0, 1.2f, 10, true, [&](plat::TObject*, int per) { steps.push_back(per); });
    EXPECT_EQ(steps, (std::vector<int>{0, 10, 20, 36, 53, 80, 90, 100}));
}

// The recursive Gaussian keeps a constant line and spreads an impulse symmetrically, its weights
// summing to 1; lines of one and two samples are filtered without reading past them.
TEST(RecursiveGaussian, LineProperties) {
    std::vector<float> work(size_t{3} * 64);
    std::vector<float> flat(64, 7.0f), out(64);
    VLRecursiveGaussianLine(flat.data(), 1, out.data(), 1, 64, 3.0f, work.data());
    for (float v : std::vector<float>(out.begin() + 16, out.end() - 16)) EXPECT_NEAR(v, 7.0f, 1e-3f);
    std::vector<float> impulse(63, 0.0f);
    impulse[31] = 1.0f;
    VLRecursiveGaussianLine(impulse.data(), 1, out.data(), 1, 63, 3.0f, work.data());
    float sum = 0;
    for (int i = 0; i < 63; ++i) sum += out[size_t(i)];
    EXPECT_NEAR(sum, 1.0f, 1e-3f);
    for (int d = 1; d < 10; ++d) EXPECT_NEAR(out[size_t(31 - d)], out[size_t(31 + d)], 0.02f * out[31]);
    EXPECT_GT(out[31], out[34]);
    // Strided columns: every second float of a buffer. So short a line keeps a constant only
    // roughly: the recursion has not settled within three times its length.
    std::vector<float> column = {1, -1, 1, -1, 1, -1};
    VLRecursiveGaussianLine(column.data(), 2, column.data(), 2, 3, 1.0f, work.data());
    EXPECT_EQ(column[1], -1.0f);
    EXPECT_NEAR(column[0], 1.0f, 0.02f);
    float one = 5.0f;
    VLRecursiveGaussianLine(&one, 1, &one, 1, 1, 20.0f, work.data());
    EXPECT_TRUE(std::isfinite(one));
}

// --------------------------------------------------------------------------- sharpening

// Near a step the dark side darkens and the light side lightens; far from it nothing changes.
TEST(AutoSharp, SharpensAcrossAStep) {
    std::vector<RGBPixel> before;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 60; ++x) before.push_back(x < 30 ? RGBPixel{80, 80, 80} : RGBPixel{160, 160, 160});
    auto b = Picture(60, before);
    VLAutoSharp(*b, 50, 0.99);
    const std::vector<RGBPixel> after = Pixels(*b);
    auto at = [&](int x, int y) { return after[size_t(y) * 60 + size_t(x)]; };
    for (int y = 3; y < 21; ++y) {
        EXPECT_LT(at(29, y).r, 80) << y;
        EXPECT_GT(at(30, y).r, 160) << y;
        EXPECT_EQ(at(10, y), (RGBPixel{80, 80, 80}));
        EXPECT_EQ(at(50, y), (RGBPixel{160, 160, 160}));
    }
}

// Workers given another format than vl24RGB leave it alone.
TEST(AutoEnhance, OtherFormatsUnchanged) {
    const std::vector<std::function<void(TVLBitmap&)>> workers = {
        [](TVLBitmap& b) { _HistAutoEqualize(b, 0, 0, b.GetWidth(), b.GetHeight()); },
        [](TVLBitmap& b) { VLContrast2(b, 1.0f); },
        [](TVLBitmap& b) { VLAutoSBHist(b, 1.0f, 1.0f); },
        [](TVLBitmap& b) { VLACE(b, 10, 45, 50, 1); },
        [](TVLBitmap& b) { VLRetinex(b, 3, 0, 1.2f, 10, false); },
        [](TVLBitmap& b) { VLAutoSharp(b, 30, 0.99); },
    };
    for (TVLPixelFormat format : {vl8g, vl48RGB, vl1g}) {
        for (size_t i = 0; i < workers.size(); ++i) {
            auto b = proctest::MakeRGB(9, 7, 3);
            b->ConvertToPixelFormat(format);
            const auto before = proctest::PixelBytes(*b);
            workers[i](*b);
            EXPECT_EQ(proctest::PixelBytes(*b), before) << "worker " << i << " format " << int(format);
        }
    }
}

}  // namespace
}  // namespace velbrin
