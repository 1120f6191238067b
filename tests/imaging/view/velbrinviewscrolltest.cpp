// Fitting modes, the origin's limits, the scroll bars (shown, hidden, their parameters and
// messages) and the scroll-bar calls of the views. B below is the platform's scroll-bar thickness.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "imaging/view/velbrinview.h"
#include "imaging/view/vlscrollbars.h"
#include "imaging/view/vlviewglobals.h"
#include "platform/ui/forms.h"
#include "tests/imaging/view/viewtestscene.h"

using namespace velbrin;
using velbrin::testing::BarSize;
using velbrin::testing::ViewScene;

// Covers two kinds of fitting, which the table tells apart by size. Fit and Stretch first take the
// 2-pixel frame off each side, so 400 wide gives (200 - 4) / 400 = 49 percent. The auto modes use
// the full 200 x 100, so 400 x 200 comes out at exactly 50.
TEST(ViewFitting, FittingModesOnATableOfImageSizes) {
    enum Mode { Fit, Stretch, ToWidth, ToHeight, AutoFit, AutoShrink, AutoStretch };
    struct Case {
        const char* name;
        int32_t imgW, imgH;
        Mode mode;
        double zx, zy;  // expected zooms, each less B when the flag says so
        bool zxLessBar, zyLessBar;
        bool hBar, vBar;  // expected scroll bars
    };
    // The view is 200 x 100 with both scroll bars allowed; its frame is the 3D edge (2).
    const Case cases[] = {
        {"fit, wide image", 400, 100, Fit, 49, 49, false, false, false, false},    // (200-4)/4
        {"fit, square image", 100, 100, Fit, 96, 96, false, false, false, false},  // (100-4)/1
        {"stretch", 400, 100, Stretch, 49, 96, false, false, false, false},
        // The vertical bar stays: the width fits the client beside it.
        {"fit to width", 100, 400, ToWidth, 200, 200, true, true, false, true},
        {"fit to height", 400, 100, ToHeight, 100, 100, true, true, true, false},
        {"autofit, 1 x 1", 1, 1, AutoFit, 100, 100, false, false, false, false},
        {"autofit shrinks", 400, 200, AutoFit, 50, 50, false, false, false, false},
        {"autofit enlarges", 100, 50, AutoFit, 200, 200, false, false, false, false},
        {"autoshrink leaves a small image", 100, 50, AutoShrink, 100, 100, false, false, false, false},
        {"autoshrink shrinks", 400, 200, AutoShrink, 50, 50, false, false, false, false},
        {"autostretch leaves a large image", 400, 200, AutoStretch, 100, 100, false, false, true, true},
        {"autostretch enlarges", 100, 50, AutoStretch, 200, 200, false, false, false, false},
    };
    const int32_t b = BarSize();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh scene for each case, so no zoom, auto mode or scroll bar carries over from the
        // one before.
        ViewScene s(200, 100, plat::ssBoth);
        TVelbrinView& v = *s.View;
        // The auto modes are properties and are set before the image arrives, so the image's
        // arrival has to trigger the fitting. The other four are single calls that measure the
        // image, so they follow in the second switch.
        switch (c.mode) {
            case AutoFit: v.SetAutoFit(true); break;
            case AutoShrink: v.SetAutoShrink(true); break;
            case AutoStretch: v.SetAutoStretch(true); break;
            default: break;
        }
        s.Image(c.imgW, c.imgH);
        switch (c.mode) {
            case Fit: v.Fit(); break;
            case Stretch: v.Stretch(); break;
            case ToWidth: v.FitToWidth(); break;
            case ToHeight: v.FitToHeight(); break;
            default: break;
        }
        // Pixels of bar thickness can be taken straight off a percentage because the fitted side
        // of those images is 100 pixels long: (200 - B) / 100 is 200 - B percent.
        EXPECT_DOUBLE_EQ(v.ZoomX(), c.zx - (c.zxLessBar ? b : 0));
        EXPECT_DOUBLE_EQ(v.ZoomY(), c.zy - (c.zyLessBar ? b : 0));
        EXPECT_EQ(v.ScrollBarVisible(plat::SB_HORZ), c.hBar);
        EXPECT_EQ(v.ScrollBarVisible(plat::SB_VERT), c.vBar);
    }
}

