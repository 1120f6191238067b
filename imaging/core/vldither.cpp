/*
 * Reduces bitmaps to palette colours or to black and white, and gathers the grey and colour
 * figures those reductions need. The statistics, the threshold conversion and the two-colour
 * detection decode rows through two readers, which fix format, width and palette when built. The
 * quantising, ordered and error-diffusion routines work directly on vl24RGB bytes and return at
 * once for other formats. Black-and-white results are built in a separate vl1g bitmap; an in-place
 * conversion assigns it to the source only at the end, so an abort loses nothing. Pointers from
 * GetScanLine are used only until FreeAllMaps is called on their bitmap.
 */
#include "imaging/core/vldither.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "imaging/core/colorspace.h"
#include "imaging/core/hash1.h"
#include "imaging/core/vlbitdepth.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlbytes.h"
#include "imaging/core/vlcolorhelpers.h"
#include "imaging/core/vlquantizer.h"

namespace velbrin {

namespace {

// Grey level of three 8-bit or wider channel values, in 64 bits.
int64_t Gray64(int64_t R, int64_t G, int64_t B) {
    // The weights are applied before the single division by 100, so the fraction is dropped only
    // once, at the end.
    return (R * gRedToGrayCoef + G * gGreenToGrayCoef + B * gBlueToGrayCoef) / 100;
}

// A vl32f sample as 0..255; values outside 0..1 (and NaN) are limited first.
uint8_t FloatTo8(const uint8_t* P) {
    float v;
    std::memcpy(&v, P, sizeof v);
    // The test is negated so that NaN, for which every comparison is false, also ends here as 0.
    // In between, the product is truncated: 0.5 gives 127.5 and so 127.
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 255;
    return static_cast<uint8_t>(std::trunc(double(v) * 255.0));
}

TRGB CMYKAt(const uint8_t* P) { return VLCMYK2RGB(TCMYK{P[0], P[1], P[2], P[3]}); }
TRGB LabAt(const uint8_t* P) {
    // The second and third bytes hold signed values, so they are reinterpreted before the
    // conversion: 0xFF is -1, not 255.
    return VLCIELAB2RGB(TCIELab{P[0], static_cast<int8_t>(P[1]), static_cast<int8_t>(P[2])});
}

// The palette of a vl8p bitmap as 256 entries (entries outside its palette read as black).
std::vector<TRGB> PaletteOf(TVLBitmap& Bitmap) {
    std::vector<TRGB> p(256);
    for (int32_t i = 0; i < 256; ++i) p[size_t(i)] = Bitmap.GetPalette(i);
    return p;
}

// Reads the grey level (0..255) of every pixel of a row. For vl1g the levels are 0 and 255.
class TGrayReader {
public:
    explicit TGrayReader(TVLBitmap& Bitmap) : FFormat(Bitmap.GetPixelFormat()), FWidth(Bitmap.GetWidth()) {
        // The palette is turned into greys once, so a vl8p pixel costs one table lookup. Later
        // changes to the bitmap's palette or format do not reach a reader that already exists.
        if (FFormat == vl8p)
            for (const TRGB& c : PaletteOf(Bitmap)) FPaletteGray.push_back(static_cast<uint8_t>(_RGBToGray(c)));
    }

    void Read(const uint8_t* Row, uint8_t* Out) const {
        for (int32_t x = 0; x < FWidth; ++x) Out[x] = At(Row, x);
    }

private:
    uint8_t At(const uint8_t* Row, int32_t x) const {
        switch (FFormat) {
            case vl1g: return _GetPixelbw(Row, x) ? 255 : 0;
            case vl8p: return FPaletteGray[Row[x]];
            case vl8g: return Row[x];
            // Samples are little-endian, so the second byte is the high one: 0x1234 is stored as
            // 34 12 and reads as 0x12.
            case vl16g: return Row[2 * x + 1];
            case vl24RGB: {
                const uint8_t* p = Row + ptrdiff_t{3} * x;
                // vl24RGB bytes lie in the order blue, green, red, hence p[2] goes in as red.
                return static_cast<uint8_t>(Gray64(p[2], p[1], p[0]));
            }
            case vl32f: return FloatTo8(Row + ptrdiff_t{4} * x);
            case vlCMYK: return static_cast<uint8_t>(_RGBToGray(CMYKAt(Row + ptrdiff_t{4} * x)));
            case vl48RGB: {
                const uint8_t* p = Row + ptrdiff_t{6} * x;
                // Here red comes first, the reverse of vl24RGB. Each sample is cut to its high
                // byte before weighting, so the result stays on the 8-bit scale.
                return static_cast<uint8_t>(Gray64(VLGetLE16(p) >> 8, VLGetLE16(p + 2) >> 8, VLGetLE16(p + 4) >> 8));
            }
            case vlCIELab: return static_cast<uint8_t>(_RGBToGray(LabAt(Row + ptrdiff_t{3} * x)));
            case vlnull: break;
        }
        return 0;
    }

