/*
 * Both creators check their arguments and hand the rows to one builder through a callback, so the
 * cutting itself does not depend on the bitmap class. The builder counts pixels per cell once and
 * never returns to the image: later counts come from that histogram. Boxes are then split until
 * the limit is reached or no error is left. Last, the box means become the palette and the box
 * numbers fill the lookup table that later searches read.
 */
#include "imaging/core/stdquant.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "imaging/core/quantcommon.h"

namespace velbrin {
namespace {

// The value of an axis that cannot be split; every real split is far below it (a box's error is
// at most 3 * 15.5^2, the variance of cells 0..31 on all three axes).
constexpr double kNoSplit = 17523.6;

using TRowSource = std::function<const uint8_t*(int32_t Row)>;

// Takes levels 0..31, already divided by 8. It must number cells as MedianCutCellIndex does, since
// Lookup is filled through this function and read through that one. Levels 1, 2, 3 give 1024 + 64
// + 3 = 1091.
int32_t CellOf(int32_t R, int32_t G, int32_t B) { return R * 1024 + G * 32 + B; }

void ComputeStatistics(TMedianCutBox& Box, int64_t PixelCount) {
    Box.Error = 0;
    Box.Mean = {0, 0, 0};
    // An empty box keeps zero error and mean; going on would divide by zero.
    if (Box.Count == 0 || PixelCount == 0) return;
    const double n = static_cast<double>(Box.Count);
    double error = 0;
    for (int a = 0; a < 3; ++a) {
        double s1 = 0, s2 = 0;
        for (int32_t j = Box.Lo[a]; j < Box.Hi[a]; ++j) {
            const double h = static_cast<double>(Box.Histogram[a][j]);
            s1 += j * h;
            s2 += double(j) * j * h;
        }
        const double mean = s1 / n;
        Box.Mean[a] = mean;
        // The sum of squares less n times the squared mean is the squared deviation. Two pixels at
        // levels 2 and 4 give s2 = 20 and mean 3, so 20 - 18 = 2.
        error += s2 - mean * mean * n;
    }
    // Dividing by the pixels of the whole image, not of the box, keeps errors of different boxes
    // comparable and lets two halves be added.
    Box.Error = error / static_cast<double>(PixelCount);
}

// Recounts the three axis histograms and the pixel count of Box from the cell histogram over
// its bounds.
void RecountFromCells(TMedianCutBox& Box, const std::vector<int64_t>& Cells) {
    // A cut on one axis changes the counts on the other two in a way the axis histograms cannot
    // tell, so the cells are read again.
    for (auto& h : Box.Histogram) h.fill(0);
    Box.Count = 0;
    for (int32_t r = Box.Lo[0]; r < Box.Hi[0]; ++r)
        for (int32_t g = Box.Lo[1]; g < Box.Hi[1]; ++g)
            for (int32_t b = Box.Lo[2]; b < Box.Hi[2]; ++b) {
                const int64_t n = Cells[static_cast<size_t>(CellOf(r, g, b))];
                if (n == 0) continue;
                Box.Histogram[0][r] += n;
                Box.Histogram[1][g] += n;
                Box.Histogram[2][b] += n;
                Box.Count += n;
            }
}

// Shrinks the bounds on every axis to the cells that hold pixels.
void Shrink(TMedianCutBox& Box) {
    // Reads the axis histograms, so they must be up to date. A box without pixels ends with Lo
    // equal to Hi.
    for (int a = 0; a < 3; ++a) {
        int32_t lo = Box.Lo[a], hi = Box.Hi[a];
        while (lo < hi && Box.Histogram[a][lo] == 0) ++lo;
        while (hi > lo && Box.Histogram[a][hi - 1] == 0) --hi;
        Box.Lo[a] = lo;
        Box.Hi[a] = hi;
    }
}

// The best cut of Box on Axis; false when the axis cannot be split. Value is the sum of the two
// halves' errors.
bool CandidateSplit(const TMedianCutBox& Box, int Axis, const TMedianCutQuantizer& S, TMedianCutBox& Lower,
                    TMedianCutBox& Upper, double& Value) {
    const int32_t lo = Box.Lo[Axis], hi = Box.Hi[Axis];
    if (hi <= lo + 1) return false;
    const auto& h = Box.Histogram[Axis];
    const double m = Box.Mean[Axis];
    const int64_t n = Box.Count;
    // Cuts are tried only between the midpoints from the mean to each bound: bounds 0 and 32 with
    // mean 10 give 5 to 21. The limit hi - 1 keeps the index inside the box.
    const int32_t start = std::max(lo, static_cast<int32_t>(std::nearbyint((lo + m) * 0.5)));
    const int32_t end = std::min(hi - 1, static_cast<int32_t>(std::nearbyint((m + hi) * 0.5)));
    int64_t sum = 0;
    // Pixels below the first candidate are counted up front, so that sum covers everything from lo
    // up to the current level.
    for (int32_t j = lo; j < start; ++j) sum += h[j];
    double t = 0, best = -1;
    int32_t split = start;
    int64_t lowerCount = n;
    for (int32_t e = start; e <= end; ++e) {
        sum += h[e];
        // From here on the upper half would be empty and n - sum would be a zero divisor.
        if (sum == n) break;
        t += static_cast<double>(h[e]) * e / static_cast<double>(n);
        const double v = static_cast<double>(sum) / static_cast<double>(n - sum) * (m - t) * (m - t);
        if (v > best) {
            best = v;
            split = e;
            lowerCount = sum;
        }
    }
    // lowerCount still equals n when no candidate was accepted, and is 0 when the chosen lower
    // half holds no pixels.
    if (lowerCount == 0 || lowerCount == n) return false;

    Lower = Box;
    // The split level itself belongs to the lower half.
    Lower.Hi[Axis] = split + 1;
    Upper = Box;
    Upper.Lo[Axis] = split + 1;
    RecountFromCells(Lower, S.Histogram);
    // Each pixel of the box is in exactly one half, so the upper counts are the parent's less the
    // lower's, without a second walk over the cells.
    for (int a = 0; a < 3; ++a)
        for (int32_t j = 0; j < kMedianCutCells; ++j)
            Upper.Histogram[a][j] = Box.Histogram[a][j] - Lower.Histogram[a][j];
    Upper.Count = n - Lower.Count;
    Shrink(Lower);
    Shrink(Upper);
    ComputeStatistics(Lower, S.PixelCount);
    ComputeStatistics(Upper, S.PixelCount);
    Value = Lower.Error + Upper.Error;
    return true;
}

// Splits Box along the axis whose halves have the smallest total error (red first, then green,
// then blue on ties).
bool SplitBox(const TMedianCutBox& Box, const TMedianCutQuantizer& S, TMedianCutBox& Lower, TMedianCutBox& Upper) {
    std::array<TMedianCutBox, 3> lower, upper;
    std::array<double, 3> v;
    for (int a = 0; a < 3; ++a)
        if (!CandidateSplit(Box, a, S, lower[a], upper[a], v[a])) v[a] = kNoSplit;
    int axis;
    // An axis that failed holds kNoSplit and cannot win. Errors of 0.4, 0.3 and kNoSplit choose
    // green. Blue needs no comparison, because it is the smallest once red and green have been
    // passed over.
    if (v[0] < kNoSplit && v[0] <= v[1] && v[0] <= v[2])
        axis = 0;
    else if (v[1] < kNoSplit && v[1] <= v[0] && v[1] <= v[2])
        axis = 1;
    else if (v[2] < kNoSplit)
        axis = 2;
    else
        return false;
    Lower = lower[axis];
    Upper = upper[axis];
    return true;
}

// Palette must already be known to hold min(NCol, 256) entries; nothing here checks it.
std::unique_ptr<TMedianCutQuantizer> BuildMedianCut(int32_t Width, int32_t Height, const TRowSource& Row,
                                                    std::span<TRGB> Palette, int32_t NCol) {
    auto s = std::make_unique<TMedianCutQuantizer>();
    s->Width = std::max(Width, 0);
    s->Height = std::max(Height, 0);
    s->PixelCount = int64_t(s->Width) * s->Height;
    // The cap also keeps box numbers within the bytes of Lookup.
    s->MaxBoxes = std::min(NCol, kMedianCutMaxBoxes);
    s->Histogram.assign(size_t{kMedianCutCells} * kMedianCutCells * kMedianCutCells, 0);
    s->Lookup.assign(s->Histogram.size(), 0);

    TMedianCutBox& box0 = s->Box[0];
    for (int32_t y = 0; y < s->Height && s->Width > 0; ++y) {
        const uint8_t* p = Row(y);
        for (int32_t x = 0; x < s->Width; ++x, p += 3) {
            // Pixels are stored blue, green, red. Dropping three bits gives the level: 200 becomes
            // 25.
            const int32_t b = p[0] >> 3, g = p[1] >> 3, r = p[2] >> 3;
            ++s->Histogram[static_cast<size_t>(CellOf(r, g, b))];
            ++box0.Histogram[0][r];
            ++box0.Histogram[1][g];
            ++box0.Histogram[2][b];
        }
    }
    box0.Count = s->PixelCount;
    box0.Lo = {0, 0, 0};
    box0.Hi = {kMedianCutCells, kMedianCutCells, kMedianCutCells};
    ComputeStatistics(box0, s->PixelCount);
    s->Boxes = 1;

    TMedianCutBox lower, upper;
    while (s->Boxes < s->MaxBoxes) {
        int32_t worst = 0;
        for (int32_t i = 1; i < s->Boxes; ++i)
            if (s->Box[i].Error > s->Box[worst].Error) worst = i;
        // An image with fewer distinct cells than MaxBoxes stops here with fewer boxes. An empty
        // image stops at once, with one box and a black entry.
        if (!(s->Box[worst].Error > 0)) break;
        // The halves go to separate variables because the source box is still being read. The
        // lower half then takes over its slot and the upper one is appended.
        if (SplitBox(s->Box[worst], *s, lower, upper)) {
            s->Box[worst] = lower;
            s->Box[s->Boxes] = upper;
            ++s->Boxes;
        } else {
            // Without this the same box would be picked again forever, as the number of boxes does
            // not grow.
            s->Box[worst].Error = 0;
        }
    }

    // Turns a mean level back into a channel value: 12.6 rounds to 13 and gives 104. The highest
    // level, 31, gives 248, so the byte cannot overflow.
    auto level = [](double Mean) { return static_cast<uint8_t>(static_cast<int32_t>(std::nearbyint(Mean)) * 8); };
    for (int32_t i = 0; i < s->Boxes; ++i) {
        const TMedianCutBox& b = s->Box[i];
        Palette[static_cast<size_t>(i)] = TRGB{level(b.Mean[2]), level(b.Mean[1]), level(b.Mean[0])};
        // Boxes do not overlap, so no cell is written twice. Cells trimmed away by Shrink keep
        // their 0.
        for (int32_t r = b.Lo[0]; r < b.Hi[0]; ++r)
            for (int32_t g = b.Lo[1]; g < b.Hi[1]; ++g)
                for (int32_t bl = b.Lo[2]; bl < b.Hi[2]; ++bl)
                    s->Lookup[static_cast<size_t>(CellOf(r, g, bl))] = static_cast<uint8_t>(i);
    }
    return s;
}

void CheckArgs(int32_t NCol, std::span<TRGB> Palette) {
    // An NCol of 1000 asks for 256 entries only. The lower clamp keeps a negative NCol from
    // becoming a huge size before it is rejected.
    VLCheckQuantizerArgs(NCol, Palette.size(), static_cast<size_t>(std::clamp(NCol, int32_t(1), kMedianCutMaxBoxes)));
}

}  // namespace

std::unique_ptr<TMedianCutQuantizer> CreateMedianCutQuantizer(TVLBitmap& Bitmap, std::span<TRGB> Palette,
                                                              int32_t NCol) {
    CheckArgs(NCol, Palette);
    if (Bitmap.GetPixelFormat() != vl24RGB && !Bitmap.IsEmpty())
        throw EVLQuantizerError("The median cut needs a vl24RGB bitmap");
    TVLAccessScope readOnly(Bitmap, {vldRead});  // file-held rows are not written back
    // An empty bitmap passes whatever its format and counts as 0 x 0, so no row is asked for.
    const int32_t w = Bitmap.IsEmpty() ? 0 : Bitmap.GetWidth();
    const int32_t h = Bitmap.IsEmpty() ? 0 : Bitmap.GetHeight();
    return BuildMedianCut(
        w, h, [&](int32_t Row) -> const uint8_t* { return Bitmap.GetScanLine(Row); }, Palette, NCol);
}

std::unique_ptr<TMedianCutQuantizer> CreateMedianCutQuantizer(plat::TBitmap& Bitmap, std::span<TRGB> Palette,
                                                              int32_t NCol) {
    CheckArgs(NCol, Palette);
    if (Bitmap.BitsPerPixel() != 24 && !Bitmap.Empty())
        throw EVLQuantizerError("The median cut needs a 24-bit platform bitmap");
    const int32_t w = Bitmap.Empty() ? 0 : Bitmap.Width();
    const int32_t h = Bitmap.Empty() ? 0 : Bitmap.Height();
    return BuildMedianCut(
        w, h, [&](int32_t Row) -> const uint8_t* { return Bitmap.ScanLine(Row); }, Palette, NCol);
}

int32_t MedianCutFindIndex(const TMedianCutQuantizer& State, TRGB Color) {
    // No distances are compared: colours that differ only in the low three bits of their channels
    // get the same entry.
    return State.Lookup[static_cast<size_t>(MedianCutCellIndex(Color))];
}

// The caller's pointer becomes null, so a repeated call does nothing.
void FreeMedianCutQuantizer(std::unique_ptr<TMedianCutQuantizer>& State) { State.reset(); }

}  // namespace velbrin
