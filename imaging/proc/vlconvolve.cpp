/*
 * Runs a 3 x 3 integer kernel over a rectangle of a bitmap in place. The two entry points check
 * the pixel format and pass the bytes per pixel to ApplyKernel, which cuts the rectangle to the
 * image and picks 32-bit or 64-bit sums from the kernel's weight. For each row it takes padded
 * copies of three source rows, lets FilterRow add up and map the bytes, and only then writes the
 * result back. That order lets the filter work in place with just three rows of buffer.
 */
#include "imaging/proc/vlconvolve.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imaging/core/vlaccessscope.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/proc/vlvectorclones.h"

namespace velbrin {

namespace {

// Maps |weighted sum| to the result byte. Small ranges use a table (the division is the costly
// step); large ones divide.
class TResultMap {
public:
    // MaxSum must be at least every |sum| looked up later, and Divisor must not be 0. For nine
    // ones and divisor 9, MaxSum is 9 * 255 = 2295, and the table's last entry is 2295 / 9 = 255.
    TResultMap(int64_t MaxSum, int32_t Divisor) : FDivisor(Divisor) {
        if (Divisor < 0 || MaxSum > kTableLimit) return;
        FTable.resize(size_t(MaxSum) + 1);
        for (int64_t s = 0; s <= MaxSum; ++s) FTable[size_t(s)] = uint8_t(std::min<int64_t>(s / Divisor, 255));
    }
    uint8_t operator()(int64_t Sum) const {
        if (FDivisor < 0) return 0;
        // The sign is dropped, so an edge kernel answers the same to a step up and a step down:
        // -40 and 40 give the same byte.
        const int64_t a = Sum < 0 ? -Sum : Sum;
        if (!FTable.empty()) return FTable[size_t(a)];
        return uint8_t(std::min<int64_t>(a / FDivisor, 255));
    }
    bool Tabled() const { return !FTable.empty() || FDivisor < 0; }

private:
    static constexpr int64_t kTableLimit = 1 << 20;
    int32_t FDivisor;
    std::vector<uint8_t> FTable;
};

// One output row: Up, Mid and Down are copies of the source rows with one replicated pixel on each
// side (so sample i of the row sits at i + P), P the bytes per pixel. Columns x1..x2-1 are written.
template <typename Acc>
VL_VECTOR_CLONES void WeightedSums(const uint8_t* Up, const uint8_t* Mid, const uint8_t* Down,
                                   const std::array<int32_t, 9>& K, int32_t P, int32_t First, int32_t Last,
                                   Acc* __restrict Sums) {
    // Widening the weights to Acc first makes every product and sum run in that type, so the
    // 64-bit version does not overflow in 32 bits.
    const Acc k0 = K[0], k1 = K[1], k2 = K[2], k3 = K[3], k4 = K[4], k5 = K[5], k6 = K[6], k7 = K[7], k8 = K[8];
    for (int32_t i = First; i < Last; ++i) {
        // Neighbours are P bytes apart, so each channel is filtered on its own. With P = 3, byte 0
        // of the row sits at c = 3 and its left neighbour at 0, in the replicated pixel.
        const int32_t c = i + P;
        Sums[i - First] = k0 * Acc(Up[c - P]) + k1 * Acc(Up[c]) + k2 * Acc(Up[c + P]) + k3 * Acc(Mid[c - P]) +
                          k4 * Acc(Mid[c]) + k5 * Acc(Mid[c + P]) + k6 * Acc(Down[c - P]) + k7 * Acc(Down[c]) +
                          k8 * Acc(Down[c + P]);
    }
}

template <typename Acc>
void FilterRow(const uint8_t* Up, const uint8_t* Mid, const uint8_t* Down, const std::array<int32_t, 9>& K, int32_t P,
               int32_t x1, int32_t x2, Acc* Sums, const TResultMap& Map, uint8_t* Out) {
    // Columns become byte positions: with P = 3, columns 2 to 4 are bytes 6 to 14. Sums starts at
    // index 0 for the first of them, while Out is indexed from the row's start.
    const int32_t first = x1 * P, last = x2 * P;
    WeightedSums<Acc>(Up, Mid, Down, K, P, first, last, Sums);
    for (int32_t i = first; i < last; ++i) Out[i] = Map(Sums[i - first]);
}

void ApplyKernel(TVLBitmap& Bitmap, const TGraphFilter& Filter, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                 int32_t P, TProgressRec* Progress) {
    const int32_t width = Bitmap.GetWidth(), height = Bitmap.GetHeight();
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, width);
    y2 = std::min(y2, height);
    if (x2 <= x1 || y2 <= y1) return;
    const int32_t divisor = Filter.Divisor == 0 ? 1 : Filter.Divisor;
    int64_t weight = 0;
    // Widened before taking the absolute value, because that of the smallest 32-bit integer does
    // not fit in 32 bits.
    for (int32_t v : Filter.Values) weight += std::llabs(int64_t(v));
    const int64_t maxSum = weight * 255;
    const TResultMap map(maxSum, divisor);
    // The bound is built from absolute weights, so it also covers every partial sum, whatever the
    // signs. 32-bit sums suffice up to a total weight of 8,421,504.
    const bool narrow = maxSum <= INT32_MAX;

