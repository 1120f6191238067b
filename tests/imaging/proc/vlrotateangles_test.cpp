// Rotation by any angle: sizes from the rotation formulas worked by hand, the angle reduction,
// backgrounds, the samplers' edge behaviour and the component's Rotate.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/proc/velbrinproc.h"
#include "imaging/proc/vlrotate.h"
#include "imaging/proc/vlrotateaa.h"
#include "imaging/proc/vlrotatenearest.h"
#include "platform/gdi/bitmap.h"
#include "tests/imaging/proc/geometrysupport.h"
#include "tests/imaging/proc/proctestsupport.h"

namespace velbrin {
namespace {

using proctest::SameImage;

// The same arguments give the same picture, so tests call this twice to get a bitmap to rotate and
// an independent reference. Tests that add alpha must likewise repeat its seed.
std::unique_ptr<TVLBitmap> Patterned(int32_t W, int32_t H, TVLPixelFormat F, uint32_t Seed = 7) {
    auto b = std::make_unique<TVLBitmap>(W, H, F);
    geomtest::FillPattern(*b, Seed);
    return b;
}

// ---------------------------------------------------------------- sizes

struct TSizeCase {
    const char* Name;
    TVLPixelFormat Format;
    int32_t W, H;
    double Angle;
    // Hides the differing signatures of the workers, so one loop can drive them all with just a
    // bitmap and an angle.
    std::function<void(TVLBitmap&, double)> Rotate;
    int32_t WantW, WantH;
};

TEST(RotateAnyAngle, SizesFollowTheFormulas) {
    // Three shears: W1, g, H2', o, H2, W3 as in vlrotate.h; 100 x 50 at 30 degrees gives
    // W1 = Round(50 tan 15 + 101) = 114, g = 7, H2' = 108, o = 14, H2 = 94, W3 = 112; at 120 one
    // quarter turn first (50 x 100, then 30): W1 = 78, g = 14, H2' = 140, o = 7, H2 = 112, W3 = 95.
    // Inverse mapping: 106 x 56 framed, NW = Round(0.5 * 55 + cos 30 * 105) = 118, NH = 100, less
    // the frame; at 0 degrees the size formula spans pixel centres: one pixel less each way.
    // Nearest neighbour (truncated sine and cosine): 10 x 6 at 45 gives Trunc(16 * 0.7071) = 11.
    auto shear = [](TVLBitmap& b, double a) { _RotateEx(b, a, true, TRGB{0, 0, 0}); };
    auto shear8 = [](TVLBitmap& b, double a) { _RotateEx8(b, a, false, 0); };
    auto sampled = [](TVLBitmap& b, double a) { _VLQRotate(b, a, 0, vlrBilinear); };
    auto sampled8 = [](TVLBitmap& b, double a) { _VLQRotate8(b, a, 0, vlrBicubic); };
    auto nearest = [](TVLBitmap& b, double a) { VLGRotate(b, a, 0); };
    // This worker takes the background before the angle, unlike the others here; both are numbers,
    // so a swapped call would still compile.
    auto nearest8 = [](TVLBitmap& b, double a) { _rotate8bit(b, 0, a); };
    // The sampled sizes subtract 6 for the frame: 118 - 6 = 112 and 100 - 6 = 94; at 0 degrees 105
    // - 6 = 99 and 55 - 6 = 49. For the nearest rotation of 100 x 50 by 30 degrees, the exact
    // extent is 86.6 + 25 = 111.6 by 50 + 43.3 = 93.3, and the expected size is the next whole
    // one, 112 x 94.
    const TSizeCase cases[] = {
        {"three shears", vl24RGB, 100, 50, 30, shear, 112, 94},
        {"three shears, negative", vl24RGB, 100, 50, -30, shear, 112, 94},
        {"three shears after a quarter turn", vl24RGB, 100, 50, 120, shear, 95, 112},
        {"three shears, 8-bit", vl8g, 100, 50, 30, shear8, 112, 94},
        {"three shears, 8-bit through _RotateEx", vl8p, 100, 50, 30, shear, 112, 94},
        {"sampled", vl24RGB, 100, 50, 30, sampled, 112, 94},
        {"sampled, 8-bit", vl8g, 100, 50, 30, sampled8, 112, 94},
        {"sampled by 0", vl24RGB, 100, 50, 0, sampled, 99, 49},
        {"nearest, any format", vl48RGB, 100, 50, 30, nearest, 112, 94},
        {"nearest 8-bit", vl8g, 10, 6, 45, nearest8, 11, 11},
        {"nearest 1-bit through _RotateEx", vl1g, 10, 6, 45, shear, 11, 11},
        {"nearest, quarter turn keeps every row and column", vl16g, 100, 50, 90, nearest, 50, 100},
    };
    for (const TSizeCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto b = Patterned(c.W, c.H, c.Format);
        c.Rotate(*b, c.Angle);
        EXPECT_EQ(b->GetWidth(), c.WantW);
        EXPECT_EQ(b->GetHeight(), c.WantH);
        // Whichever worker runs, the format must survive, the palette format included.
        EXPECT_EQ(b->GetPixelFormat(), c.Format);
    }
}

TEST(RotateAnyAngle, QuarterTurnsOfTheNearestRotationAreExact) {
    // 450 reduces to 90, and 270 is the same turn as -90, so reduction and direction are covered
    // along with the pixel mapping.
    for (double angle : {90.0, -90.0, 180.0, 270.0, 450.0}) {
        SCOPED_TRACE(angle);
        auto b = Patterned(7, 4, vl48RGB);
        geomtest::AddAlphaPattern(*b, 3);
        auto want = Patterned(7, 4, vl48RGB);
        geomtest::AddAlphaPattern(*want, 3);
        _RotateEx(*want, angle, false, TRGB{});  // the exact turns, checked against pamflip
        // The white background must not show: in an exact quarter turn each destination pixel has
        // a source pixel, so a white line at an edge would mean an index is off by one.
        VLGRotate(*b, angle, plat::clWhite);
        EXPECT_TRUE(SameImage(*b, *want));
        EXPECT_TRUE(SameImage(*b->GetAlphaChannel(), *want->GetAlphaChannel()));
    }
}

// ---------------------------------------------------------------- the angle

TEST(RotateAnyAngle, AnglesAreCutToThousandthsAndReducedModulo360) {
    // 3000030 is 8333 full circles (2999880) plus 150. 1e12 leaves 280 modulo 360, and 30 more
    // makes 310; in thousandths that is about 1e15, still below 2^53, so a double holds the whole
    // number exactly.
    const struct {
        double A, B;
    } same[] = {
        {30.0005, 30.0009},  // thousandths truncated
        {-30, 330},          // modulo 360
        {3000030, 150},      // 3 000 030 000 thousandths overflow 32 bits: 150 degrees
        {1e12 + 30, 310},    // and far beyond
    };
    for (const auto& c : same) {
        SCOPED_TRACE(::testing::Message() << c.A << " vs " << c.B);
        auto a = Patterned(23, 14, vl24RGB), b = Patterned(23, 14, vl24RGB);
        _RotateEx(*a, c.A, true, TRGB{1, 2, 3});
        _RotateEx(*b, c.B, true, TRGB{1, 2, 3});
        EXPECT_TRUE(SameImage(*a, *b));
        // Two bitmaps left unrotated would also be equal; the changed width shows that a rotation
        // took place.
        EXPECT_NE(a->GetWidth(), 23);
    }
}

// ---------------------------------------------------------------- backgrounds

TEST(RotateAnyAngle, OneBitCornersTakeTheBackgroundBit) {
    // The background bit is 1 only when red, green and blue are all non-zero.
    const struct {
        // Components are in the order blue, green, red, so the second case is pure red and gives
        // 0. The third shows that brightness does not count: 1, 1, 1 is nearly black and still
        // gives 1.
        TRGB Background;
        bool Bit;
    } cases[] = {{TRGB{255, 255, 255}, true}, {TRGB{0, 0, 255}, false}, {TRGB{1, 1, 1}, true}};
    for (const auto& c : cases) {
        auto b = std::make_unique<TVLBitmap>(20, 12, vl1g);
        b->Fill(c.Bit ? 0 : 1);  // the picture itself the other colour
        _RotateEx(*b, 45, false, c.Background);
        // A 20 x 12 picture at 45 degrees spans about 32 * 0.7071 = 22.6 pixels, so a larger width
        // shows that it was turned and that its corners lie outside the old picture.
        ASSERT_GT(b->GetWidth(), 20);
        const int32_t w = b->GetWidth(), h = b->GetHeight();
        for (auto [x, y] : {std::pair{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}})
            EXPECT_EQ(b->GetPixels_vl1g(x, y), c.Bit) << x << "," << y;
        // The centre still belongs to the picture, so a result filled entirely with background
        // fails here.
        EXPECT_EQ(b->GetPixels_vl1g(w / 2, h / 2), !c.Bit);
    }
}

TEST(RotateAnyAngle, NearestRotationPaintsTheBackgroundInTheFormatsOwnTerms) {
    // White is the top of each format's scale; the rotated picture (black) stays black inside.
    const struct {
        TVLPixelFormat Format;
        // Reads through the accessor of its own format, since the same white is 255, 65535 or 1.0
        // depending on the scale.
        std::function<bool(TVLBitmap&, int32_t, int32_t)> IsWhite;
    } cases[] = {
        {vl8g, [](TVLBitmap& b, int32_t x, int32_t y) { return b.GetPixels_vl8(x, y) == 255; }},
        {vl16g, [](TVLBitmap& b, int32_t x, int32_t y) { return b.GetPixels_vl16g(x, y) == 65535; }},
        {vl32f, [](TVLBitmap& b, int32_t x, int32_t y) { return b.GetPixels_vl32f(x, y) == 1.0f; }},
        {vl48RGB,
         [](TVLBitmap& b, int32_t x, int32_t y) {
             return b.GetPixels_vl48RGB(x, y) == TRGB48{65535, 65535, 65535};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(geomtest::FormatName(c.Format));
        TVLBitmap b(20, 12, c.Format);
        b.Fill(0);
        VLGRotate(b, 30, plat::clWhite);
        EXPECT_TRUE(c.IsWhite(b, 0, 0));
        EXPECT_TRUE(c.IsWhite(b, b.GetWidth() - 1, b.GetHeight() - 1));
        // Guards against a bitmap painted white all over, which would pass the two corner checks.
        EXPECT_FALSE(c.IsWhite(b, b.GetWidth() / 2, b.GetHeight() / 2));
    }
}

TEST(RotateAnyAngle, NearestRotationCopiesWholePixels) {
    // Every pixel of a rotated vl48RGB picture is a source pixel or the background, all 6 bytes.
    auto b = Patterned(17, 9, vl48RGB);
    // Collected beforehand, because the rotation replaces the picture in place.
    std::vector<TRGB48> source;
    for (int32_t y = 0; y < 9; ++y)
        for (int32_t x = 0; x < 17; ++x) source.push_back(b->GetPixels_vl48RGB(x, y));
    VLGRotate(*b, 33, plat::RGB(255, 0, 0));
    // The 8-bit background component 255 must reach the top of the 16-bit scale, 65535, and not
    // stay at 255.
    const TRGB48 red{65535, 0, 0};
    int32_t inside = 0;
    for (int32_t y = 0; y < b->GetHeight(); ++y)
        for (int32_t x = 0; x < b->GetWidth(); ++x) {
            const TRGB48 p = b->GetPixels_vl48RGB(x, y);
            // Compares whole pixels, so a mixture of two neighbours, or a pixel copied from a
            // wrong byte offset, matches neither the source nor the background.
            const bool fromSource = std::find(source.begin(), source.end(), p) != source.end();
            EXPECT_TRUE(fromSource || p == red) << x << "," << y;
            inside += fromSource;
        }
    // A result made of background alone would satisfy the loop; more than 76 of the 153 source
    // pixels' worth must come from the picture.
    EXPECT_GT(inside, 17 * 9 / 2);
}

TEST(RotateAnyAngle, OneBitPicturesAreNotForTheByteRotation) {
    auto b = Patterned(10, 6, vl1g);
    auto before = Patterned(10, 6, vl1g);
    // Eight 1-bit pixels share a byte, so moving bytes cannot rotate them. The call must leave the
    // bitmap as it was; 1-bit pictures are rotated through _RotateEx instead.
    VLGRotate(*b, 30, 0);
    EXPECT_TRUE(SameImage(*b, *before));
}

TEST(RotateAnyAngle, OneBitPlatformBitmapsRotateInPlace) {
    // 10 x 6 at 45 degrees: 11 x 11 (truncated sine and cosine), corners take the background bit.
    plat::TBitmap b;
    b.SetPixelFormat(plat::pf1bit);
    b.SetMonochrome(true);
    b.SetSize(10, 6);
    // Zero bits in the picture against a background bit of 1 let the checks below tell the two
    // apart.
    for (int32_t y = 0; y < 6; ++y) std::memset(b.ScanLine(y), 0, size_t(b.BytesPerLine()));
    TProgressRec progress;
    _rotate1bit(b, 45, true, progress);
    ASSERT_EQ(b.Width(), 11);
    ASSERT_EQ(b.Height(), 11);
    // Captures the bitmap by reference, so it reads the rotated rows. The leftmost pixel is the
    // highest bit: x = 10 is in byte 1, shifted down by 5.
    auto bit = [&](int32_t x, int32_t y) { return (b.ScanLine(y)[x / 8] >> (7 - x % 8)) & 1; };
    EXPECT_EQ(bit(0, 0), 1);
    EXPECT_EQ(bit(10, 10), 1);
    EXPECT_EQ(bit(5, 5), 0);
}

TEST(RotateAnyAngle, PicturesHeldInTemporaryFilesRotateAlike) {
    geomtest::StorageScope files(true);
    const struct {
        const char* Name;
        TVLPixelFormat Format;
        std::function<void(TVLBitmap&)> Rotate;
    } cases[] = {
        {"shears", vl24RGB,
         [](TVLBitmap& b) {
             _RotateEx(b, 37, true, TRGB{1, 2, 3});
         }},
        {"shears 8-bit", vl8g, [](TVLBitmap& b) { _RotateEx8(b, -37, true, 5); }},
        {"bicubic", vl24RGB, [](TVLBitmap& b) { _VLQRotate(b, 37, 0, vlrBicubic); }},
        {"nearest", vlCMYK, [](TVLBitmap& b) { VLGRotate(b, 37, 0); }},
        {"1-bit", vl1g,
         [](TVLBitmap& b) {
             _RotateEx(b, 37, false, TRGB{255, 255, 255});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto inFile = geomtest::MakeBitmap(vlFile, 23, 17, c.Format);
        // The same picture and alpha seeds are used for both bitmaps, so storage is the one
        // difference between them and the memory result can serve as the reference.
        auto inMemory = geomtest::MakeBitmap(vlMemory, 23, 17, c.Format);
        geomtest::FillPattern(*inFile, 2);
        geomtest::FillPattern(*inMemory, 2);
        geomtest::AddAlphaPattern(*inFile, 5);
        geomtest::AddAlphaPattern(*inMemory, 5);
        c.Rotate(*inFile);
        c.Rotate(*inMemory);
        // The rotation changes the size and so needs new storage; the result must again be held in
        // a file.
        EXPECT_EQ(inFile->Location(), vlFile);
        EXPECT_TRUE(SameImage(*inFile, *inMemory));
        EXPECT_TRUE(SameImage(*inFile->GetAlphaChannel(), *inMemory->GetAlphaChannel()));
    }
}

// ---------------------------------------------------------------- samplers

// A 40 x 40 picture: black left half, white right half.
std::unique_ptr<TVLBitmap> HalfWhite() {
    auto b = std::make_unique<TVLBitmap>(40, 40, vl24RGB);
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 40; ++x) b->SetPixels_vl24RGB(x, y, x < 20 ? TRGB{0, 0, 0} : TRGB{255, 255, 255});
    return b;
}

TEST(RotateAnyAngle, BicubicOvershootIsReflectedAndCapped) {
    // Beside the edge the cubic weights overshoot: on the white side above 255 (capped to 255),
    // on the black side below 0 by at most 255 * 4/27 = 37.8 (shown as its absolute value). The
    // bilinear rotation has neither.
    auto cubic = HalfWhite(), linear = HalfWhite();
    // At 5 degrees the edge stays nearly upright, so each examined row crosses it, while the
    // slight slope puts samples at many fractions of a pixel, which the overshoot depends on.
    _VLQRotate(*cubic, 5, plat::clBlack, vlrBicubic);
    _VLQRotate(*linear, 5, plat::clBlack, vlrBilinear);
    // The two results are compared at equal coordinates, which makes sense only if their sizes
    // agree.
    ASSERT_TRUE(cubic->GetWidth() == linear->GetWidth() && cubic->GetHeight() == linear->GetHeight());
    int32_t reflected = 0;
    // Keeps to the middle rows and 5 pixels away from the sides. The tilt shifts the picture's
    // border by up to 40 * sin 5 = 3.5 pixels, so the black background and the outer edge stay out
    // of the comparison.
    for (int32_t y = 15; y < 25; ++y)
        for (int32_t x = 5; x < cubic->GetWidth() - 5; ++x) {
            // The picture is pure grey, so one component stands for all three.
            const int c = cubic->GetPixels_vl24RGB(x, y).g, l = linear->GetPixels_vl24RGB(x, y).g;
            // Bilinear weights cannot overshoot, so 255 here means that the contributing pixels
            // were white; the cubic result may then exceed 255 before capping, but must not wrap
            // round to a dark value.
            if (l == 255) {
                EXPECT_EQ(c, 255) << x << "," << y;
            }
            // Bilinear black beside a non-zero cubic value marks a reflected undershoot. The limit
            // is 37.8 with its fraction dropped.
            if (l == 0 && c != 0) {
                EXPECT_LE(c, 37) << x << "," << y;
                ++reflected;
            }
        }
    // Without a reflected pixel the limit above would never have been tried.
    EXPECT_GT(reflected, 0);
}

TEST(RotateAnyAngle, UnknownSamplerModesSampleBilinearly) {
    auto odd = Patterned(15, 11, vl24RGB), bilinear = Patterned(15, 11, vl24RGB);
    // The cast makes a mode outside the named ones; the 24-bit and 8-bit workers are tried with
    // different values, 7 and 200.
    _VLQRotate(*odd, 21, plat::clBlack, static_cast<TVLAntialiasMode>(7));
    _VLQRotate(*bilinear, 21, plat::clBlack, vlrBilinear);
    EXPECT_TRUE(SameImage(*odd, *bilinear));
    auto odd8 = Patterned(15, 11, vl8g), bilinear8 = Patterned(15, 11, vl8g);
    _VLQRotate8(*odd8, 21, 0, static_cast<TVLAntialiasMode>(200));
    _VLQRotate8(*bilinear8, 21, 0, vlrBilinear);
    EXPECT_TRUE(SameImage(*odd8, *bilinear8));
}

TEST(RotateAnyAngle, TinyPicturesAndOddAnglesLeaveTheBitmapAlone) {
    // 1 x 1 turned by a hundredth of a degree: the frame spans pixel centres, nothing is left.
    auto one = Patterned(1, 1, vl24RGB), copy = Patterned(1, 1, vl24RGB);
    // The angle is 10 thousandths, so it is not cut to 0. With the frame the picture is 7 x 7 and
    // spans 6 between pixel centres; Round(6.001) = 6, less the 6 of the frame, leaves a size of
    // 0, and the bitmap must then keep its old content.
    _VLQRotate(*one, 0.01, 0, vlrBicubic);
    EXPECT_TRUE(SameImage(*one, *copy));
    // The three workers run one after another on the same bitmap, so a change made by one of them
    // shows in the single comparison at the end.
    for (double bad : {NAN, INFINITY}) {
        auto b = Patterned(5, 4, vl8g), before = Patterned(5, 4, vl8g);
        _VLQRotate8(*b, bad, 0, vlrBilinear);
        VLGRotate(*b, bad, 0);
        _rotate8bit(*b, 0, bad);
        EXPECT_TRUE(SameImage(*b, *before));
    }
}

// ---------------------------------------------------------------- the component

TEST(ProcRotate, ChoosesTheWorkerByFormatAndQuality) {
    // The sampler is expected only for 24-bit pictures with antialiasing, a mode other than
    // vlrFast and an angle that is not a quarter turn. Exact quarter turns take _RotateEx whatever
    // the mode, and the 8-bit picture gets the nearest rotation even though bicubic is asked for.
    const struct {
        const char* Name;
        TVLPixelFormat Format;
        double Angle;
        bool Antialias;
        TVLAntialiasMode Mode;
        std::function<void(TVLBitmap&)> Worker;
    } cases[] = {
        {"sampled", vl24RGB, 30, true, vlrBicubic, [](TVLBitmap& b) { _VLQRotate(b, 30, 0, vlrBicubic); }},
        {"shears", vl24RGB, 30, true, vlrFast,
         [](TVLBitmap& b) {
             _RotateEx(b, 30, true, TRGB{0, 0, 0});
         }},
        {"quarter turns are exact even for bicubic", vl24RGB, 90, true, vlrBicubic,
         [](TVLBitmap& b) {
             _RotateEx(b, 90, false, TRGB{0, 0, 0});
         }},
        {"a fraction over 90 is sampled", vl24RGB, 90.5, true, vlrBilinear,
         [](TVLBitmap& b) { _VLQRotate(b, 90.5, 0, vlrBilinear); }},
        {"1-bit", vl1g, 30, true, vlrBicubic,
         [](TVLBitmap& b) {
             _RotateEx(b, 30, true, TRGB{0, 0, 0});
         }},
        {"8-bit", vl8g, 30, true, vlrBicubic, [](TVLBitmap& b) { VLGRotate(b, 30, 0); }},
        {"8-bit quarter turn", vl8g, -90, false, vlrFast, [](TVLBitmap& b) { _RotateEx(b, -90, false, TRGB{}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto b = Patterned(12, 8, c.Format), want = Patterned(12, 8, c.Format);
        geomtest::AddAlphaPattern(*b, 1);
        geomtest::AddAlphaPattern(*want, 1);
        TVelbrinProc proc(nullptr);
        proc.SetAttachedVLBitmap(b.get());
        proc.Rotate(c.Angle, c.Antialias, c.Mode);  // -1: the component's background, black
        // Running the expected worker directly on an equal picture gives the reference, so a wrong
        // choice shows up as different pixels or a different size.
        c.Worker(*want);
        EXPECT_TRUE(SameImage(*b, *want));
        EXPECT_TRUE(SameImage(*b->GetAlphaChannel(), *want->GetAlphaChannel()));
    }
}

TEST(ProcRotate, CaptionsTheUndoEntryAndFinishes) {
    auto b = Patterned(12, 8, vl24RGB);
    auto before = Patterned(12, 8, vl24RGB);
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(b.get());
    // Attached before the rotation, so that its finish is counted.
    proctest::FinishLog log(proc);
    proc.Rotate(12.5, false);
    EXPECT_EQ(proc.GetUndoCaptions(0), "Rotate 12.5");
    EXPECT_EQ(log.Finishes(), 1);
    // Undo must bring back the old size as well as the pixels, since the rotation enlarged the
    // picture.
    proc.Undo();
    EXPECT_TRUE(SameImage(*b, *before));

    proc.Rotate(0, true);  // nothing at all for 0
    // Still 1 after both calls: neither the Undo above nor the rotation by 0 reports a finish.
    EXPECT_EQ(log.Finishes(), 1);
    EXPECT_TRUE(SameImage(*b, *before));
}

}  // namespace
}  // namespace velbrin
