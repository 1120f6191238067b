/*
 * Turns vector objects into annotation marks and back, and checks what each step keeps, changes or
 * drops. One scene feeds the round trip: the objects become marks, the marks go through the tag's
 * block form into a second annotation, and from there into a fresh vector whose objects are
 * compared by list position. The other tests start from a single text object and look at font
 * height limits and at drawn pixels. All of them set the global gSystemDPIY first, because font
 * heights are pixels in objects and points in marks.
 */
#include <gtest/gtest.h>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlscreendpi.h"
#include "imaging/metadata/vlimagingannot.h"
#include "imaging/vector/velbrinvect.h"

namespace velbrin {
namespace {

// Objects of every kind that has a mark, and one that has none.
void Scene(TVelbrinVect& V) {
    const int32_t line = V.AddNewObject(vlkLINE, {50, 40, 10, 20}, plat::RGB(255, 0, 0));  // right to left
    V.SetObjPenWidth(line, 3);
    V.SetObjTransparency(line, 127);
    const int32_t poly = V.AddNewObject(vlkPOLYLINE, {}, plat::RGB(0, 255, 0));
    V.SetObjPolylinePoints(poly, {{5, 5}, {30, 10}, {15, 30}});
    V.AddNewObject(vlkBOX, {1, 2, 3, 4}, plat::clWindowText);  // a system colour, resolved
    const int32_t filled = V.AddNewObject(vlkBOX, {5, 6, 7, 8}, 0);
    V.SetObjBrushStyle(filled, bsSolid);
    V.SetObjBrushColor(filled, plat::RGB(1, 2, 3));
    V.SetObjBoxHighLight(filled, true);
    const int32_t text = V.AddNewObject(vlkTEXT, {60, 10, 160, 60}, plat::RGB(0, 0, 255));
    V.SetObjText(text, "first\nsecond");
    V.SetObjFontHeight(text, -16);
    V.SetObjFontStyles(text, true, true, false, false);
    const int32_t note = V.AddNewObject(vlkMEMO, {0, 70, 100, 99}, plat::RGB(0, 0, 0));
    V.SetObjText(note, "note");
    V.SetObjBrushStyle(note, bsSolid);
    V.SetObjBrushColor(note, plat::RGB(255, 255, 0));
    // The picture lives only until Scene returns, while the objects are converted after that, so
    // the object must not depend on this pointer later.
    const int32_t bmp = V.AddNewObject(vlkBITMAP, {20, 20, 29, 29}, 0);
    TVLBitmap pic(4, 4, vl24RGB);
    pic.Fill(128);
    V.SetObjBitmap(bmp, &pic);
    // Added last, so dropping it leaves the other seven marks at the same indexes as their
    // objects: eight objects give seven marks.
    V.AddNewObject(vlkARC, {0, 0, 9, 9}, 0);  // no mark for arcs
}

TEST(AnnotVector, ObjectsToMarksAndBack) {
    gSystemDPIY = 96;
    TVelbrinVect v;
    Scene(v);
    TVLImagingAnnot annot;
    annot.CopyFromTVelbrinVect(v);
    ASSERT_EQ(annot.GetObjectsCount(), 7);
    const TVLImagingObject& line = annot.GetObject(0);
    EXPECT_EQ(line.MarkType(), VLAnnotStraightLine);
    EXPECT_EQ(line.Bounds(), (plat::TRect{10, 20, 50, 40}));
    // Points are stored relative to the top left of the bounds: 50 - 10 = 40 and 40 - 20 = 20 for
    // the start, 0 and 0 for the end. The order of the points is what keeps the line's direction,
    // since the bounds are sorted.
    EXPECT_EQ(line.Points, (std::vector<plat::TPoint>{{40, 20}, {0, 0}}));  // the first point at the right end
    EXPECT_TRUE(line.Highlighting());
    // TRGB lists blue first, so pure red reads as {0, 0, 255}.
    EXPECT_EQ(line.Color1(), (TRGB{0, 0, 255}));
    EXPECT_EQ(line.AttribInt(VLAnnotOffPermissions), 1046591);
    EXPECT_EQ(annot.GetObject(1).Points, (std::vector<plat::TPoint>{{0, 0}, {25, 5}, {10, 25}}));
    EXPECT_EQ(annot.GetObject(2).MarkType(), VLAnnotHollowRect);
    EXPECT_EQ(annot.GetObject(2).Color1(), (TRGB{0, 0, 0}));  // window text resolved
    EXPECT_EQ(annot.GetObject(3).MarkType(), VLAnnotFilledRect);
    const TVLImagingObject& text = annot.GetObject(4);
    EXPECT_EQ(text.MarkType(), VLAnnotTypedText);
    // Marks hold line breaks as CR LF; the way back must reduce them to the single LF that objects
    // use.
    EXPECT_EQ(text.Text, "first\r\nsecond");
    EXPECT_EQ(text.FontHeight(), 12);  // 16 pixels at 96 dpi: 12 points
    EXPECT_EQ(text.AttribInt(VLAnnotOffFontWeight), 700);
    EXPECT_EQ(annot.GetObject(5).MarkType(), VLAnnotAttachedNote);
    // Color2 is the black the note was created with, not its yellow brush.
    EXPECT_EQ(annot.GetObject(5).Color2(), (TRGB{0, 0, 0}));
    EXPECT_EQ(annot.GetObject(6).MarkType(), VLAnnotEmbeddedImage);
    ASSERT_NE(annot.GetObject(6).Image, nullptr);

    // Through the tag's block form and back into objects.
    std::unique_ptr<uint8_t[]> block;
    int32_t length = 0;
    annot.SaveToStandardBuffer(block, length);
    TVLImagingAnnot read;
    read.LoadFromStandardBuffer(block.get(), length);
    ASSERT_EQ(read.GetObjectsCount(), 7);
    TVelbrinVect back;
    read.CopyToTVelbrinVect(back);
    ASSERT_EQ(back.ObjectCount(), 7);
    struct Want {
        TVLVObjectKind Kind;
        plat::TRect Rect;
    };
    // The text object returns as a memo, the line still runs right to left, and the polyline's
    // rectangle is the extent of its points: x from 5 to 30, y from 5 to 30.
    const Want want[] = {{vlkLINE, {50, 40, 10, 20}},  {vlkPOLYLINE, {5, 5, 30, 30}}, {vlkBOX, {1, 2, 3, 4}},
                         {vlkBOX, {5, 6, 7, 8}},       {vlkMEMO, {60, 10, 160, 60}},  {vlkMEMO, {0, 70, 100, 99}},
                         {vlkBITMAP, {20, 20, 29, 29}}};
    for (int32_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        const int32_t h = back.GetObjFromIndex(i);
        EXPECT_EQ(back.GetObjKind(h), want[i].Kind);
        EXPECT_EQ(back.GetObjRect(h), want[i].Rect);
    }
    // The getters take handles, not list positions, so each index is translated first.
    auto h = [&](int i) { return back.GetObjFromIndex(i); };
    EXPECT_EQ(back.GetObjTransparency(h(0)), 127);
    EXPECT_EQ(back.GetObjPenWidth(h(0)), 3);
    EXPECT_EQ(back.GetObjPenColor(h(0)), plat::RGB(255, 0, 0));
    EXPECT_EQ(back.GetObjPolylinePoints(h(1), 2), (plat::TPoint{15, 30}));
    // A filled mark comes back as a fill without an outline.
    EXPECT_EQ(back.GetObjPenStyle(h(3)), psClear);
    EXPECT_EQ(back.GetObjBrushColor(h(3)), plat::RGB(1, 2, 3));
    EXPECT_TRUE(back.GetObjBoxHighLight(h(3)));
    EXPECT_EQ(back.GetObjText(h(4)), "first\nsecond");
    // 12 points at 96 dpi are 12 * 96 / 72 = 16 pixels, with the minus sign the height had at the
    // start.
    EXPECT_EQ(back.GetObjFontHeight(h(4)), -16);
    EXPECT_TRUE(back.GetObjFontBold(h(4)));
    // Text and note both return as memos; the brush tells them apart, clear for the text and solid
    // for the note.
    EXPECT_EQ(back.GetObjBrushStyle(h(4)), bsClear);
    EXPECT_EQ(back.GetObjBrushStyle(h(5)), bsSolid);
    EXPECT_EQ(back.GetObjBrushColor(h(5)), plat::RGB(255, 255, 0));
    EXPECT_EQ(back.GetObjMemoBorderStyle(h(5)), psClear);
    ASSERT_NE(back.GetObjBitmap(h(6)), nullptr);
    EXPECT_EQ(back.GetObjBitmap(h(6))->GetWidth(), 4);
}

// Font heights of a mark at the ends of the int32_t range turn into pixels as far as they go.
TEST(AnnotVector, ExtremeFontHeights) {
    gSystemDPIY = 96;
    TVelbrinVect v;
    v.SetObjText(v.AddNewObject(vlkTEXT, {10, 10, 109, 49}, 0), "A");
    TVLImagingAnnot annot;
    annot.CopyFromTVelbrinVect(v);
    ASSERT_EQ(annot.GetObjectsCount(), 1);
    // The sign flips between points and pixels, and 2147483647 * 96 / 72 is about 2863311529, too
    // large for int32_t, so the result stops at the limit. The negative limit is -INT32_MAX, not
    // INT32_MIN.
    for (const auto& [points, pixels] : {std::pair{INT32_MIN, INT32_MAX}, std::pair{INT32_MAX, -INT32_MAX}}) {
        SCOPED_TRACE(points);
        annot.GetObject(0).SetAttribInt(VLAnnotOffFont, points);
        TVelbrinVect back;
        annot.CopyToTVelbrinVect(back);
        ASSERT_EQ(back.ObjectCount(), 1);
        EXPECT_EQ(back.GetObjFontHeight(back.GetObjFromIndex(0)), pixels);
    }
}

// The texts of text marks are drawn in their colour inside their bounds; nothing outside them.
TEST(AnnotVector, TextsAreDrawn) {
    gSystemDPIY = 96;
    TVelbrinVect v;
    const int32_t t = v.AddNewObject(vlkTEXT, {10, 10, 109, 49}, plat::RGB(255, 0, 0));
    v.SetObjText(t, "WWW\nWWW");
    v.SetObjFontHeight(t, -14);
    TVLImagingAnnot annot;
    annot.CopyFromTVelbrinVect(v);
    TVLBitmap page(160, 80, vl24RGB);
    page.Fill(0xFFFFFF);
    annot.DrawToBitmap(page, false);
    int inside = 0, outside = 0, secondLine = 0;
    for (int32_t y = 0; y < 80; ++y)
        for (int32_t x = 0; x < 160; ++x) {
            const TRGB p = page.GetPixels_vl24RGB(x, y);
            // The thresholds leave room for smoothed glyph edges, which are not pure red.
            const bool red = p.r > 200 && p.g < 120 && p.b < 120;
            const bool white = p.r == 255 && p.g == 255 && p.b == 255;
            // The right and bottom edges belong to the bounds, hence <= 109 and <= 49.
            const bool in = x >= 10 && x <= 109 && y >= 10 && y <= 49;
            if (red && in) ++inside;
            // Any pixel that is not pure white counts here, so even a faint smoothed edge beyond
            // the bounds fails the test.
            if (!white && !in) ++outside;
            // The text starts at row 10 with a 14 pixel font, so the first line's letters end near
            // row 24; red from row 27 down comes from the second line.
            if (red && y >= 27) ++secondLine;
        }
    EXPECT_GT(inside, 40);
    EXPECT_GT(secondLine, 10);
    EXPECT_EQ(outside, 0);
}

}  // namespace
}  // namespace velbrin
