/*
 * Measures how alike two bitmaps are, from bit-exact equality to a sliding pattern search. The
 * equality tests compare rows through SameBits, so padding at the row ends does not count. The
 * error figures and the similarity walk 24-bit pixels and add up absolute differences in 64-bit
 * integers before a single division at the end. The pattern search works on grey copies, tries one
 * pattern size after another at each position, and draws its frames on the caller's image only
 * after the last comparison.
 */
#include "imaging/proc/vlcompare.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "imaging/core/vlbitdepth.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlcolorhelpers.h"
#include "imaging/core/vlresample.h"
#include "imaging/proc/vlgeomwork.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/colors.h"

namespace velbrin {

namespace {

// Whether the first Bits bits of two rows are equal.
bool SameBits(const uint8_t* a, const uint8_t* b, int64_t Bits) {
    const size_t whole = size_t(Bits / 8);
    if (std::memcmp(a, b, whole) != 0) return false;
    // Returning here also keeps the code from reading a[whole], which would lie behind the last
    // significant byte.
    if (Bits % 8 == 0) return true;
    // The mask keeps the leftover bits at the high end of the last byte, where the leftmost pixels
    // sit. With 3 bits left, 0xFF00 >> 3 is 0x1FE0, and its low byte 0xE0 keeps the top three
    // bits.
    const uint8_t keep = static_cast<uint8_t>(0xFF00 >> (Bits % 8));
    return (a[whole] & keep) == (b[whole] & keep);
}

// Compares row by row for A's height only, so B must have at least as many rows; the callers check
// the picture sizes first.
bool SameRows(TVLBitmap& A, TVLBitmap& B) {
    // Multiplied in 64 bits so that a wide row cannot overflow. A row of 10 pixels at 1 bit has 10
    // bits: one whole byte and two bits of the next.
    const int64_t bits = int64_t(A.GetWidth()) * A.GetBitCount();
    if (bits != int64_t(B.GetWidth()) * B.GetBitCount()) return false;
    for (int32_t y = 0; y < A.GetHeight(); ++y)
        if (!SameBits(A.GetScanLine(y), B.GetScanLine(y), bits)) return false;
    return true;
}

// Integer grey of one pixel stored as blue, green, red. The weights count in hundredths, and the
// division by 100 drops the fraction.
int32_t Grey(const uint8_t* p) {
    return (p[2] * gRedToGrayCoef + p[1] * gGreenToGrayCoef + p[0] * gBlueToGrayCoef) / 100;
}

}  // namespace

// ---------------------------------------------------------------- equality

bool _BitmapCompareX(const plat::TBitmap& A, const plat::TBitmap& B) {
    if (A.Width() != B.Width() || A.Height() != B.Height()) return false;
    const int64_t bits = int64_t(A.Width()) * A.BitsPerPixel();
    // The widths are equal by now, so this fails exactly when the bit depths differ. Without it
    // the rows of B would be read with A's row length.
    if (bits != int64_t(B.Width()) * B.BitsPerPixel()) return false;
    for (int32_t y = 0; y < A.Height(); ++y)
        if (!SameBits(A.ScanLine(y), B.ScanLine(y), bits)) return false;
    return true;
}

bool _BitmapCompareXEx(TVLBitmap& A, TVLBitmap& B) {
    if (A.GetWidth() != B.GetWidth() || A.GetHeight() != B.GetHeight() ||
        A.GetHasAlphaChannel() != B.GetHasAlphaChannel())
        return false;
    if (!SameRows(A, B)) return false;
    // Both flags are known to be equal here, so testing A's is enough before both channels are
    // dereferenced.
    if (A.GetHasAlphaChannel() && !SameRows(*A.GetAlphaChannel(), *B.GetAlphaChannel())) return false;
    return true;
}

// ---------------------------------------------------------------- error figures

void _VLComputeDiff(TVLBitmap& Bitmap, TVLBitmap& Other, double& PSNR_min, double& PSNR_max, double& MSE_min,
                    double& MSE_max, double& RMSE_min, double& RMSE_max, double& PAE_min, double& PAE_max,
                    double& MAE_min, double& MAE_max, bool& Equal) {
    const int32_t w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
    if (Bitmap.GetPixelFormat() != vl24RGB || Other.GetPixelFormat() != vl24RGB || w != Other.GetWidth() ||
        h != Other.GetHeight() || w <= 0 || h <= 0)
        return;
    // The minima start far above any possible figure (the largest MSE is 255 * 255 = 65025), so
    // the first channel replaces them.
    PSNR_min = MSE_min = RMSE_min = PAE_min = MAE_min = 1000000000;
    PSNR_max = MSE_max = RMSE_max = PAE_max = MAE_max = 0;
    Equal = true;
    const double n = double(w) * double(h);
    for (int32_t channel = 0; channel < 3; ++channel) {  // blue, green, red
        // A squared difference can reach 65025, so a 32-bit total could overflow after about
        // 66,000 pixels, fewer than a 300 x 300 picture has.
        uint64_t squares = 0, absolutes = 0;
        int32_t largest = 0;
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* a = Bitmap.GetScanLine(y);
            const uint8_t* b = Other.GetScanLine(y);
            for (int32_t x = 0; x < w; ++x) {
                const int32_t d = std::abs(int32_t(b[3 * x + channel]) - int32_t(a[3 * x + channel]));
                squares += uint64_t(d * d);
                absolutes += uint64_t(d);
                largest = std::max(largest, d);
            }
        }
        const double mse = double(squares) / n, rmse = std::sqrt(mse);
        // An identical channel has no error to divide by, so it counts as 0 and pulls PSNR_min
        // down to 0. If every pixel differs by 51, RMSE is 51 and PSNR is 20 log10(5), about
        // 13.98.
        const double psnr = mse == 0 ? 0.0 : 20 * std::log10(255 / rmse);
        const double pae = largest, mae = double(absolutes) / n;
        // The two tests are independent because the first channel's value usually becomes both the
        // smallest and the largest.
        auto update = [](double v, double& lo, double& hi) {
            if (v > hi) hi = v;
            if (v < lo) lo = v;
        };
        update(psnr, PSNR_min, PSNR_max);
        update(mse, MSE_min, MSE_max);
        update(rmse, RMSE_min, RMSE_max);
        update(pae, PAE_min, PAE_max);
        update(mae, MAE_min, MAE_max);
        if (largest != 0) Equal = false;
    }
}

