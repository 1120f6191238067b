// The metafile player against independent renderers: classic metafiles built here are drawn by
// libwmf (wmf2gd), enhanced ones written by libEMF or built here by Inkscape, and both drawings
// must agree up to the renderers' edge rules (anti-aliasing, rounding, inclusive rectangles). The
// records the renderers draw differently from the platform (dash lengths, pattern phase, raster
// operations, region clipping) are checked by hand-computed pixels in metafile_test.cpp.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/gdi/metafile.h"
#include "tests/platform/gdi/emfwriter.h"
#include "tests/platform/gdi/metafilereference.h"
#include "tests/support/emfbuilder.h"
#include "tests/support/testsupport.h"
#include "tests/support/wmfbuilder.h"

namespace plat::referencetests {
namespace {

using qmtest::TEmfBuilder;
using qmtest::TWmfBuilder;

// Colours as written in records (0x00BBGGRR) and as compared (0xRRGGBB).
constexpr uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kNavy = 0x800000;
const std::vector<uint32_t> kPalette = {0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0x000000, 0x000080};

std::unique_ptr<TBitmap> Drawn(const std::string& Path, int W, int H) {
    TMetafile m;
    m.LoadFromFile(Path);
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(pf24bit);
    b->SetSize(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W * 3; ++x) b->ScanLine(y)[x] = 0xFF;
    const TMetafilePlayReport r = m.Draw(*b, {0, 0, W, H});
    EXPECT_FALSE(r.Aborted) << r.Reason;
    EXPECT_EQ(r.Skipped, 0);
    return b;
}

// --- classic metafiles against libwmf ---------------------------------------------------------

// 200 x 100 units at 96 per inch, a white ground first (libwmf sizes its picture to what is drawn).
TWmfBuilder WhiteGround() {
    TWmfBuilder b;
    b.SolidBrush(0xFFFFFF);  // slot 0
    b.Select(0);
    b.Pen(5, 0, 0);  // slot 1: no outline
    b.Select(1);
    b.Rectangle(0, 0, 200, 100);
    return b;
}

// A classic region object of rectangles (left, top, right, bottom), one scan per rectangle, the
// rectangles given top to bottom without two in one band.
void Region(TWmfBuilder& B, const std::vector<std::vector<int>>& Rects) {
    std::vector<int> scans;
    int l = 32767, t = 32767, r = -32768, bt = -32768;
    for (const auto& q : Rects) {
        scans.insert(scans.end(), {2, q[1], q[3], q[0], q[2], 2});
        l = std::min(l, q[0]), t = std::min(t, q[1]), r = std::max(r, q[2]), bt = std::max(bt, q[3]);
    }
    std::vector<int> words = {0, 6, 0, 0, int(22 + 2 * scans.size()), int(Rects.size()), 2, l, t, r, bt};
    words.insert(words.end(), scans.begin(), scans.end());
    B.Record(0x06FF, words);
}

// A packed 8 x 8 DIB of 24 bits: the left four columns Left, the right four Right (0x00BBGGRR).
std::vector<int> ColumnsDibWords(uint32_t Left, uint32_t Right) {
    std::vector<uint8_t> d = {40, 0, 0, 0, 8, 0, 0, 0, 8, 0, 0, 0, 1, 0, 24, 0};
    d.resize(40, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const uint32_t c = x < 4 ? Left : Right;
            d.insert(d.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
        }
    std::vector<int> words;
    for (size_t i = 0; i < d.size(); i += 2) words.push_back(d[i] | d[i + 1] << 8);
    return words;
}

struct TWmfCase {
    const char* Name;
    std::function<void(TWmfBuilder&)> Draw;
    int Allowed;  // pixels of 20,000 that may disagree
};
void PrintTo(const TWmfCase& C, std::ostream* Os) { *Os << C.Name; }

class AgainstLibwmf : public ::testing::TestWithParam<TWmfCase> {};

TEST_P(AgainstLibwmf, DrawsAsTheIndependentRendererDoes) {
    const TWmfCase& c = GetParam();
    TWmfBuilder b = WhiteGround();
    c.Draw(b);
    qmtest::TempDir dir;
    const std::string path = dir.File("case.wmf");
    qmtest::WriteFileBytes(path, b.Bytes(200, 100, 96));
    qmtest::TPpmImage reference;
    std::string why;
    if (!mftest::HaveLibwmf(why)) GTEST_SKIP() << why;
    ASSERT_TRUE(mftest::RenderWithLibwmf(path, 200, 100, reference, why)) << why;
    auto ours = Drawn(path, 200, 100);
    const mftest::TComparison r = mftest::ComparePictures(mftest::PictureOf(*ours), reference, kPalette);
    EXPECT_LE(r.Disagreeing, c.Allowed) << "pixels that disagree (X):\n" << r.Map;
}

INSTANTIATE_TEST_SUITE_P(
    Records, AgainstLibwmf,
    ::testing::Values(TWmfCase{"RectangleAndLine",
                               [](TWmfBuilder& b) {
                                   b.SolidBrush(kRed);  // 2
                                   b.Select(2);
                                   b.Rectangle(20, 30, 120, 90);
                                   b.Pen(0, 1, kBlue);  // 3
                                   b.Select(3);
                                   b.Record(0x0214, {15, 10});   // MoveTo (y, x)
                                   b.Record(0x0213, {15, 190});  // LineTo
                               },
                               0},
                      // An L-shaped region filled with a brush: the union of its rectangles, not its bounds.
                      TWmfCase{"FillRegion",
                               [](TWmfBuilder& b) {
                                   b.SolidBrush(kGreen);                              // 2
                                   Region(b, {{20, 10, 120, 40}, {20, 40, 60, 90}});  // 3
                                   b.Record(0x0228, {3, 2});                          // FillRegion (region, brush)
                               },
                               0},
                      // A pattern brush of red and blue columns, tiled from the surface's origin.
                      TWmfCase{"PatternBrush",
                               [](TWmfBuilder& b) {
                                   std::vector<int> words = {5, 0};  // BS_DIBPATTERN, DIB_RGB_COLORS
                                   const std::vector<int> dib = ColumnsDibWords(kRed, kBlue);
                                   words.insert(words.end(), dib.begin(), dib.end());
                                   b.Record(0x0142, words);  // 2
                                   b.Select(2);
                                   b.Rectangle(21, 13, 181, 87);
                               },
                               0},
                      // Wide solid pens along a polyline and around a rectangle.
                      TWmfCase{"WidePens",
                               [](TWmfBuilder& b) {
                                   b.Pen(0, 7, kBlue);  // 2
                                   b.Select(2);
                                   b.Record(0x0325, {4, 20, 80, 60, 20, 100, 80, 140, 20});  // Polyline
                                   b.Pen(0, 5, kRed);                                        // 3
                                   b.Select(3);
                                   b.Rectangle(150, 30, 190, 90);
                               },
                               // The steps of the diagonal edges of a 7-pixel line differ by a pixel or two.
                               100},
                      // A clip rectangle cuts a rectangle and a polygon.
                      TWmfCase{"IntersectClipRect",
                               [](TWmfBuilder& b) {
                                   b.SolidBrush(kRed);  // 2
                                   b.Select(2);
                                   b.Record(0x0416, {80, 150, 20, 50});  // IntersectClipRect (50,20)-(150,80)
                                   b.Rectangle(10, 5, 100, 95);
                                   b.Record(0x0324, {3, 110, 5, 190, 50, 110, 95});  // Polygon
                               },
                               0}),
    [](const ::testing::TestParamInfo<TWmfCase>& I) { return std::string(I.param.Name); });

// The four dashed styles of one-pixel pens: the renderers' dash lengths differ, so the lines are
// compared by how much of them is inked, which tells a dashed line from a solid or a missing one.
TEST(AgainstLibwmf, DashedPensAreBrokenLikeTheIndependentRenderersAre) {
    TWmfBuilder b = WhiteGround();
    for (int style = 0; style <= 4; ++style) {
        b.Pen(style, 1, kBlue);  // slots 2..6
        b.Select(2 + style);
        b.Record(0x0214, {10 + 20 * style, 10});   // MoveTo
        b.Record(0x0213, {10 + 20 * style, 190});  // LineTo
    }
    qmtest::TempDir dir;
    const std::string path = dir.File("dashes.wmf");
    qmtest::WriteFileBytes(path, b.Bytes(200, 100, 96));
    qmtest::TPpmImage reference;
    std::string why;
    if (!mftest::HaveLibwmf(why)) GTEST_SKIP() << why;
    ASSERT_TRUE(mftest::RenderWithLibwmf(path, 200, 100, reference, why)) << why;
    auto drawn = Drawn(path, 200, 100);
    const qmtest::TPpmImage ours = mftest::PictureOf(*drawn);
    for (int style = 0; style <= 4; ++style) {
        SCOPED_TRACE("pen style " + std::to_string(style));
        const int y = 10 + 20 * style;
        const double mine = mftest::Ink(ours, 10, y, 190, y + 1, 0x0000FF);
        const double theirs = std::max(mftest::Ink(reference, 10, y - 1, 190, y, 0x0000FF),
                                       std::max(mftest::Ink(reference, 10, y, 190, y + 1, 0x0000FF),
                                                mftest::Ink(reference, 10, y + 1, 190, y + 2, 0x0000FF)));
        if (style == 0) {
            EXPECT_GT(mine, 0.98);
            EXPECT_GT(theirs, 0.98);
        } else {
            EXPECT_GT(mine, 0.4);
            EXPECT_LT(mine, 0.8);
            EXPECT_NEAR(mine, theirs, 0.15);
        }
    }
}

// Classic pens wider than a pixel keep the end caps, joins and dashes of their style, as libwmf
// draws them (its SVG, rasterised by Inkscape). Each cap ends a line (40,y)-(160,y),
// each join tops a V (10,85)-(40,40)-(70,85) (moved right by 60 for the next), each dashed style
// runs along (20,y)-(180,y). The shapes are told apart by the ink at a few pixels: 7 and 8 past a
// 21-pixel line's ends on its centre row and 9 rows off it (none for a flat cap, both for a square
// one, which reaches 10.5 past, the centre only for a round one, of radius 10.5); above an 11-pixel
// V's corner at rows 32 and 36 (a miter's tip reaches 30.6, a round join 35, a bevel 37.5).
TEST(AgainstLibwmf, WideClassicPensKeepTheirCapsJoinsAndDashes) {
    TWmfBuilder b = WhiteGround();
    const int caps[] = {0x0000, 0x0100, 0x0200};  // round, square, flat (the join bits mitred)
    for (int i = 0; i < 3; ++i) {
        b.Pen(caps[i] | 0x2000, 21, 0);  // slots 2..4
        b.Select(2 + i);
        b.Record(0x0214, {15 + 30 * i, 40});   // MoveTo
        b.Record(0x0213, {15 + 30 * i, 160});  // LineTo
    }
    qmtest::TempDir dir;
    std::string why;
    if (!mftest::HaveLibwmfSvg(why)) GTEST_SKIP() << why;
    const std::string capsPath = dir.File("caps.wmf");
    qmtest::WriteFileBytes(capsPath, b.Bytes(200, 100, 96));
    qmtest::TPpmImage reference;
    ASSERT_TRUE(mftest::RenderWithLibwmfSvg(capsPath, 200, 100, reference, why)) << why;
    auto drawn = Drawn(capsPath, 200, 100);
    const qmtest::TPpmImage ours = mftest::PictureOf(*drawn);
    auto inked = [](const qmtest::TPpmImage& P, int X, int Y) { return mftest::Ink(P, X, Y, X + 1, Y + 1, 0) > 0.5; };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("cap bits " + std::to_string(caps[i]));
        const int y = 15 + 30 * i;
        for (const auto& [x, dy] : {std::pair{167, 0}, {167, 9}, {32, 0}, {32, -9}}) {
            EXPECT_EQ(inked(ours, x, y + dy), inked(reference, x, y + dy)) << "at (" << x << ", " << y + dy << ")";
            EXPECT_EQ(inked(ours, x, y + dy), i == 1 || (i == 0 && dy == 0)) << "at (" << x << ", " << y + dy << ")";
        }
        EXPECT_TRUE(inked(ours, 100, y + 9) && inked(reference, 100, y + 9));
    }

    TWmfBuilder v = WhiteGround();
    const int joins[] = {0x2200, 0x0200, 0x1200};  // miter, round, bevel (the caps flat)
    for (int i = 0; i < 3; ++i) {
        v.Pen(joins[i], 11, 0);
        v.Select(2 + i);
        const int dx = 60 * i;
        v.Record(0x0325, {3, 10 + dx, 85, 40 + dx, 40, 70 + dx, 85});  // Polyline
    }
    const std::string joinsPath = dir.File("joins.wmf");
    qmtest::WriteFileBytes(joinsPath, v.Bytes(200, 100, 96));
    ASSERT_TRUE(mftest::RenderWithLibwmfSvg(joinsPath, 200, 100, reference, why)) << why;
    auto vDrawn = Drawn(joinsPath, 200, 100);
    const qmtest::TPpmImage vOurs = mftest::PictureOf(*vDrawn);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("join bits " + std::to_string(joins[i]));
        const int x = 40 + 60 * i;
        for (int y : {32, 36}) {
            EXPECT_EQ(inked(vOurs, x, y), inked(reference, x, y)) << "at (" << x << ", " << y << ")";
            EXPECT_EQ(inked(vOurs, x, y), i == 0 || (i == 1 && y == 36)) << "at (" << x << ", " << y << ")";
        }
    }

