// The separable resampling engines behind the workers of vlresample.h: the eight filter kernels
// with their supports, the contributor lists with 8.8 fixed-point weights, the two-pass kernel
// engine and the fast linear engine. Both run a horizontal pass over the source rows into a work
// buffer as wide as the destination, then a vertical pass into the destination, on rows of
// interleaved samples of any depth.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "imaging/core/vldefs.h"
#include "platform/rtl/classes.h"

namespace velbrin {

class TVLBaseBitmap;

// The kernels, with t = |x|.
double Sinc(double x);            // sin(pi x) / (pi x), 1 at 0
double TriangleFilter(double x);  // 1 - t below 1
double HermiteFilter(double x);   // (2t - 3) t^2 + 1 below 1
double BellFilter(double x);      // 0.75 - t^2 below 0.5, 0.5 (t - 1.5)^2 below 1.5
double SplineFilter(double x);    // cubic B-spline: 0.5 t^3 - t^2 + 2/3 below 1, (2 - t)^3 / 6 below 2
double Lanczos3Filter(double x);  // Sinc(t) Sinc(t / 3) below 3
double MitchellFilter(double x);  // cubic with B = C = 1/3, below 2
double BoxFilter(double x);       // 1 for -0.5 < x <= 0.5
double LinearFilter(double x);    // 1 - |x| for -1 <= x < 1

struct TVLResampleKernel {
    double (*Filter)(double);  // nullptr: not a kernel
    double Support;            // half width
};
// Indexed by TResampleFilter for rfNone..rfLinear; the rfNone entry holds no kernel.
extern const std::array<TVLResampleKernel, 9> VLResampleKernels;

// rfTriangle..rfLinear.
inline bool VLIsKernelFilter(TResampleFilter Filter) { return Filter >= rfTriangle && Filter <= rfLinear; }
// EVLBitmapError for rfNone (the workers never stretch) and for values outside the enumeration.
void VLCheckResampleFilter(TResampleFilter Filter);

// One (source index, weight) pair of an output position; the weights of a list add up to about 256.
struct TVLContributor {
    int32_t Pixel;
    int32_t Weight;
};

// The contributor lists of one direction, one per output position: for output i with centre
// c = i / s, s = (DestSize - 1) / (SourceSize - 1) (DestSize / SourceSize when either is 1),
// every source index j within the kernel's support of c (widened by 1 / s when reducing) with its
// weight k(c - j) * 256 (k((c - j) * s) * 256 * s when reducing) rounded half to even. Indexes
// outside the source are mirrored (j < 0 gives -j, j >= n gives 2n - 1 - j) and then limited to
// 0..n - 1; zero weights are left out. Where a heavy reduction rounds every weight of a list to 0,
// the list takes the kernel's shape scaled to a peak of 256 instead (the normalisation by the
// total weight makes the scale irrelevant).
std::vector<std::vector<TVLContributor>> VLBuildContributors(int32_t SourceSize, int32_t DestSize,
                                                             TResampleFilter Filter);

// What the two passes read and write. Samples are interleaved, Channels per pixel, of one kind;
// each pass normalises a sum by its total weight (truncating toward zero) and limits it to the
// sample range (floats are not limited).
enum class TVLSampleKind { U8, U16, F32 };

struct TVLResampleJob {
    int32_t SourceWidth = 0, SourceHeight = 0, DestWidth = 0, DestHeight = 0;
    int32_t Channels = 1;  // 1..4
    TVLSampleKind Kind = TVLSampleKind::U8;
    // Source row Row as SourceWidth x Channels samples; the pointer is used before the next call.
    std::function<const void*(int32_t Row)> SourceRow;
    // Row Row (0..SourceHeight - 1) of the work buffer, DestWidth x Channels samples; stays valid.
    std::function<void*(int32_t Row)> WorkRow;
    // Receives output row Row, DestWidth x Channels samples.
    std::function<void(int32_t Row, const void* Samples)> StoreRow;
    // Called after each row of each pass (the percentages are each engine's).
    TVLProgressEvent OnProgress;
    plat::TObject* Sender = nullptr;
};

// The job of a source and a destination with the given sample layout, reading and writing the
// bitmaps' rows directly (no work buffer or progress set).
TVLResampleJob VLDirectResampleJob(TVLBaseBitmap& Source, TVLBaseBitmap& Dest, int32_t Channels, TVLSampleKind Kind,
                                   int32_t BytesPerPixel);

// Runs both passes with a kernel filter (rfTriangle..rfLinear; others raise EVLBitmapError).
// Nothing for an empty source or destination; a one-pixel source is spread over the whole
// destination like any other. Progress: trunc((row + 1) * 100 / (SourceHeight + DestWidth + 0.5))
// after each source row, then rising to trunc((DestWidth + SourceHeight) * 100 / (the same)) over
// the output rows.
void VLKernelResample(const TVLResampleJob& Job, TResampleFilter Filter);

// The fast linear resampler. Output column i stands at p = i * SourceWidth / DestWidth, x0 = trunc(p),
// with the 17-bit fraction f = trunc((p - x0) * 131072). A direction that grows (or any direction
// when Interpolate) interpolates a + floor((b - a) * f / 131072) between x0 and x0 + 1 (x0 itself
// at the edge); one that shrinks or keeps its size averages the source pixels x0 .. trunc(min(i +
// 1, DestWidth - 1) * SourceWidth / DestWidth), both included. Rows likewise. All positions are
// exact integer quotients. Progress: trunc(row * 100 / (SourceHeight + DestHeight + 0.5)) after
// source row row, then trunc((y + SourceHeight) * 100 / (the same)) after output row y.
void VLLinearResample(const TVLResampleJob& Job, bool Interpolate);

}  // namespace velbrin
