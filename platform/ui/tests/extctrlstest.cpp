// Container controls: the group box's inner area, the status bar's panels and simple text, the
// scroll box, and the track bar.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QSlider>

#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/stdctrlsqt.h"

using namespace plat;

TEST(GroupBox, ChildrenFillTheFrameBelowTheTitle) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 353, 500);
    auto* box = new TGroupBox(&form);
    box->SetParent(&form);
    box->SetCaption("Files");
    box->SetAlign(alClient);
    auto* inner = new TPanel(&form);
    inner->SetParent(box);
    inner->SetAlign(alClient);
    form.Show();
    QApplication::processEvents();
    EXPECT_EQ(GroupBoxOf(*box)->title(), "Files");
    EXPECT_EQ(GroupBoxOf(*box)->size(), QSize(353, 500));
    // AlignRect is the box's inner area in its own coordinates, so the aligned panel must match it
    // edge for edge: its width is Right minus Left and its height Bottom minus Top.
    const TRect r = box->AlignRect();
    EXPECT_GT(r.Top, r.Left);  // the title takes more than the side frame
    EXPECT_GT(r.Left, 0);
    EXPECT_LT(r.Right, 353);
    EXPECT_EQ(inner->Left(), r.Left);
    EXPECT_EQ(inner->Top(), r.Top);
    EXPECT_EQ(inner->Width(), r.Right - r.Left);
    EXPECT_EQ(inner->Height(), r.Bottom - r.Top);
}

TEST(StatusBar, PanelsSideBySideOrOneSimpleText) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 400, 300);
    auto* bar = new TStatusBar(&form);
    bar->SetParent(&form);
    EXPECT_EQ(bar->Align(), alBottom);
    // No height was set, so 19 is the bar's own; in a form 300 high its top lies at 281.
    EXPECT_EQ(bar->Top(), 300 - 19);
    EXPECT_EQ(bar->Width(), 400);
    TStatusPanel* files = bar->AddPanel();
    files->SetWidth(120);
    files->SetText("12 files");
    TStatusPanel* name = bar->AddPanel();
    name->SetWidth(10);  // the last panel takes the rest
    name->SetText("IMG_0001.JPG");
    form.Show();
    EXPECT_EQ(bar->TextAt(0), "12 files");
    // The first panel is 120 wide and covers x 0 to 119, so 119 is its last pixel and 120 already
    // belongs to the next panel.
    EXPECT_EQ(bar->TextAt(119), "12 files");
    EXPECT_EQ(bar->TextAt(120), "IMG_0001.JPG");
    EXPECT_EQ(bar->TextAt(399), "IMG_0001.JPG");
    bar->SetSimpleText("Saving...");
    EXPECT_EQ(bar->TextAt(0), "12 files");  // shown only in simple mode
    bar->SetSimplePanel(true);
    EXPECT_EQ(bar->TextAt(300), "Saving...");
    bar->SetSimplePanel(false);
    form.SetBounds(0, 0, 600, 300);
    EXPECT_EQ(bar->TextAt(599), "IMG_0001.JPG");
    EXPECT_EQ(bar->PanelCount(), 2);
    // Two panels have the indexes 0 and 1, so 2 is the first index past the end.
    EXPECT_THROW(bar->Panels(2), EListError);
    bar->ClearPanels();
    EXPECT_EQ(bar->TextAt(10), "");
}

