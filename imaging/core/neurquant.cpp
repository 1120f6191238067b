/*
 * A row of neurons is trained on sampled pixels until it approximates the bitmap's colours, and
 * then becomes the palette. The constructor does all the work in a fixed order: Learn moves the
 * neurons, Unbias scales them to bytes and numbers them, and BuildIndex sorts them by green for
 * Search. For each sample Contest picks a neuron, which is pulled toward the colour along with its
 * neighbours, by steps and over a radius that shrink as learning goes on. An empty bitmap skips
 * learning and yields a grey ramp.
 */
#include "imaging/core/neurquant.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "imaging/core/quantcommon.h"

namespace velbrin {
namespace {

constexpr int32_t kCycles = 100;  // learning cycles: alpha and radius shrink after each
// The scale of alpha: 1024 stands for a full step onto the sample.
constexpr int32_t kInitAlpha = 1024;
constexpr int32_t kRadiusDec = 30;
constexpr int32_t kRadiusBias = 64;  // the radius is kept 64 times too large
constexpr int32_t kRadBias = 256;
constexpr int32_t kAlphaRadBias = 262144;  // kInitAlpha * kRadBias
constexpr int32_t kBiasShift = 12;         // bias to distance units
constexpr int32_t kFreqShift = 10;         // a contest moves 1/1024 of a frequency into the bias
constexpr int32_t kGamma = 1024;
constexpr int32_t kBeta = 64;          // frequency gained by the closest neuron
// kBeta * kGamma, the frequency gain expressed in bias units.
constexpr int32_t kBetaGamma = 65536;  // bias lost by the closest neuron

int32_t RadOf(int64_t Radius) {
    // Below 2 the radius counts as 0, since a radius of 1 reaches no neighbour. For 256 colours it
    // starts at 32 * 64 = 2048, giving 32.
    return Radius >= ptrdiff_t{2} * kRadiusBias ? static_cast<int32_t>(Radius / kRadiusBias) : 0;
}

}  // namespace

int32_t TNeuralNetQuantizer::CalcSamplingFactor(int64_t PixelCount, int32_t Quality) {
    double s;
    if (Quality == -1) {
        if (PixelCount < 2000) return 1;
        // Grows with the bitmap: 2000 pixels give 2, 150000 give 15.
        s = std::nearbyint(static_cast<double>(PixelCount - 2000) * 13.0 / 148000.0 + 2.0);
    } else {
        // Qualities outside 0..100 are held to the factor range below.
        s = std::trunc((100.0 - Quality) / 100.0 * 29.0) + 1.0;
    }
    return static_cast<int32_t>(std::clamp(s, 1.0, 30.0));
}

TNeuralNetQuantizer::TNeuralNetQuantizer(TVLBitmap& Bitmap, std::span<TRGB> Palette, int32_t NCol, int32_t Quality)
    : FNCol(NCol) {
    VLCheckQuantizerArgs(NCol, Palette.size(), static_cast<size_t>(std::max(NCol, 1)));
    // Learn reads three bytes per pixel. An empty bitmap may have another format because its rows
    // are never read.
    if (Bitmap.GetPixelFormat() != vl24RGB && !Bitmap.IsEmpty())
        throw EVLQuantizerError("The neural-net quantiser needs a vl24RGB bitmap");

    const int64_t pixels = Bitmap.IsEmpty() ? 0 : int64_t(Bitmap.GetWidth()) * Bitmap.GetHeight();
    FSamplingFactor = CalcSamplingFactor(pixels, Quality);

    FNetwork.resize(static_cast<size_t>(NCol));
    FBias.assign(static_cast<size_t>(NCol), 0);
    FFreq.assign(static_cast<size_t>(NCol), 65536 / NCol);
    // One entry per distance up to the starting radius of NCol / 8, which only shrinks later.
    FRadPower.assign(static_cast<size_t>(NCol / 8) + 1, 0);
    for (int32_t i = 0; i < NCol; ++i) {
        // Start values form a grey ramp at 16 times the byte scale: neuron 128 of 256 starts at
        // 2048, level 128.
        const int32_t v = static_cast<int32_t>(int64_t(i) * 4096 / NCol);
        FNetwork[static_cast<size_t>(i)] = {v, v, v, 0};
    }
    Learn(Bitmap);
    Unbias(Palette);
    BuildIndex();
}

void TNeuralNetQuantizer::ComputeRadPower(int32_t Alpha, int32_t Rad) {
    const int64_t rr = int64_t(Rad) * Rad;
    // The pull falls off with the square of the distance: at radius 32 and alpha 1024, distance 16
    // gives 1024 * 192, three quarters of kAlphaRadBias. A radius of 0 skips the loop and so the
    // division.
    for (int32_t k = 0; k < Rad; ++k)
        FRadPower[static_cast<size_t>(k)] = static_cast<int32_t>(Alpha * (((rr - int64_t(k) * k) * kRadBias) / rr));
}

void TNeuralNetQuantizer::Learn(TVLBitmap& Bitmap) {
    if (Bitmap.IsEmpty()) return;
    const int32_t width = Bitmap.GetWidth();
    const int32_t height = Bitmap.GetHeight();
    const int64_t pixels = int64_t(width) * height;
    const int64_t length = pixels * 3;
    const int64_t samples = length / (3 * int64_t(FSamplingFactor));
    // Samples per cycle: 10000 samples give 100. The minimum of 1 keeps the modulo below defined
    // when there are fewer than 100 samples.
    const int64_t delta = std::max<int64_t>(samples / kCycles, 1);
    // From 30 at factor 1 to 39 at factor 30, so alpha shrinks more slowly when fewer pixels are
    // sampled.
    const int32_t alphaDec = 30 + (FSamplingFactor - 1) / 3;
    int32_t alpha = kInitAlpha;
    int64_t radius = int64_t(FNCol / 8) * kRadiusBias;
    int32_t rad = RadOf(radius);
    ComputeRadPower(alpha, rad);

    // A prime step that does not divide the length visits the pixels in a scattered order.
    int64_t step;
    if (length % 499 != 0)
        step = 499;
    else if (length % 491 != 0)
        step = 491;
    else if (length % 487 != 0)
        step = 487;
    else
        step = 503;

    TVLAccessScope readOnly(Bitmap, {vldRead});  // file-held rows are not written back
    int64_t position = 0;
    int32_t rowIndex = -1;
    const uint8_t* row = nullptr;
    for (int64_t i = 0; i < samples; ++i) {
        const int32_t y = static_cast<int32_t>((position / width) % height);
        const int32_t x = static_cast<int32_t>(position % width);
        if (y != rowIndex) {
            row = Bitmap.GetScanLine(y);
            rowIndex = y;
        }
        const uint8_t* p = row + 3 * static_cast<size_t>(x);
        // Shifted to the neurons' scale of 16 per level.
        const int32_t b = p[0] << 4, g = p[1] << 4, r = p[2] << 4;

        const int32_t j = Contest(b, g, r);
        AlterSingle(alpha, j, b, g, r);
        if (rad > 0) AlterNeighbours(rad, j, b, g, r);

        position += step;
        // In a bitmap with fewer pixels than the step, one subtraction may not suffice; the modulo
        // by height above still folds the position into the bitmap.
        if (position >= pixels) position -= pixels;

        if ((i + 1) % delta == 0) {
            alpha -= alpha / alphaDec;
            radius -= radius / kRadiusDec;
            rad = RadOf(radius);
            // The table depends on both alpha and radius, so it is rebuilt after either shrinks.
            ComputeRadPower(alpha, rad);
        }
    }
}

// Finds the neuron closest to (B, G, R) and the winner after the frequency bias; moves the
// frequencies and biases. Answers the winner.
int32_t TNeuralNetQuantizer::Contest(int32_t B, int32_t G, int32_t R) {
    int32_t bestD = INT32_MAX, bestPos = 0;
    int64_t bestBiasD = INT64_MAX;
    int32_t bestBiasPos = 0;
    for (int32_t i = 0; i < FNCol; ++i) {
        const TNeuron& n = FNetwork[static_cast<size_t>(i)];
        const int32_t d = std::abs(n[0] - B) + std::abs(n[1] - G) + std::abs(n[2] - R);
        if (d < bestD) {
            bestD = d;
            bestPos = i;
        }
        // The bias is negative for frequent winners; an arithmetic shift keeps its sign so they
        // lose ground to rarely chosen neurons.
        int64_t& bias = FBias[static_cast<size_t>(i)];
        // One win costs 65536 of bias, which makes a neuron look 65536 / 4096 = 16 units farther
        // away.
        const int64_t biasD = d - (bias >> kBiasShift);
        if (biasD < bestBiasD) {
            bestBiasD = biasD;
            bestBiasPos = i;
        }
        int32_t& freq = FFreq[static_cast<size_t>(i)];
        const int32_t f = freq >> kFreqShift;
        freq -= f;
        // What leaves the frequency comes back as bias: at 2048, f is 2 and the bias gains 2048.
        // Below 1024, f is 0 and nothing moves.
        bias += int64_t(f) * kGamma;
    }
    // The truly closest neuron is charged, while the caller moves the biased winner; the two may
    // differ.
    FFreq[static_cast<size_t>(bestPos)] += kBeta;
    FBias[static_cast<size_t>(bestPos)] -= kBetaGamma;
    return bestBiasPos;
}

void TNeuralNetQuantizer::AlterSingle(int32_t Alpha, int32_t J, int32_t B, int32_t G, int32_t R) {
    TNeuron& n = FNetwork[static_cast<size_t>(J)];
    // With alpha 512, a value of 1000 and a sample of 2000, the value becomes 1500. A step never
    // passes the sample, so values stay within 0..4095, which Unbias and BuildIndex need for byte
    // results.
    n[0] -= (n[0] - B) * Alpha / kInitAlpha;
    n[1] -= (n[1] - G) * Alpha / kInitAlpha;
    n[2] -= (n[2] - R) * Alpha / kInitAlpha;
}

void TNeuralNetQuantizer::AlterNeighbours(int32_t Rad, int32_t J, int32_t B, int32_t G, int32_t R) {
    // Both bounds are exclusive: J 2 and Rad 5 in 32 neurons move 3 to 6 upward and 1 to 0
    // downward.
    const int32_t lo = std::max(J - Rad, -1);
    const int32_t hi = static_cast<int32_t>(std::min<int64_t>(int64_t(J) + Rad, FNCol));
    int32_t up = J + 1, down = J - 1, k = 0;
    auto move = [&](int32_t Index, int32_t A) {
        TNeuron& n = FNetwork[static_cast<size_t>(Index)];
        n[0] -= static_cast<int32_t>(int64_t(A) * (n[0] - B) / kAlphaRadBias);
        n[1] -= static_cast<int32_t>(int64_t(A) * (n[1] - G) / kAlphaRadBias);
        n[2] -= static_cast<int32_t>(int64_t(A) * (n[2] - R) / kAlphaRadBias);
    };
    while (up < hi || down > lo) {
        // Starts at distance 1, as AlterSingle has already moved J; both sides share the entry for
        // their distance.
        const int32_t a = FRadPower[static_cast<size_t>(++k)];
        if (up < hi) move(up++, a);
        if (down > lo) move(down--, a);
    }
}

void TNeuralNetQuantizer::Unbias(std::span<TRGB> Palette) {
    for (int32_t i = 0; i < FNCol; ++i) {
        TNeuron& n = FNetwork[static_cast<size_t>(i)];
        for (int c = 0; c < 3; ++c) n[c] >>= 4;
        // The palette number must be stored before BuildIndex reorders the neurons, as Search
        // answers with it.
        n[3] = i;
        Palette[static_cast<size_t>(i)] =
            TRGB{static_cast<uint8_t>(n[0]), static_cast<uint8_t>(n[1]), static_cast<uint8_t>(n[2])};
    }
}

// Sorts the network on green and records, for each green level, where a search starts.
void TNeuralNetQuantizer::BuildIndex() {
    int32_t previous = 0, start = 0;
    for (int32_t i = 0; i < FNCol; ++i) {
        int32_t smallPos = i, smallVal = FNetwork[static_cast<size_t>(i)][1];
        for (int32_t j = i + 1; j < FNCol; ++j)
            if (FNetwork[static_cast<size_t>(j)][1] < smallVal) {
                smallPos = j;
                smallVal = FNetwork[static_cast<size_t>(j)][1];
            }
        if (smallPos != i) std::swap(FNetwork[static_cast<size_t>(i)], FNetwork[static_cast<size_t>(smallPos)]);
        if (smallVal != previous) {
            // A green level in use starts at the middle of its run, an unused one at the first
            // neuron above it. For greens 10, 10, 10, 20, level 10 gets 1 and levels 11 to 19 get
            // 3.
            FIndex[static_cast<size_t>(previous)] = (start + i) / 2;
            for (int32_t k = previous + 1; k < smallVal; ++k) FIndex[static_cast<size_t>(k)] = i;
            previous = smallVal;
            start = i;
        }
    }
    // The last level has no successor to close it in the loop; levels above it start at the last
    // neuron.
    FIndex[static_cast<size_t>(previous)] = (start + FNCol - 1) / 2;
    for (int32_t k = previous + 1; k < 256; ++k) FIndex[static_cast<size_t>(k)] = FNCol - 1;
}

int32_t TNeuralNetQuantizer::Search(TRGB Color) const {
    const int32_t b = Color.b, g = Color.g, r = Color.r;
    // 1000 exceeds the largest possible distance, 3 * 255 = 765, so the first neuron examined is
    // always taken.
    int32_t bestD = 1000, best = -1;
    int32_t i = FIndex[g], j = i - 1;
    auto consider = [&](const TNeuron& n, int32_t GreenDistance) {
        int32_t d = GreenDistance + std::abs(n[0] - b);
        if (d < bestD) {
            d += std::abs(n[2] - r);
            if (d < bestD) {
                bestD = d;
                best = n[3];
            }
        }
    };
    while (i < FNCol || j >= 0) {
        if (i < FNCol) {
            const TNeuron& n = FNetwork[static_cast<size_t>(i)];
            const int32_t dg = n[1] - g;
            // Greens rise in this direction, so once the green difference alone reaches the best
            // distance, no later neuron can win and this side ends. The downward side works the
            // same way.
            if (dg >= bestD) {
                i = FNCol;
            } else {
                ++i;
                consider(n, std::abs(dg));
            }
        }
        if (j >= 0) {
            const TNeuron& n = FNetwork[static_cast<size_t>(j)];
            const int32_t dg = g - n[1];
            if (dg >= bestD) {
                j = -1;
            } else {
                --j;
                consider(n, std::abs(dg));
            }
        }
    }
    return best;
}

}  // namespace velbrin