// ---------------------------------------------------------------- similarity

double VLCompareImages(TVLBitmap& A, TVLBitmap& B, TVLBitmap* DiffMap) {
    if (A.GetPixelFormat() != vl24RGB || B.GetPixelFormat() != vl24RGB) return 0;
    const int32_t w = std::min(A.GetWidth(), B.GetWidth()), h = std::min(A.GetHeight(), B.GetHeight());
    if (w <= 0 || h <= 0) return 0;
    // The map holds one byte per pixel whatever format it had.
    if (DiffMap) {
        // Allocated only after the checks above, so a call that returns 0 early leaves the map
        // untouched. The map must be a different bitmap from A and B, because it is reshaped
        // before they are read.
        DiffMap->Allocate(w, h, vl8g);
        DiffMap->Fill(255);
    }
    uint64_t sum = 0;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* a = A.GetScanLine(y);
        const uint8_t* b = B.GetScanLine(y);
        uint8_t* m = DiffMap ? DiffMap->GetScanLine(y) : nullptr;
        for (int32_t x = 0; x < w; ++x) {
            const int32_t d = std::abs(Grey(a + ptrdiff_t{3} * x) - Grey(b + ptrdiff_t{3} * x));
            sum += uint64_t(d);
            if (m) m[x] = static_cast<uint8_t>(d);
        }
    }
    // A mean grey difference of 51 gives 1 - 51 / 255 = 0.8; identical areas give 1.
    return 1 - double(sum) / 255.0 / (double(w) * double(h));
}

// ---------------------------------------------------------------- pattern search

namespace {

// One place that was kept: its equality, its top-left corner and g, the pixels added to both
// pattern sides. The matched rectangle is therefore pattern width + g by pattern height + g.
struct TCandidate {
    double Equality;
    int32_t x, y, g;
};

// A grey copy (vl8g bitmaps are used as they are).
TVLBitmap& GreyOf(TVLBitmap& Source, std::unique_ptr<TVLBitmap>& Holder) {
    // Holder stays empty in this case and the result is the caller's own bitmap. Otherwise the
    // result lives in Holder, which must outlast every use of the reference.
    if (Source.GetPixelFormat() == vl8g) return Source;
    Holder = std::make_unique<TVLBitmap>();
    // The conversion is done on the copy, so Source keeps its pixel format.
    Holder->AssignImage(Source);
    Holder->SetPixelFormat(vl8g);
    return *Holder;
}

// 1 - mean |image - pattern| / 255 of the pattern placed at (x, y); 0 as soon as the running mean
// difference shows that Threshold cannot be reached.
double EqualityAt(const std::vector<const uint8_t*>& ImageRows, const std::vector<const uint8_t*>& PatternRows,
                  int32_t PatternWidth, int32_t x, int32_t y, double Threshold) {
    // A threshold of 0.9 allows a mean of about 25.5. A threshold of -1 gives 510, which no
    // difference can exceed, so such a call sums the whole pattern.
    const double limit = (1 - Threshold) * 255;  // largest mean |difference| in grey levels
    uint64_t sum = 0, visited = 0;
    for (size_t r = 0; r < PatternRows.size(); ++r) {
        const uint8_t* img = ImageRows[size_t(y) + r] + x;
        const uint8_t* pat = PatternRows[r];
        for (int32_t c = 0; c < PatternWidth; ++c) {
            sum += uint64_t(std::abs(int32_t(img[c]) - int32_t(pat[c])));
            ++visited;
            if (double(sum) > limit * double(visited)) return 0;
        }
    }
    return 1 - double(sum) / 255.0 / double(visited);
}

// Value must already suit the bitmap's pixel format.
void Outline(TVLBitmap& Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double Value) {
    // x2 and y2 exclusive: the frame covers columns x1..x2-1 and rows y1..y2-1.
    Bitmap.FillRect(x1, y1, x2 - 1, y1, Value);
    // FillRect includes its second corner, hence the - 1. For x1 = 2 and x2 = 5 the frame covers
    // columns 2 to 4; the corner pixels are simply painted twice with the same value.
    Bitmap.FillRect(x1, y2 - 1, x2 - 1, y2 - 1, Value);
    Bitmap.FillRect(x1, y1, x1, y2 - 1, Value);
    Bitmap.FillRect(x2 - 1, y1, x2 - 1, y2 - 1, Value);
}

}  // namespace