TEST(ScrollBox, BarsFollowTheChildrenAndScrollingMovesThem) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 300, 300);
    auto* box = new TScrollBox(&form);
    box->SetParent(&form);
    box->SetBounds(0, 0, 200, 100);
    auto* near = new TPanel(&form);
    near->SetParent(box);
    near->SetBounds(10, 10, 50, 50);
    EXPECT_FALSE(box->ScrollBarVisible(SB_HORZ));
    EXPECT_FALSE(box->ScrollBarVisible(SB_VERT));

    auto* far = new TPanel(&form);
    far->SetParent(box);
    // The child's bottom edge at 300 + 40 = 340 is the content height that the scroll limits below
    // are worked out from.
    far->SetBounds(20, 300, 50, 40);  // beyond the bottom: a vertical bar, room for it stays
    EXPECT_TRUE(box->ScrollBarVisible(SB_VERT));
    EXPECT_FALSE(box->ScrollBarVisible(SB_HORZ));
    const int32_t page = box->ClientHeight();
    EXPECT_EQ(box->GetScrollInfo(SB_VERT).Page, page);

    box->Perform(WM_VSCROLL, MakeWParam(SB_LINEDOWN, 0), 0);
    // One line is 8 pixels. Scrolling changes the children's own Top: 10 becomes 2 and 300 becomes
    // 292.
    EXPECT_EQ(box->ScrollPosition(SB_VERT), 8);
    EXPECT_EQ(near->Top(), 2);
    EXPECT_EQ(far->Top(), 292);
    EXPECT_EQ(box->GetScrollPos(SB_VERT), 8);
    box->Perform(WM_VSCROLL, MakeWParam(SB_BOTTOM, 0), 0);
    EXPECT_EQ(box->ScrollPosition(SB_VERT), 340 - page);  // the content's end at the bottom
    EXPECT_EQ(far->Top() + far->Height(), page);
    // The thumb position travels in the high word of WParam; position 5 puts the far panel at 300
    // - 5 = 295.
    box->Perform(WM_VSCROLL, MakeWParam(SB_THUMBTRACK, 5), 0);
    EXPECT_EQ(far->Top(), 295);
    // A page up from 5 would go below zero, so the position stops at 0.
    box->Perform(WM_VSCROLL, MakeWParam(SB_PAGEUP, 0), 0);
    EXPECT_EQ(box->ScrollPosition(SB_VERT), 0);
    EXPECT_EQ(near->Top(), 10);

    // Scrolls just far enough: the far panel's bottom edge meets the lower edge of the view. For
    // the near panel below, it goes back until that panel's top is at 0, which is position 10 and
    // not the start.
    box->ScrollInView(far);
    EXPECT_EQ(far->Top() + far->Height(), page);
    box->ScrollInView(near);
    EXPECT_EQ(near->Top(), 0);

    // Taller room: no bar, back to the top.
    box->SetBounds(0, 0, 200, 400);
    // The content of 340 now fits in the box, so the position of 10 left by ScrollInView has to
    // return to 0 and the far panel to 300.
    EXPECT_FALSE(box->ScrollBarVisible(SB_VERT));
    EXPECT_EQ(box->ScrollPosition(SB_VERT), 0);
    EXPECT_EQ(far->Top(), 300);
    // A wide child brings the horizontal bar.
    far->SetBounds(150, 300, 100, 40);
    // The right edge is now at 150 + 100 = 250, beyond the box's width of 200.
    EXPECT_TRUE(box->ScrollBarVisible(SB_HORZ));
}

TEST(TrackBar, RangePositionAndChanges) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 300, 100);
    auto* track = new TTrackBar(&form);
    track->SetParent(&form);
    std::vector<int32_t> seen;
    track->OnChange = [&](TObject* Sender) {
        EXPECT_EQ(Sender, track);
        seen.push_back(track->Position());
    };
    EXPECT_EQ(track->Min(), 0);
    EXPECT_EQ(track->Max(), 10);
    // The starting position 0 lies below the new minimum, so it is raised to 1 and OnChange runs;
    // that is the first entry in seen.
    track->SetRange(1, 200);
    track->SetPosition(50);
    track->SetPosition(500);  // kept inside the range
    EXPECT_EQ(track->Position(), 200);
    track->SetPosition(200);  // no change, no event
    form.Show();
    // The key goes to the Qt slider itself, so the change has to come back from the widget to
    // Position and OnChange.
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    QApplication::sendEvent(SliderOf(*track), &left);  // the user moves one step
    EXPECT_EQ(track->Position(), 199);
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 50, 200, 199}));  // the new range moved it to 1 first
    // The position of 199 lies above the new maximum and is pulled down to 100.
    track->SetRange(1, 100);
    EXPECT_EQ(track->Position(), 100);
    track->SetVertical(true);
    EXPECT_TRUE(track->Vertical());
    track->SetBounds(0, 0, 40, 90);
    EXPECT_EQ(SliderOf(*track)->size(), QSize(40, 90));
}
