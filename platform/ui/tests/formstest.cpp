// Forms: the main menu above the client area, the align layout of children and modal showing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include <QAction>
#include <QApplication>
#include <QFont>
#include <QFontInfo>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QtTest/QTest>

#include "platform/ui/application.h"
#include "platform/ui/buttons.h"
#include "platform/ui/buttonsqt.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/menus.h"
#include "platform/ui/menusqt.h"
#include "platform/ui/qtinternal.h"
#include "platform/ui/screen.h"
#include "platform/ui/stdctrls.h"
#include "platform/ui/stdctrlsqt.h"

using namespace plat;

namespace {

// The item gets no owner, only a parent item. The pointer is returned so that a test can attach
// handlers, reach its action or take it out again.
TMenuItem* AddItem(TMenuItem* Parent, const std::string& Caption) {
    auto* item = new TMenuItem(nullptr);
    item->SetCaption(Caption);
    Parent->Add(item);
    return item;
}

// Gives "left,top widthxheight", for example "0,50 100x230", so that one comparison checks a whole
// rectangle and a failure shows all four numbers.
std::string Bounds(const TControl* C) {
    return std::to_string(C->Left()) + "," + std::to_string(C->Top()) + " " + std::to_string(C->Width()) + "x" +
           std::to_string(C->Height());
}

}  // namespace

// Drives the menu through the Qt menu bar and actions behind it, so both directions are checked:
// what the program sets shows in Qt, and what happens in Qt runs the items' OnClick.
TEST(MainMenu, BarAboveTheClientAreaEnablesOnOpenAndRunsItems) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 400, 300);
    auto* client = new TPanel(&form);
    client->SetParent(&form);
    client->SetAlign(alClient);
    TMainMenu menu(nullptr);
    TMenuItem* info = AddItem(menu.Items(), "&Info");
    TMenuItem* save = AddItem(info, "Save Changes");
    TMenuItem* exportItem = AddItem(info, "Export");
    TMenuItem* csv = AddItem(exportItem, "CSV ...");
    TMenuItem* tools = AddItem(menu.Items(), "Tools");
    AddItem(tools, "Options");
    TMenuItem* go = AddItem(menu.Items(), "&Go");
    bool haveFile = false;
    int infoOpened = 0, saves = 0, csvs = 0, gos = 0;
    info->OnClick = [&](TObject*) {
        ++infoOpened;
        // The item's state is decided at the moment the menu opens, so a change of haveFile shows
        // only at the next opening.
        save->SetEnabled(haveFile);
    };
    save->OnClick = [&](TObject*) { ++saves; };
    csv->OnClick = [&](TObject*) { ++csvs; };
    go->OnClick = [&](TObject*) { ++gos; };

    form.SetMenu(&menu);
    EXPECT_EQ(menu.Form(), &form);
    form.Show();
    QApplication::processEvents();

    QMenuBar* bar = QMenuBarOf(menu);
    ASSERT_NE(bar, nullptr);
    const int barHeight = bar->height();
    ASSERT_GT(barHeight, 0);
    // The bar's height depends on the style, so it is measured. The bar takes its room from the
    // form's 300 pixels, and the panel aligned to the client is laid out again in what remains.
    EXPECT_EQ(form.ClientHeight(), 300 - barHeight);
    EXPECT_EQ(Bounds(client), "0,0 400x" + std::to_string(300 - barHeight));
    // The client area's origin lies below the bar, on the screen and for child windows.
    const QPoint windowOrigin = BridgeOf(form)->mapToGlobal(QPoint(0, 0));
    // Converting the client origin to the screen must add the bar's height. The panel at 0,0 has
    // to give the same point, and ScreenToClient has to undo the shift.
    EXPECT_EQ(form.ClientToScreen(TPoint{0, 0}).Y - windowOrigin.y(), barHeight);
    EXPECT_EQ(client->ClientToScreen(TPoint{0, 0}).Y, form.ClientToScreen(TPoint{0, 0}).Y);
    EXPECT_EQ(form.ScreenToClient(TPoint{windowOrigin.x(), windowOrigin.y() + barHeight}).Y, 0);

    const QList<QAction*> top = bar->actions();
    ASSERT_EQ(top.size(), 3);
    EXPECT_EQ(top[0]->text(), "&Info");
    EXPECT_EQ(QKeySequence::mnemonic(top[0]->text()), QKeySequence(Qt::ALT | Qt::Key_I));
    EXPECT_EQ(top[1]->text(), "Tools");
    EXPECT_EQ(QKeySequence::mnemonic(top[1]->text()), QKeySequence());

    // Opening "&Info" runs its click, which enables the items; then the items run.
    QMenu* infoMenu = top[0]->menu();
    ASSERT_NE(infoMenu, nullptr);
    // popup returns at once, unlike exec, so the effects of opening can be checked on the next
    // lines while the menu is still up.
    infoMenu->popup(QPoint(0, 0));
    EXPECT_EQ(infoOpened, 1);
    EXPECT_FALSE(QActionOf(*save)->isEnabled());
    // Triggering a disabled action does nothing in Qt, so the count must stay at 0.
    QActionOf(*save)->trigger();
    EXPECT_EQ(saves, 0);
    infoMenu->close();
    haveFile = true;
    infoMenu->popup(QPoint(0, 0));
    EXPECT_TRUE(QActionOf(*save)->isEnabled());
    QActionOf(*save)->trigger();
    EXPECT_EQ(saves, 1);
    infoMenu->close();
    // This item sits two levels down; its action runs without either menu having to be open.
    QActionOf(*csv)->trigger();
    EXPECT_EQ(csvs, 1);
    top[2]->trigger();  // a top-level item without sub-items is a command
    EXPECT_EQ(gos, 1);

    // The bar follows items removed later; a checked item shows its mark.
    menu.Items()->Remove(tools);
    // Remove has taken the item out of its parent, and the test then deletes it together with its
    // sub-item's menu entry gone from the bar, which leaves "&Info" and "&Go".
    delete tools;
    EXPECT_EQ(bar->actions().size(), 2);
    go->SetChecked(true);
    // With "Tools" gone, "&Go" has moved from index 2 to index 1.
    EXPECT_TRUE(bar->actions()[1]->isChecked());

    // Without the menu, the client area is the whole window again.
    form.SetMenu(nullptr);
    EXPECT_EQ(menu.Form(), nullptr);
    EXPECT_EQ(form.ClientHeight(), 300);
    EXPECT_EQ(Bounds(client), "0,0 400x300");
    EXPECT_EQ(client->ClientToScreen(TPoint{0, 0}).Y, windowOrigin.y());
}

