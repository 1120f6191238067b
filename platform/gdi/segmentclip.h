// Clipping a straight segment to an axis-aligned box by its parameter (Liang and Barsky): the
// points A + t D with 0 <= t <= 1 that lie inside the box are those with T0 <= t <= T1.
#pragma once

#include <algorithm>

namespace plat {

// False when no point of the segment from (X, Y) along (Dx, Dy) lies inside Left..Right x
// Top..Bottom (a segment parallel to a side and outside it included); otherwise T0 and T1 are the
// parameters where it enters and leaves the box, 0 and 1 for ends inside.
inline bool ClipSegmentToBox(double X, double Y, double Dx, double Dy, double Left, double Top, double Right,
                             double Bottom, double& T0, double& T1) {
    const double p[4] = {-Dx, Dx, -Dy, Dy}, q[4] = {X - Left, Right - X, Y - Top, Bottom - Y};
    T0 = 0, T1 = 1;
    for (int k = 0; k < 4; ++k) {
        if (p[k] == 0) {
            if (q[k] < 0) return false;
            continue;
        }
        const double u = q[k] / p[k];
        if (p[k] < 0)
            T0 = std::max(T0, u);
        else
            T1 = std::min(T1, u);
    }
    return T0 <= T1;
}

}  // namespace plat
