/*
 * Checks how a quantiser reduces a bitmap to a palette of NCol colours and then maps colours to
 * palette indices. The constructor fills the caller's palette and settles the route: grey ramp,
 * the bitmap's own palette, the exact colours when they fit, or else median cut (Method 1) or
 * neural net (Method 0). GetRGBIndex then answers by the rule of that route, so what it returns
 * for an unknown colour differs between them. Palettes start out filled with a marker colour,
 * which shows how many entries were written.
 */
#include "imaging/core/vlquantizer.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "tests/imaging/core/quantfixtures.h"

namespace velbrin {
namespace {

using quanttest::L1;
using quanttest::MakeRGB;
using quanttest::Pattern;
using quanttest::QuantStorage;

// Not a multiple of 8 and not grey: no quantiser writes it by chance in these tests.
constexpr TRGB kUntouched{1, 2, 3};

// The default of 300 exceeds the 256 entries the larger tests ask for, so writes past NCol land on
// marker entries that can be checked.
std::vector<TRGB> FreshPalette(size_t N = 300) { return std::vector<TRGB>(N, kUntouched); }

// Each TEST_P runs for both storage values; the tests compare the bitmap's Location() with Want()
// to be sure the intended storage is really in use.
class Quantizer : public QuantStorage {};
INSTANTIATE_TEST_SUITE_P(Storage, Quantizer, ::testing::Values(false, true), quanttest::StorageName);

// Ten colours laid out so that their first-seen order (rows from the top, left to right) is
// 3, 7, 1, 0, 9, 2, 5, 8, 6, 4.
const std::array<TRGB, 10> kTen = {TRGB{10, 20, 30}, TRGB{200, 0, 0},   TRGB{0, 200, 0}, TRGB{0, 0, 200},
                                   TRGB{50, 60, 70}, TRGB{255, 255, 0}, TRGB{9, 9, 10},  TRGB{128, 64, 32},
                                   TRGB{1, 1, 1},    TRGB{77, 0, 77}};
const int kLayout[4][5] = {{3, 3, 7, 1, 3}, {0, 9, 7, 2, 2}, {5, 5, 8, 6, 1}, {4, 0, 0, 9, 9}};
const int kFirstSeen[10] = {3, 7, 1, 0, 9, 2, 5, 8, 6, 4};

std::unique_ptr<TVLBitmap> TenColours() {
    return MakeRGB(5, 4, [](int32_t x, int32_t y) { return kTen[static_cast<size_t>(kLayout[y][x])]; });
}

TEST_P(Quantizer, FewColoursGiveExactlyThoseColoursInFirstSeenOrder) {
    // Ten colours fit into 256 and also into exactly 10, the smallest count that still keeps them
    // all.
    for (int32_t ncol : {256, 10}) {
        SCOPED_TRACE(ncol);
        auto bmp = TenColours();
        ASSERT_EQ(bmp->Location(), Want());
        auto pal = FreshPalette();
        TVLQuantizer q(*bmp, pal, ncol);
        EXPECT_TRUE(q.HasExactColors());
        EXPECT_FALSE(q.Grey());
        EXPECT_EQ(q.Method(), -1);
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(pal[static_cast<size_t>(i)], kTen[static_cast<size_t>(kFirstSeen[i])]) << i;
            EXPECT_EQ(q.GetRGBIndex(kTen[static_cast<size_t>(kFirstSeen[i])]), i);
        }
        // Only the ten found colours are written, even when 256 were asked for.
        for (size_t i = 10; i < pal.size(); ++i) ASSERT_EQ(pal[i], kUntouched) << i;
        EXPECT_EQ(q.GetRGBIndex(TRGB{10, 20, 31}), -1);  // not a colour of the image
    }
}

TEST_P(Quantizer, MoreColoursThanAskedForUseTheMedianCutBelow128) {
    // One entry fewer than the ten colours is enough to leave the exact route.
    for (int32_t ncol : {9, 5}) {
        SCOPED_TRACE(ncol);
        auto bmp = TenColours();
        auto pal = FreshPalette();
        TVLQuantizer q(*bmp, pal, ncol);
        EXPECT_FALSE(q.HasExactColors());
        EXPECT_EQ(q.Method(), 1);
        for (int32_t i = 0; i < ncol; ++i) {
            const TRGB c = pal[static_cast<size_t>(i)];
            EXPECT_TRUE(c.r % 8 == 0 && c.g % 8 == 0 && c.b % 8 == 0) << i;  // box means times 8
            EXPECT_EQ(q.GetRGBIndex(c), i);
        }
        EXPECT_EQ(pal[static_cast<size_t>(ncol)], kUntouched);
    }
}

TEST_P(Quantizer, TwoHundredColoursAndNCol128UseTheNeuralNet) {
    // x * 12 and y * 25 stay below 256 and identify the pixel, so the 20 x 10 pixels have 200
    // different colours. That exceeds both 127 and 128, and the count asked for alone picks the
    // method.
    auto bmp = MakeRGB(20, 10, [](int32_t x, int32_t y) {
        return TRGB{static_cast<uint8_t>(x * 12), static_cast<uint8_t>(y * 25), static_cast<uint8_t>(x * y)};
    });
    auto pal = FreshPalette();
    TVLQuantizer q(*bmp, pal, 128);
    EXPECT_EQ(q.Method(), 0);
    EXPECT_FALSE(q.HasExactColors());
    auto pal127 = FreshPalette();
    EXPECT_EQ(TVLQuantizer(*bmp, pal127, 127).Method(), 1);
}

// Both quantisers fill the requested number of entries, and every palette colour maps back to
// an entry of that colour (the median cut to itself).
TEST_P(Quantizer, PalettesHaveTheRequestedSizeAndMapTheirColoursToThemselves) {
    auto bmp = MakeRGB(64, 64, Pattern);
    for (int32_t ncol : {2, 16, 127, 128, 200, 256}) {
        SCOPED_TRACE(ncol);
        auto pal = FreshPalette();
        TVLQuantizer q(*bmp, pal, ncol);
        ASSERT_EQ(q.Method(), ncol < 128 ? 1 : 0);
        for (int32_t i = 0; i < ncol; ++i) {
            const TRGB c = pal[static_cast<size_t>(i)];
            ASSERT_NE(c, kUntouched) << i;
            const int32_t k = q.GetRGBIndex(c);
            ASSERT_TRUE(k >= 0 && k < ncol) << k;
            // Neural net entries may coincide, so the lookup can return another index holding the
            // same colour; median cut must return the very index.
            if (q.Method() == 1)
                EXPECT_EQ(k, i);
            else
                EXPECT_EQ(pal[static_cast<size_t>(k)], c) << i;
        }
        EXPECT_EQ(pal[static_cast<size_t>(ncol)], kUntouched);
    }
    // The rows were only read, and the bitmap's access is as before.
    EXPECT_EQ(bmp->Access, (TVLDataAccess{vldRead, vldWrite}));
    for (int32_t y = 0; y < 64; y += 9)
        for (int32_t x = 0; x < 64; x += 7) ASSERT_EQ(bmp->GetPixels_vl24RGB(x, y), Pattern(x, y));
}

TEST_P(Quantizer, NeuralNetLookupIsTheNearestEntry) {
    auto bmp = MakeRGB(64, 64, Pattern);
    auto pal = FreshPalette(256);
    TVLQuantizer q(*bmp, pal, 256);
    ASSERT_EQ(q.Method(), 0);
    for (int r = 0; r < 256; r += 17)
        for (int g = 0; g < 256; g += 15)
            for (int b = 0; b < 256; b += 13) {
                // The fields are blue, green, red in that order, so the probe lists b first.
                const TRGB c{static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r)};
                int32_t best = 1 << 30;
                for (const TRGB& p : pal) best = std::min(best, L1(p, c));
                const int32_t k = q.GetRGBIndex(c);
                ASSERT_TRUE(k >= 0 && k < 256);
                // Distances are compared and not indices, since two entries may be equally near.
                // The steps 17, 15 and 13 give 16 * 18 * 20 = 5760 probes, each checked against a
                // full search of the palette.
                ASSERT_EQ(L1(pal[static_cast<size_t>(k)], c), best) << r << "," << g << "," << b;
            }
}

