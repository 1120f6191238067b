/*
 * Maps a transition's number to a table entry and draws one frame of it at a given percentage. An
 * entry pairs a shared routine with its arguments: a function returning up to four rectangle
 * copies, a function filling a clip region, or a few numbers for bars, shreds, specks and blinds.
 * Draw checks the rectangle, opens a canvas on the frame, computes the progress values and calls
 * the routine, which changes the frame in place. The formulas are written so that 100 per cent
 * leaves no gap, and several shapes switch to the full rectangle there.
 */
#include "imaging/proc/vltransitiontable.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velbrin {

namespace {

using plat::TRect;

// ---------------------------------------------------------------- the copies' vocabulary

// Dst from the end image's Src, stretched.
TEffectCopy End(TRect Dst, TRect Src) { return {Dst, Src, TEffectCopy::ckEnd}; }
// The end image's pixels of R where they are.
TEffectCopy InPlace(TRect R) { return {R, R, TEffectCopy::ckEnd}; }
// Dst from the frame's own Src as the frame was before.
TEffectCopy Frame(TRect Dst, TRect Src) { return {Dst, Src, TEffectCopy::ckFrame}; }
// Dst from the end image's Src mirrored left to right (Horizontal) or top to bottom.
TEffectCopy Mirror(bool Horizontal, TRect Dst, TRect Src) {
    return {Dst, Src, Horizontal ? TEffectCopy::ckMirrorH : TEffectCopy::ckMirrorV};
}

template <typename... C>
TEffectCopies Copies(C... Items) {
    // Four is the most that one effect needs, as in the quarter effects. The items are stored in
    // the order written, and DrawCopies carries them out in that order.
    static_assert(sizeof...(Items) <= 4);
    TEffectCopies r;
    ((r.Items[static_cast<size_t>(r.Count++)] = Items), ...);
    return r;
}

// The unit as a divisor: frames whose longer side is below 45 pixels have U = 0, and the effects
// that divide by it then take steps as if U were 1.
int32_t Unit(const TEffectProgress& P) { return std::max(P.U, 1); }

// The far edge of an unroll's mirrored lead strip that runs ahead of the revealed part X of Size.
int32_t LeadAhead(int32_t X, int32_t Size) {
    // The strip is half the revealed part at the start, a tenth of the side in the middle and half
    // the rest at the end: for Size 100, X = 10 gives 15, 50 gives 60 and 90 gives 95. It is thus
    // short enough that an equally wide source strip beyond it still fits in the picture.
    if (X < Size / 5) return X + X / 2;
    if (X + Size / 5 > Size) return X + (Size - X) / 2;
    return X + Size / 10;
}

// The same for an unroll from the far side: the revealed part starts at Size - X.
int32_t LeadBehind(int32_t X, int32_t Size) {
    // Mirrors LeadAhead: for Size 100, X = 10 gives 85, 50 gives 40 and 90 gives 5. When X reaches
    // Size, both d and the result are 0 and the strip vanishes.
    const int32_t d = Size - X;
    if (X < Size / 5) return d - X / 2;
    if (d < Size / 5) return d - d / 2;
    return d - Size / 10;
}

// ---------------------------------------------------------------- the shapes of a few effects

// How many grid steps the shreds use: half the unit (at least one).
int32_t ShredSteps(const TEffectProgress& P) { return std::max(P.U > 1 ? P.U / 2 : P.U, 1); }

// Rectangles growing from the points of a grid. They need not meet (half the unit is the grid,
// a unit-th of the side the growth): at 100 % the whole frame is drawn.
void RectangularShred(const TEffectProgress& P, TVLSpanRegion& R) {
    // Without this branch a pattern of gaps would remain in the last frame. With W = 900 and U =
    // 10 the grid step is 180, while x would reach only 90 either side for the full X, and
    // rounding makes both smaller still on other sizes.
    if (P.P >= 100) {
        R.AddRect(0, 0, P.W, P.H);
        return;
    }
    // x and y are half the size of each rectangle: for W = 900, U = 10 and 50 per cent, X is 450
    // and x is 45, so each rectangle is 90 wide.
    const int32_t x = P.X / Unit(P), y = P.Y / Unit(P), n = ShredSteps(P);
    const int64_t w = P.W / n, h = P.H / n;
    // Counting from n down to 0 includes both borders, so (n + 1) x (n + 1) rectangles are added;
    // those centred on a border are cut in half by the region.
    for (int32_t c = n; c >= 0; --c)
        for (int32_t d = n; d >= 0; --d) R.AddRect(d * w - x, c * h - y, d * w + x, c * h + y);
}

// Triangles growing from the points of a grid, their right angle at the top left. The divisions
// round up, so that the last grid point lies at or beyond the far corner and the triangles meet
// at 100 %, flat frames included.
void TriangularShred(const TEffectProgress& P, TVLSpanRegion& R) {
    // Here growth and grid use the same divisor, unlike RectangularShred, so x equals w and y
    // equals h at 100 per cent. Each triangle then has legs of 2w and 2h, and its long side passes
    // through the opposite corner of its grid cell, which covers the cell.
    const int32_t n = ShredSteps(P);
    // Rounding up matters for the far edge: a side of 100 with n = 3 gives a step of 34 and a last
    // point at 102, where rounding down would stop at 99.
    const auto up = [n](int32_t v) { return int32_t((int64_t(v) + n - 1) / n); };
    const int32_t x = up(P.X), y = up(P.Y), w = up(P.W), h = up(P.H);
    for (int32_t c = n; c >= 0; --c)
        for (int32_t d = n; d >= 0; --d)
            TriangleRegion(R, {d * w - x, c * h - y}, {d * w + x, c * h - y}, {d * w - x, c * h + y});
}

// A pie from straight up, 3.6 degrees a per cent, clockwise (Direction 1) or counter-clockwise.
// The pie's polygon leaves its last 3.6 degrees open: at 100 % the whole frame is drawn.
void Sweep(const TEffectProgress& P, TVLSpanRegion& R, int32_t Direction) {
    // At 1 per cent nothing is drawn either, since PieRegion needs two rim points and the
    // percentage is their count.
    if (P.P == 0) return;
    if (P.P >= 100) {
        R.AddRect(0, 0, P.W, P.H);
        return;
    }
    const int32_t cx = P.W / 2, cy = P.H / 2;
    // Half the diagonal rounded up, so that the rim runs by the corners and not inside the frame.
    const auto radius = static_cast<int32_t>(std::ceil(std::sqrt(double(cx) * cx + double(cy) * cy)));
    const double up = -std::numbers::pi / 2;
    // One rim point per cent: at 25 the end angle is 0, a quarter turn from straight up, and the
    // last point lies one step before it at 86.4 degrees. Direction -1 turns the other way, and
    // the winding rule fills both alike.
    PieRegion(R, cx, cy, radius, P.P, Direction * P.P * std::numbers::pi / 50 + up, up);
}

// A polygon about the frame's centre turned a full turn over the run. Its halves are cut to whole
// pixels about the centre, so an odd side keeps a pixel out: at 100 % the whole frame is drawn.
void RotateAndFill(const TEffectProgress& P, TVLSpanRegion& R, plat::TPoint* Points, size_t Count) {
    if (P.P >= 100) {
        R.AddRect(0, 0, P.W, P.H);
        return;
    }
    // P x pi / 50 is a full turn at 100, so 25 per cent is a quarter turn. The points are turned
    // in place, and callers pass a fresh array for each frame, so rounding does not pile up.
    RotatePoints(Points, Count, P.W / 2, P.H / 2, P.P * std::numbers::pi_v<long double> / 50);
    R.AddPolygon(Points, Count);
}

// ---------------------------------------------------------------- the routines of the families

void DrawCopies(TVLEffectCanvas& Canvas, const TEffectProgress& P, const TEffectArgs& Args) {
    const TEffectCopies copies = Args.Copies(P);
    // Order counts: a ckFrame copy reads the frame as the copies before it have left it, so an
    // entry that moves the frame must list that copy before it draws the end picture over the
    // source. Copies with an empty side draw nothing, which lets the formulas run to 0 and to the
    // full side without special cases.
    for (int32_t i = 0; i < copies.Count; ++i) {
        const TEffectCopy& c = copies.Items[static_cast<size_t>(i)];
        switch (c.Kind) {
            case TEffectCopy::ckEnd: Canvas.CopyRect(c.Dst, c.Src); break;
            case TEffectCopy::ckFrame: Canvas.CopyRect(c.Dst, c.Src, true); break;
            case TEffectCopy::ckMirrorH: Canvas.MirrorCopyRect(c.Dst, c.Src, true, false); break;
            case TEffectCopy::ckMirrorV: Canvas.MirrorCopyRect(c.Dst, c.Src, false, true); break;
        }
    }
}

void DrawShape(TVLEffectCanvas& Canvas, const TEffectProgress& P, const TEffectArgs& Args) {
    // The region starts empty and has the size of the whole rectangle, not of its visible part;
    // the canvas cuts it to the frame when drawing. Shape functions may therefore use plain effect
    // coordinates from 0 to P.W and P.H.
    TVLSpanRegion region(P.W, P.H);
    Args.Shape(P, region);
    Canvas.DrawEndThrough(region);
}

// K: the multiples of X and Y that are the extents, the horizontal and the vertical kind, and
// whether the unit snaps a nearly full band.
void DrawBars(TVLEffectCanvas& Canvas, const TEffectProgress& P, const TEffectArgs& Args) {
    TVLSpanRegion region(P.W, P.H);
    const auto& k = Args.K;
    // A multiplier of 2 runs the extent to twice the side and so gives two passes; 1 gives a
    // single pass. K = {2, 0, 4, 0, 1} on a frame 100 wide at 75 per cent has the extent 150: the
    // first bands are full and the others reach from the right to column 50. A direction with kind
    // 0 needs multiplier 0 as well.
    BarsRegion(region, k[0] * P.X, k[1] * P.Y, P.W, P.H, k[2], k[3], k[4] ? P.U : 0);
    Canvas.DrawEndThrough(region);
}

// K: the horizontal and the vertical kind.
void DrawShreds(TVLEffectCanvas& Canvas, const TEffectProgress& P, const TEffectArgs& Args) {
    TVLSpanRegion region(P.W, P.H);
    // Kinds 1 to 4 are understood, and one direction may be 0. With both directions set the region
    // is the union, so at 100 per cent each alone covers the frame.
    ShredRegion(region, P.X, P.Y, P.W, P.H, Args.K[0], Args.K[1]);
    Canvas.DrawEndThrough(region);
}

// K holds the horizontal and vertical kind as for the shreds, but only 0, 1 and 2 have a meaning
// here: any other value is treated like 2. The specks are drawn anew on each call, so two frames
// at the same percentage differ unless the generator is seeded.
void DrawSpeckles(TVLEffectCanvas& Canvas, const TEffectProgress& P, const TEffectArgs& Args) {
    TVLSpanRegion region(P.W, P.H);
    SpeckleRegion(region, P.X, P.Y, P.W, P.H, Args.K[0], Args.K[1]);
    Canvas.DrawEndThrough(region);
}

// The kinds of DrawBlinds.
enum TBlinds : int32_t {
    // The table gives these kinds as bare numbers from 0 to 9, so the order here must stay in step
    // with its K values.
    bkHorizontal,
    bkVertical,
    bkUnevenFromLeft,
    bkUnevenFromRight,
    bkUnevenFromTop,
    bkUnevenFromBottom,
    bkRectanglesFromLeft,
    bkRectanglesFromRight,
    bkRectanglesFromTop,
    bkRectanglesFromBottom
};

// Strips at every Pitch along a side of Length, each P per cent of the pitch wide; Band(a, b)
// adds the strip from a to b. FromFar strips grow from the far end of each pitch.
template <typename F>
void Strips(int64_t Pitch, int64_t Length, int32_t Percent, bool FromFar, F Band) {
    // A pitch of 0 occurs when the side is shorter than the unit or the progress is 0; without
    // this limit the loops below would not end.
    Pitch = std::max<int64_t>(Pitch, 1);
    // Rounded down, but exactly Pitch at 100 per cent, so the strips then meet without a gap.
    const int64_t w = Percent * Pitch / 100;
    // The far strips are laid out from Length backwards: for Length 100, pitch 30 and 50 per cent
    // they are 85-100, 55-70, 25-40 and -5-10. The condition admits that last one so that a pitch
    // cut off at the near end is covered too; the region drops the negative part.
    if (FromFar)
        for (int64_t k = 0; Length - k * Pitch >= 0; ++k) Band(Length - w - k * Pitch, Length - k * Pitch);
    else
        for (int64_t k = 0; k * Pitch < Length; ++k) Band(k * Pitch, k * Pitch + w);
}

// Bands at every Pitch along a side of Length, growing from the middle of each pitch.
template <typename F>
void CentredBands(int64_t Pitch, int64_t Length, int32_t Percent, F Band) {
    Pitch = std::max<int64_t>(Pitch, 1);
    // Half the thickness, rounded down: pitch 40 at 50 per cent gives 10 and the bands 10-30,
    // 50-70. An odd pitch stays one short, as 45 gives 22 and a band of 44 even at 100 per cent;
    // in DrawBlinds the strips across cover that line in the last frame.
    const int64_t half = Percent * Pitch / 200;
    // The test is on the near edge of the band, so a last band whose middle lies beyond Length
    // still shows the part that reaches inside.
    for (int64_t k = 0; Pitch / 2 + k * Pitch - half < Length; ++k)
        Band(Pitch / 2 + k * Pitch - half, Pitch / 2 + k * Pitch + half);
}

// K[0]: the kind (TBlinds).
void DrawBlinds(TVLEffectCanvas& Canvas, const TEffectProgress& P, const TEffectArgs& Args) {
    TVLSpanRegion region(P.W, P.H);
    // The two callbacks turn a strip along one side into a rectangle over the full other side, so
    // that Strips and CentredBands need not know the direction.
    auto rows = [&](int64_t t, int64_t b) { region.AddRect(0, t, P.W, b); };
    auto columns = [&](int64_t l, int64_t r) { region.AddRect(l, 0, r, P.H); };
    switch (Args.K[0]) {
        // The pitch is the side divided by the unit, so the number of strips follows the unit: H =
        // 450 with U = 10 gives a pitch of 45 and ten strips.
        case bkHorizontal: Strips(P.H / Unit(P), P.H, P.P, false, rows); break;
        case bkVertical: Strips(P.W / Unit(P), P.W, P.P, false, columns); break;
        // Here the pitch itself is the progress, so strips get fewer and wider as they grow. On a
        // width of 200, 10 per cent gives strips of 2 at every 20, 50 per cent gives strips of 50
        // at every 100, and 100 per cent gives one strip over the whole width.
        case bkUnevenFromLeft: Strips(P.X, P.W, P.P, false, columns); break;
        case bkUnevenFromRight: Strips(P.X, P.W, P.P, true, columns); break;
        case bkUnevenFromTop: Strips(P.Y, P.H, P.P, false, rows); break;
        case bkUnevenFromBottom: Strips(P.Y, P.H, P.P, true, rows); break;
        case bkRectanglesFromLeft:
        case bkRectanglesFromRight:
            // The union of evenly spaced bands with the uneven strips across them. What is left of
            // the old frame is therefore a set of rectangles, which shrink from both directions.
            CentredBands(P.H / Unit(P), P.H, P.P, rows);
            Strips(P.X, P.W, P.P, Args.K[0] == bkRectanglesFromRight, columns);
            break;
        case bkRectanglesFromTop:
        case bkRectanglesFromBottom:
            // The same with the axes exchanged: bands of columns and strips of rows.
            CentredBands(P.W / Unit(P), P.W, P.P, columns);
            Strips(P.Y, P.H, P.P, Args.K[0] == bkRectanglesFromBottom, rows);
            break;
        // An unknown kind leaves the region empty, and the frame stays as it was.
        default: break;
    }
    Canvas.DrawEndThrough(region);
}

}  // namespace

