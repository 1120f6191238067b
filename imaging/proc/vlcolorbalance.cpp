/*
 * Corrects and alters the colours of a bitmap in place, keeping no state between calls. The three
 * white balances differ only in how they derive three factors; VLApplyCoefficients then does the
 * multiplying for them. Simple per-pixel changes run through ForEachPixel, while the two region
 * workers first let WandRegion build a mask and then visit it with ForEachRegionPixel. Gain and
 * offset, histogram matching and the mean difference also take 16-bit samples, whose channels are
 * stored in the opposite order, so they work by storage slot and translate to colours where it
 * matters.
 */
#include "imaging/proc/vlcolorbalance.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "imaging/core/colorspace.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmask.h"
#include "imaging/core/vlmath.h"
#include "imaging/proc/vlmagicwand.h"

namespace velbrin {

namespace {

// Trunc(V) limited to 0..Full; NaN gives 0.
int32_t TruncLimit(double V, int32_t Full) {
    // Written as a negated comparison so that NaN, which fails every comparison, lands here
    // together with zero and negative values. The upper limit is likewise tested before the cast,
    // since converting a double that does not fit an int32_t is undefined.
    if (!(V > 0)) return 0;
    if (V >= Full) return Full;
    return int32_t(V);
}

// Takes 64 bits so that a rounded value is limited before it is narrowed; cast straight to a byte,
// 256 would turn into 0.
int32_t Clamp255(int64_t V) { return int32_t(std::clamp<int64_t>(V, 0, 255)); }

bool IsRGB24(TVLBitmap& B) { return !B.IsEmpty() && B.GetPixelFormat() == vl24RGB; }

void RowProgress(const TVLProgressEvent& OnProgress, plat::TObject* Sender, int32_t y, int32_t H) {
    // The product is 64-bit because y * 100 leaves the int32_t range from about 21 million rows
    // on. The last row stays below 100: with H = 200, row 199 reports 99.
    if (OnProgress) OnProgress(Sender, int32_t(int64_t(y) * 100 / H));
}

// Calls Op(TRGB&) on every pixel of a vl24RGB bitmap, row by row, with row progress.
template <typename Op>
void ForEachPixel(TVLBitmap& Bitmap, const TVLProgressEvent& OnProgress, plat::TObject* Sender, Op op) {
    const int32_t W = Bitmap.GetWidth(), H = Bitmap.GetHeight();
    for (int32_t y = 0; y < H; ++y) {
        // Treating the row as TRGB relies on that type being exactly three bytes in the order
        // blue, green, red. Op gets a reference into the scan line, so what it assigns is stored
        // at once.
        TRGB* row = reinterpret_cast<TRGB*>(Bitmap.GetScanLine(y));
        for (int32_t x = 0; x < W; ++x) op(row[x]);
        RowProgress(OnProgress, Sender, y, H);
    }
}

// Per-channel maxima of a vl24RGB bitmap ([0] blue, [1] green, [2] red).
std::array<int32_t, 3> ChannelMaxima(TVLBitmap& Bitmap) {
    std::array<int32_t, 3> m{0, 0, 0};
    for (int32_t y = 0; y < Bitmap.GetHeight(); ++y) {
        const TRGB* row = reinterpret_cast<const TRGB*>(Bitmap.GetScanLine(y));
        for (int32_t x = 0; x < Bitmap.GetWidth(); ++x) {
            m[0] = std::max<int32_t>(m[0], row[x].b);
            m[1] = std::max<int32_t>(m[1], row[x].g);
            m[2] = std::max<int32_t>(m[2], row[x].r);
        }
    }
    return m;
}

// The region of pixels similar to (x, y) as an 8-bit mask of the bitmap's size; false when there is
// nothing to change (seed outside, or a region in one row or one column).
bool WandRegion(TVLBitmap& Bitmap, int32_t x, int32_t y, int32_t Tolerance, TVLMask& Mask) {
    Mask.AllocateBits(Bitmap.GetWidth(), Bitmap.GetHeight(), 8);
    // Selected pixels are marked with 255; the visiting loop only asks for non-zero.
    _MakeMagicWandPointsEx(Bitmap, x, y, false, Tolerance, Mask, 255);
    // The test on the rows also protects ForEachRegionPixel, which divides by Y2 - Y1 for its
    // progress.
    return !Mask.IsEmpty() && Mask.Y1 != Mask.Y2 && Mask.X1 != Mask.X2;
}

// Visits the mask's inclusive box row by row and calls Op only where the mask is set. Unlike
// RowProgress this reaches 100: rows 10 to 14 report 0, 25, 50, 75 and 100. The caller must have
// made sure that Y1 and Y2 differ.
template <typename Op>
void ForEachRegionPixel(TVLMask& Mask, const TVLProgressEvent& OnProgress, plat::TObject* Sender, Op op) {
    for (int32_t y = Mask.Y1; y <= Mask.Y2; ++y) {
        for (int32_t x = Mask.X1; x <= Mask.X2; ++x)
            if (Mask.GetPixel(x, y) != 0) op(x, y);
        if (OnProgress) OnProgress(Sender, int32_t(int64_t(y - Mask.Y1) * 100 / (Mask.Y2 - Mask.Y1)));
    }
}

}  // namespace

void VLApplyCoefficients(TVLBitmap& Bitmap, const double Coefficients[3], const TVLProgressEvent& OnProgress,
                         plat::TObject* Sender) {
    if (!IsRGB24(Bitmap)) return;
    // A sample has only 256 possible values, so each product is worked out once per channel and
    // the pixels are then just looked up. With a coefficient of 1.5, 101 becomes 151 and 200
    // becomes 300, limited to 255.
    uint8_t table[3][256];
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 256; ++c) table[k][c] = uint8_t(TruncLimit(c * Coefficients[k], 255));
    ForEachPixel(Bitmap, OnProgress, Sender, [&](TRGB& p) {
        p.b = table[0][p.b];
        p.g = table[1][p.g];
        p.r = table[2][p.r];
    });
}