bool VLPatternSearch(TVLBitmap& Image, TVLBitmap& Pattern, plat::TRect& Found, double MinEquality, int32_t SizeSteps) {
    if (Image.IsEmpty() || Pattern.IsEmpty()) return false;
    const int32_t iw = Image.GetWidth(), ih = Image.GetHeight();
    const int32_t pw = Pattern.GetWidth(), ph = Pattern.GetHeight();
    // M bounds the growth of the pattern: with g below M, both enlarged sides stay smaller than
    // the image's.
    const int32_t M = std::min(iw - pw, ih - ph);
    if (M <= 0) return false;

    std::unique_ptr<TVLBitmap> imageHolder, patternHolder;
    TVLBitmap& image = GreyOf(Image, imageHolder);
    TVLBitmap& pattern = GreyOf(Pattern, patternHolder);
    // These pointers serve the whole search. For a vl8g image they point into the caller's own
    // rows, which is why nothing may be drawn before the search has ended.
    std::vector<const uint8_t*> imageRows(static_cast<size_t>(ih));
    for (int32_t y = 0; y < ih; ++y) imageRows[size_t(y)] = image.GetScanLine(y);

    const bool bestOnly = MinEquality == -1;
    // Lies below every possible equality, so in best-only mode the first position always becomes a
    // candidate. In the other mode it never changes.
    double best = -1;
    std::vector<TCandidate> candidates;
    int32_t g = 0;
    for (;;) {
        const int32_t sw = pw + g, sh = ph + g;
        TVLBitmap scaled;
        scaled.Allocate(sw, sh, vl8g);
        // Each size is stretched from the original pattern, not from the previous size, so
        // rounding does not build up.
        _VLResampleVLBitmap(pattern, scaled, rfNone);
        std::vector<const uint8_t*> patternRows(static_cast<size_t>(sh));
        for (int32_t y = 0; y < sh; ++y) patternRows[size_t(y)] = scaled.GetScanLine(y);
        // Every position where the pattern lies wholly inside the image, the last column and row
        // included (a pattern in the bottom-right corner is found too).
        for (int32_t x = 0; x <= iw - sw; ++x)
            for (int32_t y = 0; y <= ih - sh; ++y) {
                // In best-only mode the threshold rises with the best place so far; otherwise best
                // stays at -1 and MinEquality decides.
                const double e = EqualityAt(imageRows, patternRows, sw, x, y, std::max(best, MinEquality));
                if (bestOnly) {
                    // The strict comparison keeps the earlier place on a tie: the smaller size
                    // first, then the smaller x, then the smaller y.
                    if (e > best) {
                        best = e;
                        if (candidates.empty()) candidates.push_back({});
                        candidates[0] = {e, x, y, g};
                    }
                } else if (e >= MinEquality) {
                    candidates.push_back({e, x, y, g});
                }
            }
        if (SizeSteps <= 0) break;
        // With M = 100 and SizeSteps = 8 the step is 12, so g runs 0, 12, ... 96. With SizeSteps =
        // 200 the quotient is 0; the minimum of 1 keeps g growing so that the loop ends.
        g += std::max(M / SizeSteps, 1);
        if (g >= M) break;
    }
    if (candidates.empty()) return false;
    // Stable, so places of equal equality keep the order in which they were searched, and the
    // first of them supplies Found.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const TCandidate& a, const TCandidate& b) { return a.Equality > b.Equality; });
    const TCandidate& first = candidates.front();
    Found = {first.x, first.y, first.x + pw + first.g, first.y + ph + first.g};
    // The frame value is taken for Image itself, not for the grey copy, since the frames are drawn
    // on the original.
    const double red = geomwork::FillValueFor(Image, plat::clRed);
    for (const TCandidate& c : candidates) Outline(Image, c.x, c.y, c.x + pw + c.g, c.y + ph + c.g, red);
    return true;
}

}  // namespace velbrin