// The first two numbers are the image's size, the next two the space for it. The first flag allows
// enlarging, the second shrinking; a zoom that would need the forbidden direction comes back as
// 100, and so does a zero or negative size.
TEST(ViewFitting, OptimalZoomAndIdealZoom) {
    TVelbrinView v(nullptr);
    EXPECT_EQ(v.GetOptimalZoom(0, 10, 10, 10, true, true), 100.0);
    EXPECT_EQ(v.GetOptimalZoom(10, 10, -4, 10, true, true), 100.0);
    EXPECT_DOUBLE_EQ(v.GetOptimalZoom(400, 100, 200, 100, false, true), 50.0);  // width limits
    EXPECT_DOUBLE_EQ(v.GetOptimalZoom(100, 400, 200, 100, false, true), 25.0);  // height limits
    EXPECT_EQ(v.GetOptimalZoom(400, 100, 200, 100, true, false), 100.0);
    // The smaller ratio wins when enlarging too: 200/50 gives 400 percent, 100/20 would give 500
    // and overflow the width.
    EXPECT_DOUBLE_EQ(v.GetOptimalZoom(50, 20, 200, 100, true, false), 400.0);
    v.GetVLBitmap()->Allocate(210, 35, vl24RGB);
    EXPECT_DOUBLE_EQ(v.GetIdealZoom(), 50.0);  // the outer 105 x 105: min(105/0.35, 105/2.1)
}

// The extra column is one image pixel at the current zoom. At 100 percent 1000 - 200 = 800 becomes
// 801; at 300 percent 100 pixels show as 300, and the overhang of 100 becomes 103. An overhang of
// exactly 10 stays 10.
TEST(ViewOrigin, MaximumOriginOnATableOfImageSizesAndZooms) {
    struct Case {
        const char* name;
        int32_t imgW, imgH;
        double zx, zy;
        int32_t maxX, maxY;
    };
    // A 200 x 200 view without scroll bars.
    const Case cases[] = {
        // An overhang above 10 pixels adds a column (and a row) to reach.
        {"long and flat", 1000, 10, 100, 100, 801, 0},
        {"ten wider, not taller", 210, 100, 100, 100, 10, 0},
        {"as wide, much taller", 200, 1000, 100, 100, 1, 801},
        {"slightly larger", 205, 205, 100, 100, 5, 5},
        {"exactly the size", 200, 200, 100, 100, 0, 0},
        {"unequal zooms: each axis alone", 100, 100, 300, 100, 103, 0},
        {"equal zooms", 100, 100, 300, 300, 103, 103},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewScene s(200, 200, plat::ssNone);
        TVelbrinView& v = *s.View;
        s.Image(c.imgW, c.imgH);
        // The axes are set separately, since one case zooms them unequally and expects each limit
        // to follow its own axis.
        v.SetZoomX(c.zx);
        v.SetZoomY(c.zy);
        // No case expects -1, so an output that GetMaxViewXY leaves unwritten fails the test.
        int32_t mx = -1, my = -1;
        v.GetMaxViewXY(mx, my);
        EXPECT_EQ(mx, c.maxX);
        EXPECT_EQ(my, c.maxY);
        // Asks whether the image overhangs, not whether bars may be shown: the scene allows none,
        // yet the answer is true as soon as either limit is above 0.
        EXPECT_EQ(v.RequiresScrollBars(), c.maxX > 0 || c.maxY > 0);
        // Every origin is clamped to 0 .. the maximum.
        v.SetViewXY(1 << 30, 1 << 30);
        EXPECT_EQ(v.ViewX(), c.maxX);
        EXPECT_EQ(v.ViewY(), c.maxY);
        v.SetViewXY(-5, -(1 << 30));
        EXPECT_EQ(v.ViewX(), 0);
        EXPECT_EQ(v.ViewY(), 0);
    }
}

