// Paths of enhanced metafiles, pixel by pixel: what the records between begin-path and end-path add
// instead of drawing, and how the path records fill, stroke, discard or clip with it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/gdi/metafiledraw.h"
#include "tests/support/emfbuilder.h"

namespace plat::pathtests {
namespace {

using mftest::PixelAt;
using qmtest::TEmfBuilder;

constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0, kRed = 0x0000FF, kBlue = 0xFF0000;

enum : uint32_t {
    BeginPath = 59,
    EndPath = 60,
    CloseFigure = 61,
    FillPath = 62,
    StrokeAndFillPath = 63,
    StrokePath = 64,
    SelectClipPath = 67,
    AbortPath = 68
};

// A red brush and a one-pixel blue pen.
TEmfBuilder RedAndBlue() {
    TEmfBuilder b;
    b.SolidBrush(1, kRed);
    b.Select(1);
    b.Pen(2, 0, 0, kBlue);
    b.Select(2);
    return b;
}

// Shapes and lines inside the bracket draw nothing; the path is used by the record after it, or
// thrown away by AbortPath; a path that is used is gone.
TEST(MetafilePaths, DrawingRecordsAddToThePathInsteadOfDrawing) {
    struct TCase {
        const char* Name;
        uint32_t Use;           // 0: none
        bool Abort;             // AbortPath before the use
        uint32_t Inside, Edge;  // pixels (15,15) and (10,15)
    };
    const TCase cases[] = {
        {"not used", 0, false, kWhite, kWhite},
        {"filled", FillPath, false, kRed, kRed},
        {"stroked", StrokePath, false, kWhite, kBlue},
        {"stroked and filled", StrokeAndFillPath, false, kRed, kBlue},
        {"aborted, then filled", FillPath, true, kWhite, kWhite},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TEmfBuilder b = RedAndBlue();
        b.Record(BeginPath, {});
        b.Rectangle(10, 10, 20, 20);
        b.Record(42, {25, 10, 35, 20});  // Ellipse
        b.MoveTo(40, 10);
        b.LineTo(50, 20);
        b.Points(4, {{40, 25}, {50, 25}});  // Polyline
        if (c.Abort) b.Record(AbortPath, {});
        b.Record(EndPath, {});
        if (c.Use) {
            b.Record(c.Use, {0, 0, 0, 0});
            // A second use finds no path: stroking after a fill adds no outline, filling after a
            // stroke no inside.
            b.Record(c.Use == FillPath ? StrokePath : FillPath, {0, 0, 0, 0});
        }
        auto bmp = mftest::FilledBitmap(60, 30);
        const TMetafilePlayReport r = mftest::DrawBytes(b.Bytes(60, 30), *bmp);
        EXPECT_FALSE(r.Aborted) << r.Reason;
        EXPECT_EQ(r.Skipped, 0);
        EXPECT_EQ(PixelAt(*bmp, 15, 15), c.Inside);
        EXPECT_EQ(PixelAt(*bmp, 10, 15), c.Edge);
        // The filled rectangle covers columns and rows 10..19.
        if (c.Use == FillPath && !c.Abort) {
            EXPECT_EQ(PixelAt(*bmp, 19, 19), kRed);
            EXPECT_EQ(PixelAt(*bmp, 20, 19), kWhite);
            EXPECT_EQ(PixelAt(*bmp, 30, 15), kRed);  // the ellipse's middle
        }
        if (c.Use == StrokePath && !c.Abort) {
            EXPECT_EQ(PixelAt(*bmp, 45, 15), kBlue);  // the line from (40,10) to (50,20)
            EXPECT_EQ(PixelAt(*bmp, 45, 25), kBlue);  // the polyline
        }
    }
}

// Two squares of lines, both clockwise, one inside the other: the alternate rule leaves the inner
// one empty, the winding rule fills it; the mode counts when the path is filled.
TEST(MetafilePaths, FillModeDecidesTheOverlaps) {
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode == 1 ? "alternate" : "winding");
        TEmfBuilder b = RedAndBlue();
        b.Record(BeginPath, {});
        for (int inset : {0, 10}) {
            b.MoveTo(10 + inset, 10 + inset);
            b.LineTo(50 - inset, 10 + inset);
            b.LineTo(50 - inset, 50 - inset);
            b.LineTo(10 + inset, 50 - inset);
            b.Record(CloseFigure, {});
        }
        b.Record(EndPath, {});
        b.Record(19, {mode});  // SetPolyFillMode
        b.Record(FillPath, {0, 0, 0, 0});
        auto bmp = mftest::FilledBitmap(60, 60);
        mftest::DrawBytes(b.Bytes(60, 60), *bmp);
        EXPECT_EQ(PixelAt(*bmp, 15, 15), kRed);
        EXPECT_EQ(PixelAt(*bmp, 30, 30), mode == 1 ? kWhite : kRed);
    }
}

