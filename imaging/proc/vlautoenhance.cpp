/*
 * Tone, colour and sharpness corrections that work in place on non-empty 24-bit bitmaps and return
 * without a change for other formats. Functions that look at neighbouring pixels first take a copy
 * through ReadPixels, so rows already written do not feed into later ones. VLACE does its costly
 * comparison on a reduced bitmap and lets VLLLLUT carry the resulting mapping to the full one,
 * sharing one progress range. VLRetinex compares each sample with smoothed planes from the
 * recursive Gaussian helpers, which run on mirrored lines, eight at a time. The HSB equalisers
 * count the whole bitmap before changing a pixel.
 */
#include "imaging/proc/vlautoenhance.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "imaging/core/colorspace.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmath.h"
#include "imaging/core/vlresample.h"
#include "imaging/core/vlscratch.h"
#include "imaging/proc/vledgedetect.h"
#include "imaging/proc/vlgaussblur.h"
#include "imaging/proc/vlhistogram.h"

namespace velbrin {

namespace {

// The weights are hundredths and the division truncates. _HistAutoEqualize uses the result as an
// index into 256-entry tables, so the weights must not add up to more than 100.
int32_t Grey(const TRGB& p) { return (p.r * gRedToGrayCoef + p.g * gGreenToGrayCoef + p.b * gBlueToGrayCoef) / 100; }

// The casts of scan lines to TRGB throughout this file rest on this test, as do the divisions by
// pixel counts and sizes.
bool IsRGB24(TVLBitmap& B) { return !B.IsEmpty() && B.GetPixelFormat() == vl24RGB; }

// The pixels of a vl24RGB bitmap, row after row from the top, in a scratch block (every pixel is
// copied in before the caller reads any).
TVLScratch<TRGB> ReadPixels(TVLBitmap& B) {
    const int32_t W = B.GetWidth(), H = B.GetHeight();
    // The product is formed in 64 bits, since width times height can exceed 32. Rows are then
    // packed without gaps, so pixel (x, y) sits at y * W + x.
    TVLScratch<TRGB> out(static_cast<size_t>(int64_t(W) * H));
    for (int32_t y = 0; y < H; ++y) {
        const TRGB* row = reinterpret_cast<const TRGB*>(B.GetScanLine(y));
        std::copy(row, row + W, out.begin() + int64_t(y) * W);
    }
    return out;
}

// The percentage is cut, not rounded, so 99.9 is reported as 99. Without a handler nothing
// happens.
void Report(const TVLProgressEvent& OnProgress, plat::TObject* Sender, double Percent) {
    if (OnProgress) OnProgress(Sender, int32_t(std::trunc(Percent)));
}

// Weighted cumulative histogram table: level -> Trunc(255 / W * C[level]), all in single precision.
std::array<uint8_t, 256> WeightedEqualisation(const std::array<uint64_t, 256>& Histogram, float Exponent) {
    // With exponent 1, one pixel at level 10 and three at level 20 give a total of 4 and a scale
    // of 63.75, so level 10 maps to 63 and level 20 to 255. An exponent below 1 reduces the lead
    // of crowded levels.
    std::array<float, 256> cumulative{};
    float total = 0;
    for (int i = 0; i < 256; ++i) {
        total += float(VLPower(double(Histogram[size_t(i)]), double(Exponent)));
        cumulative[size_t(i)] = total;
    }
    std::array<uint8_t, 256> table{};
    // The total is known only after the first loop, which is why the table needs a second one.
    const float scale = 255.0f / total;
    for (int i = 0; i < 256; ++i) table[size_t(i)] = uint8_t(VLTruncByte(double(scale * cumulative[size_t(i)])));
    return table;
}

// Weights of a third-order recursive filter: B scales the current input, and b1, b2 and b3 scale
// the three outputs before it.
struct GaussCoefficients {
    float B, b1, b2, b3;
};

// Turns Sigma into the filter parameter q, then into the recursion weights. Sigma 1 gives q of
// about 0.427, and 2.5 gives about 1.504. Below 0.5 q stays at the value the middle formula
// reaches there, so even Sigma 0 yields a valid filter that still smooths slightly.
GaussCoefficients YoungVanVliet(float Sigma) {
    float q;
    if (Sigma >= 2.5f)
        q = 0.98711f * Sigma - 0.96330f;
    else if (Sigma >= 0.5f)
        q = 3.97156f - 4.14554f * std::sqrt(1 - 0.26891f * Sigma);
    else
        q = 0.1147705f;
    const float q2 = q * q, q3 = q2 * q;
    const float b0 = 1.57825f + 2.44413f * q + 1.4281f * q2 + 0.422205f * q3;
    GaussCoefficients c;
    c.b1 = (2.44413f * q + 2.85619f * q2 + 1.26661f * q3) / b0;
    c.b2 = -(1.4281f * q2 + 1.26661f * q3) / b0;
    c.b3 = 0.422205f * q3 / b0;
    // The four weights add up to 1, so a steady run of equal samples keeps its level.
    c.B = 1 - (c.b1 + c.b2 + c.b3);
    return c;
}

// The recursion over Lanes lines at once, interleaved in Work (sample k of line j at
// Work[k * Lanes + j]), each already extended to 3n samples: the line mirrored, itself, mirrored.
// Several lines side by side let the processor overlap the recursions, which are bound by the
// latency of each step; eight lines make one vector (a GCC/Clang vector type, so that the
// lanes run together whatever the optimisation level). The order of the operations is the same
// for every line count.
template <int Lanes>
struct LaneVector {
    using Type = float;
};
template <>
struct LaneVector<8> {
    typedef float Type __attribute__((vector_size(32)));
};

// Filters in place, forwards and then backwards, so that the shift of one pass is undone by the
// other. Work must hold 3 * n * Lanes floats and, for eight lanes, be aligned to 32 bytes. The
// valid output is the middle segment, samples n to 2n - 1.
template <int Lanes>
void GaussBlock(float* Work, int64_t n, const GaussCoefficients& c) {
    using V = typename LaneVector<Lanes>::Type;
    // The cast below treats each group of Lanes interleaved floats as one V, which works only if
    // the sizes match exactly.
    static_assert(sizeof(V) == Lanes * sizeof(float));
    const int64_t m = 3 * n;
    V* w = reinterpret_cast<V*>(Work);
    // Adding a scalar to a zero vector spreads it over all lanes; with one lane it is plain
    // arithmetic.
    const V B = V{} + c.B, b1 = V{} + c.b1, b2 = V{} + c.b2, b3 = V{} + c.b3;
    // The first three samples lack some predecessors, which count as zero. The dip this causes
    // falls in the mirrored lead-in, not at the start of the real line, when the line is long
    // enough for the filter to settle.
    for (int64_t k = 0; k < std::min<int64_t>(3, m); ++k) {
        V v = B * w[k];
        if (k >= 1) v += b1 * w[k - 1];
        if (k >= 2) v += b2 * w[k - 2];
        w[k] = v;
    }
    for (int64_t k = 3; k < m; ++k) {
        V v = B * w[k];
        v += b1 * w[k - 1];
        v += b2 * w[k - 2];
        v += b3 * w[k - 3];
        w[k] = v;
    }
    // Anti-causal, from the end down to the middle segment.
    for (int64_t k = m - 1; k >= std::max<int64_t>(n, m - 3); --k) {
        // w[k] now holds the forward output, which is the input of this pass; terms beyond the end
        // are again taken as zero.
        V v = B * w[k];
        if (k + 1 < m) v += b1 * w[k + 1];
        if (k + 2 < m) v += b2 * w[k + 2];
        w[k] = v;
    }
    // Stops at n because callers read nothing below it; the leading segment keeps its forward
    // output.
    for (int64_t k = m - 4; k >= n; --k) {
        V v = B * w[k];
        v += b1 * w[k + 1];
        v += b2 * w[k + 2];
        v += b3 * w[k + 3];
        w[k] = v;
    }
}

// Places sample i of a line of n samples into lane j of the extended block.
template <int Lanes>
inline void PutExtended(float* Work, int64_t n, int64_t i, int j, float v) {
    // With n = 3 the samples a b c become c b a a b c c b a: the edge samples are doubled, and the
    // signal does not jump where the segments meet.
    Work[(n - 1 - i) * Lanes + j] = v;
    Work[(n + i) * Lanes + j] = v;
    Work[(3 * n - 1 - i) * Lanes + j] = v;
}

// All input is copied to Work before any output is written, so In and Out may be the same line.
// Strides count floats, and Work must hold 3 * N of them.
void GaussLine(const float* In, int64_t InStride, float* Out, int64_t OutStride, int32_t N, const GaussCoefficients& c,
               float* Work) {
    const int64_t n = N;
    for (int64_t k = 0; k < n; ++k) PutExtended<1>(Work, n, k, 0, In[k * InStride]);
    GaussBlock<1>(Work, n, c);
    for (int64_t k = 0; k < n; ++k) Out[k * OutStride] = Work[n + k];
}

// Must match a LaneVector specialisation: other values above 1 would fall back to a single float
// and fail the size check in GaussBlock.
constexpr int kLanes = 8;

// Smooths a W x H plane: every row from the source into Dest, then every column of Dest in place,
// eight lines at a time. Source rows are produced on demand by Row(y, buffer).
template <typename RowSource>
void GaussPlane(RowSource Row, float* Dest, int32_t W, int32_t H, const GaussCoefficients& c,
                std::vector<float>& Block) {
    // The lanes are vectors of 32 bytes: the block is kept 32-byte aligned within Block.
    Block.resize(size_t(3) * size_t(std::max(W, H)) * kLanes + 8);
    // Reaching the next 32-byte boundary skips at most seven floats, which the eight extra ones
    // allocated above cover.
    float* work = Block.data();
    while (reinterpret_cast<uintptr_t>(work) % 32 != 0) ++work;
    std::vector<float> line(static_cast<size_t>(W));
    for (int32_t y0 = 0; y0 < H; y0 += kLanes) {
        // With H = 10 the second block has two real lanes. All eight are still filtered, but only
        // the real ones are copied back.
        const int lanes = std::min<int32_t>(kLanes, H - y0);
        for (int j = 0; j < kLanes; ++j) {  // spare lanes repeat the last line
            Row(y0 + std::min(j, lanes - 1), line.data());
            for (int32_t x = 0; x < W; ++x) PutExtended<kLanes>(work, W, x, j, line[size_t(x)]);
        }
        GaussBlock<kLanes>(work, W, c);
        for (int j = 0; j < lanes; ++j) {
            // The offset W selects the middle segment, the part GaussBlock leaves fully filtered.
            float* out = Dest + int64_t(y0 + j) * W;
            for (int32_t x = 0; x < W; ++x) out[x] = work[(int64_t(W) + x) * kLanes + j];
        }
    }
    // The columns take the row results as input. Each group is loaded over its full height before
    // it is written back, so working in place does no harm. Loading by rows walks Dest in memory
    // order.
    for (int32_t x0 = 0; x0 < W; x0 += kLanes) {
        const int lanes = std::min<int32_t>(kLanes, W - x0);
        for (int32_t y = 0; y < H; ++y) {
            const float* in = Dest + int64_t(y) * W + x0;
            for (int j = 0; j < kLanes; ++j) PutExtended<kLanes>(work, H, y, j, in[std::min(j, lanes - 1)]);
        }
        GaussBlock<kLanes>(work, H, c);
        for (int32_t y = 0; y < H; ++y) {
            float* out = Dest + int64_t(y) * W + x0;
            for (int j = 0; j < lanes; ++j) out[j] = work[(int64_t(H) + y) * kLanes + j];
        }
    }
}

}  // namespace

// ---------------------------------------------------------------- integer HSB model

void VLRGBtoHSB(uint8_t Red, uint8_t Green, uint8_t Blue, int32_t& Hue, int32_t& Saturation, int32_t& Brightness) {
    // Hue ends up in 0..359, the other two in 0..255. For red 255, green 128, blue 0 the hue is
    // 128 * 60 / 255 = 30, with saturation and brightness 255.
    const int32_t V = std::max({Red, Green, Blue}), m = std::min({Red, Green, Blue});
    Brightness = V;
    Saturation = V == 0 ? 0 : (V - m) * 255 / V;
    // As V is at most 255, a difference of 1 already gives a saturation of at least 1. Zero
    // therefore means equal channels, and d below cannot be zero.
    if (Saturation == 0) {
        Hue = 0;
        return;
    }
    const int32_t d = V - m;
    if (Red == V)
        Hue = (Green - Blue) * 60 / d;
    else if (Green == V)
        Hue = (Blue - Red) * 60 / d + 120;
    else
        Hue = (Red - Green) * 60 / d + 240;
    // Only the red sector goes negative, when blue exceeds green; -60..-1 becomes 300..359.
    if (Hue < 0) Hue += 360;
}

void VLHSBtoRGB(int32_t Hue, int32_t Saturation, int32_t Brightness, uint8_t& Red, uint8_t& Green, uint8_t& Blue) {
    const int32_t V = std::clamp(Brightness, 0, 255), S = std::clamp(Saturation, 0, 255);
    // Tested before the hue, so a grey is written whatever hue comes with it.
    if (S == 0) {
        Red = Green = Blue = uint8_t(V);
        return;
    }
    if (Hue == 360) Hue = 0;
    // A hue outside 0..360 leaves the three outputs untouched.
    if (Hue < 0 || Hue > 360) return;
    const int32_t f = Hue % 60;
    // f is the position within a 60-degree sector and 15300 is 255 * 60. Hue 30 with S = V = 255
    // gives p = 0 and t = 255 - 127 = 128, so the first sector returns 255, 128, 0.
    const int32_t p = V - V * S / 255, q = V - V * S * f / 15300, t = V - V * S * (60 - f) / 15300;
    const int32_t sectors[6][3] = {{V, t, p}, {q, V, p}, {p, V, t}, {p, q, V}, {t, p, V}, {V, p, q}};
    const int32_t* rgb = sectors[Hue / 60];
    Red = uint8_t(rgb[0]);
    Green = uint8_t(rgb[1]);
    Blue = uint8_t(rgb[2]);
}

// ---------------------------------------------------------------- histogram equalisations

void _HistAutoEqualize(TVLBitmap& Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                       const TVLProgressEvent& OnProgress, plat::TObject* Sender) {
    // The histogram and the 3 x 3 neighbourhoods use the whole bitmap; the rectangle, whose right
    // and bottom bounds are exclusive, merely limits which pixels are written.
    if (!IsRGB24(Bitmap)) return;
    const int32_t W = Bitmap.GetWidth(), H = Bitmap.GetHeight();
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, W);
    y2 = std::min(y2, H);
    if (x1 >= x2 || y1 >= y2) return;
    const TVLScratch<TRGB> pixels = ReadPixels(Bitmap);
    // Reads the copy, as the rows above y have already been overwritten in the bitmap.
    auto at = [&](int32_t x, int32_t y) -> const TRGB& { return pixels[size_t(int64_t(y) * W + x)]; };

