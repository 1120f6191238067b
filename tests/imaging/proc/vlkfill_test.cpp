// Noise removal on black-and-white bitmaps: hand-drawn cases, and the kFill passes against a
// direct reading of the 3 x 3 rule (an ON pixel goes off when all eight neighbours are OFF, or
// five are OFF and the three ON ones, two of them corners, form one group; an OFF pixel is filled
// when more than five neighbours are ON, or five with two ON corners, the ON ones forming at most
// one group), applied to a copy so that every decision of a pass sees the image before it.
#include "imaging/proc/vlkfill.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"

namespace velbrin {
namespace {

// Rows of '#' (white, set) and '.' (black).
using Picture = std::vector<std::string>;

// The width comes from the first row, so a picture needs at least one row, and no row may be
// shorter than the first.
std::unique_ptr<TVLBitmap> FromPicture(const Picture& P) {
    auto b = std::make_unique<TVLBitmap>();
    b->Allocate(int32_t(P[0].size()), int32_t(P.size()), vl1g);
    for (int32_t y = 0; y < b->GetHeight(); ++y)
        for (int32_t x = 0; x < b->GetWidth(); ++x) b->SetPixels_vl1g(x, y, P[size_t(y)][size_t(x)] == '#');
    return b;
}

// The inverse of FromPicture, so results can be compared, and printed on failure, as drawings.
Picture ToPicture(TVLBitmap& B) {
    Picture p(size_t(B.GetHeight()), std::string(size_t(B.GetWidth()), '.'));
    for (int32_t y = 0; y < B.GetHeight(); ++y)
        for (int32_t x = 0; x < B.GetWidth(); ++x)
            if (B.GetPixels_vl1g(x, y)) p[size_t(y)][size_t(x)] = '#';
    return p;
}

Picture Uniform(int W, int H, char c) { return Picture(size_t(H), std::string(size_t(W), c)); }

// ------------------------------------------------------------------ isolated pixels

struct IsolatedCase {
    const char* Name;
    Picture In;
    // The rectangle includes x1 and y1 and excludes x2 and y2. Colour is 1 for white and 0 for
    // black. A pixel is switched when it and its neighbours of the same colour, diagonal ones
    // included, number at most MaxCount: a lone pixel counts 1 and each pixel of a pair counts 2.
    int x1, y1, x2, y2, Colour, MaxCount;
    Picture Want;
};

TEST(RemoveIsolatedPixels, SwitchesPixelsWithFewOfTheirColourAround) {
    // In the case of neighbours outside the rectangle, x2 = 3 leaves column 3 out. The white pixel
    // in column 2 then counts only itself and goes, while its partner in column 3 is not visited
    // and stays.
    const IsolatedCase cases[] = {
        {"lone white goes, pair stays at 1",
         {"......", ".#....", "......", "...##.", "......"},
         0,
         0,
         6,
         5,
         1,
         1,
         {"......", "......", "......", "...##.", "......"}},
        {"pairs go at 2",
         {"......", ".#....", "......", "...##.", "......"},
         0,
         0,
         6,
         5,
         1,
         2,
         {"......", "......", "......", "......", "......"}},
        {"diagonal pair counts as touching",
         {".....", ".#...", "..#..", ".....", "....#"},
         0,
         0,
         5,
         5,
         1,
         1,
         {".....", ".#...", "..#..", ".....", "....."}},
        {"black pixels with colour 0",
         {"#####", "#.###", "#####", "###..", "#####"},
         0,
         0,
         5,
         5,
         0,
         1,
         {"#####", "#####", "#####", "###..", "#####"}},
        {"MaxCount 0 changes nothing", {".....", ".#...", "....."}, 0, 0, 5, 3, 1, 0, {".....", ".#...", "....."}},
        {"neighbours outside the rectangle do not count",
         {"......", "..##..", "......"},
         0,
         0,
         3,
         3,
         1,
         1,
         {"......", "...#..", "......"}},
        {"pixels outside the rectangle do not change",
         {"#.....", "......", "....#."},
         2,
         0,
         6,
         3,
         1,
         1,
         {"#.....", "......", "......"}},
        {"rectangle past the bitmap is cut",
         {"....", ".#..", "...."},
         -5,
         -5,
         100,
         100,
         1,
         1,
         {"....", "....", "...."}},
    };
    for (const IsolatedCase& c : cases) {
        auto b = FromPicture(c.In);
        _VLRemoveIsolatedPixels1Bit(*b, c.x1, c.y1, c.x2, c.y2, c.Colour, c.MaxCount);
        EXPECT_EQ(ToPicture(*b), c.Want) << c.Name;
    }
}

TEST(RemoveIsolatedPixels, LeavesOtherFormatsAlone) {
    TVLBitmap b;
    b.Allocate(4, 4, vl8g);
    b.Fill(0);
    b.SetPixels_vl8(1, 1, 255);
    // A lone bright pixel with colour 1 and a limit of 8 would be switched in a 1-bit picture, so
    // only the format check can keep it.
    _VLRemoveIsolatedPixels1Bit(b, 0, 0, 4, 4, 1, 8);
    EXPECT_EQ(b.GetPixels_vl8(1, 1), 255);
}

// ------------------------------------------------------------------ kFill, hand-drawn

struct KFillCase {
    const char* Name;
    Picture In;
    // Passes alternate: the odd ones clear white pixels, the even ones fill black ones. KMax is
    // the side of the largest window, and Invert exchanges the colours for the run, so that black
    // specks go first.
    int Iterations, KMax;
    bool Invert;
    Picture Want;
};

TEST(KFill, HandDrawnCases) {
    // The 2 x 2 blob shows why window size matters. Each of its pixels has three white neighbours
    // but only one at a corner, so the 3 x 3 rule keeps it. A 4 x 4 window has a 2 x 2 core, which
    // takes in the whole blob with black all round it.
    const KFillCase cases[] = {
        {"lone white in black goes in the first pass",
         {".....", ".....", "..#..", ".....", "....."},
         1,
         3,
         false,
         Uniform(5, 5, '.')},
        {"lone black in white survives one pass",
         {"#####", "#####", "##.##", "#####", "#####"},
         1,
         3,
         false,
         {"#####", "#####", "##.##", "#####", "#####"}},
        {"and is filled by the second", {"#####", "#####", "##.##", "#####", "#####"}, 2, 3, false, Uniform(5, 5, '#')},
        {"inverted, a lone black goes in the first pass",
         {"#####", "#####", "##.##", "#####", "#####"},
         1,
         3,
         true,
         Uniform(5, 5, '#')},
        {"a 2 x 2 blob survives 3 x 3 windows",
         {"......", "......", "..##..", "..##..", "......", "......"},
         4,
         3,
         false,
         {"......", "......", "..##..", "..##..", "......", "......"}},
        {"and goes with a 4 x 4 window",
         {"......", "......", "..##..", "..##..", "......", "......"},
         1,
         4,
         false,
         Uniform(6, 6, '.')},
        {"the outermost rows and columns never change",
         {"#...#", ".....", ".....", ".....", "#...#"},
         5,
         3,
         false,
         {"#...#", ".....", ".....", ".....", "#...#"}},
        {"fewer than 3 rows pass through", {"#.#.#", ".#.#."}, 5, 3, false, {"#.#.#", ".#.#."}},
        {"fewer than 3 rows, inverted twice", {"#.#.#", ".#.#."}, 5, 3, true, {"#.#.#", ".#.#."}},
    };
    for (const KFillCase& c : cases) {
        auto b = FromPicture(c.In);
        // The result is true for pictures with fewer than 3 rows as well: nothing to do is not a
        // refusal.
        EXPECT_TRUE(_kf_kfill(*b, true, true, c.Iterations, c.KMax, c.Invert)) << c.Name;
        EXPECT_EQ(ToPicture(*b), c.Want) << c.Name;
    }
}

TEST(KFill, RefusesWhatItCannotDoSafely) {
    const Picture in{"......", ".#....", "......", "....#.", "......"};
    // Windows below 3 or above VLKFillMaxWindow are refused before any pixel changes, rather than
    // being brought into range.
    for (int kmax : {2, VLKFillMaxWindow + 1, 9, 40}) {
        auto b = FromPicture(in);
        EXPECT_FALSE(_kf_kfill(*b, true, true, 3, kmax, false)) << kmax;
        EXPECT_EQ(ToPicture(*b), in) << kmax;
    }
    auto b = FromPicture(in);
    // A run needs at least one pass; 0 is refused and not treated as a run without effect.
    EXPECT_FALSE(_kf_kfill(*b, true, true, 0, 3, false));
    TVLBitmap grey;
    grey.Allocate(5, 5, vl8g);
    EXPECT_FALSE(_kf_kfill(grey, true, true, 1, 3, false));
}

// ------------------------------------------------------------------ kFill against the 3 x 3 rule

// One pass of the rule over a copy; the outermost rows and columns count as black and stay.
Picture RulePass(const Picture& P, bool OnFill) {
    const int H = int(P.size()), W = int(P[0].size());
    // Border pixels read as black whatever they hold, and a border pixel is not chosen as a centre
    // either. This is why white corners survive in the drawn case above.
    auto white = [&](int x, int y) {
        return x > 0 && y > 0 && x < W - 1 && y < H - 1 && P[size_t(y)][size_t(x)] == '#';
    };
    // The eight neighbours clockwise from the top left; an entry with both offsets nonzero is a
    // corner.
    static const int dx[8] = {-1, 0, 1, 1, 1, 0, -1, -1}, dy[8] = {-1, -1, -1, 0, 1, 1, 1, 0};
    // Decisions read P and changes go to out. Writing into P would let a switched pixel alter the
    // counts of the pixels visited after it.
    Picture out = P;
    for (int y = 1; y < H - 1; ++y)
        for (int x = 1; x < W - 1; ++x) {
            if (white(x, y) == OnFill) continue;  // centres: black when filling, white when clearing
            bool on[8];
            int count = 0, corners = 0;
            for (int i = 0; i < 8; ++i) {
                on[i] = white(x + dx[i], y + dy[i]);
                count += on[i];
                if (on[i] && dx[i] != 0 && dy[i] != 0) ++corners;
            }
            // Groups of white neighbours, joined when they touch (side or corner).
            int groups = 0;
            bool seen[8] = {};
            for (int i = 0; i < 8; ++i) {
                if (!on[i] || seen[i]) continue;
                ++groups;
                std::vector<int> stack{i};
                // Marked when pushed and not when popped, so a neighbour reachable from two others
                // is stacked only once.
                seen[i] = true;
                while (!stack.empty()) {
                    const int a = stack.back();
                    stack.pop_back();
                    for (int j = 0; j < 8; ++j)
                        if (on[j] && !seen[j] && std::abs(dx[a] - dx[j]) <= 1 && std::abs(dy[a] - dy[j]) <= 1) {
                            seen[j] = true;
                            stack.push_back(j);
                        }
                }
            }
            bool switchIt;
            if (OnFill)
                switchIt = groups <= 1 && (count > 5 || (count == 5 && corners == 2));
            else
                switchIt = count == 0 || (count == 3 && corners == 2 && groups == 1);
            if (switchIt) out[size_t(y)][size_t(x)] = OnFill ? '#' : '.';
        }
    return out;
}

TEST(KFill, FirstTwoPassesFollowTheThreeByThreeRule) {
    for (const double density : {0.1, 0.5, 0.9})
        for (unsigned seed = 1; seed <= 4; ++seed) {
            // A fixed seed for each picture. bernoulli_distribution may give other pictures with
            // another standard library, which does no harm, as the expected result is computed
            // from the same picture.
            std::mt19937 rng(seed);
            std::bernoulli_distribution set(density);
            // 27 columns are not a multiple of 8, so the picture's width ends partway through a
            // byte of 1-bit pixels.
            Picture in(20, std::string(27, '.'));
            for (auto& row : in)
                for (char& c : row) c = set(rng) ? '#' : '.';
            // The second pass starts from the result of the first, just as the filter does with
            // two iterations.
            const Picture one = RulePass(in, false), two = RulePass(one, true);
            auto b1 = FromPicture(in);
            ASSERT_TRUE(_kf_kfill(*b1, true, true, 1, 3, false));
            EXPECT_EQ(ToPicture(*b1), one) << density << " seed " << seed;
            // A fresh bitmap, because b1 already holds the result of its own pass.
            auto b2 = FromPicture(in);
            ASSERT_TRUE(_kf_kfill(*b2, true, true, 2, 3, false));
            EXPECT_EQ(ToPicture(*b2), two) << density << " seed " << seed;
        }
}

TEST(KFill, AnyNumberOfPassesEndsWithinTheLabelRange) {
    std::mt19937 rng(7);
    std::bernoulli_distribution set(0.5);
    Picture in(30, std::string(30, '.'));
    for (auto& row : in)
        for (char& c : row) c = set(rng) ? '#' : '.';
    auto capped = FromPicture(in), huge = FromPicture(in);
    ASSERT_TRUE(_kf_kfill(*capped, true, true, VLKFillMaxPasses, 5, false));
    // Asking for more than VLKFillMaxPasses must give the same picture as asking for exactly that
    // many, and the largest int must neither overflow a counter nor be refused.
    ASSERT_TRUE(_kf_kfill(*huge, true, true, INT32_MAX, 5, false));
    EXPECT_EQ(ToPicture(*huge), ToPicture(*capped));
}

}  // namespace
}  // namespace velbrin
