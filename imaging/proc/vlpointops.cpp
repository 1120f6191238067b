/*
 * Changes pixels one at a time, each new value depending only on the old pixel and the parameters,
 * apart from _Merge, which mixes in a second picture. Most operations first work out a 256-entry
 * table per channel and then apply it through MapRegion (a rectangle) or MapRows (the whole
 * bitmap); the rest pass a lambda to ForRegion or ForRows. Those helpers view rows as TRGB, so a
 * caller must have checked for vl24RGB first, which Clip24 does for rectangles. Gamma has its own
 * row loop because it also handles the other formats, and _SetTransparentColors writes to the
 * alpha channel instead of the picture.
 */
#include "imaging/proc/vlpointops.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "imaging/core/colorspace.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmath.h"
#include "imaging/core/vlresample.h"

namespace velbrin {

namespace {

using Table = std::array<uint8_t, 256>;

// Round (halves to even) of a double into 0..255.
uint8_t RoundByte(double V) { return VLTruncByte(std::nearbyint(V)); }

// Trunc of a double into the int64 range, for values that are limited afterwards.
int64_t TruncWide(double V) {
    // Casting a NaN or an out-of-range double to an integer is undefined in C++, so these cases
    // are settled before the cast. The bound 9.2e18 lies just under 2^63.
    if (std::isnan(V)) return 0;
    if (V >= 9.2e18) return INT64_MAX;
    if (V <= -9.2e18) return INT64_MIN;
    return static_cast<int64_t>(V);
}

// Takes 64 bits so that callers can add or multiply first and limit once at the end.
uint8_t LimitByte(int64_t V) { return static_cast<uint8_t>(V < 0 ? 0 : (V > 255 ? 255 : V)); }

// Stands in for the curve on channels that an operation must leave alone, so the mapping loops
// need no test per channel.
Table Identity() {
    Table t;
    for (int32_t i = 0; i < 256; ++i) t[size_t(i)] = uint8_t(i);
    return t;
}

// The rectangle cut to the bitmap; false when nothing is left or the bitmap is not vl24RGB.
bool Clip24(TVLBitmap& Bitmap, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
    // The coordinates are changed in place, and only once the format test has passed. x2 and y2
    // are exclusive, so equal edges mean an empty rectangle.
    if (Bitmap.GetPixelFormat() != vl24RGB || Bitmap.IsEmpty()) return false;
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, Bitmap.GetWidth());
    y2 = std::min(y2, Bitmap.GetHeight());
    return x1 < x2 && y1 < y2;
}

// Calls Pixel(TRGB&) on every pixel of the (clipped) rectangle with region progress.
template <typename F>
void ForRegion(TVLBitmap& Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const TVLProgressEvent& OnProgress,
               plat::TObject* Sender, F&& Pixel) {
    // The rectangle must already be clipped and not empty: with y1 == y2 the divisor would be
    // negative, and rows outside the bitmap would be requested. The half covers the case of one
    // row.
    const double perRow = 100.0 / ((y2 - y1 - 1) + 0.5);
    for (int32_t y = y1; y < y2; ++y) {
        TRGB* row = reinterpret_cast<TRGB*>(Bitmap.GetScanLine(y));
        for (int32_t x = x1; x < x2; ++x) Pixel(row[x]);
        if (OnProgress) OnProgress(Sender, static_cast<int>((y - y1 + 1) * perRow));
    }
    Bitmap.FreeAllMaps();
}

// The same over every pixel of the bitmap with row progress.
template <typename F>
void ForRows(TVLBitmap& Bitmap, const TVLProgressEvent& OnProgress, plat::TObject* Sender, F&& Pixel) {
    const int32_t w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
    for (int32_t y = 0; y < h; ++y) {
        TRGB* row = reinterpret_cast<TRGB*>(Bitmap.GetScanLine(y));
        for (int32_t x = 0; x < w; ++x) Pixel(row[x]);
        // Counts the rows before this one, so four rows report 0, 25, 50 and 75.
        if (OnProgress) OnProgress(Sender, static_cast<int>(double(y) / h * 100));
    }
    Bitmap.FreeAllMaps();
}

// The coordinates arrive by value, so clipping here does not reach the caller's variables. The
// tables are already built by then, even if nothing is left to map.
void MapRegion(TVLBitmap& Bitmap, const Table& R, const Table& G, const Table& B, int32_t x1, int32_t y1, int32_t x2,
               int32_t y2, const TVLProgressEvent& OnProgress, plat::TObject* Sender) {
    if (!Clip24(Bitmap, x1, y1, x2, y2)) return;
    ForRegion(Bitmap, x1, y1, x2, y2, OnProgress, Sender, [&](TRGB& p) {
        p.r = R[p.r];
        p.g = G[p.g];
        p.b = B[p.b];
    });
}

void MapRows(TVLBitmap& Bitmap, const Table& R, const Table& G, const Table& B, const TVLProgressEvent& OnProgress,
             plat::TObject* Sender) {
    if (Bitmap.GetPixelFormat() != vl24RGB || Bitmap.IsEmpty()) return;
    ForRows(Bitmap, OnProgress, Sender, [&](TRGB& p) {
        p.r = R[p.r];
        p.g = G[p.g];
        p.b = B[p.b];
    });
}

}  // namespace