    THistogram histogram;
    _GetHistogram(Bitmap, &histogram, 0, 0, W, H, nullptr);
    // Each grey level spans output levels L..R: the bin size A of output levels fills up with its count.
    const double binSize = double(W) * H / 256;
    // With 512 pixels the bin size is 2. If the first level holds 6 pixels, the loop subtracts 2
    // twice and stops at a remainder of 2, so L = 0 and R = 2. The remainder carries over to the
    // next level.
    std::array<uint8_t, 256> L{}, R{};
    int64_t level = 0;
    double sum = 0;
    for (int v = 0; v < 256; ++v) {
        L[size_t(v)] = uint8_t(std::clamp<int64_t>(level, 0, 255));
        sum += double(histogram[size_t(v)].Gray);
        while (sum > binSize) {
            sum -= binSize;
            ++level;
        }
        R[size_t(v)] = uint8_t(std::clamp<int64_t>(level, 0, 255));
    }

    const int32_t rows = y2 - y1;
    std::vector<TRGB> out(static_cast<size_t>(x2 - x1));
    for (int32_t y = y1; y < y2; ++y) {
        for (int32_t x = x1; x < x2; ++x) {
            int32_t sr = 0, sg = 0, sb = 0;
            for (int32_t j = y - 1; j <= y + 1; ++j)
                for (int32_t i = x - 1; i <= x + 1; ++i) {
                    // Clamping repeats the border pixels, so there are nine samples even in a
                    // corner and the division by 9 holds.
                    const TRGB& q = at(std::clamp(i, 0, W - 1), std::clamp(j, 0, H - 1));
                    sr += q.r;
                    sg += q.g;
                    sb += q.b;
                }
            // TRGB is initialised in the order blue, green, red.
            const TRGB mean{uint8_t(sb / 9), uint8_t(sg / 9), uint8_t(sr / 9)};
            const TRGB& p = at(x, y);
            // The neighbourhood decides where in L..R a grey level lands. With L = 40 and R = 60,
            // a mean grey of 70 picks the R table, 50 takes the mean colour itself, and 30 picks
            // the L table. Where L equals R there is nothing to choose.
            const int32_t g = Grey(p), mg = Grey(mean);
            TRGB& o = out[size_t(x - x1)];
            if (L[size_t(g)] == R[size_t(g)])
                o = TRGB{L[p.b], L[p.g], L[p.r]};  // NOLINT(bugprone-branch-clone): as the last rule, another reason
            else if (R[size_t(g)] < mg)
                o = TRGB{R[p.b], R[p.g], R[p.r]};
            else if (mg >= L[size_t(g)])
                o = mean;
            else
                o = TRGB{L[p.b], L[p.g], L[p.r]};
        }
        TRGB* row = reinterpret_cast<TRGB*>(Bitmap.GetScanLine(y));
        std::copy(out.begin(), out.end(), row + x1);
        Report(OnProgress, Sender, (y - y1 + 1) * 100.0 / ((rows - 1) + 0.5));
    }
}

