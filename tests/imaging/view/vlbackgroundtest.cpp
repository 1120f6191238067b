// The background styles, the gradient, the drop shadows and the wallpaper, drawn onto small 24-bit
// platform bitmaps and compared with hand-computed pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "imaging/view/vlbackground.h"
#include "imaging/view/vlviewglobals.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/colors.h"
#include "platform/ui/paintcanvas.h"

using namespace velbrin;

namespace {

// A W x H 24-bit bitmap filled with Color.
std::unique_ptr<plat::TBitmap> SolidSheet(int32_t W, int32_t H, plat::TColor Color) {
    auto b = std::make_unique<plat::TBitmap>();
    b->SetPixelFormat(plat::pf24bit);
    b->SetSize(W, H);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            // A 24-bit row stores each pixel as blue, green, red, which is the reverse of the
            // argument order of RGB.
            uint8_t* p = b->ScanLine(y) + ptrdiff_t(x) * 3;
            p[0] = plat::GetBValue(Color);
            p[1] = plat::GetGValue(Color);
            p[2] = plat::GetRValue(Color);
        }
    return b;
}

// The colour of pixel (X, Y) as 0x00BBGGRR.
plat::TColor At(plat::TBitmap& B, int32_t X, int32_t Y) {
    const uint8_t* p = B.ScanLine(Y) + ptrdiff_t(X) * 3;
    return plat::RGB(p[2], p[1], p[0]);
}

plat::TPaintCanvas& CanvasOf(plat::TBitmap& B) { return *dynamic_cast<plat::TPaintCanvas*>(B.Canvas()); }

constexpr plat::TColor kColor = plat::RGB(40, 90, 200);
// Each channel is 255 minus that of kColor: 255 - 40 = 215, 255 - 90 = 165, 255 - 200 = 55.
constexpr plat::TColor kInverted = plat::RGB(215, 165, 55);
// The sheets start in a colour that none of the drawn patterns contains, so a pixel that was
// skipped shows up as magenta instead of passing by chance.
constexpr plat::TColor kMagenta = plat::RGB(255, 0, 255);

// Fills the whole bitmap with an empty image rectangle. Without WithBitmap the routine gets a null
// bitmap and has only the canvas to draw through, which is what separates the two chessboard cases
// below.
void Draw(plat::TBitmap& B, bool WithBitmap, TVLBackgroundStyle Style, bool Designing = false, int32_t Chess = 4,
          plat::TColor End = plat::RGB(0, 0, 0)) {
    VLDrawBackground(Designing, CanvasOf(B), WithBitmap ? &B : nullptr, Style, kColor, 0, 0, B.Width(), B.Height(), 0,
                     0, 0, 0, Chess, plat::bsSolid, End, nullptr, vlwoNormal);
}

}  // namespace