// ---------------------------------------------------------------- table operations on a rectangle

void _ContrastRGB(TVLBitmap& Bitmap, int32_t Amount, int32_t MeanRed, int32_t MeanGreen, int32_t MeanBlue, int32_t x1,
                  int32_t y1, int32_t x2, int32_t y2, const TVLProgressEvent& OnProgress, plat::TObject* Sender) {
    // The factor is held in 1/65536 steps. Amount 10 doubles the distance from the mean: level 150
    // with mean 100 becomes 200. Amount -25 halves it, since 1 - 5 / 10 = 0.5, and -100 gives 0,
    // which puts every level on the mean. Below -100 the factor turns negative and levels are
    // mirrored around the mean.
    const double factor = Amount >= 0 ? (Amount / 10.0 + 1) * 65536 : (1 - std::sqrt(-double(Amount)) / 10) * 65536;
    const int64_t k = TruncWide(factor);
    auto make = [k](int64_t mean) {
        Table t;
        // The division truncates toward zero, so levels above and below the mean lose their
        // fractions symmetrically.
        for (int64_t c = 0; c < 256; ++c) t[size_t(c)] = LimitByte((c - mean) * k / 65536 + mean);
        return t;
    };
    MapRegion(Bitmap, make(MeanRed), make(MeanGreen), make(MeanBlue), x1, y1, x2, y2, OnProgress, Sender);
}

void _IntensityRGBall(TVLBitmap& Bitmap, int32_t Red, int32_t Green, int32_t Blue, int32_t x1, int32_t y1, int32_t x2,
                      int32_t y2, const TVLProgressEvent& OnProgress, plat::TObject* Sender) {
    // The offset is widened to 64 bits so that the sum cannot overflow before it is limited; level
    // 250 with offset 20 gives 255.
    auto make = [](int64_t offset) {
        Table t;
        for (int64_t c = 0; c < 256; ++c) t[size_t(c)] = LimitByte(c + offset);
        return t;
    };
    MapRegion(Bitmap, make(Red), make(Green), make(Blue), x1, y1, x2, y2, OnProgress, Sender);
}

void _Threshold(TVLBitmap& Bitmap, TRGB DownLevel, TRGB UpLevel, TRGB DownColor, TRGB UpColor, int32_t x1, int32_t y1,
                int32_t x2, int32_t y2, const TVLProgressEvent& OnProgress, plat::TObject* Sender) {
    // With these full-range levels only a channel value of 0 could still change, because the lower
    // test includes its bound; returning here leaves such values alone as well.
    if (DownLevel == TRGB{0, 0, 0} && UpLevel == TRGB{255, 255, 255}) return;
    // Each channel is judged by itself, so a pixel may have one channel replaced and the others
    // kept. The lower bound is inclusive and the upper one is not: with levels 50 and 200, 50 is
    // replaced and 200 stays. The second test sees the outcome of the first, so a DownColor above
    // UpLevel ends as UpColor.
    auto make = [](uint8_t down, uint8_t up, uint8_t downColor, uint8_t upColor) {
        Table t;
        for (int32_t i = 0; i < 256; ++i) {
            uint8_t c = uint8_t(i);
            if (c <= down) c = downColor;
            if (c > up) c = upColor;
            t[size_t(i)] = c;
        }
        return t;
    };
    MapRegion(Bitmap, make(DownLevel.r, UpLevel.r, DownColor.r, UpColor.r),
              make(DownLevel.g, UpLevel.g, DownColor.g, UpColor.g),
              make(DownLevel.b, UpLevel.b, DownColor.b, UpColor.b), x1, y1, x2, y2, OnProgress, Sender);
}