    // Dashed wide pens are broken, not solid: less of their length is inked (libwmf makes the
    // dashes of PS_DASH as long as their gaps, the platform three times as long).
    TWmfBuilder d = WhiteGround();
    for (int style = 1; style <= 4; ++style) {
        d.Pen(style | 0x0200, 5, 0);
        d.Select(1 + style);
        d.Record(0x0214, {20 * style, 20});
        d.Record(0x0213, {20 * style, 180});
    }
    const std::string dashPath = dir.File("dashes.wmf");
    qmtest::WriteFileBytes(dashPath, d.Bytes(200, 100, 96));
    ASSERT_TRUE(mftest::RenderWithLibwmfSvg(dashPath, 200, 100, reference, why)) << why;
    auto dDrawn = Drawn(dashPath, 200, 100);
    const qmtest::TPpmImage dOurs = mftest::PictureOf(*dDrawn);
    for (int style = 1; style <= 4; ++style) {
        SCOPED_TRACE("pen style " + std::to_string(style));
        const int y = 20 * style;
        const double mine = mftest::Ink(dOurs, 20, y, 180, y + 1, 0),
                     theirs = mftest::Ink(reference, 20, y, 180, y + 1, 0);
        EXPECT_GT(mine, 0.3);
        EXPECT_LT(mine, 0.85);
        EXPECT_GT(theirs, 0.3);
        EXPECT_LT(theirs, 0.85);
    }
}

// --- enhanced metafiles against Inkscape --------------------------------------------------------

// libEMF's drawings: a frame of 320 x 160 reference pixels.
struct TLibEmfCase {
    const char* Name;
    testing::TEmfDrawing Drawing;
    int Allowed;  // pixels of 51,200 that may disagree
};
void PrintTo(const TLibEmfCase& C, std::ostream* Os) { *Os << C.Name; }

class AgainstInkscape : public ::testing::TestWithParam<TLibEmfCase> {};

TEST_P(AgainstInkscape, LibEmfDrawingsMatch) {
    const TLibEmfCase& c = GetParam();
    if (!testing::HaveEmfWriter()) GTEST_SKIP() << "built without libEMF";
    qmtest::TempDir dir;
    const std::string path = dir.File("case.emf");
    ASSERT_TRUE(testing::WriteEmf(path, c.Drawing));
    qmtest::TPpmImage reference;
    std::string why;
    if (!mftest::HaveInkscape(why)) GTEST_SKIP() << why;
    ASSERT_TRUE(mftest::RenderWithInkscape(path, 320, 160, reference, why)) << why;
    auto ours = Drawn(path, 320, 160);
    const mftest::TComparison r = mftest::ComparePictures(mftest::PictureOf(*ours), reference, kPalette);
    EXPECT_LE(r.Disagreeing, c.Allowed) << "pixels that disagree (X):\n" << r.Map;
}

INSTANTIATE_TEST_SUITE_P(Records, AgainstInkscape,
                         // Inkscape centres wide strokes half a pixel from the platform (which
                         // centres them on the pixels their points name): the edges of the slanted
                         // strokes differ by up to two pixels, 176 pixels in all.
                         ::testing::Values(TLibEmfCase{"Paths", testing::TEmfDrawing::Paths, 200},
                                           TLibEmfCase{"Pens", testing::TEmfDrawing::Pens, 0}),
                         [](const ::testing::TestParamInfo<TLibEmfCase>& I) { return std::string(I.param.Name); });

// Records libEMF does not write, built here on a frame of 200 x 100 pixels.
struct TEmfCase {
    const char* Name;
    std::function<void(TEmfBuilder&)> Draw;
    int Allowed;  // pixels of 20,000 that may disagree
};
void PrintTo(const TEmfCase& C, std::ostream* Os) { *Os << C.Name; }

class AgainstInkscapeBuilt : public ::testing::TestWithParam<TEmfCase> {};

TEST_P(AgainstInkscapeBuilt, RecordsMatch) {
    const TEmfCase& c = GetParam();
    TEmfBuilder b;
    b.SolidBrush(1, 0xFFFFFF);
    b.Select(1);
    b.Select(0x80000008);  // no outline
    b.Rectangle(0, 0, 200, 100);
    b.SolidBrush(2, kRed);
    b.Select(2);
    c.Draw(b);
    qmtest::TempDir dir;
    const std::string path = dir.File("case.emf");
    qmtest::WriteFileBytes(path, b.Bytes(200, 100));
    qmtest::TPpmImage reference;
    std::string why;
    if (!mftest::HaveInkscape(why)) GTEST_SKIP() << why;
    ASSERT_TRUE(mftest::RenderWithInkscape(path, 200, 100, reference, why)) << why;
    auto ours = Drawn(path, 200, 100);
    const mftest::TComparison r = mftest::ComparePictures(mftest::PictureOf(*ours), reference, kPalette);
    EXPECT_LE(r.Disagreeing, c.Allowed) << "pixels that disagree (X):\n" << r.Map;
}

INSTANTIATE_TEST_SUITE_P(Records, AgainstInkscapeBuilt,
                         ::testing::Values(
                             // An ellipse path made the clip region, then a rectangle over it.
                             TEmfCase{"SelectClipPath",
                                      [](TEmfBuilder& b) {
                                          b.Record(59, {});                 // BeginPath
                                          b.Record(42, {10, 10, 110, 90});  // Ellipse
                                          b.Record(60, {});                 // EndPath
                                          b.Record(67, {5});                // SelectClipPath (RGN_COPY)
                                          b.Rectangle(0, 0, 200, 100);
                                      },
                                      0},
                             // A clip rectangle with a rectangle cut out of it.
                             TEmfCase{"IntersectAndExcludeClipRect",
                                      [](TEmfBuilder& b) {
                                          b.Record(30, {20, 10, 180, 90});  // IntersectClipRect
                                          b.Record(29, {60, 30, 140, 70});  // ExcludeClipRect
                                          b.Rectangle(0, 0, 200, 100);
                                      },
                                      0},
                             // Bezier pieces and 16-bit polygons in a path, filled by the winding rule.
                             TEmfCase{"PathOfBeziersAndPolygons",
                                      [](TEmfBuilder& b) {
                                          b.Record(19, {2});  // SetPolyFillMode WINDING
                                          b.Record(59, {});
                                          b.MoveTo(20, 80);
                                          b.Points(5, {{40, 0}, {80, 0}, {100, 80}});          // PolyBezierTo
                                          b.Points16(88, {{120, 100}, {160, 20}, {180, 80}});  // PolyBezierTo16
                                          b.Record(61, {});                                    // CloseFigure
                                          b.Points16(86, {{120, 10}, {190, 10}, {190, 40}, {120, 40}});  // Polygon16
                                          b.Record(60, {});
                                          b.Record(62, {0, 0, 0, 0});  // FillPath
                                      },
                                      0}),
                         [](const ::testing::TestParamInfo<TEmfCase>& I) { return std::string(I.param.Name); });

}  // namespace
}  // namespace plat::referencetests