TEST_P(Quantizer, GreyImageGetsAGreyRamp) {
    auto bmp = MakeRGB(8, 8, [](int32_t x, int32_t y) {
        // The levels run from 0 to 252 in steps of 4, which makes 64 greys. Although these exceed
        // the 16 entries, neither median cut nor neural net is used.
        const auto v = static_cast<uint8_t>((x + 8 * y) * 4);
        return TRGB{v, v, v};
    });
    auto pal = FreshPalette();
    TVLQuantizer q(*bmp, pal, 16);
    EXPECT_TRUE(q.Grey());
    EXPECT_EQ(q.Method(), -1);
    for (int i = 0; i < 16; ++i) {
        const auto v = static_cast<uint8_t>(16 * i);
        EXPECT_EQ(pal[static_cast<size_t>(i)], (TRGB{v, v, v})) << i;
    }
    EXPECT_EQ(pal[16], kUntouched);
    // trunc(red * 16 / 256); only red counts.
    const std::pair<TRGB, int32_t> cases[] = {
        {TRGB{200, 200, 200}, 12}, {TRGB{0, 0, 0}, 0},    {TRGB{15, 15, 15}, 0}, {TRGB{16, 16, 16}, 1},
        {TRGB{255, 255, 255}, 15}, {TRGB{0, 0, 200}, 12}, {TRGB{255, 255, 0}, 0}};
    // Red is the last field: {0, 0, 200} gives 200 * 16 / 256 = 12.5, truncated to 12, while {255,
    // 255, 0} has no red and gives 0.
    for (const auto& [c, want] : cases) EXPECT_EQ(q.GetRGBIndex(c), want) << int(c.r);
}

