// Speed button: repeat clicks on the fake timer, grouping, glyph images and layout, frames.
#include "widgets/kvctrls.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/ui/application.h"
#include "platform/ui/faketimer.h"
#include "platform/ui/forms.h"
#include "platform/ui/imagelist.h"
#include "platform/ui/menus.h"

using namespace velbrin;
using namespace plat;

namespace {

// Gives each test a shown 200 x 100 form and one click counter shared by the buttons made with
// Add. A test with several buttons therefore checks the total, and uses Down or State to tell
// which one reacted.
class SpeedButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        Form = std::make_unique<TForm>(nullptr);
        Form->SetBounds(0, 0, 200, 100);
        Form->Show();
    }
    TKvSpeedButton* Add(int32_t Left) {
        auto* b = new TKvSpeedButton(Form.get());
        b->SetParent(Form.get());
        b->SetLeft(Left);
        // The pointer b is captured by value because the handler runs long after Add has returned.
        b->OnClick = [this, b](TObject* Sender) {
            EXPECT_EQ(Sender, b);
            ++Clicks;
        };
        return b;
    }
    // Calls the button's mouse methods directly, past the form's hit testing and without the
    // separate Click call that follows a real release. (5, 5) lies inside the default 25 x 25
    // button.
    void Press(TKvSpeedButton* B) {
        B->MouseDown(mbLeft, {}, 5, 5);
        B->MouseUp(mbLeft, {}, 5, 5);
    }
    std::unique_ptr<TForm> Form;
    int Clicks = 0;
};

TEST_F(SpeedButtonTest, HeldButtonRepeatsWhileTheMouseStaysOnIt) {
    // Time moves only through Advance, so the test can stand 1 ms before a click is due without
    // waiting.
    TFakeTimerDriver timers;
    TKvSpeedButton* b = Add(0);
    EXPECT_EQ(b->Width(), 25);
    EXPECT_EQ(b->Height(), 25);
    b->SetAllowTimer(true);
    // Counted from this press, clicks come at 500, 600, 700 and 800 ms, which makes 4. The 300 ms
    // spent off the button add none, and the first 100 ms back on it bring the fifth.
    b->MouseDown(mbLeft, {}, 5, 5);
    EXPECT_EQ(b->State(), bsDown);
    timers.Advance(499);
    EXPECT_EQ(Clicks, 0);
    timers.Advance(1);
    EXPECT_EQ(Clicks, 1);  // after InitPause
    timers.Advance(100);
    EXPECT_EQ(Clicks, 2);  // then every RepeatInterval
    timers.Advance(200);
    EXPECT_EQ(Clicks, 4);
    // x = 40 is past the width of 25. The button comes up but the press is not over, so moving
    // back resumes the repeats.
    b->MouseMove({}, 40, 5);  // off the button: paused
    EXPECT_EQ(b->State(), bsUp);
    timers.Advance(300);
    EXPECT_EQ(Clicks, 4);
    b->MouseMove({}, 6, 6);
    timers.Advance(100);
    EXPECT_EQ(Clicks, 5);
    b->MouseUp(mbLeft, {}, 6, 6);  // the release inside clicks once more
    EXPECT_EQ(Clicks, 6);
    b->Click();  // the layer's click after a release is the same click
    EXPECT_EQ(Clicks, 6);
    timers.Advance(1000);
    EXPECT_EQ(Clicks, 6);
    // The timer object outlives the press and is merely stopped. It has to be looked at before
    // AllowTimer is turned off, since after that RepeatTimer returns null.
    EXPECT_FALSE(timers.IsRunning(*b->RepeatTimer()));
    b->SetAllowTimer(false);
    EXPECT_EQ(b->RepeatTimer(), nullptr);
}

TEST_F(SpeedButtonTest, WithoutTimerAPressClicksOnceAndAReleaseOutsideNotAtAll) {
    TFakeTimerDriver timers;
    TKvSpeedButton* b = Add(0);
    b->MouseDown(mbLeft, {}, 5, 5);
    timers.Advance(2000);
    EXPECT_EQ(Clicks, 0);
    b->MouseUp(mbLeft, {}, 5, 5);
    EXPECT_EQ(Clicks, 1);
    EXPECT_EQ(b->State(), bsUp);
    // Pressed inside but released at x = 30, beyond the right edge: the press is given up and the
    // count stays at 1.
    b->MouseDown(mbLeft, {}, 5, 5);
    b->MouseMove({}, 30, 5);
    b->MouseUp(mbLeft, {}, 30, 5);
    EXPECT_EQ(Clicks, 1);
    // The release just before clicked nothing, so this call counts. In the repeat test above, the
    // release had already clicked and the call after it was dropped.
    b->Click();  // a program's click is not swallowed
    EXPECT_EQ(Clicks, 2);
}