TEST(MainMenu, FreedMenuLeavesItsForm) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 200, 150);
    auto* menu = new TMainMenu(nullptr);
    AddItem(menu->Items(), "&Help");
    form.SetMenu(menu);
    EXPECT_LT(form.ClientHeight(), 150);
    // The menu is freed while still attached. The form must forget its pointer, which would
    // otherwise dangle, and give the bar's height back to the client area.
    delete menu;
    EXPECT_EQ(form.Menu(), nullptr);
    EXPECT_EQ(form.ClientHeight(), 150);
}

TEST(AlignLayout, EdgesThenClientFollowResizeHideAndSize) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 400, 300);
    // Of the size given here an aligned panel keeps only the part its edge leaves free: a top
    // panel keeps its height, a left one its width, and the client panel neither.
    auto make = [&](TAlign A, int32_t W, int32_t H) {
        auto* p = new TPanel(&form);
        p->SetBounds(0, 0, W, H);
        p->SetParent(&form);
        p->SetAlign(A);
        return p;
    };
    TPanel* fill = make(alClient, 10, 10);  // made first: the client goes last whatever the order
    TPanel* top = make(alTop, 10, 50);
    TPanel* left = make(alLeft, 100, 10);
    TPanel* bottom = make(alBottom, 10, 20);
    TPanel* right = make(alRight, 30, 10);
    // A second left control placed right of the first keeps its place after it (a splitter).
    TPanel* splitter = make(alNone, 8, 10);
    // Set while the panel is still unaligned, so that the Left of 150 is in place when the
    // alignment orders the left controls.
    splitter->SetLeft(150);
    splitter->SetAlign(alLeft);
    TPanel* fixed = make(alNone, 5, 5);  // not aligned: left alone
    fixed->SetBounds(7, 9, 5, 5);

    struct TCase {
        const char* Step;
        std::string Top, Bottom, Left, Splitter, Right, Fill;
    };
    // Compares the bounds of all the panels after one step. The unaligned panel has the same
    // expected value at every step.
    auto check = [&](const TCase& C) {
        SCOPED_TRACE(C.Step);
        EXPECT_EQ(Bounds(top), C.Top);
        EXPECT_EQ(Bounds(bottom), C.Bottom);
        EXPECT_EQ(Bounds(left), C.Left);
        EXPECT_EQ(Bounds(splitter), C.Splitter);
        EXPECT_EQ(Bounds(right), C.Right);
        EXPECT_EQ(Bounds(fill), C.Fill);
        EXPECT_EQ(Bounds(fixed), "7,9 5x5");
    };
    // Top 50 and bottom 20 leave 230 of the 300 pixels in height. Left 100 and splitter 8 put the
    // client at x 108, and the right panel begins at 400 - 30 = 370, so the client is 370 - 108 =
    // 262 wide.
    check({"made", "0,0 400x50", "0,280 400x20", "0,50 100x230", "100,50 8x230", "370,50 30x230", "108,50 262x230"});
    form.SetBounds(0, 0, 500, 400);
    check({"resized", "0,0 500x50", "0,380 500x20", "0,50 100x330", "100,50 8x330", "470,50 30x330", "108,50 362x330"});
    top->Hide();
    // A hidden panel keeps its old bounds but takes no room, so the middle starts at y 0 and is
    // 400 - 20 = 380 high.
    check({"top hidden", "0,0 500x50", "0,380 500x20", "0,0 100x380", "100,0 8x380", "470,0 30x380", "108,0 362x380"});
    top->Show();
    left->SetWidth(200);  // as a splitter drag does
    // The left panel's extra 100 pixels push the splitter to 200 and the client to 208, and the
    // client pays for them: 470 - 208 = 262.
    check({"left wider", "0,0 500x50", "0,380 500x20", "0,50 200x330", "200,50 8x330", "470,50 30x330",
           "208,50 262x330"});
    top->SetHeight(80);
    check({"top higher", "0,0 500x80", "0,380 500x20", "0,80 200x300", "200,80 8x300", "470,80 30x300",
           "208,80 262x300"});
    // Deleting an aligned control must free its strip at once: the client grows from 262 to 292.
    // The check lambda reads this pointer by reference and would use null, so it must not be
    // called after this point.
    delete right;
    right = nullptr;
    EXPECT_EQ(Bounds(fill), "208,80 292x300");
}

