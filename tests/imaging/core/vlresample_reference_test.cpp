// The kernel filters against ImageMagick's resize (convert -filter NAME -resize WxH!).
//
// ImageMagick places output pixel q of M at source position (q + 1/2) N / M - 1/2, while this
// resampler places output i of m at i (n - 1) / (m - 1). The two agree when ImageMagick gets a
// source padded by L pixels on the left and a target of M = N s pixels (s = (m - 1) / (n - 1)),
// and output i is read at q = i + P with P = s (L + 1/2) - 1/2, a whole number when both the
// numerator and the denominator of s are odd. The padding holds the mirrored pixels this
// resampler uses past the edges (index -j for j < 0, 2n - 1 - j for j >= n), and is wide enough
// that ImageMagick's kernel never reaches its own edge. Both programs then weigh the same pixels
// with the same kernels (ImageMagick's Quadratic is the Bell kernel, Spline the cubic B-spline,
// Box the nearest kernel) and normalise by the weights' sum.
//
// Tolerance: ImageMagick works in floating point and rounds once at the end; this resampler
// rounds every weight to 1/256 of the total and truncates after each of its two passes. Each
// truncation loses less than 1 level (the horizontal loss passes through the vertical weights,
// whose absolute sum is at most about 1.3 for Lanczos3), ImageMagick's rounding adds 1/2, and the
// weight rounding moves a result by at most half a level per tap over the range of the pixels
// under the kernel, which on noise adds up to about one level. So each sample may differ by up to
// 4 levels, and on average by about one: mean |difference| <= 1.25. A wrong position, channel
// order or kernel differs by tens of levels on noise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlresample.h"
#include "imaging/core/vlresampleengine.h"
#include "tests/support/testsupport.h"