TEST_F(SpeedButtonTest, OneButtonOfAGroupIsDown) {
    TKvSpeedButton* a = Add(0);
    TKvSpeedButton* b = Add(30);
    TKvSpeedButton* other = Add(60);
    a->SetGroupIndex(1);
    b->SetGroupIndex(1);
    other->SetGroupIndex(2);
    // Group 2 starts with a button down, so the presses in group 1 can show that they leave it
    // alone.
    other->SetDown(true);
    Press(a);
    EXPECT_TRUE(a->Down());
    EXPECT_EQ(a->State(), bsExclusive);
    Press(b);
    EXPECT_TRUE(b->Down());
    EXPECT_FALSE(a->Down());
    EXPECT_EQ(a->State(), bsUp);
    EXPECT_TRUE(other->Down());  // another group
    EXPECT_EQ(Clicks, 2);
    // The press still raises OnClick, though the state does not change: the count goes from 2 to
    // 3.
    Press(b);  // a down button cannot be raised without AllowAllUp
    EXPECT_TRUE(b->Down());
    EXPECT_EQ(Clicks, 3);
    b->SetDown(false);
    EXPECT_TRUE(b->Down());

    // Set on one button but read back from b, its neighbour. With it a second press may raise the
    // down button, which leaves the group with none down.
    a->SetAllowAllUp(true);  // passed on to the whole group
    EXPECT_TRUE(b->AllowAllUp());
    EXPECT_FALSE(other->AllowAllUp());
    Press(b);
    EXPECT_FALSE(b->Down());
    EXPECT_FALSE(a->Down());

    TKvSpeedButton* loose = Add(90);
    loose->SetDown(true);  // no group: never down
    EXPECT_FALSE(loose->Down());
}

TEST_F(SpeedButtonTest, DropDownMenuPointFollowsPositionAndAlignment) {
    TKvSpeedButton* b = Add(0);
    b->SetBounds(0, 0, 30, 20);
    EXPECT_EQ(b->MenuPoint(), (TPoint{0, 0}));  // no menu
    TPopupMenu menu(nullptr);
    b->SetDropDownMenu(&menu);
    struct Case {
        TDropDownMenuPos Pos;
        TPopupAlignment Align;
        TPoint Want;
    };
    // The button is 30 x 20. Below it the point has y = 20 and an x of -1, 31 (width + 1) or 15
    // (the middle), by alignment. At the right, y is -1 and x is 30 or -1, while the centred case
    // gives the same point as below the button.
    for (const Case& c :
         {Case{dmpBottom, paLeft, {-1, 20}}, Case{dmpBottom, paRight, {31, 20}}, Case{dmpBottom, paCenter, {15, 20}},
          Case{dmpRight, paLeft, {30, -1}}, Case{dmpRight, paRight, {-1, -1}}, Case{dmpRight, paCenter, {15, 20}}}) {
        b->SetMenuPosition(c.Pos);
        menu.SetAlignment(c.Align);
        EXPECT_EQ(b->MenuPoint(), c.Want) << int(c.Pos) << " " << int(c.Align);
    }
    // The menu is a local that goes before the form and its button do, so the link is undone
    // first.
    b->SetDropDownMenu(nullptr);
}

TEST_F(SpeedButtonTest, DropDownNeedsAutoPopupOrForce) {
    TKvSpeedButton* b = Add(0);
    TPopupMenu menu(nullptr);
    auto* item = new TMenuItem(&menu);
    item->SetCaption("Item");
    menu.Items()->Add(item);
    b->SetDropDownMenu(&menu);
    menu.SetAutoPopup(false);
    // The return value tells whether the menu was shown. Passing true as the second argument, as
    // further down, overrides AutoPopup.
    EXPECT_FALSE(b->DropDown(b->MenuPoint(), false));
    EXPECT_FALSE(menu.Showing());
    // Without AutoPopup a press is an ordinary click.
    Press(b);
    EXPECT_FALSE(menu.Showing());
    EXPECT_EQ(Clicks, 1);
    EXPECT_TRUE(b->DropDown(b->MenuPoint(), true));
    EXPECT_TRUE(menu.Showing());
    EXPECT_EQ(menu.PopupComponent(), b);
    menu.CloseUp();
    b->SetDropDownMenu(nullptr);
}