    TVLPixelFormat FFormat;
    int32_t FWidth;
    std::vector<uint8_t> FPaletteGray;
};

// Reads every pixel of a row as a TRGB: 1-bit white or black, vl8p its palette colour, greys in
// all three channels (16-bit samples and vl48RGB by their high bytes, vl32f limited to 0..1),
// vlCMYK and vlCIELab converted.
class TRGBReader {
public:
    explicit TRGBReader(TVLBitmap& Bitmap) : FFormat(Bitmap.GetPixelFormat()), FWidth(Bitmap.GetWidth()) {
        // Only vl8p fills the table; for other formats it stays empty and is not consulted.
        if (FFormat == vl8p) FPalette = PaletteOf(Bitmap);
    }

    void Read(const uint8_t* Row, TRGB* Out) const {
        for (int32_t x = 0; x < FWidth; ++x) Out[x] = At(Row, x);
    }

private:
    static TRGB Gray(uint8_t v) { return TRGB{v, v, v}; }

    TRGB At(const uint8_t* Row, int32_t x) const {
        switch (FFormat) {
            case vl1g: return Gray(_GetPixelbw(Row, x) ? 255 : 0);
            case vl8p: return FPalette[Row[x]];
            case vl8g: return Gray(Row[x]);
            case vl16g: return Gray(Row[2 * x + 1]);
            case vl24RGB: return TRGB{Row[ptrdiff_t{3} * x], Row[3 * x + 1], Row[3 * x + 2]};
            case vl32f: return Gray(FloatTo8(Row + ptrdiff_t{4} * x));
            case vlCMYK: return CMYKAt(Row + ptrdiff_t{4} * x);
            case vl48RGB: {
                const uint8_t* p = Row + ptrdiff_t{6} * x;
                // TRGB is filled blue first, so the red-first samples of vl48RGB are taken from
                // the back.
                return TRGB{static_cast<uint8_t>(VLGetLE16(p + 4) >> 8), static_cast<uint8_t>(VLGetLE16(p + 2) >> 8),
                            static_cast<uint8_t>(VLGetLE16(p) >> 8)};
            }
            case vlCIELab: return LabAt(Row + ptrdiff_t{3} * x);
            case vlnull: break;
        }
        return TRGB{0, 0, 0};
    }

