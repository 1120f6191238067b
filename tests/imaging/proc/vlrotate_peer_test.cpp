// Rotations of every pixel format checked against ImageMagick's -rotate (whose positive angle
// turns clockwise, ours counter-clockwise) on a central crop. Each channel of a smooth picture
// is rotated by ImageMagick as a grey image and compared with the same channel of our result.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/colorspace.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/proc/velbrinproc.h"
#include "tests/imaging/proc/geometrysupport.h"
#include "tests/support/paramprint.h"
#include "tests/support/testsupport.h"

namespace velbrin {
namespace {

constexpr const char* kMagick = "convert-im6.q16";

// One channel at the 0..255 scale, rows from the top.
struct TPlane {
    int32_t Width = 0, Height = 0;
    std::vector<double> V;
    double At(int32_t x, int32_t y) const { return V[size_t(y) * size_t(Width) + size_t(x)]; }
};

// Channel c of the test picture: smooth, changing by at most about 4 levels from pixel to pixel,
// so that the half-pixel differences between two rotations stay within a few levels.
double Smooth(int32_t x, int32_t y, int c) {
    return 128 + 90 * std::sin(x / 23.0 + c * 1.3) * std::cos(y / 29.0 - c * 0.7);
}

std::unique_ptr<TVLBitmap> MakePicture(TVLPixelFormat F, int32_t W, int32_t H, bool WithAlpha) {
    auto b = std::make_unique<TVLBitmap>();
    b->Allocate(W, H, F);
    if (F == vl8p)
        for (int i = 0; i < 256; ++i) b->SetPalette(i, TRGB{uint8_t(i), uint8_t(i), uint8_t(i)});
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            auto v = [&](int c) { return uint8_t(std::lround(Smooth(x, y, c))); };
            switch (F) {
                case vl1g: b->SetPixels_vl1g(x, y, std::sin((x + 2 * y) / 10.0) >= 0); break;  // slanted stripes
                case vl8p:
                case vl8g: b->SetPixels_vl8(x, y, v(0)); break;
                case vl16g: b->SetPixels_vl16g(x, y, uint16_t(v(0) * 257)); break;
                case vl24RGB: b->SetPixels_vl24RGB(x, y, TRGB{v(0), v(1), v(2)}); break;
                case vl32f: b->SetPixels_vl32f(x, y, float(v(0) / 255.0)); break;
                case vlCMYK: b->SetPixels_vlCMYK(x, y, TCMYK{v(0), v(1), v(2), v(3)}); break;
                case vl48RGB:
                    b->SetPixels_vl48RGB(x, y,
                                         TRGB48{uint16_t(v(0) * 257), uint16_t(v(1) * 257), uint16_t(v(2) * 257)});
                    break;
                case vlCIELab:
                    b->SetPixels_vlCIELab(x, y, TCIELab{v(0), int8_t(v(1) - 128), int8_t(v(2) - 128)});
                    break;
                case vlnull: break;
            }
        }
    if (WithAlpha)
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) b->SetAlpha(x, y, uint8_t(std::lround(Smooth(x, y, 5))));
    return b;
}

