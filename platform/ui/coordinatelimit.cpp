#include "platform/ui/coordinatelimit.h"

#include <algorithm>
#include <cmath>

#include "platform/gdi/segmentclip.h"

namespace plat {

namespace {

constexpr double kLimit = double(kCoordinateLimit);

bool Inside(double X, double Y) { return X >= -kLimit && X <= kLimit && Y >= -kLimit && Y <= kLimit; }

}  // namespace

int64_t LimitCoordinate(int64_t V) { return std::clamp(V, -kCoordinateLimit, kCoordinateLimit); }

bool LimitSegment(int64_t& X0, int64_t& Y0, int64_t& X1, int64_t& Y1) {
    if (Inside(double(X0), double(Y0)) && Inside(double(X1), double(Y1))) return true;
    // The points X0 + t dx, Y0 + t dy with 0 <= t <= 1 inside the four sides (Liang and Barsky).
    // Coordinates of up to 2^33 and their differences are exact in doubles.
    const double x0 = double(X0), y0 = double(Y0), dx = double(X1) - x0, dy = double(Y1) - y0;
    double t0 = 0, t1 = 1;
    if (!ClipSegmentToBox(x0, y0, dx, dy, -kLimit, -kLimit, kLimit, kLimit, t0, t1)) return false;
    auto at = [](double A, double D, double T) {
        return LimitCoordinate(static_cast<int64_t>(std::nearbyint(A + T * D)));
    };
    const int64_t nx0 = at(x0, dx, t0), ny0 = at(y0, dy, t0), nx1 = at(x0, dx, t1), ny1 = at(y0, dy, t1);
    X0 = nx0, Y0 = ny0, X1 = nx1, Y1 = ny1;
    return true;
}

QPolygonF LimitPolygon(const QPolygonF& Polygon) {
    if (std::all_of(Polygon.begin(), Polygon.end(), [](const QPointF& P) { return Inside(P.x(), P.y()); }))
        return Polygon;
    // Cut by one side after the other (Sutherland and Hodgman).
    QPolygonF out = Polygon, in;
    for (int side = 0; side < 4; ++side) {
        const bool onX = side < 2;
        const double bound = side % 2 == 0 ? -kLimit : kLimit;
        auto inside = [&](const QPointF& P) {
            const double v = onX ? P.x() : P.y();
            return side % 2 == 0 ? v >= bound : v <= bound;
        };
        // Where the edge from A to B (one inside, one outside) meets the side.
        auto cross = [&](const QPointF& A, const QPointF& B) {
            const double t = onX ? (bound - A.x()) / (B.x() - A.x()) : (bound - A.y()) / (B.y() - A.y());
            return onX ? QPointF(bound, A.y() + t * (B.y() - A.y())) : QPointF(A.x() + t * (B.x() - A.x()), bound);
        };
        in.swap(out);
        out.clear();
        for (qsizetype i = 0; i < in.size(); ++i) {
            const QPointF& prev = in[i == 0 ? in.size() - 1 : i - 1];
            const QPointF& cur = in[i];
            if (inside(cur)) {
                if (!inside(prev)) out << cross(prev, cur);
                out << cur;
            } else if (inside(prev)) {
                out << cross(prev, cur);
            }
        }
    }
    return out;
}

}  // namespace plat