// Clicks are sent at screen positions here, not through Press, so that the open menu gets its
// chance to take them. The presses counter shows which of them reached the button; Clicks stays 0
// as opening the menu replaces the click.
TEST_F(SpeedButtonTest, TheClickThatClosesTheDropDownDoesNotPressTheButtonAgain) {
    TKvSpeedButton* b = Add(20);
    int presses = 0;
    b->OnMouseDown = [&presses](TObject*, TMouseButton, TShiftState, int32_t, int32_t) { ++presses; };
    TPopupMenu menu(nullptr);
    auto* item = new TMenuItem(&menu);
    item->SetCaption("Item");
    menu.Items()->Add(item);
    b->SetDropDownMenu(&menu);
    // The middle of the 25 x 25 button, turned into screen coordinates as SendScreenClick wants
    // them.
    const TPoint onButton = b->ClientToScreen(TPoint{12, 12});

    SendScreenClick(onButton);  // opens the menu; the press ends at once, without a click
    EXPECT_EQ(presses, 1);
    EXPECT_TRUE(menu.Showing());
    EXPECT_EQ(b->State(), bsUp);
    EXPECT_EQ(Clicks, 0);

    SendScreenClick(onButton);  // closes it, and only that
    EXPECT_FALSE(menu.Showing());
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(b->State(), bsUp);
    EXPECT_EQ(Clicks, 0);

    SendScreenClick(onButton);  // the next press opens it again
    EXPECT_EQ(presses, 2);
    EXPECT_TRUE(menu.Showing());
    // The button covers x 20 to 44 and y 0 to 24 of the form, so (150, 60) is clear of it.
    SendScreenClick(Form->ClientToScreen(TPoint{150, 60}));  // a press elsewhere closes it too
    EXPECT_FALSE(menu.Showing());
    EXPECT_EQ(presses, 2);
    b->SetDropDownMenu(nullptr);
}

TEST_F(SpeedButtonTest, FreedMenuIsForgotten) {
    TKvSpeedButton* b = Add(0);
    auto menu = std::make_unique<TPopupMenu>(nullptr);
    b->SetDropDownMenu(menu.get());
    // The menu is destroyed while still linked; the button has to drop its pointer by itself or it
    // would dangle.
    menu.reset();
    EXPECT_EQ(b->DropDownMenu(), nullptr);
}

TEST_F(SpeedButtonTest, HotTrackingRaisesEnterAndLeave) {
    TKvSpeedButton* b = Add(0);
    b->SetFlat(true);
    std::vector<std::string> log;
    b->OnMouseEnter = [&log](TObject*) { log.push_back("enter"); };
    b->OnMouseLeave = [&log](TObject*) { log.push_back("leave"); };
    b->MouseEnter();
    EXPECT_TRUE(b->MouseInControl());
    b->MouseEnter();  // already in: nothing
    b->MouseDown(mbLeft, {}, 5, 5);
    b->MouseLeave();  // ignored while the button is held
    EXPECT_TRUE(b->MouseInControl());
    // Dragging out and releasing there ends the tracking without a "leave". That is why the next
    // MouseEnter is logged again, and the log reads enter, enter, leave.
    b->MouseMove({ssLeft}, 40, 5);
    b->MouseUp(mbLeft, {}, 40, 5);
    b->MouseEnter();
    b->MouseLeave();
    EXPECT_FALSE(b->MouseInControl());
    EXPECT_EQ(log, (std::vector<std::string>{"enter", "enter", "leave"}));
    b->SetEnabled(false);
    b->MouseEnter();  // a disabled button does not track
    EXPECT_FALSE(b->MouseInControl());
}

