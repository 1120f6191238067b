/*
 * Resamples an image with a kernel filter in two separable passes. VLKernelResample builds one
 * table of integer weights per direction, picks plane and sum types from the sample kind, and
 * hands over to RunPasses. That filters each source row sideways into a work row, then adds up
 * weighted work rows for each output row, so the whole first pass must finish before the second
 * starts. Each sum is divided by the total of its own weights, so flat areas keep their value even
 * though rounded weights rarely add up to exactly 256.
 */
#include "imaging/core/vlresampleengine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <type_traits>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmath.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velbrin {

// ---------------------------------------------------------------- kernels

double Sinc(double x) {
    // The limit at 0 is 1; the formula below would divide 0 by 0.
    if (x == 0) return 1;
    const double px = std::numbers::pi * x;
    return std::sin(px) / px;
}

double TriangleFilter(double x) {
    const double t = std::fabs(x);
    return t < 1 ? 1 - t : 0;
}

double HermiteFilter(double x) {
    const double t = std::fabs(x);
    // Falls smoothly from 1 to 0; at t = 0.5 it gives (1 - 3) * 0.25 + 1 = 0.5.
    return t < 1 ? (2 * t - 3) * t * t + 1 : 0;
}

double BellFilter(double x) {
    const double t = std::fabs(x);
    // Both pieces give 0.5 at t = 0.5, so the curve has no jump there.
    if (t < 0.5) return 0.75 - t * t;
    if (t < 1.5) return 0.5 * (t - 1.5) * (t - 1.5);
    return 0;
}

double SplineFilter(double x) {
    const double t = std::fabs(x);
    // The pieces meet at t = 1, where both give 1/6.
    if (t < 1) return 0.5 * t * t * t - t * t + 2.0 / 3.0;
    if (t < 2) return (2 - t) * (2 - t) * (2 - t) / 6;
    return 0;
}

double Lanczos3Filter(double x) {
    const double t = std::fabs(x);
    // Negative for t between 1 and 2 (about -0.135 at 1.5), so weighted sums can leave the sample
    // range and Normalise has to limit them.
    return t < 3 ? Sinc(t) * Sinc(t / 3) : 0;
}

double MitchellFilter(double x) {
    const double t = std::fabs(x);
    // Both pieces give 1/18 at t = 1. The outer one dips below 0 before it ends at t = 2, so this
    // kernel also yields negative weights.
    if (t < 1) return (7 * t * t * t - 12 * t * t + 16.0 / 3.0) / 6;
    if (t < 2) return (-(7.0 / 3.0) * t * t * t + 12 * t * t - 20 * t + 32.0 / 3.0) / 6;
    return 0;
}

// Only one end is included, so that a centre midway between two pixels takes just one: for centre
// 2.5, pixel 2 has x = 0.5 and counts, pixel 3 has x = -0.5 and does not.
double BoxFilter(double x) { return (x > -0.5 && x <= 0.5) ? 1 : 0; }

double LinearFilter(double x) { return (x >= -1 && x < 1) ? 1 - std::fabs(x) : 0; }

// The support only bounds which source pixels are tried. BoxFilter is already 0 beyond half of its
// 1.0, and the zero weights this adds at the ends are trimmed in Direction.
const std::array<TVLResampleKernel, 9> VLResampleKernels = {{
    {nullptr, 0},           // rfNone
    {TriangleFilter, 1.0},  // rfTriangle
    {HermiteFilter, 1.0},   // rfHermite
    {BellFilter, 1.5},      // rfBell
    {SplineFilter, 2.0},    // rfBSpline
    {Lanczos3Filter, 3.0},  // rfLanczos3
    {MitchellFilter, 2.0},  // rfMitchell
    {BoxFilter, 1.0},       // rfNearest
    {LinearFilter, 1.0},    // rfLinear
}};

// Values above rfLinear up to rfProjectWB pass although they have no kernel, so code that indexes
// VLResampleKernels must also ask VLIsKernelFilter.
void VLCheckResampleFilter(TResampleFilter Filter) {
    if (Filter == rfNone) throw EVLBitmapError("rfNone is not a resampling filter");
    if (Filter > rfProjectWB) throw EVLBitmapError("Unknown resampling filter");
}

// ---------------------------------------------------------------- contributor lists