namespace {

// Equalises the brightness histogram and, when SaturationExponent is given, the saturation one.
void EqualiseHSB(TVLBitmap& Bitmap, std::optional<float> SaturationExponent, float BrightnessExponent,
                 const TVLProgressEvent& OnProgress, plat::TObject* Sender) {
    // Two passes: the first counts all pixels, the second maps them through tables built from the
    // finished counts. Mapping during the count would mix old and new values.
    if (!IsRGB24(Bitmap)) return;
    const int32_t W = Bitmap.GetWidth(), H = Bitmap.GetHeight();
    std::array<uint64_t, 256> satCount{}, brightCount{};
    for (int32_t y = 0; y < H; ++y) {
        const TRGB* row = reinterpret_cast<const TRGB*>(Bitmap.GetScanLine(y));
        for (int32_t x = 0; x < W; ++x) {
            int32_t h, s, v;
            VLRGBtoHSB(row[x].r, row[x].g, row[x].b, h, s, v);
            ++satCount[size_t(s)];
            ++brightCount[size_t(v)];
        }
    }
    const std::array<uint8_t, 256> brightTable = WeightedEqualisation(brightCount, BrightnessExponent);
    std::array<uint8_t, 256> satTable{};
    if (SaturationExponent) satTable = WeightedEqualisation(satCount, *SaturationExponent);
    for (int32_t y = 0; y < H; ++y) {
        TRGB* row = reinterpret_cast<TRGB*>(Bitmap.GetScanLine(y));
        for (int32_t x = 0; x < W; ++x) {
            TRGB& p = row[x];
            int32_t h, s, v;
            VLRGBtoHSB(p.r, p.g, p.b, h, s, v);
            // The hue passes through unchanged, and so does the saturation when no exponent was
            // given. h, s and v are already computed, so overwriting p here is fine.
            VLHSBtoRGB(h, SaturationExponent ? satTable[size_t(s)] : s, brightTable[size_t(v)], p.r, p.g, p.b);
        }
        Report(OnProgress, Sender, double(y) / H * 100);
    }
}

}  // namespace

