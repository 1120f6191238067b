// Texts of vector objects as drawn: straight text placed by its alignment, line labels beyond
// their end, text along a curve, and memo objects laid out and edited in place in the view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/controls/vlmemoobject.h"
#include "imaging/vector/vlcharinfo.h"
#include "imaging/vectorview/velbrinvectview.h"
#include "imaging/vectorview/vlvectdraw.h"
#include "platform/gdi/bitmap.h"
#include "platform/ui/controls.h"
#include "platform/ui/forms.h"
#include "platform/ui/paintcanvas.h"
#include "tests/imaging/vectorview/memotestobject.h"
#include "tests/imaging/vectorview/shownvectview.h"

namespace velbrin {
namespace {

constexpr plat::TColor kGrey = plat::RGB(0x80, 0x80, 0x80);

struct TextCanvas {
    plat::TBitmap Bitmap;
    plat::TPaintCanvas* C;
    TextCanvas(int32_t W, int32_t H, plat::TColor Fill = plat::clWhite) {
        Bitmap.SetPixelFormat(plat::pf24bit);
        Bitmap.SetSize(W, H);
        C = dynamic_cast<plat::TPaintCanvas*>(Bitmap.Canvas());
        C->Brush.Color = Fill;
        C->Brush.Style = plat::bsSolid;
        C->FillRect({0, 0, W, H});
    }
    // The box of the pixels of colour Ink within R (right and bottom exclusive); empty when none.
    plat::TRect InkBox(plat::TColor Ink, plat::TRect R = {0, 0, 1 << 20, 1 << 20}) {
        plat::TRect box{1 << 20, 1 << 20, -1, -1};
        for (int32_t y = std::max(R.Top, 0); y < std::min(R.Bottom, Bitmap.Height()); ++y)
            for (int32_t x = std::max(R.Left, 0); x < std::min(R.Right, Bitmap.Width()); ++x)
                if (C->Pixels(x, y) == Ink) {
                    box.Left = std::min(box.Left, x), box.Top = std::min(box.Top, y);
                    box.Right = std::max(box.Right, x + 1), box.Bottom = std::max(box.Bottom, y + 1);
                }
        return box;
    }
};

// One object drawn in bitmap coordinates on a white 200 x 120 canvas.
struct Scene {
    TVelbrinVect Objects;
    TVLVectDrawer Drawer{Objects, nullptr};
    TextCanvas Surface{200, 120};
    int32_t H;
    Scene(TVLVObjectKind Kind, plat::TRect Rect, const std::string& Text) {
        H = Objects.AddNewObject(Kind, Rect, plat::clBlack);
        Objects.SetObjText(H, Text);
        Objects.SetObjBrushStyle(H, bsClear);
    }
    plat::TRect Draw() {
        Drawer.DrawObjectAll(true, Surface.Bitmap, false, -1);
        return Surface.InkBox(plat::clBlack);
    }
};

TEST(VectorText, StraightTextIsPlacedByItsAlignmentAndCentredDownTheBox) {
    // Box 20..159 x 20..79: 140 x 60 pixels, centre (90, 50).
    struct Case {
        TVLAlignment Align;
        int32_t LeftMin, LeftMax, RightMin, RightMax;
    };
    const Case cases[] = {
        {vljLeft, 20, 23, 30, 80},
        {vljRight, 100, 150, 156, 160},
        {vljCenter, 55, 85, 95, 125},
    };
    for (const Case& c : cases) {
        Scene s(vlkTEXT, {20, 20, 159, 79}, "Hello");
        s.Objects.SetObjTextAlign(s.H, c.Align);
        const plat::TRect ink = s.Draw();
        SCOPED_TRACE(int(c.Align));
        EXPECT_GE(ink.Left, c.LeftMin);
        EXPECT_LE(ink.Left, c.LeftMax);
        EXPECT_GE(ink.Right, c.RightMin);
        EXPECT_LE(ink.Right, c.RightMax);
        EXPECT_NEAR((ink.Top + ink.Bottom) / 2.0, 50, 5);
        if (c.Align == vljCenter) {
            EXPECT_NEAR((ink.Left + ink.Right) / 2.0, 90, 3);
        }
    }
}

TEST(VectorText, ATextOfHeightZeroTakesTheBoxHeight) {
    std::vector<int32_t> heights;
    for (const int32_t bottom : {29, 59}) {
        Scene s(vlkTEXT, {10, 0, 189, bottom}, "HH");
        s.Objects.SetObjLogFont(s.H, VLMakeLogFont(0, "DejaVu Sans"));
        const plat::TRect ink = s.Draw();
        heights.push_back(ink.Bottom - ink.Top);
        EXPECT_LE(ink.Bottom, bottom + 1);
    }
    EXPECT_GT(heights[0], 12);
    EXPECT_NEAR(heights[1], 2 * heights[0], 4) << "a box twice as high, a font twice as large";
}

TEST(VectorText, ALineLabelSitsBeyondItsEndAwayFromTheLine) {
    struct Case {
        TVLLabelPos Pos;
        plat::TRect Line;
        bool LeftOfLine, AboveLine;  // the label's box against the end it belongs to
    };
    const Case cases[] = {
        {vllBegin, {80, 60, 140, 60}, true, false},   // start at the left: the label before it
        {vllEnd, {80, 60, 140, 60}, false, false},    // end at the right: the label after it
        {vllBegin, {100, 90, 140, 110}, true, true},  // going down: the label above the start
        {vllEnd, {140, 110, 100, 90}, true, true},    // the same line the other way round
    };
    for (const Case& c : cases) {
        Scene s(vlkLINELABEL, c.Line, "lbl");
        s.Objects.SetObjLabelPos(s.H, c.Pos);
        s.Draw();
        const plat::TRect drawn = s.Drawer.Drawn(s.H)->DrawnRect;
        const int32_t lx = std::min(c.Line.Left, c.Line.Right), rx = std::max(c.Line.Left, c.Line.Right);
        SCOPED_TRACE(int(c.Pos));
        // The label's pixels beyond the line's ends on either side: on one side only.
        const plat::TRect before = s.Surface.InkBox(plat::clBlack, {0, 0, lx - 1, 120});
        const plat::TRect after = s.Surface.InkBox(plat::clBlack, {rx + 2, 0, 200, 120});
        if (c.LeftOfLine) {
            EXPECT_LT(drawn.Left, lx - 10);
            EXPECT_LT(before.Left, lx - 10);
            EXPECT_EQ(after.Right, -1);
        } else {
            EXPECT_GT(drawn.Right, rx + 10);
            EXPECT_GT(after.Right, rx + 10);
            EXPECT_EQ(before.Right, -1);
        }
        const plat::TRect above = s.Surface.InkBox(plat::clBlack, {0, 0, 200, std::min(c.Line.Top, c.Line.Bottom) - 1});
        EXPECT_EQ(above.Right != -1, c.AboveLine);
    }
}

TEST(VectorText, TextAlongACurveFollowsIt) {
    struct Case {
        std::vector<TDPoint> Curve;
        bool Wide;
    };
    const Case cases[] = {
        {{{0, 0.5}, {1, 0.5}}, true},   // across the middle
        {{{0.5, 1}, {0.5, 0}}, false},  // up the middle, each character turned a quarter
    };
    for (const Case& c : cases) {
        Scene s(vlkTEXT, {20, 10, 119, 109}, "HHHHH");
        s.Objects.GetObj(s.H)->CurvePoints = c.Curve;
        const plat::TRect ink = s.Draw();
        ASSERT_GT(ink.Right, 0);
        const int32_t w = ink.Right - ink.Left, h = ink.Bottom - ink.Top;
        EXPECT_EQ(w > 2 * h, c.Wide) << w << " x " << h;
        EXPECT_EQ(h > 2 * w, !c.Wide) << w << " x " << h;
        // Along the box's middle and within the box's length.
        EXPECT_NEAR(c.Wide ? (ink.Top + ink.Bottom) / 2.0 : (ink.Left + ink.Right) / 2.0, c.Wide ? 60 : 70, 8);
        EXPECT_GE(c.Wide ? ink.Left : ink.Top, c.Wide ? 15 : 5);
        EXPECT_LE(c.Wide ? ink.Right : ink.Bottom, c.Wide ? 125 : 115);
    }
    Scene empty(vlkTEXT, {20, 10, 119, 109}, "");
    empty.Objects.GetObj(empty.H)->CurvePoints = cases[0].Curve;
    EXPECT_EQ(empty.Draw().Right, -1) << "an empty text on a curve draws nothing";
}

// A shown vector view of a grey 140 x 90 picture at zoom 200.
struct MemoView {
    plat::TForm Form{nullptr};
    TVelbrinVectView* View;
    MemoView() {
        View = vecttest::ShowVectView(Form, 300, 200, 140, 90, 0x808080);
        View->SetZoom(200);
        View->SetViewXY(0, 0);
    }
    plat::TColor At(int32_t X, int32_t Y) {
        const uint8_t* p = View->GetBackBuffer()->ScanLine(Y) + ptrdiff_t(3) * X;
        return plat::RGB(p[2], p[1], p[0]);
    }
    void Paint() {
        View->Invalidate();
        View->PaintRect(plat::TRect{0, 0, 300, 200});
    }
    // The client box of object h (its far corner's first client pixel included).
    plat::TRect ClientBox(int32_t h) {
        const TVLVObject* o = View->Objects().GetObj(h);
        return {View->XBmp2Scr(o->X1), View->YBmp2Scr(o->Y1), View->XBmp2Scr(o->X2) + 1, View->YBmp2Scr(o->Y2) + 1};
    }
    // Whether the client box shows exactly what the memo drawer draws there at the view's zoom.
    ::testing::AssertionResult ShowsMemo(int32_t h) {
        const plat::TRect box = ClientBox(h);
        TextCanvas want(300, 200, kGrey);
        VLDrawMemoText(*want.C, *View->Objects().GetObj(h), box.Left, box.Top, View->ZoomY() / 100, false);
        // What of the box lies in the client area.
        const plat::TRect shown{std::max(box.Left, 0), std::max(box.Top, 0), std::min(box.Right, 300),
                                std::min(box.Bottom, 200)};
        int32_t red = 0;
        for (int32_t y = shown.Top; y < shown.Bottom; ++y)
            for (int32_t x = shown.Left; x < shown.Right; ++x) {
                if (At(x, y) != want.C->Pixels(x, y))
                    return ::testing::AssertionFailure() << "differs at " << x << "," << y;
                red += At(x, y) == plat::clRed ? 1 : 0;
            }
        if (red < 20) return ::testing::AssertionFailure() << "only " << red << " red pixels";
        return ::testing::AssertionSuccess();
    }
    int32_t RedIn(const plat::TRect& R) {
        int32_t n = 0;
        for (int32_t y = R.Top; y < R.Bottom; ++y)
            for (int32_t x = R.Left; x < R.Right; ++x) n += At(x, y) == plat::clRed ? 1 : 0;
        return n;
    }
};

TEST(VectorView, MemoObjectsShowTheirLaidOutText) {
    MemoView m;
    const int32_t h = m.View->Objects().AddVObject(memotest::MemoObject({10, 10, 109, 59}));
    m.Paint();
    EXPECT_TRUE(m.ShowsMemo(h));
    EXPECT_EQ(m.At(m.ClientBox(h).Right + 1, 30), kGrey) << "nothing beyond the box";
    // The object is drawn from copies: it keeps its own text and formats.
    EXPECT_EQ(*m.View->Objects().GetObj(h), memotest::MemoObject({10, 10, 109, 59}));
}

TEST(VectorView, AMemoIsEditedInPlaceThroughTheView) {
    MemoView m;
    TVelbrinVect& v = m.View->Objects();
    const int32_t box = v.AddNewObject(vlkBOX, {0, 0, 5, 5}, plat::clBlue);
    const int32_t h = v.AddVObject(memotest::MemoObject({10, 10, 109, 59}));
    TVLVObject locked = memotest::MemoObject({10, 65, 60, 85});
    locked.TextEditable = false;
    const int32_t l = v.AddVObject(locked);
    std::vector<std::string> log;
    m.View->MemoEditor().OnActivateTextEdit = [&](plat::TObject*) { log.push_back("activate"); };
    m.View->MemoEditor().OnDeactivateTextEdit = [&](plat::TObject*) { log.push_back("deactivate"); };
    v.AddSelObject(box);

    m.View->SetObjTextEditMode(l);
    EXPECT_EQ(m.View->GetObjTextEditMode(), -1) << "not editable";
    m.View->SetObjTextEditMode(h);
    EXPECT_EQ(m.View->GetObjTextEditMode(), h);
    EXPECT_EQ(v.SelectionList(), std::vector<int32_t>{h}) << "the edited memo selected alone";
    TVLTextControl& memo = m.View->MemoEditor().MemoEdit();
    ASSERT_TRUE(memo.Visible());
    EXPECT_EQ(memo.BoundsRect(), m.ClientBox(h));
    EXPECT_EQ(memo.Zoom(), 2);
    // The view leaves the memo's box to the editor.
    m.Paint();
    EXPECT_EQ(m.RedIn(m.ClientBox(h)), 0);

    // The editor follows zooming and scrolling.
    m.View->SetZoom(300);
    EXPECT_EQ(memo.BoundsRect(), m.ClientBox(h));
    EXPECT_EQ(memo.Zoom(), 3);
    const plat::TRect zoomed = memo.BoundsRect();
    EXPECT_EQ(zoomed.Right - zoomed.Left, 3 * 99 + 1);
    m.View->SetViewXY(20, 10);
    EXPECT_EQ(memo.BoundsRect(), m.ClientBox(h));
    EXPECT_NE(memo.BoundsRect().Left, zoomed.Left) << "scrolled: the editor moved";

    plat::SendKey(memo, plat::VK_END, {plat::ssCtrl});
    plat::SendText(memo, "ok");
    plat::SendKey(memo, plat::VK_ESCAPE);  // ends the interactions, and with them the edit
    EXPECT_EQ(m.View->GetObjTextEditMode(), -1);
    EXPECT_FALSE(memo.Visible());
    EXPECT_EQ(v.GetObj(h)->Text, "ab\ncdok");
    EXPECT_EQ(v.GetObj(h)->MemoCharIndexes->size(), 8u);
    v.UnSelAllObjects();  // no grips over the text
    m.Paint();
    EXPECT_TRUE(m.ShowsMemo(h));

    // Cancelling the interactions ends an edit too; a new edit starts with the caret at the start.
    m.View->SetObjTextEditMode(h);
    plat::SendText(memo, "!");
    m.View->CancelInteracts();
    EXPECT_EQ(v.GetObj(h)->Text, "!ab\ncdok");
    EXPECT_EQ(log, (std::vector<std::string>{"activate", "deactivate", "activate", "deactivate"}));
}

}  // namespace
}  // namespace velbrin