namespace {

// j < 0 gives -j, j >= n gives 2n - 1 - j; the result limited to 0..n - 1.
int32_t MirrorIndex(int64_t j, int32_t n) {
    // The two edges differ: the left one does not repeat pixel 0, the right one repeats the last
    // pixel. For n = 5, -1 gives 1, while 5 gives 4 and 6 gives 3. The final limit matters when
    // the kernel reaches further than the source is wide, as with n = 1.
    if (j < 0)
        j = -j;
    else if (j >= n)
        j = 2 * int64_t(n) - 1 - j;
    return static_cast<int32_t>(std::clamp<int64_t>(j, 0, n - 1));
}

// The weights of one direction. Output i weighs the unmirrored source indexes
// Start[i] .. Start[i] + Taps[i] - 1 with W[i * Stride ..]; entries past Taps are 0, and Stride is
// a multiple of 8 so that the weights can be read eight at a time.
struct Direction {
    int32_t SourceSize = 0, Count = 0, Stride = 8;
    int32_t First = 0, Last = 0;  // smallest and largest unmirrored index of any output
    std::vector<int32_t> Start, Taps, Total;
    std::vector<int16_t> W;
    int64_t MaxAbsTotal = 0;  // largest sum of |weight| of an output

    Direction(int32_t n, int32_t m, TResampleFilter Filter);
    int32_t Mirror(int64_t j) const { return MirrorIndex(j, SourceSize); }
};

// Gathers the lists in vectors of their own first, because Stride depends on the longest of them,
// and then packs them into W. Both sizes must be at least 1.
Direction::Direction(int32_t n, int32_t m, TResampleFilter Filter) : SourceSize(n), Count(m) {
    const TVLResampleKernel& K = VLResampleKernels[Filter];
    // With one pixel on either side the end-to-end scale below would be 0 or divide by 0, so the
    // plain size ratio is used.
    const bool unit = n == 1 || m == 1;
    // Lines up the first and last pixels of both sides: n = 5 and m = 3 give s = 0.5 and the
    // centres 0, 2 and 4.
    const double s = unit ? double(m) / n : double(m - 1) / double(n - 1);
    const bool reduce = s < 1;
    const double support = reduce ? K.Support / s : K.Support;

    std::vector<std::vector<int32_t>> lists(static_cast<size_t>(m));
    Start.assign(static_cast<size_t>(m), 0);
    Taps.assign(static_cast<size_t>(m), 0);
    Total.assign(static_cast<size_t>(m), 0);
    std::vector<double> k;
    std::vector<int32_t> w;
    int32_t maxTaps = 0;
    // The range starts as the whole source, even if no list reaches its ends, because RunPasses
    // copies every source column into the planes.
    First = 0;
    Last = n - 1;
    for (int32_t i = 0; i < m; ++i) {
        // The centre i / s, computed as one division for accuracy.
        const double c = unit ? double(i) * n / m : double(i) * double(n - 1) / double(m - 1);
        const int32_t lo = ifloor(c - support), hi = VLCeil(c + support);
        k.clear();
        w.clear();
        for (int64_t j = lo; j <= hi; ++j) {
            const double x = c - double(j);
            const double kv = reduce ? K.Filter(x * s) : K.Filter(x);
            k.push_back(kv);
            // The factor s makes up for the wider window, keeping the total near 256. For n = 5, m
            // = 3, the triangle kernel and i = 1, the centre is 2 and pixels 0..4 get 0, 64, 128,
            // 64, 0.
            w.push_back(static_cast<int32_t>(std::nearbyint(reduce ? kv * 256 * s : kv * 256)));
        }
        if (std::all_of(w.begin(), w.end(), [](int32_t v) { return v == 0; })) {
            // Every weight rounded to 0: keep the kernel's shape at a peak of 256.
            const double kmax = k.empty() ? 0 : *std::max_element(k.begin(), k.end());
            // At s = 1/1000 a kernel peak of 1 gives 0.256, which rounds to 0; without the
            // rescaling the list would be empty. The test also keeps kmax from dividing by 0.
            if (kmax > 0)
                for (size_t t = 0; t < k.size(); ++t) w[t] = static_cast<int32_t>(std::nearbyint(k[t] * 256 / kmax));
        }
        // Trims zeros at the ends only. Zeros inside must stay, since a weight's place in the list
        // determines its source index. In the example above this leaves 64, 128, 64 with Start 1.
        size_t a = 0, b = w.size();
        while (a < b && w[a] == 0) ++a;
        while (b > a && w[b - 1] == 0) --b;
        auto& list = lists[static_cast<size_t>(i)];
        list.assign(w.begin() + static_cast<std::ptrdiff_t>(a), w.begin() + static_cast<std::ptrdiff_t>(b));
        Start[static_cast<size_t>(i)] = lo + static_cast<int32_t>(a);
        Taps[static_cast<size_t>(i)] = static_cast<int32_t>(list.size());
        int64_t total = 0, absTotal = 0;
        for (int32_t v : list) {
            total += v;
            absTotal += std::abs(v);
        }
        Total[static_cast<size_t>(i)] = static_cast<int32_t>(std::clamp<int64_t>(total, INT32_MIN, INT32_MAX));
        MaxAbsTotal = std::max(MaxAbsTotal, absTotal);
        maxTaps = std::max(maxTaps, static_cast<int32_t>(list.size()));
        // An empty list has a Start past its window, which must not widen the range.
        if (!list.empty()) {
            First = std::min(First, Start[static_cast<size_t>(i)]);
            Last = std::max(Last, Start[static_cast<size_t>(i)] + static_cast<int32_t>(list.size()) - 1);
        }
    }
    // Rounds up to whole groups of eight: 3 taps give 8, 9 taps give 16.
    Stride = std::max(8, (maxTaps + 7) / 8 * 8);
    W.assign(static_cast<size_t>(m) * static_cast<size_t>(Stride), 0);
    for (int32_t i = 0; i < m; ++i) {
        const auto& list = lists[static_cast<size_t>(i)];
        // No weight exceeds 256 in size, as the kernels peak at 1 or less, so int16_t holds them.
        // The rest of each stride stays 0.
        std::copy(list.begin(), list.end(), W.begin() + static_cast<std::ptrdiff_t>(i) * Stride);
    }
}

}  // namespace