// The missing saturation exponent makes EqualiseHSB keep each pixel's saturation and spread the
// brightness alone.
void VLContrast2(TVLBitmap& Bitmap, float Exponent, const TVLProgressEvent& OnProgress, plat::TObject* Sender) {
    EqualiseHSB(Bitmap, std::nullopt, Exponent, OnProgress, Sender);
}

// Both histograms are equalised, each with its own exponent.
void VLAutoSBHist(TVLBitmap& Bitmap, float SaturationExponent, float BrightnessExponent,
                  const TVLProgressEvent& OnProgress, plat::TObject* Sender) {
    EqualiseHSB(Bitmap, SaturationExponent, BrightnessExponent, OnProgress, Sender);
}

// ---------------------------------------------------------------- automatic colour equalisation

void VLACE(TVLBitmap& Bitmap, int32_t SampleWidth, int32_t SlopeAngle, int32_t LimitPercent, int32_t SearchRadius,
           const TVLProgressEvent& OnProgress, plat::TObject* Sender) {
    // Each pixel of the reduced bitmap is compared with all the others, so the work grows with the
    // square of the pixel count; SampleWidth is what keeps it bearable.
    if (!IsRGB24(Bitmap) || SampleWidth < 1) return;
    const int32_t W = Bitmap.GetWidth(), H = Bitmap.GetHeight();
    const double k = std::tan(SlopeAngle * M_PI / 180);
    // The cap is a share of the largest possible slope value. At 45 degrees k is about 1, so a
    // limit of 10 percent caps at about 25.5: a difference of 100 counts as 25.5, one of -10 stays
    // -10.
    const double limit = LimitPercent / 100.0 * k * 255;
    // The step is a whole number, so the copy can be wider than asked: 1000 pixels with
    // SampleWidth 60 give step 16 and width 62. A SampleWidth above W gives step 1.
    const int32_t step = std::max(1, W / SampleWidth);
    TVLBitmap small(std::max(1, W / step), std::max(1, H / step), vl24RGB);
    _VLResampleVLBitmap(Bitmap, small, rfNone);
    const int32_t w = small.GetWidth(), h = small.GetHeight();
    const TVLScratch<TRGB> copy = ReadPixels(small);

    // 1 / distance for every offset; the pixel itself weighs 1 / 1000000.
    std::vector<double> inverseDistance(static_cast<size_t>(int64_t(w) * h));
    for (int32_t dy = 0; dy < h; ++dy)
        for (int32_t dx = 0; dx < w; ++dx) {
            const float d = dx == 0 && dy == 0 ? 1000000.0f : std::sqrt(float(dx * dx + dy * dy));
            inverseDistance[size_t(int64_t(dy) * w + dx)] = 1.0 / d;
        }
    // The limited slope of every difference -255..255.
    std::array<double, 511> slope{};
    for (int d = -255; d <= 255; ++d) slope[size_t(d) + 255] = std::max(-limit, std::min(limit, d * k));

    std::vector<std::array<float, 3>> r(copy.size());
    // The start values lie outside what v can reach: the division by largest * weights keeps v
    // within -1..1.
    std::array<float, 3> lo{100000, 100000, 100000}, hi{-100000, -100000, -100000};
    for (int32_t py = 0; py < h; ++py) {
        for (int32_t px = 0; px < w; ++px) {
            const TRGB& p = copy[size_t(int64_t(py) * w + px)];
            const int32_t ip[3] = {p.b, p.g, p.r};
            double num[3] = {0, 0, 0}, largest[3] = {0, 0, 0}, weights = 0;
            for (int32_t jy = 0; jy < h; ++jy) {
                // The table holds distances for non-negative offsets, so the absolute offsets
                // serve all four directions.
                const double* inv = inverseDistance.data() + int64_t(std::abs(jy - py)) * w;
                const TRGB* row = copy.data() + int64_t(jy) * w;
                for (int32_t jx = 0; jx < w; ++jx) {
                    const double id = inv[std::abs(jx - px)];
                    weights += id;
                    const int32_t ij[3] = {row[jx].b, row[jx].g, row[jx].r};
                    for (int c = 0; c < 3; ++c) {
                        // Adding 255 moves a difference of -255..255 to an index of 0..510.
                        const double s = slope[size_t(ip[c]) - ij[c] + 255];
                        num[c] += s * id;
                        largest[c] = std::max(largest[c], std::fabs(s));
                    }
                }
            }
            for (int c = 0; c < 3; ++c) {
                // Zero means that no slope differed from zero, so num is zero as well and v
                // becomes 0.
                double den = largest[c] * weights;
                if (den == 0) den = 1;
                const float v = float(num[c] / den);
                r[size_t(int64_t(py) * w + px)][size_t(c)] = v;
                lo[size_t(c)] = std::min(lo[size_t(c)], v);
                hi[size_t(c)] = std::max(hi[size_t(c)], v);
            }
        }
        // Takes the first half of the progress range; VLLLLUT reports the second.
        Report(OnProgress, Sender, double(py) / h * 50);
    }
    TVLBitmap result(w, h, vl24RGB);
    // Stretches each channel's own lo..hi to 0..255. Where the two are equal, v - lo is 0, so the
    // substitute factor just avoids a division by zero.
    double scale[3];
    for (int c = 0; c < 3; ++c)
        scale[c] = hi[size_t(c)] == lo[size_t(c)] ? 255 : 255 / double(hi[size_t(c)] - lo[size_t(c)]);
    for (int32_t y = 0; y < h; ++y) {
        TRGB* row = reinterpret_cast<TRGB*>(result.GetScanLine(y));
        for (int32_t x = 0; x < w; ++x) {
            const std::array<float, 3>& v = r[size_t(int64_t(y) * w + x)];
            uint8_t out[3];
            for (int c = 0; c < 3; ++c)
                out[c] = uint8_t(std::clamp<int64_t>(VLRoundEven(scale[c] * (v[size_t(c)] - lo[size_t(c)])), 0, 255));
            row[x] = TRGB{out[0], out[1], out[2]};
        }
    }
    // small still holds the original colours and result the corrected ones; pixel by pixel, the
    // pair defines the mapping applied to Bitmap.
    VLLLLUT(small, result, Bitmap, SearchRadius, OnProgress, Sender, 50, 50);
}