namespace velbrin {
namespace {

struct AxisPlan {
    int32_t L, N, M, P;
};

// The padding, ImageMagick sizes and crop offset for one axis of n source and m target pixels.
std::optional<AxisPlan> Plan(int32_t n, int32_t m, double Support) {
    int32_t a = m - 1, b = n - 1;
    const int32_t g = std::gcd(a, b);
    a /= g;
    b /= g;
    if (a % 2 == 0 || b % 2 == 0) return std::nullopt;
    const double s = double(a) / b;
    const int32_t reach = int32_t(std::ceil(Support * std::max(1.0, 1 / s))) + 1;
    for (int32_t L = reach; L < reach + 4 * b + 4; ++L) {
        const int64_t num = int64_t(a) * (2 * L + 1) - b;
        if (num < 0 || num % (2 * int64_t(b)) != 0) continue;
        const int32_t P = int32_t(num / (2 * int64_t(b)));
        int32_t N = (L + n + reach + b - 1) / b * b;
        while (P + m > int64_t(N) * a / b) N += b;
        return AxisPlan{L, N, int32_t(int64_t(N) * a / b), P};
    }
    return std::nullopt;
}

int32_t Mirror(int32_t j, int32_t n) {
    if (j < 0)
        j = -j;
    else if (j >= n)
        j = 2 * n - 1 - j;
    return std::clamp(j, 0, n - 1);
}

struct Image {
    int32_t W = 0, H = 0, C = 3;  // C = 3: RGB; C = 1: grey
    std::vector<uint8_t> Px;      // top row first, R, G, B or grey
    uint8_t& At(int32_t x, int32_t y, int32_t c) { return Px[(size_t(y) * W + x) * C + c]; }
    uint8_t At(int32_t x, int32_t y, int32_t c) const { return Px[(size_t(y) * W + x) * C + c]; }
};

void WritePnm(const std::string& Path, const Image& I) {
    std::string head =
        std::string(I.C == 3 ? "P6" : "P5") + "\n" + std::to_string(I.W) + " " + std::to_string(I.H) + "\n255\n";
    std::vector<uint8_t> bytes(head.begin(), head.end());
    bytes.insert(bytes.end(), I.Px.begin(), I.Px.end());
    qmtest::WriteFileBytes(Path, bytes);
}

// A binary PPM or PGM with 8-bit samples.
Image ReadPnm(const std::string& Path) {
    const std::vector<uint8_t> b = qmtest::ReadFileBytes(Path);
    size_t pos = 0;
    auto token = [&]() {
        std::string t;
        while (pos < b.size()) {
            if (b[pos] == '#')
                while (pos < b.size() && b[pos] != '\n') ++pos;
            else if (std::isspace(b[pos]))
                ++pos;
            else
                break;
        }
        while (pos < b.size() && !std::isspace(b[pos])) t += char(b[pos++]);
        return t;
    };
    Image I;
    const std::string magic = token();
    I.C = magic == "P6" ? 3 : 1;
    I.W = std::stoi(token());
    I.H = std::stoi(token());
    EXPECT_EQ(token(), "255");
    ++pos;
    I.Px.assign(b.begin() + std::ptrdiff_t(pos), b.end());
    EXPECT_EQ(I.Px.size(), size_t(I.W) * I.H * I.C) << Path;
    I.Px.resize(size_t(I.W) * I.H * I.C);
    return I;
}

// Pseudo-random samples from 64 to 191 (a fixed linear congruential sequence). Within this range
// no kernel overshoots 0..255 in either pass, so the results do not depend on which pass limits
// first (ImageMagick chooses its pass order by the two scale factors; this resampler always goes
// across first).
Image Noise(int32_t W, int32_t H, int32_t C, uint32_t Seed) {
    Image I{W, H, C, std::vector<uint8_t>(size_t(W) * H * C)};
    for (auto& v : I.Px) {
        Seed = Seed * 1664525u + 1013904223u;
        v = uint8_t(64 + (Seed >> 25));
    }
    return I;
}

struct Comparison {
    int MaxDiff = 0;
    double MeanDiff = 0;
};

// Resizes the source with ImageMagick at the positions this resampler uses; empty when the sizes
// have no such placement.
std::optional<Image> Reference(const Image& Src, int32_t DW, int32_t DH, double Support, const std::string& Filter) {
    const auto px = Plan(Src.W, DW, Support), py = Plan(Src.H, DH, Support);
    if (!px || !py) return std::nullopt;
    Image pad{px->N, py->N, Src.C, std::vector<uint8_t>(size_t(px->N) * py->N * Src.C)};
    for (int32_t y = 0; y < pad.H; ++y)
        for (int32_t x = 0; x < pad.W; ++x)
            for (int32_t c = 0; c < Src.C; ++c)
                pad.At(x, y, c) = Src.At(Mirror(x - px->L, Src.W), Mirror(y - py->L, Src.H), c);
    qmtest::TempDir dir;
    const std::string in = dir.File(Src.C == 3 ? "in.ppm" : "in.pgm"),
                      out = dir.File(Src.C == 3 ? "out.ppm" : "out.pgm");
    WritePnm(in, pad);
    const std::string cmd = "convert '" + in + "' -filter " + Filter + " -resize " + std::to_string(px->M) + "x" +
                            std::to_string(py->M) + "! '" + out + "'";
    EXPECT_EQ(qmtest::RunCommand(cmd), 0) << cmd;
    Image big = ReadPnm(out);
    EXPECT_EQ(big.W, px->M);
    EXPECT_EQ(big.H, py->M);
    Image crop{DW, DH, Src.C, std::vector<uint8_t>(size_t(DW) * DH * Src.C)};
    for (int32_t y = 0; y < DH; ++y)
        for (int32_t x = 0; x < DW; ++x)
            for (int32_t c = 0; c < Src.C; ++c) crop.At(x, y, c) = big.At(x + px->P, y + py->P, c);
    return crop;
}

Comparison Compare(const Image& A, const Image& B) {
    Comparison r;
    int64_t sum = 0;
    for (size_t k = 0; k < A.Px.size(); ++k) {
        const int d = std::abs(int(A.Px[k]) - int(B.Px[k]));
        r.MaxDiff = std::max(r.MaxDiff, d);
        sum += d;
    }
    r.MeanDiff = double(sum) / double(A.Px.size());
    return r;
}

std::unique_ptr<TVLBitmap> ToBitmap(Image& I, TVLPixelFormat F) {
    auto b = std::make_unique<TVLBitmap>(I.W, I.H, F);
    for (int32_t y = 0; y < I.H; ++y)
        for (int32_t x = 0; x < I.W; ++x) {
            if (F == vl24RGB)
                b->SetPixels_vl24RGB(x, y, TRGB{I.At(x, y, 2), I.At(x, y, 1), I.At(x, y, 0)});
            else if (F == vl8g)
                b->SetPixels_vl8(x, y, I.At(x, y, 0));
            else
                b->SetPixels_vl1g(x, y, I.At(x, y, 0) >= 128);
        }
    return b;
}

Image FromBitmap(TVLBitmap& B, int32_t C) {
    Image I{B.GetWidth(), B.GetHeight(), C, std::vector<uint8_t>(size_t(B.GetWidth()) * B.GetHeight() * C)};
    for (int32_t y = 0; y < I.H; ++y)
        for (int32_t x = 0; x < I.W; ++x) {
            const TRGB p = B.GetPixels(x, y);
            if (C == 3) {
                I.At(x, y, 0) = p.r;
                I.At(x, y, 1) = p.g;
                I.At(x, y, 2) = p.b;
            } else {
                I.At(x, y, 0) = p.g;
            }
        }
    return I;
}

struct RefCase {
    TResampleFilter Filter;
    const char* Name;  // ImageMagick's filter
    int32_t SW, SH, DW, DH;
};

std::string Describe(const RefCase& c) {
    static const char* const names[] = {"None",     "Triangle", "Hermite", "Bell",  "BSpline",
                                        "Lanczos3", "Mitchell", "Nearest", "Linear"};
    return std::string(names[c.Filter]) + "_" + std::to_string(c.SW) + "x" + std::to_string(c.SH) + "_to_" +
           std::to_string(c.DW) + "x" + std::to_string(c.DH);
}

void PrintTo(const RefCase& c, std::ostream* os) { *os << Describe(c); }

std::string CaseName(const ::testing::TestParamInfo<RefCase>& Info) { return Describe(Info.param); }

class ResampleReference : public ::testing::TestWithParam<RefCase> {};

TEST_P(ResampleReference, AgreesWithImageMagick) {
    REQUIRE_TOOL("convert");
    const RefCase& c = GetParam();
    Image src = Noise(c.SW, c.SH, 3, 12345u + c.Filter);
    auto ref = Reference(src, c.DW, c.DH, VLResampleKernels[c.Filter].Support, c.Name);
    ASSERT_TRUE(ref.has_value()) << "no common placement for these sizes";
    auto bmp = ToBitmap(src, vl24RGB);
    TVLBitmap dest(c.DW, c.DH, vl24RGB);
    _VLResampleVLBitmap(*bmp, dest, c.Filter);
    const Comparison r = Compare(FromBitmap(dest, 3), *ref);
    EXPECT_LE(r.MaxDiff, 4);
    EXPECT_LE(r.MeanDiff, 1.25);
}

// Each filter on one case that enlarges the width three times and reduces the height to a third,
// and one with the ratios 3/5 and 5/3.
std::vector<RefCase> Cases() {
    const std::pair<TResampleFilter, const char*> filters[] = {
        {rfTriangle, "Triangle"}, {rfHermite, "Hermite"},   {rfBell, "Quadratic"}, {rfBSpline, "Spline"},
        {rfLanczos3, "Lanczos"},  {rfMitchell, "Mitchell"}, {rfNearest, "Box"},    {rfLinear, "Triangle"}};
    std::vector<RefCase> v;
    for (const auto& [f, name] : filters) {
        v.push_back({f, name, 4, 10, 10, 4});
        v.push_back({f, name, 11, 4, 7, 6});
    }
    return v;
}

INSTANTIATE_TEST_SUITE_P(Filters, ResampleReference, ::testing::ValuesIn(Cases()), CaseName);

TEST(ResampleReferenceGrey, GreyAndOneBitSourcesAgreeWithImageMagick) {
    REQUIRE_TOOL("convert");
    // A vl8g source runs the one-byte path; a vl1g source counts a set pixel as 255 and writes grey.
    Image grey = Noise(11, 4, 1, 777u);
    Image bits = Noise(4, 10, 1, 999u);
    for (uint8_t& v : bits.Px) v = v >= 128 ? 255 : 0;  // full range: hence kernels without negative lobes
    struct GreyCase {
        Image* Src;
        TVLPixelFormat Format;
        TResampleFilter Filter;
        const char* Name;
        int32_t DW, DH;
    };
    for (const GreyCase& c :
         {GreyCase{&grey, vl8g, rfLanczos3, "Lanczos", 7, 6}, GreyCase{&grey, vl8g, rfMitchell, "Mitchell", 7, 6},
          GreyCase{&bits, vl1g, rfTriangle, "Triangle", 10, 4}, GreyCase{&bits, vl1g, rfHermite, "Hermite", 6, 6},
          GreyCase{&bits, vl1g, rfBSpline, "Spline", 10, 4}}) {
        auto ref = Reference(*c.Src, c.DW, c.DH, VLResampleKernels[c.Filter].Support, c.Name);
        ASSERT_TRUE(ref.has_value());
        auto bmp = ToBitmap(*c.Src, c.Format);
        TVLBitmap dest(c.DW, c.DH, c.Format);
        _VLResampleVLBitmap(*bmp, dest, c.Filter);
        ASSERT_EQ(dest.GetPixelFormat(), c.Format == vl1g ? vl24RGB : vl8g);
        const Comparison r = Compare(FromBitmap(dest, 1), *ref);
        EXPECT_LE(r.MaxDiff, 4) << c.Name << " on " << (c.Format == vl1g ? "vl1g" : "vl8g");
        EXPECT_LE(r.MeanDiff, 1.25) << c.Name << " on " << (c.Format == vl1g ? "vl1g" : "vl8g");
    }
}

}  // namespace
}  // namespace velbrin