TEST(AlignLayout, AWindowResizedFromOutsideLaysItsChildrenOut) {
    TForm form(nullptr);
    form.SetBounds(10, 20, 400, 300);
    auto* top = new TPanel(&form);
    top->SetBounds(0, 0, 10, 50);
    top->SetParent(&form);
    top->SetAlign(alTop);
    int resized = 0;
    form.OnResize = [&](TObject*) { ++resized; };
    form.Show();
    // The size is changed on the Qt widget, past SetBounds, so the form learns of it only through
    // the widget's resize event.
    BridgeOf(form)->resize(520, 330);  // as the window manager does
    QApplication::processEvents();
    EXPECT_EQ(form.Width(), 520);
    EXPECT_EQ(form.Height(), 330);
    EXPECT_EQ(Bounds(top), "0,0 520x50");
    // The handler was set before Show, so this also says that showing the form at its unchanged
    // size raises no OnResize.
    EXPECT_EQ(resized, 1);
}

TEST(AlignLayout, PanelBorderKeepsItsChildrenInside) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 300, 200);
    TPanel outer(nullptr);
    outer.SetParent(&form);
    outer.SetBevelOuter(bvNone);
    outer.SetBorderWidth(4);
    outer.SetAlign(alClient);
    TPanel inner(nullptr);
    inner.SetParent(&outer);
    inner.SetAlign(alClient);
    // The border of 4 counts on both sides: 300 - 8 = 292 and 200 - 8 = 192. With the bevel below
    // it is 5 a side, giving 290 and 190.
    EXPECT_EQ(Bounds(&inner), "4,4 292x192");
    outer.SetBevelOuter(bvRaised);  // the bevel takes one more pixel
    EXPECT_EQ(Bounds(&inner), "5,5 290x190");
    inner.SetParent(nullptr);
}

// The handler takes the place of the modal event loop: ShowModal shows the form, calls the
// handler, then hides the form and returns the result the handler left.
TEST(ShowModal, HandlerAnswersThroughButtonsCloseOrNothing) {
    TForm dialog(nullptr);
    dialog.SetBounds(0, 0, 200, 100);
    auto* ok = new TButton(&dialog);
    ok->SetParent(&dialog);
    ok->SetModalResult(mrOk);
    int okClicks = 0;
    ok->OnClick = [&](TObject*) { ++okClicks; };

    struct TCase {
        const char* Name;
        std::function<void(TForm&)> Answer;
        TModalResult Expected;
    };
    // The button passes its own ModalResult to the form, Close gives mrCancel, and a result set
    // directly comes back as it is. A handler that returns without an answer counts as mrCancel,
    // so ShowModal does not come back without a result.
    const TCase cases[] = {
        {"ok button", [&](TForm&) { ok->Click(); }, mrOk},
        {"closed", [](TForm& F) { F.Close(); }, mrCancel},
        {"result set", [](TForm& F) { F.SetModalResult(mrNo); }, mrNo},
        {"nothing", [](TForm&) {}, mrCancel},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        bool sawShown = false;
        SetShowModalHandler([&](TForm& F) {
            EXPECT_EQ(&F, &dialog);
            // Recorded inside the handler, since both states are false again once ShowModal has
            // returned.
            sawShown = F.Visible() && F.Modal();
            c.Answer(F);
        });
        EXPECT_EQ(dialog.ShowModal(), c.Expected);
        EXPECT_TRUE(sawShown);
        EXPECT_FALSE(dialog.Visible());
        EXPECT_FALSE(dialog.Modal());
        // The result stays readable after the dialog closes, yet must not leak into the next
        // showing: the last case follows one that left mrNo and still has to give mrCancel.
        EXPECT_EQ(dialog.ModalResult(), c.Expected);
    }
    EXPECT_EQ(okClicks, 1);
    // A handler that fails leaves the form hidden and ready to be shown again.
    SetShowModalHandler([](TForm&) { throw EInvalidOperation("no answer"); });
    // The exception passes through ShowModal to the caller, so hiding the form must happen on that
    // way out too.
    EXPECT_THROW(dialog.ShowModal(), EInvalidOperation);
    EXPECT_FALSE(dialog.Visible());
    // The handler is kept outside the form, so it is taken away here; otherwise later calls of
    // ShowModal would still go to it.
    SetShowModalHandler(nullptr);
}