    TVLPixelFormat FFormat;
    int32_t FWidth;
    std::vector<TRGB> FPalette;
};

bool IsEmptyImage(TVLBitmap& Bitmap) { return Bitmap.GetWidth() <= 0 || Bitmap.GetHeight() <= 0; }

void StartProgress(TProgressRec& Progress, int32_t Height) {
    Progress.StepsDone = 0;
    // The extra half row keeps the last report under 100: with 200 rows it is 200 * 100 / 200.5 =
    // 99.75, reported as 99.
    Progress.PercentPerStep = 100.0 / (Height + 0.5);
}

void ReportRow(TProgressRec& Progress) {
    ++Progress.StepsDone;
    if (Progress.ProgressEvent)
        Progress.ProgressEvent(Progress.Sender,
                               static_cast<int>(std::trunc(Progress.StepsDone * Progress.PercentPerStep)));
}

// Maximum-entropy threshold of a grey histogram of Count pixels: the split t (1..255) with the
// largest sum of the two classes' entropies, the first one among equals. A picture of one grey
// level has no split; it gets the middle level 128.
int32_t MaxEntropyThreshold(const std::array<uint32_t, 256>& H, int64_t Count) {
    const double n = static_cast<double>(Count);
    // Entropy of the whole histogram. Empty levels are skipped because log(0) would spoil the sum.
    double total = 0;
    for (uint32_t h : H)
        if (h) {
            const double p = h / n;
            total -= p * std::log(p);
        }
    int64_t below = 0;  // pixels under t, counted exactly so that P < 1 is decided exactly
    double entropyBelow = 0;
    double best = -std::numeric_limits<double>::infinity();
    int32_t threshold = 128;
    // Level t - 1 joins the lower class before t is scored, so the classes are 0 .. t - 1 and t ..
    // 255, matching the Gray >= Threshold test of ThresholdRow.
    for (int32_t t = 1; t <= 255; ++t) {
        const uint32_t h = H[size_t(t - 1)];
        if (h) {
            const double p = h / n;
            below += h;
            entropyBelow -= p * std::log(p);
        }
        // With one class empty, P would be 0 or 1 and the score would divide by zero. A picture of
        // one level is skipped at every t and keeps the initial 128.
        if (below == 0 || below == Count) continue;
        const double P = below / n;
        // Normalising a class to its own weight P turns its entropy into entropyBelow / P +
        // log(P); the upper class does the same with 1 - P, and the two logs merge into log(P - P
        // * P). Half the pixels at 10 and half at 200 score log(0.25) + 0.693 + 0.693 = 0 for each
        // t from 11 to 200.
        const double score = std::log(P - P * P) + entropyBelow / P + (total - entropyBelow) / (1 - P);
        // The strict comparison keeps the first of equal scores, so that example yields 11.
        if (score > best) {
            best = score;
            threshold = t;
        }
    }
    return threshold;
}

// Writes the vl1g row of Width pixels: set where Gray >= Threshold.
void ThresholdRow(const uint8_t* Gray, int32_t Width, int32_t Threshold, uint8_t* Dest) {
    // Only white bits are set below, so the row must start cleared; this also leaves the padding
    // bits at 0. The leftmost pixel is the top bit: x = 10 sets 0x20 in byte 1.
    std::memset(Dest, 0, size_t((Width + 7) / 8));
    for (int32_t x = 0; x < Width; ++x)
        if (Gray[x] >= Threshold) Dest[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
}

}  // namespace

// ---------------------------------------------------------------- palettes

void _ConvertToEx(TVLBitmap& Bitmap, int32_t NColors, std::span<TRGB> Palette, const TVLProgressEvent& OnProgress,
                  plat::TObject* Sender) {
    if (Bitmap.GetPixelFormat() != vl24RGB || IsEmptyImage(Bitmap) || NColors < 1) return;
    const int32_t w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
    std::vector<TRGB> own;
    std::span<TRGB> pal = Palette;
    // A palette too short for NColors cannot serve as the working table, so a private one takes
    // its place. With NColors 16 and room for 4, all 16 colours are used for the pixels and the
    // first 4 are copied back at the end.
    if (Palette.size() < size_t(NColors)) {
        own.assign(size_t(NColors), TRGB{0, 0, 0});
        pal = own;
    }
    {
        // The quantiser works on the same bitmap whose pixels are overwritten below. The inner
        // block ends its life before the maps are freed.
        TVLQuantizer q(Bitmap, pal, NColors, -1, 0);
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* row = Bitmap.GetScanLine(y);
            for (int32_t x = 0; x < w; ++x) {
                uint8_t* p = row + ptrdiff_t{3} * x;
                const TRGB c{p[0], p[1], p[2]};
                int32_t i = q.GetRGBIndex(c);
                // A colour the quantiser has no index for takes the nearest palette colour.
                if (i < 0 || i >= NColors) i = _GetSimilColor(pal, NColors, c);
                // The pixel is replaced by the palette entry itself, so the bitmap stays vl24RGB
                // and holds no indices.
                const TRGB& n = pal[size_t(i)];
                p[0] = n.b;
                p[1] = n.g;
                p[2] = n.r;
            }
            if (OnProgress) OnProgress(Sender, static_cast<int>(std::trunc((y + 1) * 100.0 / (h + 0.5))));
        }
    }
    Bitmap.FreeAllMaps();
    if (!own.empty() && !Palette.empty())
        std::copy(own.begin(), own.begin() + std::ptrdiff_t(Palette.size()), Palette.begin());
}

void _CalcImagePalette(TVLBitmap& Bitmap, std::span<TRGB> Palette, int32_t NColors) {
    if (Bitmap.GetPixelFormat() != vl24RGB || NColors < 1 || Palette.size() < size_t(NColors)) return;
    // The object is needed only for its effect on the palette span; constructing and destroying it
    // is the whole calculation.
    TVLQuantizer q(Bitmap, Palette.first(size_t(NColors)), NColors, -1, 0);
}

// ---------------------------------------------------------------- black and white

void _ConvertToBWOrdered(TVLBitmap& Bitmap, TProgressRec& Progress) {
    if (Bitmap.GetPixelFormat() != vl24RGB || IsEmptyImage(Bitmap)) return;
    const int32_t w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
    StartProgress(Progress, h);
    TVLBitmap bw(w, h, vl1g);
    for (int32_t y = 0; y < h; ++y) {
        if (Progress.Aborted()) break;
        const uint8_t* src = Bitmap.GetScanLine(y);
        uint8_t* dst = bw.GetScanLine(y);
        std::memset(dst, 0, size_t((w + 7) / 8));
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t* p = src + ptrdiff_t{3} * x;
            // Near-white pixels are white at every matrix position.
            const int32_t t = (p[0] >= 251 && p[1] >= 251 && p[2] >= 251)
                                  ? 64
                                  : static_cast<int32_t>(uint32_t(Gray64(p[2], p[1], p[0])) >> 2);
            if (t > BWORDERPATTERN[size_t(x & 7)][size_t(y & 7)]) dst[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        }
        ReportRow(Progress);
    }
    bw.FreeAllMaps();
    Bitmap.FreeAllMaps();
    // Asked again after the loop, so an abort raised during the last row's report also keeps the
    // bitmap as it was.
    if (Progress.Aborted()) return;
    Bitmap.AssignImage(bw);
}

void _ConvertToBWThreshold(TVLBitmap& Bitmap, int32_t Threshold, TProgressRec& Progress) {
    if (Bitmap.GetPixelFormat() != vl24RGB || IsEmptyImage(Bitmap)) return;
    TVLBitmap bw(Bitmap.GetWidth(), Bitmap.GetHeight(), vl1g);
    // The conversion goes into a bitmap of its own, because an aborted run leaves its target only
    // partly filled.
    _ConvertToBWThresholdEx(Bitmap, bw, Threshold, Progress);
    if (Progress.Aborted()) return;
    Bitmap.AssignImage(bw);
}

void _ConvertToBWThresholdEx(TVLBitmap& Source, TVLBitmap& Dest, int32_t Threshold, TProgressRec& Progress) {
    if (IsEmptyImage(Source) || Source.GetPixelFormat() == vlnull) return;
    const int32_t w = Source.GetWidth(), h = Source.GetHeight();
    // Allocating Dest as vl1g would destroy the pixels still to be read when both are one bitmap,
    // so the work goes through a temporary and is assigned only if it was not aborted.
    if (&Source == &Dest) {
        TVLBitmap bw(w, h, vl1g);
        _ConvertToBWThresholdEx(Source, bw, Threshold, Progress);
        if (!Progress.Aborted()) Dest.AssignImage(bw);
        return;
    }
    if (Dest.GetPixelFormat() != vl1g || Dest.GetWidth() != w || Dest.GetHeight() != h) Dest.Allocate(w, h, vl1g);
    const TVLPixelFormat format = Source.GetPixelFormat();
    // A vl1g source is copied bit for bit: the threshold plays no part and no progress is
    // reported.
    if (format == vl1g) {
        for (int32_t y = 0; y < h; ++y) std::memcpy(Dest.GetScanLine(y), Source.GetScanLine(y), size_t((w + 7) / 8));
        Dest.FreeAllMaps();
        Source.FreeAllMaps();
        return;
    }
    StartProgress(Progress, h);
    // The automatic thresholds are worked out before any row is fetched, since both statistics
    // routines free the source's maps when they finish. Other values are used as given: 0 or less
    // makes everything white, above 255 everything black.
    if (Threshold == -1) {
        int32_t r, g, b;
        _GetMediaContrastRGB(Source, r, g, b);
        Threshold = static_cast<int32_t>(Gray64(r, g, b));
        // vl16g means are on the 16-bit scale; the pixels are compared by their high bytes.
        if (format == vl16g) Threshold >>= 8;
    } else if (Threshold == -2) {
        std::array<uint32_t, 256> hist;
        CalcGrayHistogram(Source, hist);
        Threshold = MaxEntropyThreshold(hist, int64_t(w) * h);
    }
    const TGrayReader reader(Source);
    std::vector<uint8_t> gray(static_cast<size_t>(w));
    for (int32_t y = 0; y < h; ++y) {
        // An abort leaves the remaining rows of Dest unconverted; the callers that work in place
        // check for it before assigning.
        if (Progress.Aborted()) break;
        reader.Read(Source.GetScanLine(y), gray.data());
        ThresholdRow(gray.data(), w, Threshold, Dest.GetScanLine(y));
        ReportRow(Progress);
    }
    Dest.FreeAllMaps();
    Source.FreeAllMaps();
}

void _VLfsdither(TVLBitmap& Bitmap, const TVLProgressEvent& OnProgress, plat::TObject* Sender) {
    if (Bitmap.GetPixelFormat() != vl24RGB || IsEmptyImage(Bitmap)) return;
    const int32_t w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
    TVLBitmap bw(w, h, vl1g);
    // error holds what the current row has received, next what it passes to the row below. Both
    // are indexed by column, so they fit either direction of travel.
    std::vector<double> error(size_t(w), 0.0), next(size_t(w), 0.0);
    int32_t d = 1;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* src = Bitmap.GetScanLine(y);
        uint8_t* dst = bw.GetScanLine(y);
        std::memset(dst, 0, size_t((w + 7) / 8));
        std::fill(next.begin(), next.end(), 0.0);
        for (int32_t i = 0; i < w; ++i) {
            // d is +1 or -1 and flips after each row; i counts steps while c is the actual column,
            // running from the right edge when d is negative.
            const int32_t c = d > 0 ? i : w - 1 - i;
            const uint8_t* p = src + ptrdiff_t{3} * c;
            const double v = double(Gray64(p[2], p[1], p[0])) + error[size_t(c)];
            // Anything from 127.5 up becomes white. v may lie outside 0..255 because of the
            // carried error.
            const double out = std::floor(v + 0.5) >= 128 ? 255 : 0;
            if (out != 0) dst[c >> 3] |= static_cast<uint8_t>(0x80 >> (c & 7));
            // The shares are 7/16 ahead, 5/16 below, 3/16 below behind and 1/16 below ahead. Grey
            // 100 with no carried error turns black with e = 100 and passes on 43.75, 31.25, 18.75
            // and 6.25; a following pixel of 100 then reaches 143.75 and turns white.
            const double e = v - out;
            next[size_t(c)] += 5 * e / 16;
            const int32_t ahead = c + d, behind = c - d;
            // Shares that would fall outside the row are dropped, not handed to other pixels.
            if (ahead >= 0 && ahead < w) {
                error[size_t(ahead)] += 7 * e / 16;
                next[size_t(ahead)] += e / 16;
            }
            if (behind >= 0 && behind < w) next[size_t(behind)] += 3 * e / 16;
        }
        d = -d;
        // The collected errors become those of the coming row; the old array is cleared at the top
        // of the loop before it is reused.
        std::swap(error, next);
        // Counts the rows before this one, so four rows report 0, 25, 50 and 75.
        if (OnProgress) OnProgress(Sender, static_cast<int>(int64_t(y) * 100 / h));
    }
    bw.FreeAllMaps();
    Bitmap.FreeAllMaps();
    Bitmap.AssignImage(bw);
}