// Uses the same Direction as the engine, so the lists match what VLKernelResample applies.
// Mirrored pixels are not merged: for sizes 5 and 3 with the triangle kernel, output 0 gets (1,
// 64), (0, 128), (1, 64). Sizes below 1 or a filter without a kernel give an empty result.
std::vector<std::vector<TVLContributor>> VLBuildContributors(int32_t SourceSize, int32_t DestSize,
                                                             TResampleFilter Filter) {
    std::vector<std::vector<TVLContributor>> result;
    if (SourceSize <= 0 || DestSize <= 0 || !VLIsKernelFilter(Filter)) return result;
    const Direction d(SourceSize, DestSize, Filter);
    result.resize(static_cast<size_t>(DestSize));
    for (int32_t i = 0; i < DestSize; ++i) {
        const size_t ui = static_cast<size_t>(i);
        for (int32_t t = 0; t < d.Taps[ui]; ++t) {
            const int32_t wt = d.W[ui * size_t(d.Stride) + size_t(t)];
            if (wt != 0) result[ui].push_back({d.Mirror(int64_t(d.Start[ui]) + t), wt});
        }
    }
    return result;
}

// ---------------------------------------------------------------- the two passes

namespace {

// Division of a weighted sum by the total weight of its list, truncating toward zero, limited to
// the sample range. A total of 0 takes the sum shifted right by 8 (a negative sum, read as a large
// unsigned value, gives the maximum). For 8-bit samples and totals up to 65535 the quotient is
// taken exactly by a multiplication: for 0 <= n < 256 * T, floor(n * ceil(2^40 / T) / 2^40) =
// floor(n / T) because n * T < 2^40.
struct Divider {
    int32_t Total = 0;
    uint64_t Magic = 0;
    explicit Divider(int32_t T) : Total(T) {
        // Magic stays 0 for other totals, which tells Normalise to divide instead.
        if (T > 0 && T <= 65535) Magic = ((uint64_t(1) << 40) + uint64_t(T) - 1) / uint64_t(T);
    }
};

template <typename Sample, typename Acc>
inline Sample Normalise(Acc Sum, const Divider& D) {
    if constexpr (std::is_same_v<Sample, float>) {
        // A zero total falls back to the nominal weight of 256.
        return static_cast<float>(D.Total == 0 ? Sum / 256 : Sum / D.Total);
    } else {
        constexpr int64_t kMax = std::is_same_v<Sample, uint8_t> ? 255 : 65535;
        if (D.Total == 0) return static_cast<Sample>(Sum < 0 ? kMax : std::min<int64_t>(int64_t(Sum) >> 8, kMax));
        if (std::is_same_v<Sample, uint8_t> && D.Magic != 0) {
            // The multiplication is exact only for sums from 0 to below 256 * Total, so both ends
            // are settled first; a negative sum would also turn huge when cast to unsigned.
            if (Sum <= 0) return 0;
            if (int64_t(Sum) >= 256 * int64_t(D.Total)) return static_cast<Sample>(kMax);
            // The product stays near 2^48 at most, so it fits 64 bits. With a total of 256, Magic
            // is 2^32 and a sum of 25600 gives 100.
            return static_cast<Sample>((uint64_t(Sum) * D.Magic) >> 40);
        }
        return static_cast<Sample>(std::clamp<int64_t>(int64_t(Sum) / D.Total, 0, kMax));
    }
}

// Sums of weights times plane values, C planes at once, over N8 (a multiple of 8) entries.
template <typename Plane, typename Acc, int C>
inline void Dot(const Plane* const* Planes, int32_t Base, const int16_t* W, int32_t N8, Acc* Out) {
#if defined(__SSE2__)
    // Only this pairing suits _mm_madd_epi16, which multiplies eight 16-bit pairs and adds
    // neighbours into four 32-bit sums. Other types take the loop at the end.
    if constexpr (std::is_same_v<Plane, int16_t> && std::is_same_v<Acc, int32_t>) {
        __m128i acc[C];
#pragma GCC unroll 4
        for (int c = 0; c < C; ++c) acc[c] = _mm_setzero_si128();
        for (int32_t k = 0; k < N8; k += 8) {
            const __m128i wv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(W + k));
#pragma GCC unroll 4
            for (int c = 0; c < C; ++c) {
                const __m128i pv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Planes[c] + Base + k));
                acc[c] = _mm_add_epi32(acc[c], _mm_madd_epi16(pv, wv));
            }
        }
