// Removal of the staircase of polylines traced along pixel edges: the outline is laid out as a
// chain of one-pixel edges in a fixed-point plane (32 units a pixel) and cut into the longest
// straight segments that pass within half a pixel of the middle of every edge they cover, with
// integer cross products only.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "imaging/vector/velbrinvect.h"

namespace velbrin {

namespace {

struct TV {
    int64_t X = 0, Y = 0;
    TV operator+(TV O) const { return {X + O.X, Y + O.Y}; }
    TV operator-(TV O) const { return {X - O.X, Y - O.Y}; }
    TV operator*(int64_t K) const { return {X * K, Y * K}; }
    bool operator==(const TV&) const = default;
};

int64_t Cross(TV A, TV B) { return A.X * B.Y - A.Y * B.X; }

struct TEdge {
    TV A, B;
    int Dir() const { return A.Y == B.Y ? static_cast<int>((B.X - A.X) / 32) : static_cast<int>((B.Y - A.Y) / 16); }
    TV Mid() const { return {(A.X + B.X) / 2, (A.Y + B.Y) / 2}; }
};

bool Horizontal(int D) { return D == 1 || D == -1; }

struct TCone {
    TV L, U;
    bool Open() const { return Cross(L, U) > 0; }
    bool Inside(TV V) const { return Cross(L, V) > 0 && Cross(U, V) < 0; }
};

// The limits of edge E for primary direction P relative to S, lower first (cross(l, u) > 0), and
// the same moved one unit towards the edge's midpoint.
void Limits(const TEdge& E, int P, TV S, TV& Lo, TV& Up, TV& InLo, TV& InUp) {
    const TV m = E.Mid();
    const TV step = Horizontal(P) ? TV{0, 16} : TV{16, 0};
    const TV one = Horizontal(P) ? TV{0, 1} : TV{1, 0};
    Lo = m - step - S;
    Up = m + step - S;
    InLo = Lo + one;
    InUp = Up - one;
    if (Cross(Lo, Up) <= 0) {
        std::swap(Lo, Up);
        std::swap(InLo, InUp);
    }
}

struct TTrace {
    bool Valid = false;
    TV Start;
    int Taken = 0;  // edges taken, the first edge included
    size_t Last = 0;
    std::vector<TV> Ends;
};

class TTracer {
public:
    explicit TTracer(std::vector<TEdge> Chain) : FChain(std::move(Chain)) {}

    // The vertices, or -1 when their number reaches Limit.
    int Run(int Limit, std::vector<TV>& Out) {
        Out.clear();
        if (FChain.empty()) return -1;
        size_t first = 0;
        std::vector<TV> starts;
        const TEdge& f = FChain[0];
        for (int64_t t = 1; t <= 15; ++t)
            starts.push_back(Horizontal(f.Dir()) ? f.Mid() - TV{t, 0} : f.Mid() + TV{0, t});
        for (;;) {
            TTrace best;
            best.Taken = -1;
            for (const TV& s : starts) {
                TTrace t = Trace(s, first, best.Taken);
                if (t.Valid && t.Taken > best.Taken) best = t;
            }
            if (!best.Valid || best.Ends.empty()) return -1;
            Out.push_back(best.Start);
            if (static_cast<int>(Out.size()) >= Limit) return -1;
            if (best.Last + 1 >= FChain.size()) {
                Out.push_back(best.Ends.front());
                if (static_cast<int>(Out.size()) >= Limit) return -1;
                return static_cast<int>(Out.size());
            }
            starts = best.Ends;
            first = best.Last;
        }
    }

private:
    TTrace Trace(TV S, size_t First, int BestTaken) const {
        TTrace r;
        r.Start = S;
        r.Taken = 1;
        r.Last = First;
        std::vector<int> dirs{FChain[First].Dir()};
        size_t i = First + 1;
        int P = 0, Q = 0;
        std::vector<TCone> cones;  // the cone after each edge taken since the first cone
        // Opening: until three directions are recorded.
        while (i < FChain.size() && dirs.size() < 3) {
            const int d = FChain[i].Dir();
            if (std::find(dirs.begin(), dirs.end(), -d) != dirs.end()) break;
            if (!(dirs.size() >= 2 && dirs[0] == dirs[1] && d == dirs[0])) dirs.push_back(d);
            r.Last = i++;
            ++r.Taken;
        }
        if (dirs.size() == 3) {
            const TEdge& e = FChain[r.Last];
            TCone c;
            if (dirs[0] == dirs[1]) {
                // A run of the first direction, then a step: the cone through the step's limits.
                P = dirs[0];
                Q = dirs[2];
                TV lo, up, il, iu;
                Limits(e, P, S, lo, up, il, iu);
                c = {lo, up};
            } else {
                P = dirs[2];
                Q = dirs[1] == dirs[2] ? dirs[0] : dirs[1];
                TV lo, up, il, iu;
                Limits(e, P, S, lo, up, il, iu);
                // The one with the smaller coordinate across P first.
                const bool loFirst = Horizontal(P) ? lo.Y <= up.Y : lo.X <= up.X;
                c = loFirst ? TCone{lo, up} : TCone{up, lo};
            }
            if (Cross(c.L, c.U) < 0) std::swap(c.L, c.U);
            cones.push_back(c);
            // Cone phase.
            while (i < FChain.size()) {
                const TEdge& n = FChain[i];
                const int d = n.Dir();
                if (d != P && d != Q) break;
                if (d == Q && FChain[i - 1].Dir() == Q) break;
                TV lo, up, il, iu;
                Limits(n, P, S, lo, up, il, iu);
                TCone next = cones.back();
                if (Cross(next.U, up) < 0) next.U = up;
                if (Cross(next.L, lo) > 0) next.L = lo;
                if (!next.Open() || !(next.Inside(il) || next.Inside(iu))) break;
                cones.push_back(next);
                r.Last = i++;
                ++r.Taken;
            }
        }
        // The end.
        for (;;) {
            if (cones.empty()) {
                r.Ends = {FChain[r.Last].Mid()};
                r.Valid = true;
                return r;
            }
            if (r.Taken <= BestTaken) return r;  // abandoned
            const TV v = FChain[r.Last].Mid() - S;
            const TV a = Horizontal(P) ? TV{0, 1} : TV{1, 0};
            const TCone& c = cones.back();
            r.Ends.clear();
            if (c.Inside(v)) r.Ends.push_back(S + v);
            for (int64_t t = 1; t <= 15; ++t) {
                if (c.Inside(v + a * t))
                    r.Ends.push_back(S + v + a * t);
                else if (c.Inside(v - a * t))
                    r.Ends.push_back(S + v - a * t);
            }
            if (!r.Ends.empty()) {
                r.Valid = true;
                return r;
            }
            // Give the last edge back.
            cones.pop_back();
            --r.Last;
            --r.Taken;
        }
    }

