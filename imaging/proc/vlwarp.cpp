/*
 * Builds the in-between pictures of a morph driven by pairs of control lines. For each step the
 * source lines are moved part of the way toward the target lines, then each output pixel is traced
 * backwards: the lines each propose a place in the source picture, and the weighted mean of these
 * proposals names the pixel to copy. Tracing backwards gives each output pixel a colour, so a
 * frame has no holes.
 */
#include "imaging/proc/vlwarp.h"

#include <algorithm>
#include <cmath>

#include "imaging/core/vlbitmap.h"
#include "imaging/proc/vlgeomwork.h"

namespace velbrin {

namespace {

// Len2 is 0 exactly when both ends coincide; the pixel loop tests it before dividing by Len2 or
// Len.
struct TLineGeometry {
    double Px, Py, Qx, Qy, Dx, Dy, Len2, Len;
};

TLineGeometry Geometry(double Px, double Py, double Qx, double Qy) {
    TLineGeometry g{Px, Py, Qx, Qy, Qx - Px, Qy - Py, 0, 0};
    g.Len2 = g.Dx * g.Dx + g.Dy * g.Dy;
    g.Len = std::sqrt(g.Len2);
    return g;
}

// kA keeps the weight finite for a pixel on the line itself: length 16 gives 16^0.75 = 8, and at
// distance 0 the weight is (8 / 0.001)^2 = 64000000.
constexpr double kA = 0.001, kB = 2, kP = 0.75;  // weight = (len^p / (a + dist))^b

}  // namespace

void VLFields_warp(TVLBitmap& Bitmap, std::span<const TVLLine> SourceLines, std::span<const TVLLine> TargetLines,
                   int32_t LineCount, int32_t Steps, std::vector<std::unique_ptr<TVLBitmap>>& List) {
    const int64_t count =
        std::min<int64_t>({LineCount, int64_t(SourceLines.size()), int64_t(TargetLines.size()), kVLMaxWarpLines});
    if (Bitmap.GetPixelFormat() != vl24RGB || Bitmap.IsEmpty() || count < 1 || Steps <= 1) return;
    const int32_t W = Bitmap.GetWidth(), H = Bitmap.GetHeight();
    std::vector<TLineGeometry> source, target;
    for (int64_t i = 0; i < count; ++i) {
        const TVLLine& s = SourceLines[size_t(i)];
        const TVLLine& t = TargetLines[size_t(i)];
        source.push_back(Geometry(s.X1, s.Y1, s.X2, s.Y2));
        target.push_back(Geometry(t.X1, t.Y1, t.X2, t.Y2));
    }
    geomwork::TRowTable rows(Bitmap);
    std::vector<TLineGeometry> now(source.size());
    std::vector<double> strength(source.size());
    for (int32_t k = 1; k < Steps; ++k) {
        const double t = double(k) / Steps;
        for (size_t i = 0; i < source.size(); ++i) {
            const TLineGeometry& s = source[i];
            const TLineGeometry& e = target[i];
            now[i] = Geometry(s.Px + (e.Px - s.Px) * t, s.Py + (e.Py - s.Py) * t, s.Qx + (e.Qx - s.Qx) * t,
                              s.Qy + (e.Qy - s.Qy) * t);
            // Depends on the line alone, so it is computed once per frame instead of once per
            // pixel.
            strength[i] = std::pow(now[i].Len, kP);
        }
        auto frame = std::make_unique<TVLBitmap>();
        geomwork::MakeLike(Bitmap, *frame, W, H);
        for (int32_t y = 0; y < H; ++y) {
            TRGB* out = reinterpret_cast<TRGB*>(frame->GetScanLine(y));
            for (int32_t x = 0; x < W; ++x) {
                double sumX = 0, sumY = 0, weightSum = 0;
                for (size_t i = 0; i < source.size(); ++i) {
                    const TLineGeometry& L = now[i];
                    const TLineGeometry& S = source[i];
                    if (L.Len2 == 0 || S.Len2 == 0) continue;  // a point has no direction
                    // u is a fraction of the line, v a distance in pixels. For the line
                    // (0,0)-(10,0) and pixel (5,3), u = 0.5 and v = 3; on the source line
                    // (0,0)-(0,20) that becomes the point (-3,10), so length stretches along the
                    // line but not across it.
                    const double u = ((x - L.Px) * L.Dx + (y - L.Py) * L.Dy) / L.Len2;
                    const double v = ((y - L.Py) * L.Dx - (x - L.Px) * L.Dy) / L.Len;
                    double dist;
                    if (u <= 0)
                        dist = std::hypot(x - L.Px, y - L.Py);
                    else if (u >= 1)
                        dist = std::hypot(x - L.Qx, y - L.Qy);
                    else
                        dist = std::fabs(v);
                    const double xi = S.Px + u * S.Dx + v * -S.Dy / S.Len;
                    const double yi = S.Py + u * S.Dy + v * S.Dx / S.Len;
                    const double weight = std::pow(strength[i] / (kA + dist), kB);
                    sumX += (xi - x) * weight;
                    sumY += (yi - y) * weight;
                    weightSum += weight;
                }
                int32_t sx = x, sy = y;
                if (weightSum > 0) {
                    // The limits make places beyond the picture repeat its edge pixels.
                    sx = std::clamp(VLTruncInt32(sumX / weightSum + x + 0.5), 0, W - 1);
                    sy = std::clamp(VLTruncInt32(sumY / weightSum + y + 0.5), 0, H - 1);
                }
                out[x] = reinterpret_cast<const TRGB*>(rows[sy])[sx];
            }
        }
        List.push_back(std::move(frame));
    }
}

}  // namespace velbrin
