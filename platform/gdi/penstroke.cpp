#include "platform/gdi/penstroke.h"

#include <algorithm>
#include <cmath>

#include "platform/gdi/segmentclip.h"

namespace plat {

namespace {

constexpr double kPi = 3.14159265358979323846;

double SignedArea(const TPolygonF& P) {
    double a = 0;
    for (size_t k = 0; k < P.size(); ++k) {
        const TPointF& p = P[k];
        const TPointF& q = P[(k + 1) % P.size()];
        a += p.X * q.Y - q.X * p.Y;
    }
    return a;
}

// The parts of an outline being made, and the points they took: once more than Max are made, no
// more parts are kept and the pieces stop.
struct TOutline {
    std::vector<TPolygonF>& Parts;
    size_t Max;
    size_t Points = 0;
    bool Full() const { return Points > Max; }
};

// Every part turned the same way, so that the non-zero rule fills their union.
void AddPart(TOutline& Out, TPolygonF&& P) {
    Out.Points += P.size();
    if (Out.Full()) return;
    if (SignedArea(P) < 0) std::reverse(P.begin(), P.end());
    Out.Parts.push_back(std::move(P));
}

void AddDisc(TOutline& Out, const TPointF& C, double R) {
    // About a point every pixel of the rim, 8 to 256 (a disc far beyond the surface keeps 256).
    const double rim = std::ceil(kPi * R);
    const int n = rim > 8 ? (rim < 256 ? int(rim) : 256) : 8;
    TPolygonF d;
    d.reserve(size_t(n));
    for (int k = 0; k < n; ++k) d.push_back({C.X + R * std::cos(2 * kPi * k / n), C.Y + R * std::sin(2 * kPi * k / n)});
    AddPart(Out, std::move(d));
}

void AddBand(TOutline& Out, const TPointF& A, const TPointF& B, double R) {
    const double dx = B.X - A.X, dy = B.Y - A.Y, len = std::hypot(dx, dy);
    if (!(len > 0)) return;
    const double nx = -dy / len * R, ny = dx / len * R;
    AddPart(Out, {{A.X + nx, A.Y + ny}, {B.X + nx, B.Y + ny}, {B.X - nx, B.Y - ny}, {A.X - nx, A.Y - ny}});
}

// The join at B between the segment arriving from A and the one leaving to C.
void AddJoin(TOutline& Out, const TPointF& A, const TPointF& B, const TPointF& C, const TPenShape& Pen) {
    const double r = Pen.Width / 2;
    const double l1 = std::hypot(B.X - A.X, B.Y - A.Y), l2 = std::hypot(C.X - B.X, C.Y - B.Y);
    if (!(l1 > 0) || !(l2 > 0)) return;
    const double d1x = (B.X - A.X) / l1, d1y = (B.Y - A.Y) / l1, d2x = (C.X - B.X) / l2, d2y = (C.Y - B.Y) / l2;
    const double cross = d1x * d2y - d1y * d2x;
    if (std::fabs(cross) < 1e-12 && d1x * d2x + d1y * d2y > 0) return;  // straight on: the bands meet
    // Left normals; the outer side of the turn is the one the path turns away from.
    const double n1x = -d1y, n1y = d1x, n2x = -d2y, n2y = d2x;
    const double s = cross > 0 ? -r : r;
    const TPointF p1{B.X + s * n1x, B.Y + s * n1y}, p2{B.X + s * n2x, B.Y + s * n2y};
    if (Pen.Join == TPenShape::joinRound) {
        // The wedge of the disc between the two bands' outer corners (the rest of the disc lies
        // inside the bands): about a point every pixel of its rim, as the disc would have.
        if (std::fabs(cross) < 1e-9) return AddDisc(Out, B, r);  // turning back on itself
        const double a1 = std::atan2(p1.Y - B.Y, p1.X - B.X), a2 = std::atan2(p2.Y - B.Y, p2.X - B.X);
        const double sweep = std::remainder(a2 - a1, 2 * kPi), rim = std::ceil(std::fabs(sweep) * r);
        const int n = rim > 1 ? (rim < 128 ? int(rim) : 128) : 1;
        TPolygonF w{B};
        w.reserve(size_t(n) + 2);
        for (int k = 0; k <= n; ++k)
            w.push_back({B.X + r * std::cos(a1 + sweep * k / n), B.Y + r * std::sin(a1 + sweep * k / n)});
        return AddPart(Out, std::move(w));
    }
    const double mx = n1x + n2x, my = n1y + n2y, m2 = mx * mx + my * my;
    // The miter's length in widths is 1 / cos(half the turn) = 2 / |n1 + n2|.
    if (Pen.Join == TPenShape::joinMiter && m2 > 0 && 2 / std::sqrt(m2) <= Pen.MiterLimit) {
        const TPointF tip{B.X + s * mx * 2 / m2, B.Y + s * my * 2 / m2};
        return AddPart(Out, {B, p1, tip, p2});
    }
    AddPart(Out, {B, p1, p2});
}

void AddCap(TOutline& Out, const TPointF& End, const TPenShape& Pen) {
    if (Pen.Cap == TPenShape::capRound) AddDisc(Out, End, Pen.Width / 2);
}

// One open or closed piece of the stroke, without repeated points.
void StrokePiece(TOutline& Out, TPolygonF P, bool Closed, const TPenShape& Pen) {
    P.erase(
        std::unique(P.begin(), P.end(), [](const TPointF& A, const TPointF& B) { return A.X == B.X && A.Y == B.Y; }),
        P.end());
    if (Closed && P.size() > 1 && P.front().X == P.back().X && P.front().Y == P.back().Y) P.pop_back();
    const double r = Pen.Width / 2;
    if (P.size() == 1) {
        // A dash of no length: a dot as large as the caps make it.
        if (Pen.Cap == TPenShape::capRound) AddDisc(Out, P[0], r);
        if (Pen.Cap == TPenShape::capSquare)
            AddPart(Out, {{P[0].X - r, P[0].Y - r},
                          {P[0].X + r, P[0].Y - r},
                          {P[0].X + r, P[0].Y + r},
                          {P[0].X - r, P[0].Y + r}});
        return;
    }
    if (P.size() < 2) return;
    const size_t n = P.size();
    if (Closed && n > 2) {
        for (size_t i = 0; i < n && !Out.Full(); ++i) {
            AddBand(Out, P[i], P[(i + 1) % n], r);
            AddJoin(Out, P[(i + n - 1) % n], P[i], P[(i + 1) % n], Pen);
        }
        return;
    }
    if (Pen.Cap == TPenShape::capSquare) {
        // The ends reach half a width past the points.
        auto extend = [r](TPointF& End, const TPointF& Next) {
            const double dx = End.X - Next.X, dy = End.Y - Next.Y, len = std::hypot(dx, dy);
            if (len > 0) End.X += dx / len * r, End.Y += dy / len * r;
        };
        extend(P[0], P[1]);
        extend(P[n - 1], P[n - 2]);
    }
    for (size_t i = 0; i + 1 < n && !Out.Full(); ++i) AddBand(Out, P[i], P[i + 1], r);
    for (size_t i = 1; i + 1 < n && !Out.Full(); ++i) AddJoin(Out, P[i - 1], P[i], P[i + 1], Pen);
    AddCap(Out, P[0], Pen);
    AddCap(Out, P[n - 1], Pen);
}

}  // namespace

std::vector<TPolygonF> DashPolyline(const TPolygonF& Points, bool Closed, const std::vector<double>& Dashes,
                                    size_t Limit, double Phase) {
    std::vector<double> pattern;
    pattern.reserve(Dashes.size() * 2);
    for (double d : Dashes) pattern.push_back(std::isfinite(d) ? std::max(d, 0.0) : 0.0);
    if (pattern.size() % 2) pattern.insert(pattern.end(), pattern.begin(), pattern.end());  // on and off in turn
    double total = 0;
    for (double d : pattern) total += d;
    TPolygonF path = Points;
    if (Closed && !path.empty()) path.push_back(path.front());
    std::vector<TPolygonF> pieces;
    if (path.size() < 2) return pieces;
    if (!(total > 0)) return {path};
    // Where in the pattern the line starts.
    size_t k = 0;
    double rem = pattern[0];
    double skip = std::isfinite(Phase) ? std::fmod(std::fabs(Phase), total) : 0;
    while (skip >= rem && skip > 0) skip -= rem, k = (k + 1) % pattern.size(), rem = pattern[k];
    rem -= skip;
    TPolygonF cur;
    if (k % 2 == 0) cur.push_back(path[0]);
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        const TPointF a = path[i], b = path[i + 1];
        const double len = std::hypot(b.X - a.X, b.Y - a.Y);
        if (!(len > 0)) continue;
        double pos = 0;
        while (len - pos > rem) {
            pos += rem;
            const TPointF p{a.X + (b.X - a.X) * pos / len, a.Y + (b.Y - a.Y) * pos / len};
            const bool on = k % 2 == 0;
            if (on) {
                cur.push_back(p);
                pieces.push_back(std::move(cur));
                cur.clear();
                if (pieces.size() >= Limit) {
                    // The rest of the line in one piece.
                    TPolygonF rest{p};
                    rest.insert(rest.end(), path.begin() + ptrdiff_t(i) + 1, path.end());
                    pieces.push_back(std::move(rest));
                    return pieces;
                }
            } else {
                cur = {p};
            }
            k = (k + 1) % pattern.size();
            rem = pattern[k];
        }
        rem -= len - pos;
        if (k % 2 == 0) cur.push_back(b);
    }
    if (k % 2 == 0 && cur.size() >= 2) pieces.push_back(std::move(cur));
    return pieces;
}