// ---------------------------------------------------------------- statistics

void CalcGrayHistogram(TVLBitmap& Bitmap, std::array<uint32_t, 256>& Histogram) {
    Histogram.fill(0);
    if (IsEmptyImage(Bitmap) || Bitmap.GetPixelFormat() == vlnull) return;
    const int32_t w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
    const bool bits = Bitmap.GetPixelFormat() == vl1g;
    const TGrayReader reader(Bitmap);
    std::vector<uint8_t> gray(static_cast<size_t>(w));
    for (int32_t y = 0; y < h; ++y) {
        reader.Read(Bitmap.GetScanLine(y), gray.data());
        // The reader gives 0 and 255 for vl1g, so white is folded to index 1 here.
        for (uint8_t g : gray) ++Histogram[bits ? (g ? 1 : 0) : g];
    }
    Bitmap.FreeAllMaps();
}

void _GetMediaContrastRGB(TVLBitmap& Bitmap, int32_t& Red, int32_t& Green, int32_t& Blue) {
    Red = Green = Blue = 0;
    const TVLPixelFormat format = Bitmap.GetPixelFormat();
    if (IsEmptyImage(Bitmap) || format == vlnull) return;
    const int32_t w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
    const TRGBReader reader(Bitmap);
    std::vector<TRGB> rgb(static_cast<size_t>(w));
    int64_t sr = 0, sg = 0, sb = 0;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = Bitmap.GetScanLine(y);
        int64_t rr = 0, rg = 0, rb = 0;
        // Read at full 16-bit precision, unlike the reader, which would keep only the high bytes.
        // The three channels share one sum.
        if (format == vl16g) {
            for (int32_t x = 0; x < w; ++x) rr += VLGetLE16(row + ptrdiff_t{2} * x);
            rg = rb = rr;
        } else {
            reader.Read(row, rgb.data());
            for (const TRGB& c : rgb) {
                rr += c.r;
                rg += c.g;
                rb += c.b;
            }
        }
        // Both divisions truncate, so the result can fall below the exact mean: rows 1, 2 and 2, 3
        // give 1 and 2, then 3 / 2 = 1, although the exact mean is 2.
        sr += rr / w;
        sg += rg / w;
        sb += rb / w;
    }
    Bitmap.FreeAllMaps();
    Red = static_cast<int32_t>(sr / h);
    Green = static_cast<int32_t>(sg / h);
    Blue = static_cast<int32_t>(sb / h);
}