// Works with the real mouse pointer, as the button asks for the control under it rather than
// relying on the notifications it received. This needs an active application, so the test skips
// itself where there is none.
TEST_F(SpeedButtonTest, HotTrackingAsksWhichControlIsUnderThePointer) {
    TKvSpeedButton* b = Add(0);
    TKvSpeedButton* other = Add(30);
    b->SetFlat(true);
    std::vector<std::string> log;
    b->OnMouseEnter = [&log](TObject*) { log.push_back("enter"); };
    b->OnMouseLeave = [&log](TObject*) { log.push_back("leave"); };
    Form->BringToFront();
    Application->ProcessMessages();
    if (!AppIsActive()) GTEST_SKIP() << "no active window on this display";
    // The pointer on the button, though no enter notification came: a re-check finds it.
    SetMouseCursorPos(Form->ClientToScreen(TPoint{10, 10}));
    EXPECT_EQ(FindDragTarget(MouseCursorPos(), false), b);
    // Hiding and showing the button makes it check the pointer again, with no mouse event
    // involved.
    b->SetVisible(false);
    b->SetVisible(true);
    EXPECT_TRUE(b->MouseInControl());
    // The pointer went to the other button without a leave notification: a right click re-checks.
    SetMouseCursorPos(Form->ClientToScreen(TPoint{40, 10}));
    EXPECT_EQ(FindDragTarget(MouseCursorPos(), false), other);
    // The event's (5, 5) would lie inside b, but the pointer itself is over the other button, and
    // the pointer decides.
    b->MouseDown(mbRight, {}, 5, 5);
    b->MouseUp(mbRight, {}, 5, 5);
    EXPECT_FALSE(b->MouseInControl());
    EXPECT_EQ(log, (std::vector<std::string>{"enter", "leave"}));
    // A disabled button is never hot, though it is the control there.
    SetMouseCursorPos(Form->ClientToScreen(TPoint{10, 10}));
    b->SetEnabled(false);
    // The second argument says whether disabled controls count. Without them the search falls
    // through to the form.
    EXPECT_EQ(FindDragTarget(MouseCursorPos(), true), b);
    EXPECT_EQ(FindDragTarget(MouseCursorPos(), false), Form.get());
    EXPECT_FALSE(b->MouseInControl());
    // Enabling is another moment of re-checking: the pointer has not moved, yet the button becomes
    // hot.
    b->SetEnabled(true);
    EXPECT_TRUE(b->MouseInControl());
}

TEST_F(SpeedButtonTest, TransparentButtonShowsItsParentAndExclusiveOneIsCheckered) {
    TKvSpeedButton* b = Add(0);
    // A colour unlike the button face, so the pixel at the middle of the button, (12, 12), shows
    // whether the face was painted or the form shines through.
    Form->SetColor(clRed);
    Form->Repaint();
    TBitmap shot;
    Form->GetWindowPixels(shot);
    EXPECT_EQ(BitmapPixel(shot, 12, 12), ColorToRGB(clBtnFace));
    b->SetTransparent(true);
    b->Repaint();
    Form->GetWindowPixels(shot);
    EXPECT_EQ(BitmapPixel(shot, 12, 12), ColorToRGB(clRed));
    EXPECT_EQ(BitmapPixel(shot, 0, 0), ColorToRGB(clBtnHighlight));  // the frame is still drawn

    b->SetTransparent(false);
    b->SetGroupIndex(3);
    b->SetDown(true);
    b->Repaint();
    Form->GetWindowPixels(shot);
    // In a checkered face two neighbouring pixels differ and one of them is the highlight colour.
    // Either may be the one, so the test does not depend on where the pattern starts.
    const uint32_t a = BitmapPixel(shot, 12, 12), c = BitmapPixel(shot, 13, 12);
    EXPECT_NE(a, c);
    EXPECT_TRUE(a == ColorToRGB(clBtnHighlight) || c == ColorToRGB(clBtnHighlight));
}

TEST_F(SpeedButtonTest, AcceleratorCharacterPressesTheButton) {
    TKvSpeedButton* b = Add(0);
    b->SetCaption("&Next");
    // Perform returns 1 when the button took the character and 0 when not. "e" occurs in the
    // caption but does not follow the ampersand, so it is refused.
    EXPECT_EQ(b->Perform(CM_DIALOGCHAR, 'n', 0), 1);
    EXPECT_EQ(Clicks, 1);
    EXPECT_EQ(b->Perform(CM_DIALOGCHAR, 'e', 0), 0);
    // The form's keyboard handling offers characters to it.
    EXPECT_TRUE(DialogChar(*Form, 'N'));
    EXPECT_EQ(Clicks, 2);
    b->SetEnabled(false);
    EXPECT_FALSE(DialogChar(*Form, 'n'));
    EXPECT_EQ(b->Perform(CM_DIALOGCHAR, 'N', 0), 0);
    EXPECT_EQ(Clicks, 2);
    // A doubled ampersand stands for a literal one and marks no accelerator; in the first text the
    // match comes from the later "&bc".
    EXPECT_TRUE(IsAccel('b', "A&&B &bc"));
    EXPECT_FALSE(IsAccel('b', "A&&B"));
}

