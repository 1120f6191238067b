/*
 * Measures how far a scanned page is tilted, in two independent ways. The coarse route brings the
 * picture to a 1-bit form, at its own size or resampled, and lets its black pixels vote for lines
 * in a Hough accumulator. The fine route rotates a fresh copy for each trial angle around a given
 * start and scores it by the contrast between neighbouring rows, which comes from the brightness
 * profiles. Both work on copies wherever pixels have to change, so the caller's bitmap is just
 * read.
 */
#include "imaging/proc/vlskew.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "imaging/core/vlbitdepth.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlresample.h"
#include "imaging/core/vlworkbitmap.h"
#include "imaging/proc/vledgedetect.h"
#include "imaging/proc/vlrotate.h"

namespace velbrin {

// ---------------------------------------------------------------- profiles

void _CalcDensityHistogram(TVLBitmap& Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                           const TVLProgressEvent& OnProgress, plat::TObject* Sender, std::vector<int32_t>& Rows,
                           std::vector<int32_t>& Columns, int32_t RowNorm, int32_t ColumnNorm) {
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, Bitmap.GetWidth());
    y2 = std::min(y2, Bitmap.GetHeight());
    // A rectangle that is empty or outside the bitmap gives sizes of 0 and so empty profiles, not
    // an error.
    const int32_t w = std::max(x2 - x1, 0), h = std::max(y2 - y1, 0);
    // Sums of up to 2^31 pixels of 255 need 64 bits before they are normed.
    std::vector<int64_t> rows(size_t(h), 0), columns(size_t(w), 0);
    const TVLPixelFormat format = Bitmap.GetPixelFormat();
    for (int32_t y = y1; y < y2; ++y) {
        const uint8_t* row = Bitmap.GetScanLine(y);
        int64_t& sum = rows[size_t(y - y1)];
        if (format == vl24RGB) {
            for (int32_t x = x1; x < x2; ++x) {
                const uint8_t* p = row + ptrdiff_t{3} * x;
                const int32_t grey = (p[2] * gRedToGrayCoef + p[1] * gGreenToGrayCoef + p[0] * gBlueToGrayCoef) / 100;
                sum += grey;
                columns[size_t(x - x1)] += grey;
            }
        } else if (format == vl1g) {
            for (int32_t x = x1; x < x2; ++x)
                if (row[x >> 3] & (0x80 >> (x & 7))) {
                    ++sum;
                    ++columns[size_t(x - x1)];
                }
        }
        if (OnProgress) OnProgress(Sender, static_cast<int>(100.0 / (h - 0.5) * (y - y1 + 1)));
    }
    auto norm = [](const std::vector<int64_t>& In, std::vector<int32_t>& Out, int32_t Norm) {
        Out.resize(In.size());
        // A largest entry of 0 means that all sums are 0; they are copied as they are, which
        // avoids dividing by zero. Otherwise, with largest 5100 and norm 1000, an entry of 1700
        // becomes 333.
        const int64_t largest = In.empty() ? 0 : *std::max_element(In.begin(), In.end());
        for (size_t i = 0; i < In.size(); ++i)
            Out[i] = largest == 0 ? static_cast<int32_t>(In[i])
                                  : static_cast<int32_t>(double(In[i]) / double(largest) * Norm);
    };
    norm(rows, Rows, RowNorm);
    norm(columns, Columns, ColumnNorm);
}

TVLProfileVariation _VLProfileVariation(TVLBitmap& Bitmap, const TVLProgressEvent& OnProgress, plat::TObject* Sender) {
    std::vector<int32_t> rows, columns;
    _CalcDensityHistogram(Bitmap, 0, 0, Bitmap.GetWidth(), Bitmap.GetHeight(), OnProgress, Sender, rows, columns, 1000,
                          1000);
    // Squaring favours a few abrupt changes over many gentle ones: 0, 1000, 1000, 0 scores
    // 2,000,000, while a ramp in steps of 100 up to 1000 scores 100,000. Fewer than two entries
    // score 0.
    auto variation = [](const std::vector<int32_t>& v) {
        double sum = 0;
        for (size_t i = 1; i < v.size(); ++i) sum += double(v[i] - v[i - 1]) * double(v[i] - v[i - 1]);
        return sum;
    };
    return {variation(rows), variation(columns)};
}

// Serves as the score of each trial angle in _VLSkewDetectionFine; text lines lying level give
// sharp jumps between rows and so a high value. The column profile is computed too but plays no
// part.
int32_t _VLCalcVertOrientationFitness(TVLBitmap& Bitmap) {
    return static_cast<int32_t>(_VLProfileVariation(Bitmap).Rows);
}

// ---------------------------------------------------------------- Hough transform