TEST(Background, FillsMatchTheirPatterns) {
    // The flags switch on horizontal, vertical, forward and backward lines, each repeating every 8
    // pixels. Adding 64, a multiple of 8, keeps x - y positive without changing the remainder.
    auto hatch = [](int H, int V, int F, int B) {
        return [=](int32_t x, int32_t y) {
            const bool hit =
                (H && y % 8 == 0) || (V && x % 8 == 0) || (F && (x - y + 64) % 8 == 0) || (B && (x + y) % 8 == 0);
            return hit ? kColor : plat::clWhite;
        };
    };
    struct Case {
        const char* name;
        TVLBackgroundStyle style;
        bool withBitmap;
        bool designing;
        std::function<plat::TColor(int32_t, int32_t)> expected;
    };
    // Each expected colour is computed from the pixel's position on a 16 x 16 sheet. For the
    // gradient, row 8 is halfway from (40, 90, 200) to black, so it is (20, 45, 100). The second
    // diagonal lies on x + y = 16, so it runs from (1, 15) to (15, 1) and does not touch the
    // corners (0, 15) and (15, 0).
    const Case cases[] = {
        {"solid", vlbsSolid, true, false, [](int32_t, int32_t) { return kColor; }},
        // Hatches paint their gaps white, so no earlier frame shows between the lines.
        {"horizontal", vlbsHorizontal, true, false, hatch(1, 0, 0, 0)},
        {"vertical", vlbsVertical, true, false, hatch(0, 1, 0, 0)},
        {"forward diagonal", vlbsFDiagonal, true, false, hatch(0, 0, 1, 0)},
        {"backward diagonal", vlbsBDiagonal, true, false, hatch(0, 0, 0, 1)},
        {"cross", vlbsCross, true, false, hatch(1, 1, 0, 0)},
        {"diagonal cross", vlbsDiagCross, true, false, hatch(0, 0, 1, 1)},
        // Written into the rows: the top-left square in the colour.
        {"chessboard in the rows", vlbsChessboard, true, false,
         [](int32_t x, int32_t y) { return (x / 4 + y / 4) % 2 == 0 ? kColor : kInverted; }},
        // Through the canvas: the top-left square in the inverted colour.
        {"chessboard on a canvas", vlbsChessboard, false, false,
         [](int32_t x, int32_t y) { return (x / 4 + y / 4) % 2 == 0 ? kInverted : kColor; }},
        {"diagonals", vlbsDiagonals, true, false,
         [](int32_t x, int32_t y) { return x == y || x + y == 16 ? kInverted : kColor; }},
        {"gradient", vlbsGradient, true, false,
         [](int32_t, int32_t y) { return plat::RGB(40 - 40 * y / 16, 90 - 90 * y / 16, 200 - 200 * y / 16); }},
        {"soft shadow without a bitmap draws nothing", vlbsSoftShadow, false, false,
         [](int32_t, int32_t) { return kMagenta; }},
        {"crop shadow at design time is a fill", vlbsCropShadow, true, true, [](int32_t, int32_t) { return kColor; }},
        {"cropped without an image is button face", vlbsCropped, true, false,
         [](int32_t, int32_t) { return static_cast<plat::TColor>(plat::ColorToRGB(plat::clBtnFace)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = SolidSheet(16, 16, kMagenta);
        Draw(*b, c.withBitmap, c.style, c.designing);
        // Every mismatch is counted, but only the first three are reported one by one, so a style
        // that fails completely does not flood the log with 256 messages.
        int wrong = 0;
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < 16; ++x)
                if (At(*b, x, y) != c.expected(x, y) && ++wrong < 4)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << At(*b, x, y) << " not "
                                  << c.expected(x, y);
        EXPECT_EQ(wrong, 0);
    }
}

TEST(Background, ChessboardSquaresAreFullSizeAndBandsAlternate) {
    auto b = SolidSheet(40, 40, kMagenta);
    // With squares of 16 on a 40-pixel sheet the third square in each direction is only 8 pixels
    // wide. Pixel (39, 39) is in square (2, 2), whose even sum gives it the plain colour.
    Draw(*b, true, vlbsChessboard, false, 16);
    EXPECT_EQ(At(*b, 0, 0), kColor);
    EXPECT_EQ(At(*b, 15, 15), kColor);
    EXPECT_EQ(At(*b, 16, 0), kInverted);
    EXPECT_EQ(At(*b, 0, 16), kInverted);
    EXPECT_EQ(At(*b, 16, 16), kColor);
    EXPECT_EQ(At(*b, 39, 39), kColor) << "the clipped square at the far corner";
}

TEST(Background, CroppedDrawsASunkenEdgeAroundTheImageOnly) {
    auto b = SolidSheet(24, 24, kMagenta);
    VLDrawBackground(false, CanvasOf(*b), b.get(), vlbsCropped, kColor, 0, 0, 24, 24, 6, 6, 18, 18, 16, plat::bsSolid,
                     0, nullptr, vlwoNormal);
    const plat::TColor face = plat::ColorToRGB(plat::clBtnFace);
    // The edge lies just outside the image, as wide as the view globals say. The right and bottom
    // bounds are exclusive, hence the - 1: with an edge width of 2, l would be 4 and r would be
    // 19.
    const int32_t l = 6 - gEdgeX, t = 6 - gEdgeY, r = 18 + gEdgeX - 1, bo = 18 + gEdgeY - 1;
    EXPECT_EQ(At(*b, l, 12), static_cast<plat::TColor>(plat::ColorToRGB(plat::clBtnShadow)));
    EXPECT_EQ(At(*b, 12, t), static_cast<plat::TColor>(plat::ColorToRGB(plat::clBtnShadow)));
    EXPECT_EQ(At(*b, r, 12), static_cast<plat::TColor>(plat::ColorToRGB(plat::clBtnHighlight)));
    EXPECT_EQ(At(*b, 12, bo), static_cast<plat::TColor>(plat::ColorToRGB(plat::clBtnHighlight)));
    EXPECT_EQ(At(*b, 1, 1), face);
    EXPECT_EQ(At(*b, 23, 23), face);

    // A 1 x 1 image gets no edge.
    auto small = SolidSheet(24, 24, kMagenta);
    VLDrawBackground(false, CanvasOf(*small), small.get(), vlbsCropped, kColor, 0, 0, 24, 24, 10, 10, 11, 11, 16,
                     plat::bsSolid, 0, nullptr, vlwoNormal);
    for (int32_t y = 0; y < 24; ++y)
        for (int32_t x = 0; x < 24; ++x) ASSERT_EQ(At(*small, x, y), face) << x << "," << y;
}

TEST(Background, CropShadowDarkensRightAndBelowTheImage) {
    // Image (4, 4)-(14, 12), right and bottom exclusive, on white.
    auto b = SolidSheet(24, 20, plat::clWhite);
    // The strip to the right covers columns 14 to 19, with d falling by 0.5 per column from 3 to
    // 0.5, and the grey is 255 * exp(-0.1 - d * d / 6). Both strips start 6 pixels after the
    // image's own corner, at row 10 and column 10, which gives the look of a raised sheet.
    VLDrawBackground(false, CanvasOf(*b), b.get(), vlbsCropShadow, plat::clWhite, 0, 0, 24, 20, 4, 4, 14, 12, 16,
                     plat::bsSolid, 0, nullptr, vlwoNormal);
    auto grey = [&](int32_t x, int32_t y) { return static_cast<int>(plat::GetRValue(At(*b, x, y))); };
    // Right strip, column 14 (d = 3): 255 * exp(-1.6) = 51.4; it starts 6 rows below the top.
    EXPECT_EQ(grey(14, 9), 255);
    EXPECT_EQ(grey(14, 10), 51);
    EXPECT_EQ(grey(14, 12), 51);
    // Column 19 (d = 0.5): 255 * exp(-0.1 - 0.25 / 6) = 221.3, down to row 12 + 5.
    EXPECT_EQ(grey(19, 10), 221);
    // The strip's lower end moves down with the column: column 19, five past the first, reaches
    // row 12 + 5 = 17.
    EXPECT_EQ(grey(19, 17), 221);
    EXPECT_EQ(grey(19, 18), 255);
    // Bottom strip, row 13 (d = -2.5): 255 * exp(-0.1 - 6.25 / 6) = 81.4, columns 10 to 14.
    EXPECT_EQ(grey(10, 13), 81);
    // The bottom strip is cut the same way: row 13 is one past the first, so it ends at column 14.
    EXPECT_EQ(grey(14, 13), 81);
    EXPECT_EQ(grey(9, 13), 255);
    EXPECT_EQ(grey(8, 8), 255) << "the image area is left alone";
}

TEST(Background, SoftShadowFadesOutsideTheImageWithinFivePixels) {
    auto b = SolidSheet(40, 40, plat::clWhite);
    VLDrawBackground(false, CanvasOf(*b), b.get(), vlbsSoftShadow, plat::clWhite, 0, 0, 40, 40, 10, 10, 20, 20, 16,
                     plat::bsSolid, 0, nullptr, vlwoNormal);
    auto grey = [&](int32_t x, int32_t y) { return static_cast<int>(plat::GetRValue(At(*b, x, y))); };
    // The loops include 20 although the image's right and bottom are exclusive, so the first row
    // and column past the image must stay white too.
    for (int32_t y = 10; y <= 20; ++y)
        for (int32_t x = 10; x <= 20; ++x) ASSERT_EQ(grey(x, y), 255) << "inside the image " << x << "," << y;
    EXPECT_LT(grey(21, 21), 200) << "just outside the corner the shadow is dark";
    // Both pixels are the same distance from the image, 22 being 2 past 20 and 8 being 2 before
    // 10, so a difference can only come from the shadow's offset.
    EXPECT_LT(grey(22, 15), grey(8, 15)) << "darker on the right than on the left";
    // Neighbours on the diagonal may be equal, as rounding can give two of them the same grey;
    // they must never get darker outwards.
    for (int32_t d = 21; d < 25; ++d) EXPECT_LE(grey(d, d), grey(d + 1, d + 1)) << "fading at " << d;
    EXPECT_EQ(grey(26, 26), 255) << "nothing beyond five pixels";
    EXPECT_EQ(grey(4, 4), 255);
    EXPECT_GT(grey(8, 8), grey(22, 22)) << "the shadow lies 2 pixels right and down";
}

TEST(Background, TiledWallPaperStartsAtTheCanvasOrigin) {
    plat::TBitmap paper;
    paper.SetPixelFormat(plat::pf24bit);
    paper.SetSize(64, 64);
    auto filled = SolidSheet(64, 64, plat::RGB(0, 200, 0));
    paper.Assign(*filled);
    uint8_t* p = paper.ScanLine(0);
    // One red pixel marks the origin of each copy, so the tile positions can be read off the
    // result.
    p[0] = 0, p[1] = 0, p[2] = 255;  // red corner
    auto b = SolidSheet(100, 100, kMagenta);
    // The area starts at (10, 10); the wallpaper still starts at (0, 0).
    VLDrawBackground(false, CanvasOf(*b), b.get(), vlbsSolid, kColor, 10, 10, 90, 90, 0, 0, 0, 0, 16, plat::bsSolid, 0,
                     &paper, vlwoTile);
    const plat::TColor red = plat::RGB(255, 0, 0), green = plat::RGB(0, 200, 0);
    // The copies start at multiples of 64. Columns 0 and 95 lie outside the area of 10 to 90, so
    // these checks also show that the paper is not limited to that area.
    EXPECT_EQ(At(*b, 0, 0), red);
    EXPECT_EQ(At(*b, 64, 0), red);
    EXPECT_EQ(At(*b, 0, 64), red);
    EXPECT_EQ(At(*b, 64, 64), red);
    EXPECT_EQ(At(*b, 63, 63), green);
    EXPECT_EQ(At(*b, 95, 95), green) << "the second copy is cut at the bitmap's edge";
}

TEST(Background, SolidAndGreyShadowKinds) {
    // Grey ramps right of a 4 x 8 strip at (0, 0)-(3, 7): row i has the floor
    // Trunc(exp((8 - 3i) / 8) / e * 255) and column j the grey Trunc(exp(j / 4) / e * 255), the
    // columns starting one later for each row past 8 - 4 + 1.
    auto b = SolidSheet(10, 12, kMagenta);
    VLRightShadow(CanvasOf(*b), b.get(), 0, 0, 3, 7, vlstSmooth2, 0);
    auto grey = [&](int32_t x, int32_t y) { return static_cast<int>(plat::GetRValue(At(*b, x, y))); };
    // Each pixel takes the lighter of its row floor and its column grey. In row 0 the floor is
    // exp(1) / e * 255 = 255, which wins over the 93 of column 0.
    EXPECT_EQ(grey(0, 0), 255);
    EXPECT_EQ(grey(0, 4), 93);  // the column grey 93.8 above the row floor 56.9
    // Row 8 is 3 past row 5, so its first three columns are left out.
    EXPECT_EQ(At(*b, 2, 8), kMagenta) << "row 8 starts at column 3";
    // Column 3 gives exp(0.75) / e * 255 = 198.6, cut to 198, well above the floor of 12 in this
    // row.
    EXPECT_EQ(grey(3, 8), 198);
    EXPECT_EQ(grey(4, 8), 255);
    EXPECT_EQ(At(*b, 5, 0), kMagenta);

    // vlstSolid fills, with the canvas's brush, the rectangle (X1, Y1 + w, X2, Y2 + 1).
    auto s = SolidSheet(10, 12, kMagenta);
    // The brush has to be set first because the solid kind takes its colour from the canvas. The
    // strip from 2 to 5 is w = 4 wide, so the filled rectangle is (2, 4, 5, 10): row 3 and column
    // 5 stay as they were.
    CanvasOf(*s).Brush.Color = plat::clBlack;
    CanvasOf(*s).Brush.Style = plat::bsSolid;
    VLRightShadow(CanvasOf(*s), s.get(), 2, 0, 5, 9, vlstSolid, 0);
    EXPECT_EQ(At(*s, 2, 4), plat::RGB(0, 0, 0));
    EXPECT_EQ(At(*s, 4, 9), plat::RGB(0, 0, 0));
    EXPECT_EQ(At(*s, 5, 9), kMagenta) << "right edge exclusive";
    EXPECT_EQ(At(*s, 2, 3), kMagenta);
}