// Palette level and index are truncated separately, so an entry's own level need not lead back to
// it. With 3 colours entry 1 has level 85, yet 85 * 3 / 256 = 0.996 gives index 0, and only 86
// (1.008) reaches 1. Counts above 256 are accepted too, as the rows with 300 show.
TEST(QuantizerGrey, RampIsTruncated256ByNColTimesI) {
    TVLBitmap bmp(4, 4, vl8g);
    struct Case {
        int32_t NCol;
        int32_t Index;
        uint8_t Level;
        TRGB Probe;
        int32_t ProbeIndex;
    };
    // 256/3 * 2 = 170.67; 256/300 * 299 = 255.15; 255 * 300 / 256 = 298.8
    const Case cases[] = {{3, 1, 85, TRGB{0, 0, 85}, 0},
                          {3, 2, 170, TRGB{0, 0, 86}, 1},
                          {1, 0, 0, TRGB{0, 0, 255}, 0},
                          {300, 299, 255, TRGB{0, 0, 255}, 298},
                          {300, 150, 128, TRGB{0, 0, 128}, 150}};
    for (const Case& c : cases) {
        auto pal = FreshPalette(400);
        TVLQuantizer q(bmp, pal, c.NCol);
        EXPECT_EQ(pal[static_cast<size_t>(c.Index)], (TRGB{c.Level, c.Level, c.Level})) << c.NCol << " " << c.Index;
        EXPECT_EQ(q.GetRGBIndex(c.Probe), c.ProbeIndex) << c.NCol;
    }
}

TEST(QuantizerGrey, FormatsWithoutColourAreGrey) {
    // The list also holds vl32f and vl48RGB, which get the ramp like the one-channel formats. With
    // 4 colours the step is 64, so entry 3 is 192, and red 130 gives 130 * 4 / 256 = 2.03, index
    // 2.
    for (TVLPixelFormat f : {vl1g, vl8g, vl16g, vl32f, vl48RGB}) {
        TVLBitmap bmp(3, 2, f);
        auto pal = FreshPalette();
        TVLQuantizer q(bmp, pal, 4);
        EXPECT_TRUE(q.Grey()) << int(f);
        EXPECT_EQ(pal[3], (TRGB{192, 192, 192})) << int(f);
        EXPECT_EQ(q.GetRGBIndex(TRGB{0, 0, 130}), 2) << int(f);
    }
}