// One view is carried through the whole test, so each expected origin depends on the steps before
// it and the blocks can't be reordered on their own.
TEST(ViewScrollBars, BarsFollowTheImageAndDriveTheOrigin) {
    ViewScene s(200, 200, plat::ssBoth);
    TVelbrinView& v = *s.View;
    const int32_t b = BarSize();
    s.Image(1000, 10);
    ASSERT_TRUE(v.ScrollBarVisible(plat::SB_HORZ));
    EXPECT_FALSE(v.ScrollBarVisible(plat::SB_VERT));
    EXPECT_EQ(v.ClientWidth(), 200);
    // The horizontal bar takes its thickness from the height only. The 10 rows still fit in what
    // is left, so no vertical bar follows.
    EXPECT_EQ(v.ClientHeight(), 200 - b);
    int32_t mx, my;
    v.GetMaxViewXY(mx, my);
    EXPECT_EQ(mx, 801);
    EXPECT_EQ(my, 0);

    std::vector<int32_t> changes;
    v.OnViewChange = [&](plat::TObject*, int32_t c) { changes.push_back(c); };
    v.SetViewY(50);
    EXPECT_EQ(v.ViewY(), 0);
    EXPECT_TRUE(changes.empty()) << "an origin that cannot move raises nothing";

    // One bar unit is (client + maximum) / 65536 pixels.
    EXPECT_DOUBLE_EQ(v.ScrollUnitX(), 1001.0 / 65536);
    v.SetViewX(400);
    // One move gives one notification. The earlier SetViewY(50) was clamped back to 0 and must not
    // have left an entry here.
    EXPECT_EQ(changes, std::vector<int32_t>{0});
    EXPECT_EQ(v.GetScrollPos(plat::SB_HORZ), 26188);        // 400 * 65536 / 1001
    EXPECT_EQ(v.GetScrollInfo(plat::SB_HORZ).Page, 13094);  // 200 * 65536 / 1001

    struct Step {
        uint16_t code, pos;
        // Decides whether the origin follows the thumb while it is being dragged; the release
        // (SB_THUMBPOSITION) moves it in any case.
        bool tracking;
        // -1 selects the default step: one pixel for a line, the client's width for a page (400 to
        // 600). A positive value is a distance in pixels: 400 + 3 = 403, then 403 + 5 = 408.
        int32_t lineStep, pageStep;
        // The origin after this step, starting from where the previous one left it; the first step
        // starts at 400. Moves past an end stop at 0 or 801.
        int32_t viewX;
    };
    const Step steps[] = {
        {plat::SB_LINEDOWN, 0, true, -1, -1, 401},
        {plat::SB_LINEUP, 0, true, -1, -1, 400},
        {plat::SB_PAGEDOWN, 0, true, -1, -1, 600},
        {plat::SB_PAGEUP, 0, true, -1, -1, 400},
        {plat::SB_LINEDOWN, 0, true, 3, -1, 403},
        {plat::SB_PAGEDOWN, 0, true, 3, 5, 408},
        {plat::SB_BOTTOM, 0, true, -1, -1, 801},
        {plat::SB_TOP, 0, true, -1, -1, 0},
        {plat::SB_THUMBPOSITION, 32768, true, -1, -1, 500},  // 32768 * 1001 / 65536
        {plat::SB_THUMBTRACK, 0, false, -1, -1, 500},        // not tracking: wait for the release
        {plat::SB_THUMBTRACK, 0, true, -1, -1, 0},
        {plat::SB_PAGEUP, 0, true, -1, -1, 0},
        {plat::SB_ENDSCROLL, 9, true, -1, -1, 0},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(::testing::Message() << "code " << st.code);
        // The parameters stay in the view between messages, so all three are written anew for
        // every step.
        v.HScrollBarParams().Tracking = st.tracking;
        v.HScrollBarParams().LineStep = st.lineStep;
        v.HScrollBarParams().PageStep = st.pageStep;
        // The message carries the code and a 16-bit position, which is why the bar counts in
        // 65536ths of the whole extent and not in pixels. Position 32768 stands for 500.5 pixels
        // and is cut to 500.
        v.Perform(plat::WM_HSCROLL, plat::MakeWParam(st.code, st.pos), 0);
        EXPECT_EQ(v.ViewX(), st.viewX);
    }

    // A smaller image: the bars go and the origin returns within its limits.
    v.SetViewX(700);
    // The origin stood at 700. With no overhang the limit is 0, and once the bar is gone the
    // client gets its full height back.
    s.Image(50, 50);
    EXPECT_FALSE(v.ScrollBarVisible(plat::SB_HORZ));
    EXPECT_EQ(v.ViewX(), 0);
    EXPECT_EQ(v.ClientHeight(), 200);
    // Always visible: both bars stay, with nothing to scroll.
    v.SetScrollBarsAlwaysVisible(true);
    EXPECT_TRUE(v.ScrollBarVisible(plat::SB_HORZ));
    EXPECT_TRUE(v.ScrollBarVisible(plat::SB_VERT));
    v.SetScrollBarsAlwaysVisible(false);
    EXPECT_FALSE(v.ScrollBarVisible(plat::SB_VERT));
    // Bars not allowed are not shown, yet the origin still moves within its limits.
    s.Image(1000, 10);
    // The allowed bars govern display only. The limit stays 1000 - 200 + 1 = 801, as the 10 rows
    // need no vertical bar that would narrow the client.
    v.SetScrollBars(plat::ssVertical);
    EXPECT_FALSE(v.ScrollBarVisible(plat::SB_HORZ));
    v.SetViewX(5000);
    EXPECT_EQ(v.ViewX(), 801);
}

