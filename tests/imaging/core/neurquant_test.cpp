/*
 * Checks a colour quantizer that trains a small neural network on a bitmap's pixels, writes the
 * resulting palette, and then maps colours to palette indices. Construction does the training, so
 * the palette and sampling factor can be read at once and searches follow. The main test runs a
 * Python reference once and compares factor, palette and search results exactly, with the bitmap
 * in memory and in a file. The others cover the factor formula, nearest-colour search by brute
 * force, an empty image and refused arguments.
 */
#include "imaging/core/neurquant.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/core/quantcommon.h"
#include "tests/imaging/core/quantfixtures.h"
#include "tests/support/testsupport.h"

namespace velbrin {
namespace {

using quanttest::L1;
using quanttest::MakeRGB;
using quanttest::Pattern;

// A quality of -1 derives the factor from the pixel count, and any other value derives it from the
// quality alone, which is why those cases all use 500 pixels.
TEST(NeuralNetSampling, FactorFollowsImageSizeOrQuality) {
    struct Case {
        int64_t Pixels;
        int32_t Quality;
        int32_t Want;
    };
    // For 76000 pixels the sum is 74000 * 13 / 148000 + 2 = 8.5, which gives 8 and not 9. For
    // quality 50 it is 0.5 * 29 = 14.5, cut to 14, plus 1.
    const Case cases[] = {
        {0, -1, 1},         {1999, -1, 1},                    // below 2000 pixels every pixel is sampled
        {2000, -1, 2},      {150000, -1, 15},                 // 148,000 * 13 / 148,000 + 2
        {76000, -1, 8},                                       // 8.5 rounds half to even
        {10000000, -1, 30},                                   // limited to 30
        {500, 100, 1},      {500, 0, 30},     {500, 50, 15},  // trunc(14.5) + 1
        {500, 90, 3},                                         // trunc(2.9) + 1
        {500, -5, 30},      {500, 150, 1},                    // outside 0..100: held to 1..30
    };
    for (const Case& c : cases)
        EXPECT_EQ(TNeuralNetQuantizer::CalcSamplingFactor(c.Pixels, c.Quality), c.Want)
            << c.Pixels << " pixels, quality " << c.Quality;
}

// The network trained as the algorithm prescribes, computed independently in Python with exact
// integer arithmetic (divisions truncating toward zero, the bias shifted with its sign).
const char* const kReference = R"PY(
import sys
def px(x, y):
    return ((x * 37 + y * 11) & 255, ((x * 13) ^ (y * 29)) & 255, (x * x + y * 7) & 255)
def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q
def train(W, H, NCOL, Q):
    p = W * H
    if Q == -1:
        s = 1 if p < 2000 else round((p - 2000) * 13 / 148000 + 2)
    else:
        s = int((100 - Q) / 100 * 29) + 1
    s = min(max(s, 1), 30)
    net = [[tdiv(i * 4096, NCOL)] * 3 for i in range(NCOL)]
    freq = [tdiv(65536, NCOL)] * NCOL
    bias = [0] * NCOL
    L = p * 3
    samples = L // (3 * s)
    delta = max(samples // 100, 1)
    alphadec = 30 + (s - 1) // 3
    alpha = 1024
    radius = (NCOL // 8) * 64
    def radof(radius):
        return radius // 64 if radius >= 128 else 0
    def radpow(alpha, rad):
        return [alpha * (((rad * rad - k * k) * 256) // (rad * rad)) for k in range(rad)]
    rad = radof(radius)
    radpower = radpow(alpha, rad)
    step = 499 if L % 499 else 491 if L % 491 else 487 if L % 487 else 503
    pos = 0
    for i in range(samples):
        y = (pos // W) % H
        x = pos % W
        b, g, r = [v * 16 for v in px(x, y)]
        bestd = bestbd = None
        bestpos = bestbpos = -1
        for k in range(NCOL):
            n = net[k]
            d = abs(n[0] - b) + abs(n[1] - g) + abs(n[2] - r)
            if bestd is None or d < bestd:
                bestd, bestpos = d, k
            bd = d - (bias[k] >> 12)
            if bestbd is None or bd < bestbd:
                bestbd, bestbpos = bd, k
            f = freq[k] >> 10
            freq[k] -= f
            bias[k] += f * 1024
        freq[bestpos] += 64
        bias[bestpos] -= 65536
        j = bestbpos
        net[j] = [c - tdiv((c - v) * alpha, 1024) for c, v in zip(net[j], (b, g, r))]
        if rad > 0:
            hi = min(j + rad, NCOL)
            lo = max(j - rad, -1)
            up, dn, k = j + 1, j - 1, 0
            while up < hi or dn > lo:
                k += 1
                a = radpower[k]
                if up < hi:
                    net[up] = [c - tdiv(a * (c - v), 262144) for c, v in zip(net[up], (b, g, r))]
                    up += 1
                if dn > lo:
                    net[dn] = [c - tdiv(a * (c - v), 262144) for c, v in zip(net[dn], (b, g, r))]
                    dn -= 1
        pos += step
        if pos >= p:
            pos -= p
        if (i + 1) % delta == 0:
            alpha -= alpha // alphadec
            radius -= radius // 30
            rad = radof(radius)
            radpower = radpow(alpha, rad)
    print(s)
    net = [[n[0] >> 4, n[1] >> 4, n[2] >> 4, i] for i, n in enumerate(net)]
    for n in net:
        print(n[0], n[1], n[2])
    index = [0] * 256
    previous = start = 0
    for i in range(NCOL):
        small = min(range(i, NCOL), key=lambda k: (net[k][1], k))
        net[i], net[small] = net[small], net[i]
        v = net[i][1]
        if v != previous:
            index[previous] = (start + i) // 2
            for k in range(previous + 1, v):
                index[k] = i
            previous, start = v, i
    index[previous] = (start + NCOL - 1) // 2
    for k in range(previous + 1, 256):
        index[k] = NCOL - 1
    for r in range(0, 256, 51):
        for g in range(0, 256, 15):
            for b in range(0, 256, 51):
                best, found = 1000, -1
                i = index[g]
                j = i - 1
                while i < NCOL or j >= 0:
                    if i < NCOL:
                        n = net[i]
                        if n[1] - g >= best:
                            i = NCOL
                        else:
                            i += 1
                            d = abs(n[1] - g) + abs(n[0] - b)
                            if d < best:
                                d += abs(n[2] - r)
                                if d < best:
                                    best, found = d, n[3]
                    if j >= 0:
                        n = net[j]
                        if g - n[1] >= best:
                            j = -1
                        else:
                            j -= 1
                            d = abs(n[1] - g) + abs(n[0] - b)
                            if d < best:
                                d += abs(n[2] - r)
                                if d < best:
                                    best, found = d, n[3]
                print(found)
args = list(map(int, sys.argv[1:]))
for c in range(0, len(args), 4):
    train(*args[c:c + 4])
)PY";

// One training run. The fields are passed to the reference in this order, and its main loop takes
// the arguments four at a time, so both must change together.
struct NetCase {
    int32_t W, H, NCol, Quality;
};

// The comparison is exact, so a change in rounding, in the order of updates or in how ties are
// resolved shows up as a different palette or index. Without python3 there is no reference to
// compare with.
TEST(NeuralNet, TrainsTheSamePaletteAsTheReferenceInMemoryAndInAFile) {
    REQUIRE_TOOL("python3");
    // The sizes are picked for the branches they reach. 100 x 80 is 8000 pixels, so 6000 * 13 /
    // 148000 + 2 is about 2.5 and rounds to 3; that leaves 2666 samples with a decay step after
    // every 26. With 16 colours the starting radius is 16 / 8 * 64 = 128, which counts as 2
    // neurons, while one colour gives 0 and no neighbour moves.
    const NetCase cases[] = {
        {30, 20, 256, -1},   // 600 pixels: every one sampled
        {100, 80, 128, -1},  // factor 3, alpha and radius decay
        {64, 48, 200, 90},   // factor from the quality
        {499, 2, 128, -1},   // length divisible by 499: step 491
        {30, 20, 16, -1},    // radius 2: neighbours move
        {30, 20, 1, -1},     // one neuron
    };
    // One run of the reference for every case: it prints the factor, NCol lines b g r and the
    // search results of a colour grid.
    qmtest::TempDir dir;
    // The length comes from strlen, so the terminating zero byte stays out of the script.
    qmtest::WriteFileBytes(dir.File("ref.py"), std::vector<uint8_t>(kReference, kReference + std::strlen(kReference)));
    std::string command = "python3 '" + dir.File("ref.py") + "'";
    for (const NetCase& c : cases)
        for (int32_t v : {c.W, c.H, c.NCol, c.Quality}) command += " " + std::to_string(v);
    std::string out;
    ASSERT_EQ(qmtest::RunCommand(command, &out), 0);
    std::istringstream in(out);

    // Results are consumed from one stream, so the cases must be visited in the same order as they
    // were put on the command line.
    for (const NetCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H) + ", " + std::to_string(c.NCol) +
                     " colours, quality " + std::to_string(c.Quality));
        int32_t wantFactor = 0;
        in >> wantFactor;
        std::vector<TRGB> want;
        // The reference prints blue, green, red, which is also the order of the initializers.
        // Missing or malformed output ends the loop early and is caught by the size check that
        // follows.
        for (int32_t i = 0, b, g, r; i < c.NCol && in >> b >> g >> r; ++i)
            want.push_back(TRGB{static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r)});
        ASSERT_EQ(want.size(), static_cast<size_t>(c.NCol));
        // Then the index found for each colour of a grid (ties go to the neuron met first).
        std::vector<int32_t> wantIndex;
        // Red and blue take 6 values each in steps of 51, and green takes 18 in steps of 15, so
        // each case has 648 indices. Reading another number would shift the stream and spoil all
        // later cases.
        for (int32_t i = 0, k; i < 6 * 18 * 6 && in >> k; ++i) wantIndex.push_back(k);
        ASSERT_EQ(wantIndex.size(), 6u * 18 * 6);

        for (bool inFile : {false, true}) {
            // Must exist before the bitmap is made, since it decides where the pixels are stored.
            // The location check proves that the file run really uses a file.
            quanttest::StorageScope storage(inFile);
            auto bmp = MakeRGB(c.W, c.H, Pattern);
            ASSERT_EQ(bmp->Location(), inFile ? vlFile : vlMemory);
            // One entry more than the network may fill, with a recognizable colour as a guard
            // against writing too far.
            std::vector<TRGB> pal(static_cast<size_t>(c.NCol) + 1, TRGB{1, 2, 3});
            TNeuralNetQuantizer net(*bmp, pal, c.NCol, c.Quality);
            EXPECT_EQ(net.SamplingFactor(), wantFactor);
            EXPECT_EQ(pal.back(), (TRGB{1, 2, 3}));  // nothing written beyond NCol
            // Drops the guard entry so that the two palettes have equal length and can be compared
            // whole.
            pal.pop_back();
            EXPECT_EQ(pal, want) << (inFile ? "file" : "memory");
            std::vector<int32_t> index;
            // Red is the outer loop and blue the inner one, as in the reference; otherwise the
            // lists would hold the same answers in a different order.
            for (int r = 0; r < 256; r += 51)
                for (int g = 0; g < 256; g += 15)
                    for (int b = 0; b < 256; b += 51)
                        index.push_back(net.Search(
                            TRGB{static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r)}));
            EXPECT_EQ(index, wantIndex);
        }
    }
}

// Independent of Python: every answer is compared with a full scan of the palette. This checks
// that the search never stops too early, whatever colours the training produced.
TEST(NeuralNet, SearchFindsTheNearestNeuron) {
    auto bmp = MakeRGB(50, 50, Pattern);
    for (int32_t ncol : {1, 16, 128}) {
        std::vector<TRGB> pal(static_cast<size_t>(ncol));
        TNeuralNetQuantizer net(*bmp, pal, ncol, -1);
        for (int r = 0; r < 256; r += 15)
            for (int g = 0; g < 256; g += 5)
                for (int b = 0; b < 256; b += 17) {
                    const TRGB c{static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r)};
                    int32_t best = 1 << 30;
                    for (const TRGB& p : pal) best = std::min(best, L1(p, c));
                    const int32_t k = net.Search(c);
                    // Checked first because the next line uses the result as an index into the
                    // palette.
                    ASSERT_TRUE(k >= 0 && k < ncol) << k;
                    // Compares distances and not indices, since several entries can be equally
                    // near and any of them is a correct answer here.
                    ASSERT_EQ(L1(pal[static_cast<size_t>(k)], c), best) << ncol << ": " << r << "," << g << "," << b;
                }
    }
}

// With no pixels there is nothing to train on, so the palette shows the network's initial state: a
// grey ramp spread evenly over the colours. It also covers the path where the sample count is
// zero.
TEST(NeuralNet, EmptyImageKeepsTheStartingRamp) {
    TVLBitmap empty(0, 0, vl24RGB);
    std::vector<TRGB> pal(128);
    TNeuralNetQuantizer net(empty, pal, 128, -1);
    EXPECT_EQ(net.SamplingFactor(), 1);
    for (int32_t i = 0; i < 128; ++i) {
        // The network works in sixteenths of a colour step. Entry 50 starts at 50 * 4096 / 128 =
        // 1600, and 1600 / 16 = 100.
        const auto v = static_cast<uint8_t>(i * 2);  // (i * 4096 / 128) / 16
        ASSERT_EQ(pal[static_cast<size_t>(i)], (TRGB{v, v, v})) << i;
    }
    // Entry 50 is exactly this grey, so the search works on an untrained network too.
    EXPECT_EQ(net.Search(TRGB{100, 100, 100}), 50);
}

TEST(NeuralNet, RejectsBadArguments) {
    auto bmp = MakeRGB(4, 4, Pattern);
    // Eight entries make 8 the largest colour count that fits: 0 asks for no neuron at all and 9
    // would run past the end.
    std::vector<TRGB> pal(8);
    EXPECT_THROW(TNeuralNetQuantizer(*bmp, pal, 0, -1), EVLQuantizerError);
    EXPECT_THROW(TNeuralNetQuantizer(*bmp, pal, 9, -1), EVLQuantizerError);
    // The colour count is valid here, so the pixel format alone must cause the refusal.
    TVLBitmap grey(4, 4, vl8g);
    EXPECT_THROW(TNeuralNetQuantizer(grey, pal, 8, -1), EVLQuantizerError);
}

}  // namespace
}  // namespace velbrin