double _vlhough(TVLBitmap& Bitmap, TProgressRec& Progress, int32_t AngleRange, double Precision) {
    if (Bitmap.GetPixelFormat() != vl1g || Bitmap.IsEmpty()) return 0;
    // Precision 0.25 is cut to 0.2, which gives 5 bins per degree.
    const double p = std::trunc(Precision * 10) / 10;
    // The lower bound limits d to 10, so 180 * d never exceeds the 1800 entries of the tables
    // below. The negated form turns away NaN as well.
    if (!(p >= 0.1 && p <= 1) || AngleRange < 0 || AngleRange > 180) return 0;
    const auto d = static_cast<int32_t>(std::nearbyint(1 / p));  // bins per degree
    const double step = (1.0 / d) * 0.0174532925194444;
    const int32_t w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
    const int32_t cx = w / 2, cy = h / 2;
    // Half the diagonal, the farthest a pixel can lie from the centre, and so the largest distance
    // a line can have.
    const auto R = static_cast<int32_t>(std::sqrt(double(w) * w + double(h) * h) / 2);
    // The two rounded terms can reach one beyond -R or +R each way: two spare columns on each side
    // keep every vote inside its row.
    constexpr int32_t kSpare = 2;
    const int32_t columns = 2 * R + 1 + 2 * kSpare;
    TVLWorkBitmap acc(columns, 180 * d, 32);

    int32_t sinTable[1800], cosTable[1800];
    // Sines and cosines are held as integers scaled by 131072 (2 to the 17th), computed once so
    // that the voting loop needs no trigonometry.
    for (int32_t k = 0; k < 1800; ++k) {
        sinTable[k] = static_cast<int32_t>(std::sin(k * step) * 131072);
        cosTable[k] = static_cast<int32_t>(std::cos(k * step) * 131072);
    }
    // Row 90 * d stands for no skew. With 5 bins per degree and AngleRange 30 the votes go to rows
    // 375 to 523; AngleRange 0 leaves no row to vote for, and the result is 0.
    const int32_t j0 = 90 * d - (AngleRange * d) / 2, j1 = 90 * d + (AngleRange * d) / 2 - 2;
    std::vector<int32_t*> accRows;
    // Row pointers are cached in voting order; the voting loop must start at the same j, or its
    // index i would pick the wrong row.
    for (int32_t j = std::max(j0, 0); j <= j1; ++j) accRows.push_back(acc.GetPInteger(j, 0));

    Progress.StepsDone = 0;
    Progress.PercentPerStep = 100.0 / h;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = Bitmap.GetScanLine(y);
        const double dy = y - cy;
        for (int32_t x = 0; x < w; ++x) {
            if (row[x >> 3] == 0xFF) {  // eight white pixels
                // Moves to the last pixel of the byte, and the loop's own increment then enters
                // the next one: from x = 8 to 15, then 16.
                x |= 7;
                continue;
            }
            // Set bits are white background; only black pixels vote.
            if (row[x >> 3] & (0x80 >> (x & 7))) continue;
            const double dx = x - cx;
            for (int32_t j = std::max(j0, 0), i = 0; j <= j1; ++j, ++i) {
                // Distance of the line through this pixel from the centre, at the angle of row j.
                // At no skew the cosine is practically 0 and the sine 1, so r equals the row
                // offset and all pixels of a level line meet in one counter.
                const auto r =
                    static_cast<int32_t>(std::round(cosTable[j] * dx / 131072) + std::round(sinTable[j] * dy / 131072));
                ++accRows[size_t(i)][R + r + kSpare];
            }
        }
        ++Progress.StepsDone;
        if (Progress.ProgressEvent)
            Progress.ProgressEvent(Progress.Sender, static_cast<int>(Progress.StepsDone * Progress.PercentPerStep));
    }

    int32_t best = 0, bestRow = -1;
    for (int32_t j = std::max(j0, 0); j <= std::min(j1 + 1, 180 * d - 1); ++j) {
        const int32_t* counters = acc.GetPInteger(j, 0);
        for (int32_t r = 0; r < columns; ++r)
            if (counters[r] > best) {
                best = counters[r];
                bestRow = j;
            }
    }
    if (bestRow < 0) return 0;  // nothing voted: no line, no skew
    // Row 460 with 5 bins per degree is 92 - 90 = 2 degrees.
    return double(bestRow) / d - 90;
}

// ---------------------------------------------------------------- skew detection

namespace {

// Out becomes the black-on-white vl1g edge map of In (a vl24RGB picture).
void EdgeMap(TVLBitmap& In, TVLBitmap& Out, TProgressRec& Progress) {
    _VLEdgeDetect_ShenCastan(In, Out, 0.99, 0.9, 7, 0, true, Progress);
}

}  // namespace

