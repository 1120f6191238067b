#include "imaging/proc/vlchaincode.h"

#include <algorithm>
#include <climits>

#include "imaging/core/vlmask.h"

namespace velbrin {

// ---------------------------------------------------------------- chain codes

TVLChainCode::TVLChainCode() : FData(512, '\0') {}

void TVLChainCode::Add(char Code) {
    if (FLength >= FData.size() - 1) FData.resize(FData.size() * 2, '\0');
    FData[FLength++] = Code;
    FData[FLength] = '\0';
}

std::unique_ptr<TVLChainCode> TVLChainCode::Simplify() const {
    auto out = std::make_unique<TVLChainCode>();
    const char* c = FData.data();
    size_t i = 0;
    while (i < FLength) {
        if (i + 4 <= FLength && c[i] == c[i + 1] && c[i] == c[i + 2] && c[i] == c[i + 3]) {
            out->Add(c[i]);
            i += 4;
        } else if (i + 3 <= FLength && c[i] == c[i + 1] && c[i] == c[i + 2]) {
            i += 3;
        } else {
            out->Add(c[i]);
            ++i;
        }
    }
    return out;
}

// ---------------------------------------------------------------- vectorisation

namespace {

// Cell values of the grid.
constexpr uint8_t kBackground = 1, kSelected = 0, kBorder = 2, kTraced = 3;

// Steps in tracing order (right, up, left, down, up-right, up-left, down-left, down-right) with
// their chain codes.
struct TStep {
    int32_t dx, dy;
    char code;
};
constexpr TStep kSteps[8] = {{1, 0, '0'},  {0, -1, '2'},  {-1, 0, '4'}, {0, 1, '6'},
                             {1, -1, '1'}, {-1, -1, '3'}, {-1, 1, '5'}, {1, 1, '7'}};
constexpr int kUpRight = 4;

class TGrid {
public:
    TGrid(int32_t W, int32_t H) : FW(W), FH(H), FCells(size_t(W) * size_t(H), kBackground) {}
    int32_t W() const { return FW; }
    int32_t H() const { return FH; }
    uint8_t& At(int32_t x, int32_t y) { return FCells[size_t(y) * size_t(FW) + size_t(x)]; }
    // Outside the grid counts as background.
    uint8_t Get(int32_t x, int32_t y) const {
        if (x < 0 || y < 0 || x >= FW || y >= FH) return kBackground;
        return FCells[size_t(y) * size_t(FW) + size_t(x)];
    }

private:
    int32_t FW, FH;
    std::vector<uint8_t> FCells;
};

// Marks with kBorder the cell before every run of background cells met along a line of cells
// walked by Cell(line, i) for i = 0..Length-1, the run state carrying over from line to line.
template <typename CellAt>
void MarkBeforeRuns(int32_t Lines, int32_t Length, CellAt Cell) {
    bool inRun = false;
    for (int32_t line = 0; line < Lines; ++line)
        for (int32_t i = 0; i < Length; ++i) {
            if (Cell(line, i) == kBackground) {
                if (!inRun && i > 0) Cell(line, i - 1) = kBorder;
                inRun = true;
            } else {
                inRun = false;
            }
        }
}

void MarkBorder(TGrid& g) {
    const int32_t W = g.W(), H = g.H();
    MarkBeforeRuns(H, W, [&](int32_t y, int32_t i) -> uint8_t& { return g.At(i, y); });          // left to right
    MarkBeforeRuns(H, W, [&](int32_t y, int32_t i) -> uint8_t& { return g.At(W - 1 - i, y); });  // right to left
    MarkBeforeRuns(W, H, [&](int32_t x, int32_t i) -> uint8_t& { return g.At(x, i); });          // top to bottom
    MarkBeforeRuns(W, H, [&](int32_t x, int32_t i) -> uint8_t& { return g.At(x, H - 1 - i); });  // bottom to top
}

// Follows the border from (sx, sy), which is already marked traced, into Chain.
void Trace(TGrid& g, int32_t sx, int32_t sy, TVLChainCode& Chain) {
    int32_t x = sx, y = sy;
    int last = kUpRight;
    for (;;) {
        const TStep& along = kSteps[last];
        if (g.Get(x + along.dx, y + along.dy) == kBorder) {
            x += along.dx;
            y += along.dy;
            g.At(x, y) = kTraced;
            Chain.Add(along.code);
        }
        int found = -1;
        for (int k = 0; k < 8 && found < 0; ++k)
            if (g.Get(x + kSteps[k].dx, y + kSteps[k].dy) == kBorder) found = k;
        if (found < 0) break;
        x += kSteps[found].dx;
        y += kSteps[found].dy;
        g.At(x, y) = kTraced;
        Chain.Add(kSteps[found].code);
        last = found;
    }
    // Close on the start when it is next to the end.
    for (const TStep& s : kSteps)
        if (x + s.dx == sx && y + s.dy == sy) {
            Chain.Add(s.code);
            break;
        }
}

void AddPoints(std::string_view Codes, int32_t x, int32_t y, std::vector<plat::TPoint>& Out) {
    for (size_t j = 0; j < Codes.size(); ++j) {
        const char c = Codes[j];
        if (j == 0 || j + 1 == Codes.size() || c != Codes[j - 1]) Out.push_back({x, y});
        switch (c) {
            case '0': x += 1; break;
            case '1':
                x += 1;
                y -= 1;
                break;
            case '2': y -= 1; break;
            case '3':
                x -= 1;
                y -= 1;
                break;
            case '4': x -= 1; break;
            case '5':
                x -= 1;
                y += 1;
                break;
            case '6': y += 1; break;
            case '7':
                x += 1;
                y += 1;
                break;
            default: break;
        }
    }
}

}  // namespace

std::vector<plat::TPoint> VLVectorize(TVLMask& Mask, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    std::vector<plat::TPoint> result;
    // Pixels outside the mask are never selected: the rectangle is cut to the mask, which keeps
    // the grid no larger than the mask.
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, Mask.Width() - 1);
    y2 = std::min(y2, Mask.Height() - 1);
    if (x2 < x1 || y2 < y1) return result;
    // The grid needs to cover the selected pixels only: around them it is background either way,
    // and points are given in image coordinates.
    int32_t left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
    for (int32_t y = y1; y <= y2; ++y)
        for (int32_t x = x1; x <= x2; ++x)
            if (Mask.GetPixel(x, y) != 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right < 0) return result;
    x1 = left;
    y1 = top;
    x2 = right;
    y2 = bottom;