TEST_P(Quantizer, PalettedBitmapKeepsItsPalette) {
    TVLBitmap bmp(4, 3, vl8p);
    ASSERT_EQ(bmp.Location(), Want());
    for (int32_t i = 0; i < 256; ++i)
        bmp.SetPalette(i, TRGB{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i / 2)});
    bmp.SetPalette(41, bmp.GetPalette(40));  // a duplicate: the first equal entry wins
    auto pal = FreshPalette();
    TVLQuantizer q(bmp, pal, 256);
    EXPECT_FALSE(q.Grey());
    for (int32_t i = 0; i < 256; ++i) ASSERT_EQ(pal[static_cast<size_t>(i)], bmp.GetPalette(i)) << i;
    EXPECT_EQ(q.GetRGBIndex(bmp.GetPalette(7)), 7);
    EXPECT_EQ(q.GetRGBIndex(bmp.GetPalette(41)), 40);
    // In this palette blue and green add up to 255, so {1, 1, 1} cannot occur. The miss is
    // reported as 256 here, not as the -1 of the exact route, and a caller must check before
    // indexing.
    EXPECT_EQ(q.GetRGBIndex(TRGB{1, 1, 1}), 256);  // no such entry: the palette length
    // The lookup reads the bitmap's palette when asked.
    bmp.SetPalette(200, TRGB{9, 8, 7});
    // The constructor's copy in pal is not consulted, so the bitmap has to outlive the quantiser
    // on this route.
    EXPECT_EQ(q.GetRGBIndex(TRGB{9, 8, 7}), 200);
}

TEST(QuantizerPaletted, GreyPaletteFollowsTheGreyRule) {
    TVLBitmap bmp(2, 2, vl8p);
    // The ramp runs downwards, so position and brightness disagree: level 200 sits at index 55,
    // but the grey rule computes 200 * 16 / 256 = 12. The output palette is still copied from the
    // bitmap's first 16 entries.
    for (int32_t i = 0; i < 256; ++i) {
        const auto v = static_cast<uint8_t>(255 - i);
        bmp.SetPalette(i, TRGB{v, v, v});
    }
    auto pal = FreshPalette();
    TVLQuantizer q(bmp, pal, 16);
    EXPECT_TRUE(q.Grey());
    for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(pal[static_cast<size_t>(i)], bmp.GetPalette(i)) << i;
    EXPECT_EQ(pal[16], kUntouched);
    EXPECT_EQ(q.GetRGBIndex(TRGB{200, 200, 200}), 12);  // not 55, its place in the palette
}

TEST(QuantizerArguments, RejectsColourCountsBelowOneAndShortPalettes) {
    auto bmp = TenColours();
    for (int32_t ncol : {0, -1, -256}) {
        auto pal = FreshPalette();
        EXPECT_THROW(TVLQuantizer(*bmp, pal, ncol), EVLQuantizerError) << ncol;
        // The count is rejected before the palette is touched.
        EXPECT_EQ(pal[0], kUntouched);
    }
    // The palette needs at least NCol entries: 9 into 8 is refused, and 8 into 8 is the limit that
    // works.
    std::vector<TRGB> small(8, kUntouched);
    EXPECT_THROW(TVLQuantizer(*bmp, small, 9), EVLQuantizerError);
    EXPECT_NO_THROW(TVLQuantizer(*bmp, small, 8));
}

TEST(QuantizerArguments, EmptyBitmapsGiveARampWithoutReadingRows) {
    TVLBitmap none;
    TVLBitmap empty(0, 0, vl24RGB);
    // One bitmap is default-constructed and the other has a format but no pixels. Both give the
    // ramp with step 256 / 2 = 128, and red 255 gives 255 * 2 / 256 = 1.99, index 1.
    for (TVLBitmap* b : {&none, &empty}) {
        auto pal = FreshPalette();
        TVLQuantizer q(*b, pal, 2);
        EXPECT_EQ(pal[1], (TRGB{128, 128, 128}));
        EXPECT_EQ(q.GetRGBIndex(TRGB{0, 0, 255}), 1);
    }
}

}  // namespace
}  // namespace velbrin