void VLGetAverageValues(TVLBitmap& Bitmap, double Means[3]) {
    // Set before the format test, so that the caller gets zeros for a refused bitmap too.
    Means[0] = Means[1] = Means[2] = 0;
    if (!IsRGB24(Bitmap)) return;
    uint64_t sum[3] = {0, 0, 0}, count[3] = {0, 0, 0};
    for (int32_t y = 0; y < Bitmap.GetHeight(); ++y) {
        const uint8_t* row = Bitmap.GetScanLine(y);
        // The index runs over bytes, not pixels, so i % 3 is the channel. Zero samples are left
        // out of both sum and count: 0, 100 and 200 average 150, not 100.
        for (int32_t i = 0; i < 3 * Bitmap.GetWidth(); ++i)
            if (row[i]) {
                sum[i % 3] += row[i];
                ++count[i % 3];
            }
    }
    for (int k = 0; k < 3; ++k) Means[k] = count[k] ? double(sum[k]) / double(count[k]) : 0;
}

void VLWhiteBalance_grayworld(TVLBitmap& Bitmap, const TVLProgressEvent& OnProgress, plat::TObject* Sender) {
    if (!IsRGB24(Bitmap)) return;
    double means[3];
    VLGetAverageValues(Bitmap, means);
    const double largest = std::max({0.0, means[0], means[1], means[2]});
    double coefficients[3];
    // Means of 100, 150 and 200 give 2, 1.33 and 1: the strongest channel stays as it is and the
    // others are raised to it. A mean of 0 would divide by zero and gets the neutral factor
    // instead.
    for (int k = 0; k < 3; ++k) coefficients[k] = means[k] > 0 ? largest / means[k] : 1;
    VLApplyCoefficients(Bitmap, coefficients, OnProgress, Sender);
}