// ---------------------------------------------------------------- two colours

std::unique_ptr<TVLBitmap> _ConvertTo1bitEx(TVLBitmap& Bitmap, TRGB& Color0, TRGB& Color1) {
    if (IsEmptyImage(Bitmap) || Bitmap.GetPixelFormat() == vlnull) return nullptr;
    const int32_t w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
    auto result = std::make_unique<TVLBitmap>(w, h, vl1g);
    THash1 colors(13);
    const TRGBReader reader(Bitmap);
    std::vector<TRGB> rgb(static_cast<size_t>(w));
    // A third colour settles the answer, so no further rows are read once it has been counted.
    for (int32_t y = 0; y < h && colors.KeyCount() <= 2; ++y) {
        reader.Read(Bitmap.GetScanLine(y), rgb.data());
        uint8_t* dst = result->GetScanLine(y);
        std::memset(dst, 0, size_t((w + 7) / 8));
        for (int32_t x = 0; x < w; ++x) {
            const TRGB& c = rgb[size_t(x)];
            // The key packs the channels without overlap: r 1, g 2, b 3 gives 66051. The first
            // pixel always sets Color0 before the comparison below uses it. The colours are
            // written as they are found, so they may have changed even when nullptr is returned.
            if (colors.Insert(c.r * 65536 + c.g * 256 + c.b)) {
                if (colors.KeyCount() == 1)
                    Color0 = c;
                else
                    Color1 = c;
            }
            if (!(c == Color0)) dst[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        }
    }
    Bitmap.FreeAllMaps();
    result->FreeAllMaps();
    if (colors.KeyCount() != 2) return nullptr;
    auto level = [](const TRGB& c) {
        return std::nearbyint(double(c.r * gRedToGrayCoef + c.g * gGreenToGrayCoef + c.b * gBlueToGrayCoef) / 100);
    };
    // Bits were assigned in order of appearance. If the first colour met is the lighter one, as
    // with a white top-left pixel on a black and white page, bits and colours are exchanged
    // together. Equal rounded levels keep the order of appearance.
    if (level(Color1) < level(Color0)) {
        _Negative1BitEx(*result);
        std::swap(Color0, Color1);
    }
    return result;
}

}  // namespace velbrin