TEST(ShowModal, LoopEndsOnResultOrCloseAndBlocksOtherWindows) {
    TForm main(nullptr);
    main.SetBounds(0, 0, 300, 200);
    main.Show();
    TForm dialog(nullptr);
    dialog.SetBounds(0, 0, 200, 100);
    bool otherBlocked = false;
    // No handler is set, so ShowModal runs its real loop. The timer is started before the call and
    // can fire only once that loop processes events.
    QTimer::singleShot(0, [&] {
        otherBlocked = QApplication::activeModalWidget() == BridgeOf(dialog);
        dialog.SetModalResult(mrYes);
    });
    EXPECT_EQ(dialog.ShowModal(), mrYes);
    EXPECT_TRUE(otherBlocked);
    EXPECT_FALSE(dialog.Visible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // The window manager's close ends the loop with mrCancel and does not free the form.
    bool freed = false;
    // The handler asks for the form to be freed, but a modal form must outlive ShowModal: its
    // caller still uses it, and here it lives on the stack.
    dialog.OnClose = [&](TObject*, TCloseAction& A) { A = caFree; };
    QTimer::singleShot(0, [&] { BridgeOf(dialog)->close(); });
    EXPECT_EQ(dialog.ShowModal(), mrCancel);
    // Runs any deletion that was merely queued, so that the lookup by handle below would notice
    // it.
    QApplication::processEvents();
    freed = FindControl(dialog.Handle()) == nullptr;
    EXPECT_FALSE(freed);
}

TEST(AlignLayout, AnchorsKeepTheirDistancesWhenTheParentResizes) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 400, 300);
    auto make = [&](int32_t L, int32_t T, int32_t W, int32_t H, TAnchors A) {
        auto* p = new TPanel(&form);
        p->SetParent(&form);
        p->SetBounds(L, T, W, H);
        p->SetAnchors(A);
        return p;
    };
    // Its right edge is at 390 and its bottom edge at 290, 10 pixels from each side of the 400 x
    // 300 form. At 500 x 400 that gives left 500 - 10 - 90 = 400 and top 400 - 10 - 25 = 365.
    TPanel* ok = make(300, 265, 90, 25, {akRight, akBottom});
    TPanel* filter = make(8, 265, 200, 24, {akLeft, akBottom});
    // Anchored on both sides, a control stretches instead of moving: 8 pixels stay free left and
    // right, so 384 becomes 500 - 16 = 484. The next panel does the same in height, from 200 to
    // 300.
    TPanel* stretched = make(8, 8, 384, 21, {akLeft, akTop, akRight});
    TPanel* body = make(8, 40, 384, 200, {akLeft, akTop, akRight, akBottom});
    TPanel* plain = make(50, 50, 10, 10, {akLeft, akTop});
    form.SetBounds(0, 0, 500, 400);
    EXPECT_EQ(Bounds(ok), "400,365 90x25");
    EXPECT_EQ(Bounds(filter), "8,365 200x24");
    EXPECT_EQ(Bounds(stretched), "8,8 484x21");
    EXPECT_EQ(Bounds(body), "8,40 484x300");
    EXPECT_EQ(Bounds(plain), "50,50 10x10");
    // The program moving a control sets its new distances.
    ok->SetLeft(350);
    // Moving the button to 350 in the 500 wide form left 60 pixels to its right, so in 450 its
    // left is 450 - 60 - 90 = 300.
    form.SetBounds(0, 0, 450, 400);
    EXPECT_EQ(Bounds(ok), "300,365 90x25");
    // A menu bar takes client height: bottom-anchored controls move up with the bottom edge.
    TMainMenu menu(nullptr);
    AddItem(menu.Items(), "&Info");
    form.SetMenu(&menu);
    // The form is still 400 high, so the difference is what the bar takes.
    const int bar = 400 - form.ClientHeight();
    EXPECT_GT(bar, 0);
    EXPECT_EQ(Bounds(filter), "8," + std::to_string(365 - bar) + " 200x24");
    // The client size asked for, whatever the menu takes.
    form.SetClientSize(792, 723);
    EXPECT_EQ(form.ClientWidth(), 792);
    EXPECT_EQ(form.ClientHeight(), 723);
    // The client size excludes the bar, so the form itself has to be higher by that much.
    EXPECT_EQ(form.Height(), 723 + bar);
    EXPECT_EQ(Bounds(filter), "8,688 200x24");  // 11 above the bottom, as made
    form.SetMenu(nullptr);
}

TEST(Form, ShowHideActivateEventsAndDialogBorder) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 271, 135);
    std::vector<std::string> events;
    // The events record whether the form counts as visible at that moment. The expected plain
    // "show" and "hide" mean that OnShow runs before Visible turns true and OnHide after it has
    // turned false.
    form.OnShow = [&](TObject*) { events.push_back(form.Visible() ? "show (visible)" : "show"); };
    form.OnHide = [&](TObject*) { events.push_back(form.Visible() ? "hide (visible)" : "hide"); };
    form.OnActivate = [&](TObject*) { events.push_back("activate"); };
    form.OnDeactivate = [&](TObject*) { events.push_back("deactivate"); };
    form.Show();
    form.Show();  // already shown: nothing
    QEvent activate(QEvent::WindowActivate), deactivate(QEvent::WindowDeactivate);
    // Sent directly to the form's widget, so these two events do not depend on a window manager
    // activating the window.
    QApplication::sendEvent(BridgeOf(form), &activate);
    QApplication::sendEvent(BridgeOf(form), &deactivate);
    form.Hide();
    EXPECT_EQ(events, (std::vector<std::string>{"show", "activate", "deactivate", "hide"}));

    // A dialog border: a dialog window the user cannot resize; the program still can.
    form.SetBorderStyle(bsDialog);
    form.Show();
    QWidget* w = BridgeOf(form);
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::Dialog));
    EXPECT_TRUE(w->isVisible());
    // The size is fixed by making the widget's minimum and maximum equal.
    EXPECT_EQ(w->minimumSize(), QSize(271, 135));
    EXPECT_EQ(w->maximumSize(), QSize(271, 135));
    // Both limits have to move along with a size set by the program, or Qt would hold the window
    // at the old one.
    form.SetClientSize(320, 430);
    EXPECT_EQ(w->size(), QSize(320, 430));
    EXPECT_EQ(w->maximumSize(), QSize(320, 430));
    form.SetBorderStyle(bsToolWindow);
    // The flags also carry hint bits, so the mask picks out the window type alone.
    EXPECT_EQ(w->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    form.SetBorderStyle(bsSizeable);
    // Going back to a sizeable border must release the limits; otherwise the 500 x 300 set next
    // would be cut to the earlier size.
    EXPECT_NE(w->minimumSize(), w->maximumSize());
    form.SetBounds(0, 0, 500, 300);
    EXPECT_EQ(w->size(), QSize(500, 300));
}