void VLWhiteBalance_2(TVLBitmap& Bitmap, const TVLProgressEvent& OnProgress, plat::TObject* Sender) {
    if (!IsRGB24(Bitmap)) return;
    uint64_t sum[3] = {0, 0, 0}, count = 0;
    auto inBand = [](double h, double lo, double hi) { return h >= lo && h <= hi; };
    for (int32_t y = 0; y < Bitmap.GetHeight(); ++y) {
        const TRGB* row = reinterpret_cast<const TRGB*>(Bitmap.GetScanLine(y));
        for (int32_t x = 0; x < Bitmap.GetWidth(); ++x) {
            double h, s, l;
            RGB2HSL(row[x], h, s, l);
            // The edges of the hue bands belong to the bands, so a hue of exactly 0.35 is left
            // out.
            if (inBand(h, 0.01, 0.04) || inBand(h, 0.35, 0.50) || inBand(h, 0.57, 0.59)) continue;
            if (!(s < 0.3 && l > 0.7)) continue;
            sum[0] += row[x].b;
            sum[1] += row[x].g;
            sum[2] += row[x].r;
            // Counts pixels, not samples, so a zero in one channel does lower that channel's mean
            // here, unlike in VLGetAverageValues.
            ++count;
        }
    }
    double coefficients[3];
    for (int k = 0; k < 3; ++k) {
        // Without a white pixel the mean of 255 gives a factor of 1, and the bitmap passes through
        // unchanged, though still with progress. A mean of 204 gives 1.25, which takes 204 to 255.
        const double mean = count ? double(sum[k]) / double(count) : 255.0;
        coefficients[k] = mean > 0 ? 255 / mean : 1;
    }
    VLApplyCoefficients(Bitmap, coefficients, OnProgress, Sender);
}

void VLWhiteBalance_3(TVLBitmap& Bitmap, int32_t x, int32_t y, const TVLProgressEvent& OnProgress,
                      plat::TObject* Sender) {
    if (!IsRGB24(Bitmap) || x < 0 || y < 0 || x >= Bitmap.GetWidth() || y >= Bitmap.GetHeight()) return;
    const std::array<int32_t, 3> maxima = ChannelMaxima(Bitmap);
    const TRGB white = Bitmap.GetPixels_vl24RGB(x, y);
    const int32_t at[3] = {white.b, white.g, white.r};
    double coefficients[3];
    // The maximum includes the chosen pixel, so a factor falls below 1 only for a channel that is
    // 0 throughout, where it changes nothing. A maximum of 240 over a pixel value of 160 gives
    // 1.5. The lower limit of 1 avoids a division by zero.
    for (int k = 0; k < 3; ++k) coefficients[k] = double(maxima[size_t(k)]) / std::max(1, at[k]);
    VLApplyCoefficients(Bitmap, coefficients, OnProgress, Sender);
}

void VLAdjustGainOffset(TVLBitmap& Bitmap, const TVLProgressEvent& OnProgress, plat::TObject* Sender) {
    if (Bitmap.IsEmpty()) return;
    const TVLPixelFormat format = Bitmap.GetPixelFormat();
    if (format != vl24RGB && format != vl48RGB) return;
    const bool wide = format == vl48RGB;
    const int32_t full = wide ? 65535 : 255;
    const int32_t W = Bitmap.GetWidth(), H = Bitmap.GetHeight();
    // Samples of a row in storage order: B, G, R for vl24RGB and R, G, B for vl48RGB.
    auto sample = [&](uint8_t* row, int32_t i) -> int32_t {
        return wide ? reinterpret_cast<uint16_t*>(row)[i] : row[i];
    };
    // Started at the opposite ends, so that the first sample of a channel replaces both. The
    // limits must be complete before a sample is rewritten, hence the two separate passes.
    int32_t lo[3] = {full, full, full}, hi[3] = {0, 0, 0};
    for (int32_t y = 0; y < H; ++y) {
        uint8_t* row = Bitmap.GetScanLine(y);
        for (int32_t i = 0; i < 3 * W; ++i) {
            const int32_t v = sample(row, i);
            lo[i % 3] = std::min(lo[i % 3], v);
            hi[i % 3] = std::max(hi[i % 3], v);
        }
    }
    for (int32_t y = 0; y < H; ++y) {
        uint8_t* row = Bitmap.GetScanLine(y);
        for (int32_t i = 0; i < 3 * W; ++i) {
            const int k = i % 3;
            if (hi[k] == lo[k]) continue;  // flat: kept as it is
            // Trunc((v - lo) * full / (hi - lo)) of the exact quotient, so that hi gives full.
            const int32_t v = int32_t(int64_t(sample(row, i) - lo[k]) * full / (hi[k] - lo[k]));
            if (wide)
                reinterpret_cast<uint16_t*>(row)[i] = uint16_t(v);
            else
                row[i] = uint8_t(v);
        }
        RowProgress(OnProgress, Sender, y, H);
    }
}