TEST_F(SpeedButtonTest, ClickSetsTheModalResultOfItsForm) {
    // A form of its own, with a button that has no OnClick: the click must set the modal result
    // without any handler.
    TForm form(nullptr);
    auto* b = new TKvSpeedButton(&form);
    b->SetParent(&form);
    b->SetModalResult(mrOk);
    b->MouseDown(mbLeft, {}, 1, 1);
    b->MouseUp(mbLeft, {}, 1, 1);
    EXPECT_EQ(form.ModalResult(), mrOk);
}

TEST_F(SpeedButtonTest, ActionLinkShowsAndExecutesTheAction) {
    // An 8 x 8 image, red at the left and lime at the right, with lime as the mask colour. The
    // button's glyph should then show red at x = 1 and its own transparent colour at x = 6.
    plat::TImageList images(nullptr);
    images.SetSize(8, 8);
    TBitmap square;
    square.SetPixelFormat(pf24bit);
    square.SetSize(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) SetBitmapPixel(square, x, y, ColorToRGB(x < 4 ? clRed : clLime));
    images.AddMasked(square, clLime);  // the right half is transparent
    auto action = std::make_unique<TAction>(nullptr);
    action->SetCaption("&Go");
    action->SetHint("Go there");
    action->SetChecked(true);
    action->SetImages(&images);
    action->SetImageIndex(0);
    int executed = 0;
    action->OnExecute = [&](TObject*) { ++executed; };

    TKvSpeedButton* b = Add(0);
    b->SetCaption("Mine");  // set before linking: kept
    // Both settings are needed to follow Checked: a button without a group never goes down, and
    // without AllowAllUp the later SetChecked(false) could not raise it.
    b->SetGroupIndex(1);
    b->SetAllowAllUp(true);
    b->SetAction(action.get());
    EXPECT_EQ(b->Caption(), "Mine");
    EXPECT_EQ(b->Hint(), "Go there");
    EXPECT_TRUE(b->Down());
    // The empty glyph took the image, its transparent part in fuchsia.
    ASSERT_EQ(b->Glyph().Width(), 8);
    EXPECT_EQ(BitmapPixel(b->Glyph(), 1, 1), ColorToRGB(clRed));
    EXPECT_EQ(BitmapPixel(b->Glyph(), 6, 1), ColorToRGB(clFuchsia));
    EXPECT_EQ(b->ButtonGlyph().TransparentColor(), clFuchsia);

    // Later changes of the action show at once.
    action->SetCaption("&Run");
    action->SetEnabled(false);
    action->SetChecked(false);
    EXPECT_EQ(b->Caption(), "&Run");
    EXPECT_FALSE(b->Enabled());
    EXPECT_FALSE(b->Down());
    // Enabled again, or the presses below would meet a disabled button.
    action->SetEnabled(true);

    // A click runs OnClick when set, else the action.
    Press(b);
    EXPECT_EQ(Clicks, 1);
    EXPECT_EQ(executed, 0);
    b->OnClick = nullptr;
    Press(b);
    EXPECT_EQ(executed, 1);

    // A freed action is forgotten; an unlinked one no longer reaches the button.
    action.reset();
    EXPECT_EQ(b->Action(), nullptr);
    // This action's caption is changed after the unlinking, so the button still showing "&Run"
    // proves that the link is gone.
    TAction other(nullptr);
    b->SetAction(&other);
    b->SetAction(nullptr);
    other.SetCaption("Other");
    EXPECT_EQ(b->Caption(), "&Run");
}

// A 24-bit bitmap filled with fuchsia, which the glyph tests expect to be taken as the transparent
// colour. The layout and frame tests also use it as a plain surface to draw on.
std::unique_ptr<TBitmap> Glyph(int W, int H) {
    auto g = std::make_unique<TBitmap>();
    g->SetPixelFormat(pf24bit);
    g->SetSize(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) SetBitmapPixel(*g, x, y, ColorToRGB(clFuchsia));
    return g;
}

