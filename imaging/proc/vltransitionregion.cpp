/*
 * Keeps a set of pixels as runs of columns per row and builds it from rectangles, polygons and
 * rounded rectangles. Adding a shape only appends runs cut to the frame and marks the region
 * dirty; sorting and merging wait until a row is read or two regions are combined. That is why
 * even the reading methods may change the rows, and why the combining step can count on sorted,
 * disjoint runs.
 */
#include "imaging/proc/vltransitionregion.h"

#include <algorithm>
#include <cmath>

namespace velbrin {

namespace {

using TSpans = std::vector<TVLSpanRegion::TSpan>;

// Runs of the pixels in A and B combined: in exactly one of them (Xor) or in both.
TSpans Combine(const TSpans& A, const TSpans& B, bool Xor) {
    // Sweeps over the run ends from left to right, with depth counting how many of the two lists
    // cover the current column. Each list must be disjoint, or depth would no longer mean that.
    // For [0, 10) and [5, 15), Xor gives [0, 5) and [10, 15), and the other mode gives [5, 10).
    struct Edge {
        int32_t X, Delta;
    };
    std::vector<Edge> edges;
    edges.reserve(2 * (A.size() + B.size()));
    for (const auto* list : {&A, &B})
        for (const auto& s : *list) edges.push_back({s.Left, 1}), edges.push_back({s.Right, -1});
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.X < b.X; });
    TSpans out;
    int32_t depth = 0;
    for (size_t i = 0; i < edges.size();) {
        const int32_t x = edges[i].X;
        // All ends at one column are applied before comparing, so touching runs join and no empty
        // run is written.
        const bool before = Xor ? depth == 1 : depth == 2;
        while (i < edges.size() && edges[i].X == x) depth += edges[i++].Delta;
        const bool after = Xor ? depth == 1 : depth == 2;
        if (!before && after) out.push_back({x, x});
        if (before && !after) out.back().Right = x;
    }
    return out;
}

}  // namespace

// FRows is sized from FHeight, which works because FHeight is declared before it.
TVLSpanRegion::TVLSpanRegion(int32_t Width, int32_t Height)
    : FWidth(std::max(Width, 0)), FHeight(std::max(Height, 0)), FRows(static_cast<size_t>(FHeight)) {}

void TVLSpanRegion::AddRect(int64_t Left, int64_t Top, int64_t Right, int64_t Bottom) {
    const int64_t l = std::max<int64_t>(Left, 0), r = std::min<int64_t>(Right, FWidth);
    const int64_t t = std::max<int64_t>(Top, 0), b = std::min<int64_t>(Bottom, FHeight);
    if (l >= r || t >= b) return;
    for (int64_t y = t; y < b; ++y)
        FRows[static_cast<size_t>(y)].push_back({static_cast<int32_t>(l), static_cast<int32_t>(r)});
    FDirty = true;
}

// Pixels whose centre x + 0.5 lies in [From, To).
void TVLSpanRegion::AddSpan(int32_t Y, double From, double To) {
    // Written as a negation so that a NaN bound is rejected too.
    if (!(From < To)) return;
    // A span from 2.5 to 5.5 becomes columns 2 to 4: centre 2.5 is in, centre 5.5 is out. Two
    // shapes sharing an edge thus neither overlap nor leave a gap. Clamping comes before the cast,
    // so far-off bounds still fit; Y is the caller's duty.
    const double l = std::clamp(std::ceil(From - 0.5), 0.0, double(FWidth));
    const double r = std::clamp(std::ceil(To - 0.5), 0.0, double(FWidth));
    if (l >= r) return;
    FRows[static_cast<size_t>(Y)].push_back({static_cast<int32_t>(l), static_cast<int32_t>(r)});
    FDirty = true;
}

void TVLSpanRegion::AddPolygon(const plat::TPoint* Points, size_t Count) {
    if (Count < 3) return;
    int64_t top = Points[0].Y, bottom = Points[0].Y;
    for (size_t i = 1; i < Count; ++i)
        top = std::min<int64_t>(top, Points[i].Y), bottom = std::max<int64_t>(bottom, Points[i].Y);
    top = std::max<int64_t>(top, 0);
    bottom = std::min<int64_t>(bottom, FHeight);
    struct Crossing {
        double X;
        int Dir;
    };
    std::vector<Crossing> xs;
    for (int64_t y = top; y < bottom; ++y) {
        const double yc = double(y) + 0.5;
        xs.clear();
        for (size_t i = 0; i < Count; ++i) {
            const plat::TPoint& a = Points[i];
            const plat::TPoint& b = Points[(i + 1) % Count];
            if (a.Y == b.Y) continue;
            const double y0 = std::min(a.Y, b.Y), y1 = std::max(a.Y, b.Y);
            // The lower end is in and the upper end out, so a corner between two edges is counted
            // once.
            if (yc < y0 || yc >= y1) continue;
            const double x = a.X + (yc - a.Y) * double(b.X - a.X) / double(b.Y - a.Y);
            xs.push_back({x, b.Y > a.Y ? 1 : -1});
        }
        std::sort(xs.begin(), xs.end(), [](const Crossing& p, const Crossing& q) { return p.X < q.X; });
        int winding = 0;
        for (size_t i = 0; i + 1 < xs.size(); ++i) {
            // Crossings down and up count +1 and -1; a stretch is filled while the sum is not
            // zero, so either order of the points gives the same pixels.
            winding += xs[i].Dir;
            if (winding != 0) AddSpan(static_cast<int32_t>(y), xs[i].X, xs[i + 1].X);
        }
    }
}