void VLAdjustColors(TVLBitmap& Reference, TVLBitmap& Bitmap) {
    if (!IsRGB24(Reference) || Bitmap.IsEmpty()) return;
    const TVLPixelFormat format = Bitmap.GetPixelFormat();
    if (format != vl24RGB && format != vl48RGB) return;
    const bool wide = format == vl48RGB;
    const int32_t W = Bitmap.GetWidth(), H = Bitmap.GetHeight();

    // Reference histograms, [0] blue, [1] green, [2] red.
    uint64_t reference[3][256] = {};
    for (int32_t y = 0; y < Reference.GetHeight(); ++y) {
        const uint8_t* row = Reference.GetScanLine(y);
        for (int32_t i = 0; i < 3 * Reference.GetWidth(); ++i) ++reference[i % 3][row[i]];
    }
    const double n = double(Reference.GetWidth()) * Reference.GetHeight();
    // Storage index of channel k (0 blue, 1 green, 2 red) within a pixel.
    auto slot = [&](int k) { return wide ? 2 - k : k; };
    auto level = [&](uint8_t* row, int32_t i) -> int32_t {
        return wide ? reinterpret_cast<uint16_t*>(row)[i] >> 8 : row[i];
    };
    // One channel is counted, mapped and written back before the next begins. Each round touches
    // only its own slot, so the later histograms still see original samples.
    for (int k = 0; k < 3; ++k) {
        uint64_t own[256] = {};
        for (int32_t y = 0; y < H; ++y) {
            uint8_t* row = Bitmap.GetScanLine(y);
            for (int32_t x = 0; x < W; ++x) ++own[level(row, 3 * x + slot(k))];
        }
        double equalised[256], matched[256];
        uint64_t cumulative = 0, cumulativeRef = 0;
        for (int i = 0; i < 256; ++i) {
            cumulative += own[i];
            cumulativeRef += reference[k][i];
            // Both cumulative counts are scaled to 0..255 by their own pixel totals, so bitmaps of
            // different sizes can be compared.
            equalised[i] = double(cumulative) * 255 / (double(W) * H);
            matched[i] = double(cumulativeRef) * 255 / n;
        }
        uint8_t inverse[256];
        for (int i = 0; i < 256; ++i) {
            int best = 0;
            // Finds the level whose cumulative value lies nearest to i; the strict comparison
            // keeps the lowest one on a tie. If half the reference is 10 and half 20, matched is 0
            // below 10, 127.5 from 10 and 255 from 20, so 127 maps to 10 and 255 to 20.
            for (int j = 1; j < 256; ++j)
                if (std::fabs(i - matched[j]) < std::fabs(i - matched[best])) best = j;
            inverse[i] = uint8_t(best);
        }
        uint8_t table[256];
        // Continuing that example, a bitmap half 100 and half 200 has equalised values of 127.5
        // and 255, so 100 becomes 10 and 200 becomes 20.
        for (int i = 0; i < 256; ++i) table[i] = inverse[TruncLimit(equalised[i], 255)];
        for (int32_t y = 0; y < H; ++y) {
            uint8_t* row = Bitmap.GetScanLine(y);
            for (int32_t x = 0; x < W; ++x) {
                const int32_t i = 3 * x + slot(k);
                const uint8_t v = table[level(row, i)];
                // Multiplying by 257 repeats the byte in both halves, so that 255 becomes the full
                // 65535 and 0 stays 0.
                if (wide)
                    reinterpret_cast<uint16_t*>(row)[i] = uint16_t(v * 257);
                else
                    row[i] = v;
            }
        }
    }
}