// The count is the width divided by the height when that is whole and at most five: 32 / 16 = 2,
// while 96 / 16 = 6 falls back to 1. A count set directly is limited to five, so 9 becomes 5.
TEST(KvButtonGlyph, ImageCountFollowsTheGlyphShape) {
    TKvButtonGlyph glyph;
    glyph.SetGlyph(*Glyph(32, 16));
    EXPECT_EQ(glyph.NumGlyphs(), 2);
    glyph.SetGlyph(*Glyph(96, 16));
    EXPECT_EQ(glyph.NumGlyphs(), 1);  // six images: more than five
    glyph.SetGlyph(*Glyph(20, 16));
    EXPECT_EQ(glyph.NumGlyphs(), 1);  // not a whole multiple: unchanged
    glyph.SetNumGlyphs(9);
    EXPECT_EQ(glyph.NumGlyphs(), 5);
}

TEST(KvButtonGlyph, StateImages) {
    TKvButtonGlyph glyph;
    auto g = Glyph(16, 16);
    // One opaque pixel on a transparent ground, so each state image can be checked at this point
    // and at a corner.
    SetBitmapPixel(*g, 4, 4, uint32_t(RGB(200, 0, 0)));
    glyph.SetGlyph(*g);
    EXPECT_EQ(glyph.TransparentColor(), clFuchsia);

    const int32_t up = glyph.ImageForState(bsUp);
    ASSERT_NE(up, -1);
    TGlyphList* list = glyph.GlyphList();
    EXPECT_TRUE(list->Covered(up, 4, 4));
    EXPECT_FALSE(list->Covered(up, 0, 0));
    EXPECT_EQ(glyph.ImageForState(bsDown), up);  // fewer than 3 images: the up image
    EXPECT_EQ(glyph.ImageForState(bsUp), up);    // built once

    // Embossing draws the opaque pixel in the shadow colour and a highlight copy one pixel to the
    // right and below, hence (5, 5).
    const int32_t disabled = glyph.ImageForState(bsDisabled);  // embossed
    EXPECT_EQ(list->Pixel(disabled, 4, 4), ColorToRGB(clBtnShadow));
    EXPECT_EQ(list->Pixel(disabled, 5, 5), ColorToRGB(clBtnHighlight));
    EXPECT_FALSE(list->Covered(disabled, 0, 0));

    const int32_t inactive = glyph.ImageForState(bsInactive);
    // The red part alone: 77 * 200 = 15400, divided by 256 gives 60, so the pixel is (60, 60, 60).
    const uint32_t grey = (77 * 200) / 256;
    EXPECT_EQ(list->Pixel(inactive, 4, 4), uint32_t(RGB(grey, grey, grey)));
    // The transparent colour passes through unchanged, otherwise the glyph's background would turn
    // grey and become visible.
    EXPECT_EQ(TKvButtonGlyph::GrayColor(ColorToRGB(clFuchsia), ColorToRGB(clFuchsia), 0), ColorToRGB(clFuchsia));
    EXPECT_EQ(TKvButtonGlyph::GrayColor(RGB(10, 20, 30), 0, 1), uint32_t(RGB(18, 18, 18)));
}

