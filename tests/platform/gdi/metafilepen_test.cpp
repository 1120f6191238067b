// Pens and pattern brushes of the metafile player, pixel by pixel: the dash lengths of styled pens,
// caps and joins of wide ones, and the tile of a pattern brush.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/gdi/metafiledraw.h"
#include "tests/support/emfbuilder.h"
#include "tests/support/wmfbuilder.h"

namespace plat::pentests {
namespace {

using mftest::PixelAt;
using qmtest::TEmfBuilder;
using qmtest::TWmfBuilder;

constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0, kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000;

// The row's pixels from X0 on as '#' (Ink) and '.' (anything else).
std::string Runs(TBitmap& B, int Y, int X0, int X1, uint32_t Ink) {
    std::string s;
    for (int x = X0; x < X1; ++x) s += PixelAt(B, x, Y) == Ink ? '#' : '.';
    return s;
}

std::string Pattern(std::initializer_list<int> Lengths, size_t Total) {
    std::string s;
    while (s.size() < Total) {
        bool on = true;
        for (int n : Lengths) s += std::string(size_t(n), on ? '#' : '.'), on = !on;
    }
    return s.substr(0, Total);
}

// One-pixel dashed pens: dashes of 18 and gaps of 6, dots of 3, dash-dot 9-6-3-6, dash-dot-dot
// 9-3-3-3-3-3, from a classic pen and from a cosmetic extended one.
TEST(StyledPens, OnePixelPensDrawTheirDashes) {
    struct TCase {
        int Style;
        std::string Expected;
    };
    const TCase cases[] = {{1, Pattern({18, 6}, 60)},
                           {2, Pattern({3, 3}, 60)},
                           {3, Pattern({9, 6, 3, 6}, 60)},
                           {4, Pattern({9, 3, 3, 3, 3, 3}, 60)}};
    for (const TCase& c : cases) {
        SCOPED_TRACE("style " + std::to_string(c.Style));
        TWmfBuilder w;
        w.Record(0x0102, {1});  // SetBkMode TRANSPARENT
        w.Pen(c.Style, 0, kBlack);
        w.Select(0);
        w.Record(0x0214, {2, 0});   // MoveTo (y, x)
        w.Record(0x0213, {2, 60});  // LineTo
        TEmfBuilder e;
        e.Record(18, {1});
        e.ExtPen(1, uint32_t(c.Style), 1, kBlack);  // cosmetic
        e.Select(1);
        e.MoveTo(0, 2);
        e.LineTo(60, 2);
        for (const auto& [name, bytes] : {std::pair<const char*, std::vector<uint8_t>>{"classic", w.Bytes(64, 4, 96)},
                                          {"enhanced", e.Bytes(64, 4)}}) {
            SCOPED_TRACE(name);
            auto b = mftest::FilledBitmap(64, 4);
            mftest::DrawBytes(bytes, *b);
            EXPECT_EQ(Runs(*b, 2, 0, 60, kBlack), c.Expected);
            EXPECT_EQ(PixelAt(*b, 5, 1), kWhite);
        }
    }
}

// The pattern runs on from one segment of a polyline to the next, and with an opaque background
// the gaps take the background colour.
TEST(StyledPens, DashesRunOnAcrossVerticesAndGapsTakeAnOpaqueBackground) {
    TEmfBuilder e;
    e.Record(25, {kGreen});  // SetBkColor
    e.Pen(1, 1, 0, kBlack);  // PS_DASH, cosmetic
    e.Select(1);
    e.Points(4, {{0, 2}, {20, 2}, {20, 12}, {60, 12}});  // Polyline
    auto b = mftest::FilledBitmap(64, 16);
    mftest::DrawBytes(e.Bytes(64, 16), *b);
    // 18 on, 6 off: pixels 0..17 on, 18..19 off, then down the vertical 20..23 still off at
    // (20,2)..(20,5), on again from (20,6).
    EXPECT_EQ(Runs(*b, 2, 0, 20, kBlack), std::string(18, '#') + "..");
    EXPECT_EQ(PixelAt(*b, 18, 2), kGreen);
    EXPECT_EQ(PixelAt(*b, 20, 5), kGreen);
    EXPECT_EQ(PixelAt(*b, 20, 6), kBlack);
    EXPECT_EQ(PixelAt(*b, 20, 11), kBlack);
    // The third segment starts 30 pixels into the pattern (6 into the second dash): 12 more on,
    // then 6 off.
    EXPECT_EQ(Runs(*b, 12, 20, 44, kBlack), Pattern({12, 6, 18}, 24));
}

// Geometric pens: dashes 3 widths long with gaps of one width, dots of one, a user style in
// logical units; a wide classic pen with a dash style is drawn solid.
TEST(StyledPens, WidePensScaleTheirDashesByTheirWidth) {
    struct TCase {
        const char* Name;
        uint32_t Style;
        std::vector<uint32_t> Entries;
        std::string Expected;
    };
    const uint32_t geometricFlat = 0x10000 | 0x200;
    const TCase cases[] = {
        {"dash", geometricFlat | 1, {}, Pattern({12, 4}, 60)},
        {"dot", geometricFlat | 2, {}, Pattern({4, 4}, 60)},
        {"dash-dot", geometricFlat | 3, {}, Pattern({12, 4, 4, 4}, 60)},
        {"dash-dot-dot", geometricFlat | 4, {}, Pattern({12, 4, 4, 4, 4, 4}, 60)},
        {"user style", geometricFlat | 7, {10, 3, 2, 5}, Pattern({10, 3, 2, 5}, 60)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TEmfBuilder e;
        e.ExtPen(1, c.Style, 4, kBlue, c.Entries);
        e.Select(1);
        e.MoveTo(0, 10);
        e.LineTo(60, 10);
        auto b = mftest::FilledBitmap(64, 20);
        const TMetafilePlayReport r = mftest::DrawBytes(e.Bytes(64, 20), *b);
        EXPECT_FALSE(r.Aborted) << r.Reason;
        // A width of 4 about row 10 covers rows 8..11.
        for (int y : {8, 10, 11}) EXPECT_EQ(Runs(*b, y, 0, 60, kBlue), c.Expected) << "row " << y;
        EXPECT_EQ(Runs(*b, 7, 0, 60, kBlue), std::string(60, '.'));
        EXPECT_EQ(Runs(*b, 12, 0, 60, kBlue), std::string(60, '.'));
    }

    TWmfBuilder w;
    w.Pen(1, 5, kBlue);  // PS_DASH, 5 wide
    w.Select(0);
    w.Record(0x0214, {10, 5});
    w.Record(0x0213, {10, 55});
    auto b = mftest::FilledBitmap(64, 20);
    mftest::DrawBytes(w.Bytes(64, 20, 96), *b);
    EXPECT_EQ(Runs(*b, 10, 5, 55, kBlue), std::string(50, '#'));
}

// Caps of a 6-pixel line from (10,10) to (30,10): flat ends at the points, square ones half a
// width past them, round ones as far in the middle row but not in the corners.
TEST(WidePens, CapsEndTheLineAsTheirStyleSays) {
    struct TCase {
        const char* Name;
        uint32_t Cap;
        int FirstColumn;  // row 10
        bool Corner;      // pixel (7,7), the corner of a square cap
    };
    const TCase cases[] = {{"flat", 0x200, 10, false}, {"square", 0x100, 7, true}, {"round", 0, 7, false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TEmfBuilder e;
        e.ExtPen(1, 0x10000 | c.Cap, 6, kRed);
        e.Select(1);
        e.Points(4, {{10, 10}, {30, 10}});  // Polyline
        auto b = mftest::FilledBitmap(40, 20);
        mftest::DrawBytes(e.Bytes(40, 20), *b);
        EXPECT_EQ(PixelAt(*b, c.FirstColumn, 10), kRed);
        EXPECT_EQ(PixelAt(*b, c.FirstColumn - 1, 10), kWhite);
        EXPECT_EQ(PixelAt(*b, 7, 7), c.Corner ? kRed : kWhite);
        EXPECT_EQ(PixelAt(*b, 20, 7), kRed);  // rows 7..12
        EXPECT_EQ(PixelAt(*b, 20, 13), kWhite);
    }
}

// A horizontal line (10,20)-(30,20) in a path widened by a geometric pen and filled: the outline is
// as wide as the pen, W rows about the line's centre row 20.5 (rows 21 - W/2 .. 20 + W/2, rounded
// as pixel centres fall), whatever the cap; the caps reach past the ends only when round or square.
// A logical unit a little larger or smaller than a pixel (a reference device whose millimetres were
// rounded) leaves the pen its whole pixels: a line on a pixel centre has the edges of an even width
// on pixel centres, where the least excess would take in a row on one side, or lose one. The pen
// stroking the same path paints the same pixels (in its own colour; the widened path is filled
// with the brush's).
TEST(WidePens, WidenedPathIsAsWideAsItsPen) {
    struct TCase {
        const char* Name;
        uint32_t Cap;
        int Width;
        int Viewport;     // pixels for 1000 logical units
        int Rows;         // filled rows in column 20
        int FirstColumn;  // in row 20
    };
    const TCase cases[] = {
        {"flat 10", 0x200, 10, 1000, 10, 10},
        {"flat 4", 0x200, 4, 1000, 4, 10},
        {"flat 7", 0x200, 7, 1000, 7, 10},
        {"square 10", 0x100, 10, 1000, 10, 5},
        {"round 10", 0, 10, 1000, 10, 5},
        {"square 6", 0x100, 6, 1000, 6, 7},
        {"flat 1", 0x200, 1, 1000, 1, 10},
        {"flat 20", 0x200, 20, 1000, 20, 10},
        {"flat 10, units a little over a pixel", 0x200, 10, 1002, 10, 10},
        {"flat 10, units a little under a pixel", 0x200, 10, 998, 10, 10},
        {"flat 2, units a little over a pixel", 0x200, 2, 1002, 2, 10},
        {"flat 11, units a little under a pixel", 0x200, 11, 998, 11, 10},
        {"square 10, units a little over a pixel", 0x100, 10, 1002, 10, 5},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto draw = [&](bool Widened) {
            TEmfBuilder e;
            e.Record(17, {8});                       // SetMapMode MM_ANISOTROPIC
            e.Record(9, {1000, 1000});               // SetWindowExtEx
            e.Record(11, {c.Viewport, c.Viewport});  // SetViewportExtEx
            e.ExtPen(1, 0x10000 | c.Cap, uint32_t(c.Width), kBlack);
            e.Select(1);
            e.SolidBrush(2, kRed);
            e.Select(2);
            e.Record(59, {});  // BeginPath
            e.MoveTo(10, 20);
            e.LineTo(30, 20);
            e.Record(60, {});  // EndPath
            if (Widened) {
                e.Record(66, {});            // WidenPath
                e.Record(62, {0, 0, 0, 0});  // FillPath
            } else {
                e.Record(64, {0, 0, 0, 0});  // StrokePath
            }
            auto b = mftest::FilledBitmap(40, 40);
            const TMetafilePlayReport report = mftest::DrawBytes(e.Bytes(40, 40), *b);
            EXPECT_FALSE(report.Aborted) << report.Reason;
            return b;
        };
        auto b = draw(true);
        int rows = 0;
        for (int y = 0; y < 40; ++y) rows += PixelAt(*b, 20, y) == kRed;
        EXPECT_EQ(rows, c.Rows);
        int first = 0;
        while (first < 40 && PixelAt(*b, first, 20) != kRed) ++first;
        EXPECT_EQ(first, c.FirstColumn);
        auto stroked = draw(false);
        int differing = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                differing += (PixelAt(*b, x, y) == kRed) != (PixelAt(*stroked, x, y) == kBlack);
        EXPECT_EQ(differing, 0);
    }
}

// Joins of an 8-pixel polyline bent at right angles at (30,20): a miter reaches its point 5.7
// pixels above the vertex (row 15), a bevel cuts it off at 2.8 (row 18), a round join at 4.
TEST(WidePens, JoinsMeetAsTheirStyleSays) {
    struct TCase {
        const char* Name;
        uint32_t Join;
        int MiterLimit;  // 0: the default
        bool Row15, Row17;
    };
    const TCase cases[] = {{"miter", 0x2000, 0, true, true},
                           {"bevel", 0x1000, 0, false, false},
                           {"round", 0, 0, false, true},
                           {"miter beyond its limit", 0x2000, 1, false, false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TEmfBuilder e;
        if (c.MiterLimit) e.Record(58, {c.MiterLimit});  // SetMiterLimit
        e.ExtPen(1, 0x10000 | 0x200 | c.Join, 8, kRed);
        e.Select(1);
        e.Points(4, {{10, 40}, {30, 20}, {50, 40}});
        auto b = mftest::FilledBitmap(60, 50);
        mftest::DrawBytes(e.Bytes(60, 50), *b);
        EXPECT_EQ(PixelAt(*b, 30, 15) == kRed, c.Row15);
        EXPECT_EQ(PixelAt(*b, 30, 17) == kRed, c.Row17);
        EXPECT_EQ(PixelAt(*b, 30, 18), kRed);
        EXPECT_EQ(PixelAt(*b, 30, 14), kWhite);
    }
}

// A pattern brush of a 2 x 2 DIB (upper row red, green; lower row blue, white) is tiled from the
// surface's origin with the picture upright; a pattern of palette indices paints nothing.
TEST(PatternBrushes, TileTheirPictureFromTheOrigin) {
    // Bottom-up rows: the lower row first.
    std::vector<uint8_t> dib = {40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0};
    dib.resize(40, 0);
    dib.insert(dib.end(), {0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0xFF, 0, 0, 0});
    const std::vector<uint8_t> header(dib.begin(), dib.begin() + 40), bits(dib.begin() + 40, dib.end());

    TEmfBuilder e;
    std::vector<uint8_t> tail = header;
    tail.insert(tail.end(), bits.begin(), bits.end());
    e.Record(94, {1, 0, 32, 40, 72, int64_t(bits.size())}, tail);  // CreateDIBPatternBrushPt
    e.Select(1);
    e.Select(0x80000008);
    e.Rectangle(1, 1, 7, 7);
    TWmfBuilder w;
    std::vector<int> words = {5, 0};  // BS_DIBPATTERN, DIB_RGB_COLORS
    for (size_t i = 0; i < dib.size(); i += 2) words.push_back(dib[i] | dib[i + 1] << 8);
    w.Record(0x0142, words);
    w.Select(0);
    w.Pen(5, 0, 0);
    w.Select(1);
    w.Rectangle(1, 1, 7, 7);
    for (const auto& [name, bytes] :
         {std::pair<const char*, std::vector<uint8_t>>{"enhanced", e.Bytes(8, 8)}, {"classic", w.Bytes(8, 8, 96)}}) {
        SCOPED_TRACE(name);
        auto b = mftest::FilledBitmap(8, 8, 0x808080);
        const TMetafilePlayReport r = mftest::DrawBytes(bytes, *b);
        EXPECT_EQ(r.Skipped, 0);
        EXPECT_EQ(PixelAt(*b, 2, 2), kRed);
        EXPECT_EQ(PixelAt(*b, 3, 2), kGreen);
        EXPECT_EQ(PixelAt(*b, 2, 3), kBlue);
        EXPECT_EQ(PixelAt(*b, 3, 3), kWhite);
        EXPECT_EQ(PixelAt(*b, 1, 1), kWhite);
        EXPECT_EQ(PixelAt(*b, 5, 6), kGreen);
        EXPECT_EQ(PixelAt(*b, 6, 5), kBlue);
        EXPECT_EQ(PixelAt(*b, 7, 6), 0x808080u);
    }

    TEmfBuilder pal;
    pal.Record(94, {1, 1, 32, 40, 72, int64_t(bits.size())}, tail);  // DIB_PAL_COLORS
    pal.Select(1);
    pal.Rectangle(1, 1, 7, 7);
    auto b = mftest::FilledBitmap(8, 8, 0x808080);
    const TMetafilePlayReport r = mftest::DrawBytes(pal.Bytes(8, 8), *b);
    EXPECT_EQ(r.Skipped, 1);
    EXPECT_EQ(PixelAt(*b, 3, 3), 0x808080u);
    EXPECT_EQ(PixelAt(*b, 1, 1), kBlack);  // the outline is drawn
}

}  // namespace
}  // namespace plat::pentests