    TGrid g((x2 - x1 + 1) * 4 + 4, (y2 - y1 + 1) * 4 + 4);
    for (int32_t y = y1; y <= y2; ++y)
        for (int32_t x = x1; x <= x2; ++x) {
            if (Mask.GetPixel(x, y) == 0) continue;
            const int32_t cx = 4 * (x - x1) + 2, cy = 4 * (y - y1) + 2;
            for (int32_t j = 0; j < 4; ++j)
                for (int32_t i = 0; i < 4; ++i) g.At(cx + i, cy + j) = kSelected;
        }
    MarkBorder(g);

    int32_t row = 0;
    for (;;) {
        int32_t sx = -1, sy = -1;
        for (int32_t y = row; y < g.H() && sx < 0; ++y)
            for (int32_t x = 1; x < g.W(); ++x)
                if (g.At(x, y) == kBorder) {
                    sx = x;
                    sy = y;
                    break;
                }
        if (sx < 0) break;
        row = sy;
        g.At(sx, sy) = kTraced;
        TVLChainCode chain;
        Trace(g, sx, sy, chain);
        const std::unique_ptr<TVLChainCode> thin = chain.Simplify();
        result.push_back({VLVectorizeBreak, VLVectorizeBreak});
        AddPoints(thin->Codes(), (sx - 2) / 4 + x1, (sy - 2) / 4 + y1, result);
    }
    return result;
}

}  // namespace velbrin