void _Threshold2(TVLBitmap& Bitmap, int32_t Level1, int32_t Level2, bool Red, bool Green, bool Blue, int32_t x1,
                 int32_t y1, int32_t x2, int32_t y2, const TVLProgressEvent& OnProgress, plat::TObject* Sender) {
    // A level of 0 would divide by zero, so the divisor 255 is used in its place.
    const double d1 = Level1 == 0 ? 255 : 255.0 / Level1;
    const double d2 = Level2 == 0 ? 255 : 255.0 / Level2;
    Table t;
    for (int32_t c = 0; c < 256; ++c) {
        // First the level is lifted toward white so that 0 lands on Level1 and 255 stays; whatever
        // ends above Level1 is then scaled by Level2 / 255. With levels 51 and 102 the divisors
        // are 5 and 2.5: level 0 gives 51 and is kept, level 100 gives 131 and then 52, level 255
        // gives 102.
        int64_t v = LimitByte(TruncWide((255 - c) / d1 + c));
        if (v > Level1) v = TruncWide(double(v) / d2);
        // The value wraps instead of being limited: Level2 = 510 makes d2 = 0.5, so 131 becomes
        // 262 and is stored as 6.
        t[size_t(c)] = static_cast<uint8_t>(v);  // the low 8 bits
    }
    const Table same = Identity();
    MapRegion(Bitmap, Red ? t : same, Green ? t : same, Blue ? t : same, x1, y1, x2, y2, OnProgress, Sender);
}

void _CastColorRange(TVLBitmap& Bitmap, TRGB Begin, TRGB End, TRGB Cast, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     const TVLProgressEvent& OnProgress, plat::TObject* Sender) {
    if (!Clip24(Bitmap, x1, y1, x2, y2)) return;
    ForRegion(Bitmap, x1, y1, x2, y2, OnProgress, Sender, [&](TRGB& p) {
        // All three channels must lie in their ranges, bounds included. A channel whose Begin is
        // above its End matches nothing, so no pixel changes.
        if (p.r >= Begin.r && p.r <= End.r && p.g >= Begin.g && p.g <= End.g && p.b >= Begin.b && p.b <= End.b)
            p = Cast;
    });
}

void _HistEqualize(TVLBitmap& Bitmap, TRGB Dark, TRGB Light, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                   const TVLProgressEvent& OnProgress, plat::TObject* Sender) {
    // A Light of 0 is treated as 1, the same replacement that make uses for its divisor.
    auto top = [](uint8_t v) { return std::max<int32_t>(v, 1); };
    if (top(Light.r) == Dark.r && top(Light.g) == Dark.g && top(Light.b) == Dark.b) return;
    // Two stretches are chained: t1 spreads dark..255 over the full range, then t2 spreads
    // 0..light. The light level therefore applies to values that t1 has already moved. With dark
    // 51 and light 204, level 153 gives 127.5, rounded to 128, and then 160.
    auto make = [](int32_t dark, int32_t light) {
        // For a dark level of 255 the width would be 0, so 1 is used to keep the division defined.
        const double w = dark == 255 ? 1 : 255 - dark;
        const double l = std::max(light, 1);
        Table t1, t2, t;
        for (int32_t c = 0; c < 256; ++c) {
            t1[size_t(c)] = RoundByte((c - dark) / w * 255);
            t2[size_t(c)] = RoundByte(c / l * 255);
        }
        for (int32_t c = 0; c < 256; ++c) t[size_t(c)] = t2[t1[size_t(c)]];
        return t;
    };
    MapRegion(Bitmap, make(Dark.r, Light.r), make(Dark.g, Light.g), make(Dark.b, Light.b), x1, y1, x2, y2, OnProgress,
              Sender);
}

// ---------------------------------------------------------------- gamma in every format