void VLLLLUT(TVLBitmap& SmallSource, TVLBitmap& SmallResult, TVLBitmap& Full, int32_t SearchRadius,
             const TVLProgressEvent& OnProgress, plat::TObject* Sender, int32_t ProgressBase, double ProgressSpan) {
    // Each full-size pixel is mapped by interpolating between the nearest source values found
    // around its place in the small bitmap. Both small bitmaps must have the same size, or nothing
    // is done.
    if (!IsRGB24(SmallSource) || !IsRGB24(SmallResult) || !IsRGB24(Full)) return;
    const int32_t w = SmallSource.GetWidth(), h = SmallSource.GetHeight();
    if (SmallResult.GetWidth() != w || SmallResult.GetHeight() != h) return;
    const int32_t W = Full.GetWidth(), H = Full.GetHeight();
    const TVLScratch<TRGB> source = ReadPixels(SmallSource), result = ReadPixels(SmallResult);
    // Taken from the widths and used for both axes.
    const double ratio = double(W) / w;
    // A larger radius would add no columns, since the window is clipped to the small bitmap
    // anyway.
    const int32_t radius = std::min(SearchRadius, w);

    // The mapping of all 256 values for one copy position (sx, sy) and channel depends only on
    // the window, so it is built once per copy column for every copy row in use.
    using Table = std::array<std::array<uint8_t, 256>, 3>;
    // One entry per small column, indexed by channel in the order blue, green, red and then by
    // value.
    std::vector<Table> tables(static_cast<size_t>(w));
    std::vector<char> built(size_t(w), 0);
    int64_t tableRow = -1;
    auto build = [&](int64_t sy, int32_t sx, Table& t) {
        // Three rows at most, and up to radius columns on each side of sx, clipped at the borders.
        const int64_t r0 = std::max<int64_t>(0, sy - 1), r1 = std::min<int64_t>(h - 1, sy + 1);
        const int32_t c0 = std::max(0, sx - radius), c1 = std::min(w - 1, sx + radius);
        for (int c = 0; c < 3; ++c) {
            for (int v = 0; v < 256; ++v) {
                // a is the nearest source value at or below v and b the nearest at or above it,
                // with A and B their results. If one side has no sample, the end point 0 to 0 or
                // 255 to 255 stands in for it. On ties the first sample found stays.
                int32_t a = 0, A = 0, b = 255, B = 255;
                bool haveLow = false, haveHigh = false;
                for (int64_t j = r0; j <= r1; ++j)
                    for (int32_t i = c0; i <= c1; ++i) {
                        const TRGB& sp = source[size_t(j * w + i)];
                        const TRGB& rp = result[size_t(j * w + i)];
                        const int32_t s = c == 0 ? sp.b : c == 1 ? sp.g : sp.r;
                        const int32_t m = c == 0 ? rp.b : c == 1 ? rp.g : rp.r;
                        if (s <= v && (!haveLow || s > a)) {
                            a = s;
                            A = m;
                            haveLow = true;
                        }
                        if (s >= v && (!haveHigh || s < b)) {
                            b = s;
                            B = m;
                            haveHigh = true;
                        }
                    }
                // With samples 100 to 120 and 140 to 200, v = 110 gives 80 * 10 / 40 + 120 = 140.
                // When v itself occurs in the window, a equals b, the first term is zero and the
                // result is A.
                const double value = double(B - A) * (v - a) / std::max(1, b - a) + A;
                t[size_t(c)][size_t(v)] = uint8_t(std::clamp<int64_t>(VLRoundEven(value), 0, 255));
            }
        }
    };
    for (int32_t y = 0; y < H; ++y) {
        // This can pass the last small row, because the ratio comes from the widths: 100 x 59
        // reduced to 3 x 1 gives row 1 for y = 58. The clipping in build then leaves row 0.
        const int64_t sy = int64_t(y / ratio);
        // sy never decreases as y grows, so tables of an earlier row are not needed again and
        // their storage is reused.
        if (sy != tableRow) {
            std::fill(built.begin(), built.end(), 0);
            tableRow = sy;
        }
        TRGB* row = reinterpret_cast<TRGB*>(Full.GetScanLine(y));
        for (int32_t x = 0; x < W; ++x) {
            const int32_t sx = std::min(w - 1, int32_t(x / ratio));
            Table& t = tables[size_t(sx)];
            // Building scans the window for 768 values, so it is put off until a pixel needs that
            // column, and then serves the remaining pixels that share sx and sy.
            if (!built[size_t(sx)]) {
                build(sy, sx, t);
                built[size_t(sx)] = 1;
            }
            TRGB& p = row[x];
            p.b = t[0][p.b];
            p.g = t[1][p.g];
            p.r = t[2][p.r];
        }
        Report(OnProgress, Sender, ProgressBase + ProgressSpan * y / H);
    }
}

