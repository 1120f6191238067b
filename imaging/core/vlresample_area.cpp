// The area-exact bilinear and bicubic resampler.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/core/vlaccessscope.h"
#include "imaging/core/vlresample.h"

namespace velbrin {

namespace {

// One piece of the walk along a row or column: Len source-pixel units inside source pixel Src
// that belong to destination pixel Dst. T is where the piece ends inside Src (1 at its far
// boundary); Completes tells that the piece ends destination pixel Dst.
struct Piece {
    double Len;
    int32_t Src, Dst;
    double T;
    bool Completes;
};

// Walks from 0 to n in source-pixel units, with destination pixels of b units each: the next
// piece ends where the destination pixel ends when that is within 0.0001 of the next source pixel
// boundary or before it, and at the boundary otherwise. There are n + m such steps.
std::vector<Piece> Walk(int32_t n, int32_t m, double b) {
    std::vector<Piece> pieces;
    pieces.reserve(size_t(n) + size_t(m));
    double pos = 0;
    int32_t k = 0, d = 0;
    for (int64_t step = 0; step < int64_t(n) + m; ++step) {
        const double u = k + 1.0, e = (d + 1.0) * b;
        Piece p{};
        if (u + 0.0001 >= e) {
            p = {std::max(0.0, e - pos), k, d, std::min(1.0, e - k), true};
            pos = e;
            ++d;
        } else {
            p = {std::max(0.0, u - pos), k, d, 1.0, false};
            pos = u;
            ++k;
        }
        if (p.Src < n && p.Dst < m) pieces.push_back(p);
    }
    return pieces;
}

// Cubic convolution with a = -1 of four samples at t in 0..1, limited to 0..255.
double CubicInterpolate4(double pm1, double p0, double p1, double p2, double t) {
    auto k = [](double u) {
        u = std::fabs(u);
        if (u < 1) return u * u * u - 2 * u * u + 1;
        if (u < 2) return -u * u * u + 5 * u * u - 8 * u + 4;
        return 0.0;
    };
    const double v = pm1 * k(t + 1) + p0 * k(t) + p1 * k(1 - t) + p2 * k(2 - t);
    return std::clamp(v, 0.0, 255.0);
}

class AreaResampler {
public:
    AreaResampler(TVLBaseBitmap& Source, bool Bicubic) : FSource(Source), FBicubic(Bicubic) {
        FW = Source.GetWidth();
        FH = Source.GetHeight();
        for (auto& r : FRows) r.resize(size_t(FW) * 3);
    }

    // Makes FRows hold source rows r - 1 .. r + 2 (repeated at the top and bottom edge), reusing
    // the rows already held when r moves down by one.
    void Hold(int32_t r) {
        if (r == FHeld) return;
        if (r == FHeld + 1) {
            std::rotate(FRows.begin(), FRows.begin() + 1, FRows.end());
            Load(3, r + 2);
        } else {
            for (int i = 0; i < 4; ++i) Load(i, r - 1 + i);
        }
        FHeld = r;
    }

    // Channel c at column k of held row i (0 = r - 1 .. 3 = r + 2), the column repeated at the edges.
    double At(int i, int32_t k, int c) const {
        k = std::clamp(k, 0, FW - 1);
        return FRows[size_t(i)][size_t(k) * 3 + size_t(c)];
    }

    // Held row i interpolated across at column piece (k, t).
    double Across(int i, int32_t k, double t, int c) const {
        if (FBicubic) return CubicInterpolate4(At(i, k - 1, c), At(i, k, c), At(i, k + 1, c), At(i, k + 2, c), t);
        const double a = At(i, k, c);
        return a + t * (At(i, k + 1, c) - a);
    }

    // Four (or two) values down the held rows interpolated at t.
    double Down(const double* v, double t) const {
        if (FBicubic) return CubicInterpolate4(v[0], v[1], v[2], v[3], t);
        return v[1] + t * (v[2] - v[1]);
    }

private:
    void Load(int i, int32_t row) {
        const uint8_t* p = FSource.GetScanLine(std::clamp(row, 0, FH - 1));
        std::memcpy(FRows[size_t(i)].data(), p, FRows[size_t(i)].size());
    }

    TVLBaseBitmap& FSource;
    bool FBicubic;
    int32_t FW = 0, FH = 0, FHeld = -2;
    std::array<std::vector<uint8_t>, 4> FRows;
};

}  // namespace

void _VLQResample(TVLBaseBitmap& Source, TVLBaseBitmap& Dest, int32_t Bicubic, const TVLProgressEvent& OnProgress,
                  plat::TObject* Sender) {
    if (Source.GetPixelFormat() != vl24RGB) return;
    const int32_t sw = Source.GetWidth(), sh = Source.GetHeight(), dw = Dest.GetWidth(), dh = Dest.GetHeight();
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    VLEnsureFormat(Dest, vl24RGB);
    const double bx = double(sw) / dw, by = double(sh) / dh;
    const bool across = bx < 1, down = by < 1;
    const std::vector<Piece> cols = Walk(sw, dw, bx), rows = Walk(sh, dh, by);
    const double scale = 1 / (bx * by);

    TVLAccessScope readOnly(Source, TVLDataAccess{vldRead});
    AreaResampler src(Source, Bicubic != 0);
    std::vector<double> acc(size_t(dw) * 3, 0.0);
    int32_t written = 0;
    auto writeRow = [&](int32_t y) {
        uint8_t* d = Dest.GetScanLine(y);
        // The small guard keeps round-off in the piece lengths from turning an exact value n into
        // n - 1 (a flat grey of 100 would otherwise come out as 99 for some ratios).
        for (size_t k = 0; k < acc.size(); ++k)
            d[k] = static_cast<uint8_t>(std::clamp(acc[k] * scale + 1e-6, 0.0, 255.0));
        std::fill(acc.begin(), acc.end(), 0.0);
        written = y + 1;
        if (OnProgress) OnProgress(Sender, static_cast<int>(std::trunc(double(written) / dh * 100)));
    };

    double v[4];
    for (const Piece& rp : rows) {
        if (rp.Len > 0) {
            src.Hold(rp.Src);
            for (const Piece& cp : cols) {
                if (cp.Len <= 0) continue;
                const double area = cp.Len * rp.Len;
                double* a = acc.data() + size_t(cp.Dst) * 3;
                for (int c = 0; c < 3; ++c) {
                    double sample;
                    if (across && down) {
                        // Truncated with the same round-off guard as the result.
                        for (int i = 0; i < 4; ++i) v[i] = std::trunc(src.Across(i, cp.Src, cp.T, c) + 1e-6);
                        sample = src.Down(v, rp.T);
                    } else if (across) {
                        sample = src.Across(1, cp.Src, cp.T, c);
                    } else if (down) {
                        for (int i = 0; i < 4; ++i) v[i] = src.At(i, cp.Src, c);
                        sample = src.Down(v, rp.T);
                    } else {
                        sample = src.At(1, cp.Src, c);
                    }
                    a[c] += area * sample;
                }
            }
        }
        if (rp.Completes) writeRow(rp.Dst);
    }
    while (written < dh) writeRow(written);
    VLReleaseRows(Dest);
    VLReleaseRows(Source);
}

}  // namespace velbrin