namespace {

// Calls Row(row, width) on every row of the bitmap, with row progress.
template <typename F>
void GammaRows(TVLBitmap& Bitmap, const TVLProgressEvent& OnProgress, plat::TObject* Sender, F&& Row) {
    // Hands over raw bytes and knows nothing of the format, so each Row lambda must step by its
    // own pixel size.
    const int32_t w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
    for (int32_t y = 0; y < h; ++y) {
        Row(Bitmap.GetScanLine(y), w);
        if (OnProgress) OnProgress(Sender, static_cast<int>(double(y) / h * 100));
    }
    Bitmap.FreeAllMaps();
}

}  // namespace

void _VLGammaCorrect(TVLBitmap& Bitmap, double Gamma, TVLChannels Channels, const TVLProgressEvent& OnProgress,
                     plat::TObject* Sender) {
    // A zero Gamma has no reciprocal, and an infinite or NaN one gives no usable exponent.
    if (Gamma == 0 || !std::isfinite(Gamma) || Bitmap.IsEmpty()) return;
    const bool all = Channels.Contains(vlcRed) && Channels.Contains(vlcGreen) && Channels.Contains(vlcBlue);
    const bool doR = all || Channels.Contains(vlcRed), doG = all || Channels.Contains(vlcGreen),
               doB = all || Channels.Contains(vlcBlue);
    // Grey formats have no separate channels: once any one of the three is chosen, their samples
    // get the full curve.
    if (!doR && !doG && !doB) return;
    const double exponent = 1 / Gamma;
    Table t8;
    // Levels are scaled to 0..1, raised to the exponent and scaled back, so 0 and 255 keep their
    // places. With Gamma 2 the exponent is 0.5 and level 64 becomes 128.
    for (int32_t c = 0; c < 256; ++c) t8[size_t(c)] = RoundByte(VLPower(c / 255.0, exponent) * 255);
    const Table same = Identity();
    const Table &R = doR ? t8 : same, &G = doG ? t8 : same, &B = doB ? t8 : same;
    // Kept as a lambda so that the 65536 powers are computed only for the two 16-bit formats.
    auto table16 = [&] {
        std::vector<uint16_t> t(65536);
        for (int32_t c = 0; c < 65536; ++c) {
            const double v = std::nearbyint(VLPower(c / 65535.0, exponent) * 65535);
            // Written as !(v > 0) so that a NaN also gives 0 and never reaches the cast.
            t[size_t(c)] = !(v > 0) ? 0 : (v >= 65535 ? 65535 : static_cast<uint16_t>(v));
        }
        return t;
    };
    switch (Bitmap.GetPixelFormat()) {
        case vl24RGB: MapRows(Bitmap, R, G, B, OnProgress, Sender); return;
        case vl8g:
            GammaRows(Bitmap, OnProgress, Sender, [&](uint8_t* row, int32_t w) {
                for (int32_t x = 0; x < w; ++x) row[x] = t8[row[x]];
            });
            return;
        case vl8p:
            // Only the palette changes and the indexes stay, so no row is visited and no progress
            // is reported.
            for (int32_t i = 0; i < Bitmap.GetPaletteLen(); ++i) {
                TRGB c = Bitmap.GetPalette(i);
                Bitmap.SetPalette(i, TRGB{B[c.b], G[c.g], R[c.r]});
            }
            return;
        case vl16g: {
            const std::vector<uint16_t> t = table16();
            GammaRows(Bitmap, OnProgress, Sender, [&](uint8_t* row, int32_t w) {
                for (int32_t x = 0; x < w; ++x) {
                    uint16_t v;
                    // memcpy moves each sample in and out because the row is a byte pointer with
                    // no promise of alignment.
                    std::memcpy(&v, row + 2 * size_t(x), 2);
                    v = t[v];
                    std::memcpy(row + 2 * size_t(x), &v, 2);
                }
            });
            return;
        }
        case vl48RGB: {
            const std::vector<uint16_t> t = table16();
            GammaRows(Bitmap, OnProgress, Sender, [&](uint8_t* row, int32_t w) {
                for (int32_t x = 0; x < w; ++x) {
                    TRGB48 p;
                    std::memcpy(&p, row + 6 * size_t(x), 6);
                    if (doR) p.r = t[p.r];
                    if (doG) p.g = t[p.g];
                    if (doB) p.b = t[p.b];
                    std::memcpy(row + 6 * size_t(x), &p, 6);
                }
            });
            return;
        }
        case vl32f:
            GammaRows(Bitmap, OnProgress, Sender, [&](uint8_t* row, int32_t w) {
                for (int32_t x = 0; x < w; ++x) {
                    float v;
                    std::memcpy(&v, row + 4 * size_t(x), 4);
                    // NaN is caught first because std::clamp would pass it through. Samples
                    // outside 0..1 are cut to that range, so this format loses any values beyond
                    // it.
                    const double s = std::isnan(v) ? 0.0 : std::clamp<double>(v, 0, 1);
                    v = static_cast<float>(VLPower(s, exponent));
                    std::memcpy(row + 4 * size_t(x), &v, 4);
                }
            });
            return;
        case vlCMYK:
            GammaRows(Bitmap, OnProgress, Sender, [&](uint8_t* row, int32_t w) {
                for (int32_t x = 0; x < w; ++x) {
                    TCMYK p;
                    std::memcpy(&p, row + 4 * size_t(x), 4);
                    const TRGB c = VLCMYK2RGB(p);
                    // Channels that were not chosen use the identity table but still pass through
                    // both conversions with the rest.
                    p = VLRGB2CMYK(TRGB{B[c.b], G[c.g], R[c.r]});
                    std::memcpy(row + 4 * size_t(x), &p, 4);
                }
            });
            return;
        case vlCIELab:
            GammaRows(Bitmap, OnProgress, Sender, [&](uint8_t* row, int32_t w) {
                for (int32_t x = 0; x < w; ++x) {
                    TCIELab p;
                    std::memcpy(&p, row + 3 * size_t(x), 3);
                    const TRGB c = VLCIELAB2RGB(p);
                    p = VLRGB2CIELAB(TRGB{B[c.b], G[c.g], R[c.r]});
                    std::memcpy(row + 3 * size_t(x), &p, 3);
                }
            });
            return;
        default: return;  // vl1g: 0 and 1 are fixed points of every gamma
    }
}

