/*
 * Builds, combines, moves and queries regions of pixels stored as a top-to-bottom list of bands.
 * AssignRects and Combine both cut the plane at each distinct top and bottom edge, work out one
 * interval list for each strip between two cuts, and pass the strips downward to AppendBand.
 * AppendBand drops empty strips and joins equal neighbours, so the same set of pixels ends up as
 * the same bands, which the memberwise comparison depends on. Row and Contains search the bands by
 * halving, so the vertical order must hold after each change.
 */
#include "platform/gdi/region.h"

#include <algorithm>

namespace plat {

namespace {

// The 64-bit parameter lets the sum of a coordinate and a shift be limited before it is narrowed
// to 32 bits.
int32_t Clamp(int64_t V) { return int32_t(std::clamp<int64_t>(V, -TRegion::Far, TRegion::Far)); }

// With both flags false each operation answers false, so a result interval is closed again once
// both inputs have ended.
bool Inside(bool A, bool B, TRegion::TCombine Op) {
    switch (Op) {
        case TRegion::rcAnd: return A && B;
        case TRegion::rcOr: return A || B;
        case TRegion::rcXor: return A != B;
        case TRegion::rcDiff: return A && !B;
        default: return B;
    }
}

// Two lists of sorted, disjoint intervals (from, to pairs) combined into Out.
void CombineIntervals(const std::vector<int32_t>& A, const std::vector<int32_t>& B, TRegion::TCombine Op,
                      std::vector<int32_t>& Out) {
    Out.clear();
    size_t i = 0, j = 0;
    bool inA = false, inB = false, in = false;
    while (i < A.size() || j < B.size()) {
        // An exhausted list counts as INT32_MAX, which lies beyond the coordinate limit and so
        // never wins against a real edge.
        const int32_t x = std::min(i < A.size() ? A[i] : INT32_MAX, j < B.size() ? B[j] : INT32_MAX);
        while (i < A.size() && A[i] == x) inA = !inA, ++i;
        while (j < B.size() && B[j] == x) inB = !inB, ++j;
        const bool now = Inside(inA, inB, Op);
        // An edge is written only where the answer changes, after all edges at x are consumed.
        // With A = 0..10 and B = 5..15, rcXor gives 0, 5, 10, 15; with A = 0..5 and B = 5..10,
        // rcOr sees no change at 5 and gives 0, 10.
        if (now != in) Out.push_back(x), in = now;
    }
}

}  // namespace

TRegion::TRegion(const TRect& R) {
    const int32_t l = Clamp(R.Left), t = Clamp(R.Top), r = Clamp(R.Right), b = Clamp(R.Bottom);
    // Tested after clamping, because a rectangle wholly beyond the limit collapses to zero width
    // or height there.
    if (l < r && t < b) FBands.push_back({t, b, {l, r}});
}

// Callers append from top to bottom. Rows without intervals are not stored; they remain as a gap
// between bands.
void TRegion::AppendBand(int32_t Top, int32_t Bottom, std::vector<int32_t>&& X) {
    if (X.empty() || Top >= Bottom) return;
    if (!FBands.empty() && FBands.back().Bottom == Top && FBands.back().X == X) {
        FBands.back().Bottom = Bottom;
        return;
    }
    FBands.push_back({Top, Bottom, std::move(X)});
}

bool TRegion::AssignRects(const std::vector<TRect>& Rects, int64_t& Work, int64_t Limit) {
    FBands.clear();
    std::vector<TRect> rects;
    rects.reserve(Rects.size());
    for (const TRect& q : Rects) {
        const TRect c{Clamp(q.Left), Clamp(q.Top), Clamp(q.Right), Clamp(q.Bottom)};
        if (c.Left < c.Right && c.Top < c.Bottom) rects.push_back(c);
    }
    Work += int64_t(rects.size());
    // The order by top edge lets the sweep below take in each rectangle once, by advancing next.
    std::sort(rects.begin(), rects.end(), [](const TRect& A, const TRect& B) { return A.Top < B.Top; });
    std::vector<int32_t> ys;
    ys.reserve(rects.size() * 2);
    for (const TRect& q : rects) ys.push_back(q.Top), ys.push_back(q.Bottom);
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    // The rectangles across the current band, kept in order of their left edges.
    std::vector<const TRect*> active;
    auto byLeft = [](const TRect* A, const TRect* B) { return A->Left < B->Left; };
    size_t next = 0;
    for (size_t k = 0; k + 1 < ys.size(); ++k) {
        const int32_t y0 = ys[k], y1 = ys[k + 1];
        // Erasing keeps the order of the remaining rectangles, so only the newcomers need sorting
        // before the merge.
        std::erase_if(active, [y0](const TRect* q) { return q->Bottom <= y0; });
        const size_t before = active.size();
        for (; next < rects.size() && rects[next].Top <= y0; ++next) active.push_back(&rects[next]);
        std::sort(active.begin() + ptrdiff_t(before), active.end(), byLeft);
        std::inplace_merge(active.begin(), active.begin() + ptrdiff_t(before), active.end(), byLeft);
        // Each band passes over its rectangles a few times (dropping, placing, joining), each
        // pass dearer than painting a pixel.
        Work += 16 * int64_t(active.size()) + 1;
        if (Work > Limit) {
            FBands.clear();
            return false;
        }
        std::vector<int32_t> x;
        for (const TRect* q : active) {
            // Overlapping and touching rectangles join: 0..10, 5..8 and 10..12 become 0..12. The
            // maximum keeps a nested one such as 5..8 from shortening the interval.
            if (!x.empty() && q->Left <= x.back())
                x.back() = std::max(x.back(), q->Right);
            else
                x.push_back(q->Left), x.push_back(q->Right);
        }
        AppendBand(y0, y1, std::move(x));
    }
    return true;
}

bool TRegion::Combine(const TRegion& Other, TCombine Op, int64_t& Work, int64_t Limit) {
    if (Op == rcCopy) {
        FBands = Other.FBands;
        Work += int64_t(FBands.size());
        return Work <= Limit;
    }
    std::vector<int32_t> ys;
    for (const TBand& b : FBands) ys.push_back(b.Top), ys.push_back(b.Bottom);
    for (const TBand& b : Other.FBands) ys.push_back(b.Top), ys.push_back(b.Bottom);
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    // The old bands are moved aside because AppendBand rebuilds FBands while they are still being
    // read.
    const std::vector<TBand> mine = std::move(FBands);
    FBands.clear();
    static const std::vector<int32_t> none;
    size_t i = 0, j = 0;
    std::vector<int32_t> x;
    for (size_t k = 0; k + 1 < ys.size(); ++k) {
        const int32_t y0 = ys[k], y1 = ys[k + 1];
        while (i < mine.size() && mine[i].Bottom <= y0) ++i;
        while (j < Other.FBands.size() && Other.FBands[j].Bottom <= y0) ++j;
        // The cuts include each band's top and bottom, so a band covers the strip y0..y1
        // completely or not at all.
        const std::vector<int32_t>& a = i < mine.size() && mine[i].Top <= y0 ? mine[i].X : none;
        const std::vector<int32_t>& b = j < Other.FBands.size() && Other.FBands[j].Top <= y0 ? Other.FBands[j].X : none;
        Work += int64_t(a.size() + b.size()) + 1;
        if (Work > Limit) {
            FBands.clear();
            return false;
        }
        CombineIntervals(a, b, Op, x);
        AppendBand(y0, y1, std::vector<int32_t>(x));
    }
    return true;
}

// Clamping loses what crosses the limit for good: Far-10..Far moved by 4 becomes Far-6..Far, and
// moving it back gives Far-10..Far-4.
void TRegion::Offset(int64_t DX, int64_t DY) {
    if (!DX && !DY) return;
    std::vector<TBand> bands = std::move(FBands);
    FBands.clear();
    for (TBand& b : bands) {
        std::vector<int32_t> x;
        for (size_t k = 0; k + 1 < b.X.size(); k += 2) {
            const int32_t l = Clamp(int64_t(b.X[k]) + DX), r = Clamp(int64_t(b.X[k + 1]) + DX);
            if (l >= r) continue;
            if (!x.empty() && l <= x.back())
                x.back() = r;
            else
                x.push_back(l), x.push_back(r);
        }
        AppendBand(Clamp(int64_t(b.Top) + DY), Clamp(int64_t(b.Bottom) + DY), std::move(x));
    }
}

TRect TRegion::Bounds() const {
    if (FBands.empty()) return {};
    TRect r{INT32_MAX, FBands.front().Top, INT32_MIN, FBands.back().Bottom};
    // The bands' order gives top and bottom directly, but the widest row can be in any band.
    for (const TBand& b : FBands) r.Left = std::min(r.Left, b.X.front()), r.Right = std::max(r.Right, b.X.back());
    return r;
}

size_t TRegion::RectCount() const {
    size_t n = 0;
    for (const TBand& b : FBands) n += b.X.size() / 2;
    return n;
}

std::vector<TRect> TRegion::Rects() const {
    std::vector<TRect> out;
    for (const TBand& b : FBands)
        for (size_t k = 0; k + 1 < b.X.size(); k += 2) out.push_back({b.X[k], b.Top, b.X[k + 1], b.Bottom});
    return out;
}

// The pointer leads into the region's own band and is valid only until the region changes.
const std::vector<int32_t>* TRegion::Row(int32_t Y) const {
    // Finds the first band ending below Y; if that one starts after Y, the row lies in a gap.
    auto it = std::upper_bound(FBands.begin(), FBands.end(), Y, [](int32_t V, const TBand& B) { return V < B.Bottom; });
    if (it == FBands.end() || it->Top > Y) return nullptr;
    return &it->X;
}

bool TRegion::Contains(int32_t X, int32_t Y) const {
    const std::vector<int32_t>* row = Row(Y);
    if (!row) return false;
    auto it = std::upper_bound(row->begin(), row->end(), X);
    // An odd number of edges at or before X means inside. For the row 2, 5, 8, 9, column 4 has one
    // edge before it and is inside; column 5 has two and is outside.
    return (it - row->begin()) % 2 == 1;
}

}  // namespace plat