// A figure closed by CloseFigure is stroked back to its start; an open one is not. Filling closes
// every figure.
TEST(MetafilePaths, CloseFigureClosesTheStroke) {
    for (bool close : {false, true}) {
        SCOPED_TRACE(close ? "closed" : "open");
        TEmfBuilder b = RedAndBlue();
        b.Record(BeginPath, {});
        b.MoveTo(10, 10);
        b.Points(6, {{40, 10}, {40, 40}});  // PolylineTo
        if (close) b.Record(CloseFigure, {});
        b.Record(EndPath, {});
        b.Record(StrokePath, {0, 0, 0, 0});
        auto bmp = mftest::FilledBitmap(50, 50);
        mftest::DrawBytes(b.Bytes(50, 50), *bmp);
        EXPECT_EQ(PixelAt(*bmp, 20, 10), kBlue);
        EXPECT_EQ(PixelAt(*bmp, 40, 20), kBlue);
        EXPECT_EQ(PixelAt(*bmp, 25, 25), close ? kBlue : kWhite);  // on the diagonal back
    }
}

// A cubic curve in a path: from (10,50) with controls (10,10) and (50,10) to (50,50), closed by
// the fill. At its middle (t = 1/2) it passes through (30, 20).
TEST(MetafilePaths, BeziersAreFlattenedIntoThePath) {
    for (uint32_t type : {2u, 85u}) {  // PolyBezier, PolyBezier16
        SCOPED_TRACE(type);
        TEmfBuilder b = RedAndBlue();
        b.Record(BeginPath, {});
        if (type == 2)
            b.Points(type, {{10, 50}, {10, 10}, {50, 10}, {50, 50}});
        else
            b.Points16(type, {{10, 50}, {10, 10}, {50, 10}, {50, 50}});
        b.Record(EndPath, {});
        b.Record(FillPath, {0, 0, 0, 0});
        auto bmp = mftest::FilledBitmap(60, 60);
        mftest::DrawBytes(b.Bytes(60, 60), *bmp);
        EXPECT_EQ(PixelAt(*bmp, 30, 21), kRed);
        EXPECT_EQ(PixelAt(*bmp, 30, 18), kWhite);
        EXPECT_EQ(PixelAt(*bmp, 12, 45), kRed);
        EXPECT_EQ(PixelAt(*bmp, 12, 20), kWhite);
    }
}

// The path made the clip region, combined with a clip rectangle (20,0)-(60,60) by each mode.
TEST(MetafilePaths, SelectClipPathCombinesWithTheClip) {
    struct TCase {
        int Mode;
        uint32_t InBoth, OnlyPath, OnlyRect;  // pixels (25,15), (15,15), (45,15)
    };
    const TCase cases[] = {{1, kRed, kWhite, kWhite},  // RGN_AND
                           {2, kRed, kRed, kRed},      // RGN_OR
                           {3, kWhite, kRed, kRed},    // RGN_XOR
                           {4, kWhite, kWhite, kRed},  // RGN_DIFF: the rectangle less the path
                           {5, kRed, kRed, kWhite}};   // RGN_COPY
    for (const TCase& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.Mode));
        TEmfBuilder b = RedAndBlue();
        b.Record(30, {20, 0, 60, 60});  // IntersectClipRect
        b.Record(BeginPath, {});
        b.Rectangle(10, 10, 30, 30);
        b.Record(EndPath, {});
        b.Record(SelectClipPath, {c.Mode});
        b.Select(0x80000008);
        b.Rectangle(0, 0, 60, 60);
        auto bmp = mftest::FilledBitmap(60, 60);
        const TMetafilePlayReport r = mftest::DrawBytes(b.Bytes(60, 60), *bmp);
        EXPECT_FALSE(r.Aborted) << r.Reason;
        EXPECT_EQ(PixelAt(*bmp, 25, 15), c.InBoth);
        EXPECT_EQ(PixelAt(*bmp, 15, 15), c.OnlyPath);
        EXPECT_EQ(PixelAt(*bmp, 45, 15), c.OnlyRect);
        EXPECT_EQ(PixelAt(*bmp, 5, 45), kWhite);
    }
}

}  // namespace
}  // namespace plat::pathtests
