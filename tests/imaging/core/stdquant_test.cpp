/*
 * Tests the median-cut quantiser, which sorts an image's colours into cells of 32 steps per
 * channel, cuts the box of cells with the largest error until enough boxes exist, and writes a
 * palette colour for each box. Small one-row images pin down single decisions such as ties and
 * rounding, and a larger pattern checks that the boxes cover the image. A Python script computes
 * the same cut independently, and its boxes are compared entry by entry, so box order counts as
 * well as colour. Further tests cover platform bitmaps, refused arguments and an empty image.
 */
#include "imaging/core/stdquant.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/core/quantcommon.h"
#include "tests/imaging/core/quantfixtures.h"

namespace velbrin {
namespace {

using quanttest::MakeRGB;
using quanttest::Pattern;
using quanttest::QuantStorage;

// Fills a palette before the call, to show which entries were written. The palette colours
// expected here are cell numbers times 8, so 1, 2, 3 cannot be a result.
constexpr TRGB kUntouched{1, 2, 3};

// A colour in the middle of cell (r, g, b) of the 32-cell axes.
TRGB Cell(int r, int g, int b) {
    // TRGB lists blue first, so the cell numbers go in reversed. Cell n covers the values 8n to 8n
    // + 7, and 8n + 3 lies inside it: 31 gives 251, and 251 >> 3 is 31 again.
    return TRGB{static_cast<uint8_t>(b * 8 + 3), static_cast<uint8_t>(g * 8 + 3), static_cast<uint8_t>(r * 8 + 3)};
}

// A bitmap of one row holding the given colours.
std::unique_ptr<TVLBitmap> Row(const std::vector<TRGB>& Colors) {
    return MakeRGB(static_cast<int32_t>(Colors.size()), 1,
                   [&](int32_t x, int32_t) { return Colors[static_cast<size_t>(x)]; });
}

// Runs its tests twice, with bitmaps in memory and in a temporary file; the cut must not depend on
// where the pixels lie.
class MedianCut : public QuantStorage {};
INSTANTIATE_TEST_SUITE_P(Storage, MedianCut, ::testing::Values(false, true), quanttest::StorageName);

// Red cells 0 and 31 (one pixel each): red mean 15.5 gives the cut at cell 8; green and blue
// have a single cell and cannot be cut.
TEST_P(MedianCut, TwoCellsAreCutOnRedAndUnknownCellsGoToBoxZero) {
    auto bmp = Row({Cell(0, 0, 0), Cell(31, 0, 0)});
    ASSERT_EQ(bmp->Location(), Want());
    std::vector<TRGB> pal(4, kUntouched);
    auto s = CreateMedianCutQuantizer(*bmp, pal, 4);
    // Four colours are allowed, but after one cut each box holds a single cell and has no error
    // left, so cutting stops at two and entries 2 and 3 keep their fill.
    ASSERT_EQ(s->Boxes, 2);
    EXPECT_EQ(pal[0], (TRGB{0, 0, 0}));
    EXPECT_EQ(pal[1], (TRGB{0, 0, 248}));
    EXPECT_EQ(pal[2], kUntouched);
    EXPECT_EQ(MedianCutFindIndex(*s, Cell(31, 0, 0)), 1);
    EXPECT_EQ(MedianCutFindIndex(*s, TRGB{7, 7, 255}), 1);  // same cell
    EXPECT_EQ(MedianCutFindIndex(*s, Cell(0, 0, 0)), 0);
    EXPECT_EQ(MedianCutFindIndex(*s, Cell(16, 0, 0)), 0);  // outside every box
    EXPECT_EQ(MedianCutFindIndex(*s, Cell(31, 31, 31)), 0);
    FreeMedianCutQuantizer(s);
    EXPECT_EQ(s, nullptr);
}

// Two boxes of equal error after the first cut: (0,0,0)+(0,31,0) and (31,0,0)+(31,31,0). The
// lower-numbered one is cut next, so the second box keeps its green mean 15.5 (rounded to 16).
TEST_P(MedianCut, EqualErrorsCutTheLowerNumberedBoxFirst) {
    auto bmp = Row({Cell(0, 0, 0), Cell(0, 31, 0), Cell(31, 0, 0), Cell(31, 31, 0)});
    std::vector<TRGB> pal(3, kUntouched);
    auto s = CreateMedianCutQuantizer(*bmp, pal, 3);
    ASSERT_EQ(s->Boxes, 3);
    // Red and green promise the same gain, and red wins the tie for the first cut. Box 0 is then
    // cut on green: its lower half keeps number 0 and the upper half is appended as box 2, which
    // is why green cell 31 (31 x 8 = 248) comes last.
    EXPECT_EQ(pal[0], (TRGB{0, 0, 0}));
    EXPECT_EQ(pal[1], (TRGB{0, 128, 248}));
    EXPECT_EQ(pal[2], (TRGB{0, 248, 0}));
}

// One box: the palette is the mean cell, rounded half to even (14.5 -> 14).
TEST_P(MedianCut, OneColourIsTheMeanRoundedHalfToEven) {
    auto bmp = Row({Cell(0, 3, 0), Cell(29, 3, 1)});
    std::vector<TRGB> pal(1, kUntouched);
    auto s = CreateMedianCutQuantizer(*bmp, pal, 1);
    EXPECT_EQ(s->Boxes, 1);
    // The rounded mean cell is multiplied by 8: 3 gives 24 and 14 gives 112. Rounding halves up
    // would give 8 for blue and 120 for red.
    EXPECT_EQ(pal[0], (TRGB{0, 24, 112}));  // blue 0.5 -> 0, green 3, red 14.5 -> 14
}

// Sizes beyond 16 bits: 60,000 pixels in red cell 0 and 10,000 in cell 31 give the red mean
// 31 * 10,000 / 70,000 = 4.43 -> cell 4.
TEST_P(MedianCut, WideAndTallImagesCountEveryPixel) {
    const TRGB lo = Cell(0, 0, 0), hi = Cell(31, 0, 0);
    auto wide = MakeRGB(70000, 1, [&](int32_t x, int32_t) { return x < 60000 ? lo : hi; });
    auto tall = MakeRGB(1, 70000, [&](int32_t, int32_t y) { return y < 60000 ? lo : hi; });
    // One image takes x past 65,535 and the other takes y there. A 16-bit count would wrap at
    // 65,536 and see 70,000 pixels as 4,464.
    for (TVLBitmap* b : {wide.get(), tall.get()}) {
        std::vector<TRGB> pal(1, kUntouched);
        auto s = CreateMedianCutQuantizer(*b, pal, 1);
        EXPECT_EQ(s->PixelCount, 70000);
        EXPECT_EQ(s->Box[0].Count, 70000);
        EXPECT_EQ(pal[0], (TRGB{0, 0, 32}));
    }
}

TEST_P(MedianCut, BoxesPartitionTheImageCells) {
    auto bmp = MakeRGB(48, 40, Pattern);
    for (int32_t ncol : {1, 7, 64, 127, 256}) {
        SCOPED_TRACE(ncol);
        std::vector<TRGB> pal(256, kUntouched);
        auto s = CreateMedianCutQuantizer(*bmp, pal, ncol);
        EXPECT_EQ(s->Boxes, ncol);  // the pattern fills far more cells than boxes
        // A cut splits a box's pixels between two boxes, so however many cuts were made the counts
        // must still add up to the 1,920 pixels of the image.
        int64_t total = 0;
        for (int32_t i = 0; i < s->Boxes; ++i) total += s->Box[static_cast<size_t>(i)].Count;
        EXPECT_EQ(total, 48 * 40);
        // Every pixel's cell lies inside the box it is looked up in.
        for (int32_t y = 0; y < 40; ++y)
            for (int32_t x = 0; x < 48; ++x) {
                const TRGB c = Pattern(x, y);
                const TMedianCutBox& box = s->Box[static_cast<size_t>(MedianCutFindIndex(*s, c))];
                // Lo is inclusive and Hi exclusive, and the axes run red, green, blue. Since the
                // lookup answers 0 for unknown cells, the bounds check is what shows that a 0 here
                // is a real hit.
                const int cell[3] = {c.r >> 3, c.g >> 3, c.b >> 3};
                for (int a = 0; a < 3; ++a)
                    ASSERT_TRUE(cell[a] >= box.Lo[a] && cell[a] < box.Hi[a]) << x << "," << y << " axis " << a;
            }
    }
}

// The cut as the algorithm prescribes, computed independently in Python (its round() also
// rounds halves to even). For each case it prints the number of boxes and their colours.
const char* const kMedianCutReference = R"PY(
import sys
def px(x, y):
    return ((x * 37 + y * 11) & 255, ((x * 13) ^ (y * 29)) & 255, (x * x + y * 7) & 255)
def px2(x, y):
    return ((x * 3) & 255, (y * 5 + x) & 255, (x * y) & 255)
def cut(W, H, NCOL, pattern):
    pix = W * H
    cells = {}
    box0 = {'h': [[0] * 32 for _ in range(3)], 'lo': [0, 0, 0], 'hi': [32, 32, 32], 'n': pix}
    for y in range(H):
        for x in range(W):
            b, g, r = (px if pattern == 0 else px2)(x, y)
            c = (r >> 3, g >> 3, b >> 3)
            cells[c] = cells.get(c, 0) + 1
            for a in range(3):
                box0['h'][a][c[a]] += 1
    def stats(bx):
        bx['err'] = 0.0
        bx['mean'] = [0.0, 0.0, 0.0]
        if bx['n'] == 0:
            return
        err = 0.0
        for a in range(3):
            s1 = 0.0
            s2 = 0.0
            for j in range(bx['lo'][a], bx['hi'][a]):
                s1 += j * bx['h'][a][j]
                s2 += j * j * bx['h'][a][j]
            m = s1 / bx['n']
            bx['mean'][a] = m
            err += s2 - m * m * bx['n']
        bx['err'] = err / pix
    def recount(bx):
        bx['h'] = [[0] * 32 for _ in range(3)]
        bx['n'] = 0
        (r0, g0, b0), (r1, g1, b1) = bx['lo'], bx['hi']
        for (r, g, b), k in cells.items():
            if r0 <= r < r1 and g0 <= g < g1 and b0 <= b < b1:
                bx['h'][0][r] += k
                bx['h'][1][g] += k
                bx['h'][2][b] += k
                bx['n'] += k
    def shrink(bx):
        for a in range(3):
            lo, hi = bx['lo'][a], bx['hi'][a]
            while lo < hi and bx['h'][a][lo] == 0:
                lo += 1
            while hi > lo and bx['h'][a][hi - 1] == 0:
                hi -= 1
            bx['lo'][a], bx['hi'][a] = lo, hi
    def copy(bx):
        return {'h': [list(v) for v in bx['h']], 'lo': list(bx['lo']), 'hi': list(bx['hi']), 'n': bx['n'],
                'err': bx['err'], 'mean': list(bx['mean'])}
    def candidate(bx, a):
        lo, hi = bx['lo'][a], bx['hi'][a]
        if hi == lo + 1:
            return None
        h, m, n = bx['h'][a], bx['mean'][a], bx['n']
        start = round((lo + m) * 0.5)
        end = round((m + hi) * 0.5)
        s = sum(h[lo:start])
        t = 0.0
        best, split, lower = -1.0, start, n
        for e in range(start, end + 1):
            s += h[e]
            if s == n:
                break
            t += h[e] * e / n
            v = s / (n - s) * (m - t) * (m - t)
            if v > best:
                best, split, lower = v, e, s
        if lower == 0 or lower == n:
            return None
        L = copy(bx)
        L['hi'][a] = split + 1
        U = copy(bx)
        U['lo'][a] = split + 1
        recount(L)
        U['h'] = [[p - q for p, q in zip(bx['h'][a], L['h'][a])] for a in range(3)]
        U['n'] = n - L['n']
        shrink(L)
        shrink(U)
        stats(L)
        stats(U)
        return (L['err'] + U['err'], L, U)
    stats(box0)
    boxes = [box0]
    while len(boxes) < min(NCOL, 256):
        worst = 0
        for i in range(1, len(boxes)):
            if boxes[i]['err'] > boxes[worst]['err']:
                worst = i
        if not boxes[worst]['err'] > 0:
            break
        cand = [candidate(boxes[worst], a) for a in range(3)]
        v = [c[0] if c else 17523.6 for c in cand]
        if v[0] < 17523.6 and v[0] <= v[1] and v[0] <= v[2]:
            a = 0
        elif v[1] < 17523.6 and v[1] <= v[0] and v[1] <= v[2]:
            a = 1
        elif v[2] < 17523.6:
            a = 2
        else:
            boxes[worst]['err'] = 0.0
            continue
        boxes[worst] = cand[a][1]
        boxes.append(cand[a][2])
    print(len(boxes))
    for bx in boxes:
        print(round(bx['mean'][2]) * 8, round(bx['mean'][1]) * 8, round(bx['mean'][0]) * 8)
args = list(map(int, sys.argv[1:]))
for c in range(0, len(args), 4):
    cut(*args[c:c + 4])
)PY";

// Must stay equal to px2 in the script above, just as Pattern must match px; both sides list blue,
// green, red. Changing one side alone makes the reference comparison fail.
TRGB Gradient(int32_t x, int32_t y) {
    return TRGB{static_cast<uint8_t>((x * 3) & 255), static_cast<uint8_t>((y * 5 + x) & 255),
                static_cast<uint8_t>((x * y) & 255)};
}

TEST(MedianCutReference, CutsTheSameBoxesAsTheReference) {
    REQUIRE_TOOL("python3");
    struct Case {
        int32_t W, H, NCol, Image;  // Image 0 the pattern, 1 the gradient
    };
    const Case cases[] = {{48, 40, 2, 0}, {48, 40, 16, 0}, {48, 40, 100, 0}, {40, 30, 7, 1}, {64, 64, 40, 1}};
    qmtest::TempDir dir;
    qmtest::WriteFileBytes(
        dir.File("ref.py"),
        std::vector<uint8_t>(kMedianCutReference, kMedianCutReference + std::strlen(kMedianCutReference)));
    std::string command = "python3 '" + dir.File("ref.py") + "'";
    // One run of the script answers all cases. It takes four numbers per case, in the order W, H,
    // NCOL, pattern, and walks its arguments in steps of four, so the answers come back in the
    // order of this table.
    for (const Case& c : cases)
        for (int32_t v : {c.W, c.H, c.NCol, c.Image}) command += " " + std::to_string(v);
    std::string out;
    ASSERT_EQ(qmtest::RunCommand(command, &out), 0);
    std::istringstream in(out);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.NCol) + " colours of image " + std::to_string(c.Image));
        int32_t boxes = 0;
        in >> boxes;
        std::vector<TRGB> want;
        // Ends early when the output runs out, so a truncated answer shows up as a size mismatch
        // in the next check.
        for (int32_t i = 0, b, g, r; i < boxes && in >> b >> g >> r; ++i)
            want.push_back(TRGB{static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r)});
        ASSERT_EQ(want.size(), static_cast<size_t>(boxes));
        auto bmp = MakeRGB(c.W, c.H, c.Image == 0 ? quanttest::TPixelFunc(Pattern) : quanttest::TPixelFunc(Gradient));
        std::vector<TRGB> pal(static_cast<size_t>(c.NCol), kUntouched);
        auto s = CreateMedianCutQuantizer(*bmp, pal, c.NCol);
        ASSERT_EQ(s->Boxes, boxes);
        // If the cut stops before NCol boxes, the rest of the palette still holds kUntouched;
        // cutting it off leaves the entries that the script printed.
        pal.resize(static_cast<size_t>(boxes));
        EXPECT_EQ(pal, want);
    }
}