void TVLSpanRegion::AddRoundRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, int32_t CornerWidth,
                                 int32_t CornerHeight) {
    if (Left >= Right || Top >= Bottom) return;
    const double rx = double(std::clamp<int64_t>(CornerWidth, 0, int64_t(Right) - Left)) / 2;
    const double ry = double(std::clamp<int64_t>(CornerHeight, 0, int64_t(Bottom) - Top)) / 2;
    if (rx <= 0 || ry <= 0) return AddRect(Left, Top, Right, Bottom);
    const int64_t t = std::max<int64_t>(Top, 0), b = std::min<int64_t>(Bottom, FHeight);
    for (int64_t y = t; y < b; ++y) {
        const double yc = double(y) + 0.5;
        double dy = 0;
        if (yc < double(Top) + ry)
            dy = double(Top) + ry - yc;
        else if (yc > double(Bottom) - ry)
            dy = yc - (double(Bottom) - ry);
        const double q = dy / ry;
        // How far the ellipse draws the row in from each side: for corners 20 x 20 the top row has
        // dy = 9.5 and an inset of about 6.9, and rows between the corners have none.
        const double inset = rx - rx * std::sqrt(std::max(0.0, 1 - q * q));
        AddSpan(static_cast<int32_t>(y), double(Left) + inset, double(Right) - inset);
    }
}

void TVLSpanRegion::Normalize() {
    // Rows are compacted in place: n stays behind i, so no run is overwritten before it is read.
    // Touching runs are merged as well as overlapping ones.
    if (!FDirty) return;
    for (TSpans& row : FRows) {
        if (row.size() < 2) continue;
        auto byLeft = [](const TSpan& a, const TSpan& b) { return a.Left < b.Left; };
        // Bands are mostly added from left to right already.
        if (!std::is_sorted(row.begin(), row.end(), byLeft)) std::sort(row.begin(), row.end(), byLeft);
        size_t n = 0;
        for (size_t i = 1; i < row.size(); ++i) {
            if (row[i].Left <= row[n].Right)
                row[n].Right = std::max(row[n].Right, row[i].Right);
            else
                row[++n] = row[i];
        }
        row.resize(n + 1);
    }
    FDirty = false;
}

void TVLSpanRegion::XorWith(TVLSpanRegion& Other) {
    Normalize();
    TVLSpanRegion& other = Other;
    other.Normalize();
    // Rows below a shorter Other stay as they are, which is what exclusive or with nothing means.
    for (int32_t y = 0; y < std::min(FHeight, other.FHeight); ++y)
        FRows[size_t(y)] = Combine(FRows[size_t(y)], other.FRows[size_t(y)], true);
}

void TVLSpanRegion::IntersectWith(TVLSpanRegion& Other) {
    Normalize();
    TVLSpanRegion& other = Other;
    other.Normalize();
    // Rows that Other does not have become empty. Combine returns ordered, disjoint runs, so the
    // region stays normalized.
    for (int32_t y = 0; y < FHeight; ++y)
        FRows[size_t(y)] = y < other.FHeight ? Combine(FRows[size_t(y)], other.FRows[size_t(y)], false) : TSpans{};
}

const std::vector<TVLSpanRegion::TSpan>& TVLSpanRegion::Row(int32_t Y) {
    Normalize();
    return FRows[static_cast<size_t>(Y)];
}

bool TVLSpanRegion::Contains(int32_t X, int32_t Y) {
    if (Y < 0 || Y >= FHeight) return false;
    for (const TSpan& s : Row(Y))
        if (X >= s.Left && X < s.Right) return true;
    return false;
}

int64_t TVLSpanRegion::PixelCount() {
    int64_t n = 0;
    // Row() returns disjoint runs, so overlapping shapes are not counted twice.
    for (int32_t y = 0; y < FHeight; ++y)
        for (const TSpan& s : Row(y)) n += s.Right - s.Left;
    return n;
}

}  // namespace velbrin