double _VLSkewDetection(TVLBitmap& Bitmap, int32_t ResampleWidth, int32_t AngleRange, double Precision,
                        bool EdgeDetection, const TVLProgressEvent& OnProgress, plat::TObject* Sender) {
    const TVLPixelFormat format = Bitmap.GetPixelFormat();
    if (Bitmap.IsEmpty() || (format != vl1g && format != vl24RGB)) return 0;
    TProgressRec progress;
    progress.ProgressEvent = OnProgress;
    progress.Sender = Sender;
    const int32_t w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
    const bool oneBit = format == vl1g;
    TVLBitmap work;
    TVLBitmap* subject = &Bitmap;
    if (ResampleWidth < 1 || ResampleWidth == w) {
        // The Hough step accepts vl1g alone, so a colour picture at its own size needs the edge
        // map whatever EdgeDetection says. A 1-bit picture without edge detection is voted on
        // directly, with no copy.
        if (!oneBit) {
            EdgeMap(Bitmap, work, progress);
            subject = &work;
        } else if (EdgeDetection) {
            // The edge detector works on 24-bit input, so the 1-bit picture is expanded first.
            TVLBitmap rgb;
            _Conv1to24Ex(Bitmap, rgb, progress);
            EdgeMap(rgb, work, progress);
            subject = &work;
        }
    } else {
        // Keeps the proportions, multiplying in 64 bits: a 2480 x 3508 page at width 300 gets
        // height 424. A very flat picture still gets one row.
        const auto newHeight = static_cast<int32_t>(std::max<int64_t>(int64_t(ResampleWidth) * h / w, 1));
        if (!oneBit) {
            work.Allocate(ResampleWidth, newHeight, Bitmap.GetPixelFormat());
            _ResampleEx(Bitmap, work, rfFastLinear, OnProgress, Sender);
        } else if (EdgeDetection) {
            // The target is 24-bit although the source is 1-bit, because the edge map made below
            // takes colour input.
            work.Allocate(ResampleWidth, newHeight, vl24RGB);
            _Resample1bitEx(Bitmap, work, rfFastLinear);
        } else {
            work.Allocate(ResampleWidth, newHeight, vl1g);
            _VLBmpStretchEx(Bitmap, work, OnProgress, Sender);
        }
        if (EdgeDetection) {
            // The edges go to a bitmap of their own, since work is still being read as the input,
            // and then replace its contents.
            TVLBitmap edges;
            EdgeMap(work, edges, progress);
            work.AssignImage(edges);
        }
        subject = &work;
    }
    return _vlhough(*subject, progress, AngleRange, Precision);
}

double _VLSkewDetectionFine(TVLBitmap& Bitmap, double StartAngle, double Resolution, int32_t AngleRange,
                            bool FullSize) {
    const TVLPixelFormat format = Bitmap.GetPixelFormat();
    // A step of 0 would also keep the search loops below from ever reaching their limit.
    if (!(Resolution > 0)) return StartAngle;  // no step to search with
    if (Bitmap.IsEmpty() || (format != vl1g && format != vl24RGB)) return StartAngle;
    TVLBitmap work;
    if (FullSize) {
        work.Assign(&Bitmap);
    } else {
        // A width of 2480 becomes 310, while 1600 gives 200 and is raised to 256. The height
        // follows in proportion and is at least 1.
        const int32_t w = std::max(Bitmap.GetWidth() / 8, 256);
        const auto h =
            static_cast<int32_t>(std::max(std::trunc(double(Bitmap.GetHeight()) / Bitmap.GetWidth() * w), 1.0));
        work.Allocate(w, h, vl24RGB);
        if (format == vl1g)
            _Resample1bitEx(Bitmap, work, rfFastLinear);
        else
            _ResampleEx(Bitmap, work, rfFastLinear);
    }
    const double half = AngleRange / 2.0;
    double bestOffset = 0;
    int32_t bestScore = 0;
    auto tryOffset = [&](double Offset) {
        // Every trial rotates a fresh copy, so resampling losses do not build up from one angle to
        // the next.
        TVLBitmap turned;
        turned.Assign(&work);
        _RotateEx(turned, StartAngle + Offset, false, TRGB{0, 0, 0});
        const int32_t score = _VLCalcVertOrientationFitness(turned);
        // Offset 0 is tried first, and a later offset must score strictly higher, so StartAngle
        // wins a tie.
        if (score > bestScore) {
            bestScore = score;
            bestOffset = Offset;
        }
    };
    // The limit itself is excluded: AngleRange 2 with Resolution 0.5 tries 0 and -0.5, then 0.5 in
    // the second loop, which starts at 1 so as not to repeat offset 0. AngleRange 0 tries nothing
    // and returns StartAngle.
    for (int64_t i = 0; std::fabs(-double(i) * Resolution) < half; ++i) tryOffset(-double(i) * Resolution);
    for (int64_t i = 1; double(i) * Resolution < half; ++i) tryOffset(double(i) * Resolution);
    return StartAngle + bestOffset;
}

}  // namespace velbrin