// ---------------------------------------------------------------- grey, merge, transparency

void _ConvertToGray(TVLBitmap& Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                    const TVLProgressEvent& OnProgress, plat::TObject* Sender) {
    if (!Clip24(Bitmap, x1, y1, x2, y2)) return;
    const int32_t wr = gRedToGrayCoef, wg = gGreenToGrayCoef, wb = gBlueToGrayCoef;
    ForRegion(Bitmap, x1, y1, x2, y2, OnProgress, Sender, [&](TRGB& p) {
        // With weights 21, 71 and 8, a pixel of red 200, green 100 and blue 50 gives 11700 / 100 =
        // 117. Limiting covers weights that add up to more than 100.
        const uint8_t g = LimitByte((int64_t(p.r) * wr + int64_t(p.g) * wg + int64_t(p.b) * wb) / 100);
        p = TRGB{g, g, g};
    });
}

void _Merge(TVLBitmap& Bitmap, TVLBitmap& Other, int32_t Percent, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
            const TVLProgressEvent& OnProgress, plat::TObject* Sender) {
    // Clip24 comes last, so the coordinates are cut only when Other is usable. They must be cut
    // before the stretch below, because Other is fitted to the clipped rectangle, not to the
    // requested one.
    if (Other.IsEmpty() || Other.GetPixelFormat() == vlnull || !Clip24(Bitmap, x1, y1, x2, y2)) return;
    // A vl24RGB copy of Other first, so that the stretch gives vl24RGB whatever Other's format.
    TVLBitmap converted;
    TVLBitmap* source = &Other;
    if (Other.GetPixelFormat() != vl24RGB) {
        converted.AssignImage(Other);
        converted.SetPixelFormat(vl24RGB);
        source = &converted;
    }
    TVLBitmap stretched(x2 - x1, y2 - y1, vl24RGB);
    _VLBmpStretchEx(*source, stretched);
    // Percent is the share of Bitmap itself: at 25, a sample of 200 mixed with 100 gives 50 + 75 =
    // 125.
    const double own = Percent / 100.0, other = (100 - double(Percent)) / 100.0;
    const double perRow = 100.0 / ((y2 - y1 - 1) + 0.5);
    for (int32_t y = y1; y < y2; ++y) {
        // The stretched row is copied out before the target row is fetched, so its pointer need
        // not outlive another GetScanLine call.
        const std::vector<uint8_t> theirs(stretched.GetScanLine(y - y1),
                                          stretched.GetScanLine(y - y1) + 3 * size_t(x2 - x1));
        uint8_t* row = Bitmap.GetScanLine(y) + 3 * size_t(x1);
        for (size_t k = 0; k < theirs.size(); ++k) row[k] = RoundByte(row[k] * own + theirs[k] * other);
        if (OnProgress) OnProgress(Sender, static_cast<int>((y - y1 + 1) * perRow));
    }
    Bitmap.FreeAllMaps();
    stretched.FreeAllMaps();
}