TEST(ViewScrollBars, ScrollBarCallsDriveTheWindowsBars) {
    plat::TCustomControl c(nullptr);
    c.SetBounds(0, 0, 100, 100);
    // A null control and an unknown bar number (7) are answered with false.
    EXPECT_FALSE(VLShowScrollBar(nullptr, plat::SB_VERT, true, false));
    EXPECT_FALSE(VLSetScrollPos(&c, 7, 1, true, false));
    // Both styles must drive the same window bars, so the results are read back from the control
    // itself. The pass ends with the bars hidden, which lets the second pass prove again that
    // showing works.
    for (bool flat : {false, true}) {
        SCOPED_TRACE(flat ? "flat" : "plain");
        EXPECT_TRUE(VLShowScrollBar(&c, plat::SB_VERT, true, flat));
        EXPECT_TRUE(c.ScrollBarVisible(plat::SB_VERT));
        EXPECT_TRUE(VLSetScrollRange(&c, plat::SB_VERT, 0, 65535, false, flat));
        EXPECT_TRUE(VLSetSBPageSize(&c, plat::SB_VERT, 1000, true, flat));
        // 300 lies within the range and far below 64536, the last position at which a page of 1000
        // still fits, so it should read back unchanged.
        EXPECT_TRUE(VLSetScrollPos(&c, plat::SB_VERT, 300, true, flat));
        const plat::TScrollInfo i = c.GetScrollInfo(plat::SB_VERT);
        EXPECT_EQ(i.Min, 0);
        EXPECT_EQ(i.Max, 65535);
        EXPECT_EQ(i.Page, 1000);
        EXPECT_EQ(i.Pos, 300);
        EXPECT_TRUE(VLEnableScrollBar(&c, plat::SB_BOTH, plat::ESB_DISABLE_BOTH, flat));
        EXPECT_TRUE(VLShowScrollBar(&c, plat::SB_BOTH, false, flat));
        EXPECT_FALSE(c.ScrollBarVisible(plat::SB_VERT));
    }
}