TEST(Form, BorderIconsFollowTheBorderStyle) {
    struct Case {
        TFormBorderStyle Style;
        TBorderIcons Icons;
        bool Close, Minimise, Maximise;
    };
    // The border style limits what the icons ask for: the dialog and tool window borders show at
    // most the close button, and without biSystemMenu no button appears whatever else is set.
    const Case cases[] = {
        {bsSizeable, TBorderIcons{biSystemMenu, biMinimize}, true, true, false},
        {bsFixedSingle, TBorderIcons{biSystemMenu, biMinimize, biMaximize}, true, true, true},
        {bsFixedSingle, TBorderIcons{}, false, false, false},                        // a title bar without buttons
        {bsFixedSingle, TBorderIcons{biMinimize, biMaximize}, false, false, false},  // none without the menu
        {bsDialog, TBorderIcons{biSystemMenu, biMinimize, biMaximize}, true, false, false},
        {bsToolWindow, TBorderIcons{biSystemMenu, biMinimize, biMaximize}, true, false, false},
    };
    for (const Case& c : cases) {
        TForm form(nullptr);
        form.SetBounds(0, 0, 320, 200);
        // The icons first for half of the cases: the order of the two settings does not matter.
        if (c.Close) {
            // Close serves as the switch here: the cases with a close button set the style first,
            // the others the icons first.
            form.SetBorderStyle(c.Style);
            form.SetBorderIcons(c.Icons);
        } else {
            form.SetBorderIcons(c.Icons);
            form.SetBorderStyle(c.Style);
        }
        EXPECT_EQ(form.BorderStyle(), c.Style);
        EXPECT_EQ(form.BorderIcons(), c.Icons);
        const Qt::WindowFlags f = BridgeOf(form)->windowFlags();
        // Labels a failure with the style's number and whether the system menu was asked for, as
        // in "1/0".
        const std::string name = std::to_string(int(c.Style)) + "/" + std::to_string(c.Icons.Contains(biSystemMenu));
        EXPECT_TRUE(f.testFlag(Qt::WindowTitleHint)) << name;
        EXPECT_EQ(f.testFlag(Qt::WindowCloseButtonHint), c.Close) << name;
        EXPECT_EQ(f.testFlag(Qt::WindowMinimizeButtonHint), c.Minimise) << name;
        EXPECT_EQ(f.testFlag(Qt::WindowMaximizeButtonHint), c.Maximise) << name;
        // Only the sizeable border lets the user change the size.
        EXPECT_EQ(BridgeOf(form)->minimumSize() == BridgeOf(form)->maximumSize(), c.Style != bsSizeable) << name;
    }
}

TEST(Form, TextSizeReachesTheControlsOnIt) {
    TForm form(nullptr);
    auto* before = new TPanel(&form);
    before->SetParent(&form);
    // The sign does not reach Qt: a height of -11 gives a pixel size of 11, and 14 below gives 14.
    // Zero removes the form's own size, and the controls return to the application's font.
    form.SetFontHeight(-11);
    auto* after = new TPanel(&form);  // placed after the size was set
    after->SetParent(&form);
    EXPECT_EQ(form.FontHeight(), -11);
    for (TWinControl* c :
         {static_cast<TWinControl*>(&form), static_cast<TWinControl*>(before), static_cast<TWinControl*>(after)})
        EXPECT_EQ(BridgeOf(*c)->font().pixelSize(), 11);
    form.SetFontHeight(14);
    EXPECT_EQ(BridgeOf(*after)->font().pixelSize(), 14);
    form.SetFontHeight(0);
    EXPECT_EQ(BridgeOf(*before)->font(), QApplication::font());
}