#pragma GCC unroll 4
        for (int c = 0; c < C; ++c) {
            // Folds four lanes into one: 1, 2, 3, 4 plus its swapped halves gives 4, 6, 4, 6, and
            // adding swapped neighbours leaves 10 in the lowest lane.
            __m128i v = _mm_add_epi32(acc[c], _mm_shuffle_epi32(acc[c], 0x4E));
            v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xB1));
            Out[c] = _mm_cvtsi128_si32(v);
        }
        return;
    }
#endif
    for (int c = 0; c < C; ++c) {
        Acc sum = 0;
        const Plane* p = Planes[c] + Base;
        for (int32_t k = 0; k < N8; ++k) sum += Acc(W[k]) * Acc(p[k]);
        Out[c] = sum;
    }
}

// Acc[k] += Wa * A[k] + Wb * B[k] for k < N.
template <typename Sample, typename Acc>
inline void AddRows(Acc* AccRow, const Sample* A, int32_t Wa, const Sample* B, int32_t Wb, int32_t N) {
    // Shared by both loops: the vector loop takes whole groups of eight and the plain loop the
    // rest, so N = 21 splits into 16 and 5.
    int32_t k = 0;
#if defined(__SSE2__)
    if constexpr (std::is_same_v<Sample, uint8_t> && std::is_same_v<Acc, int32_t>) {
        const __m128i zero = _mm_setzero_si128();
        // Each 32-bit lane holds Wa low and Wb high, matching the interleaved a, b pairs, so one
        // madd yields Wa * a + Wb * b. The uint16_t cast keeps the sign bits of a negative Wa out
        // of Wb's half.
        const __m128i wpair = _mm_set1_epi32(int32_t((uint32_t(uint16_t(Wb)) << 16) | uint16_t(Wa)));
        for (; k + 8 <= N; k += 8) {
            const __m128i a = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(A + k)), zero);
            const __m128i b = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(B + k)), zero);
            __m128i* out = reinterpret_cast<__m128i*>(AccRow + k);
            _mm_storeu_si128(out, _mm_add_epi32(_mm_loadu_si128(out), _mm_madd_epi16(_mm_unpacklo_epi16(a, b), wpair)));
            _mm_storeu_si128(out + 1,
                             _mm_add_epi32(_mm_loadu_si128(out + 1), _mm_madd_epi16(_mm_unpackhi_epi16(a, b), wpair)));
        }
    }
#endif
    for (; k < N; ++k) AccRow[k] += Acc(Wa) * Acc(A[k]) + Acc(Wb) * Acc(B[k]);
}

void Report(const TVLResampleJob& Job, int64_t Steps) {
    // The added 0.5 keeps the figure below 100: 200 of 200 steps give 99.
    if (Job.OnProgress)
        Job.OnProgress(Job.Sender,
                       static_cast<int>(std::trunc(double(Steps) * 100.0 / (Job.SourceHeight + Job.DestWidth + 0.5))));
}

