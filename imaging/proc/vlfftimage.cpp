/*
 * Turns a 24-bit picture into its two-dimensional frequency spectrum, lets parts of it be zeroed,
 * and renders either the spectrum or the picture it stands for. BuildFT comes first: it pads the
 * picture to a power-of-two square and fills one plane per colour, or one grey plane. The cutting
 * methods edit those planes in place, and BuildBitmap transforms them back and crops the padding.
 * A plane row holds N real parts, then N imaginary parts. The transforms share one set of tables,
 * which must match the plane's side, so it is rebuilt when the size differs.
 */
#include "imaging/proc/vlfftimage.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmath.h"

namespace velbrin {

// ---------------------------------------------------------------- tables and transforms

void TVLFtImage::BuildTables(int32_t N) {
    // N must be a power of two: the bit count is a rounded logarithm, and the transforms halve N
    // down to 1.
    FTableSize = N;
    FTableBits = static_cast<int32_t>(std::lround(std::log(double(N)) / std::log(2.0)));
    // Both directions scale by 1 / sqrt(N) along each axis, so a forward and an inverse transform
    // together restore the original level.
    FScale = 1.0 / std::sqrt(double(N));
    FPower.resize(size_t(FTableBits) + 1);
    for (int32_t i = 0; i <= FTableBits; ++i) FPower[size_t(i)] = static_cast<int32_t>(std::lround(std::pow(2.0, i)));
    FSine.resize(size_t(N));
    for (int32_t i = 0; i < N; ++i) FSine[size_t(i)] = std::sin(i * 2 * std::numbers::pi / N);
    // Mirrors the low FTableBits bits of i: for N = 8, i = 3 has bits 0 and 1 set, which add 4 and
    // 2, so entry 3 is 6.
    FBitReversal.assign(size_t(N), 0);
    for (int32_t i = 0; i < N; ++i)
        for (int32_t b = 0; b < FTableBits; ++b)
            if (i & (1 << b)) FBitReversal[size_t(i)] |= N >> (b + 1);
}

namespace {

// Butterflies of n pairs of elements (Ar[i] + i Ai[i], Br[i] + i Bi[i]): a becomes a + w b and b
// becomes a - w b, with w = c + i d, in single precision. n is Count, or Runtime when Count is 0.
template <int32_t Count>
inline void ButterflyRows(float* __restrict Ar, float* __restrict Ai, float* __restrict Br, float* __restrict Bi,
                          float c, float d, int32_t Runtime) {
    const int32_t n = Count > 0 ? Count : Runtime;
    for (int32_t i = 0; i < n; ++i) {
        // The products and the old a are taken before anything is stored, as the results overwrite
        // their inputs. The __restrict pointers require that the four ranges do not overlap.
        const float wr = Br[i] * c - Bi[i] * d, wi = Br[i] * d + Bi[i] * c;
        const float ur = Ar[i], ui = Ai[i];
        Ar[i] = ur + wr;
        Ai[i] = ui + wi;
        Br[i] = ur - wr;
        Bi[i] = ui - wi;
    }
}

}  // namespace

// In-place radix-2 transform of FTableSize elements; Sign is the sign of the exponent, -1 forward
// and +1 back. The butterflies take natural order and leave the result in bit-reversed order,
// which the swaps after them put right.
void TVLFtImage::Transform1D(float* Re, float* Im, float Sign) {
    const int32_t N = FTableSize;
    if (N <= 1) return;
    // Butterflies, depth by depth; the segments of one depth are independent of each other.
    for (int32_t depth = 1; depth <= FTableBits; ++depth) {
        const int32_t half = N >> depth;
        for (int32_t start = 0; start < N; start += 2 * half) {
            // For N = 2 the table has no quarter-period entry: N / 4 is 0, and the cosine would be
            // read as sin 0 = 0.
            float c = 1, d = 0;  // length 2: the twiddle factor 1
            if (N > 2) {
                // The cosine is the sine a quarter period further on. For N = 8 at depth 2, the
                // segment at start 4 has index 2, so t = 2, c is about 0 and d is Sign.
                const int32_t t = FBitReversal[size_t(start / half)];
                c = static_cast<float>(FSine[size_t((t + N / 4) % N)]);
                d = Sign * static_cast<float>(FSine[size_t(t)]);
            }
            ButterflyRows<0>(Re + start, Im + start, Re + start + half, Im + start + half, c, d, half);
        }
    }
    for (int32_t i = 0; i < N; ++i) {
        const int32_t j = FBitReversal[size_t(i)];
        // Bit reversal is its own inverse, so swapping at both i and j would undo the exchange;
        // the test does it once per pair.
        if (i > j) {
            std::swap(Re[i], Re[j]);
            std::swap(Im[i], Im[j]);
        }
    }
    const float scale = static_cast<float>(FScale);
    for (int32_t i = 0; i < N; ++i) {
        Re[i] *= scale;
        Im[i] *= scale;
    }
}

// Transforms columns First to First + Count - 1 and leaves the others alone. Running along the
// rows of a band reads neighbouring memory, where a single column would jump a whole row for each
// element.
void TVLFtImage::TransformColumns(TPlane& Plane, int32_t First, int32_t Count, float Sign) {
    const int32_t N = Plane.Side;
    if (N <= 1) return;
    // The same butterflies as Transform1D, each applied to the Count columns at once: the twiddle
    // factor of a butterfly depends on the rows only.
    for (int32_t depth = 1; depth <= FTableBits; ++depth) {
        const int32_t half = N >> depth;
        for (int32_t start = 0; start < N; start += 2 * half) {
            float c = 1, d = 0;
            if (N > 2) {
                const int32_t t = FBitReversal[size_t(start / half)];
                c = static_cast<float>(FSine[size_t((t + N / 4) % N)]);
                d = Sign * static_cast<float>(FSine[size_t(t)]);
            }
            for (int32_t k = start; k < start + half; ++k) {
                float* a = Plane.Row(k) + First;
                float* b = Plane.Row(k + half) + First;
                if (Count == kColumnBand)
                    ButterflyRows<kColumnBand>(a, a + N, b, b + N, c, d, 0);
                else
                    ButterflyRows<0>(a, a + N, b, b + N, c, d, Count);
            }
        }
    }
    for (int32_t i = 0; i < N; ++i) {
        const int32_t j = FBitReversal[size_t(i)];
        if (i > j) {
            std::swap_ranges(Plane.Row(i) + First, Plane.Row(i) + First + Count, Plane.Row(j) + First);
            std::swap_ranges(Plane.Row(i) + N + First, Plane.Row(i) + N + First + Count, Plane.Row(j) + N + First);
        }
    }
    const float scale = static_cast<float>(FScale);
    for (int32_t r = 0; r < N; ++r) {
        float* row = Plane.Row(r);
        for (int32_t i = First; i < First + Count; ++i) {
            row[i] *= scale;
            row[N + i] *= scale;
        }
    }
}

void TVLFtImage::Transform2D(TPlane& Plane, TProgress& Progress, float Sign) {
    const int32_t N = Plane.Side;
    // PlaneIndex counts the planes already done, so the percentage runs on across them: with 3
    // planes of side 256, column 64 of the second gives 33.3 + 8.3, reported as 41. The row pass
    // reports nothing.
    const double factor = 100.0 / (double(Progress.Total) * N);
    for (int32_t r = 0; r < N; ++r) Transform1D(Plane.Row(r), Plane.Row(r) + N, Sign);
    // Columns a band at a time, every butterfly running along the rows of the band.
    for (int32_t j0 = 0; j0 < N; j0 += kColumnBand) {
        const int32_t band = std::min(kColumnBand, N - j0);
        TransformColumns(Plane, j0, band, Sign);
        if (OnProgress)
            for (int32_t j = j0; j < j0 + band; ++j)
                OnProgress(this, static_cast<int>(factor * j + factor * Progress.PlaneIndex * N));
    }
    ++Progress.PlaneIndex;
}

// ---------------------------------------------------------------- building and rendering

void TVLFtImage::FreeAll() {
    // Releases the planes alone; sizes, offsets, type and tables stay, so BuildFT and Assign set
    // those themselves.
    FRed = {};
    FGreen = {};
    FBlue = {};
    FGray = {};
}

void TVLFtImage::Assign(const TVLFtImage& Source) {
    // Without this test FreeAll would empty the source before its planes are read.
    if (&Source == this) return;
    FreeAll();
    FComplexSize = Source.FComplexSize;
    FNormalise = Source.FNormalise;
    if (FComplexSize > 0) BuildTables(FComplexSize);
    FHorizOffset = Source.FHorizOffset;
    FVertOffset = Source.FVertOffset;
    FSourceWidth = Source.FSourceWidth;
    FSourceHeight = Source.FSourceHeight;
    OnProgress = Source.OnProgress;
    FImageType = Source.FImageType;
    FRed = Source.FRed;
    FGreen = Source.FGreen;
    FBlue = Source.FBlue;
    FGray = Source.FGray;
}

std::vector<TVLFtImage::TPlane*> TVLFtImage::PresentPlanes() {
    // The order matters: GetFTImage and BuildBitmap pass an entry's index to ChannelOf, which
    // takes 0, 1 and 2 as red, green and blue.
    std::vector<TPlane*> out;
    for (TPlane* p : {&FRed, &FGreen, &FBlue, &FGray})
        if (!p->Empty()) out.push_back(p);
    return out;
}

void TVLFtImage::ForwardPlane(TVLBitmap& Padded, int32_t Channel, TPlane& Plane, TProgress& Progress) {
    const int32_t N = Padded.GetWidth();
    if (N != FTableSize) BuildTables(N);
    FComplexSize = N;
    Plane.Side = N;
    Plane.Data.clear();
    Plane.Data.resize(size_t(N) * 2 * size_t(N));
    // Starting at 1 avoids a division by 0 for an all-black channel; any other channel is scaled
    // so that its own peak becomes 1.
    float max = 1;
    for (int32_t r = 0; r < N; ++r) {
        const uint8_t* src = Padded.GetScanLine(r);
        float* row = Plane.Row(r);
        std::fill_n(row + N, N, 0.0f);
        for (int32_t c = 0; c < N; ++c) {
            const uint8_t* p = src + ptrdiff_t{3} * c;
            const int32_t v = Channel >= 0
                                  ? p[Channel]
                                  : (p[2] * gRedToGrayCoef + p[1] * gGreenToGrayCoef + p[0] * gBlueToGrayCoef) / 100;
            row[c] = static_cast<float>(v);
            max = std::max(max, row[c]);
        }
    }
    for (int32_t r = 0; r < N; ++r) {
        float* row = Plane.Row(r);
        for (int32_t c = 0; c < N; ++c) {
            if (FNormalise) row[c] /= max;
            if ((r + c) % 2) {  // centring: the zero frequency moves to the middle
                row[c] = -row[c];
                row[N + c] = -row[N + c];
            }
        }
    }
    Transform2D(Plane, Progress, -1);
}

void TVLFtImage::BuildFT(TVLBitmap& Bitmap, TVLFtImageType ImageType) {
    // Everything is reset before the checks, so a picture that is empty, too large or in another
    // format leaves no planes and size 0.
    FreeAll();
    FImageType = vlitUnknown;
    FComplexSize = FSourceWidth = FSourceHeight = FHorizOffset = FVertOffset = 0;
    const int32_t w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
    if (Bitmap.GetPixelFormat() != vl24RGB || w <= 0 || h <= 0) return;
    int32_t side = 1;
    // Finds the smallest power of two that covers the longer side, testing the limit before each
    // doubling. A 300 x 200 picture gives side 512 and offsets 106 and 156.
    while (side < std::max(w, h)) {
        if (side >= VLFtMaxSide) throw EVLBitmapError("Image too large for a frequency transform");
        side *= 2;
    }
    FImageType = ImageType;
    FSourceWidth = w;
    FSourceHeight = h;
    FComplexSize = side;
    FHorizOffset = (side - w) / 2;
    FVertOffset = (side - h) / 2;

    TVLBitmap padded;
    padded.Allocate(side, side, vl24RGB);
    padded.Fill(0);
    Bitmap.CopyRectTo(padded, 0, 0, FHorizOffset, FVertOffset, w, h);
    FNormalise = true;
    TProgress progress;
    if (ImageType == vlitRGB) {
        progress.Total = 3;
        ForwardPlane(padded, 2, FRed, progress);
        ForwardPlane(padded, 1, FGreen, progress);
        ForwardPlane(padded, 0, FBlue, progress);
    } else if (ImageType == vlitGrayscale) {
        ForwardPlane(padded, -1, FGray, progress);
    }
    FNormalise = false;
}

namespace {

// Writes the values 0..255 of a side x side square into byte Channel (-1: all three) of
// the pixels of Bitmap, which stand at (OffsetX, OffsetY) of the plane.
void PutChannel(TVLBitmap& Bitmap, const std::vector<uint8_t>& Bytes, int32_t Side, int32_t OffsetX, int32_t OffsetY,
                int32_t Channel) {
    for (int32_t y = 0; y < Bitmap.GetHeight(); ++y) {
        uint8_t* row = Bitmap.GetScanLine(y);
        const uint8_t* src = Bytes.data() + size_t(y + OffsetY) * size_t(Side) + size_t(OffsetX);
        for (int32_t x = 0; x < Bitmap.GetWidth(); ++x) {
            uint8_t* p = row + ptrdiff_t{3} * x;
            if (Channel < 0)
                p[0] = p[1] = p[2] = src[x];
            else
                p[Channel] = src[x];
        }
    }
}

int32_t ChannelOf(int32_t PlaneNumber, TVLFtImageType Type) {
    if (Type == vlitGrayscale) return -1;
    return 2 - PlaneNumber;  // red, green, blue into bytes 2, 1, 0
}

}  // namespace

void TVLFtImage::GetFTImage(TVLBitmap& Bitmap) {
    const int32_t N = FComplexSize;
    Bitmap.Allocate(N, N, vl24RGB);
    if (N <= 0) return;
    Bitmap.Fill(0);
    std::vector<TPlane*> planes = PresentPlanes();
    std::vector<double> value(size_t(N) * size_t(N));
    std::vector<uint8_t> bytes(value.size());
    for (size_t p = 0; p < planes.size(); ++p) {
        TPlane& plane = *planes[p];
        double largest = -1e20, smallest = 1e20;
        for (int32_t r = 0; r < N; ++r) {
            const float* row = plane.Row(r);
            for (int32_t c = 0; c < N; ++c) {
                const float m = std::sqrt(row[c] * row[c] + row[N + c] * row[N + c]);
                // The logarithm compresses the wide range of magnitudes so that weak frequencies
                // show beside strong ones; magnitude 0 has no logarithm and is entered as 0.
                const double v = m > 0 ? std::log(std::sqrt(double(m))) : 0.0;
                value[size_t(r) * size_t(N) + size_t(c)] = v;
                largest = std::max(largest, v);
                smallest = std::min(smallest, v);
            }
        }
        if (std::fabs(smallest) <= 1e-5) smallest = 0;
        // Each plane is stretched by its own range: values from -1 to 4 give scale 51, and 1
        // becomes 102. A flat plane has no range and comes out black.
        const double scale = largest == smallest ? 0.0 : 255.0 / (largest - smallest);
        for (size_t i = 0; i < value.size(); ++i)
            bytes[i] = static_cast<uint8_t>(blimit(static_cast<int32_t>((value[i] - smallest) * scale)));
        PutChannel(Bitmap, bytes, N, 0, 0, ChannelOf(int32_t(p), FImageType));
    }
}

TVLFtImage::TPlane TVLFtImage::BackPlane(const TPlane& Plane, TProgress& Progress) {
    TPlane copy = Plane;
    if (copy.Side != FTableSize) BuildTables(copy.Side);
    Transform2D(copy, Progress, +1);
    const int32_t N = copy.Side;
    float smallest = 0, largest = 0;
    bool first = true;
    for (int32_t r = 0; r < N; ++r) {
        float* row = copy.Row(r);
        for (int32_t c = 0; c < N; ++c) {
            // The sign changes ForwardPlane made for centring are still in the samples after the
            // way back, and the absolute value removes them. It also folds negative values that a
            // cut spectrum can produce. The imaginary half is not used.
            row[c] = std::fabs(row[c]);
            if (first || row[c] < smallest) smallest = row[c];
            if (first || row[c] > largest) largest = row[c];
            first = false;
        }
    }
    for (int32_t r = 0; r < N; ++r) {
        float* row = copy.Row(r);
        // The range is taken over the whole square, padding included. With bounds 2 and 10 a
        // sample of 4 becomes 63.75, which BuildBitmap truncates to 63. Equal bounds would divide
        // by 0, so a flat plane becomes 0.
        for (int32_t c = 0; c < N; ++c)
            row[c] = largest == smallest ? 0.0f : (row[c] - smallest) * 255.0f / (largest - smallest);
    }
    return copy;
}

void TVLFtImage::BuildBitmap(TVLBitmap& Bitmap) {
    Bitmap.Allocate(FSourceWidth, FSourceHeight, vl24RGB);
    if (FSourceWidth <= 0 || FSourceHeight <= 0) return;
    Bitmap.Fill(0);
    std::vector<TPlane*> planes = PresentPlanes();
    TProgress progress;
    progress.Total = int32_t(std::max<size_t>(planes.size(), 1));
    const int32_t N = FComplexSize;
    std::vector<uint8_t> bytes(size_t(N) * size_t(N));
    for (size_t p = 0; p < planes.size(); ++p) {
        TPlane back = BackPlane(*planes[p], progress);
        for (int32_t r = 0; r < N; ++r) {
            const float* row = back.Row(r);
            for (int32_t c = 0; c < N; ++c)
                bytes[size_t(r) * size_t(N) + size_t(c)] = static_cast<uint8_t>(blimit(static_cast<int32_t>(row[c])));
        }
        PutChannel(Bitmap, bytes, N, FHorizOffset, FVertOffset, ChannelOf(int32_t(p), FImageType));
    }
}

// ---------------------------------------------------------------- cutting the spectrum

void TVLFtImage::ZeroWhere(bool (*Rule)(int32_t Distance, int32_t Radius), int32_t Radius) {
    // Centring puts the zero frequency at (N / 2, N / 2), so the distance from there measures
    // frequency. It is truncated before Rule sees it: a diagonal neighbour at 1.41 counts as 1.
    const int32_t N = FComplexSize, c = N / 2;
    for (TPlane* plane : PresentPlanes())
        for (int32_t y = 0; y < N; ++y) {
            float* row = plane->Row(y);
            for (int32_t x = 0; x < N; ++x) {
                const auto distance =
                    static_cast<int32_t>(std::sqrt(double(x - c) * (x - c) + double(y - c) * (y - c)));
                if (Rule(distance, Radius)) row[x] = row[N + x] = 0;
            }
        }
}

// Radius 0 clears just the zero frequency, which carries the mean level; radius 1 clears the 3 x 3
// block around it, and a negative radius nothing.
void TVLFtImage::HiPass(int32_t Radius) {
    ZeroWhere([](int32_t d, int32_t r) { return d <= r; }, Radius);
}

// The complement of HiPass: for the same radius it clears exactly what HiPass keeps. Radius 0
// leaves the zero frequency alone standing.
void TVLFtImage::LoPass(int32_t Radius) {
    ZeroWhere([](int32_t d, int32_t r) { return d > r; }, Radius);
}

void TVLFtImage::ClearZone(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const int32_t N = FComplexSize;
    // Both corners are inclusive, in the coordinates of the GetFTImage picture. After clipping, a
    // zone outside the plane or with reversed corners gives empty loops and clears nothing.
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, N - 1);
    y2 = std::min(y2, N - 1);
    for (TPlane* plane : PresentPlanes())
        for (int32_t y = y1; y <= y2; ++y) {
            float* row = plane->Row(y);
            for (int32_t x = x1; x <= x2; ++x) row[x] = row[N + x] = 0;
        }
}

// Hands out pointers into the planes, so writing through them edits the spectrum; they must not be
// used after the planes are released or rebuilt. A channel without a plane gets nullptr, and a
// point outside the square returns the record as constructed.
TVLComplexColor TVLFtImage::GetComplexImage(int32_t x, int32_t y) {
    TVLComplexColor out;
    const int32_t N = FComplexSize;
    if (x < 0 || y < 0 || x >= N || y >= N) return out;
    auto re = [&](TPlane& p) { return p.Empty() ? nullptr : p.Row(y) + x; };
    auto im = [&](TPlane& p) { return p.Empty() ? nullptr : p.Row(y) + N + x; };
    out.RedRe = re(FRed);
    out.RedIm = im(FRed);
    out.BlueRe = re(FBlue);
    out.BlueIm = im(FBlue);
    out.GreenRe = re(FGreen);
    out.GreenIm = im(FGreen);
    out.GrayIm = im(FGray);
    out.GrayRe = re(FGray);
    return out;
}

}  // namespace velbrin
