#include "imaging/proc/vlmorphology.h"

#include <gtest/gtest.h>

#include <string>

#include "imaging/core/vlbitmap.h"
#include "imaging/proc/velbrinproc.h"
#include "tests/imaging/proc/filterpeer.h"
#include "tests/imaging/proc/proctestsupport.h"

namespace velbrin {
namespace {

using proctest::SameImage;

// A vl24RGB image whose pixels are grey (r = g = b), so the rank filter's grey level is the value.
std::unique_ptr<TVLBitmap> GreyNoise(int32_t W, int32_t H, uint32_t Seed) {
    auto b = std::make_unique<TVLBitmap>(W, H, vl24RGB);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            Seed = Seed * 1664525u + 1013904223u;
            const uint8_t v = uint8_t(Seed >> 24);
            b->SetPixels_vl24RGB(x, y, TRGB{v, v, v});
        }
    return b;
}

TEST(MorphFilter, GreyImagesAgreeWithImageMagickExactly) {
    REQUIRE_MAGICK();
    struct Case {
        const char* Method;
        void (TVelbrinProc::*Op)(int32_t);
    };
    const Case cases[] = {{"Dilate", &TVelbrinProc::Maximum},
                          {"Erode", &TVelbrinProc::Minimum},
                          {"Open", &TVelbrinProc::Opening},
                          {"Close", &TVelbrinProc::Closing}};
    auto src = GreyNoise(31, 23, 5);
    for (const Case& c : cases)
        for (int32_t n : {1, 2}) {
            TVLBitmap work;
            work.Assign(src.get());
            TVelbrinProc proc(nullptr);
            proc.SetAttachedVLBitmap(&work);
            (proc.*c.Op)(n);
            auto im = filterpeer::Convert(
                *src, std::string("-virtual-pixel edge -morphology ") + c.Method + " Square:" + std::to_string(n));
            ASSERT_TRUE(im);
            EXPECT_EQ(filterpeer::MaxDifference(work, *im), 0) << c.Method << " " << n;
        }
}

TEST(MorphFilter, HandCases) {
    // A white pixel on black becomes a white 3 x 3 square.
    TVLBitmap dot(7, 7, vl24RGB);
    dot.Fill(0);
    dot.SetPixels_vl24RGB(3, 3, TRGB{255, 255, 255});
    _MorphFilter(dot, 1, vlMorphMaximum, 0, 0, 7, 7, nullptr, nullptr);
    for (int32_t y = 0; y < 7; ++y)
        for (int32_t x = 0; x < 7; ++x)
            EXPECT_EQ(dot.GetPixels_vl24RGB(x, y).g, (std::abs(x - 3) <= 1 && std::abs(y - 3) <= 1) ? 255 : 0);

    // Equal grey, different colours: the first met is copied whole. (200, 81, 7) and (100, 100, 100)
    // both have grey (21 r + 71 g + 8 b) div 100 = 100.
    const TRGB first{7, 81, 200}, second{100, 100, 100}, dark{20, 20, 20};
    TVLBitmap tie(3, 1, vl24RGB);
    tie.SetPixels_vl24RGB(0, 0, first);
    tie.SetPixels_vl24RGB(1, 0, dark);
    tie.SetPixels_vl24RGB(2, 0, second);
    _MorphFilter(tie, 1, vlMorphMaximum, 0, 0, 3, 1, nullptr, nullptr);
    EXPECT_EQ(tie.GetPixels_vl24RGB(1, 0), first);
    EXPECT_EQ(tie.GetPixels_vl24RGB(2, 0), second);

    // The window is cut to the rectangle: a bright pixel just outside it does not spread in.
    TVLBitmap rect(6, 6, vl24RGB);
    rect.Fill(0x404040);
    rect.SetPixels_vl24RGB(0, 0, TRGB{250, 250, 250});
    _MorphFilter(rect, 2, vlMorphMaximum, 1, 1, 6, 6, nullptr, nullptr);
    EXPECT_EQ(rect.GetPixels_vl24RGB(1, 1).g, 0x40);
    EXPECT_EQ(rect.GetPixels_vl24RGB(0, 0).g, 250);

    // Opening removes a lone bright pixel, closing fills a lone dark one.
    TVLBitmap bright(5, 5, vl24RGB), darkHole(5, 5, vl24RGB);
    bright.Fill(0x101010);
    bright.SetPixels_vl24RGB(2, 2, TRGB{240, 240, 240});
    _MorphFilter(bright, 1, vlMorphOpening, 0, 0, 5, 5, nullptr, nullptr);
    EXPECT_EQ(bright.GetPixels_vl24RGB(2, 2).g, 0x10);
    darkHole.Fill(0xE0E0E0);
    darkHole.SetPixels_vl24RGB(2, 2, TRGB{5, 5, 5});
    _MorphFilter(darkHole, 1, vlMorphClosing, 0, 0, 5, 5, nullptr, nullptr);
    EXPECT_EQ(darkHole.GetPixels_vl24RGB(2, 2).g, 0xE0);

    // Negative windows and unknown operations change nothing.
    auto noise = GreyNoise(6, 5, 9);
    for (auto [n, op] : {std::pair{-1, 0}, std::pair{1, 4}, std::pair{1, -1}}) {
        TVLBitmap b;
        b.Assign(noise.get());
        _MorphFilter(b, n, op, 0, 0, 6, 5, nullptr, nullptr);
        EXPECT_TRUE(SameImage(b, *noise));
    }
}

// A vl1g image from rows of '#' (set, 1) and '.' (0).
std::unique_ptr<TVLBitmap> Bits(const std::vector<std::string>& Rows) {
    auto b = std::make_unique<TVLBitmap>(int32_t(Rows[0].size()), int32_t(Rows.size()), vl1g);
    for (size_t y = 0; y < Rows.size(); ++y)
        for (size_t x = 0; x < Rows[y].size(); ++x) b->SetPixels_vl1g(int32_t(x), int32_t(y), Rows[y][x] == '#');
    return b;
}

std::vector<std::string> Rows(TVLBitmap& B) {
    std::vector<std::string> out;
    for (int32_t y = 0; y < B.GetHeight(); ++y) {
        std::string r;
        for (int32_t x = 0; x < B.GetWidth(); ++x) r += B.GetPixels_vl1g(x, y) ? '#' : '.';
        out.push_back(r);
    }
    return out;
}

TEST(Morph1Bit, CountingWindows) {
    const std::vector<std::string> block = {".........", ".........", "..#####..", "..#####..", "..#####..",
                                            "..#####..", "..#####..", ".........", "........."};
    struct Case {
        const char* Name;
        std::vector<std::string> In;
        int32_t Iterations, Op, WinSize;
        bool Invert;
        std::vector<std::string> Want;
    };
    const std::vector<std::string> allSet(7, "#######");
    const Case cases[] = {
        // Window 1: only the one-pixel frame changes (cleared).
        {"Frame",
         allSet,
         1,
         2,
         1,
         false,
         {".......", ".#####.", ".#####.", ".#####.", ".#####.", ".#####.", "......."}},
        // With Invert the frame comes out set (white) and the rest as it was.
        {"FrameInverted",
         std::vector<std::string>(7, "......."),
         1,
         2,
         1,
         true,
         {"#######", "#.....#", "#.....#", "#.....#", "#.....#", "#.....#", "#######"}},
        // Window 3 erosion keeps only pixels whose whole 3 x 3 window is set.
        {"Erode3",
         block,
         1,
         2,
         3,
         false,
         {".........", ".........", ".........", "...###...", "...###...", "...###...", ".........", ".........",
          "........."}},
        // Window 3 dilation grows the block by one pixel, inside the two-pixel frame.
        {"Dilate3",
         {".......", ".......", ".......", "...#...", ".......", ".......", "......."},
         1,
         1,
         3,
         false,
         {".......", ".......", "..###..", "..###..", "..###..", ".......", "......."}},
        // Erode then dilate (Op 4, two iterations) removes a lone pixel and keeps the block.
        {"OpenTwoSteps",
         {".........", ".#.......", "..#####..", "..#####..", "..#####..", "..#####..", "..#####..", ".........",
          "........."},
         2,
         4,
         3,
         false,
         block},
    };
    for (const Case& c : cases) {
        auto b = Bits(c.In);
        VLmorph1bit(*b, c.Iterations, c.Op, c.WinSize, c.Invert, nullptr, nullptr);
        EXPECT_EQ(Rows(*b), c.Want) << c.Name;
    }
    // An even window of 4 looks at 5 x 5 pixels but needs only 16 of them set to keep a pixel.
    std::vector<std::string> sparse(11, "...........");
    for (int32_t y = 3; y <= 7; ++y) sparse[size_t(y)] = "...#####...";
    sparse[3] = "...#.#.#...";  // 25 - 2 = 23 set around (5, 5) but fewer near the top
    auto b = Bits(sparse);
    VLmorph1bit(*b, 1, 2, 4, false, nullptr, nullptr);
    EXPECT_TRUE(b->GetPixels_vl1g(5, 5));   // 23 of 25 set
    EXPECT_FALSE(b->GetPixels_vl1g(3, 7));  // 9 of 25 set
    // A negative window changes nothing.
    auto same = Bits(block);
    VLmorph1bit(*same, 1, 2, -3, false, nullptr, nullptr);
    EXPECT_EQ(Rows(*same), block);
}

TEST(MorphComponent, OneBitSpreadsBlackAndOtherFormatsStay) {
    // White (set) everywhere but one black pixel: Maximum 3 makes a black 3 x 3 square.
    std::vector<std::string> white(9, "#########");
    white[4][4] = '.';
    auto b = Bits(white);
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(b.get());
    proctest::FinishLog log(proc);
    proc.Maximum(3);
    std::vector<std::string> want(9, "#########");
    for (int32_t y = 3; y <= 5; ++y) want[size_t(y)] = "###...###";
    EXPECT_EQ(Rows(*b), want);
    EXPECT_EQ(proc.GetUndoCaptions(0), "Maximum 3");
    // Opening on 1-bit runs both steps: a black speck vanishes (the frame turns white).
    auto speck = Bits(white);
    proc.SetAttachedVLBitmap(speck.get());
    proc.Opening(3);
    EXPECT_EQ(Rows(*speck), std::vector<std::string>(9, "#########"));
    EXPECT_EQ(proc.GetUndoCaptions(0), "Opening 3");
    // A grey image is neither converted nor changed, and the operation still finishes.
    auto grey = filterpeer::Noise(6, 6, vl8g, 4);
    TVLBitmap g;
    g.Assign(grey.get());
    proc.SetAttachedVLBitmap(&g);
    const int finishes = log.Finishes();
    proc.Closing(2);
    EXPECT_TRUE(SameImage(g, *grey));
    EXPECT_EQ(proc.GetUndoCaptions(0), "Closing 2");
    EXPECT_EQ(log.Finishes(), finishes + 1);
}

}  // namespace
}  // namespace velbrin