void VLGetLuminosityDiff(TVLBitmap& First, TVLBitmap& Second, int32_t& Red, int32_t& Green, int32_t& Blue) {
    Red = Green = Blue = 0;
    if (First.IsEmpty() || Second.IsEmpty()) return;
    const TVLPixelFormat format = First.GetPixelFormat();
    if (format != Second.GetPixelFormat() || (format != vl24RGB && format != vl48RGB)) return;
    if (First.GetWidth() != Second.GetWidth() || First.GetHeight() != Second.GetHeight()) return;
    const bool wide = format == vl48RGB;
    // Sums by storage slot; the red slot is 2 for vl24RGB and 0 for vl48RGB.
    auto sums = [&](TVLBitmap& B, int64_t out[3]) {
        out[0] = out[1] = out[2] = 0;
        for (int32_t y = 0; y < B.GetHeight(); ++y) {
            uint8_t* row = B.GetScanLine(y);
            for (int32_t i = 0; i < 3 * B.GetWidth(); ++i)
                out[i % 3] += wide ? reinterpret_cast<uint16_t*>(row)[i] : row[i];
        }
    };
    int64_t a[3], b[3];
    sums(First, a);
    sums(Second, b);
    const int64_t count = int64_t(First.GetWidth()) * First.GetHeight();
    int32_t diff[3];
    // Each mean is cut to a whole number before the subtraction: means of 100.9 and 99.1 give 1.
    // The count cannot be 0, since empty bitmaps were turned away above.
    for (int k = 0; k < 3; ++k) diff[k] = int32_t(a[k] / count - b[k] / count);
    Red = diff[wide ? 0 : 2];
    Green = diff[1];
    Blue = diff[wide ? 2 : 0];
}

void VLCastColor(TVLBitmap& Bitmap, int32_t x, int32_t y, TRGB Color, int32_t Tolerance,
                 const TVLProgressEvent& OnProgress, plat::TObject* Sender) {
    if (!IsRGB24(Bitmap)) return;
    TVLMask mask;
    // The region is complete before the first pixel is painted, so the new colour cannot influence
    // which pixels count as similar.
    if (!WandRegion(Bitmap, x, y, Tolerance, mask)) return;
    ForEachRegionPixel(mask, OnProgress, Sender, [&](int32_t i, int32_t j) { Bitmap.SetPixels_vl24RGB(i, j, Color); });
}

void VLCastAlpha(TVLBitmap& Bitmap, int32_t x, int32_t y, int32_t Alpha, int32_t Tolerance,
                 const TVLProgressEvent& OnProgress, plat::TObject* Sender) {
    if (!IsRGB24(Bitmap)) return;
    TVLMask mask;
    if (!WandRegion(Bitmap, x, y, Tolerance, mask)) return;
    // Fetched only after the region is accepted, so that a call that changes nothing does not add
    // an alpha channel either.
    TVLBitmap* alpha = Bitmap.GetAlphaChannel();
    ForEachRegionPixel(mask, OnProgress, Sender,
                       [&](int32_t i, int32_t j) { alpha->SetPixels_vl8(i, j, uint8_t(Alpha)); });
    // The values were written directly into the channel, so its Full flag has to be worked out
    // again afterwards.
    alpha->SyncFull();
}

void VLColorize(TVLBitmap& Bitmap, int32_t Hue, int32_t Saturation, double Factor, const TVLProgressEvent& OnProgress,
                plat::TObject* Sender) {
    if (!IsRGB24(Bitmap)) return;
    ForEachPixel(Bitmap, OnProgress, Sender, [&](TRGB& p) {
        const int32_t grey = (p.r * gRedToGrayCoef + p.g * gGreenToGrayCoef + p.b * gBlueToGrayCoef) >> 8;
        const double v = std::trunc(Factor * grey);
        // NaN needs its own test because clamp would pass it through. The limits of plus and minus
        // 1e9 fit an int32_t, which keeps the cast defined for a very large Factor.
        HSV2RGB(p, Hue, Saturation, std::isnan(v) ? 0 : int32_t(std::clamp(v, -1.0e9, 1.0e9)));
    });
}

void VLAdjustSaturation(TVLBitmap& Bitmap, int32_t Percent, const TVLProgressEvent& OnProgress, plat::TObject* Sender) {
    if (!IsRGB24(Bitmap)) return;
    const double s = Percent;
    ForEachPixel(Bitmap, OnProgress, Sender, [&](TRGB& p) {
        const int32_t r = p.r, g = p.g, b = p.b;
        const int64_t Y = VLRoundEven((30 * r + 59 * g + 11 * b) / 100.0);
        // The argument is 100 times the channel's distance from the luminance, rounded to a whole
        // level before it is scaled. For red 200, green 100, blue 100, Y is 130 and the distances
        // are 70, -30 and -30; at 50 per cent the pixel becomes 165, 115, 115.
        auto scaled = [&](int32_t d) { return VLRoundEven(s * double(VLRoundEven(d / 100.0)) / 100); };
        p.r = uint8_t(Clamp255(Y + scaled(70 * r - 59 * g - 11 * b)));
        p.g = uint8_t(Clamp255(Y + scaled(41 * g - 30 * r - 11 * b)));
        p.b = uint8_t(Clamp255(Y + scaled(89 * b - 30 * r - 59 * g)));
    });
}