    // Three source rows, padded by one pixel on each side, in a ring: row y is written back only
    // after its copy was taken, so every result is computed from the unfiltered image.
    const size_t padded = size_t(width + 2) * size_t(P);
    std::vector<uint8_t> ring(3 * padded);
    // The source row each slot holds; -1 matches no row, so the first use of a slot copies.
    int32_t held[3] = {-1, -1, -1};
    auto copyOf = [&](int32_t row) -> const uint8_t* {
        // Three neighbouring rows always fall into three different slots, so the up, mid and down
        // pointers stay valid together.
        const int32_t slot = row % 3;
        uint8_t* dst = ring.data() + size_t(slot) * padded;
        // This test is needed for correct results, not just for speed: row y - 1 has already been
        // overwritten in the bitmap when row y is filtered, so copying it again would bring in
        // filtered pixels.
        if (held[slot] != row) {
            const uint8_t* src = Bitmap.GetScanLine(row);
            std::memcpy(dst + P, src, size_t(width) * size_t(P));
            std::memcpy(dst, src, size_t(P));
            std::memcpy(dst + size_t(width + 1) * size_t(P), src + size_t(width - 1) * size_t(P), size_t(P));
            held[slot] = row;
        }
        return dst;
    };
    std::vector<int64_t> sums64(narrow ? 0 : size_t(x2 - x1) * size_t(P));
    std::vector<int32_t> sums32(narrow ? size_t(x2 - x1) * size_t(P) : 0);
    std::vector<uint8_t> out(size_t(width) * size_t(P));

    double perStep = 0;
    if (Progress) {
        perStep = 100.0 / ((y2 - 1 - y1) + 0.5);
        Progress->PercentPerStep = perStep;
    }
    TVLAccessScope readWrite(Bitmap, {vldRead, vldWrite});
    for (int32_t y = y1; y < y2; ++y) {
        // Clamped to the image, not to the rectangle, so pixels just outside the rectangle still
        // count as neighbours. At row 0, up and mid are the same copy.
        const int32_t yu = std::clamp(y - 1, 0, height - 1), yd = std::clamp(y + 1, 0, height - 1);
        const uint8_t* up = copyOf(yu);
        const uint8_t* mid = copyOf(y);
        const uint8_t* down = copyOf(yd);
        if (narrow)
            FilterRow<int32_t>(up, mid, down, Filter.Values, P, x1, x2, sums32.data(), map, out.data());
        else
            FilterRow<int64_t>(up, mid, down, Filter.Values, P, x1, x2, sums64.data(), map, out.data());
        uint8_t* row = Bitmap.GetScanLine(y);
        // Only the rectangle's columns go back; out holds no results outside them.
        std::memcpy(row + size_t(x1) * size_t(P), out.data() + size_t(x1) * size_t(P), size_t(x2 - x1) * size_t(P));
        if (Progress && Progress->ProgressEvent)
            Progress->ProgressEvent(Progress->Sender, int(int64_t((y - y1 + 1) * perStep)));
    }
    VLReleaseRows(Bitmap);
}

}  // namespace

void _ApplyFilter(TVLBitmap& Bitmap, const TGraphFilter& Filter, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                  TProgressRec& Progress) {
    // The empty check also protects the copying of the edge pixels, which needs at least one
    // column.
    if (Bitmap.GetPixelFormat() != vl24RGB || Bitmap.IsEmpty()) return;
    ApplyKernel(Bitmap, Filter, x1, y1, x2, y2, 3, &Progress);
}

void _ApplyFilter8(TVLBitmap& Bitmap, const TGraphFilter& Filter, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (Bitmap.GetPixelFormat() != vl8g || Bitmap.IsEmpty()) return;
    ApplyKernel(Bitmap, Filter, x1, y1, x2, y2, 1, nullptr);
}

}  // namespace velbrin
