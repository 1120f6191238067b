/*
 * Three public entry points rotate a bitmap in place by working backwards from the result to the
 * source. BuildMap turns size and angle into the result's size and the inverse transform;
 * SampleRotation (bilinear or bicubic) or NearestRotation then walks the result row by row and
 * reads the source through it. The result is built in a separate bitmap, because the source is
 * read throughout, and replaces Bitmap's contents at the end. Alpha is detached once the map is
 * known to be usable, rotated over background 0, and reattached.
 */
#include "imaging/proc/vlrotateaa.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlcolorhelpers.h"
#include "imaging/proc/vlflip.h"
#include "imaging/proc/vlgeomwork.h"
#include "imaging/proc/vlrotate.h"

namespace velbrin {

namespace {

// The width 3 lets the samplers truncate towards zero. For sx = -0.4 Trunc gives column 0, not -1,
// yet the furthest column read is then 0 + 2 = 2, still frame, so all neighbours are background
// and the odd fraction has no effect. A narrower frame would let Bicubic mix in picture pixels
// with a fraction outside 0..1.
constexpr int32_t kFrame = 3;  // background pixels around the picture while it is rotated

// The mapping of the rotated, framed picture back onto the framed source.
struct TInverseMap {
    int32_t Width = 0, Height = 0;  // the picture without its frame
    int32_t NW = 0, NH = 0;         // the rotated frame
    // Cx, Cy and Cxn, Cyn are the centres of the framed source and of the rotated frame in pixel
    // indices; the map sends the second onto the first. For 106 columns the centre is 52.5.
    double Cos = 1, Sin = 0, Cx = 0, Cy = 0, Cxn = 0, Cyn = 0;
};

// False when the result (the rotated frame less the frame) would have no width or height.
bool BuildMap(int32_t Width, int32_t Height, double Angle, TInverseMap& M) {
    const int32_t W = Width + 2 * kFrame, H = Height + 2 * kFrame;
    const double theta = Angle * M_PI / 180.0;
    M.Width = Width;
    M.Height = Height;
    M.Cos = std::cos(theta);
    M.Sin = std::sin(theta);
    // A 100 x 50 picture at 90 degrees has W = 106 and H = 56, hence NW = 55 and NH = 105, and
    // gives a 49 x 99 result.
    M.NW = VLRoundInt32(std::fabs(M.Sin) * (H - 1) + std::fabs(M.Cos) * (W - 1));
    M.NH = VLRoundInt32(std::fabs(M.Cos) * (H - 1) + std::fabs(M.Sin) * (W - 1));
    M.Cx = (W - 1) / 2.0;
    M.Cy = (H - 1) / 2.0;
    M.Cxn = (M.NW - 1) / 2.0;
    M.Cyn = (M.NH - 1) / 2.0;
    // A 1 x 1 picture at 0 degrees has W = H = 7, hence NW = NH = 6 and nothing left within the
    // frame. Callers must stop on false, as the samplers size their tables and result by these
    // differences.
    return M.NW - 2 * kFrame > 0 && M.NH - 2 * kFrame > 0;
}

// Pixel fetch in the framed picture: the picture's pixel, or Background in the frame and beyond.
template <int N>
struct TFetch {
    // Held by reference, so the row table must outlive the fetch object. It is indexed by picture
    // row, without the frame.
    const geomwork::TRowTable& Rows;
    int32_t Width, Height;
    const uint8_t* Background;
    const uint8_t* operator()(int32_t x, int32_t y) const {
        x -= kFrame;
        y -= kFrame;
        if (x < 0 || x >= Width || y < 0 || y >= Height) return Background;
        return Rows[y] + int64_t(x) * N;
    }
    // Whether the block x0..x0+Span-1, y0..y0+Span-1 lies inside the picture.
    bool Inside(int32_t x0, int32_t y0, int32_t Span) const {
        // For Width = 10 and Span = 2, x0 may run from 3 to 11: the last column read is then 12,
        // which is picture column 9.
        return x0 >= kFrame && y0 >= kFrame && x0 + Span - 1 < Width + kFrame && y0 + Span - 1 < Height + kFrame;
    }
};

// A blend of bytes stays within 0..255, so no clamp is needed here, unlike in Bicubic. With upper
// neighbours 10 and 20, fx = 0.25, both lower ones 30 and fy = 0.5, top is 12.5 and the channel
// Trunc(21.25) = 21.
template <int N>
inline void Bilinear(const TFetch<N>& P, double sx, double sy, uint8_t* Out) {
    const int32_t x0 = VLTruncInt32(sx), y0 = VLTruncInt32(sy);
    const double fx = sx - std::floor(sx), fy = sy - std::floor(sy);
    const uint8_t *p00, *p10, *p01, *p11;
    // One test covers the whole block; near the edge each neighbour is fetched singly, because
    // some may be background and others picture.
    if (P.Inside(x0, y0, 2)) {
        p00 = P.Rows[y0 - kFrame] + int64_t(x0 - kFrame) * N;
        p10 = p00 + N;
        p01 = P.Rows[y0 + 1 - kFrame] + int64_t(x0 - kFrame) * N;
        p11 = p01 + N;
    } else {
        p00 = P(x0, y0);
        p10 = P(x0 + 1, y0);
        p01 = P(x0, y0 + 1);
        p11 = P(x0 + 1, y0 + 1);
    }
    for (int k = 0; k < N; ++k) {
        const double top = p00[k] + (p10[k] - p00[k]) * fx;
        const double bottom = p01[k] + (p11[k] - p01[k]) * fx;
        Out[k] = static_cast<uint8_t>(VLTruncInt32(top + (bottom - top) * fy));
    }
}

// Weights of the offsets -1, 0, 1, 2 for a fraction f (cubic convolution, a = -1).
inline void CubicWeights(double f, double* w) {
    // At f = 0.5 the weights are -0.125, 0.625, 0.625, -0.125; at f = 0 they are 0, 1, 0, 0, which
    // returns the pixel itself. The negative outer weights are what can push a sum outside 0..255.
    const double f2 = f * f, f3 = f2 * f;
    w[0] = -f * (1 - f) * (1 - f);
    w[1] = 1 - 2 * f2 + f3;
    w[2] = f * (1 + f - f2);
    w[3] = -f2 * (1 - f);
}

template <int N>
inline void Bicubic(const TFetch<N>& P, double sx, double sy, uint8_t* Out) {
    const int32_t x0 = VLTruncInt32(sx), y0 = VLTruncInt32(sy);
    double wx[4], wy[4];
    CubicWeights(sx - x0, wx);
    CubicWeights(sy - y0, wy);
    double value[N] = {};
    const bool inside = P.Inside(x0 - 1, y0 - 1, 4);
    for (int r = 0; r < 4; ++r) {
        double row[N] = {};
        // The row pointer is formed only for a block wholly inside, since near the edge the row
        // index can fall outside the table.
        const uint8_t* line = inside ? P.Rows[y0 - 1 + r - kFrame] + int64_t(x0 - 1 - kFrame) * N : nullptr;
        for (int c = 0; c < 4; ++c) {
            const uint8_t* p = inside ? line + static_cast<ptrdiff_t>(c) * N : P(x0 - 1 + c, y0 - 1 + r);
            for (int k = 0; k < N; ++k) row[k] += wx[c] * p[k];
        }
        for (int k = 0; k < N; ++k) value[k] += wy[r] * row[k];
    }
    for (int k = 0; k < N; ++k) {
        // The weights add up to 1 only to within rounding: a flat 255 area would come out as 254.
        // A margin far below one level keeps whole values whole before truncation.
        const double guarded = value[k] + (value[k] >= 0 ? 1e-7 : -1e-7);
        // Columns 255, 0, 0, 255 at f = 0.5, alike in all four rows, sum to -63.75 and become 63;
        // columns 0, 255, 255, 0 give 318.75, cut to 255.
        const int32_t v = std::abs(VLTruncInt32(guarded));  // a negative overshoot is reflected
        Out[k] = static_cast<uint8_t>(v > 255 ? 255 : v);
    }
}

// Samples every pixel of the result (the rotated frame without its 3-pixel border).
template <int N>
void SampleRotation(TVLBitmap& Bitmap, const TInverseMap& M, const uint8_t* Background, TVLAntialiasMode Mode,
                    const TVLProgressEvent& OnProgress, plat::TObject* Sender) {
    const int32_t RW = M.NW - 2 * kFrame, RH = M.NH - 2 * kFrame;
    TVLBitmap result;
    geomwork::MakeLike(Bitmap, result, RW, RH);
    {
        geomwork::TRowTable rows(Bitmap);
        const TFetch<N> fetch{rows, M.Width, M.Height, Background};
        // Each column's share of sx and sy is computed once, leaving one subtraction and one
        // addition per pixel with the row's ds and dc.
        std::vector<double> A(static_cast<size_t>(RW)), E(static_cast<size_t>(RW));
        for (int32_t c = 0; c < RW; ++c) {
            const double di = (c + kFrame) - M.Cxn;
            A[size_t(c)] = di * M.Cos + M.Cx;
            E[size_t(c)] = di * M.Sin + M.Cy;
        }
        for (int32_t r = 0; r < RH; ++r) {
            const int32_t j = r + kFrame;
            const double dy = j - M.Cyn, ds = dy * M.Sin, dc = dy * M.Cos;
            uint8_t* out = result.GetScanLine(r);
            if (Mode == vlrBicubic)
                for (int32_t c = 0; c < RW; ++c)
                    Bicubic<N>(fetch, A[size_t(c)] - ds, E[size_t(c)] + dc, out + int64_t(c) * N);
            else
                for (int32_t c = 0; c < RW; ++c)
                    Bilinear<N>(fetch, A[size_t(c)] - ds, E[size_t(c)] + dc, out + int64_t(c) * N);
            // j counts frame rows, so reports start above 0 and end short of 100: NH = 106 gives 2
            // first and 96 last.
            geomwork::Report(OnProgress, Sender, VLTruncInt32(j * 100.0 / M.NH));
        }
    }
    // The row table has gone out of scope with the block above, so its row pointers are no longer
    // in use when the maps are freed and the contents replaced.
    Bitmap.FreeAllMaps();
    geomwork::Adopt(Bitmap, result);
}

// Nearest-neighbour sampling for Bytes bytes per pixel.
void NearestRotation(TVLBitmap& Bitmap, const TInverseMap& M, const std::vector<uint8_t>& Background,
                     const TVLProgressEvent& OnProgress, plat::TObject* Sender) {
    const int32_t RW = M.NW - 2 * kFrame, RH = M.NH - 2 * kFrame;
    // The background's length doubles as the pixel size, so the vector must hold exactly one pixel
    // in Bitmap's format.
    const size_t n = Background.size();
    TVLBitmap result;
    geomwork::MakeLike(Bitmap, result, RW, RH);
    {
        geomwork::TRowTable rows(Bitmap);
        std::vector<int32_t> A(static_cast<size_t>(RW)), E(static_cast<size_t>(RW));
        for (int32_t c = 0; c < RW; ++c) {
            const double di = (c + kFrame) - M.Cxn;
            A[size_t(c)] = VLTruncInt32(di * M.Cos + M.Cx);
            E[size_t(c)] = VLTruncInt32(di * M.Sin + M.Cy);
        }
        for (int32_t r = 0; r < RH; ++r) {
            const int32_t j = r + kFrame;
            const double dy = j - M.Cyn;
            // Row and column shares are truncated separately, not as a sum: 10.2 and 0.9 give 10 -
            // 0 = 10, where truncating 9.3 would give 9.
            const int32_t Dr = VLTruncInt32(dy * M.Sin), Er = VLTruncInt32(dy * M.Cos);
            uint8_t* out = result.GetScanLine(r);
            for (int32_t c = 0; c < RW; ++c) {
                // The source in the framed picture; the frame itself is background.
                const int32_t x = A[size_t(c)] - Dr - kFrame, y = E[size_t(c)] + Er - kFrame;
                const bool inPicture = x >= 0 && x < M.Width && y >= 0 && y < M.Height;
                std::memcpy(out + int64_t(c) * int64_t(n),
                            inPicture ? rows[y] + int64_t(x) * int64_t(n) : Background.data(), n);
            }
            geomwork::Report(OnProgress, Sender, VLTruncInt32(j * 100.0 / M.NH));
        }
    }
    Bitmap.FreeAllMaps();
    geomwork::Adopt(Bitmap, result);
}

bool Rotatable(TVLBitmap& Bitmap, double Angle) {
    return std::isfinite(Angle) && !Bitmap.IsEmpty() && Bitmap.GetWidth() > 0 && Bitmap.GetHeight() > 0;
}

}  // namespace

void _VLQRotate(TVLBitmap& Bitmap, double Angle, plat::TColor Background, TVLAntialiasMode Mode,
                const TVLProgressEvent& OnProgress, plat::TObject* Sender) {
    if (Bitmap.GetPixelFormat() != vl24RGB || !Rotatable(Bitmap, Angle)) return;
    TInverseMap map;
    // This check comes before TakeAlpha, so that an early return leaves the alpha channel
    // attached.
    if (!BuildMap(Bitmap.GetWidth(), Bitmap.GetHeight(), Angle, map)) return;
    const TRGB c = TColor2TRGB(Background);
    // The samplers read the background like a pixel, so its bytes must stand in the pixel's order:
    // blue, green, red.
    const uint8_t bg[3] = {c.b, c.g, c.r};
    auto alpha = geomwork::TakeAlpha(Bitmap);
    SampleRotation<3>(Bitmap, map, bg, Mode, OnProgress, Sender);
    if (alpha) _VLQRotate8(*alpha, Angle, 0, Mode);
    geomwork::PutAlpha(Bitmap, std::move(alpha));
}

void _VLQRotate8(TVLBitmap& Bitmap, double Angle, uint8_t Background, TVLAntialiasMode Mode) {
    const TVLPixelFormat format = Bitmap.GetPixelFormat();
    if ((format != vl8g && format != vl8p) || !Rotatable(Bitmap, Angle)) return;
    TInverseMap map;
    if (!BuildMap(Bitmap.GetWidth(), Bitmap.GetHeight(), Angle, map)) return;
    auto alpha = geomwork::TakeAlpha(Bitmap);
    SampleRotation<1>(Bitmap, map, &Background, Mode, nullptr, nullptr);
    if (alpha) _VLQRotate8(*alpha, Angle, 0, Mode);
    geomwork::PutAlpha(Bitmap, std::move(alpha));
}

void VLGRotate(TVLBitmap& Bitmap, double Angle, plat::TColor Background, const TVLProgressEvent& OnProgress,
               plat::TObject* Sender) {
    if (!Rotatable(Bitmap, Angle) || Bitmap.GetBitCount() < 8 || Bitmap.GetBitCount() % 8) return;
    // The sampled path would lose a row and a column here (see BuildMap), so whole multiples are
    // passed to the exact turns. -90 becomes 270 and case 3, 450 becomes 90 and case 1. OnProgress
    // is not called on this path.
    if (std::fmod(Angle, 90.0) == 0) {
        // Exact turns keep every row and column.
        switch (static_cast<int>(std::fmod(std::fmod(Angle, 360.0) + 360.0, 360.0) / 90.0) % 4) {
            case 1: _Rot90Ex(Bitmap, Bitmap); break;
            case 2:
                // Mirroring both ways sends (x, y) to (W - 1 - x, H - 1 - y), which is the half
                // turn.
                _FlipEx(Bitmap, fdHorizontal);
                _FlipEx(Bitmap, fdVertical);
                break;
            case 3: _Rot90oEx(Bitmap, Bitmap); break;
            default: break;
        }
        return;
    }
    TInverseMap map;
    if (!BuildMap(Bitmap.GetWidth(), Bitmap.GetHeight(), Angle, map)) return;
    const std::vector<uint8_t> bg = geomwork::PixelBytesOfFill(Bitmap, geomwork::FillValueFor(Bitmap, Background));
    auto alpha = geomwork::TakeAlpha(Bitmap);
    NearestRotation(Bitmap, map, bg, OnProgress, Sender);
    // The picture's map is reused, which relies on the alpha channel having the picture's size and
    // one byte per pixel.
    if (alpha) NearestRotation(*alpha, map, std::vector<uint8_t>{0}, nullptr, nullptr);
    geomwork::PutAlpha(Bitmap, std::move(alpha));
}

}  // namespace velbrin