// Position is the key: VLTransitionProcOf takes type n from index n - 1, so an entry cannot be
// moved or inserted without renumbering. The first 30 have a name but no routine, and Draw returns
// at once for them. Numbers left out at the end of a K list are zero.
const std::array<TEffect, 163> VLTransitionList = {{
    {"Cross Fade", nullptr, nullptr, {}},               // 1
    {"Fade Out", nullptr, nullptr, {}},                 // 2
    {"Fade In", nullptr, nullptr, {}},                  // 3
    {"Fade Out then In", nullptr, nullptr, {}},         // 4
    {"Wipe Left to Right", nullptr, nullptr, {}},       // 5
    {"Wipe Left to Right 2", nullptr, nullptr, {}},     // 6
    {"Wipe Right to Left", nullptr, nullptr, {}},       // 7
    {"Wipe Right to Left 2", nullptr, nullptr, {}},     // 8
    {"Wipe Top to Bottom", nullptr, nullptr, {}},       // 9
    {"Wipe Top to Bottom 2", nullptr, nullptr, {}},     // 10
    {"Wipe Bottom to Top", nullptr, nullptr, {}},       // 11
    {"Wipe Bottom to Top 2", nullptr, nullptr, {}},     // 12
    {"Slide from Top Left", nullptr, nullptr, {}},      // 13
    {"Slide from Top Right", nullptr, nullptr, {}},     // 14
    {"Slide from Bottom Left", nullptr, nullptr, {}},   // 15
    {"Slide from Bottom Right", nullptr, nullptr, {}},  // 16
    {"Push Left to Right", nullptr, nullptr, {}},       // 17
    {"Slide Out Left to Right", nullptr, nullptr, {}},  // 18
    {"Push Right to Left", nullptr, nullptr, {}},       // 19
    {"Slide Out Right to Left", nullptr, nullptr, {}},  // 20
    {"Push Top to Bottom", nullptr, nullptr, {}},       // 21
    {"Slide Out Top to Bottom", nullptr, nullptr, {}},  // 22
    {"Push Bottom to Top", nullptr, nullptr, {}},       // 23
    {"Slide Out Bottom to Top", nullptr, nullptr, {}},  // 24
    {"Random Points", nullptr, nullptr, {}},            // 25
    {"Random Boxes", nullptr, nullptr, {}},             // 26
    {"Wipe Out from Center", nullptr, nullptr, {}},     // 27
    {"Wipe In to Center", nullptr, nullptr, {}},        // 28
    {"Expand Out from Center", nullptr, nullptr, {}},   // 29
    {"Expand In to Center", nullptr, nullptr, {}},      // 30
    // 31 vlttExpandFromLeft
    {"Expand from Left",
     "Effect002",
     DrawCopies,
     {.Copies =
          [](const TEffectProgress& p) {
              // The whole end picture is squeezed into X columns: with W = 200 and X = 50 the
              // columns shown are 2, 6, 10 and so on. To the right of X the frame is untouched,
              // and at X = 0 the empty target draws nothing.
              return Copies(End({0, 0, p.X, p.H}, {0, 0, p.W, p.H}));
          }}},
    // 32 vlttExpandFromRight
    {"Expand from Right",
     "Effect001",
     DrawCopies,
     {.Copies =
          [](const TEffectProgress& p) {
              // The right edge stays at W while the left one moves; with W = 200 and X = 50 the
              // picture fills columns 150 to 199.
              return Copies(End({p.W - p.X, 0, p.W, p.H}, {0, 0, p.W, p.H}));
          }}},
    // 33 vlttExpandFromTop
    {"Expand from Top",
     "Effect019",
     DrawCopies,
     {.Copies =
          [](const TEffectProgress& p) {
              // With H = 100 and Y = 25, row 0 takes source row 2 and row 1 takes row 6; full
              // width means that only rows are dropped.
              return Copies(End({0, 0, p.W, p.Y}, {0, 0, p.W, p.H}));
          }}},
    // 34 vlttExpandFromBottom
    {"Expand from Bottom",
     "Effect018",
     DrawCopies,
     {.Copies =
          [](const TEffectProgress& p) {
              // The bottom edge is fixed at H, so the squeezed picture rises from it as Y grows.
              return Copies(End({0, p.H - p.Y, p.W, p.H}, {0, 0, p.W, p.H}));
          }}},
    // 35 vlttExpandFromTopLeft
    {"Expand from Top Left",
     "Effect037",
     DrawCopies,
     {.Copies =
          [](const TEffectProgress& p) {
              // X and Y follow the same percentage, so the small picture keeps the frame's
              // proportions, apart from rounding.
              return Copies(End({0, 0, p.X, p.Y}, {0, 0, p.W, p.H}));
          }}},
    // 36 vlttExpandFromTopRight
    {"Expand from Top Right",
     "Effect036",
     DrawCopies,
     {.Copies =
          [](const TEffectProgress& p) {
              // Anchored at (W, 0): for 200 x 100 at 50 per cent the target is columns 100-200 and
              // rows 0-50.
              return Copies(End({p.W - p.X, 0, p.W, p.Y}, {0, 0, p.W, p.H}));
          }}},
    // 37 vlttExpandFromBottomLeft
    {"Expand from Bottom Left",
     "Effect038",
     DrawCopies,
     {.Copies =
          [](const TEffectProgress& p) {
              // Anchored at (0, H), so only the top and right edges of the target move.
              return Copies(End({0, p.H - p.Y, p.X, p.H}, {0, 0, p.W, p.H}));
          }}},
    // 38 vlttExpandFromBottomRight
    {"Expand from Bottom Right",
     "Effect035",
     DrawCopies,
     {.Copies =
          [](const TEffectProgress& p) {
              // Anchored at (W, H); at 100 per cent source and target coincide and the copy
              // becomes a plain shift of rows.
              return Copies(End({p.W - p.X, p.H - p.Y, p.W, p.H}, {0, 0, p.W, p.H}));
          }}},
    // 39 vlttExpandInFromLeft
    {"Expand in from Left",
     "Effect008",
     DrawCopies,
     {.Copies =
          [](const TEffectProgress& p) {
              // The rightmost X columns are blown up over 2W - X columns ending at W, so the whole
              // width is covered from the first step. With W = 200 and X = 100, 100 columns fill
              // -100 to 200, and the visible part starts at source column 133. The scale falls to
              // 1 as X reaches W.
              return Copies(End({p.X - p.W, 0, p.W, p.H}, {p.W - p.X, 0, p.W, p.H}));
          }}},
    // 40 vlttExpandInFromRight
    {"Expand in from Right",
     "Effect007",
     DrawCopies,
     {.Copies =
          [](const TEffectProgress& p) {
              // The left edge is fixed instead. With W = 200 and X = 50 the target is 350 wide, a
              // sevenfold stretch, of which the frame shows source columns 0 to 28.
              return Copies(End({0, 0, 2 * p.W - p.X, p.H}, {0, 0, p.X, p.H}));
          }}},
    // 41 vlttExpandInFromTop
    {"Expand in from Top",
     "Effect025",
     DrawCopies,
     {.Copies =
          [](const TEffectProgress& p) {
              // The bottom edge is fixed: H = 100 and Y = 50 stretch rows 50-100 over -50 to 100,
              // three times their height.
              return Copies(End({0, p.Y - p.H, p.W, p.H}, {0, p.H - p.Y, p.W, p.H}));
          }}},
    // 42 vlttExpandInFromBottom
    {"Expand in from Bottom",
     "Effect024",
     DrawCopies,
     {.Copies =
          [](const TEffectProgress& p) {
              // The top edge is fixed: H = 100 and Y = 50 stretch rows 0-50 over 0 to 150, and the
              // last visible row takes source row 33.
              return Copies(End({0, 0, p.W, 2 * p.H - p.Y}, {0, 0, p.W, p.Y}));
          }}},
    // 43 vlttExpandInToVerticalCenter
    {"Expand in to Vertical Center",
     "Effect009",
     DrawCopies,
     {.Copies =
          [](const TEffectProgress& p) {
              // The middle X columns are stretched past both edges: W = 200 and X = 100 put
              // columns 50-150 over -100 to 300, four times as wide. W - X and W + X are both even
              // or both odd, so the halved bounds are exactly X apart.
              return Copies(End({p.X - p.W, 0, 2 * p.W - p.X, p.H}, {(p.W - p.X) / 2, 0, (p.W + p.X) / 2, p.H}));
          }}},
    // 44 vlttExpandInToHorizon
    {"Expand in to Horizon",
     "Effect026",
     DrawCopies,
     {.Copies =
          [](const TEffectProgress& p) {
              // The same for rows: H = 100 and Y = 40 put rows 30-70 over -60 to 160. At Y = 0 the
              // source is empty and nothing is drawn.
              return Copies(End({0, p.Y - p.H, p.W, 2 * p.H - p.Y}, {0, (p.H - p.Y) / 2, p.W, (p.H + p.Y) / 2}));
          }}},
    // 45 vlttExpandInFromSides
    // The far halves of 45, 46, 75 and 76 are taken from where they land at 100 %, so that the last
    // frame is the end picture itself, not the end picture shifted by a pixel for an even side.
    {"Expand in from Sides",
     "Effect013",
     DrawCopies,
     {.Copies =
          [](const TEffectProgress& p) {
              // The extra column makes the halves overlap, so an odd width has no gap: W = 7 at
              // 100 per cent gives columns 0-4 and 3-7. Even at 0 per cent one column shows at
              // each side.
              return Copies(End({0, 0, p.X / 2 + 1, p.H}, {0, 0, p.W / 2 + 1, p.H}),
                            End({p.W - p.X / 2 - 1, 0, p.W, p.H}, {p.W - p.W / 2 - 1, 0, p.W, p.H}));
          }}},
    // 46 vlttExpandInFromTopAndBottom
    {"Expand in from Top and Bottom",
     "Effect030",
     DrawCopies,
     {.Copies =
          [](const TEffectProgress& p) {
              // At 0 per cent with H = 100, the half picture of 51 rows is squeezed into one row
              // at each edge, which takes rows 25 and 74.
              return Copies(End({0, 0, p.W, p.Y / 2 + 1}, {0, 0, p.W, p.H / 2 + 1}),
                            End({0, p.H - p.Y / 2 - 1, p.W, p.H}, {0, p.H - p.H / 2 - 1, p.W, p.H}));
          }}},
    // 47 vlttExpandOutFromHorizon
    {"Expand out from Horizon",
     "Effect027",
     DrawCopies,
     {.Copies =
          [](const TEffectProgress& p) {
              // The band is exactly Y rows high whatever the parity: H = 100 and Y = 31 give rows
              // 34 to 65. The whole picture is squeezed into it.
              return Copies(End({0, (p.H - p.Y) / 2, p.W, (p.H + p.Y) / 2}, {0, 0, p.W, p.H}));
          }}},
    // 48 vlttExpandOutFromVerticalCenter
    {"Expand out from Vertical Center",
     "Effect010",
     DrawCopies,
     {.Copies =
          [](const TEffectProgress& p) {
              // The band widens about the middle column: W = 200 and X = 51 give columns 74 to
              // 125.
              return Copies(End({(p.W - p.X) / 2, 0, (p.W + p.X) / 2, p.H}, {0, 0, p.W, p.H}));
          }}},
    // 49 vlttWipeFromTopLeft
    {"Wipe from Top Left",
     "Effect043",
     DrawCopies,
     {.Copies =
          [](const TEffectProgress& p) {
              // Source and target are the same rectangle, so the end picture is uncovered in
              // place, without scaling, from the corner (0, 0).
              return Copies(InPlace({0, 0, p.X, p.Y}));
          }}},
    // 50 vlttWipeFromTopRight
    {"Wipe from Top Right",
     "Effect046",
     DrawCopies,
     {.Copies =
          [](const TEffectProgress& p) {
              // Uncovered from the corner (W, 0); pixels left of W - X or below Y keep the old
              // frame.
              return Copies(InPlace({p.W - p.X, 0, p.W, p.Y}));
          }}},
    // 51 vlttWipeFromBottomLeft
    {"Wipe from Bottom Left",
     "Effect044",
     DrawCopies,
     {.Copies =
          [](const TEffectProgress& p) {
              // Uncovered from the corner (0, H), with the top edge rising by Y and the right edge
              // moving by X.
              return Copies(InPlace({0, p.H - p.Y, p.X, p.H}));
          }}},
    // 52 vlttWipeFromBottomRight
    {"Wipe from Bottom Right",
     "Effect045",
     DrawCopies,
     {.Copies =
          [](const TEffectProgress& p) {
              // Uncovered from the corner (W, H); at 0 per cent the rectangle is empty.
              return Copies(InPlace({p.W - p.X, p.H - p.Y, p.W, p.H}));
          }}},
    // 53 vlttWipeFromHorizon
    {"Wipe from Horizon",
     "Effect028",
     DrawCopies,
     {.Copies =
          [](const TEffectProgress& p) {
              // Uncovered both ways from the middle row; for an odd H - Y the upper bound is
              // rounded down, but the height stays Y.
              return Copies(InPlace({0, (p.H - p.Y) / 2, p.W, (p.H + p.Y) / 2}));
          }}},
    // 54 vlttWipeInFromSides
    {"Wipe in from Sides",
     "Effect012",
     DrawCopies,
     {.Copies =
          [](const TEffectProgress& p) {
              // Two strips that overlap by one or two columns when they meet in the middle: W =
              // 200 at 100 per cent gives 0-101 and 99-200.
              return Copies(InPlace({0, 0, p.X / 2 + 1, p.H}), InPlace({p.W - p.X / 2 - 1, 0, p.W, p.H}));
          }}},
    // 55 vlttWipeOutFromVerticalCenter
    {"Wipe out from Vertical Center",
     "Effect011",
     DrawCopies,
     {.Copies =
          [](const TEffectProgress& p) {
              // Uncovered both ways from the middle column, X columns in all.
              return Copies(InPlace({(p.W - p.X) / 2, 0, (p.W + p.X) / 2, p.H}));
          }}},
    // 56 vlttBuildUpFromLeft
    {"Build up from Left",
     "Effect017",
     DrawCopies,
     {.Copies =
          [](const TEffectProgress& p) {
              // The revealed part lies at the right, and the strip next to it, W / U wide, is
              // smeared over the rest. With W = 900, U = 10 and X = 300, columns 510-600 fill
              // 0-600. The max keeps the strip inside the picture near the end. With a unit of 1
              // the strip is the whole rest, so the picture stands complete at once.
              return Copies(InPlace({p.W - p.X, 0, p.W, p.H}),
                            End({0, 0, p.W - p.X, p.H}, {std::max(p.W - p.X - p.W / Unit(p), 0), 0, p.W - p.X, p.H}));
          }}},
    // 57 vlttBuildUpFromRight
    {"Build up from Right",
     "Effect016",
     DrawCopies,
     {.Copies =
          [](const TEffectProgress& p) {
              // The strip to the right of X is smeared towards W: with W = 900, U = 10 and X =
              // 300, columns 300-390 fill 300-900. The min makes source and target equal once less
              // than a strip is left.
              return Copies(InPlace({0, 0, p.X, p.H}),
                            End({p.X, 0, p.W, p.H}, {p.X, 0, std::min(p.X + p.W / Unit(p), p.W), p.H}));
          }}},
    // 58 vlttBuildUpFromTop
    {"Build up from Top",
     "Effect034",
     DrawCopies,
     {.Copies =
          [](const TEffectProgress& p) {
              // Rows instead of columns: with H = 900, U = 10 and Y = 300, rows 510-600 fill the
              // upper 600 rows. At 100 per cent this copy is empty.
              return Copies(InPlace({0, p.H - p.Y, p.W, p.H}),
                            End({0, 0, p.W, p.H - p.Y}, {0, std::max(p.H - p.Y - p.H / Unit(p), 0), p.W, p.H - p.Y}));
          }}},
    // 59 vlttBuildUpFromBottom
    {"Build up from Bottom",
     "Effect033",
     DrawCopies,
     {.Copies =
          [](const TEffectProgress& p) {
              // The revealed part grows down from the top, and the H / U rows below it are
              // stretched to the bottom edge.
              return Copies(InPlace({0, 0, p.W, p.Y}),
                            End({0, p.Y, p.W, p.H}, {0, p.Y, p.W, std::min(p.Y + p.H / Unit(p), p.H)}));
          }}},
    // 60 vlttUnrollFromLeft
    {"Unroll from Left",
     "Effect014",
     DrawCopies,
     {.Copies =
          [](const TEffectProgress& p) {
              // The strip from X to r shows the columns beyond r in reverse, as if folded over at
              // r. With W = 100 and X = 50, r is 60: column 50 shows source column 69 and column
              // 59 shows column 60.
              const int32_t r = LeadAhead(p.X, p.W);
              return Copies(Mirror(true, {p.X, 0, r, p.H}, {r, 0, 2 * r - p.X, p.H}), InPlace({0, 0, p.X, p.H}));
          }}},
    // 61 vlttUnrollFromRight
    {"Unroll from Right",
     "Effect015",
     DrawCopies,
     {.Copies =
          [](const TEffectProgress& p) {
              // Folded the other way: with W = 100 and X = 50, d is 50 and l is 40, so column 40
              // shows source column 39 and column 49 shows column 30.
              const int32_t d = p.W - p.X, l = LeadBehind(p.X, p.W);
              return Copies(Mirror(true, {l, 0, d, p.H}, {2 * l - d, 0, l, p.H}), InPlace({d, 0, p.W, p.H}));
          }}},
    // 62 vlttUnrollFromTop
    {"Unroll from Top",
     "Effect031",
     DrawCopies,
     {.Copies =
          [](const TEffectProgress& p) {
              // The fold lies across the rows, so the mirror is top to bottom; false selects that.
              // The strip and the revealed part share only the border Y and do not overlap.
              const int32_t r = LeadAhead(p.Y, p.H);
              return Copies(Mirror(false, {0, p.Y, p.W, r}, {0, r, p.W, 2 * r - p.Y}), InPlace({0, 0, p.W, p.Y}));
          }}},
    // 63 vlttUnrollFromBottom
    {"Unroll from Bottom",
     "Effect032",
     DrawCopies,
     {.Copies =
          [](const TEffectProgress& p) {
              // The revealed part starts at row d and the strip runs from l to d; its source
              // starts at 2l - d, which LeadBehind keeps at 0 or above.
              const int32_t d = p.H - p.Y, l = LeadBehind(p.Y, p.H);
              return Copies(Mirror(false, {0, l, p.W, d}, {0, 2 * l - d, p.W, l}), InPlace({0, d, p.W, p.H}));
          }}},
    // 64 vlttSlideInFromLeft
    {"Slide in from Left",
     "Effect004",
     DrawCopies,
     {.Copies =
          [](const TEffectProgress& p) {
              // Source and target are the same size, so nothing is scaled and the copy goes row by
              // row. The target starts at X - W, and the canvas drops the part left of the
              // rectangle.
              return Copies(End({p.X - p.W, 0, p.X, p.H}, {0, 0, p.W, p.H}));
          }}},
    // 65 vlttSlideInFromRight
    {"Slide in from Right",
     "Effect003",
     DrawCopies,
     {.Copies =
          [](const TEffectProgress& p) {
              // The target runs past W by W - X columns; these are cut off, and the picture's left
              // edge comes in first.
              return Copies(End({p.W - p.X, 0, 2 * p.W - p.X, p.H}, {0, 0, p.W, p.H}));
          }}},
    // 66 vlttSlideInFromTop
    {"Slide in from Top",
     "Effect021",
     DrawCopies,
     {.Copies =
          [](const TEffectProgress& p) {
              // The picture's lower Y rows are visible, moving down until the top reaches row 0.
              return Copies(End({0, p.Y - p.H, p.W, p.Y}, {0, 0, p.W, p.H}));
          }}},
    // 67 vlttSlideInFromBottom
    {"Slide in from Bottom",
     "Effect020",
     DrawCopies,
     {.Copies =
          [](const TEffectProgress& p) {
              // The picture's upper Y rows are visible, moving up until the target starts at row
              // 0.
              return Copies(End({0, p.H - p.Y, p.W, 2 * p.H - p.Y}, {0, 0, p.W, p.H}));
          }}},
    // 68 vlttSlideInFromTopAndBottom
    {"Slide in from Top and Bottom",
     "Effect029",
     DrawCopies,
     {.Copies =
          [](const TEffectProgress& p) {
              // Both strips are shown where they stand; nothing moves or is scaled. As in the
              // other paired effects, the extra row makes them overlap in the middle, and one row
              // shows at each edge at 0 per cent.
              return Copies(InPlace({0, 0, p.W, p.Y / 2 + 1}), InPlace({0, p.H - p.Y / 2 - 1, p.W, p.H}));
          }}},
    // 69 vlttShrinkToTopLeft
    {"Shrink to Top Left",
     "Effect047",
     DrawCopies,
     {.Copies =
          [](const TEffectProgress& p) {
              // The upper left X x Y part is stretched over a target larger than the frame, which
              // stays anchored at (0, 0): at 50 per cent of 200 x 100, 100 x 50 pixels fill 300 x
              // 150. The whole frame is covered as soon as X and Y are above 0.
              return Copies(End({0, 0, 2 * p.W - p.X, 2 * p.H - p.Y}, {0, 0, p.X, p.Y}));
          }}},
    // 70 vlttShrinkToTopRight
    {"Shrink to Top Right",
     "Effect050",
     DrawCopies,
     {.Copies =
          [](const TEffectProgress& p) {
              // Anchored at (W, 0): at 50 per cent of 200 x 100, columns 100-200 and rows 0-50
              // fill columns -100 to 200 and rows 0 to 150.
              return Copies(End({p.X - p.W, 0, p.W, 2 * p.H - p.Y}, {p.W - p.X, 0, p.W, p.Y}));
          }}},
    // 71 vlttShrinkToBottomLeft
    {"Shrink to Bottom Left",
     "Effect048",
     DrawCopies,
     {.Copies =
          [](const TEffectProgress& p) {
              // Anchored at (0, H): the target's top starts above the frame at Y - H and its right
              // side beyond W.
              return Copies(End({0, p.Y - p.H, 2 * p.W - p.X, p.H}, {0, p.H - p.Y, p.X, p.H}));
          }}},
    // 72 vlttShrinkToBottomRight
    {"Shrink to Bottom Right",
     "Effect049",
     DrawCopies,
     {.Copies =
          [](const TEffectProgress& p) {
              // Anchored at (W, H): the target starts at negative coordinates on both axes, which
              // reach 0 together with the last step.
              return Copies(End({p.X - p.W, p.Y - p.H, p.W, p.H}, {p.W - p.X, p.H - p.Y, p.W, p.H}));
          }}},
    // 73 vlttShrinkToCenter
    {"Shrink to Center",
     "Effect051",
     DrawCopies,
     {.Copies =
          [](const TEffectProgress& p) {
              // The middle X x Y part is stretched past all four edges: a side of 200 at 50 per
              // cent puts pixels 50-150 over -100 to 300. The enlargement falls to 1 as source and
              // target both become the frame.
              return Copies(End({p.X - p.W, p.Y - p.H, 2 * p.W - p.X, 2 * p.H - p.Y},
                                {(p.W - p.X) / 2, (p.H - p.Y) / 2, (p.W + p.X) / 2, (p.H + p.Y) / 2}));
          }}},
    // 74 vlttQuartersWipeInToCenter
    {"Quarters Wipe in to Center",
     "Effect055",
     DrawCopies,
     {.Copies =
          [](const TEffectProgress& p) {
              // Four rectangles grow from the corners, in place. Each reaches at least one pixel
              // past half of the side at the end, so they overlap at the middle, and at 0 per cent
              // each shows one corner pixel.
              return Copies(InPlace({0, 0, p.X / 2 + 1, p.Y / 2 + 1}),
                            InPlace({0, p.H - p.Y / 2 - 1, p.X / 2 + 1, p.H}),
                            InPlace({p.W - p.X / 2 - 1, p.H - p.Y / 2 - 1, p.W, p.H}),
                            InPlace({p.W - p.X / 2 - 1, 0, p.W, p.Y / 2 + 1}));
          }}},
    // 75 vlttQuartersExpandToCenter
    {"Quarters Expand to Center",
     "Effect056",
     DrawCopies,
     {.Copies =
          [](const TEffectProgress& p) {
              // Where the far halves begin. At 100 per cent p.W - p.X / 2 equals right and p.H -
              // p.Y / 2 equals bottom, so source and target match; with W = 7, right is 4 and
              // meets the near half 0-4.
              const int32_t right = p.W - p.W / 2, bottom = p.H - p.H / 2;
              return Copies(End({0, 0, p.X / 2 + 1, p.Y / 2 + 1}, {0, 0, p.W / 2 + 1, p.H / 2 + 1}),
                            End({0, p.H - p.Y / 2, p.X / 2 + 1, p.H}, {0, bottom, p.W / 2 + 1, p.H}),
                            End({p.W - p.X / 2, p.H - p.Y / 2, p.W, p.H}, {right, bottom, p.W, p.H}),
                            End({p.W - p.X / 2, 0, p.W, p.Y / 2 + 1}, {right, 0, p.W, p.H / 2 + 1}));
          }}},
    // 76 vlttQuartersSlideInToCenter
    {"Quarters Slide in to Center",
     "Effect057",
     DrawCopies,
     {.Copies =
          [](const TEffectProgress& p) {
              // Each quarter comes in from a different side: the upper left from the left, the
              // upper right from the top, the lower right from the right and the lower left from
              // the bottom. At 100 per cent each target equals its source, so the four together
              // form the end picture.
              const int32_t right = p.W - p.W / 2, bottom = p.H - p.H / 2;
              return Copies(
                  End({(p.X - p.W) / 2, 0, p.X / 2 + 1, p.H / 2 + 1}, {0, 0, p.W / 2 + 1, p.H / 2 + 1}),
                  End({p.W / 2 - 1, (p.Y - p.H) / 2, p.W, p.Y / 2 + 1}, {p.W / 2 - 1, 0, p.W, p.H / 2 + 1}),
                  End({p.W - p.X / 2, p.H / 2 - 1, p.W + (p.W - p.X) / 2, p.H}, {right, p.H / 2 - 1, p.W, p.H}),
                  End({0, p.H - p.Y / 2, p.W / 2 + 1, p.H + (p.H - p.Y) / 2}, {0, bottom, p.W / 2 + 1, p.H}));
          }}},
    // 77 vlttCurvedWipeFromLeft
    {"Curved Wipe from Left",
     "Effect058",
     DrawShape,
     {.Shape = [](const TEffectProgress& p,
                  TVLSpanRegion& r) { r.AddRoundRect(-2 * p.W, -5, 2 * p.X, p.H + 5, 2 * p.W, 2 * p.W); }}},
    // 78 vlttCurvedWipeFromRight
    {"Curved Wipe from Right",
     "Effect059",
     DrawShape,
     {.Shape = [](const TEffectProgress& p,
                  TVLSpanRegion& r) { r.AddRoundRect(p.W - 2 * p.X, -5, 3 * p.W, p.H + 5, 2 * p.W, 2 * p.W); }}},
    // 79 vlttCurvedWipeFromTop
    {"Curved Wipe from Top",
     "Effect069",
     DrawShape,
     {.Shape = [](const TEffectProgress& p,
                  TVLSpanRegion& r) { r.AddRoundRect(-5, -2 * p.H, p.W + 5, 2 * p.Y, 2 * p.H, 2 * p.H); }}},
    // 80 vlttCurvedWipeFromBottom
    {"Curved Wipe from Bottom",
     "Effect070",
     DrawShape,
     {.Shape = [](const TEffectProgress& p,
                  TVLSpanRegion& r) { r.AddRoundRect(-5, p.H - 2 * p.Y, p.W + 5, 3 * p.H, 2 * p.H, 2 * p.H); }}},
    // 81 vlttBarsInFromLeft
    {"Bars in from Left", "Effect061", DrawBars, {.K = {2, 0, 2, 0, 1}}},
    // 82 vlttBarsInFromRight
    {"Bars in from Right", "Effect060", DrawBars, {.K = {2, 0, 1, 0, 1}}},
    // 83 vlttBarsFromTop
    {"Bars from Top", "Effect072", DrawBars, {.K = {0, 2, 0, 2, 1}}},
    // 84 vlttBarsFromBottom
    {"Bars from Bottom", "Effect071", DrawBars, {.K = {0, 2, 0, 1, 1}}},
    // 85 vlttBarsLeftThenRight
    {"Bars Left then Right", "Effect062", DrawBars, {.K = {2, 0, 4, 0, 1}}},
    // 86 vlttBarsRightThenLeft
    {"Bars Right then Left", "Effect063", DrawBars, {.K = {2, 0, 5, 0, 1}}},
    // 87 vlttBarsTopThenBottom
    {"Bars Top then Bottom", "Effect073", DrawBars, {.K = {0, 2, 0, 4, 1}}},
    // 88 vlttBarsBottomThenTop
    {"Bars Bottom then Top", "Effect074", DrawBars, {.K = {0, 2, 0, 5, 1}}},
    // 89 vlttBarsFrombothSides
    {"Bars from both Sides", "Effect064", DrawBars, {.K = {1, 0, 3, 0, 0}}},
    // 90 vlttBarsFromTopAndBottom
    {"Bars from Top and Bottom", "Effect075", DrawBars, {.K = {0, 1, 0, 3, 0}}},
    // 91 vlttShreddedFromLeft
    {"Shredded from Left", "Effect066", DrawShreds, {.K = {2, 0}}},
    // 92 vlttShreddedFromRight
    {"Shredded from Right", "Effect065", DrawShreds, {.K = {1, 0}}},
    // 93 vlttShreddedFromTop
    {"Shredded from Top", "Effect077", DrawShreds, {.K = {0, 2}}},
    // 94 vlttShreddedFromBottom
    {"Shredded from Bottom", "Effect076", DrawShreds, {.K = {0, 1}}},
    // 95 vlttShreddedFromTopAndLeft
    {"Shredded from Top and Left", "Effect103", DrawShreds, {.K = {2, 2}}},
    // 96 vlttShreddedFromTopAndRight
    {"Shredded from Top and Right", "Effect101", DrawShreds, {.K = {1, 2}}},
    // 97 vlttShreddedFromBottomAndLeft
    {"Shredded from Bottom and Left", "Effect102", DrawShreds, {.K = {2, 1}}},
    // 98 vlttShreddedFromBottomAndRight
    {"Shredded from Bottom and Right", "Effect100", DrawShreds, {.K = {1, 1}}},
    // 99 vlttShreddedFromHorizonAndLeft
    {"Shredded from Horizon and Left", "Effect105", DrawShreds, {.K = {2, 3}}},
    // 100 vlttShreddedFromHorizonAndRight
    {"Shredded from Horizon and Right", "Effect104", DrawShreds, {.K = {1, 3}}},
    // 101 vlttShreddedFromTopAndVerticalCenter
    {"Shredded from Top and Vertical Center", "Effect107", DrawShreds, {.K = {3, 2}}},
    // 102 vlttShreddedFromBottomAndVerticalCenter
    {"Shredded from Bottom and Vertical Center", "Effect106", DrawShreds, {.K = {3, 1}}},
    // 103 vlttShreddedToCenter
    {"Shredded to Center", "Effect109", DrawShreds, {.K = {4, 4}}},
    // 104 vlttShreddedFromCenter
    {"Shredded from Center", "Effect108", DrawShreds, {.K = {3, 3}}},
    // 105 vlttShreddedInToHorizon
    {"Shredded in to Horizon", "Effect079", DrawShreds, {.K = {0, 4}}},
    // 106 vlttShreddedInToVerticalCenter
    {"Shredded in to Vertical Center", "Effect068", DrawShreds, {.K = {4, 0}}},
    // 107 vlttShreddedOutFromHorizon
    {"Shredded out from Horizon", "Effect078", DrawShreds, {.K = {0, 3}}},
    // 108 vlttShreddedOutFromVerticalCenter
    {"Shredded out from Vertical Center", "Effect067", DrawShreds, {.K = {3, 0}}},
    // 109 vlttRectangularShred
    {"Rectangular Shred", "Effect142", DrawShape, {.Shape = RectangularShred}},
    // 110 vlttTriangularShredToTopLeft
    {"Triangular Shred to Top Left", "Effect117", DrawShape, {.Shape = TriangularShred}},
    // 111 vlttCurvedWipeFromTopLeft
    {"Curved Wipe from Top Left",
     "Effect080",
     DrawShape,
     {.Shape = [](const TEffectProgress& p,
                  TVLSpanRegion& r) { r.AddRoundRect(-2 * p.W, -2 * p.H, 2 * p.X, 2 * p.Y, 2 * p.W, 2 * p.H); }}},
    // 112 vlttCurvedWipeFromTopRight
    {"Curved Wipe from Top Right",
     "Effect081",
     DrawShape,
     {.Shape = [](const TEffectProgress& p,
                  TVLSpanRegion& r) { r.AddRoundRect(p.W - 2 * p.X, -2 * p.H, 3 * p.W, 2 * p.Y, 2 * p.W, 2 * p.H); }}},
    // 113 vlttCurvedWipeFromBottomLeft
    {"Curved Wipe from Bottom Left",
     "Effect082",
     DrawShape,
     {.Shape = [](const TEffectProgress& p,
                  TVLSpanRegion& r) { r.AddRoundRect(-2 * p.W, p.H - 2 * p.Y, 2 * p.X, 3 * p.H, 2 * p.W, 2 * p.H); }}},
    // 114 vlttCurvedWipeFromBottomRight
    {"Curved Wipe from Bottom Right",
     "Effect083",
     DrawShape,
     {.Shape =
          [](const TEffectProgress& p, TVLSpanRegion& r) {
              // The rounded box is much larger than the frame, so that only its upper left corner
              // is ever seen inside it. At 100 per cent that box starts at (-W, -H) and its
              // rounding ends at row 0, so the frame's rows are covered in full.
              r.AddRoundRect(p.W - 2 * p.X, p.H - 2 * p.Y, 3 * p.W, 3 * p.H, 2 * p.H, 2 * p.H);
          }}},
    // 115 vlttCircularWipeFromCenter
    {"Circular Wipe from Center",
     "Effect084",
     DrawShape,
     {.Shape =
          [](const TEffectProgress& p, TVLSpanRegion& r) {
              // The box is 2X wide and the corner diameter 9X / 5, nine tenths of that, so the
              // shape is close to an ellipse with short straight sides. At 100 per cent it is
              // twice the frame's size, which puts the frame's corners well inside the rounding.
              r.AddRoundRect(p.W / 2 - p.X, p.H / 2 - p.Y, p.W / 2 + p.X, p.H / 2 + p.Y, 9 * p.X / 5, 9 * p.Y / 5);
          }}},
    // 116 vlttCircularWipeToCenter
    {"Circular Wipe to Center",
     "Effect085",
     DrawShape,
     {.Shape =
          [](const TEffectProgress& p, TVLSpanRegion& r) {
              // Starts with the whole frame and takes away a hole of the same shape that shrinks
              // towards the middle.
              r.AddRect(0, 0, p.W, p.H);
              TVLSpanRegion hole(r.Width(), r.Height());
              // At 0 per cent the hole is twice the frame's size and covers it all, so nothing is
              // drawn. At 100 per cent its sides meet or cross, AddRoundRect adds nothing, and the
              // whole frame stays in.
              hole.AddRoundRect(p.X - p.W / 2, p.Y - p.H / 2, 3 * p.W / 2 - p.X, 3 * p.H / 2 - p.Y, 9 * (p.W - p.X) / 5,
                                9 * (p.H - p.Y) / 5);
              // Exclusive or works as subtraction here because the hole lies entirely inside the
              // full rectangle already in r; both regions have the same size.
              r.XorWith(hole);
          }}},
    // 117 vlttCrisscrossWipeFromTopLeft
    {"Crisscross Wipe from Top Left", "Effect089", DrawBars, {.K = {2, 2, 2, 2, 1}}},
    // 118 vlttCrisscrossWipeFromTopRight
    {"Crisscross Wipe from Top Right", "Effect087", DrawBars, {.K = {2, 2, 1, 2, 1}}},
    // 119 vlttCrisscrossWipeFromBottomLeft
    {"Crisscross Wipe from Bottom Left", "Effect088", DrawBars, {.K = {2, 2, 2, 1, 1}}},
    // 120 vlttCrisscrossWipeFromBottomRight
    {"Crisscross Wipe from Bottom Right", "Effect086", DrawBars, {.K = {2, 2, 1, 1, 1}}},
    // 121 vlttCrisscrossWipeBounceFromTopLeft
    {"Crisscross Wipe Bounce from Top Left", "Effect090", DrawBars, {.K = {2, 2, 4, 4, 1}}},
    // 122 vlttCrisscrossWipeBounceFromTopRight
    {"Crisscross Wipe Bounce from Top Right", "Effect092", DrawBars, {.K = {2, 2, 5, 4, 1}}},
    // 123 vlttCrisscrossWipeBounceFromBottomLeft
    {"Crisscross Wipe Bounce from Bottom Left", "Effect091", DrawBars, {.K = {2, 2, 4, 5, 1}}},
    // 124 vlttCrisscrossWipeBounceFromBottomRight
    {"Crisscross Wipe Bounce from Bottom Right", "Effect093", DrawBars, {.K = {2, 2, 5, 5, 1}}},
    // 125 vlttCrisscrossWipeFromLeftRightAndTop
    {"Crisscross Wipe from Left Right and Top", "Effect097", DrawBars, {.K = {1, 1, 3, 2, 1}}},
    // 126 vlttCrisscrossWipeFromLeftRightAndBottom
    {"Crisscross Wipe from Left Right and Bottom", "Effect096", DrawBars, {.K = {1, 1, 3, 1, 1}}},
    // 127 vlttCrisscrossWipeFromLeftTopAndBottom
    {"Crisscross Wipe from Left Top and Bottom", "Effect095", DrawBars, {.K = {1, 1, 2, 3, 1}}},
    // 128 vlttCrisscrossWipeFromTopLeftRightAndBottom
    {"Crisscross Wipe from Top Left Right and Bottom", "Effect098", DrawBars, {.K = {1, 1, 3, 3, 0}}},
    // 129 vlttCrisscrossWipeFromRightTopAndBottom
    {"Crisscross Wipe from Right Top and Bottom", "Effect094", DrawBars, {.K = {1, 1, 1, 3, 1}}},
    // 130 vlttCrisscrossWipeFromBottomLeftTopRight
    {"Crisscross Wipe from Bottom Left Top Right",
     "Effect099",
     DrawShape,
     {.Shape =
          [](const TEffectProgress& p, TVLSpanRegion& r) {
              // Both sets of bars run in two passes, with the unit as snap: this one comes from
              // the right and the bottom, the other from the left and the top.
              BarsRegion(r, 2 * p.X, 2 * p.Y, p.W, p.H, 1, 1, p.U);
              TVLSpanRegion other(r.Width(), r.Height());
              BarsRegion(other, 2 * p.X, 2 * p.Y, p.W, p.H, 2, 2, p.U);
              // Only pixels that both sets have reached are drawn. Each set is complete at 100 per
              // cent, so their intersection is the whole frame.
              r.IntersectWith(other);
          }}},
    // 131 vlttWipeDiagonalFromTopLeft
    {"Wipe diagonal from Top Left",
     "Effect110",
     DrawShape,
     {.Shape =
          [](const TEffectProgress& p, TVLSpanRegion& r) {
              // The legs are twice the progress, so the long side runs from corner to corner at 50
              // per cent and through (W, H) at 100; legs of X and Y would leave half the frame
              // uncovered.
              TriangleRegion(r, {0, 0}, {2 * p.X, 0}, {0, 2 * p.Y});
          }}},
    // 132 vlttWipeDiagonalFromTopRight
    {"Wipe diagonal from Top Right",
     "Effect111",
     DrawShape,
     {.Shape =
          [](const TEffectProgress& p, TVLSpanRegion& r) {
              // Mirrored left to right. The points now run the other way round, which the winding
              // rule does not mind.
              TriangleRegion(r, {p.W, 0}, {p.W - 2 * p.X, 0}, {p.W, 2 * p.Y});
          }}},
    // 133 vlttWipeDiagonalFromBottomLeft
    {"Wipe diagonal from Bottom Left",
     "Effect112",
     DrawShape,
     {.Shape =
          [](const TEffectProgress& p, TVLSpanRegion& r) {
              // Mirrored top to bottom: the right angle is at (0, H), and H - 2Y goes above the
              // frame after the halfway point, where the region cuts it.
              TriangleRegion(r, {0, p.H}, {2 * p.X, p.H}, {0, p.H - 2 * p.Y});
          }}},
    // 134 vlttWipeDiagonalFromBottomRight
    {"Wipe diagonal from Bottom Right",
     "Effect113",
     DrawShape,
     {.Shape =
          [](const TEffectProgress& p, TVLSpanRegion& r) {
              // Turned by half a turn, with the right angle at (W, H); both free corners pass
              // outside the frame in the second half.
              TriangleRegion(r, {p.W, p.H}, {p.W - 2 * p.X, p.H}, {p.W, p.H - 2 * p.Y});
          }}},
    // 135 vlttDiagonalSweepClockwise
    {"Diagonal Sweep Clockwise",
     "Effect115",
     DrawShape,
     {.Shape =
          [](const TEffectProgress& p, TVLSpanRegion& r) {
              // Two edges swing at once: one about (0, 0) from the top side downwards, the other
              // about (W, H) from the bottom side upwards. At 100 per cent both lie on the same
              // diagonal, and the triangles are its two sides.
              TriangleRegion(r, {p.W, 0}, {0, 0}, {p.W, p.Y});
              TriangleRegion(r, {p.W, p.H}, {0, p.H}, {0, p.H - p.Y});
          }}},
    // 136 vlttDiagonalSweepCounterClockwise
    {"Diagonal Sweep Counter-Clockwise",
     "Effect114",
     DrawShape,
     {.Shape =
          [](const TEffectProgress& p, TVLSpanRegion& r) {
              // The opposite turn about the same two corners: one edge leaves the left side along
              // the bottom, the other leaves the right side along the top. They meet on the
              // diagonal from (0, 0) to (W, H) as well.
              TriangleRegion(r, {0, p.H}, {0, 0}, {p.X, p.H});
              TriangleRegion(r, {p.W, p.H}, {p.W, 0}, {p.W - p.X, 0});
          }}},
    // 137 vlttSweepClockwise
    {"Sweep Clockwise",
     "Effect143",
     DrawShape,
     {.Shape = [](const TEffectProgress& p, TVLSpanRegion& r) { Sweep(p, r, 1); }}},
    // 138 vlttSweepCounterClockwise
    {"Sweep Counter-Clockwise",
     "Effect144",
     DrawShape,
     {.Shape = [](const TEffectProgress& p, TVLSpanRegion& r) { Sweep(p, r, -1); }}},
    // 139 vlttStarburstClockwiseFromCenter
    {"Starburst Clockwise from Center",
     "Effect116",
     DrawShape,
     {.Shape =
          [](const TEffectProgress& p, TVLSpanRegion& r) {
              // Each side of the frame gets a triangle with its tip at the centre. The bases grow
              // clockwise: up the left side, right along the top, leftwards along the bottom and
              // down the right side. At 100 per cent each base is a full side, and the four
              // triangles fill the frame.
              const plat::TPoint c{p.W / 2, p.H / 2};
              TriangleRegion(r, c, {0, p.H}, {0, p.H - p.Y});
              TriangleRegion(r, {0, 0}, {p.X, 0}, c);
              TriangleRegion(r, {p.W - p.X, p.H}, c, {p.W, p.H});
              TriangleRegion(r, c, {p.W, 0}, {p.W, p.Y});
          }}},
    // 140 vlttRotationalRectangle
    {"Rotational Rectangle",
     "Effect149",
     DrawShape,
     {.Shape =
          [](const TEffectProgress& p, TVLSpanRegion& r) {
              // The rectangle has the size X x Y and is centred before it is turned, so it grows
              // and rotates together: at 50 per cent it has half the frame's sides and has made
              // half a turn.
              const int32_t cx = p.W / 2, cy = p.H / 2;
              plat::TPoint q[4] = {{cx - p.X / 2, cy - p.Y / 2},
                                   {cx + p.X / 2, cy - p.Y / 2},
                                   {cx + p.X / 2, cy + p.Y / 2},
                                   {cx - p.X / 2, cy + p.Y / 2}};
              RotateAndFill(p, r, q, 4);
          }}},
    // 141 vlttRotationalStar
    {"Rotational Star",
     "Effect150",
     DrawShape,
     {.Shape =
          [](const TEffectProgress& p, TVLSpanRegion& r) {
              // Far points at 2X and 2Y alternate with near ones at half of X and Y, listed in
              // order around the centre. The order makes the outline: a far point placed next to
              // another would close the notch between them.
              const int32_t cx = p.W / 2, cy = p.H / 2;
              plat::TPoint q[8] = {
                  {cx - 2 * p.X, cy}, {cx - p.X / 2, cy - p.Y / 2}, {cx, cy - 2 * p.Y}, {cx + p.X / 2, cy - p.Y / 2},
                  {cx + 2 * p.X, cy}, {cx + p.X / 2, cy + p.Y / 2}, {cx, cy + 2 * p.Y}, {cx - p.X / 2, cy + p.Y / 2}};
              RotateAndFill(p, r, q, 8);
          }}},
    // 142 vlttSpeckledWipeFromLeft
    {"Speckled Wipe from Left", "Effect124", DrawSpeckles, {.K = {2, 0}}},
    // 143 vlttSpeckledWipeFromRight
    {"Speckled Wipe from Right", "Effect123", DrawSpeckles, {.K = {1, 0}}},
    // 144 vlttSpeckledWipeFromTop
    {"Speckled Wipe from Top", "Effect126", DrawSpeckles, {.K = {0, 2}}},
    // 145 vlttSpeckledWipeFromBottom
    {"Speckled Wipe from Bottom", "Effect125", DrawSpeckles, {.K = {0, 1}}},
    // 146 vlttPushLeftAndSlideOut
    {"Push Left and Slide out",
     "Effect129",
     DrawCopies,
     {.Copies =
          [](const TEffectProgress& p) {
              // The old frame must move first, because its source reaches from X to W and the end
              // picture is about to be written over the columns from W - X on. The frame moves as
              // a whole by X, and the end picture's left X columns follow it without scaling.
              return Copies(Frame({0, 0, p.W - p.X, p.H}, {p.X, 0, p.W, p.H}),
                            End({p.W - p.X, 0, p.W, p.H}, {0, 0, p.X, p.H}));
          }}},
    // 147 vlttPushRightAndSlideOut
    {"Push Right and Slide out",
     "Effect128",
     DrawCopies,
     {.Copies =
          [](const TEffectProgress& p) {
              // The frame moves right by X, and the right X columns of the end picture enter at
              // the left edge, so the seam between the two is at column X. Source and target
              // overlap, which the snapshot in CopyRect takes care of.
              return Copies(Frame({p.X, 0, p.W, p.H}, {0, 0, p.W - p.X, p.H}),
                            End({0, 0, p.X, p.H}, {p.W - p.X, 0, p.W, p.H}));
          }}},
    // 148 vlttPushUpAndSlideOut
    {"Push up and Slide out",
     "Effect133",
     DrawCopies,
     {.Copies =
          [](const TEffectProgress& p) {
              // The frame's top Y rows are pushed out, and the freed rows at the bottom take the
              // first Y rows of the end picture.
              return Copies(Frame({0, 0, p.W, p.H - p.Y}, {0, p.Y, p.W, p.H}),
                            End({0, p.H - p.Y, p.W, p.H}, {0, 0, p.W, p.Y}));
          }}},
    // 149 vlttPushDownAndSlideOut
    {"Push down and Slide out",
     "Effect132",
     DrawCopies,
     {.Copies =
          [](const TEffectProgress& p) {
              // The frame's bottom Y rows are pushed out; the last Y rows of the end picture come
              // in at the top.
              return Copies(Frame({0, p.Y, p.W, p.H}, {0, 0, p.W, p.H - p.Y}),
                            End({0, 0, p.W, p.Y}, {0, p.H - p.Y, p.W, p.H}));
          }}},
    // 150 vlttPushAndSqueezeLeft
    {"Push and Squeeze Left",
     "Effect131",
     DrawCopies,
     {.Copies =
          [](const TEffectProgress& p) {
              // Here the whole old frame is squeezed into W - X columns instead of losing its left
              // part, while the end picture enters unscaled. The frame copy again comes first,
              // since it reads all columns. At 100 per cent its target is empty.
              return Copies(Frame({0, 0, p.W - p.X, p.H}, {0, 0, p.W, p.H}),
                            End({p.W - p.X, 0, p.W, p.H}, {0, 0, p.X, p.H}));
          }}},
    // 151 vlttPushAndSqueezeRight
    {"Push and Squeeze Right",
     "Effect130",
     DrawCopies,
     {.Copies =
          [](const TEffectProgress& p) {
              // The old frame is squeezed against the right edge, with the seam at column X.
              return Copies(Frame({p.X, 0, p.W, p.H}, {0, 0, p.W, p.H}),
                            End({0, 0, p.X, p.H}, {p.W - p.X, 0, p.W, p.H}));
          }}},
    // 152 vlttPushAndSqueezeUp
    {"Push and Squeeze up",
     "Effect135",
     DrawCopies,
     {.Copies =
          [](const TEffectProgress& p) {
              // The old frame is squeezed against the top; Y rows are freed below it.
              return Copies(Frame({0, 0, p.W, p.H - p.Y}, {0, 0, p.W, p.H}),
                            End({0, p.H - p.Y, p.W, p.H}, {0, 0, p.W, p.Y}));
          }}},
    // 153 vlttPushAndSqueezeDown
    {"Push and Squeeze down",
     "Effect134",
     DrawCopies,
     {.Copies =
          [](const TEffectProgress& p) {
              // The old frame is squeezed against the bottom, and the end picture's last Y rows
              // fill the freed rows above.
              return Copies(Frame({0, p.Y, p.W, p.H}, {0, 0, p.W, p.H}),
                            End({0, 0, p.W, p.Y}, {0, p.H - p.Y, p.W, p.H}));
          }}},
    // 154 vlttHorizontalBlinds
    {"Horizontal Blinds", "Effect137", DrawBlinds, {.K = {0}}},
    // 155 vlttVerticalBlinds
    {"Vertical Blinds", "Effect136", DrawBlinds, {.K = {1}}},
    // 156 vlttUnevenBlindsFromLeft
    {"Uneven Blinds from Left", "Effect138", DrawBlinds, {.K = {2}}},
    // 157 vlttUnevenBlindsFromRight
    {"Uneven Blinds from Right", "Effect139", DrawBlinds, {.K = {3}}},
    // 158 vlttUnevenBlindsFromTop
    {"Uneven Blinds from Top", "Effect140", DrawBlinds, {.K = {4}}},
    // 159 vlttUnevenBlindsFromBottom
    {"Uneven Blinds from Bottom", "Effect141", DrawBlinds, {.K = {5}}},
    // 160 vlttRectanglesFromTheLeft
    {"Rectangles from the Left", "Effect145", DrawBlinds, {.K = {6}}},
    // 161 vlttRectanglesFromTheRight
    {"Rectangles from the Right", "Effect146", DrawBlinds, {.K = {7}}},
    // 162 vlttRectanglesFromTheTop
    {"Rectangles from the Top", "Effect147", DrawBlinds, {.K = {8}}},
    // 163 vlttRectanglesFromTheBottom
    {"Rectangles from the Bottom", "Effect148", DrawBlinds, {.K = {9}}},
}};

