// The navigator: a second view showing the whole bitmap with the visible part selected; scrolling
// moves that selection, and moving the selection scrolls the view.
#include <gtest/gtest.h>

#include "imaging/core/vlbitmap.h"
#include "imaging/view/velbrinview.h"
#include "tests/imaging/view/viewtestscene.h"

using namespace velbrin;
using velbrin::testing::ViewScene;

namespace {

// A 100 x 100 client area on a 400 x 300 image, and a navigator beside it.
struct NavScene : ViewScene {
    TVelbrinView* Nav;
    int Changes = 0, NavChanges = 0;
    NavScene() : ViewScene(100, 100, plat::ssNone) {
        Image(400, 300);
        Nav = new TVelbrinView(&Form);
        Nav->SetParent(&Form);
        Nav->SetScrollBars(plat::ssNone);
        Nav->SetBounds(200, 0, 120, 90);
        View->OnViewChange = [this](plat::TObject*, int32_t) { ++Changes; };
        Nav->OnViewChange = [this](plat::TObject*, int32_t) { ++NavChanges; };
        View->SetNavigator(Nav);
    }
    // The navigator's selection in bitmap pixels, right and bottom inclusive.
    std::vector<int32_t> NavSel() { return {Nav->GetSelX1(), Nav->GetSelY1(), Nav->GetSelX2(), Nav->GetSelY2()}; }
};

}  // namespace

TEST(ViewNavigator, ScrollingTheViewMovesTheNavigatorsRectangle) {
    NavScene s;
    EXPECT_EQ(s.Nav->GetVLBitmap(), s.View->GetVLBitmap());
    EXPECT_TRUE(s.Nav->AutoFit());
    EXPECT_EQ(s.Nav->SelectionBase(), vlsbBitmap);
    EXPECT_EQ(s.Nav->GetMouseInteract(), (TVLMouseInteract{miSelect}));
    EXPECT_EQ(s.NavSel(), (std::vector<int32_t>{0, 0, 99, 99}));
    s.View->SetViewXY(50, 30);
    EXPECT_EQ(s.NavSel(), (std::vector<int32_t>{50, 30, 149, 129}));
    s.View->SetZoom(200);  // the centre stays: bitmap (100, 80) at the client centre
    EXPECT_EQ(s.NavSel(), (std::vector<int32_t>{75, 55, 124, 104}));
}

TEST(ViewNavigator, MovingTheNavigatorsSelectionScrollsTheView) {
    NavScene s;
    s.View->SetZoomX(200);  // zooms of the two axes differ
    s.View->SetViewXY(0, 0);
    s.Changes = s.NavChanges = 0;
    // As a mouse gesture does it: working in client coordinates, raising the event in the base
    // the application chose.
    s.Nav->MoveSelection(20, 10);
    s.Nav->SwapSelectionBase();
    s.Nav->DoSelectionChanging();
    s.Nav->SwapSelectionBase();
    EXPECT_EQ(s.View->ViewX(), 40) << "Round(20 x 200 / 100)";
    EXPECT_EQ(s.View->ViewY(), 10);
    EXPECT_EQ(s.NavSel()[0], 20);
    EXPECT_EQ(s.NavSel()[1], 10);
    EXPECT_EQ(s.Changes, 1) << "one origin change, no echo back from the navigator";
    EXPECT_LE(s.NavChanges, 2);
}

TEST(ViewNavigator, TheNavigatorFollowsTheBitmapShown) {
    TVLBitmap other(60, 40, vl24RGB);  // outlives the views that show it
    NavScene s;
    s.View->SetExternalBitmap(&other);  // frees the bitmap the navigator showed
    EXPECT_EQ(s.Nav->GetVLBitmap(), &other);
    EXPECT_EQ(s.NavSel(), (std::vector<int32_t>{0, 0, 59, 39}));
}

TEST(ViewNavigator, AFreedNavigatorIsForgottenAndADetachedOneLetsGo) {
    NavScene s;
    s.View->SetNavigator(nullptr);
    EXPECT_NE(s.Nav->GetVLBitmap(), s.View->GetVLBitmap());
    s.Nav->DoSelectionChanging();  // no longer wired to the view
    EXPECT_EQ(s.View->ViewX(), 0);
    s.View->SetNavigator(s.Nav);
    delete s.Nav;
    EXPECT_EQ(s.View->Navigator(), nullptr);
    s.View->SetViewXY(10, 10);  // nothing left to touch
    EXPECT_EQ(s.View->ViewX(), 10);
}
