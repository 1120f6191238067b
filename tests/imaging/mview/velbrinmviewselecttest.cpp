// The multi-image view's interaction: selection by clicks, drags and keys (a table of event
// sequences), selection by program and its events, playback on the timer, sorting, and the
// morphing sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/mview/velbrinmview.h"
#include "imaging/vector/velbrinvect.h"
#include "imaging/view/velbrinview.h"
#include "platform/ui/dragdrop.h"
#include "platform/ui/faketimer.h"
#include "platform/ui/forms.h"
#include "platform/ui/timers.h"
#include "tests/support/testsupport.h"

using namespace velbrin;
namespace fs = std::filesystem;

namespace {

// Count images in a grid of Columns columns of 50 x 50 cells with 4-pixel gaps, on a shown form.
struct SelectScene {
    // The form has no owner and is a plain member, so it goes away with the scene and takes View
    // with it; a test must not delete View itself.
    plat::TForm Form{nullptr};
    TVelbrinMView* View;  // owned by Form
    SelectScene(int32_t Count, int32_t Columns, int32_t Width = 400, int32_t Height = 300) {
        Form.SetBounds(0, 0, Width + 40, Height + 40);
        View = new TVelbrinMView(&Form);
        View->SetParent(&Form);
        // Without scroll bars the client area stays Width x Height, so which cells are visible
        // follows from the constructor's arguments alone.
        View->SetScrollBars(plat::ssNone);
        View->SetBounds(0, 0, Width, Height);
        View->SetThumbWidth(50);
        View->SetThumbHeight(50);
        View->SetShowText(false);
        View->SetGridWidth(Columns);
        Form.Show();
        // One local bitmap serves for every image and dies with this constructor, so later reads
        // of the pictures rely on the view having its own pixels.
        TVLBitmap b(8, 8, vl24RGB);
        for (int32_t i = 0; i < Count; ++i) View->SetVLBitmapEx(View->AppendImage(), &b);
        // Appending leaves an image selected. Clearing that here lets a test start from
        // SelectedImage() == -1.
        View->DeselectNU();
        View->Update();
    }
    // The client point at the middle of image idx's cell.
    plat::TPoint At(int32_t idx) const {
        // Image positions are in plane coordinates; subtracting the view's origin turns them into
        // client ones, and 25 is half of the 50-pixel cell. With 4 columns and the origin at 0,
        // image 5 is in row 1, column 1: its cell starts at 58, 58, and the point is 83, 83. Take
        // the point again after scrolling.
        return {View->GetImageX(idx) - View->ViewX() + 25, View->GetImageY(idx) - View->ViewY() + 25};
    }
};

// aClick is a press and a release at one point. aDown and aDouble leave the button down, so a
// sequence that needs the release adds aUp.
enum TAct : uint8_t { aDown, aMove, aUp, aClick, aDouble };

// One step of a sequence. A negative Image aims at the gap between cells 0 and 1.
struct Act {
    TAct Kind;
    int32_t Image;
    plat::TShiftState Shift{};
};

// Takes the list by value, so sorting leaves the caller's selection order alone.
std::vector<int32_t> Sorted(std::vector<int32_t> V) {
    std::sort(V.begin(), V.end());
    return V;
}

}  // namespace