void _SetTransparentColors(TVLBitmap& Bitmap, TRGB MinColor, TRGB MaxColor, int32_t Alpha, int32_t x1, int32_t y1,
                           int32_t x2, int32_t y2, const TVLProgressEvent& OnProgress, plat::TObject* Sender) {
    // An alpha channel is not given one of its own, so a bitmap that is itself alpha is left
    // unchanged.
    if (Bitmap.IsEmpty() || Bitmap.IsAlpha()) return;
    TVLBitmap* alpha = Bitmap.GetAlphaChannel();
    if (!alpha) return;
    const TVLPixelFormat format = Bitmap.GetPixelFormat();
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, Bitmap.GetWidth());
    y2 = std::min(y2, Bitmap.GetHeight());
    if ((format == vl24RGB || format == vl1g) && x1 < x2 && y1 < y2) {
        // Only the low 8 bits of Alpha count, so 256 is stored as 0.
        const uint8_t value = static_cast<uint8_t>(Alpha);
        // For vl1g the colours shrink to one choice: a nonzero MinColor.r selects the set pixels,
        // zero the cleared ones, and MaxColor is not used.
        const bool wantSet = MinColor.r != 0;
        const double perRow = 100.0 / ((y2 - y1 - 1) + 0.5);
        std::vector<uint8_t> row;
        for (int32_t y = y1; y < y2; ++y) {
            // A copy of the row: the picture and its alpha channel may both be file-held.
            const uint8_t* line = Bitmap.GetScanLine(y);
            row.assign(line, line + Bitmap.GetRowLen());
            uint8_t* a = alpha->GetScanLine(y);
            for (int32_t x = x1; x < x2; ++x) {
                bool hit;
                if (format == vl24RGB) {
                    const uint8_t* p = row.data() + 3 * size_t(x);
                    hit = p[2] >= MinColor.r && p[2] <= MaxColor.r && p[1] >= MinColor.g && p[1] <= MaxColor.g &&
                          p[0] >= MinColor.b && p[0] <= MaxColor.b;
                } else {
                    hit = ((row[size_t(x) >> 3] & (0x80 >> (x & 7))) != 0) == wantSet;
                }
                // Pixels that don't match keep the alpha they had, so calls with different ranges
                // add up.
                if (hit) a[x] = value;
            }
            if (OnProgress) OnProgress(Sender, static_cast<int>((y - y1 + 1) * perRow));
        }
        Bitmap.FreeAllMaps();
        alpha->FreeAllMaps();
    }
    // Runs even when no row was visited, as it stands outside the format and rectangle test.
    alpha->SyncFull();
}

// ---------------------------------------------------------------- colour models

void _HSLvar(TVLBitmap& Bitmap, int32_t Hue, int32_t Saturation, int32_t Luminosity, int32_t x1, int32_t y1, int32_t x2,
             int32_t y2, const TVLProgressEvent& OnProgress, plat::TObject* Sender) {
    if (!Clip24(Bitmap, x1, y1, x2, y2)) return;
    // The shifts become fractions, a hue of 90 degrees being 0.25 of a turn. The sums go to
    // HSL2RGB without being limited here.
    const double dh = Hue / 360.0, ds = Saturation / 100.0, dl = Luminosity / 100.0;
    ForRegion(Bitmap, x1, y1, x2, y2, OnProgress, Sender, [&](TRGB& p) {
        double h, s, l;
        RGB2HSL(p, h, s, l);
        HSL2RGB(p, h + dh, s + ds, l + dl);
    });
}