// The channels of B at the 0..255 scale (then its alpha channel, when it has one).
std::vector<TPlane> Planes(TVLBitmap& B) {
    const int32_t w = B.GetWidth(), h = B.GetHeight();
    const TVLPixelFormat f = B.GetPixelFormat();
    const int n = f == vlCMYK ? 4 : (f == vl24RGB || f == vl48RGB || f == vlCIELab) ? 3 : 1;
    std::vector<TPlane> p(size_t(n) + (B.GetHasAlphaChannel() ? 1 : 0), TPlane{w, h, {}});
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            double c[4] = {};
            switch (f) {
                case vl1g: c[0] = B.GetPixels_vl1g(x, y) ? 255 : 0; break;
                case vl8p:
                case vl8g: c[0] = B.GetPixels_vl8(x, y); break;
                case vl16g: c[0] = B.GetPixels_vl16g(x, y) / 257.0; break;
                case vl24RGB: {
                    const TRGB v = B.GetPixels_vl24RGB(x, y);
                    c[0] = v.b, c[1] = v.g, c[2] = v.r;
                    break;
                }
                case vl32f: c[0] = B.GetPixels_vl32f(x, y) * 255.0; break;
                case vlCMYK: {
                    const TCMYK v = B.GetPixels_vlCMYK(x, y);
                    c[0] = v.c, c[1] = v.m, c[2] = v.y, c[3] = v.k;
                    break;
                }
                case vl48RGB: {
                    const TRGB48 v = B.GetPixels_vl48RGB(x, y);
                    c[0] = v.b / 257.0, c[1] = v.g / 257.0, c[2] = v.r / 257.0;
                    break;
                }
                case vlCIELab: {
                    const TCIELab v = B.GetPixels_vlCIELab(x, y);
                    c[0] = v.l, c[1] = v.a + 128, c[2] = v.b + 128;
                    break;
                }
                case vlnull: break;
            }
            for (int k = 0; k < n; ++k) p[size_t(k)].V.push_back(c[k]);
            if (B.GetHasAlphaChannel()) p.back().V.push_back(B.GetAlpha(x, y));
        }
    return p;
}

// ImageMagick's rotation of a plane by Degrees (its clockwise sense), black background.
TPlane MagickRotate(const TPlane& P, double Degrees, const qmtest::TempDir& Dir) {
    std::string head = "P5\n" + std::to_string(P.Width) + " " + std::to_string(P.Height) + "\n255\n";
    std::vector<uint8_t> pgm(head.begin(), head.end());
    for (double v : P.V) pgm.push_back(uint8_t(std::lround(std::clamp(v, 0.0, 255.0))));
    qmtest::WriteFileBytes(Dir.File("in.pgm"), pgm);
    const std::string cmd = std::string(kMagick) + " '" + Dir.File("in.pgm") + "' -background black -rotate " +
                            std::to_string(Degrees) + " -depth 8 '" + Dir.File("out.pgm") + "'";
    EXPECT_EQ(qmtest::RunCommand(cmd), 0) << cmd;
    const geomtest::TNetpbm n = geomtest::ParseNetpbm(qmtest::ReadFileBytes(Dir.File("out.pgm")));
    TPlane r{n.Width, n.Height, {}};
    for (uint32_t s : n.Samples) r.V.push_back(s);
    return r;
}

// Root mean square difference over a square of half side Half around the centres of both planes,
// at the best of the registrations within 2 pixels (the two rotations size their canvas by
// different rules, so their centres may differ by a pixel). Thresholded: the share of pixels on
// different sides of 128 instead.
double CentralError(const TPlane& Ours, const TPlane& Theirs, int32_t Half, bool Thresholded) {
    double best = 1e9;
    for (int32_t dy = -2; dy <= 2; ++dy)
        for (int32_t dx = -2; dx <= 2; ++dx) {
            double sum = 0;
            int32_t n = 0;
            for (int32_t j = -Half; j <= Half; ++j)
                for (int32_t i = -Half; i <= Half; ++i) {
                    const int32_t ox = Ours.Width / 2 + i, oy = Ours.Height / 2 + j;
                    const int32_t tx = Theirs.Width / 2 + i + dx, ty = Theirs.Height / 2 + j + dy;
                    if (ox < 0 || oy < 0 || ox >= Ours.Width || oy >= Ours.Height || tx < 0 || ty < 0 ||
                        tx >= Theirs.Width || ty >= Theirs.Height)
                        return 1e9;
                    const double a = Ours.At(ox, oy), b = Theirs.At(tx, ty);
                    sum += Thresholded ? ((a >= 128) != (b >= 128)) : (a - b) * (a - b);
                    ++n;
                }
            best = std::min(best, Thresholded ? sum / n : std::sqrt(sum / n));
        }
    return best;
}

struct TRotateCase {
    TVLPixelFormat Format;
    bool Alpha;
    bool Antialias;
    TVLAntialiasMode Mode;
};
void PrintTo(const TRotateCase& C, std::ostream* Os) {
    qmtest::PrintFields(*Os, "Format", C.Format, "Alpha", C.Alpha, "Antialias", C.Antialias, "Mode", C.Mode);
}