template <typename Sample, typename Plane, typename Acc, int C>
void RunPasses(const TVLResampleJob& Job, const Direction& H, const Direction& V) {
    const int32_t sw = Job.SourceWidth, sh = Job.SourceHeight, dw = Job.DestWidth, dh = Job.DestHeight;

    // Horizontal: each source row goes into C planes indexed by unmirrored column (offset by
    // -First), the mirrored columns filled in, with Stride zeros of slack for whole 8-wide reads.
    const int32_t planeLen = H.Last - H.First + 1 + H.Stride;
    // For sizes 5 and 3 with the triangle kernel, First is -1, Last is 5 and Stride 8, so each
    // plane has 15 entries.
    std::vector<Plane> planeStore(size_t(planeLen) * C, Plane(0));
    const Plane* planes[C];
    Plane* wplanes[C];
    for (int c = 0; c < C; ++c) planes[c] = wplanes[c] = planeStore.data() + size_t(planeLen) * size_t(c);
    // One divider per output column and row, prepared once so that the sample loops need not
    // repeat the setup.
    std::vector<Divider> hdiv, vdiv;
    for (int32_t t : H.Total) hdiv.emplace_back(t);
    for (int32_t t : V.Total) vdiv.emplace_back(t);

    for (int32_t y = 0; y < sh; ++y) {
        const Sample* src = static_cast<const Sample*>(Job.SourceRow(y));
        // Plane position of source column 0; adding it turns an unmirrored column, even a negative
        // one, into a valid index.
        const int32_t o = -H.First;
#pragma GCC unroll 4
        for (int c = 0; c < C; ++c) {
            Plane* __restrict p = wplanes[c] + o;
            const Sample* __restrict q = src + c;
            for (int32_t x = 0; x < sw; ++x) p[x] = Plane(q[size_t(x) * C]);
        }
        // Must follow the copy above, because the mirrored columns are taken from this row's real
        // ones, and must be redone for every row.
        for (int32_t j = H.First; j < 0; ++j)
            for (int c = 0; c < C; ++c) wplanes[c][o + j] = wplanes[c][o + H.Mirror(j)];
        for (int32_t j = sw; j <= H.Last; ++j)
            for (int c = 0; c < C; ++c) wplanes[c][o + j] = wplanes[c][o + H.Mirror(j)];
        Sample* out = static_cast<Sample*>(Job.WorkRow(y));
        for (int32_t x = 0; x < dw; ++x) {
            Acc sums[C];
            const size_t ux = static_cast<size_t>(x);
            // Rounding up reads past the last tap, which is harmless because the weights there are
            // 0 and the planes have the slack.
            const int32_t n8 = (H.Taps[ux] + 7) / 8 * 8;
            Dot<Plane, Acc, C>(planes, o + H.Start[ux], H.W.data() + ux * size_t(H.Stride), n8, sums);
#pragma GCC unroll 4
            for (int c = 0; c < C; ++c) out[ux * C + size_t(c)] = Normalise<Sample, Acc>(sums[c], hdiv[ux]);
        }
        Report(Job, int64_t(y) + 1);
    }

    // Vertical: each output row sums whole work rows, so the rows are read front to back.
    const int32_t n = dw * C;
    std::vector<Acc> acc(static_cast<size_t>(n));
    std::vector<Sample> result(static_cast<size_t>(n));
    for (int32_t y = 0; y < dh; ++y) {
        const size_t uy = static_cast<size_t>(y);
        std::fill(acc.begin(), acc.end(), Acc(0));
        const int16_t* w = V.W.data() + uy * size_t(V.Stride);
        int32_t t = 0;
        const int32_t taps = V.Taps[uy];
        // Takes the nonzero weights two at a time, as AddRows adds two rows in one sweep over the
        // sums. Skipping zeros saves reading whole rows for nothing.
        while (t < taps) {
            while (t < taps && w[t] == 0) ++t;
            if (t >= taps) break;
            int32_t u = t + 1;
            while (u < taps && w[u] == 0) ++u;
            const Sample* a = static_cast<const Sample*>(Job.WorkRow(V.Mirror(int64_t(V.Start[uy]) + t)));
            if (u < taps) {
                // Both row pointers are in use at once, so WorkRow must not invalidate an earlier
                // row when asked for another.
                const Sample* b = static_cast<const Sample*>(Job.WorkRow(V.Mirror(int64_t(V.Start[uy]) + u)));
                AddRows<Sample, Acc>(acc.data(), a, w[t], b, w[u], n);
            } else {
                // An odd weight is left over: the same row fills the second place with weight 0.
                AddRows<Sample, Acc>(acc.data(), a, w[t], a, 0, n);
            }
            t = u + 1;
        }
        for (int32_t k = 0; k < n; ++k) result[size_t(k)] = Normalise<Sample, Acc>(acc[size_t(k)], vdiv[uy]);
        Job.StoreRow(y, result.data());
        // Scales the output rows to DestWidth steps, continuing after the SourceHeight steps of
        // the first pass. With dw = 200 and dh = 100, row 49 reports sh + 100.
        Report(Job, int64_t(y + 1) * dw / dh + sh);
    }
}