void _HSVvar(TVLBitmap& Bitmap, int32_t Hue, int32_t Saturation, int32_t Value, int32_t x1, int32_t y1, int32_t x2,
             int32_t y2, const TVLProgressEvent& OnProgress, plat::TObject* Sender) {
    if (!Clip24(Bitmap, x1, y1, x2, y2)) return;
    // Sums in 64 bits: a hue is reduced by whole turns, the others limited, before they go back.
    const int64_t dh = Hue % 360;
    ForRegion(Bitmap, x1, y1, x2, y2, OnProgress, Sender, [&](TRGB& p) {
        int32_t h, s, v;
        RGB2HSV(p, h, s, v);
        HSV2RGB(p, static_cast<int32_t>(h + dh),
                static_cast<int32_t>(std::clamp<int64_t>(int64_t(s) + Saturation, -1, 100)),
                static_cast<int32_t>(std::clamp<int64_t>(int64_t(v) + Value, -1, 100)));
    });
}

// ---------------------------------------------------------------- whole-bitmap tone controls

void VLAdjustBrightnessContrastSaturation(TVLBitmap& Bitmap, int32_t Brightness, int32_t Contrast, int32_t Saturation,
                                          const TVLProgressEvent& OnProgress, plat::TObject* Sender) {
    if (Bitmap.GetPixelFormat() != vl24RGB || Bitmap.IsEmpty()) return;
    // Beyond +-100 the contrast curve has poles (1 / cos 0 at 300, 700 ...); 100 itself is one.
    Contrast = std::clamp(Contrast, -100, 99);
    // Contrast 0 gives a slope of 1. At 50 it is 1 / cos(45 degrees), about 1.414, so level 200
    // moves from 30 to 42.4 above the fixed point 170 and becomes 212. Negative values flatten the
    // curve, and at -100 nearly everything sits on 170.
    const double f = Contrast > 0 ? 1 / std::cos(Contrast * std::numbers::pi / 200) : std::cos(Contrast * 0.015708);
    Table C;
    for (int32_t i = 0; i < 256; ++i) C[size_t(i)] = RoundByte((i - 170) * f + 170);
    Table T;
    for (int64_t j = 0; j < 256; ++j) {
        // Brightness 256 is neutral, since (j - 1) + 1 gives back j; 128 takes level 201 to 101.
        // The result indexes C, so brightness acts before contrast, and it has to be limited to
        // the table first.
        const int64_t b = ((j - 1) * Brightness + 256) / 256;
        T[size_t(j)] = C[size_t(std::clamp<int64_t>(b, 0, 255))];
    }
    std::array<int64_t, 256> sat;
    // Saturation 256 is neutral: sat[v] is v + 1, base is -1, and the sum returns the channel
    // unchanged. At 0 the table is all zeros and each channel becomes the mean.
    for (int64_t v = 0; v < 256; ++v) sat[size_t(v)] = ((v + 1) * Saturation) >> 8;
    ForRows(Bitmap, OnProgress, Sender, [&](TRGB& p) {
        const int32_t m = (p.r + p.g + p.b) / 3;
        // Each channel keeps a scaled distance from the mean. At Saturation 128 a pixel of 200,
        // 100, 60 has m = 120 and base = 120 - 60 = 60, so red becomes 60 + 100 = 160, halfway to
        // the mean. T then applies brightness and contrast to that value.
        const int64_t base = m - sat[size_t(m)];
        p.r = T[size_t(std::clamp<int64_t>(base + sat[p.r], 0, 255))];
        p.g = T[size_t(std::clamp<int64_t>(base + sat[p.g], 0, 255))];
        p.b = T[size_t(std::clamp<int64_t>(base + sat[p.b], 0, 255))];
    });
}

