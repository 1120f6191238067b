// Histograms, colour counts and the dominant colour: hand-counted small pictures, the selection
// rules, the format gate, and ImageMagick's histogram and colour count on larger pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmask.h"
#include "imaging/proc/velbrinproc.h"
#include "imaging/proc/vlhistogram.h"
#include "tests/imaging/proc/peersupport.h"
#include "tests/imaging/proc/proctestsupport.h"
#include "tests/support/oracles.h"

namespace velbrin {
namespace {

using proctest::FinishLog;

using proctest::SelectingProc;

std::unique_ptr<TVLBitmap> FromPixels(int32_t W, int32_t H, std::initializer_list<TRGB> Pixels) {
    auto b = std::make_unique<TVLBitmap>(W, H, vl24RGB);
    int32_t i = 0;
    // Fills row by row from the top. The comma operator finishes the SetPixels call before i
    // advances, so the position and the colour belong together. TRGB lists blue first, then green
    // and red.
    for (const TRGB& p : Pixels) b->SetPixels_vl24RGB(i % W, i / W, p), ++i;
    return b;
}

// A noisy picture with few levels per channel, so that colours repeat, and one colour planted in
// a block so that it is the single most frequent one.
std::unique_ptr<TVLBitmap> Noisy(int32_t W, int32_t H) {
    auto b = std::make_unique<TVLBitmap>(W, H, vl24RGB);
    uint32_t s = 12345;
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            // The masks leave 16 blue, 8 green and 4 red levels, at most 512 colours.
            s = s * 1664525u + 1013904223u;
            b->SetPixels_vl24RGB(x, y,
                                 TRGB{uint8_t((s >> 8) & 0xF0), uint8_t((s >> 16) & 0xE0), uint8_t((s >> 24) & 0xC0)});
        }
    // 20 x 20 = 400 pixels; the picture must be at least 23 wide and 25 high to hold them. The
    // masks cannot produce 7, 77 or 177, so no noise pixel adds to this colour's count.
    for (int32_t y = 5; y < 25; ++y)
        for (int32_t x = 3; x < 23; ++x) b->SetPixels_vl24RGB(x, y, TRGB{7, 77, 177});
    return b;
}

TEST(Histogram, CountsEachChannelAndTheLibraryGreyOfAHandCountedPicture) {
    // Pixels (r, g, b) (10, 20, 30), (10, 200, 0), white, black. Grey levels by
    // (21 r + 71 g + 8 b) div 100: 1870 div 100 = 18, 14410 div 100 = 144, 255, 0.
    auto b = FromPixels(2, 2, {TRGB{30, 20, 10}, TRGB{0, 200, 10}, TRGB{255, 255, 255}, TRGB{0, 0, 0}});
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(b.get());
    THistogram h;
    // Nonzero contents beforehand show that GetHistogram replaces the counts and does not add to
    // them.
    h.fill(THistogramItem{9, 9, 9, 9});
    proc.GetHistogram(&h);
    // Starts at zero, so each level not named below must come back as 0. Every channel adds up to
    // the four pixels.
    THistogram want{};
    want[10].Red = 2;
    want[0].Red = 1;
    want[255].Red = 1;
    want[20].Green = 1;
    want[200].Green = 1;
    want[255].Green = 1;
    want[0].Green = 1;
    want[30].Blue = 1;
    want[255].Blue = 1;
    want[0].Blue = 2;
    want[18].Gray = 1;
    want[144].Gray = 1;
    want[255].Gray = 1;
    want[0].Gray = 1;
    for (int i = 0; i < 256; ++i) EXPECT_EQ(h[size_t(i)], want[size_t(i)]) << "level " << i;
}

TEST(Histogram, AMaskCountsOnlyItsPixelsWhileTheColourCountTakesTheWholeBox) {
    auto b = proctest::MakeRGB(8, 8);  // every pixel a different colour
    // Declared before the component that points to it, so the mask is destroyed after it.
    TVLMask mask;
    mask.AllocateBits(8, 8, 1);
    for (int32_t i = 2; i <= 5; ++i) mask.SetPixel(i, i, 1);  // a diagonal: box 2..5 x 2..5
    SelectingProc proc(nullptr);
    proc.SetAttachedVLBitmap(b.get());
    proc.Selection = &mask;
    THistogram h;
    proc.GetHistogram(&h);
    uint32_t red = 0, grey = 0;
    for (const THistogramItem& item : h) red += item.Red, grey += item.Gray;
    // Every counted pixel adds one to each channel, so the sum over all levels is the number of
    // pixels visited: the four on the diagonal, not the 16 of the box.
    EXPECT_EQ(red, 4u);
    EXPECT_EQ(grey, 4u);
    // At least 1 and not exactly 1, since selected pixels of different colours may still share a
    // red level.
    for (int32_t i = 2; i <= 5; ++i) EXPECT_GE(h[proctest::PatternColor(i, i, 0).r].Red, 1u);
    // The box is 4 x 4 and all its colours differ, hence 16 and not 4.
    EXPECT_EQ(proc.CalcImageNumColors(), 16);
}

TEST(Histogram, TheGateConvertsAGreyPictureOrLeavesTheArrayAlone) {
    auto b = std::make_unique<TVLBitmap>(3, 1, vl8g);
    for (int32_t x = 0; x < 3; ++x) b->SetPixels_vl8(x, 0, uint8_t(100 + x));
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(b.get());
    THistogram h;
    h.fill(THistogramItem{9, 9, 9, 9});
    proc.SetAutoConvertFormat(false);
    proc.GetHistogram(&h);
    // The refused call returns before it clears the array, so the old contents survive.
    EXPECT_EQ(h[0], (THistogramItem{9, 9, 9, 9}));
    EXPECT_EQ(b->GetPixelFormat(), vl8g);
    proc.SetAutoConvertFormat(true);
    proc.GetHistogram(&h);
    EXPECT_EQ(b->GetPixelFormat(), vl24RGB);  // stays converted
    // The grey weights 21, 71 and 8 add up to 100, so a pixel with three equal channels keeps its
    // level: 100 * 100 div 100 = 100.
    for (int32_t v = 100; v < 103; ++v) EXPECT_EQ(h[size_t(v)], (THistogramItem{1, 1, 1, 1})) << v;
}

TEST(ColourCount, OneColourPicturesAndOneBitPictures) {
    auto one = std::make_unique<TVLBitmap>(5, 4, vl24RGB);
    one->Fill(0x123456);
    TVelbrinProc proc(nullptr);
    FinishLog log(proc);
    proc.SetAttachedVLBitmap(one.get());
    EXPECT_EQ(proc.CalcImageNumColors(), 1);
    TRGB c{};
    EXPECT_DOUBLE_EQ(proc.GetDominantColor(c), 100.0);
    EXPECT_EQ(c, (TRGB{0x12, 0x34, 0x56}));  // TColor 0x00BBGGRR

    // Half black, half white: a tie goes to white.
    auto bw = std::make_unique<TVLBitmap>(4, 2, vl1g);
    // Row 0 becomes black and row 1 white, four pixels each.
    for (int32_t x = 0; x < 4; ++x) bw->SetPixels_vl1g(x, 0, false), bw->SetPixels_vl1g(x, 1, true);
    proc.SetAttachedVLBitmap(bw.get());
    EXPECT_EQ(proc.CalcImageNumColors(), 2);
    EXPECT_DOUBLE_EQ(proc.GetDominantColor(c), 50.0);
    EXPECT_EQ(c, (TRGB{255, 255, 255}));
    bw->SetPixels_vl1g(0, 1, false);  // now 5 black of 8
    EXPECT_DOUBLE_EQ(proc.GetDominantColor(c), 62.5);
    EXPECT_EQ(c, (TRGB{0, 0, 0}));
    // One event for each of the three GetDominantColor calls; the two CalcImageNumColors calls
    // raised none.
    EXPECT_EQ(log.Finishes(), 3);

    // Empty: -1, colour untouched, no finish event. Other formats: -1 with the finish event.
    TVLBitmap empty;
    proc.SetAttachedVLBitmap(&empty);
    // A recognisable value, so that a write to the colour on the failing path would be noticed.
    c = TRGB{1, 2, 3};
    EXPECT_EQ(proc.GetDominantColor(c), -1.0);
    EXPECT_EQ(c, (TRGB{1, 2, 3}));
    EXPECT_EQ(log.Finishes(), 3);
    auto grey = std::make_unique<TVLBitmap>(2, 2, vl8g);
    grey->Fill(5);
    proc.SetAttachedVLBitmap(grey.get());
    EXPECT_EQ(proc.GetDominantColor(c), -1.0);
    EXPECT_EQ(proc.CalcImageNumColors(), 0);
    // Only GetDominantColor added an event for the grey picture; the colour count returned 0
    // silently.
    EXPECT_EQ(log.Finishes(), 4);
}

TEST(ColourCount, EqualCountsGoToTheLowerBucketThenToTheFirstSeen) {
    struct Case {
        TRGB First, Second;
        TRGB Want;
    };
    // Keys r << 16 | g << 8 | b; bucket = key and 8191. (0,0,1) is bucket 1, (0,0,0) bucket 0;
    // (0,32,1) = 8193 shares bucket 1 with (0,0,1).
    const Case cases[] = {
        {TRGB{1, 0, 0}, TRGB{0, 0, 0}, TRGB{0, 0, 0}},
        {TRGB{0, 0, 0}, TRGB{1, 0, 0}, TRGB{0, 0, 0}},
        {TRGB{1, 32, 0}, TRGB{1, 0, 0}, TRGB{1, 32, 0}},
        {TRGB{1, 0, 0}, TRGB{1, 32, 0}, TRGB{1, 0, 0}},
    };
    // The first two cases swap the order and keep the winner, so the bucket decides. The last two
    // swap two colours of one bucket and the winner changes with the order.
    for (const Case& k : cases) {
        // Each colour fills one column, two pixels of four. First stands to the left of Second in
        // both rows, so it is met first whichever row is scanned first.
        auto b = FromPixels(2, 2, {k.First, k.Second, k.First, k.Second});
        TVelbrinProc proc(nullptr);
        proc.SetAttachedVLBitmap(b.get());
        TRGB c{};
        EXPECT_DOUBLE_EQ(proc.GetDominantColor(c), 50.0);
        EXPECT_EQ(c, k.Want) << int(k.First.b) << "," << int(k.First.g) << " then " << int(k.Second.b);
    }
}

TEST(HistogramPeer, ChannelsColourCountAndDominantColourAgreeWithImageMagick) {
    REQUIRE_IMAGEMAGICK();
    qmtest::TempDir dir;
    const std::string in = dir.File("noisy.ppm");
    auto b = Noisy(97, 61);
    peertest::WritePnm(in, *b);
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(b.get());
    THistogram h;
    proc.GetHistogram(&h);
    const char* names[3] = {"R", "G", "B"};
    for (int c = 0; c < 3; ++c) {
        std::string text;
        ASSERT_TRUE(peertest::Convert(
            in, std::string("-channel ") + names[c] + " -separate -format %c histogram:info:-", "", &text));
        const auto im = peertest::ParseHistogramInfo(text);
        for (int32_t v = 0; v < 256; ++v) {
            const uint32_t ours = c == 0 ? h[size_t(v)].Red : c == 1 ? h[size_t(v)].Green : h[size_t(v)].Blue;
            // A separated channel is a grey picture, so level v is listed as the colour with v in
            // all three bytes.
            const auto it = im.find(v << 16 | v << 8 | v);
            // The listing names only levels that occur; a missing one has to match a count of 0.
            EXPECT_EQ(ours, it == im.end() ? 0u : uint32_t(it->second)) << names[c] << " level " << v;
        }
    }
    std::string text;
    ASSERT_TRUE(peertest::Convert(in, "-format %c histogram:info:-", "", &text));
    const auto colours = peertest::ParseHistogramInfo(text);
    EXPECT_EQ(proc.CalcImageNumColors(), int32_t(colours.size()));
    const std::optional<std::string> k = qmtest::Identify(in, "%k", "", peertest::kIdentify);
    ASSERT_TRUE(k);
    EXPECT_EQ(proc.CalcImageNumColors(), std::stoi(*k));
    // max_element returns the first of equal maxima. The planted colour has the highest count
    // alone, so the tie rules of GetDominantColor play no part.
    const auto top = std::max_element(colours.begin(), colours.end(),
                                      [](const auto& a, const auto& b) { return a.second < b.second; });
    TRGB c{};
    // The share is a percentage of all 5917 pixels; the planted 400 come to about 6.76.
    EXPECT_DOUBLE_EQ(proc.GetDominantColor(c), double(top->second) / (97 * 61) * 100);
    EXPECT_EQ(c.r << 16 | c.g << 8 | c.b, top->first);
}

TEST(HistogramPeer, ColourCountOfA4096ColourGradientAgreesWithIdentify) {
    REQUIRE_IMAGEMAGICK();
    auto b = std::make_unique<TVLBitmap>(128, 96, vl24RGB);
    // 64 blue levels times 64 green levels give 4096 colours, and rows 64 to 95 repeat earlier
    // ones. The low 13 bits of the colour keys take only 512 values here, so eight colours share
    // each and must still be told apart.
    for (int32_t y = 0; y < 96; ++y)
        for (int32_t x = 0; x < 128; ++x)
            b->SetPixels_vl24RGB(x, y, TRGB{uint8_t((x / 2) * 4), uint8_t((y % 64) * 4), 9});
    qmtest::TempDir dir;
    peertest::WritePnm(dir.File("g.ppm"), *b);
    const std::optional<std::string> k = qmtest::Identify(dir.File("g.ppm"), "%k", "", peertest::kIdentify);
    ASSERT_TRUE(k);
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(b.get());
    EXPECT_EQ(std::stoi(*k), 4096);
    EXPECT_EQ(proc.CalcImageNumColors(), 4096);
}

}  // namespace
}  // namespace velbrin