// ---------------------------------------------------------------- retinex

void VLRecursiveGaussianLine(const float* In, int64_t InStride, float* Out, int64_t OutStride, int32_t N, float Sigma,
                             float* Work) {
    // Work must hold 3 * N floats; In and Out may be the same line.
    if (N < 1) return;
    GaussLine(In, InStride, Out, OutStride, N, YoungVanVliet(Sigma), Work);
}

void VLRetinex(TVLBitmap& Bitmap, int32_t ScaleCount, int32_t Distribution, float Dynamic, int32_t LargestScale,
               bool LuminanceOnly, const TVLProgressEvent& OnProgress, plat::TObject* Sender) {
    // For each scale, the logarithm of the smoothed surroundings is subtracted from that of the
    // sample; the average over the scales is weighted by colour and stretched to 0..255.
    if (!IsRGB24(Bitmap) || ScaleCount < 1) return;
    const int32_t W = Bitmap.GetWidth(), H = Bitmap.GetHeight();
    const size_t count = size_t(int64_t(W) * H);
    const int channels = LuminanceOnly ? 1 : 3;
    Report(OnProgress, Sender, 0);

    // Input samples (value + 1 lies in 1..256): the luminance, or blue, green and red.
    TVLScratch<TRGB> pixels;
    TVLScratch<uint8_t> luminance;  // every sample written before it is read
    if (LuminanceOnly) {
        luminance.Reset(count);
        for (int32_t y = 0; y < H; ++y) {
            const TRGB* row = reinterpret_cast<const TRGB*>(Bitmap.GetScanLine(y));
            uint8_t* out = luminance.data() + int64_t(y) * W;
            for (int32_t x = 0; x < W; ++x) {
                int32_t Y, Cb, Cr;
                VLRGB2YCbCr(row[x], Y, Cb, Cr);
                out[x] = uint8_t(Y);
            }
        }
    } else {
        pixels = ReadPixels(Bitmap);
    }
    // Hides the two input layouts from the code below. It returns the plain value; callers add 1
    // so that the logarithm of black is defined.
    auto sample = [&](int ch, size_t i) -> int32_t {
        if (LuminanceOnly) return luminance[i];
        const TRGB& p = pixels[i];
        return ch == 0 ? p.b : ch == 1 ? p.g : p.r;
    };
    std::array<float, 257> lnOf{};  // ln of 1..256
    for (int v = 1; v <= 256; ++v) lnOf[size_t(v)] = std::log(float(v));
    Report(OnProgress, Sender, 10);

    // Scales.
    const double S = LargestScale;
    // Two entries are written in any case, hence the minimum size. One scale uses S / 2 alone, two
    // use S / 2 and S, and larger counts replace both.
    std::vector<double> sigma(static_cast<size_t>(std::max(ScaleCount, 2)));
    sigma[0] = S / 2;
    sigma[1] = S;
    if (ScaleCount > 2)
        for (int32_t i = 0; i < ScaleCount; ++i) {
            // With S = 240 and three scales, distribution 2 gives 2, 82 and 162. The default gives
            // about 3, 8.2 and 40.4, crowding towards small scales, while distribution 1 gives
            // about 239, 233.8 and 201.6, crowding towards large ones.
            const double e = double(i) / ScaleCount;
            if (Distribution == 1)
                sigma[size_t(i)] = S - VLPower(S - 2, e);
            else if (Distribution == 2)
                sigma[size_t(i)] = 2 + i * S / ScaleCount;
            else
                sigma[size_t(i)] = 2 + VLPower(S - 2, e);
        }
    for (double& s : sigma)
        if (!std::isfinite(s) || s < 0) s = 0;  // e.g. a largest scale below 2

    std::vector<std::vector<float>> acc(static_cast<size_t>(channels));
    for (std::vector<float>& a : acc) a.assign(count, 0.0f);
    TVLScratch<float> smooth(count);  // fully written by each smoothing
    std::vector<float> work(static_cast<size_t>(3) * std::max(W, H));
    for (int32_t i = 0; i < ScaleCount; ++i) {
        Report(OnProgress, Sender, double(i) / ScaleCount * 50 + 20);
        const GaussCoefficients c = YoungVanVliet(float(sigma[size_t(i)]));
        for (int ch = 0; ch < channels; ++ch) {
            GaussPlane(
                [&](int32_t y, float* line) {
                    // Rows come from the unchanged input, so each scale smooths the original and
                    // not the previous scale's output.
                    const size_t base = size_t(int64_t(y) * W);
                    for (int32_t x = 0; x < W; ++x) line[x] = float(sample(ch, base + size_t(x)) + 1);
                },
                smooth.data(), W, H, c, work);
            std::vector<float>& a = acc[size_t(ch)];
            const float n = float(ScaleCount);
            // The difference of logarithms is the logarithm of a ratio: a sample of 100 in
            // surroundings of 50 adds ln 2, about 0.69. Dividing by the scale count makes the sum
            // an average.
            for (size_t p = 0; p < count; ++p) a[p] += (lnOf[size_t(sample(ch, p)) + 1] - std::log(smooth[p])) / n;
        }
    }
    Report(OnProgress, Sender, 80);

    // Colour restoration.
    const float ln128 = std::log(128.0f);
    for (size_t p = 0; p < count; ++p) {
        if (LuminanceOnly) {
            // The luminance terms cancel up to rounding, leaving a constant factor of ln 128,
            // about 4.85.
            acc[0][p] *= (ln128 + lnOf[size_t(sample(0, p)) + 1]) - lnOf[size_t(sample(0, p)) + 1];
        } else {
            // The 3 matches the 1 added to each of the three samples. The factor is the logarithm
            // of 128 times the channel's share of the total: about 3.75 for a grey pixel, more for
            // a dominant channel.
            const int32_t total = sample(0, p) + sample(1, p) + sample(2, p) + 3;
            const float lnTotal = std::log(float(total));
            for (int ch = 0; ch < 3; ++ch) acc[size_t(ch)][p] *= (ln128 + lnOf[size_t(sample(ch, p)) + 1]) - lnTotal;
        }
    }
    // All channels share one mean and deviation, so the final stretch does not shift them against
    // each other. The sums use double because a large image adds up millions of values.
    double sum = 0, squares = 0;
    for (const std::vector<float>& a : acc)
        for (float v : a) {
            sum += v;
            squares += double(v) * v;
        }
    const double n = double(count) * channels;
    const float mean = float(sum / n);
    const float variance = float(squares / n) - mean * mean;
    // Rounding can push the variance of a nearly flat image slightly below zero, which would make
    // the root undefined.
    const float deviation = std::sqrt(std::max(0.0f, variance));
    const float low = mean - Dynamic * deviation, high = mean + Dynamic * deviation;
    float range = high - low;
    // A flat image or a Dynamic of 0 gives an empty range; 1 keeps the division in level defined.
    if (range == 0 || !std::isfinite(range)) range = 1;
    Report(OnProgress, Sender, 90);

    // Maps low to 0 and high to 255. With mean 1, deviation 0.5 and Dynamic 2 the range is 0..2,
    // so v = 1 gives 127.5, cut to 127.
    auto level = [&](float v) { return uint8_t(VLTruncByte(double((v - low) * 255 / range))); };
    for (int32_t y = 0; y < H; ++y) {
        TRGB* row = reinterpret_cast<TRGB*>(Bitmap.GetScanLine(y));
        for (int32_t x = 0; x < W; ++x) {
            const size_t p = size_t(int64_t(y) * W + x);
            if (LuminanceOnly) {
                int32_t Y, Cb, Cr;
                // The bitmap still holds the original pixel here, so its chroma can be read again
                // and joined with the new luminance.
                VLRGB2YCbCr(row[x], Y, Cb, Cr);
                VLYCbCr2RGB(row[x], level(acc[0][p]), Cb, Cr);
            } else {
                row[x] = TRGB{level(acc[0][p]), level(acc[1][p]), level(acc[2][p])};
            }
        }
    }
    Report(OnProgress, Sender, 100);
}