TEST(MedianCutPlatform, TwentyFourBitPlatformBitmapGivesTheSameCut) {
    plat::TBitmap tb;
    tb.SetPixelFormat(plat::pf24bit);
    tb.SetSize(30, 20);
    auto vb = MakeRGB(30, 20, Pattern);
    for (int32_t y = 0; y < 20; ++y) {
        TRGB* row = reinterpret_cast<TRGB*>(tb.ScanLine(y));
        for (int32_t x = 0; x < 30; ++x) row[x] = Pattern(x, y);
    }
    std::vector<TRGB> p1(16, kUntouched), p2(16, kUntouched);
    auto s1 = CreateMedianCutQuantizer(*vb, p1, 16);
    auto s2 = CreateMedianCutQuantizer(tb, p2, 16);
    EXPECT_EQ(p1, p2);
    // Equal palettes could still hide a different assignment of cells to boxes, so the lookup
    // tables are compared as well.
    EXPECT_EQ(s1->Lookup, s2->Lookup);
}

TEST(MedianCutArguments, RejectsBadCountsPalettesAndFormats) {
    auto bmp = MakeRGB(4, 4, Pattern);
    // Larger than the counts passed with it below, so in those calls the palette size cannot be
    // what is refused.
    std::vector<TRGB> pal(300, kUntouched);
    EXPECT_THROW(CreateMedianCutQuantizer(*bmp, pal, 0), EVLQuantizerError);
    std::vector<TRGB> shortPal(4);
    EXPECT_THROW(CreateMedianCutQuantizer(*bmp, shortPal, 5), EVLQuantizerError);
    // Above 256 colours the cut stops at 256 boxes and needs 256 entries only.
    std::vector<TRGB> pal256(256);
    // The pattern has to fill at least 256 cells at this size; with fewer the cut would end early
    // and the limit of 256 would not be reached.
    auto big = MakeRGB(64, 64, Pattern);
    EXPECT_EQ(CreateMedianCutQuantizer(*big, pal256, 1000)->Boxes, 256);

    // An 8-bit image is refused in either overload, as its pixels are single bytes and not colour
    // triples.
    TVLBitmap grey(4, 4, vl8g);
    EXPECT_THROW(CreateMedianCutQuantizer(grey, pal, 4), EVLQuantizerError);
    plat::TBitmap tb;
    tb.SetPixelFormat(plat::pf8bit);
    tb.SetSize(4, 4);
    EXPECT_THROW(CreateMedianCutQuantizer(tb, pal, 4), EVLQuantizerError);
}

TEST(MedianCutArguments, EmptyImageGivesOneBlackBox) {
    TVLBitmap empty(0, 0, vl24RGB);
    std::vector<TRGB> pal(4, kUntouched);
    // No pixels means no error, so the first box is not cut, and its mean stays 0 on each axis,
    // which gives black. Lookups still work and answer box 0.
    auto s = CreateMedianCutQuantizer(empty, pal, 4);
    EXPECT_EQ(s->Boxes, 1);
    EXPECT_EQ(pal[0], (TRGB{0, 0, 0}));
    EXPECT_EQ(pal[1], kUntouched);
    EXPECT_EQ(MedianCutFindIndex(*s, TRGB{255, 255, 255}), 0);
}

}  // namespace
}  // namespace velbrin