    std::vector<TEdge> FChain;
};

}  // namespace

bool TVelbrinVect::RemovePolygonJaggedEdges(int32_t hobj) {
    const TVLVObject* o = GetObj(hobj);
    if (!o || o->Kind != vlkPOLYLINE) return false;
    std::vector<plat::TPoint> pts(o->PolyPoints.size());
    for (size_t i = 0; i < pts.size(); ++i) pts[i] = GetObjPolylinePoints(hobj, static_cast<int32_t>(i));
    // A closing point equal to the first makes no step of its own.
    if (pts.size() > 1 && pts.back() == pts.front()) pts.pop_back();
    if (pts.size() < 2) {
        Repaint();
        return false;
    }
    // The chain: every step of the outline (the closing one included) as one-pixel edges along
    // the pixel grid, across first and then along the other axis; a one-pixel edge from (x, y)
    // runs from (32x, 32y) to the next grid point.
    std::vector<TEdge> chain;
    for (size_t i = 0; i < pts.size(); ++i) {
        int64_t x = pts[i].X, y = pts[i].Y;
        const int64_t tx = pts[(i + 1) % pts.size()].X, ty = pts[(i + 1) % pts.size()].Y;
        if (std::abs(tx - x) + std::abs(ty - y) + static_cast<int64_t>(chain.size()) > 2000000) {
            Repaint();
            return false;
        }
        while (x != tx) {
            const int64_t nx = x + (tx > x ? 1 : -1);
            chain.push_back({{32 * x, 32 * y}, {32 * nx, 32 * y}});
            x = nx;
        }
        while (y != ty) {
            const int64_t ny = y + (ty > y ? 1 : -1);
            chain.push_back({{32 * x, 32 * y}, {32 * x, 32 * ny}});
            y = ny;
        }
    }
    const size_t records = chain.size();
    TTracer tracer(std::move(chain));
    std::vector<TV> out;
    const int n = tracer.Run(static_cast<int>(std::min<size_t>(pts.size(), records)), out);
    if (n <= 2) {
        Repaint();
        return false;
    }
    std::vector<plat::TPoint> result;
    result.reserve(out.size());
    for (const TV& v : out)
        result.push_back({static_cast<int32_t>(std::clamp<int64_t>(v.X / 32, INT32_MIN, INT32_MAX)),
                          static_cast<int32_t>(std::clamp<int64_t>(v.Y / 32, INT32_MIN, INT32_MAX))});
    SetObjPolylinePoints(hobj, result);
    return true;
}

}  // namespace velbrin
