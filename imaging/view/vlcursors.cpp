/*
 * Draws the view cursors as line sketches and hands them to the screen. VLLoadViewCursors walks
 * the slots from vlFirstViewCursor to vlLastViewCursor, finds each entry in kTable by its offset,
 * has Draw and Mark ink a fresh TSketch, and turns that into an image with To. Strokes are only
 * collected as flags; colour and opacity are settled in To once the shape is complete, because the
 * white rim depends on neighbouring pixels. VLViewCursorName reads the same table, so names and
 * shapes share one slot order.
 */
#include "imaging/view/vlcursors.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "platform/gdi/bitmap.h"
#include "platform/ui/screen.h"

namespace velbrin {

namespace {

constexpr int32_t kSize = 32;

enum class TShape {
    ZoomOut,
    ZoomIn,
    Cross,
    Eraser,
    Hand,
    Pen,
    CrossGap,
    CrossThin,
    DiagDown,
    Vertical,
    DiagUp,
    Horizontal,
    Move,
    CrossSquare,
    Numbered
};
enum class TMark { None, Plus, Minus };

struct TEntry {
    const char* Name;
    TShape Shape;
    TMark Mark;
    int32_t HotX, HotY;
};

// Position is what counts: an entry belongs to the slot vlFirstViewCursor plus its index, so
// inserting or removing one shifts all that follow. Repeated names such as CROCE2- therefore keep
// a row each.
constexpr std::array<TEntry, 33> kTable = {{
    {"ZOOMMENO", TShape::ZoomOut, TMark::None, 12, 12},
    {"ZOOMPIU", TShape::ZoomIn, TMark::None, 12, 12},
    {"CROCE", TShape::Cross, TMark::None, 15, 15},
    {"GOMMA", TShape::Eraser, TMark::None, 6, 25},
    {"MANO", TShape::Hand, TMark::None, 15, 15},
    {"PENNA", TShape::Pen, TMark::None, 2, 29},
    {"CROCE1", TShape::CrossGap, TMark::None, 15, 15},
    {"CROCE3", TShape::CrossThin, TMark::None, 15, 15},
    {"MOVE2", TShape::DiagDown, TMark::None, 15, 15},
    {"MOVEY", TShape::Vertical, TMark::None, 15, 15},
    {"MOVE1", TShape::DiagUp, TMark::None, 15, 15},
    {"MOVEX", TShape::Horizontal, TMark::None, 15, 15},
    {"MOVE", TShape::Move, TMark::None, 15, 15},
    {"CROCE3+", TShape::CrossThin, TMark::Plus, 15, 15},
    {"CROCE3-", TShape::CrossThin, TMark::Minus, 15, 15},
    {"CROCE2", TShape::CrossSquare, TMark::None, 15, 15},
    {"CROCE2+", TShape::CrossSquare, TMark::Plus, 15, 15},
    {"CROCE2-", TShape::CrossSquare, TMark::Minus, 15, 15},
    {"CROCE2-", TShape::CrossSquare, TMark::Minus, 15, 15},
    {"1795", TShape::Numbered, TMark::None, 15, 15},
    {"1796", TShape::Numbered, TMark::None, 15, 15},
    {"1797", TShape::Numbered, TMark::None, 15, 15},
    {"1798", TShape::Numbered, TMark::None, 15, 15},
    {"1799", TShape::Numbered, TMark::None, 15, 15},
    {"1800", TShape::Numbered, TMark::None, 15, 15},
    {"1801", TShape::Numbered, TMark::None, 15, 15},
    {"1802", TShape::Numbered, TMark::None, 15, 15},
    {"1803", TShape::Numbered, TMark::None, 15, 15},
    {"1803", TShape::Numbered, TMark::None, 15, 15},
    {"1805", TShape::Numbered, TMark::None, 15, 15},
    {"1806", TShape::Numbered, TMark::None, 15, 15},
    {"1807", TShape::Numbered, TMark::None, 15, 15},
    {"1808", TShape::Numbered, TMark::None, 15, 15},
}};

// Black strokes on a transparent square; every stroke pixel gets a white rim.
class TSketch {
public:
    // Bresenham's line in any direction, with both end points inked; equal end points give a
    // single pixel.
    void Line(int32_t X0, int32_t Y0, int32_t X1, int32_t Y1) {
        const int32_t dx = std::abs(X1 - X0), dy = -std::abs(Y1 - Y0);
        const int32_t sx = X0 < X1 ? 1 : -1, sy = Y0 < Y1 ? 1 : -1;
        int32_t e = dx + dy;
        for (;;) {
            Ink(X0, Y0);
            if (X0 == X1 && Y0 == Y1) break;
            // Both tests use the error from before the step, so one pass can move on both axes.
            // From (0, 0) to (2, 1) the inked pixels are (0, 0), (1, 1) and (2, 1).
            const int32_t e2 = 2 * e;
            if (e2 >= dy) e += dy, X0 += sx;
            if (e2 <= dx) e += dx, Y0 += sy;
        }
    }
    void Circle(int32_t CX, int32_t CY, int32_t R) {
        for (int32_t y = -R; y <= R; ++y)
            for (int32_t x = -R; x <= R; ++x) {
                const int32_t d = x * x + y * y;
                // Keeps a ring about one pixel wide: for R = 8 the squared distance must be 50 to
                // 64, so (8, 0) is inked and (7, 0) is not.
                if (d <= R * R && d > (R - 1) * (R - 1)) Ink(CX + x, CY + y);
            }
    }
    void Box(int32_t X0, int32_t Y0, int32_t X1, int32_t Y1) {
        Line(X0, Y0, X1, Y0);
        Line(X1, Y0, X1, Y1);
        Line(X1, Y1, X0, Y1);
        Line(X0, Y1, X0, Y0);
    }
    // Arrow heads at both ends of a line.
    void Arrow(int32_t X0, int32_t Y0, int32_t X1, int32_t Y1) {
        Line(X0, Y0, X1, Y1);
        // Only the signs are kept, so the heads fit lines that are horizontal, vertical or at 45
        // degrees.
        const int32_t dx = X1 > X0 ? 1 : X1 < X0 ? -1 : 0, dy = Y1 > Y0 ? 1 : Y1 < Y0 ? -1 : 0;
        // For the line (3, 15) to (27, 15), k = 1 inks (4, 16) and (4, 14) at the left tip, (26,
        // 16) and (26, 14) at the right.
        for (int32_t k = 1; k <= 4; ++k) {
            // The two sides of each head run back from the tip, turned a quarter either way.
            Ink(X0 + k * dx - k * dy, Y0 + k * dy + k * dx);
            Ink(X0 + k * dx + k * dy, Y0 + k * dy - k * dx);
            Ink(X1 - k * dx - k * dy, Y1 - k * dy + k * dx);
            Ink(X1 - k * dx + k * dy, Y1 - k * dy - k * dx);
        }
    }
    void Mark(TMark M) {
        if (M == TMark::None) return;
        // The bar serves both signs; a plus adds the upright.
        Line(22, 26, 28, 26);
        if (M == TMark::Plus) Line(25, 23, 25, 29);
    }
    // 32 x 32 pixels of 32 bits, the fourth byte the opacity.
    void To(plat::TBitmap& B) const {
        B.SetPixelFormat(plat::pf32bit);
        B.SetSize(kSize, kSize);
        for (int32_t y = 0; y < kSize; ++y) {
            uint8_t* row = B.ScanLine(y);
            for (int32_t x = 0; x < kSize; ++x) {
                uint8_t* p = row + ptrdiff_t{4} * x;
                // Ink is tested before the rim, because an inked pixel also passes Rim, which
                // looks at the pixel itself too, and would turn white.
                if (FInk[y][x]) {
                    p[0] = p[1] = p[2] = 0, p[3] = 255;
                } else if (Rim(x, y)) {
                    p[0] = p[1] = p[2] = 255, p[3] = 255;
                } else {
                    p[0] = p[1] = p[2] = p[3] = 0;
                }
            }
        }
    }

private:
    // Strokes may run past the square; what falls outside is dropped.
    void Ink(int32_t X, int32_t Y) {
        if (X >= 0 && Y >= 0 && X < kSize && Y < kSize) FInk[Y][X] = true;
    }
    // Diagonal neighbours count as well, so the rim also closes round corners.
    bool Rim(int32_t X, int32_t Y) const {
        for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dx = -1; dx <= 1; ++dx) {
                const int32_t x = X + dx, y = Y + dy;
                if (x >= 0 && y >= 0 && x < kSize && y < kSize && FInk[y][x]) return true;
            }
        return false;
    }
    bool FInk[kSize][kSize] = {};
};

void Draw(TSketch& S, TShape Shape) {
    switch (Shape) {
        case TShape::ZoomOut:
        case TShape::ZoomIn:
            S.Circle(12, 12, 8);
            S.Line(18, 18, 27, 27);
            // A second line one pixel to the right thickens the handle.
            S.Line(19, 18, 28, 27);
            S.Line(8, 12, 16, 12);
            if (Shape == TShape::ZoomIn) S.Line(12, 8, 12, 16);
            break;
        case TShape::Cross: S.Line(15, 2, 15, 28), S.Line(2, 15, 28, 15); break;
        case TShape::CrossGap:
            S.Line(15, 2, 15, 11), S.Line(15, 19, 15, 28), S.Line(2, 15, 11, 15), S.Line(19, 15, 28, 15);
            break;
        case TShape::CrossThin:
            // The arms stop at 13 and 17. Their rims take 14 and 16, which leaves the hot spot
            // (15, 15) transparent and the target pixel visible.
            S.Line(15, 6, 15, 13), S.Line(15, 17, 15, 24), S.Line(6, 15, 13, 15), S.Line(17, 15, 24, 15);
            break;
        case TShape::CrossSquare:
            S.Line(15, 4, 15, 26), S.Line(4, 15, 26, 15);
            S.Box(12, 12, 18, 18);
            break;
        case TShape::Eraser:
            S.Box(6, 16, 24, 25);
            S.Line(12, 16, 12, 25);
            break;
        case TShape::Hand:
            S.Box(9, 15, 23, 27);
            for (int32_t x : {10, 14, 18, 22}) S.Line(x, 6, x, 15);
            S.Line(9, 20, 5, 16);
            break;
        case TShape::Pen: S.Line(2, 29, 24, 7), S.Line(5, 29, 27, 7), S.Line(24, 7, 27, 7); break;
        case TShape::DiagDown: S.Arrow(6, 6, 25, 25); break;
        case TShape::Vertical: S.Arrow(15, 3, 15, 27); break;
        case TShape::DiagUp: S.Arrow(25, 6, 6, 25); break;
        case TShape::Horizontal: S.Arrow(3, 15, 27, 15); break;
        case TShape::Move: S.Arrow(15, 3, 15, 27), S.Arrow(3, 15, 27, 15); break;
        case TShape::Numbered: S.Line(15, 8, 15, 22), S.Line(8, 15, 22, 15), S.Box(14, 14, 16, 16); break;
    }
}

}  // namespace

const char* VLViewCursorName(plat::TCursor Slot) {
    // Keeps the index inside the table; any other slot gets an empty name, not a null pointer.
    if (Slot < vlFirstViewCursor || Slot > vlLastViewCursor) return "";
    return kTable[static_cast<size_t>(Slot - vlFirstViewCursor)].Name;
}

void VLLoadViewCursors() {
    static bool loaded = false;
    if (loaded) return;
    for (plat::TCursor slot = vlFirstViewCursor; slot <= vlLastViewCursor; ++slot) {
        const TEntry& e = kTable[static_cast<size_t>(slot - vlFirstViewCursor)];
        // A new sketch for each slot, as ink only accumulates and nothing clears it.
        TSketch s;
        Draw(s, e.Shape);
        s.Mark(e.Mark);
        plat::TBitmap image;
        s.To(image);
        plat::Screen().SetCursorImage(slot, image, e.HotX, e.HotY);
    }
    // The flag is set only once the screen reports the first cursor; until then each call draws
    // and registers the whole set again.
    loaded = plat::Screen().HasCursor(vlFirstViewCursor);
}

}  // namespace velbrin
