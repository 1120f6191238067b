/*
 * Selects pixels whose colour is close to that of a seed pixel. For connected selections a
 * run-based flood fill marks the pixels in a bit plane and keeps their bounding box. The marks
 * then either go straight into a mask, or into a box map whose border is traced on a finer grid
 * and reduced to corner points. The unconnected selection skips the fill and compares the whole
 * image with the seed. The entry points turn away seeds outside the bitmap before reading the seed
 * colour.
 */
#include "imaging/proc/vlmagicwand.h"

#include <climits>
#include <cstdlib>
#include <new>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmask.h"

namespace velbrin {

namespace {

// The limit holds for each channel, not for the sum: with Tolerance 10, differences of 10, 10 and
// 10 pass, while 11, 0 and 0 fail.
bool Similar(const TRGB& P, const TRGB& S, int32_t Tolerance) {
    return std::abs(P.r - S.r) <= Tolerance && std::abs(P.g - S.g) <= Tolerance && std::abs(P.b - S.b) <= Tolerance;
}

// One bit per image pixel, most significant bit first, a row of width / 8 + 1 bytes.
class BitPlane {
public:
    // The extra byte takes the columns left over when W is not a multiple of 8; the size is
    // computed in 64 bits.
    BitPlane(int32_t W, int32_t H) : FRowLen(W / 8 + 1), FBits(size_t(int64_t(FRowLen) * H), 0) {}
    bool Get(int32_t x, int32_t y) const { return FBits[Index(x, y)] & (0x80 >> (x & 7)); }
    // Column 10 lies in byte 1 of its row under the mask 0x20.
    void Set(int32_t x, int32_t y) { FBits[Index(x, y)] |= uint8_t(0x80 >> (x & 7)); }

private:
    size_t Index(int32_t x, int32_t y) const { return size_t(int64_t(y) * FRowLen + (x >> 3)); }
    int32_t FRowLen;
    std::vector<uint8_t> FBits;
};

// The 4-connected set of pixels similar to the seed, by runs of rows, with its bounding box.
struct Region {
    BitPlane Filled;
    // Starting values that the first filled pixel replaces. The box means nothing until then; a
    // Tolerance of 0 or more ensures one, as the seed matches itself.
    int32_t Left = INT32_MAX, Top = INT32_MAX, Right = 0, Bottom = 0;
    Region(int32_t W, int32_t H) : Filled(W, H) {}
};

// Works from a stack of row segments: each names a finished run and the direction in which the
// neighbouring row is still to be searched. A pixel is marked when filled and is not open
// afterwards, so no pixel is filled twice and the loop ends.
Region FillRegion(TVLBitmap& Bitmap, int32_t x, int32_t y, int32_t Tolerance) {
    const int32_t W = Bitmap.GetWidth(), H = Bitmap.GetHeight();
    Region region(W, H);
    const TRGB seed = Bitmap.GetPixels(x, y);
    auto open = [&](int32_t i, int32_t j) {
        return !region.Filled.Get(i, j) && Similar(Bitmap.GetPixels(i, j), seed, Tolerance);
    };
    auto fill = [&](int32_t i, int32_t j) {
        region.Filled.Set(i, j);
        region.Left = std::min(region.Left, i);
        region.Right = std::max(region.Right, i);
        region.Top = std::min(region.Top, j);
        region.Bottom = std::max(region.Bottom, j);
    };
    // A segment: columns X1..X2 of row Row; the row to scan is Row + Dir.
    struct Segment {
        int32_t Row, X1, X2, Dir;
    };
    std::vector<Segment> stack;
    stack.reserve(size_t(2) * W);
    stack.push_back({y, x, x, +1});
    // This one is popped first and scans row y itself, filling the seed's run; the entry below it
    // then continues down from the seed's column. The rest of the run reaches downwards through
    // the leak segments.
    stack.push_back({y + 1, x, x, -1});
    while (!stack.empty()) {
        const Segment s = stack.back();
        stack.pop_back();
        const int32_t row = s.Row + s.Dir;
        // Segments are pushed without a check for the image edge, so rows beyond it are dropped
        // here.
        if (row < 0 || row >= H) continue;
        int32_t i = s.X1;
        // A run reaching left of the segment starts at its first column.
        if (open(i, row)) {
            while (i > 0 && open(i - 1, row)) --i;
        }
        while (i <= s.X2) {
            if (!open(i, row)) {
                ++i;
                continue;
            }
            const int32_t start = i;
            while (i < W && open(i, row)) fill(i++, row);
            const int32_t end = i - 1;
            // The run goes on in the same direction over its full width. Coming from columns 5..8,
            // a run over 3..10 also sends 3..4 and 9..10 back, as only 5..8 of the row behind is
            // known to be done.
            stack.push_back({row, start, end, s.Dir});
            // Parts beyond the segment's columns also leak back toward the row it came from.
            if (start < s.X1) stack.push_back({row, start, s.X1 - 1, -s.Dir});
            if (end > s.X2) stack.push_back({row, s.X2 + 1, end, -s.Dir});
        }
    }
    return region;
}

// The outline of the set cells of a W x H box bit map, traced on a grid four times finer.
std::vector<plat::TPoint> TraceOutline(const std::vector<uint8_t>& Box, int32_t W, int32_t H, int32_t Left,
                                       int32_t Top) {
    // A set cell c covers grid columns 4c + 2 to 4c + 5, so neighbours join without a gap and a
    // free margin remains for the border: with W = 1 the block is 2..5, its border 1 and 6, and
    // the grid 0..7.
    const int64_t gw = 4 * int64_t(W) + 4, gh = 4 * int64_t(H) + 4;
    std::vector<uint8_t> grid(size_t(gw * gh), 0);
    auto cell = [&](int64_t c, int64_t r) -> uint8_t& { return grid[size_t(r * gw + c)]; };
    for (int32_t r = 0; r < H; ++r)
        for (int32_t c = 0; c < W; ++c)
            if (Box[size_t(int64_t(r) * W + c)])
                for (int64_t i = 4 * int64_t(r) + 2; i <= 4 * int64_t(r) + 5; ++i)
                    for (int64_t j = 4 * int64_t(c) + 2; j <= 4 * int64_t(c) + 5; ++j) cell(j, i) = 1;

    // Border cells: before and after every run of 1s along rows, above and below along columns.
    for (int64_t r = 0; r < gh; ++r) {
        // Only cells sharing an edge with a block become border. The cell diagonally off a convex
        // corner stays 0, so the trace rounds such a corner with a diagonal step.
        for (int64_t c = 1; c < gw; ++c)
            if (cell(c, r) == 1 && cell(c - 1, r) != 1) cell(c - 1, r) = 3;
        for (int64_t c = gw - 2; c >= 0; --c)
            if (cell(c, r) == 1 && cell(c + 1, r) != 1) cell(c + 1, r) = 3;
    }
    for (int64_t c = 0; c < gw; ++c) {
        for (int64_t r = 1; r < gh; ++r)
            if (cell(c, r) == 1 && cell(c, r - 1) != 1) cell(c, r - 1) = 3;
        for (int64_t r = gh - 2; r >= 0; --r)
            if (cell(c, r) == 1 && cell(c, r + 1) != 1) cell(c, r + 1) = 3;
    }

    // Start: the border cell nearest the top-left corner of the border cells' box.
    int64_t minC = INT64_MAX, minR = INT64_MAX;
    for (int64_t r = 0; r < gh; ++r)
        for (int64_t c = 1; c < gw; ++c)
            if (cell(c, r) == 3) {
                minC = std::min(minC, c);
                minR = std::min(minR, r);
            }
    // No border cell means that the box map had no set cell.
    if (minC == INT64_MAX) return {};
    int64_t startC = 0, startR = 0, best = INT64_MAX;
    for (int64_t r = 0; r < gh; ++r)
        for (int64_t c = 1; c < gw; ++c)
            if (cell(c, r) == 3) {
                const int64_t d = (c - minC) * (c - minC) + (r - minR) * (r - minR);
                // The strict comparison keeps the first of equally near cells in row order. For a
                // single pixel, (2, 1) and (1, 2) tie and (2, 1) wins.
                if (d < best) {
                    best = d;
                    startC = c;
                    startR = r;
                }
            }
    // Visited border cells become 2, so the trace cannot step on them again and stops when no 3 is
    // left beside it.
    cell(startC, startR) = 2;

    // Right, up, left, down, up-right, up-left, down-left, down-right and their chain codes.
    static constexpr int kDx[8] = {1, 0, -1, 0, 1, -1, -1, 1};
    static constexpr int kDy[8] = {0, -1, 0, 1, -1, -1, 1, 1};
    static constexpr int kCode[8] = {0, 2, 4, 6, 1, 3, 5, 7};
    auto border = [&](int64_t c, int64_t r) { return c >= 0 && r >= 0 && c < gw && r < gh && cell(c, r) == 3; };
    std::vector<uint8_t> codes;
    int64_t cx = startC, cy = startR;
    int last = 4;
    for (;;) {
        // One round may take two steps: first a repeat of the last direction, which keeps straight
        // edges straight, then the first open direction in table order, straight moves before
        // diagonal ones.
        if (border(cx + kDx[last], cy + kDy[last])) {
            cx += kDx[last];
            cy += kDy[last];
            cell(cx, cy) = 2;
            codes.push_back(uint8_t(kCode[last]));
        }
        int k = 0;
        while (k < 8 && !border(cx + kDx[k], cy + kDy[k])) ++k;
        if (k == 8) break;
        cx += kDx[k];
        cy += kDy[k];
        cell(cx, cy) = 2;
        codes.push_back(uint8_t(kCode[k]));
        last = k;
    }
    // The start is already marked 2, so the search cannot return to it. If it lies next to the
    // last cell, the closing step is added here, so that the final corner shows up as a change of
    // code.
    for (int k = 0; k < 8; ++k)
        if (cx + kDx[k] == startC && cy + kDy[k] == startR) {
            codes.push_back(uint8_t(kCode[k]));
            break;
        }

    // Corners only, in image coordinates (grid position / 4, rounded down).
    static constexpr int kCodeDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
    // Indexed by chain code, not by search order: code 4 is a step left, which the search tables
    // hold at index 2.
    static constexpr int kCodeDy[8] = {0, -1, -1, -1, 0, 1, 1, 1};
    auto floorDiv4 = [](int64_t v) { return int32_t(v >= 0 ? v / 4 : -((-v + 3) / 4)); };
    std::vector<plat::TPoint> points;
    // Taking off 1 puts the border before pixel c at 4c and the one after it at 4c + 5, which
    // divide to c and c + 1, the pixel's two edges.
    int64_t px = startC + 4 * int64_t(Left) - 1, py = startR + 4 * int64_t(Top) - 1;
    points.push_back({floorDiv4(px), floorDiv4(py)});
    for (size_t i = 0; i < codes.size(); ++i) {
        // A change of code marks a corner, recorded before the step is taken. A lone pixel at (0,
        // 0) gives (0,0), (1,0), (1,0), (1,1), (1,1), (0,1), (0,1), (0,0): the diagonal step at a
        // corner causes the pairs.
        if (i > 0 && codes[i] != codes[i - 1]) points.push_back({floorDiv4(px), floorDiv4(py)});
        px += kCodeDx[codes[i]];
        py += kCodeDy[codes[i]];
    }
    return points;
}

bool Inside(TVLBitmap& Bitmap, int32_t x, int32_t y) {
    return !Bitmap.IsEmpty() && x >= 0 && y >= 0 && x < Bitmap.GetWidth() && y < Bitmap.GetHeight();
}

}  // namespace

std::vector<plat::TPoint> _MakeMagicWandPoints(TVLBitmap& Bitmap, int32_t x, int32_t y, bool MaxFilter,
                                               int32_t Tolerance) {
    if (!Inside(Bitmap, x, y)) return {};
    try {
        Region region = FillRegion(Bitmap, x, y, Tolerance);
        const int32_t w = region.Right - region.Left + 1, h = region.Bottom - region.Top + 1;
        std::vector<uint8_t> box(size_t(int64_t(w) * h), 0);
        for (int32_t r = 0; r < h; ++r)
            for (int32_t c = 0; c < w; ++c) {
                if (!region.Filled.Get(region.Left + c, region.Top + r)) continue;
                if (!MaxFilter) {
                    box[size_t(int64_t(r) * w + c)] = 1;
                    continue;
                }
                // Growth reads the fill's marks and writes the box map, so added pixels do not
                // grow in turn.
                for (int32_t i = std::max(0, r - 1); i <= std::min(h - 1, r + 1); ++i)
                    for (int32_t j = std::max(0, c - 1); j <= std::min(w - 1, c + 1); ++j)
                        box[size_t(int64_t(i) * w + j)] = 1;
            }
        return TraceOutline(box, w, h, region.Left, region.Top);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

void _MakeMagicWandPointsEx(TVLBitmap& Bitmap, int32_t x, int32_t y, bool MaxFilter, int32_t Tolerance, TVLMask& Mask,
                            int32_t Value) {
    if (!Inside(Bitmap, x, y)) return;
    const int32_t W = Bitmap.GetWidth(), H = Bitmap.GetHeight();
    Region region = FillRegion(Bitmap, x, y, Tolerance);
    for (int32_t r = region.Top; r <= region.Bottom; ++r)
        for (int32_t c = region.Left; c <= region.Right; ++c) {
            if (!region.Filled.Get(c, r)) continue;
            if (!MaxFilter) {
                Mask.SetPixel(c, r, Value);
                continue;
            }
            // Here the neighbourhood is cut to the image, not to the region's box, so the
            // selection can grow past that box by one pixel.
            for (int32_t i = std::max(0, r - 1); i <= std::min(H - 1, r + 1); ++i)
                for (int32_t j = std::max(0, c - 1); j <= std::min(W - 1, c + 1); ++j) Mask.SetPixel(j, i, Value);
        }
}

void _MakeMagicWandPointsEx2(TVLBitmap& Bitmap, int32_t x, int32_t y, int32_t Tolerance, TVLMask& Mask, int32_t Value) {
    if (!Inside(Bitmap, x, y)) return;
    const TRGB seed = Bitmap.GetPixels(x, y);
    for (int32_t r = 0; r < Bitmap.GetHeight(); ++r)
        for (int32_t c = 0; c < Bitmap.GetWidth(); ++c)
            if (Similar(Bitmap.GetPixels(c, r), seed, Tolerance)) Mask.SetPixel(c, r, Value);
}

}  // namespace velbrin
