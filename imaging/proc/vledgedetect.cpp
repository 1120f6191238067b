#include "imaging/proc/vledgedetect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "imaging/core/vlbitmap.h"

namespace velbrin {

namespace {

constexpr int32_t kPadding = 27;  // pixels added on each side
constexpr int32_t kOutline = 25;  // border of the padded image left out of the analysis

// Row-major planes of the padded size. The cells start undefined (the planes are large and every
// step writes or clears what it reads); Clear sets them all.
template <typename T>
struct Plane {
    int64_t Rows = 0, Cols = 0;
    std::unique_ptr<T[]> Data;
    Plane(int64_t R, int64_t C) : Rows(R), Cols(C), Data(new T[size_t(R * C)]) {}
    T* Row(int64_t r) { return Data.get() + r * Cols; }
    T& At(int64_t r, int64_t c) { return Data[size_t(r * Cols + c)]; }
    void Clear() { std::fill(Data.get(), Data.get() + Rows * Cols, T(0)); }
};

void ReportStep(TProgressRec& Progress, int32_t Step) {
    Progress.StepsDone = Step;
    if (Progress.ProgressEvent) Progress.ProgressEvent(Progress.Sender, Step * 100 / 6);
}

// The infinite symmetric exponential filter of X, vertically then horizontally, into B. The
// causal part A and the anti-causal part C are kept in single precision as the filter defines
// them; the vertical pass runs over whole rows at a time.
void SmoothISEF(Plane<float>& X, Plane<float>& B, double b) {
    const double b1 = (1 - b) / (1 + b), b2 = b * b1;
    const int64_t nr = X.Rows, nc = X.Cols;
    // Vertical: A into B from the top, then C from the bottom.
    for (int64_t c = 0; c < nc; ++c) B.At(0, c) = float(b1 * X.At(0, c));
    for (int64_t r = 1; r < nr; ++r) {
        const float* x = X.Row(r);
        const float* above = B.Row(r - 1);
        float* a = B.Row(r);
        for (int64_t c = 0; c < nc; ++c) a[c] = float(b1 * x[c] + b * above[c]);
    }
    std::vector<float> next(static_cast<size_t>(nc));  // C of the row below
    for (int64_t c = 0; c < nc; ++c) next[size_t(c)] = float(b2 * X.At(nr - 1, c));
    for (int64_t r = nr - 2; r >= 0; --r) {
        const float* x = X.Row(r);
        float* out = B.Row(r);
        for (int64_t c = 0; c < nc; ++c) {
            out[c] = float(double(out[c]) + next[size_t(c)]);
            next[size_t(c)] = float(b2 * x[c] + b * next[size_t(c)]);
        }
    }
    // Horizontal, in place.
    std::vector<float> a(static_cast<size_t>(nc));
    for (int64_t r = 0; r < nr; ++r) {
        float* line = B.Row(r);
        a[0] = float(b1 * line[0]);
        for (int64_t c = 1; c < nc; ++c) a[size_t(c)] = float(b1 * line[c] + b * a[size_t(c - 1)]);
        float cNext = float(b2 * line[nc - 1]);
        line[nc - 1] = a[size_t(nc - 1)];
        for (int64_t c = nc - 2; c >= 0; --c) {
            const float original = line[c];
            line[c] = float(double(a[size_t(c)]) + cNext);
            cNext = float(b2 * original + b * cNext);
        }
    }
}

// Whether the interior pixel (r, c) is a zero crossing that passes the sign test.
bool IsCandidate(Plane<float>& B, Plane<uint8_t>& L, int64_t r, int64_t c) {
    if (L.At(r, c) != 1) return false;
    if (L.At(r + 1, c) == 0) return B.At(r + 1, c) - B.At(r - 1, c) > 0;
    if (L.At(r, c + 1) == 0) return B.At(r, c + 1) - B.At(r, c - 1) > 0;
    if (L.At(r - 1, c) == 0) return B.At(r + 1, c) - B.At(r - 1, c) < 0;
    if (L.At(r, c - 1) == 0) return B.At(r, c + 1) - B.At(r, c - 1) < 0;
    return false;
}

// Mean of the smoothed image off the Laplacian minus its mean on it, over the window around
// (r, c) clipped to the padded image.
float AdaptiveGradient(Plane<float>& B, Plane<uint8_t>& L, int64_t r, int64_t c, int32_t Half) {
    double sumOn = 0, sumOff = 0;
    int64_t countOn = 0, countOff = 0;
    const int64_t r0 = std::max<int64_t>(0, r - Half), r1 = std::min<int64_t>(B.Rows - 1, r + Half);
    const int64_t c0 = std::max<int64_t>(0, c - Half), c1 = std::min<int64_t>(B.Cols - 1, c + Half);
    for (int64_t i = r0; i <= r1; ++i) {
        const float* b = B.Row(i);
        const uint8_t* l = L.Row(i);
        for (int64_t j = c0; j <= c1; ++j) {
            if (l[j]) {
                sumOn += b[j];
                ++countOn;
            } else {
                sumOff += b[j];
                ++countOff;
            }
        }
    }
    const double on = sumOn == 0 ? 0 : sumOn / double(countOn);
    const double off = sumOff == 0 ? 0 : sumOff / double(countOff);
    return float(off - on);
}

// The high threshold: the level, counted down from the largest gradient, at which at least
// Ratio of the padded pixel count lies at or above it.
double HighThreshold(Plane<float>& G, double Ratio) {
    const int64_t nr = G.Rows, nc = G.Cols;
    double lo = 0, hi = 0;  // the zeroed border's value
    for (int64_t r = kOutline; r < nr - kOutline; ++r)
        for (int64_t c = kOutline; c < nc - kOutline; ++c) {
            const double g = G.At(r, c);
            lo = std::min(lo, g);
            hi = std::max(hi, g);
        }
    const double scale = 256.0 / (hi - lo + 1);
    std::vector<int64_t> histogram(256, 0);
    for (int64_t r = kOutline; r < nr - kOutline; ++r)
        for (int64_t c = kOutline; c < nc - kOutline; ++c) {
            const double bin = std::trunc(scale * (double(G.At(r, c)) - lo));
            ++histogram[size_t(std::clamp(bin, 0.0, 255.0))];
        }
    const double wanted = std::trunc(double(nr) * Ratio * double(nc));
    int32_t k = 255;
    int64_t count = histogram[255];
    while (double(count) < wanted) {
        --k;
        if (k < 0) break;
        count += histogram[size_t(k)];
    }
    return k / scale + lo;
}

// Follows the chain that starts at (r, c). Each pixel goes on to its first neighbour (in the
// fixed order) that is inside, not yet visited and of non-zero gradient; that is the whole
// depth-first walk, since a pixel stops at the first neighbour whose walk succeeds.
void TraceChain(Plane<float>& G, Plane<uint8_t>& E, int64_t r, int64_t c, double Low, int32_t ThinFactor) {
    static constexpr int kDr[8] = {0, 0, 1, 1, 1, -1, -1, -1};
    static constexpr int kDc[8] = {1, -1, 1, 0, -1, -1, 0, 1};
    auto open = [&](int64_t i, int64_t j) {
        return i >= 0 && j >= 0 && i < G.Rows && j < G.Cols && E.At(i, j) == 0 && G.At(i, j) != 0;
    };
    if (!open(r, c)) return;
    int64_t level = 0;
    for (;;) {
        E.At(r, c) = G.At(r, c) > Low ? 1 : 255;
        int k = 0;
        while (k < 8 && !open(r + kDr[k], c + kDc[k])) ++k;
        if (k == 8) return;
        if (level > 0 && ThinFactor > 0 && level % ThinFactor != 0) E.At(r, c) = 255;
        r += kDr[k];
        c += kDc[k];
        ++level;
    }
}

std::vector<uint8_t> EdgeMap(TVLBitmap& In, double Ratio, double Smooth, int32_t WindowSize, int32_t ThinFactor,
                             bool DoHysteresis, TProgressRec& Progress) {
    const int32_t W = In.GetWidth(), H = In.GetHeight();
    const int64_t nr = int64_t(H) + ptrdiff_t{2} * kPadding, nc = int64_t(W) + ptrdiff_t{2} * kPadding;

    // Grey levels of the picture.
    std::vector<uint8_t> grey(static_cast<size_t>(int64_t(W) * H));
    for (int32_t y = 0; y < H; ++y) {
        const uint8_t* row = In.GetScanLine(y);
        uint8_t* out = grey.data() + int64_t(y) * W;
        for (int32_t x = 0; x < W; ++x) {
            const int32_t b = row[ptrdiff_t{3} * x], g = row[3 * x + 1], r = row[3 * x + 2];
            out[x] = uint8_t((r * gRedToGrayCoef + g * gGreenToGrayCoef + b * gBlueToGrayCoef) / 100);
        }
    }
    // Cyclic padding, as floats.
    Plane<float> X(nr, nc);
    std::vector<int32_t> column(static_cast<size_t>(nc));
    for (int64_t j = 0; j < nc; ++j) column[size_t(j)] = int32_t(((j - kPadding) % W + W) % W);
    for (int64_t i = 0; i < nr; ++i) {
        const uint8_t* src = grey.data() + ((i - kPadding) % H + H) % H * int64_t(W);
        float* dst = X.Row(i);
        for (int64_t j = 0; j < nc; ++j) dst[j] = src[column[size_t(j)]];
    }
    std::vector<uint8_t>().swap(grey);
    ReportStep(Progress, 1);

    std::vector<uint8_t> map(size_t(int64_t(W) * H), 255);
    {
        Plane<float> B(nr, nc);
        SmoothISEF(X, B, Smooth);
        ReportStep(Progress, 2);

        // Binary Laplacian over the interior.
        Plane<uint8_t> L(nr, nc);
        L.Clear();
        for (int64_t r = kOutline; r < nr - kOutline; ++r)
            for (int64_t c = kOutline; c < nc - kOutline; ++c) L.At(r, c) = B.At(r, c) - X.At(r, c) > 0 ? 1 : 0;
        ReportStep(Progress, 3);

        // X becomes the gradient image G: zero but at the candidates.
        X.Clear();
        const int32_t half = WindowSize / 2;
        for (int64_t r = kOutline; r < nr - kOutline; ++r)
            for (int64_t c = kOutline; c < nc - kOutline; ++c)
                if (IsCandidate(B, L, r, c)) X.At(r, c) = AdaptiveGradient(B, L, r, c, half);
        ReportStep(Progress, 4);
    }
    Plane<float>& G = X;

    const double high = HighThreshold(G, Ratio);
    const double low = DoHysteresis ? high / 2 : high;
    Plane<uint8_t> E(nr, nc);
    E.Clear();
    for (int64_t r = kOutline; r < nr - kOutline; ++r)
        for (int64_t c = kOutline; c < nc - kOutline; ++c)
            if (G.At(r, c) > high) TraceChain(G, E, r, c, low, ThinFactor);
    ReportStep(Progress, 5);

    // Edges (E = 1) black; column 0 and the last row stay white.
    for (int32_t y = 0; y + 1 < H; ++y) {
        const uint8_t* e = E.Row(int64_t(y) + kPadding) + kPadding;
        uint8_t* out = map.data() + int64_t(y) * W;
        for (int32_t x = 1; x < W; ++x)
            if (e[x] == 1) out[x] = 0;
    }
    ReportStep(Progress, 6);
    return map;
}

}  // namespace

std::vector<uint8_t> VLShenCastanEdgeMap(TVLBitmap& InBitmap, double Ratio, double Smooth, int32_t WindowSize,
                                         int32_t ThinFactor, bool DoHysteresis, TProgressRec& Progress) {
    if (InBitmap.IsEmpty() || InBitmap.GetPixelFormat() != vl24RGB) return {};
    TProgressRec progress = Progress;
    progress.PercentPerStep = 100.0 / 6;
    progress.StepsDone = 0;
    try {
        return EdgeMap(InBitmap, Ratio, Smooth, WindowSize, ThinFactor, DoHysteresis, progress);
    } catch (const std::bad_alloc&) {
        return {};  // too large for this machine: nothing is changed
    }
}

void _VLEdgeDetect_ShenCastan(TVLBitmap& InBitmap, TVLBitmap& OutBitmap, double Ratio, double Smooth,
                              int32_t WindowSize, int32_t ThinFactor, bool DoHysteresis, TProgressRec& Progress) {
    const int32_t W = InBitmap.GetWidth(), H = InBitmap.GetHeight();
    const std::vector<uint8_t> map =
        VLShenCastanEdgeMap(InBitmap, Ratio, Smooth, WindowSize, ThinFactor, DoHysteresis, Progress);
    if (map.empty()) return;
    OutBitmap.Allocate(W, H, vl1g);
    // Whole rows are written, the bits past the width set, so that Full tells an all-white map.
    const size_t rowLen = size_t(OutBitmap.GetRowLen());
    std::vector<uint8_t> bits(rowLen);
    for (int32_t y = 0; y < H; ++y) {
        std::fill(bits.begin(), bits.end(), 0xFF);
        const uint8_t* m = map.data() + int64_t(y) * W;
        for (int32_t x = 0; x < W; ++x)
            if (!m[x]) bits[size_t(x >> 3)] &= uint8_t(~(0x80 >> (x & 7)));
        std::memcpy(OutBitmap.GetScanLine(y), bits.data(), rowLen);
    }
    OutBitmap.SyncFull();
}

}  // namespace velbrin