template <typename Sample, typename Plane, typename Acc>
void RunChannels(const TVLResampleJob& Job, const Direction& H, const Direction& V) {
    // Turns the runtime channel count into a template argument, so that the loops over channels
    // have a fixed length.
    switch (Job.Channels) {
        case 1: RunPasses<Sample, Plane, Acc, 1>(Job, H, V); break;
        case 2: RunPasses<Sample, Plane, Acc, 2>(Job, H, V); break;
        case 3: RunPasses<Sample, Plane, Acc, 3>(Job, H, V); break;
        case 4: RunPasses<Sample, Plane, Acc, 4>(Job, H, V); break;
        default: throw EVLBitmapError("Unsupported channel count");
    }
}

}  // namespace

void VLKernelResample(const TVLResampleJob& Job, TResampleFilter Filter) {
    if (!VLIsKernelFilter(Filter)) {
        // Throws its own message for rfNone and unknown values; the line after it catches the
        // filters that pass this check but have no kernel. An unsuitable filter therefore raises
        // even when the image is empty.
        VLCheckResampleFilter(Filter);
        throw EVLBitmapError("Not a kernel filter");
    }
    if (Job.SourceWidth <= 0 || Job.SourceHeight <= 0 || Job.DestWidth <= 0 || Job.DestHeight <= 0) return;
    const Direction H(Job.SourceWidth, Job.DestWidth, Filter);
    const Direction V(Job.SourceHeight, Job.DestHeight, Filter);
    // Sums of absolute weights are compared because, with negative weights, a partial sum can
    // exceed the final one. 32-bit sums serve up to 8421504, as 255 times that is 2147483520.
    const int64_t maxAbs = std::max(H.MaxAbsTotal, V.MaxAbsTotal);
    switch (Job.Kind) {
        case TVLSampleKind::U8:
            // 32-bit sums unless a list is so long that 255 times its weights could overflow them.
            if (maxAbs * 255 < INT32_MAX)
                RunChannels<uint8_t, int16_t, int32_t>(Job, H, V);
            else
                RunChannels<uint8_t, int32_t, int64_t>(Job, H, V);
            break;
        // 16-bit samples do not fit int16_t planes, so they go through the plain loop of Dot.
        case TVLSampleKind::U16: RunChannels<uint16_t, int32_t, int64_t>(Job, H, V); break;
        case TVLSampleKind::F32: RunChannels<float, float, double>(Job, H, V); break;
    }
}

// The job of a source and a destination with the given sample layout, reading and writing the
// bitmaps' rows directly.
TVLResampleJob VLDirectResampleJob(TVLBaseBitmap& Source, TVLBaseBitmap& Dest, int32_t Channels, TVLSampleKind Kind,
                                   int32_t BytesPerPixel) {
    // Both bitmaps are captured by reference and must outlive the job. WorkRow has to be set
    // before the job is run, since both passes call it.
    TVLResampleJob job;
    job.SourceWidth = Source.GetWidth();
    job.SourceHeight = Source.GetHeight();
    job.DestWidth = Dest.GetWidth();
    job.DestHeight = Dest.GetHeight();
    job.Channels = Channels;
    job.Kind = Kind;
    job.SourceRow = [&Source](int32_t Row) -> const void* { return Source.GetScanLine(Row); };
    // BytesPerPixel must equal Channels times the size of one sample: StoreRow copies this many
    // bytes from a row holding exactly that many samples.
    const size_t rowBytes = size_t(job.DestWidth) * size_t(BytesPerPixel);
    job.StoreRow = [&Dest, rowBytes](int32_t Row, const void* Samples) {
        std::memcpy(Dest.GetScanLine(Row), Samples, rowBytes);
    };
    return job;
}

}  // namespace velbrin