// Each case gets a fresh scene of 12 images in 4 columns, replays its steps through the mouse
// handlers and compares the list, the current image and the number of select events. In the region
// case, images 1 and 6 sit at row 0, column 1 and row 1, column 2, so the rectangle they span
// holds 1, 2, 5 and 6.
TEST(MViewSelect, MouseSequencesGiveTheSelectionTheTableExpects) {
    const plat::TShiftState none{}, ctrl{plat::ssCtrl}, shift{plat::ssShift};
    const TVLMMouseInteract sel{mmiSelect}, nothing{};
    // SelectEvents of -1 means the count is not checked. The Shift+click totals include the first
    // click: 1 for image 2, then 4 for the range 2 to 5, gives 5.
    struct Case {
        bool Multi;
        TVLMultiSelectionOptions Options;
        TVLMMouseInteract Mouse;
        std::vector<Act> Acts;
        std::vector<int32_t> List;  // sorted
        int32_t Selected;
        int32_t SelectEvents;
    } cases[] = {
        // A click selects only that image.
        {true, {}, sel, {{aClick, 2, none}}, {2}, 2, 1},
        // Ctrl+click adds.
        {true, {}, sel, {{aClick, 2, none}, {aClick, 5, ctrl}}, {2, 5}, 5, 2},
        // Ctrl+click on a selected image drops it.
        {true, {}, sel, {{aClick, 2, none}, {aClick, 5, ctrl}, {aClick, 2, ctrl}}, {5}, -1, 2},
        // Shift+click adds the index range.
        {true, {}, sel, {{aClick, 2, none}, {aClick, 5, shift}}, {2, 3, 4, 5}, 5, 5},
        // Shift+click backwards.
        {true, {}, sel, {{aClick, 6, none}, {aClick, 3, shift}}, {3, 4, 5, 6}, 3, 5},
        // Shift+click with regions adds the rectangle of cells.
        {true, {vlmoRegion}, sel, {{aClick, 1, none}, {aClick, 6, shift}}, {1, 2, 5, 6}, 6, 5},
        // A press on a multi-selection keeps it.
        {true, {}, sel, {{aClick, 1, none}, {aClick, 3, ctrl}, {aDown, 3, none}}, {1, 3}, 3, 2},
        // And the release reduces it to the pressed image.
        {true, {}, sel, {{aClick, 1, none}, {aClick, 3, ctrl}, {aDown, 3, none}, {aUp, 3, none}}, {3}, 3, 3},
        // Dragging over cells selects the range.
        {true, {}, sel, {{aDown, 3, none}, {aMove, 5, none}, {aMove, 7, none}, {aUp, 7, none}}, {3, 4, 5, 6, 7}, 7, -1},
        // No mouse interaction: clicks select nothing.
        {true, {}, nothing, {{aClick, 2, none}}, {}, -1, 0},
        // A double click selects once.
        {true, {}, sel, {{aClick, 2, none}, {aDouble, 2, none}, {aUp, 2, none}}, {2}, 2, 1},
        // Without multiple selection Ctrl+click replaces.
        {false, {}, sel, {{aClick, 2, none}, {aClick, 5, ctrl}}, {5}, 5, 2},
        // Without multiple selection Shift+click ends on the image.
        {false, {}, sel, {{aClick, 2, none}, {aClick, 5, shift}}, {5}, 5, -1},
        // Selecting on release: nothing while the button is down.
        {true, {vlmoSelectOnMouseUp}, sel, {{aDown, 4, none}}, {}, -1, 0},
        // Selecting on release.
        {true, {vlmoSelectOnMouseUp}, sel, {{aDown, 4, none}, {aUp, 4, none}}, {4}, 4, 1},
        // A click in a gap changes nothing.
        {true, {}, sel, {{aClick, 2, none}, {aClick, -1, none}}, {2}, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        SelectScene s(12, 4);
        TVelbrinMView& v = *s.View;
        v.SetEnableMultiSelect(c.Multi);
        v.MultiSelectionOptions = c.Options;
        v.SetMouseInteract(c.Mouse);
        int32_t selects = 0;
        v.OnImageSelect = [&selects](plat::TObject*, int32_t) { ++selects; };
        for (const Act& a : c.Acts) {
            // Cell 0 spans x 4 to 53 and its middle is 29, so adding 27 gives 56, inside the gap
            // that ends where cell 1 starts at 58.
            const plat::TPoint p = a.Image >= 0 ? s.At(a.Image) : plat::TPoint{s.At(0).X + 27, s.At(0).Y};
            switch (a.Kind) {
                case aDown: v.MouseDown(plat::mbLeft, a.Shift, p.X, p.Y); break;
                case aMove: v.MouseMove(a.Shift, p.X, p.Y); break;
                case aUp: v.MouseUp(plat::mbLeft, a.Shift, p.X, p.Y); break;
                case aClick:
                    v.MouseDown(plat::mbLeft, a.Shift, p.X, p.Y);
                    v.MouseUp(plat::mbLeft, a.Shift, p.X, p.Y);
                    break;
                // The second press of a double click carries ssDouble; the view has to recognise
                // it, or the image would be selected a second time.
                case aDouble: {
                    plat::TShiftState d = a.Shift;
                    d.Include(plat::ssDouble);
                    v.MouseDown(plat::mbLeft, d, p.X, p.Y);
                    v.DblClick();
                    break;
                }
            }
        }
        // With multiple selection the view keeps the order of selecting, while the table lists
        // indexes in ascending order, hence the sort.
        if (c.Multi) {
            EXPECT_EQ(Sorted(v.MultiSelectedImages()), c.List);
        } else {
            EXPECT_EQ(v.MultiSelectedImages(), c.List);
        }
        EXPECT_EQ(v.SelectedImage(), c.Selected);
        if (c.SelectEvents >= 0) {
            EXPECT_EQ(selects, c.SelectEvents);
        }
    }
}

// The origin moves against the mouse and is measured from the press point, not from the previous
// event.
TEST(MViewSelect, DraggingWithScrollingMovesTheViewWithTheMouse) {
    SelectScene s(40, 4, 220, 120);  // the plane is taller than the client
    TVelbrinMView& v = *s.View;
    v.SetMouseInteract(TVLMMouseInteract{mmiScroll});
    // Starting away from 0 leaves room to scroll both ways; 40 images in 4 columns make 10 rows of
    // 54 pixels, far more than the 120 of the client.
    v.SetViewXY(0, 60);
    v.MouseDown(plat::mbLeft, {}, 100, 100);
    // 30 pixels up from the press at y 100 moves the origin from 60 to 90.
    v.MouseMove({}, 100, 70);
    EXPECT_EQ(v.ViewY(), 90);
    // The release applies its own position too: 60 + (100 - 40) = 120, although no move to y 40
    // came before it.
    v.MouseUp(plat::mbLeft, {}, 100, 40);
    EXPECT_EQ(v.ViewY(), 120);
    EXPECT_EQ(v.SelectedImage(), -1) << "scrolling only";
}

// Up and down step by a whole row of columns and are clamped to the list: 3 - 5 gives 0, and 9 + 5
// gives 11 in a list of 12. A page is columns times whole visible rows. With 120 pixels of height,
// rows end at 54, 108 and 162, so two fit and a page is 3 x 2 = 6 images: 1 goes to 7, 10 to 4.
TEST(MViewSelect, KeysMoveTheSelectionAsTheTableSays) {
    struct Case {
        const char* Name;
        // GridWidth 0 lays the images in one row, where up and down step by one image. From is -1
        // when nothing is selected at the start.
        int32_t Count, GridWidth, Height, From;
        uint16_t Key;
        int32_t To;
    } cases[] = {
        {"down in 5 columns", 20, 5, 300, 2, plat::VK_DOWN, 7},
        {"down in one row", 20, 0, 300, 2, plat::VK_DOWN, 3},
        {"up in 5 columns", 20, 5, 300, 7, plat::VK_UP, 2},
        {"up in the first row stops at 0", 20, 5, 300, 3, plat::VK_UP, 0},
        {"down in the last row stops at the last", 12, 5, 300, 9, plat::VK_DOWN, 11},
        {"page down: 3 columns x 2 whole rows", 30, 3, 120, 1, plat::VK_NEXT, 7},
        {"page up: 3 columns x 2 whole rows", 30, 3, 120, 10, plat::VK_PRIOR, 4},
        {"page down in one row: no page", 30, 0, 120, 4, plat::VK_NEXT, 4},
        {"page up in one row: no page", 30, 0, 120, 4, plat::VK_PRIOR, 4},
        {"left at the first image", 10, 5, 300, 0, plat::VK_LEFT, 0},
        {"right at the last image", 10, 5, 300, 9, plat::VK_RIGHT, 9},
        {"right", 10, 5, 300, 4, plat::VK_RIGHT, 5},
        {"right with nothing selected", 10, 5, 300, -1, plat::VK_RIGHT, 0},
        {"home", 10, 5, 300, 6, plat::VK_HOME, 0},
        {"end", 10, 5, 300, 2, plat::VK_END, 9},
        {"another key", 10, 5, 300, 2, plat::VK_SPACE, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SelectScene s(c.Count, c.GridWidth, 400, c.Height);
        TVelbrinMView& v = *s.View;
        v.SetSelectedItem(c.From);
        uint16_t key = c.Key;
        v.KeyDown(key, {});
        EXPECT_EQ(v.SelectedImage(), c.To);
        // Visibility 2 stands for a cell wholly inside the client, 1 for a cell cut by its edge.
        if (c.To >= 0) {
            EXPECT_EQ(v.GetImageVisibility(c.To), 2) << "the new selection is scrolled into view";
        }
    }
    // The view claims the navigation keys from the form.
    SelectScene s(4, 4);
    for (uint16_t k : {plat::VK_PRIOR, plat::VK_DOWN, plat::VK_TAB}) {
        // Result starts at 0, so a key that the view does not claim, here Tab, leaves it at 0 and
        // stays with the form.
        plat::TMessage m{plat::CM_WANTSPECIALKEY, k, 0, 0};
        s.View->WndProc(m);
        EXPECT_EQ(m.Result, k == plat::VK_TAB ? 0 : 1) << k;
    }
}

// The two handlers share one log that has to stay empty through selecting, batching, deleting and
// selecting all from code.
TEST(MViewSelect, SelectionByProgramRaisesNoEventsAndBatchesListImages) {
    SelectScene s(8, 4);
    TVelbrinMView& v = *s.View;
    v.SetEnableMultiSelect(true);
    std::vector<int32_t> events;
    v.OnImageSelect = [&events](plat::TObject*, int32_t i) { events.push_back(i); };
    // Deselections are stored as -1 - i, so image 0 becomes -1 and cannot be mistaken for a
    // selection of image 0.
    v.OnImageDeselect = [&events](plat::TObject*, int32_t i) { events.push_back(-1 - i); };
    v.SetSelectedItem(3);
    v.Deselect();
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(v.SelectedImage(), -1);

    v.BeginSelectImages();
    // Image 4 comes twice on purpose: the repeat adds no second entry but moves 4 to the end,
    // giving 1, 6, 4, and the last entry becomes the current image.
    for (int32_t i : {1, 4, 6, 4}) v.SetSelectedItemNU(i);
    EXPECT_EQ(v.SelectedImage(), -1) << "nothing is selected during a batch";
    v.EndSelectImages();
    EXPECT_EQ(v.MultiSelectedImages(), (std::vector<int32_t>{1, 6, 4}));
    EXPECT_EQ(v.SelectedImage(), 4);
    EXPECT_TRUE(v.IsSelected(6));
    // The argument is a position in the selection list, not an image index; a position past the
    // end gives -1.
    EXPECT_EQ(v.GetMultiSelectedImages(1), 6);
    EXPECT_EQ(v.GetMultiSelectedImages(3), -1);
    v.MultiSelectSortList();
    EXPECT_EQ(v.MultiSelectedImages(), (std::vector<int32_t>{1, 4, 6}));

    // Dropping the current image leaves no current image, even though 1 and 6 remain in the list.
    v.UnSelectImage(4);
    EXPECT_EQ(v.SelectedImage(), -1);
    EXPECT_EQ(v.MultiSelectedImages(), (std::vector<int32_t>{1, 6}));

    // Keys stay with their pictures while indexes shift. After 1 and 6 are deleted, the old image
    // 2 is found at index 1.
    const uint64_t k0 = v.GetImageKey(0), k2 = v.GetImageKey(2);
    v.DeleteSelectedImages();
    EXPECT_EQ(v.GetImageCount(), 6);
    EXPECT_EQ(v.GetImageKey(0), k0);
    EXPECT_EQ(v.GetImageKey(1), k2);

    v.SelectAll();
    EXPECT_EQ(v.MultiSelectedImages(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(v.SelectedImage(), 5);
    EXPECT_TRUE(events.empty()) << "none of this was the user's";
    // With multiple selection off the call changes nothing, so image 5 stays current from the step
    // before.
    v.SetEnableMultiSelect(false);
    v.SelectAll();
    EXPECT_EQ(v.SelectedImage(), 5) << "select all needs multiple selection";
}

// The drag hook takes the place of a real drop target: it records what was offered, delivers the
// button release in the middle of the drag and returns the action that decides VLBeginDrag's
// result.
TEST(MViewSelect, DraggingOutOffersTheSelectedFilesOrThePictureAndWaitsForTheMouseToMove) {
    SelectScene s(6, 4);
    TVelbrinMView& v = *s.View;
    v.SetEnableMultiSelect(true);
    v.SetImageFileName(1, "/pictures/one.jpg");
    v.SetImageFileName(2, "/pictures/anim.gif::2");  // a frame: no file of its own to give
    v.SetImageFileName(3, "/pictures/three.png");
    std::vector<plat::TDragData> offered;
    // The hook captures this by reference, so changing it later turns the next drag into a
    // cancelled one.
    plat::TDragAction answer = plat::daCopy;
    std::vector<int32_t> selectedAfterRelease;
    plat::SetDragHook([&](plat::TWinControl& Source, const plat::TDragData& Data) {
        EXPECT_EQ(&Source, static_cast<plat::TWinControl*>(&v));
        EXPECT_TRUE(v.Dragging());
        offered.push_back(Data);
        // The drop's release reaches the view: it must not change the selection.
        const plat::TPoint p = s.At(5);
        v.MouseUp(plat::mbLeft, {}, p.X, p.Y);
        selectedAfterRelease = v.MultiSelectedImages();
        return answer;
    });

    EXPECT_FALSE(v.VLBeginDrag(true)) << "nothing selected offers nothing";
    EXPECT_TRUE(offered.empty());

    // Files of the selection, in selection order; the frame is left out.
    const plat::TPoint p3 = s.At(3), p1 = s.At(1), p2 = s.At(2);
    v.MouseDown(plat::mbLeft, {}, p3.X, p3.Y);
    v.MouseUp(plat::mbLeft, {}, p3.X, p3.Y);
    v.MouseDown(plat::mbLeft, {plat::ssCtrl}, p1.X, p1.Y);
    v.MouseUp(plat::mbLeft, {plat::ssCtrl}, p1.X, p1.Y);
    v.MouseDown(plat::mbLeft, {plat::ssCtrl}, p2.X, p2.Y);
    v.MouseUp(plat::mbLeft, {plat::ssCtrl}, p2.X, p2.Y);
    ASSERT_EQ(v.MultiSelectedImages(), (std::vector<int32_t>{3, 1, 2}));
    // Pressed again on the selection: the drag waits for the mouse to move far enough.
    v.MouseDown(plat::mbLeft, {}, p2.X, p2.Y);
    // 3 pixels is below the threshold of 5 passed to VLBeginDrag, so no drag starts and the hook
    // is not called.
    v.MouseMove({plat::ssLeft}, p2.X + 3, p2.Y);
    EXPECT_FALSE(v.VLBeginDrag(false, 5));
    EXPECT_TRUE(offered.empty());
    // The distance counts from the press point: 6 pixels up exceeds 5, and the earlier 3 pixels
    // sideways have been taken back.
    v.MouseMove({plat::ssLeft}, p2.X, p2.Y - 6);
    EXPECT_TRUE(v.VLBeginDrag(false, 5));
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].FileNames, (std::vector<std::string>{"/pictures/three.png", "/pictures/one.jpg"}));
    EXPECT_TRUE(offered[0].Dib.empty()) << "the files carry the pictures";
    EXPECT_EQ(selectedAfterRelease, (std::vector<int32_t>{3, 1, 2}));
    EXPECT_FALSE(v.Dragging());

    // A picture without a file goes as a picture; a cancelled drag answers false.
    v.Deselect();
    // Image 4 was given no file name, which makes the view offer pixels instead of a path.
    v.SetSelectedItem(4);
    answer = plat::daNone;
    EXPECT_FALSE(v.VLBeginDrag(true));
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_TRUE(offered[1].FileNames.empty());
    const std::vector<uint8_t>& dib = offered[1].Dib;
    // A packed DIB starts with a 40-byte BITMAPINFOHEADER, its width at byte 4 and its height at
    // byte 8, low byte first. Two bytes of each are enough for the value 8.
    ASSERT_GE(dib.size(), 40u);
    EXPECT_EQ(dib[4] | dib[5] << 8, 8) << "the 8 x 8 picture's width";
    EXPECT_EQ(dib[8] | dib[9] << 8, 8);
    // The hook holds references to locals of this test, so it has to be removed before they go out
    // of scope.
    plat::SetDragHook(nullptr);
}

// While playing, VisibleFrame() names the frame due next, not the one on screen. Starting saves
// the display mode and the selection; stopping brings them back.
TEST(MViewPlay, FramesFollowTheirDelaysOnTheTimer) {
    // Time passes only through Advance, so the test does not wait. The driver is declared before
    // the scenes and therefore outlives their timers.
    plat::TFakeTimerDriver timers;
    SelectScene s(3, 4);
    TVelbrinMView& v = *s.View;
    // A delay of 0 is played as 10 ms, which is the first interval recorded below.
    v.SetImageDelayTime(0, 0);
    v.SetImageDelayTime(1, 50);
    v.SetImageDelayTime(2, 200);
    v.SetSelectedItem(1);
    std::vector<uint32_t> intervals;
    // The interval is noted before time advances, so each entry is the delay of the frame then on
    // screen: 10 for frame 0, 50 for frame 1, 200 for frame 2, then 10 again after the wrap.
    const auto step = [&](uint32_t Ms) {
        intervals.push_back(v.PlayTimer().Interval());
        timers.Advance(Ms);
    };
    v.SetPlaying(true);
    EXPECT_TRUE(v.Playing());
    EXPECT_EQ(v.DisplayMode(), mdSingle);
    EXPECT_EQ(v.SelectedImage(), -1);
    EXPECT_EQ(v.VisibleFrame(), 1) << "frame 0 shown, frame 1 next";
    step(10);
    EXPECT_EQ(v.VisibleFrame(), 2);
    step(50);
    EXPECT_EQ(v.VisibleFrame(), 0);
    step(200);
    step(10);
    EXPECT_EQ(intervals, (std::vector<uint32_t>{10, 50, 200, 10}));
    v.SetSelectedItem(2);
    EXPECT_EQ(v.SelectedImage(), -1) << "the selection does not change while playing";
    // During playing the new mode is only remembered; it takes effect at the stop.
    v.SetDisplayMode(mdGrid);
    EXPECT_EQ(v.DisplayMode(), mdSingle) << "the mode to go back to";
    v.SetPlaying(false);
    EXPECT_FALSE(timers.IsRunning(v.PlayTimer()));
    EXPECT_EQ(v.DisplayMode(), mdGrid);
    // Image 1 was selected before playing began; the attempt to select 2 meanwhile left no trace.
    EXPECT_EQ(v.SelectedImage(), 1);

    // Without looping playing ends once the last frame was shown.
    v.PlayLoop = false;
    v.SetVisibleFrame(0);
    v.SetPlaying(true);
    // Frame 0 gives way to frame 1 after 10 ms. The next 50 ms bring up frame 2, the last, and
    // playing ends there without waiting out its 200 ms, with VisibleFrame() back at 0.
    timers.Advance(10);
    EXPECT_TRUE(v.Playing());
    timers.Advance(50);
    EXPECT_FALSE(v.Playing());
    EXPECT_EQ(v.VisibleFrame(), 0);
    EXPECT_FALSE(timers.IsRunning(v.PlayTimer()));

    // A frame shown through a transition: the engine runs over the client area for its duration.
    v.TransitionEffect = vlttCrossDissolve;
    v.TransitionDuration = 300;
    // The frame number changes at once while the transition is still running; advancing 400 ms
    // passes its duration of 300.
    v.SetVisibleFrame(2);
    EXPECT_EQ(v.VisibleFrame(), 2);
    EXPECT_TRUE(v.GetTransitionRunning());
    timers.Advance(400);
    EXPECT_FALSE(v.GetTransitionRunning());
    v.SetVisibleFrame(7);
    EXPECT_EQ(v.VisibleFrame(), 2) << "no such frame";

    // An empty view shows nothing; adding an image stops playing.
    SelectScene e(0, 4);
    // With no frames the timer must not be started at all.
    e.View->SetPlaying(true);
    EXPECT_FALSE(timers.IsRunning(e.View->PlayTimer()));
    e.View->AppendImage();
    EXPECT_FALSE(e.View->Playing());
}

// The table's names, sizes and ages give three different orders, so a sort by the wrong property
// would show.
TEST(MViewSort, SortsByNameSizeAndDateAndTheListenersFollowTheSwaps) {
    qmtest::TempDir dir;
    struct File {
        const char* Name;
        size_t Size;
        int32_t AgeHours;
    } files[] = {{"c.bmp", 300, 5}, {"a.bmp", 100, 1}, {"d.bmp", 200, 9}, {"b.bmp", 400, 3}};
    SelectScene s(4, 4);
    TVelbrinMView& v = *s.View;
    const auto now = fs::file_time_type::clock::now();
    for (int32_t i = 0; i < 4; ++i) {
        const std::string p = dir.File(files[i].Name);
        // The bytes are no real picture: the comparisons read just the name, the size and the
        // write time.
        qmtest::WriteFileBytes(p, std::vector<uint8_t>(files[i].Size, 7));
        // The time is set after writing, since writing would renew it. A greater age is an earlier
        // time, so the date order is d (9 hours), c (5), b (3), a (1).
        fs::last_write_time(p, now - std::chrono::hours(files[i].AgeHours));
        v.SetImageFileName(i, p);
    }
    // A listener that keeps records in step with the images, as the multi-image I/O component does.
    std::vector<uint64_t> records(4);
    for (int32_t i = 0; i < 4; ++i) records[size_t(i)] = v.GetImageKey(i);
    // Operation 4 is a swap, with its two indexes in GetLastOpIdx and GetLastOpP1. The Destroying
    // test comes first because records is declared after the scene and is gone by the time the
    // view is destroyed.
    v.RegisterBitmapChangeEvent([&](plat::TObject*, bool Destroying) {
        if (!Destroying && v.GetLastOp() == 4)
            std::swap(records[size_t(v.GetLastOpIdx())], records[size_t(v.GetLastOpP1())]);
    });
    const auto name = [&v](int32_t i) { return fs::path(v.GetImageFileName(i)).filename().string(); };
    const auto names = [&] {
        std::vector<std::string> n(4);
        for (int32_t i = 0; i < 4; ++i) n[size_t(i)] = name(i);
        return n;
    };
    const auto cmp = [](auto a, auto b) { return a < b ? -1 : a > b ? 1 : 0; };
    v.SetSelectedItem(1);
    // The comparison gets positions and looks up the name at each call, so it keeps up with the
    // swaps made during the sort.
    v.Sort([&](int32_t i, int32_t j) { return cmp(name(i), name(j)); });
    EXPECT_EQ(names(), (std::vector<std::string>{"a.bmp", "b.bmp", "c.bmp", "d.bmp"}));
    // The selection stays with the position, not the picture: index 1 held a.bmp before and holds
    // b.bmp now.
    EXPECT_EQ(v.SelectedImage(), 1) << "the same position";
    v.Sort([&](int32_t i, int32_t j) {
        return cmp(fs::file_size(v.GetImageFileName(i)), fs::file_size(v.GetImageFileName(j)));
    });
    EXPECT_EQ(names(), (std::vector<std::string>{"a.bmp", "d.bmp", "c.bmp", "b.bmp"}));
    v.Sort([&](int32_t i, int32_t j) {
        return cmp(fs::last_write_time(v.GetImageFileName(i)), fs::last_write_time(v.GetImageFileName(j)));
    });
    EXPECT_EQ(names(), (std::vector<std::string>{"d.bmp", "c.bmp", "b.bmp", "a.bmp"}));
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(records[size_t(i)], v.GetImageKey(i));
}

// The sequence is the source, the requested number of blends and the target, so 8 steps give 10
// images. Line pairs, matched by their order, steer the warp.
TEST(MViewMorph, TheSequenceRunsFromTheSourceToTheTarget) {
    SelectScene s(0, 4);
    TVelbrinMView& v = *s.View;
    TVLBitmap from(40, 30, vl24RGB), to(40, 30, vl24RGB);
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            // TRGB lists blue, green, red: the source is red on its left half and black on the
            // right, the target blue throughout.
            from.SetPixels_vl24RGB(x, y, x < 20 ? TRGB{0, 0, 250} : TRGB{0, 0, 0});
            to.SetPixels_vl24RGB(x, y, TRGB{250, 0, 0});
        }
    // Each rectangle is a line from its top left to its bottom right, here vertical because both x
    // values agree. The lines move 5 pixels to the right between source and target.
    const std::vector<plat::TRect> a{{5, 5, 5, 25}, {30, 5, 30, 25}}, b{{10, 5, 10, 25}, {35, 5, 35, 25}};
    v.CreateMorphingSequence(from, {a[0]}, to, b, 8);
    EXPECT_EQ(v.GetImageCount(), 0) << "unequal line counts";
    v.CreateMorphingSequence(from, a, to, b, 8);
    ASSERT_EQ(v.GetImageCount(), 10);
    TVLBitmap first, second, last;
    v.CopyToVLBitmap(0, first);
    v.CopyToVLBitmap(1, second);
    v.CopyToVLBitmap(9, last);
    EXPECT_EQ(first.GetPixels_vl24RGB(2, 2), (TRGB{0, 0, 250}));
    EXPECT_EQ(last.GetPixels_vl24RGB(2, 2), (TRGB{250, 0, 0}));
    // The first blend keeps all of the warped source.
    EXPECT_EQ(second.GetPixels_vl24RGB(2, 2), (TRGB{0, 0, 250}));
    TVLBitmap mid;
    v.CopyToVLBitmap(5, mid);
    // Image 5 is one of the middle blends, so both the source's red and the target's blue must be
    // present at this pixel.
    const TRGB m = mid.GetPixels_vl24RGB(2, 2);
    EXPECT_GT(m.b, 0);
    EXPECT_GT(m.r, 0) << "half way both pictures show";

    // The same from two vector views: their pictures and their objects in drawing order. The
    // target's objects are made in the other order and then restacked, so pairing by handle would
    // cross the lines.
    TVelbrinView fromView(nullptr), toView(nullptr);
    // The views are given pointers to bitmaps declared earlier, which therefore outlive them.
    fromView.SetExternalBitmap(&from);
    toView.SetExternalBitmap(&to);
    TVelbrinVect fromObjects, toObjects;
    for (const plat::TRect& r : a) fromObjects.AddNewObject(vlkLINE, r, plat::clRed);
    const int32_t hb1 = toObjects.AddNewObject(vlkLINE, b[1], plat::clRed);
    const int32_t hb0 = toObjects.AddNewObject(vlkLINE, b[0], plat::clRed);
    toObjects.ReInsertVObject(hb0, 0);
    ASSERT_EQ(toObjects.GetObjFromIndex(0), hb0);
    ASSERT_EQ(toObjects.GetObjFromIndex(1), hb1);
    SelectScene w(0, 4);
    // A second scene keeps the first result intact, so the two sequences can be compared image by
    // image and pixel by pixel.
    w.View->CreateMorphingSequence(fromView, fromObjects, toView, toObjects, 8);
    ASSERT_EQ(w.View->GetImageCount(), 10);
    for (int32_t i = 0; i < 10; ++i) {
        TVLBitmap want, got;
        v.CopyToVLBitmap(i, want);
        w.View->CopyToVLBitmap(i, got);
        ASSERT_EQ(got.GetWidth(), want.GetWidth());
        int32_t differing = 0;
        for (int32_t y = 0; y < want.GetHeight(); ++y)
            for (int32_t x = 0; x < want.GetWidth(); ++x)
                differing += !(got.GetPixels_vl24RGB(x, y) == want.GetPixels_vl24RGB(x, y));
        EXPECT_EQ(differing, 0) << "image " << i;
    }
    // One target object against two source objects is refused as a whole: no image is added to the
    // 10 already there.
    toObjects.RemoveObject(hb1);
    w.View->CreateMorphingSequence(fromView, fromObjects, toView, toObjects, 8);
    EXPECT_EQ(w.View->GetImageCount(), 10) << "unequal object counts";
}