std::vector<TPolygonF> StrokeOutline(const TPolygonF& Points, bool Closed, const TPenShape& Pen, const TRectF& Visible,
                                     size_t Limit, size_t MaxPoints, size_t* PointsMade) {
    std::vector<TPolygonF> parts;
    TOutline out{parts, MaxPoints};
    auto made = [&] {
        if (PointsMade) *PointsMade = out.Points;
        return std::move(parts);
    };
    if (Points.empty() || !(Pen.Width > 0)) return made();
    // Only the parts of the line near the visible area are outlined (and cut into dashes): a
    // band, a round or bevelled join and a round or flat cap reach half a width from the line, a
    // square cap's corners half a width times the root of 2, a miter half a width times the miter
    // limit. The parts between move the dash pattern on by their length. A line that stays near
    // the visible area is outlined whole.
    const double reach = Pen.Join == TPenShape::joinMiter ? std::max(Pen.MiterLimit, 1.5) : 1.5;
    const double m = Pen.Width / 2 * reach + 2;
    const double l = Visible.Left - m, t = Visible.Top - m, r = Visible.Right + m, b = Visible.Bottom + m;
    TPolygonF path = Points;
    if (Closed) path.push_back(path.front());
    auto near = [&](size_t I, double& T0, double& T1) {
        const TPointF a = path[I], c = path[I + 1];
        T0 = 0, T1 = 1;
        return std::isfinite(std::hypot(c.X - a.X, c.Y - a.Y)) &&
               ClipSegmentToBox(a.X, a.Y, c.X - a.X, c.Y - a.Y, l, t, r, b, T0, T1);
    };
    size_t cut = path.size();
    for (size_t i = 0; i + 1 < path.size() && cut == path.size(); ++i) {
        double t0, t1;
        if (!near(i, t0, t1) || t0 > 0 || t1 < 1) cut = i;
    }
    if (cut == path.size() && Pen.Dashes.empty()) {
        StrokePiece(out, Points, Closed, Pen);
        return made();
    }
    if (Closed) {
        // Start at a corner far from the visible area: none near it is split.
        size_t start = 0;
        while (start + 1 < path.size() && path[start].X >= l && path[start].X <= r && path[start].Y >= t &&
               path[start].Y <= b)
            ++start;
        if (start > 0 && start + 1 < path.size()) {
            TPolygonF turned(path.begin() + ptrdiff_t(start), path.end());
            turned.insert(turned.end(), path.begin() + 1, path.begin() + ptrdiff_t(start) + 1);
            path = std::move(turned);
        }
    }
    double along = 0, runStart = 0;
    TPolygonF run;
    auto flush = [&] {
        if (run.size() >= 2) {
            if (Pen.Dashes.empty())
                StrokePiece(out, std::move(run), false, Pen);
            else
                for (TPolygonF& piece : DashPolyline(run, false, Pen.Dashes, Limit, runStart)) {
                    if (out.Full()) break;
                    StrokePiece(out, std::move(piece), false, Pen);
                }
        }
        run.clear();
    };
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        const TPointF a = path[i], c = path[i + 1];
        const double dx = c.X - a.X, dy = c.Y - a.Y, len = std::hypot(dx, dy);
        double t0, t1;
        if (!near(i, t0, t1)) {
            flush();
        } else {
            const TPointF from{a.X + t0 * dx, a.Y + t0 * dy}, to{a.X + t1 * dx, a.Y + t1 * dy};
            if (t0 > 0 || run.empty()) {
                flush();
                run.push_back(from);
                runStart = along + t0 * len;
            }
            run.push_back(to);
            if (t1 < 1) flush();
        }
        if (std::isfinite(len)) along += len;
        if (parts.size() > Limit * 4 || out.Full()) break;
    }
    flush();
    return made();
}

}  // namespace plat