TEST(ViewFitting, FrameAroundTheImageByBackgroundAndBorder) {
    struct Case {
        const char* name;
        TVLBackgroundStyle style;
        plat::TBorderStyle border;
        bool ctl3d;
        bool useBorder;
        // Negative values are codes, because those sizes are known only at run time; zero and
        // above are the pixels themselves. The shadow styles expect their fixed 5 or 9 even
        // without a border.
        int32_t edge;  // -1: the 3D edge, -2: the thin border, -3: half the vertical bar
    };
    const Case cases[] = {
        {"cropped", vlbsCropped, plat::bsSingle, true, true, -1},
        {"crop shadow", vlbsCropShadow, plat::bsNone, false, false, 5},
        {"soft shadow", vlbsSoftShadow, plat::bsSingle, true, false, 9},
        {"3D border", vlbsSolid, plat::bsSingle, true, true, -1},
        {"flat border", vlbsSolid, plat::bsSingle, false, true, -2},
        {"no border", vlbsChessboard, plat::bsNone, true, true, 0},
        {"from the client area", vlbsSolid, plat::bsSingle, true, false, -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewScene s(200, 100, plat::ssBoth);
        TVelbrinView& v = *s.View;
        s.Image(100, 400);  // the vertical bar is shown, the horizontal one not
        // The "from the client area" case relies on this: only the vertical bar takes space, so
        // its frame is half a bar across and 0 down.
        ASSERT_TRUE(v.ScrollBarVisible(plat::SB_VERT));
        ASSERT_FALSE(v.ScrollBarVisible(plat::SB_HORZ));
        v.SetBackgroundStyle(c.style);
        v.SetBorderStyle(c.border);
        v.SetCtl3D(c.ctl3d);
        // -100 is neither an expected size nor one of the table's codes, so an output left
        // unwritten shows up.
        int32_t ex = -100, ey = -100;
        v.CalcEdges(ex, ey, c.useBorder, c.useBorder);
        // Turns the code into pixels for each axis. Code -3 is the one that differs by direction:
        // BarSize() / 2 here, rounded down, and 0 for the height.
        const int32_t expectX = c.edge == -1 ? gEdgeX : c.edge == -2 ? gBorderX : c.edge == -3 ? BarSize() / 2 : c.edge;
        const int32_t expectY = c.edge == -1 ? gEdgeY : c.edge == -2 ? gBorderY : c.edge == -3 ? 0 : c.edge;
        EXPECT_EQ(ex, expectX);
        EXPECT_EQ(ey, expectY);
    }
}

namespace {
// Counts the recomputations.
class CountingView : public TVelbrinView {
public:
    using TVelbrinView::TVelbrinView;
    // Set-up calls can raise this too, so the test sets it to 0 right before the step it measures.
    int Updates = 0;
    // Counts, then does the real work, so an Update entered from within another one is counted as
    // well.
    void Update() override {
        ++Updates;
        TVelbrinView::Update();
    }
};
}  // namespace

TEST(ViewScrollBars, ASizeMessageDuringAnUpdateDoesNotRecurseAndOneLaterUpdates) {
    plat::TForm form(nullptr);
    form.SetBounds(0, 0, 600, 600);
    auto* v = new CountingView(&form);
    v->SetParent(&form);
    v->SetScrollBars(plat::ssNone);  // no bar comes or goes: a single pass is enough
    v->SetBounds(0, 0, 200, 200);
    form.Show();
    v->GetVLBitmap()->Allocate(300, 300, vl24RGB);
    v->Update();
    // 300 - 200 leaves an overhang of 100, so this origin is valid now and has to be pulled back
    // once the image is 150 x 150.
    v->SetViewXY(100, 100);
    // A smaller image: Update pulls the origin back, and the handler of that change gets a size
    // message while the update still runs.
    v->GetVLBitmap()->Allocate(150, 150, vl24RGB);
    v->OnViewChange = [&](plat::TObject*, int32_t) { v->Perform(plat::WM_SIZE, 0, 0); };
    v->Updates = 0;
    v->Update();
    // Shows that the origin really was pulled back, the change that calls the handler; without it
    // the count of 1 below would prove nothing.
    EXPECT_EQ(v->ViewX(), 0);
    EXPECT_EQ(v->Updates, 1);
    // Removed so that the resize below is measured without size messages sent by the handler.
    v->OnViewChange = nullptr;
    // Outside an update a new size recomputes the view: 150 x 150 centred in 400 x 400.
    v->Updates = 0;
    v->SetBounds(0, 0, 400, 400);
    // At least one, since a resize may take more than one pass. The offset below is (400 - 150) /
    // 2 = 125.
    EXPECT_GE(v->Updates, 1);
    EXPECT_EQ(v->ImageOffsetX(), 125);
}

TEST(ViewFitting, IdealComponentSizeAddsTheFrameOfAllowedBars) {
    struct Case {
        plat::TScrollStyle bars;
        // An allowed horizontal bar adds the frame to the ideal width, an allowed vertical one to
        // the ideal height.
        bool addX, addY;
    };
    const Case cases[] = {{plat::ssNone, false, false},
                          {plat::ssHorizontal, true, false},
                          {plat::ssVertical, false, true},
                          {plat::ssBoth, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.bars));
        ViewScene s(100, 100, c.bars);
        TVelbrinView& v = *s.View;
        s.Image(300, 300);  // both bars shown where allowed
        v.SetZoom(50);      // 150 x 150 still overhangs 100 x 100
        // Measured from the view, not assumed: it is the space the shown bars take from the
        // client, so it is 0 along an axis that loses none.
        const int32_t frameX = v.Width() - v.ClientWidth(), frameY = v.Height() - v.ClientHeight();
        // 151 is the zoomed size plus one: 300 x 50 percent = 150, + 1. With both bars allowed,
        // one bar's thickness comes on top in each direction.
        EXPECT_EQ(v.GetIdealComponentWidth(), 151 + (c.addX ? frameX : 0));
        EXPECT_EQ(v.GetIdealComponentHeight(), 151 + (c.addY ? frameY : 0));
    }
}