TEST(ShowModalDeathTest, EndsWhenTheApplicationIsToldToEnd) {
    // In a process of its own: the application stays told to end.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child process reports through its exit code: 0 only if ShowModal returned mrCancel with
    // the form hidden. _Exit leaves at once, without running static destructors in an application
    // that has been told to end.
    EXPECT_EXIT(
        {
            TForm dialog(nullptr);
            dialog.SetBounds(0, 0, 200, 100);
            QTimer::singleShot(0, [] { Application->Terminate(); });
            const bool ended = dialog.ShowModal() == mrCancel && !dialog.Visible();
            std::_Exit(ended ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ShowModal, AnOkBitmapButtonEndsTheDialogWithOk) {
    TForm options(nullptr);
    options.SetClientSize(271, 135);
    auto* ok = new TBitBtn(&options);
    ok->SetParent(&options);
    // The kind alone gives the button its result of mrOk. Click then hands that to the form, which
    // ends the dialog without an OnClick.
    ok->SetKind(bkOK);
    EXPECT_EQ(ok->ModalResult(), mrOk);
    SetShowModalHandler([&](TForm&) { ok->Click(); });
    EXPECT_EQ(options.ShowModal(), mrOk);
    SetShowModalHandler(nullptr);
}

TEST(ShowModal, EscapeClicksTheCancelButtonElseClosesTheForm) {
    TForm dialog(nullptr);
    dialog.SetBounds(0, 0, 240, 120);
    auto* ok = new TBitBtn(&dialog);
    ok->SetParent(&dialog);
    ok->SetKind(bkOK);
    auto* edit = new TEdit(&dialog);
    edit->SetParent(&dialog);
    edit->SetBounds(10, 40, 100, 22);
    int closes = 0;
    dialog.OnClose = [&](TObject*, TCloseAction&) { ++closes; };
    // Where the keyboard is when Escape is pressed: the OK button, an edit, the form itself.
    QWidget* const targets[] = {PushButtonOf(*ok), LineEditOf(*edit), BridgeOf(dialog)};
    for (QWidget* target : targets) {
        // No button has the result mrCancel yet, so Escape closes the form from wherever it is
        // pressed, and OnClose runs once for each target.
        SetShowModalHandler([&](TForm&) { QTest::keyClick(target, Qt::Key_Escape); });
        EXPECT_EQ(dialog.ShowModal(), mrCancel);
    }
    EXPECT_EQ(closes, 3) << "as the close box";

    // With a button whose result is mrCancel, Escape clicks it.
    auto* cancel = new TButton(&dialog);
    cancel->SetParent(&dialog);
    cancel->SetModalResult(mrCancel);
    int cancels = 0;
    cancel->OnClick = [&](TObject*) { ++cancels; };
    // The key goes to the OK button, so the cancel button is found by its result and not by the
    // focus. Its click ends the dialog without OnClose, which is why closes stays at 3.
    SetShowModalHandler([&](TForm&) { QTest::keyClick(PushButtonOf(*ok), Qt::Key_Escape); });
    EXPECT_EQ(dialog.ShowModal(), mrCancel);
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(closes, 3);
    SetShowModalHandler(nullptr);

    // A form that is not modal stays.
    dialog.Show();
    QTest::keyClick(LineEditOf(*edit), Qt::Key_Escape);
    EXPECT_TRUE(dialog.Visible());
    EXPECT_EQ(closes, 3);
}

TEST(Form, MinimumSizeHoldsForTheUserAndTheProgram) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 500, 400);
    form.SetMinSize(300, 200);
    form.Show();
    // The minimum is handed to the Qt widget, which makes it hold for resizing by the user.
    EXPECT_EQ(BridgeOf(form)->minimumSize(), QSize(300, 200));
    form.SetBounds(0, 0, 100, 120);
    // The program's own 100 x 120 is raised to the minimum in both directions.
    EXPECT_EQ(Bounds(&form), "0,0 300x200");
    BridgeOf(form)->resize(50, 50);  // as the window manager would
    QApplication::processEvents();
    EXPECT_EQ(form.Width(), 300);
    EXPECT_EQ(form.Height(), 200);
    form.SetMinSize(320, 0);
    EXPECT_EQ(form.Width(), 320) << "a larger minimum grows the window";
}

TEST(Panel, BevelsAreDrawnOnTheEdges) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 200, 100);
    TPanel panel(nullptr);
    panel.SetParent(&form);
    panel.SetBounds(10, 10, 50, 30);
    form.Show();
    struct TCase {
        TBevelCut Bevel;
        TColor TopLeft, BottomRight;
    };
    for (const TCase& c : {TCase{bvRaised, clBtnHighlight, clBtnShadow}, TCase{bvLowered, clBtnShadow, clBtnHighlight},
                           TCase{bvNone, clBtnFace, clBtnFace}}) {
        SCOPED_TRACE(int(c.Bevel));
        panel.SetBevelOuter(c.Bevel);
        // The pixels are read back from the panel's canvas, so it must be painted again after the
        // bevel changes.
        panel.Repaint();
        TPaintCanvas& canvas = *panel.Canvas();
        EXPECT_EQ(ColorToRGB(canvas.Pixels(0, 0)), ColorToRGB(c.TopLeft));
        // The corners where two colours meet are settled too: the bottom left pixel belongs to the
        // left edge and the top right one, checked below, to the right edge. For a panel of 50 x
        // 30 the last pixel is 49,29.
        EXPECT_EQ(ColorToRGB(canvas.Pixels(0, 29)), ColorToRGB(c.TopLeft));
        EXPECT_EQ(ColorToRGB(canvas.Pixels(49, 29)), ColorToRGB(c.BottomRight));
        EXPECT_EQ(ColorToRGB(canvas.Pixels(49, 0)), ColorToRGB(c.BottomRight));
        EXPECT_EQ(ColorToRGB(canvas.Pixels(25, 15)), ColorToRGB(clBtnFace));
    }
    panel.SetParent(nullptr);
}