TEST(KvButtonGlyph, LayoutOfGlyphAndCaption) {
    TKvButtonGlyph glyph;
    glyph.SetGlyph(*Glyph(16, 16));
    auto b = Glyph(50, 50);
    auto* canvas = static_cast<TPaintCanvas*>(b->Canvas());
    const TRect client{0, 0, 21, 21};
    struct Case {
        TButtonLayout Layout;
        int32_t Margin, Spacing;
        TPoint Pos;
    };
    // Centring a 16-pixel glyph in 21 pixels gives (21 - 16) / 2 = 2, also for margin -1. A margin
    // is measured from the glyph's own side: right with 0 gives 21 - 16 = 5, bottom with 3 gives
    // 21 - 16 - 3 = 2. Spacing has no effect without a caption.
    for (const Case& c : {Case{blGlyphTop, -1, 1, {2, 2}},
                          {blGlyphTop, -1, -1, {2, 2}},
                          {blGlyphLeft, 4, 1, {4, 2}},
                          {blGlyphRight, 0, 1, {5, 2}},
                          {blGlyphBottom, 3, 1, {2, 2}}}) {
        auto l = glyph.CalcLayout(*canvas, client, "", c.Layout, c.Margin, c.Spacing, false);
        EXPECT_EQ(l.GlyphPos, c.Pos) << int(c.Layout) << " " << c.Margin << " " << c.Spacing;
    }
    // The client's corner is added to the result: 10 + 4 = 14 and 20 + 2 = 22.
    auto offset = glyph.CalcLayout(*canvas, TRect{10, 20, 31, 41}, "", blGlyphLeft, 4, 1, false);
    EXPECT_EQ(offset.GlyphPos, (TPoint{14, 22}));

    // A caption too wide for the button ends in "...".
    auto wide = glyph.CalcLayout(*canvas, TRect{0, 0, 40, 40}, "A caption far too wide", blGlyphTop, -1, 1, false);
    // Must stop the test when it fails, because size() - 3 below would wrap round for a shorter
    // caption.
    ASSERT_GE(wide.Caption.size(), 3u);
    EXPECT_EQ(wide.Caption.substr(wide.Caption.size() - 3), "...");
    EXPECT_LE(RectWidth(wide.TextBounds), 40);
    // Glyph above the caption, spacing 1 between them.
    EXPECT_EQ(wide.TextBounds.Top, wide.GlyphPos.Y + 16 + 1);
}

// The returned rectangle is the room left inside the frame. The calls draw over one another on the
// same bitmap, so the pixel checks belong to the call just before them.
TEST(KvButtonGlyph, FramesByStyle) {
    auto bitmap = Glyph(10, 10);
    TBitmap& b = *bitmap;
    auto* canvas = static_cast<TPaintCanvas*>(b.Canvas());
    const TRect r{0, 0, 10, 10};
    EXPECT_EQ(DrawButtonFrame(*canvas, r, false, bsNew, false), (TRect{2, 2, 8, 8}));
    EXPECT_EQ(BitmapPixel(b, 0, 0), ColorToRGB(clBtnHighlight));
    EXPECT_EQ(BitmapPixel(b, 9, 9), ColorToRGB(clWindowFrame));
    EXPECT_EQ(BitmapPixel(b, 8, 8), ColorToRGB(clBtnShadow));
    // With the last argument true the frame is one pixel wide instead of two, leaving (1, 1, 9,
    // 9).
    EXPECT_EQ(DrawButtonFrame(*canvas, r, false, bsNew, true), (TRect{1, 1, 9, 9}));
    EXPECT_EQ(BitmapPixel(b, 9, 9), ColorToRGB(clBtnShadow));
    EXPECT_EQ(DrawButtonFrame(*canvas, r, true, bsNew, false), (TRect{2, 2, 8, 8}));
    EXPECT_EQ(BitmapPixel(b, 0, 0), ColorToRGB(clWindowFrame));
    EXPECT_EQ(BitmapPixel(b, 9, 9), ColorToRGB(clBtnHighlight));
    // The pressed bsWin31 frame is uneven: two pixels at the left and top, one at the right and
    // bottom.
    EXPECT_EQ(DrawButtonFrame(*canvas, r, true, bsWin31, false), (TRect{2, 2, 9, 9}));
    EXPECT_EQ(BitmapPixel(b, 1, 1), ColorToRGB(clBtnShadow));
    EXPECT_EQ(BitmapPixel(b, 9, 9), ColorToRGB(clWindowFrame));
}

TEST_F(SpeedButtonTest, DisabledButtonPaintsItsGlyphEmbossed) {
    TKvSpeedButton* b = Add(0);
    auto g = Glyph(16, 16);
    // A black line in row 8 from x = 2 to 13. On the button it covers x 6 to 17, so the probe at x
    // = 10 hits both the shadow line and the highlight copy below it.
    for (int i = 2; i < 14; ++i) SetBitmapPixel(*g, i, 8, 0);
    b->SetGlyph(*g);
    b->SetEnabled(false);
    b->Repaint();
    TBitmap shot;
    Form->GetWindowPixels(shot);
    // The glyph sits at (4, 4) inside the 25 x 25 frame: its line at y = 12 in shadow.
    EXPECT_EQ(BitmapPixel(shot, 10, 12), ColorToRGB(clBtnShadow));
    EXPECT_EQ(BitmapPixel(shot, 10, 13), ColorToRGB(clBtnHighlight));
    EXPECT_EQ(b->State(), bsDisabled);
}

}  // namespace
