// Places of straight, labelled and curved texts.
#include "imaging/vector/vltextplacement.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace velbrin {

namespace {

// The negated comparison also catches NaN; like infinities and magnitudes from 9e18 up it gives 0,
// since casting such a double to int64 would be undefined.
int64_t Trunc64(double V) {
    if (!(std::abs(V) < 9e18)) return 0;
    return static_cast<int64_t>(std::trunc(V));
}

int32_t Clamp32(int64_t V) { return static_cast<int32_t>(std::clamp<int64_t>(V, INT32_MIN, INT32_MAX)); }

}  // namespace

plat::TPoint VLTextOffset(TVLAlignment Align, int32_t Escapement, int32_t TW, int32_t TH, int32_t Width,
                          int32_t Height) {
    const double d = Escapement / 10.0 * std::numbers::pi / 180;
    const double s = std::sin(d), c = std::cos(d);
    // Without a turn (s = 0, c = 1) a text 40 x 10 in a box 100 x 60 gets oy = (60 - 10) / 2 = 25,
    // and ox = 0, 60 or 30 for left, right or centred.
    const int64_t oy = Trunc64(s * TW + Height - c * TH) / 2;
    int64_t ox = 0;
    switch (Align) {
        case vljLeft: ox = std::abs(Trunc64(s * TH)); break;
        case vljRight: ox = Trunc64(Width - c * TW); break;
        default: ox = Trunc64(Width - c * TW - s * TH) / 2; break;
    }
    return {Clamp32(ox), Clamp32(oy)};
}

plat::TRect VLLineLabelBox(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TVLLabelPos Pos, int32_t TW, int32_t TH) {
    // After the swap (X1, Y1) is the labelled end. For (10, 10) to (50, 30) with vllEnd and a text
    // 20 x 8, the box is (50, 30, 70, 38).
    if (Pos == vllEnd) {
        std::swap(X1, X2);
        std::swap(Y1, Y2);
    }
    const int64_t left = X1 < X2 ? int64_t(X1) - TW : X1;
    const int64_t top = Y1 < Y2 ? int64_t(Y1) - TH : Y1;
    return {Clamp32(left), Clamp32(top), Clamp32(left + TW), Clamp32(top + TH)};
}

std::vector<TVLCurveChar> VLCurveTextPlaces(const std::vector<TDPoint>& Curve, double W, double H, int32_t Count,
                                            int32_t CharRot) {
    std::vector<TVLCurveChar> out;
    if (Curve.empty() || Count <= 0) return out;
    std::vector<TDPoint> path(Curve.size());
    for (size_t i = 0; i < Curve.size(); ++i) path[i] = {Curve[i].X * std::abs(W), Curve[i].Y * std::abs(H)};
    double length = 0;
    for (size_t i = 1; i < path.size(); ++i) length += std::hypot(path[i].X - path[i - 1].X, path[i].Y - path[i - 1].Y);
    // Truncation keeps Count steps within the path: 3 characters on a straight path of 100 get
    // step 33 and start at 0, 33 and 66. A path shorter than Count gives step 0, so the inner loop
    // ends only through next < Count.
    const double step = std::trunc(length / Count);
    int32_t next = 0;
    TDPoint p = path[0];
    double acc = 0;
    for (size_t i = 1; i < path.size() && next < Count; ++i) {
        const TDPoint q = path[i];
        acc += std::hypot(q.X - p.X, q.Y - p.Y);
        while (acc >= step && next < Count) {
            const int32_t index = next++;
            // Zero only when step is 0 too; the test avoids dividing by it, and the index is used
            // up without a place.
            if (acc != 0) {
                const TDPoint n{p.X + (q.X - p.X) * step / acc, p.Y + (q.Y - p.Y) * step / acc};
                int32_t rot = CharRot;
                if (CharRot == -10) {
                    const double dx = n.X - p.X, dy = n.Y - p.Y;
                    if (std::abs(dx) >= 0.01) {
                        // y grows downwards, hence the minus. atan covers only rightward
                        // directions, so leftward ones add half a turn: dx = 10, dy = -10 gives
                        // 450, and dx = -10, dy = 0 gives 1800.
                        double a = std::atan(-dy / dx);
                        if (p.X > n.X) a += std::numbers::pi;
                        rot = Clamp32(Trunc64(a * 1800 / std::numbers::pi + 0.5));
                    } else {
                        rot = dy > 0 ? 2700 : 900;
                    }
                }
                out.push_back({index, Clamp32(Trunc64(p.X)), Clamp32(Trunc64(p.Y)), rot});
                p = n;
            }
            acc -= step;
        }
        p = q;
    }
    return out;
}

}  // namespace velbrin