TEST(MainMenu, AltAndTheMarkedLetterOpensTheMenu) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 300, 200);
    TMainMenu menu(nullptr);
    TMenuItem* info = AddItem(menu.Items(), "&Info");
    AddItem(info, "Save Changes");
    TMenuItem* tools = AddItem(menu.Items(), "Tools");
    AddItem(tools, "Options");
    int infoOpened = 0, toolsOpened = 0;
    info->OnClick = [&](TObject*) { ++infoOpened; };
    tools->OnClick = [&](TObject*) { ++toolsOpened; };
    form.SetMenu(&menu);
    form.Show();
    QApplication::setActiveWindow(BridgeOf(form));
    QApplication::processEvents();
    QTest::keyClick(BridgeOf(form), Qt::Key_T, Qt::AltModifier);  // "Tools" marks no letter
    QApplication::processEvents();
    EXPECT_EQ(toolsOpened, 0);
    QTest::keyClick(BridgeOf(form), Qt::Key_I, Qt::AltModifier);
    QApplication::processEvents();
    EXPECT_EQ(infoOpened, 1);
    QMenu* open = QActionOf(*info)->menu();
    EXPECT_TRUE(open->isVisible());
    // An open popup would go on taking the keyboard, so it is closed before the menu leaves the
    // form.
    open->close();
    form.SetMenu(nullptr);
}

TEST(MessageFont, IsTheDesktopFontForMessages) {
    // The font for a widget class is set for the whole application, so the old one is kept and put
    // back at the end.
    const QFont saved = QApplication::font("QMessageBox");
    QFont f("DejaVu Serif");
    f.setPixelSize(15);
    f.setItalic(true);
    QApplication::setFont(f, "QMessageBox");
    TFont font;
    font.Color = clRed;
    ASSERT_TRUE(GetMessageFont(font));
    EXPECT_EQ(font.Name, "DejaVu Serif");
    // The pixel size arrives as a negative height: 15 gives -15.
    EXPECT_EQ(font.Height, -15);
    EXPECT_TRUE(font.Style.Contains(fsItalic));
    EXPECT_FALSE(font.Style.Contains(fsBold));
    EXPECT_EQ(font.Color, clRed);  // the colour stays the caller's
    // A size in points is given in pixels at the screen's resolution.
    f = QFont("DejaVu Sans");
    f.setPointSize(12);
    QApplication::setFont(f, "QMessageBox");
    ASSERT_TRUE(GetMessageFont(font));
    // A QFont set in points has no pixel size of its own, so the expected value comes from
    // QFontInfo, which resolves it for the screen.
    EXPECT_EQ(font.Height, -QFontInfo(f).pixelSize());
    // The same TFont is passed again, so the italic from the first call has to be cleared and not
    // just added to.
    EXPECT_FALSE(font.Style.Contains(fsItalic));
    QApplication::setFont(saved, "QMessageBox");
}

namespace {

// A windowless control that takes the character Accel as its accelerator.
class AccelControl : public TGraphicControl {
public:
    AccelControl(TComponent* AOwner, char A) : TGraphicControl(AOwner), Accel(A) {}
    char Accel;
    // Holds every character offered, taken or not, in order, so a test can tell a refused
    // character from one that was never offered.
    std::string Offered;
    // A result of 1 says the character was taken and ends the offer; any other result lets it go
    // on to the next control. Offers are answered here entirely, other messages go to the base
    // class.
    void WndProc(TMessage& Message) override {
        if (Message.Msg == CM_DIALOGCHAR) {
            Offered += static_cast<char>(Message.WParam);
            if (static_cast<char>(Message.WParam) == Accel) Message.Result = 1;
            return;
        }
        TGraphicControl::WndProc(Message);
    }
};

void TypeChar(QWidget* W, char C, Qt::KeyboardModifiers M = Qt::NoModifier) {
    // The key code is counted from the letter's place in the alphabet: 'n' is 13 after 'a', giving
    // Key_N. C must therefore be a lower case letter from a to z.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A + (C - 'a'), M, QString(QChar(C)));
    QApplication::sendEvent(W, &press);
}

}  // namespace