void _Contrast3(TVLBitmap& Bitmap, int32_t Contrast, int32_t Pivot, bool Red, bool Green, bool Blue,
                const TVLProgressEvent& OnProgress, plat::TObject* Sender) {
    if (Contrast == 0 || Bitmap.GetPixelFormat() != vl24RGB || Bitmap.IsEmpty()) return;
    // The limit keeps the divisor in the negative branch between 1.04 and 11.2, so the slope stays
    // positive and finite.
    Contrast = std::clamp(Contrast, -255, 255);
    const double P = std::clamp(Pivot, -100, 100) + 100;
    // Contrast 50 gives a slope of 2: with Pivot 0, P is 100 and level 130 becomes 160. Contrast
    // -100 gives 1 / 5, which takes level 200 to 120.
    const double f = Contrast > 0 ? Contrast / 50.0 + 1 : 1 / (5 - (Contrast + 100) / 25.0);
    Table t;
    for (int32_t c = 0; c < 256; ++c) t[size_t(c)] = VLTruncByte((c - P) * f + P);
    const Table same = Identity();
    MapRows(Bitmap, Red ? t : same, Green ? t : same, Blue ? t : same, OnProgress, Sender);
}

void _Intensity(TVLBitmap& Bitmap, int32_t Low, int32_t High, int32_t Amount, bool ByMean, bool Red, bool Green,
                bool Blue, const TVLProgressEvent& OnProgress, plat::TObject* Sender) {
    if (Bitmap.GetPixelFormat() != vl24RGB || Bitmap.IsEmpty()) return;
    // The band must span at least two levels; otherwise k could equal Low and the step would
    // divide by zero.
    if (Low == 255 || High == 0 || Low >= High || Amount == 0 || int64_t(High) - Low < 2) return;
    // The change forms a triangle over Low..High with its top at the middle level k. For Low 100,
    // High 200 and Amount 50, k is 150 and step is 1.
    const double k = std::trunc(Low + (double(High) - Low) / 2);
    const double step = Amount / (k - Low);
    // T holds the new level and O only the offset added to it. Outside the band T stays the
    // identity and O stays 0.
    std::array<int64_t, 256> O{}, T{};
    for (int32_t v = 0; v < 256; ++v) T[size_t(v)] = v;
    double r = 0;
    auto put = [&](int64_t v) {
        if (v < 0 || v > 255) return;  // outside the levels: counts for the triangle only
        T[size_t(v)] = TruncWide(v + r);
        O[size_t(v)] = TruncWide(r);
    };
    const int64_t kk = static_cast<int64_t>(k);
    if (int64_t(High) - Low <= (int64_t(1) << 20)) {
        // The running value is summed step by step, as its rounding is part of the result.
        for (int64_t v = Low; v <= kk; ++v) {
            r += step;
            put(v);
        }
        for (int64_t v = kk + 1; v <= High; ++v) {
            r -= step;
            put(v);
        }
    } else {
        // A band of millions of levels: only 0..255 are visited, the running value computed.
        const double peak = double(kk - Low + 1) * step;
        // This uses the same formula as the loops above: v - Low + 1 steps up to kk, then one step
        // down for each level past it.
        for (int64_t v = 0; v < 256; ++v) {
            if (v < Low || v > High) continue;
            r = v <= kk ? double(v - Low + 1) * step : peak - double(v - kk) * step;
            put(v);
        }
    }
    Table map;
    for (int32_t v = 0; v < 256; ++v) {
        const int64_t t = Amount < 0 ? std::max<int64_t>(T[size_t(v)], 0) : std::min<int64_t>(T[size_t(v)], 255);
        map[size_t(v)] = LimitByte(t);
    }
    // Here each channel is looked up by its own level, so a pixel of 180, 150, 120 in the example
    // becomes 201, 201, 141 and its hue may shift.
    if (!ByMean) {
        const Table same = Identity();
        MapRows(Bitmap, Red ? map : same, Green ? map : same, Blue ? map : same, OnProgress, Sender);
        return;
    }
    ForRows(Bitmap, OnProgress, Sender, [&](TRGB& p) {
        // One offset, taken at the pixel's mean before any channel changes, goes to all chosen
        // channels. The same pixel has mean 150 and offset 51 and becomes 231, 201, 171, keeping
        // the distances between channels unless a limit is reached.
        const int64_t o = O[size_t((p.r + p.g + p.b) / 3)];
        if (Red) p.r = LimitByte(p.r + o);
        if (Green) p.g = LimitByte(p.g + o);
        if (Blue) p.b = LimitByte(p.b + o);
    });
}

}  // namespace velbrin