void VLAdjustTint(TVLBitmap& Bitmap, int32_t Angle, const TVLProgressEvent& OnProgress, plat::TObject* Sender) {
    if (!IsRGB24(Bitmap)) return;
    // Angle and the two factors are kept in single precision.
    const float t = float(Angle * 3.14159 / 180);
    // Both factors are scaled by 256, which the division in U2 and V2 takes out again.
    const float cs = float(std::cos(double(t)) * 256), sn = float(std::sin(double(t)) * 256);
    ForEachPixel(Bitmap, OnProgress, Sender, [&](TRGB& p) {
        const int32_t r = p.r, g = p.g, b = p.b;
        // V is red minus luminance and U is blue minus luminance. Red 200, green 100, blue 100
        // gives V = 70, U = -30 and Y = 130; a turn of 90 degrees makes them V2 = -30 and U2 =
        // -70, so the pixel becomes 100, 159, 60.
        const int64_t V = VLRoundEven((70 * r - 59 * g - 11 * b) / 100.0);
        const int64_t U = VLRoundEven((89 * b - 30 * r - 59 * g) / 100.0);
        const int64_t Y = VLRoundEven((30 * r + 59 * g + 11 * b) / 100.0);
        const int64_t U2 = VLRoundEven((double(U) * cs - double(V) * sn) / 256);
        const int64_t V2 = VLRoundEven((double(U) * sn + double(V) * cs) / 256);
        p.r = uint8_t(Clamp255(Y + V2));
        // Green's distance follows from the other two, because the weighted distances have to
        // cancel out: 30/59 and 11/59 are about 0.51 and 0.19.
        p.g = uint8_t(Clamp255(Y + VLRoundEven((-51 * V2 - 19 * U2) / 100.0)));
        p.b = uint8_t(Clamp255(Y + U2));
    });
}

void VLChangeYCbCrCoefficients(TVLBitmap& Bitmap, double Kr1, double Kg1, double Kb1, double Kr2, double Kg2,
                               double Kb2) {
    if (!IsRGB24(Bitmap)) return;
    // Has to be tested separately, since NaN would slip through the equality tests that follow.
    for (double k : {Kr1, Kg1, Kb1, Kr2, Kg2, Kb2})
        if (!std::isfinite(k)) return;
    if (Kr1 == 1 || Kb1 == 1 || Kg2 == 0) return;
    for (int32_t y = 0; y < Bitmap.GetHeight(); ++y) {
        TRGB* row = reinterpret_cast<TRGB*>(Bitmap.GetScanLine(y));
        for (int32_t x = 0; x < Bitmap.GetWidth(); ++x) {
            TRGB& p = row[x];
            const double R = p.r / 255.0, G = p.g / 255.0, B = p.b / 255.0;
            const double Y = Kr1 * R + Kg1 * G + Kb1 * B;
            const double Cb = (B - Y) / (2 - 2 * Kb1), Cr = (R - Y) / (2 - 2 * Kr1);
            const double R2 = Y + (2 - 2 * Kr2) * Cr, B2 = Y + (2 - 2 * Kb2) * Cb;
            // Green is solved from the second set's luma equation, so Y is kept. With two equal
            // sets the original colour comes back, and with sets that each add up to 1 a grey
            // pixel stays grey.
            const double G2 = (Y - Kb2 * B2 - Kr2 * R2) / Kg2;
            // The new coefficients can push a channel outside 0..1, so the rounded value is
            // limited before it is stored in a byte.
            p.r = uint8_t(Clamp255(VLRoundEven(R2 * 255)));
            p.g = uint8_t(Clamp255(VLRoundEven(G2 * 255)));
            p.b = uint8_t(Clamp255(VLRoundEven(B2 * 255)));
        }
    }
}

}  // namespace velbrin
