// Outlines of selection masks, checked against hand-traced outlines of small masks.
#include "imaging/proc/vlchaincode.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "imaging/core/vlmask.h"

namespace velbrin {
namespace {

using Points = std::vector<plat::TPoint>;
// Stands for the separator that VLVectorize puts before the points of each outline; a hole's
// outline gets a separator of its own as well.
constexpr plat::TPoint Break{VLVectorizeBreak, VLVectorizeBreak};

// Runs of four equal codes fold to one, and three equal codes left over vanish, while a code
// standing alone stays. Seven zeros show both rules: the first four give one 0 and the other three
// give nothing.
TEST(ChainCode, SimplifyFoldsFourAndDropsThree) {
    const std::pair<std::string, std::string> cases[] = {
        {"0000", "0"}, {"000", ""},        {"00001", "01"},  {"", ""},
        {"01", "01"},  {"00000000", "00"}, {"0000000", "0"}, {"66662", "62"},
    };
    for (const auto& [in, want] : cases) {
        TVLChainCode c;
        for (char ch : in) c.Add(ch);
        EXPECT_EQ(c.Simplify()->Codes(), want) << in;
    }
}

TEST(ChainCode, GrowsPastItsFirstBuffer) {
    TVLChainCode c;
    EXPECT_EQ(c.Capacity(), 512u);
    std::string want;
    // 1500 codes pass both growth points, 512 to 1024 and 1024 to 2048, and stop short of a third.
    // The codes run through 0 to 7 in turn, so one lost or repeated while the buffer grows shows
    // up in the comparison.
    for (int i = 0; i < 1500; ++i) {
        const char code = char('0' + i % 8);
        c.Add(code);
        want += code;
    }
    EXPECT_EQ(c.Codes(), want);
    EXPECT_EQ(c.Capacity(), 2048u);  // doubled at 511 and at 1023 codes
}

struct VectorizeCase {
    const char* Name;
    int BitsPerPixel;
    std::vector<std::pair<int, int>> Selected;
    int x1, y1, x2, y2;
    Points Want;
};

// The outer outline starts at the top left corner and runs right, down, left and up; its last
// point, (2, 3), is the one before the step that closes it. The hole follows as a second outline
// through the four selected pixels that touch (4, 4) by a side.
Points Block5x5WithoutCentre() {
    return {Break, {2, 2}, {6, 2}, {6, 6}, {2, 6}, {2, 3}, Break, {4, 3}, {5, 4}, {4, 5}, {3, 4}};
}

// Both corners are inclusive. The default hole (-1, -1) matches no pixel as long as the block has
// no negative coordinates.
std::vector<std::pair<int, int>> Block(int x1, int y1, int x2, int y2, std::pair<int, int> Hole = {-1, -1}) {
    std::vector<std::pair<int, int>> out;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x)
            if (std::make_pair(x, y) != Hole) out.push_back({x, y});
    return out;
}

TEST(Vectorize, OutlinesOfSmallMasks) {
    const VectorizeCase cases[] = {
        {"single pixel: separator only", 1, {{4, 4}}, 0, 0, 9, 9, {Break}},
        {"two pixels in a row", 1, {{5, 7}, {6, 7}}, 0, 0, 9, 9, {Break, {5, 7}, {6, 7}}},
        {"same, 8-bit mask value 1", 8, {{5, 7}, {6, 7}}, 0, 0, 9, 9, {Break, {5, 7}, {6, 7}}},
        {"same, rectangle at the pixels", 1, {{5, 7}, {6, 7}}, 5, 7, 6, 7, {Break, {5, 7}, {6, 7}}},
        {"block with a hole", 1, Block(2, 2, 6, 6, {4, 4}), 0, 0, 9, 9, Block5x5WithoutCentre()},
        {"block with a hole, 8-bit", 8, Block(2, 2, 6, 6, {4, 4}), 0, 0, 9, 9, Block5x5WithoutCentre()},
        {"two regions, in row order",
         1,
         {{6, 8}, {7, 8}, {1, 1}, {2, 1}},
         0,
         0,
         9,
         9,
         {Break, {1, 1}, {2, 1}, Break, {6, 8}, {7, 8}}},
        {"nothing selected", 1, {}, 0, 0, 9, 9, {}},
        {"selection outside the rectangle", 1, {{8, 8}}, 0, 0, 5, 5, {}},
        {"rectangle off the mask", 1, {{4, 4}}, 20, 20, 30, 30, {}},
    };
    for (const VectorizeCase& c : cases) {
        TVLMask mask;
        mask.AllocateBits(10, 10, c.BitsPerPixel);
        for (auto [x, y] : c.Selected) mask.SetPixel(x, y, 1);
        EXPECT_EQ(VLVectorize(mask, c.x1, c.y1, c.x2, c.y2), c.Want) << c.Name;
    }
}

TEST(Vectorize, OnlyTheRectangleCounts) {
    // A 3 x 3 block cut by the rectangle to its right column: the 1 x 3 column that stays is
    // traced as a line down and back up; the last corner is the point before the closing step.
    TVLMask mask;
    mask.AllocateBits(10, 10, 1);
    for (auto [x, y] : Block(2, 2, 4, 4)) mask.SetPixel(x, y, 1);
    // The points are in mask coordinates, not relative to the rectangle: x stays 4 although the
    // rectangle begins there.
    EXPECT_EQ(VLVectorize(mask, 4, 0, 9, 9), (Points{Break, {4, 2}, {4, 4}, {4, 3}}));
}

}  // namespace
}  // namespace velbrin