std::string CaseName(const ::testing::TestParamInfo<TRotateCase>& Info) {
    static const char* const modes[] = {"Fast", "Bilinear", "Bicubic"};
    const TRotateCase& c = Info.param;
    return std::string(geomtest::FormatName(c.Format)) + (c.Alpha ? "Alpha" : "") +
           (c.Antialias ? std::string("Antialias") + modes[c.Mode] : "Plain");
}

class RotateLikeImageMagick : public ::testing::TestWithParam<TRotateCase> {};

TEST_P(RotateLikeImageMagick, CentralCropAgreesAndAlphaKeepsTheImageSize) {
    REQUIRE_TOOL("convert-im6.q16");
    const TRotateCase& c = GetParam();
    qmtest::TempDir dir;
    constexpr int32_t W = 61, H = 40;
    for (double angle : {30.0, -107.0}) {
        SCOPED_TRACE(::testing::Message() << "angle " << angle);
        auto picture = MakePicture(c.Format, W, H, c.Alpha);
        const std::vector<TPlane> before = Planes(*picture);
        TVelbrinProc proc(nullptr);
        proc.SetAutoUndo(false);
        proc.SetAttachedVLBitmap(picture.get());
        proc.Rotate(angle, c.Antialias, c.Mode, plat::clBlack);

        const int32_t w = picture->GetWidth(), h = picture->GetHeight();
        ASSERT_GT(w, W / 2);
        ASSERT_GT(h, H / 2);
        EXPECT_EQ(picture->GetPixelFormat(), c.Format);
        ASSERT_EQ(picture->GetHasAlphaChannel(), c.Alpha);
        if (c.Alpha) {
            TVLBitmap& alpha = *picture->GetAlphaChannel();
            EXPECT_EQ(alpha.GetWidth(), w);
            EXPECT_EQ(alpha.GetHeight(), h);
            for (auto [x, y] : {std::pair{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}})
                EXPECT_EQ(picture->GetAlpha(x, y), 0) << "corner " << x << "," << y;
        }
        const std::vector<TPlane> after = Planes(*picture);
        ASSERT_EQ(after.size(), before.size());
        for (size_t k = 0; k < before.size(); ++k) {
            SCOPED_TRACE(::testing::Message() << "channel " << k);
            // The corners are background: black in the format's own terms.
            double black = 0;
            if (c.Format == vlCIELab && k > 0 && k < 3) black = 128;  // a* = b* = 0
            if (c.Format == vlCMYK && k < 4) {
                const TCMYK ink = VLRGB2CMYK(TRGB{0, 0, 0});
                black = k == 0 ? ink.c : k == 1 ? ink.m : k == 2 ? ink.y : ink.k;
            }
            EXPECT_EQ(after[k].At(0, 0), black);
            const TPlane theirs = MagickRotate(before[k], -angle, dir);
            if (c.Format == vl1g && k == 0)
                EXPECT_LT(CentralError(after[k], theirs, 10, true), 0.08);
            else
                // Interpolating rotations (24-bit, antialiased) differ from ImageMagick's by about a
                // level on this picture; whole-pixel shears and nearest neighbour move each sample by
                // up to half a pixel.
                EXPECT_LT(CentralError(after[k], theirs, 10, false), c.Format == vl24RGB && c.Antialias ? 1.5 : 2.5);
        }
    }
}

std::vector<TRotateCase> AllCases() {
    std::vector<TRotateCase> v;
    for (bool alpha : {false, true}) {
        for (TVLPixelFormat f : {vl1g, vl8p, vl8g, vl16g, vl32f, vlCMYK, vl48RGB, vlCIELab})
            v.push_back({f, alpha, true, vlrBicubic});
        v.push_back({vl24RGB, alpha, false, vlrFast});
        for (TVLAntialiasMode m : {vlrFast, vlrBilinear, vlrBicubic}) v.push_back({vl24RGB, alpha, true, m});
    }
    return v;
}

INSTANTIATE_TEST_SUITE_P(Formats, RotateLikeImageMagick, ::testing::ValuesIn(AllCases()), CaseName);

}  // namespace
}  // namespace velbrin