// ---------------------------------------------------------------- edge-weighted sharpening

void VLAutoSharp(TVLBitmap& Bitmap, int32_t Intensity, double Rate, const TVLProgressEvent& OnProgress,
                 plat::TObject* Sender) {
    // Each channel is pushed away from the mean of its surroundings, by an amount that depends on
    // a blurred edge map.
    if (!IsRGB24(Bitmap)) return;
    const int32_t W = Bitmap.GetWidth(), H = Bitmap.GetHeight();
    TProgressRec silent;
    std::vector<uint8_t> edges = VLShenCastanEdgeMap(Bitmap, Rate, 0.9, 7, 0, true, silent);
    // Without an edge map the bitmap is left as it is.
    if (edges.empty()) return;
    {
        // The blur works on a bitmap, so the edge bytes pass through a grey one row by row and
        // come back smoothed; the strength then changes gradually between pixels.
        TVLBitmap map;
        map.Allocate(W, H, vl8g);
        for (int32_t y = 0; y < H; ++y) std::copy_n(edges.data() + int64_t(y) * W, W, map.GetScanLine(y));
        _VLGBlur(map, 4.0, TVLProgressEvent(), nullptr);
        for (int32_t y = 0; y < H; ++y) std::copy_n(map.GetScanLine(y), W, edges.data() + int64_t(y) * W);
    }
    const TVLScratch<TRGB> pixels = ReadPixels(Bitmap);
    // Per row y: column sums over the rows around y without y itself, then prefix sums of them
    // along the row, so that each local mean costs a few additions.
    std::vector<std::array<int32_t, 3>> prefix(size_t(W) + 1);
    for (int32_t y = 0; y < H; ++y) {
        // Two rows on each side, cut at the borders: row 0 of a tall image uses rows 1 and 2, so
        // rows is 2 there and 4 in the interior.
        const int32_t r0 = std::max(0, y - 2), r1 = std::min(H - 1, y + 2);
        const int32_t rows = r1 - r0;  // without row y
        // prefix[x] holds the sum of the columns before x, so columns c0 up to but not including
        // c1 add up to prefix[c1] - prefix[c0].
        prefix[0] = {0, 0, 0};
        for (int32_t x = 0; x < W; ++x) {
            std::array<int32_t, 3> column{0, 0, 0};
            for (int32_t j = r0; j <= r1; ++j) {
                if (j == y) continue;
                const TRGB& q = pixels[size_t(int64_t(j) * W + x)];
                column[0] += q.r;
                column[1] += q.g;
                column[2] += q.b;
            }
            for (int c = 0; c < 3; ++c)
                prefix[size_t(x) + 1][size_t(c)] = prefix[size_t(x)][size_t(c)] + column[size_t(c)];
        }
        TRGB* row = reinterpret_cast<TRGB*>(Bitmap.GetScanLine(y));
        for (int32_t x = 0; x < W; ++x) {
            // The map is inverted: for a positive Intensity, map value 0 gives the full strength
            // and 255 gives none. With Intensity 10, a map value of 51 gives 204 / 255 * 10 = 8.
            const int32_t e = 255 - edges[size_t(int64_t(y) * W + x)];
            const int64_t amount = VLRoundEven(e / 255.0 * Intensity);
            // Columns x - 2 up to but not including min(width - 1, x + 2).
            const int32_t c0 = std::max(0, x - 2), c1 = std::min(W - 1, x + 2);
            // In the interior this is 4 rows by 4 columns, 16 pixels.
            const int32_t n = rows * std::max(0, c1 - c0);
            int32_t mean[3] = {0, 0, 0};  // no division without pixels
            for (int c = 0; c < 3; ++c) {
                mean[c] = c1 > c0 ? prefix[size_t(c1)][size_t(c)] - prefix[size_t(c0)][size_t(c)] : 0;
                if (n > 0) mean[c] /= n;
            }
            const TRGB& p = pixels[size_t(int64_t(y) * W + x)];
            auto sharpen = [&](int32_t v, int32_t m) {
                // The amount counts tenths of the difference: v = 120, mean 100 and amount 8 give
                // 20 * 8 / 10 + 120 = 136. Clamping follows, because strong amounts overshoot the
                // byte range.
                const double s = std::trunc(double(v - m) * double(amount) / 10 + v);
                return uint8_t(std::clamp(s, 0.0, 255.0));
            };
            // The means are stored red, green, blue, while TRGB takes blue first, hence the
            // reversed indices.
            row[x] = TRGB{sharpen(p.b, mean[2]), sharpen(p.g, mean[1]), sharpen(p.r, mean[0])};
        }
        Report(OnProgress, Sender, double(y) / H * 100);
    }
}

}  // namespace velbrin
