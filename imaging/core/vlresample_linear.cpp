// The fast linear resampler and the area average of 1-bit pictures.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#include "imaging/core/vlaccessscope.h"
#include "imaging/core/vlresample.h"
#include "imaging/core/vlresampleengine.h"
#include "imaging/core/vlworkbitmap.h"

namespace velbrin {

namespace {

// Changes the size of a picture in two passes: each source row is brought to the destination width
// in a work buffer, then work rows are combined downwards into destination rows. Tables computed
// once per direction tell each output pixel where it falls in the source. Rows come and go through
// the callbacks of a job, so one loop serves bytes, 16-bit samples, floats and 1-bit pictures
// unpacked to bytes. A 1-bit picture that shrinks both ways takes another route, which counts set
// pixels per block with running sums.
constexpr int32_t kFractionBits = 17;  // fractions of 131072

// a + floor((b - a) * f / 131072); floats without the floor.
template <typename Sample>
inline Sample Lerp(Sample a, Sample b, int32_t f) {
    if constexpr (std::is_same_v<Sample, float>) {
        return a + (b - a) * static_cast<float>(double(f) / 131072.0);
    } else {
        // The shift rounds towards minus infinity, so falling values do not truncate towards a: 10
        // to 7 at f = 65536 gives 10 + floor(-1.5) = 8. The product needs 64 bits, since a 16-bit
        // difference times the fraction can pass 2^32.
        return static_cast<Sample>(int64_t(a) + ((int64_t(b) - int64_t(a)) * f >> kFractionBits));
    }
}

// Sum / Count for a sum of Count samples; integers truncate.
template <typename Sample, typename Acc>
inline Sample Mean(Acc Sum, int64_t Count) {
    if constexpr (std::is_same_v<Sample, float>)
        return static_cast<float>(Sum / double(Count));
    else
        return static_cast<Sample>(Sum / Count);
}

// Position of output i among n source pixels for m output pixels: x0 = trunc(i * n / m) and the
// 17-bit fraction of the remainder.
struct Place {
    // Interpolation uses X0 and F, averaging uses the inclusive range X0..X1; all three are filled
    // because the choice is made later, in RunLinear.
    int32_t X0, X1, F;
};

// X1 is where the next output starts, which is how neighbours come to share a pixel. For n = 10
// and m = 4, output 1 has q = 10, so X0 = 2, F = 2 * 131072 / 4 = 65536 and X1 = 20 / 4 = 5, while
// output 0 ends at 2.
std::vector<Place> Places(int32_t n, int32_t m) {
    std::vector<Place> p(static_cast<size_t>(m));
    for (int32_t i = 0; i < m; ++i) {
        const int64_t q = int64_t(i) * n;
        const int32_t x0 = static_cast<int32_t>(q / m);
        const int32_t f = static_cast<int32_t>((q % m) * 131072 / m);
        const int32_t x1 = static_cast<int32_t>(std::min<int64_t>(int64_t(std::min(i + 1, m - 1)) * n / m, n - 1));
        p[size_t(i)] = {x0, std::max(x0, x1), f};
    }
    return p;
}

// Both passes share one scale, a step per source row and then one per destination row. The extra
// 0.5 keeps the last report below 100: with 100 source and 50 destination rows, step 149 gives 99.
void Report(const TVLResampleJob& Job, int64_t Steps) {
    if (Job.OnProgress)
        Job.OnProgress(Job.Sender,
                       static_cast<int>(std::trunc(double(Steps) * 100.0 / (Job.SourceHeight + Job.DestHeight + 0.5))));
}

template <typename Sample, int C>
void RunLinear(const TVLResampleJob& Job, bool Interpolate) {
    using Acc = std::conditional_t<std::is_same_v<Sample, float>, double, int64_t>;
    const int32_t sw = Job.SourceWidth, sh = Job.SourceHeight, dw = Job.DestWidth, dh = Job.DestHeight;
    const std::vector<Place> cols = Places(sw, dw), rows = Places(sh, dh);
    // Each direction chooses for itself unless Interpolate forces both: 100 x 100 to 200 x 50
    // interpolates across and averages down.
    const bool hInterp = Interpolate || dw > sw, vInterp = Interpolate || dh > sh;

    // This pass must finish before the next begins, because a destination row may draw on several
    // work rows. The work buffer therefore needs SourceHeight rows of DestWidth pixels.
    for (int32_t r = 0; r < sh; ++r) {
        const Sample* src = static_cast<const Sample*>(Job.SourceRow(r));
        Sample* out = static_cast<Sample*>(Job.WorkRow(r));
        for (int32_t i = 0; i < dw; ++i) {
            const Place& p = cols[size_t(i)];
            Sample* o = out + size_t(i) * C;
            if (hInterp) {
                const Sample* a = src + size_t(p.X0) * C;
                // The last column stands in for its missing right neighbour. Enlarging 2 columns
                // to 4, output 3 has X0 = 1 and would otherwise read column 2, past the row.
                const Sample* b = src + size_t(std::min(p.X0 + 1, sw - 1)) * C;
                for (int c = 0; c < C; ++c) o[c] = Lerp(a[c], b[c], p.F);
            } else {
                for (int c = 0; c < C; ++c) {
                    Acc sum = 0;
                    for (int32_t x = p.X0; x <= p.X1; ++x) sum += src[size_t(x) * C + size_t(c)];
                    o[c] = Mean<Sample, Acc>(sum, p.X1 - p.X0 + 1);
                }
            }
        }
        Report(Job, r);
    }

    const size_t n = size_t(dw) * C;
    std::vector<Sample> result(n);
    std::vector<Acc> sums(n);
    for (int32_t y = 0; y < dh; ++y) {
        const Place& p = rows[size_t(y)];
        if (vInterp) {
            // Both pointers are in use at once, so WorkRow has to return separate storage for each
            // row, unlike SourceRow, whose buffer may be reused between calls.
            const Sample* a = static_cast<const Sample*>(Job.WorkRow(p.X0));
            const Sample* b = static_cast<const Sample*>(Job.WorkRow(std::min(p.X0 + 1, sh - 1)));
            for (size_t k = 0; k < n; ++k) result[k] = Lerp(a[k], b[k], p.F);
        } else {
            // The sums are shared by all destination rows and would carry over from the previous
            // one without this reset.
            std::fill(sums.begin(), sums.end(), Acc(0));
            for (int32_t j = p.X0; j <= p.X1; ++j) {
                const Sample* a = static_cast<const Sample*>(Job.WorkRow(j));
                for (size_t k = 0; k < n; ++k) sums[k] += a[k];
            }
            for (size_t k = 0; k < n; ++k) result[k] = Mean<Sample, Acc>(sums[k], p.X1 - p.X0 + 1);
        }
        Job.StoreRow(y, result.data());
        Report(Job, int64_t(y) + sh);
    }
}

template <typename Sample>
void RunLinearChannels(const TVLResampleJob& Job, bool Interpolate) {
    // Turns the run-time channel count into a template constant. An unsupported count throws
    // before a row is read or written.
    switch (Job.Channels) {
        case 1: RunLinear<Sample, 1>(Job, Interpolate); break;
        case 2: RunLinear<Sample, 2>(Job, Interpolate); break;
        case 3: RunLinear<Sample, 3>(Job, Interpolate); break;
        case 4: RunLinear<Sample, 4>(Job, Interpolate); break;
        default: throw EVLBitmapError("Unsupported channel count");
    }
}

bool SameSize(TVLBaseBitmap& A, TVLBaseBitmap& B) {
    return A.GetWidth() == B.GetWidth() && A.GetHeight() == B.GetHeight();
}

bool Empty(TVLBaseBitmap& B) { return B.GetWidth() <= 0 || B.GetHeight() <= 0; }

// A job over bytes, Channels per pixel, reading and writing the bitmaps' rows directly, with a work
// buffer of DestWidth x SourceHeight.
void RunByteJob(TVLBaseBitmap& Source, TVLBaseBitmap& Dest, int32_t Channels, const TVLProgressEvent& OnProgress,
                plat::TObject* Sender) {
    TVLResampleJob job = VLDirectResampleJob(Source, Dest, Channels, TVLSampleKind::U8, Channels);
    job.OnProgress = OnProgress;
    job.Sender = Sender;
    TVLWorkBitmap work;  // every row written whole before it is read
    work.AllocateScratch(job.DestWidth, job.SourceHeight, 8 * Channels);
    job.WorkRow = [&work](int32_t Row) -> void* { return work.GetScanline(Row); };
    // The job's callbacks refer to the local work buffer, so the job must not outlive this
    // function.
    VLLinearResample(job, false);
    VLReleaseRows(Dest);
    VLReleaseRows(Source);
}

}  // namespace

void VLLinearResample(const TVLResampleJob& Job, bool Interpolate) {
    // A source side of 0 has to stop here: Places would still give X0 = 0, and the passes would
    // read a pixel that does not exist.
    if (Job.SourceWidth <= 0 || Job.SourceHeight <= 0 || Job.DestWidth <= 0 || Job.DestHeight <= 0) return;
    switch (Job.Kind) {
        case TVLSampleKind::U8: RunLinearChannels<uint8_t>(Job, Interpolate); break;
        case TVLSampleKind::U16: RunLinearChannels<uint16_t>(Job, Interpolate); break;
        case TVLSampleKind::F32: RunLinearChannels<float>(Job, Interpolate); break;
    }
}

void _ResampleLinearEx(TVLBaseBitmap& Source, TVLBaseBitmap& Dest, const TVLProgressEvent& OnProgress,
                       plat::TObject* Sender) {
    if (Source.GetPixelFormat() != vl24RGB || Empty(Source) || Empty(Dest)) return;
    // Equal sizes must leave before the passes run. With n = m, Places gives output 0 the pixels 0
    // and 1, so averaging would blur a picture that needs no change.
    if (SameSize(Source, Dest)) {
        Dest.Assign(&Source);
        return;
    }
    VLEnsureFormat(Dest, vl24RGB);
    RunByteJob(Source, Dest, 3, OnProgress, Sender);
}

void _ResampleLinearAlpha(TVLBitmap& Source, TVLBitmap& Dest, const TVLProgressEvent& OnProgress,
                          plat::TObject* Sender) {
    if (Source.GetBitCount() != 8 || Empty(Source) || Empty(Dest)) return;
    if (SameSize(Source, Dest)) {
        Dest.Assign(&Source);
        return;
    }
    // The depth is tested, not the format, so a Dest that already has 8 bits per pixel keeps the
    // format it has.
    if (Dest.GetBitCount() != 8) Dest.Allocate(Dest.GetWidth(), Dest.GetHeight(), vl8g);
    RunByteJob(Source, Dest, 1, OnProgress, Sender);
}

void _ResampleLinear1BitEx(TVLBitmap& Source, TVLBitmap& Dest, const TVLProgressEvent& OnProgress,
                           plat::TObject* Sender) {
    if (Source.GetPixelFormat() != vl1g || Empty(Source) || Empty(Dest)) return;
    const int32_t sw = Source.GetWidth(), sh = Source.GetHeight(), dw = Dest.GetWidth(), dh = Dest.GetHeight();
    // This return comes before VLEnsureFormat, so Dest ends up as a 1-bit copy here and as vl24RGB
    // on the other paths.
    if (sw == dw && sh == dh) {
        Dest.Assign(&Source);
        return;
    }
    VLEnsureFormat(Dest, vl24RGB);
    if (dw < sw && dh < sh) {
        _SubResample1bitFilteredEx(Source, 0, 0, sw - 1, sh - 1, Dest);
        return;
    }
    TVLResampleJob job;
    job.SourceWidth = sw;
    job.SourceHeight = sh;
    job.DestWidth = dw;
    job.DestHeight = dh;
    job.OnProgress = OnProgress;
    job.Sender = Sender;
    // A set pixel counts 255, a clear one 0; the result is written as grey.
    std::vector<uint8_t> bytes(static_cast<size_t>(sw));
    // The leftmost pixel is the top bit: x = 10 is tested in byte 1 with mask 0x20. Each call
    // overwrites the same buffer, which works because the first pass finishes a row before asking
    // for the next.
    job.SourceRow = [&Source, &bytes](int32_t Row) -> const void* {
        const uint8_t* p = Source.GetScanLine(Row);
        for (size_t x = 0; x < bytes.size(); ++x) bytes[x] = (p[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        return bytes.data();
    };
    job.StoreRow = [&Dest, dw](int32_t Row, const void* Samples) {
        uint8_t* d = Dest.GetScanLine(Row);
        const auto* s = static_cast<const uint8_t*>(Samples);
        for (int32_t x = 0; x < dw; ++x) d[ptrdiff_t{3} * x] = d[3 * x + 1] = d[3 * x + 2] = s[x];
    };
    TVLWorkBitmap work;  // every row written whole before it is read
    work.AllocateScratch(dw, sh, 8);
    job.WorkRow = [&work](int32_t Row) -> void* { return work.GetScanline(Row); };
    // Passing true makes a shrinking direction interpolate as well: going from 100 to 50 columns,
    // output i has X0 = 2i and F = 0, so it takes that one column instead of a mean.
    VLLinearResample(job, true);
    Dest.FreeAllMaps();
    Source.FreeAllMaps();
}

void _SubResample1bitFilteredEx(TVLBaseBitmap& Source, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2,
                                TVLBitmap& Dest) {
    if (Source.GetPixelFormat() != vl1g || Empty(Source) || Empty(Dest)) return;
    const int32_t sw = Source.GetWidth(), sh = Source.GetHeight();
    // The rectangle is cut to the bitmap first.
    X1 = std::max(X1, 0);
    Y1 = std::max(Y1, 0);
    X2 = std::min(X2, sw - 1);
    Y2 = std::min(Y2, sh - 1);
    // Leaves before Dest is re-allocated, so a rectangle outside the bitmap keeps Dest's format
    // and pixels.
    if (X2 < X1 || Y2 < Y1) return;
    VLEnsureFormat(Dest, vl24RGB);
    const int32_t dw = Dest.GetWidth(), dh = Dest.GetHeight();
    const int64_t m = int64_t(X2) - X1 + 1, n = int64_t(Y2) - Y1 + 1;
    const int64_t fy = n / dh;  // trunc(dy)

    // Columns of output j: X1 + trunc(j dx - dx / 2) .. X1 + trunc(j dx + dx / 2), dx = m / dw,
    // computed exactly as trunc((2j - 1) m / (2 dw)) and trunc((2j + 1) m / (2 dw)).
    std::vector<int32_t> c0(static_cast<size_t>(dw)), c1(static_cast<size_t>(dw));
    // Blocks are centred on j dx and share border columns. With X1 = 0, m = 10 and dw = 4, output
    // 1 covers columns 1..3 and output 2 covers 3..6; output 0 would start at -1 and is cut to 0.
    for (int32_t j = 0; j < dw; ++j) {
        c0[size_t(j)] =
            static_cast<int32_t>(std::clamp<int64_t>(X1 + (2 * int64_t(j) - 1) * m / (ptrdiff_t{2} * dw), 0, sw - 1));
        c1[size_t(j)] =
            static_cast<int32_t>(std::clamp<int64_t>(X1 + (2 * int64_t(j) + 1) * m / (ptrdiff_t{2} * dw), 0, sw - 1));
    }
    TVLAccessScope readOnly(Source, TVLDataAccess{vldRead});
    std::vector<int64_t> setBelow(size_t(sw) + 1);  // running count of set pixels left of x
    std::vector<int32_t> colSet(static_cast<size_t>(sw));
    for (int32_t i = 0; i < dh; ++i) {
        // Rows Y1 + trunc(i dy - dy / 2) .. Y1 + trunc(i dy + fy / 2), dy = n / dh.
        const int32_t r0 =
            static_cast<int32_t>(std::clamp<int64_t>(Y1 + (2 * int64_t(i) - 1) * n / (ptrdiff_t{2} * dh), 0, sh - 1));
        // The lower edge uses the truncated height fy, the upper one the exact dy. For n = 10 and
        // dh = 4, row 1 runs from 10 / 8 = 1 to (20 + 8) / 8 = 3.
        const int32_t r1 = static_cast<int32_t>(
            std::clamp<int64_t>(Y1 + (2 * int64_t(i) * n + fy * dh) / (ptrdiff_t{2} * dh), 0, sh - 1));
        std::fill(colSet.begin(), colSet.end(), 0);
        for (int32_t r = r0; r <= r1; ++r) {
            const uint8_t* p = Source.GetScanLine(r);
            // Counts across the whole bitmap width, not just the rectangle, because c0 and c1
            // index bitmap columns.
            for (int32_t x = 0; x < sw; ++x) colSet[size_t(x)] += (p[x >> 3] >> (7 - (x & 7))) & 1;
        }
        // Entry 0 stays 0, so the set pixels of columns a..b are entry b + 1 minus entry a. Column
        // counts 2, 0, 3 give 0, 2, 2, 5, and columns 1..2 hold 5 - 2 = 3.
        for (int32_t x = 0; x < sw; ++x) setBelow[size_t(x) + 1] = setBelow[size_t(x)] + colSet[size_t(x)];
        uint8_t* d = Dest.GetScanLine(i);
        const int64_t rowsIn = int64_t(r1) - r0 + 1;
        for (int32_t j = 0; j < dw; ++j) {
            const int32_t a = c0[size_t(j)], b = c1[size_t(j)];
            const int64_t set = setBelow[size_t(b) + 1] - setBelow[size_t(a)];
            // Neither factor of the divisor can be 0, as each block keeps at least one row and
            // column. Four set pixels in a 3 x 3 block give 1020 / 9 = 113; a full block gives
            // exactly 255.
            const auto v = static_cast<uint8_t>(255 * set / (rowsIn * (int64_t(b) - a + 1)));
            d[ptrdiff_t{3} * j] = d[3 * j + 1] = d[3 * j + 2] = v;
        }
    }
    Dest.FreeAllMaps();
    VLReleaseRows(Source);
}

}  // namespace velbrin