void TEffect::Draw(plat::TBitmap& Frame, const plat::TBitmap&, const plat::TBitmap& End, const plat::TRect& Rect,
                   int32_t Scale, int32_t Percent) const {
    // The formulas reach nine times a side in 32-bit arithmetic: far larger rectangles than any
    // view has are not drawn.
    constexpr int64_t maxSide = 1 << 24;
    // The sides are measured in 64 bits and tested before EffectProgress subtracts in 32 bits. At
    // the limit, nine times a side is 150,994,944, which still fits.
    if (!Routine || int64_t(Rect.Right) - Rect.Left > maxSide || int64_t(Rect.Bottom) - Rect.Top > maxSide) return;
    TVLEffectCanvas canvas(Frame, End, Rect);
    // A rectangle that is empty, reversed or wholly off the frame ends here, so the routines see
    // sides of at least one pixel. Bitmaps of another format than 24-bit end here too.
    if (!canvas.Ready()) return;
    // The percentage is clamped because the formulas assume X from 0 to W and Y from 0 to H;
    // beyond that, sources and targets would pass the frame or turn round and mirror.
    Routine(canvas, EffectProgress(Rect, Scale, std::clamp(Percent, 0, 100)), Args);
}

const TEffect* VLTransitionProcOf(int32_t Type) {
    // The range test must come first, as the index below is not checked. Callers have to expect a
    // null pointer for types outside the table's range; a returned entry is static and needs no
    // release.
    if (Type < vlttFirstTableType || Type > vlttLastTableType) return nullptr;
    return &VLTransitionList[static_cast<size_t>(Type - 1)];
}

}  // namespace velbrin