TEST(Form, TypedCharactersAreOfferedToItsControlsAsAccelerators) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 300, 200);
    auto* first = new AccelControl(&form, 'x');
    first->SetParent(&form);
    auto* panel = new TPanel(&form);
    panel->SetParent(&form);
    panel->SetBounds(0, 0, 300, 100);
    auto* nested = new AccelControl(&form, 'n');  // inside the panel: reached too
    nested->SetParent(panel);
    auto* focused = new TCustomControl(&form);
    focused->SetParent(&form);
    focused->SetBounds(0, 100, 100, 50);
    auto* edit = new TEdit(&form);
    edit->SetParent(&form);
    edit->SetBounds(100, 100, 100, 24);
    form.Show();

    // A control drawn by the program leaves characters it does not use: they are offered.
    std::string pressed;
    // Key is passed by reference, and setting it to 0 marks the character as used, which keeps it
    // from being offered.
    focused->OnKeyPress = [&](TObject*, char& Key) {
        pressed += Key;
        if (Key == 'q') Key = 0;  // used by the control: no accelerator
    };
    TypeChar(BridgeOf(*focused), 'n');
    // The first control is asked before the one in the panel and does not take 'n', so both record
    // it.
    EXPECT_EQ(first->Offered, "n");
    EXPECT_EQ(nested->Offered, "n");
    TypeChar(BridgeOf(*focused), 'x');  // the first taker ends the offer
    EXPECT_EQ(first->Offered, "nx");
    EXPECT_EQ(nested->Offered, "n");
    TypeChar(BridgeOf(*focused), 'q');
    // The 'q' did reach the control's own handler, so its absence from Offered comes from the
    // handler using it up.
    EXPECT_EQ(pressed, "nxq");
    EXPECT_EQ(first->Offered, "nx");

    // An edit keeps plain characters as its text; with Alt they are accelerators.
    QLineEdit* line = LineEditOf(*edit);
    TypeChar(line, 'n');
    EXPECT_EQ(edit->Text(), "n");
    EXPECT_EQ(nested->Offered, "n");
    // The event still carries the text "n", so the edit must leave it alone because of Alt;
    // otherwise its text would become "nn".
    TypeChar(line, 'n', Qt::AltModifier);
    EXPECT_EQ(nested->Offered, "nn");
    EXPECT_EQ(edit->Text(), "n");
    // DialogChar tells whether some control took the character: 'x' belongs to the first control,
    // 'z' to none.
    EXPECT_TRUE(DialogChar(*edit, 'x'));
    EXPECT_FALSE(DialogChar(*edit, 'z'));
}

namespace {

// A form freed while one of its edits has the focus: the focus leaving the widgets as they go
// reaches no OnExit (its handler may use objects freed before the form).
TEST(Form, FreeingAFormRunsNoFocusHandlersOfItsControls) {
    // The counters live outside the block because the handlers hold references to them and the
    // form is destroyed inside it.
    int exits = 0, enters = 0;
    {
        auto form = std::make_unique<TForm>(nullptr);
        form->SetBounds(0, 0, 200, 100);
        auto* first = new TEdit(form.get());
        first->SetParent(form.get());
        auto* second = new TEdit(form.get());
        second->SetParent(form.get());
        second->SetTop(40);
        for (TEdit* e : {first, second}) {
            e->OnExit = [&exits](TObject*) { ++exits; };
            e->OnEnter = [&enters](TObject*) { ++enters; };
        }
        form->Show();
        QApplication::setActiveWindow(BridgeOf(*form));
        first->SetFocus();
        QApplication::processEvents();
        // Without the focus really in the edit, the zero counts at the end would prove nothing.
        ASSERT_TRUE(first->Focused());
        // Giving the edit the focus may have run its handlers, so counting starts afresh just
        // before the form is freed.
        exits = enters = 0;
        form.reset();
    }
    EXPECT_EQ(exits, 0);
    EXPECT_EQ(enters, 0);
}

}  // namespace

// A dialog comes up over the middle of its owner's window, or of the screen without one, and
// never with its title bar off the screen.
TEST(Form, CenterFormOnTheOwnerOrTheScreenKeepsTheTitleBarOnScreen) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const int title = QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
    TForm dialog(nullptr);
    dialog.SetBounds(0, 0, 300, 200);
    // Half of the dialog's 300 x 200, so this is the middle of its client area, without the title
    // bar.
    const auto centre = [&dialog] { return QPoint(dialog.Left() + 150, dialog.Top() + 100); };
    // Sideways only rounding is allowed for. Vertically the whole window is centred, title bar
    // included, so the client area's middle may be off by up to a title bar's height.
    const auto near = [title](QPoint A, QPoint B) {
        return std::abs(A.x() - B.x()) <= 1 && std::abs(A.y() - B.y()) <= title;
    };

    CenterForm(dialog, nullptr);
    EXPECT_TRUE(near(centre(), area.center())) << dialog.Left() << "," << dialog.Top();
    EXPECT_GE(dialog.Top(), area.top() + title);

    TForm owner(nullptr);
    owner.SetBounds(area.left() + 40, area.top() + 60, 500, 400);
    auto* button = new TButton(&owner);
    button->SetParent(&owner);
    owner.Show();
    CenterForm(dialog, button);  // a control stands for the form it sits on
    // The frame geometry includes the owner's title bar and borders, so the dialog is measured
    // against the whole window.
    const QRect frame = BridgeOf(owner)->frameGeometry();
    EXPECT_TRUE(near(centre(), frame.center())) << dialog.Left() << "," << dialog.Top();

    // An owner hanging off the top left corner: the dialog stays whole on the screen.
    owner.SetBounds(area.left() - 400, area.top() - 350, 500, 400);
    CenterForm(dialog, &owner);
    // The owner's middle lies 150 pixels left of and above the screen area, so plain centring
    // would put the dialog's corner 300 to the left and 250 above. It is moved back to the left
    // edge and to a title bar's height below the top.
    EXPECT_EQ(dialog.Left(), area.left());
    EXPECT_GE(dialog.Top(), area.top() + title);
    owner.Hide();
}
