// What a desktop dialog does with the keyboard: Enter presses the focused button or the default
// one, Ctrl+Tab and Ctrl+PageDown turn the pages, an up-down steps its edit's number within its
// range, and a number edit refuses or brings into range what is typed. Also where a dialog opens
// and how a menu separator shows.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QPushButton>

#include "platform/ui/buttons.h"
#include "platform/ui/buttonsqt.h"
#include "platform/ui/focusframestyle.h"
#include "platform/ui/forms.h"
#include "platform/ui/menus.h"
#include "platform/ui/menusqt.h"
#include "platform/ui/pagecontrol.h"
#include "platform/ui/qtinternal.h"
#include "platform/ui/stdctrls.h"
#include "platform/ui/updown.h"

using namespace plat;

namespace {

struct Dialog {
    TForm form{nullptr};
    TEdit* edit = new TEdit(&form);
    TButton* ok = new TButton(&form);
    TButton* other = new TButton(&form);
    int okClicks = 0, otherClicks = 0;
    Dialog() {
        form.SetBounds(0, 0, 300, 200);
        for (TWinControl* c : std::initializer_list<TWinControl*>{edit, ok, other}) c->SetParent(&form);
        edit->SetBounds(10, 10, 100, 21);
        ok->SetBounds(10, 50, 80, 25);
        ok->SetDefault(true);
        ok->OnClick = [this](TObject*) { ++okClicks; };
        other->SetBounds(100, 50, 80, 25);
        other->OnClick = [this](TObject*) { ++otherClicks; };
    }
};

}  // namespace

TEST(DialogKeys, EnterPressesTheFocusedButtonElseTheDefaultOneOfAModalForm) {
    Dialog d;
    SetShowModalHandler([&](TForm&) {
        SendKey(*d.edit, VK_RETURN);
        EXPECT_EQ(d.okClicks, 1) << "Enter in an edit presses the default button";
        SendKey(*d.other, VK_RETURN);
        EXPECT_EQ(d.otherClicks, 1) << "Enter on a button presses that button";
        EXPECT_EQ(d.okClicks, 1);
        d.ok->SetEnabled(false);
        SendKey(*d.edit, VK_RETURN);
        EXPECT_EQ(d.okClicks, 1) << "a disabled default button stays up";
        d.form.SetModalResult(mrCancel);
    });
    d.form.ShowModal();
    SetShowModalHandler(nullptr);
    // A window that is not a modal dialog has no default button to press.
    d.ok->SetEnabled(true);
    d.form.Show();
    SendKey(*d.edit, VK_RETURN);
    EXPECT_EQ(d.okClicks, 1);
}

// The focus moved with Tab over the default button and on to another one and back to the edit:
// the default button keeps its frame and Enter in the edit still presses it.
TEST(DialogKeys, TheDefaultButtonStaysTheDefaultWhileTabMovesTheFocus) {
    Dialog d;
    SetShowModalHandler([&](TForm&) {
        d.form.BringToFront();
        QApplication::processEvents();
        SendKey(*d.edit, VK_TAB);
        EXPECT_EQ(FocusedControl(), d.ok);
        SendKey(*d.ok, VK_TAB);
        EXPECT_EQ(FocusedControl(), d.other);
        EXPECT_TRUE(PushButtonOf(*d.ok)->isDefault()) << "the default frame while another button has the focus";
        SendKey(*d.other, VK_TAB);
        EXPECT_EQ(FocusedControl(), d.edit);
        EXPECT_TRUE(d.ok->Default());
        EXPECT_TRUE(PushButtonOf(*d.ok)->isDefault()) << "the default frame once the focus left the buttons";
        SendKey(*d.edit, VK_RETURN);
        EXPECT_EQ(d.okClicks, 1);
        EXPECT_EQ(d.otherClicks, 0);
        d.form.SetModalResult(mrCancel);
    });
    d.form.ShowModal();
    SetShowModalHandler(nullptr);
}

TEST(DialogKeys, CtrlTabAndCtrlPageDownTurnThePagesAroundTheFocus) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 300, 200);
    auto* pages = new TPageControl(&form);
    pages->SetParent(&form);
    pages->SetBounds(0, 0, 300, 160);
    std::vector<TEdit*> edits;
    for (const char* caption : {"One", "Two", "Three"}) {
        auto* sheet = new TTabSheet(&form);
        sheet->SetPageControl(pages);
        sheet->SetCaption(caption);
        auto* e = new TEdit(&form);
        e->SetParent(sheet);
        edits.push_back(e);
    }
    auto* outside = new TEdit(&form);
    outside->SetParent(&form);
    outside->SetBounds(0, 170, 100, 21);
    int changes = 0;
    pages->OnChange = [&](TObject*) { ++changes; };
    form.Show();
    struct Case {
        uint16_t key;
        TShiftState shift;
        int page;
    };
    for (const Case& c : std::vector<Case>{{VK_TAB, {ssCtrl}, 1},
                                           {VK_NEXT, {ssCtrl}, 2},
                                           {VK_TAB, {ssCtrl}, 0},  // round from the last page
                                           {VK_TAB, {ssCtrl, ssShift}, 2},
                                           {VK_PRIOR, {ssCtrl}, 1}}) {
        SendKey(*edits[size_t(pages->ActivePageIndex())], c.key, c.shift);
        EXPECT_EQ(pages->ActivePageIndex(), c.page);
    }
    EXPECT_EQ(changes, 5) << "each turn is the user's choice of a page";
    SendKey(*pages, VK_TAB, {ssCtrl});
    EXPECT_EQ(pages->ActivePageIndex(), 2) << "from the tabs themselves too";
    SendKey(*outside, VK_TAB, {ssCtrl});
    EXPECT_EQ(pages->ActivePageIndex(), 2) << "the focus outside the pages leaves them";
}

TEST(UpDown, StepsItsEditWithinTheRangeByTheIncrement) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 300, 200);
    auto* edit = new TEdit(&form);
    edit->SetParent(&form);
    edit->SetBounds(20, 30, 60, 21);
    auto* updown = new TUpDown(&form);
    updown->SetRange(0, 100);
    updown->SetIncrement(10);
    updown->SetAssociate(edit);
    EXPECT_EQ(updown->Parent(), &form);
    EXPECT_EQ(updown->Left(), 80);
    EXPECT_EQ(updown->Top(), 30);
    EXPECT_EQ(updown->Height(), 21);
    form.Show();
    int changes = 0, clicks = 0;
    edit->OnChange = [&](TObject*) { ++changes; };
    updown->OnClick = [&](TObject*, TUDBtnType) { ++clicks; };
    struct Case {
        const char* start;
        TUDBtnType button;
        const char* result;
    };
    for (const Case& c : std::vector<Case>{{"5", btNext, "15"},
                                           {"95", btNext, "100"},
                                           {"100", btNext, "100"},
                                           {"3", btPrev, "0"},
                                           {"", btNext, "10"},  // no number: from the bottom of the range
                                           {"", btPrev, "90"}}) {
        edit->SetText(c.start);
        updown->ClickButton(c.button);
        EXPECT_EQ(edit->Text(), c.result) << c.start;
    }
    EXPECT_EQ(clicks, 6);
    edit->SetText("40");
    changes = 0;
    SendKey(*edit, VK_UP);
    EXPECT_EQ(edit->Text(), "50") << "the Up key in the edit";
    SendKey(*edit, VK_DOWN);
    SendKey(*edit, VK_DOWN);
    EXPECT_EQ(edit->Text(), "30");
    EXPECT_EQ(changes, 3);
}

TEST(NumberEdit, RefusesWhatIsNoNumberOfTheRangeAndBringsNumbersIntoIt) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 300, 200);
    auto* edit = new TEdit(&form);
    edit->SetParent(&form);
    auto* other = new TEdit(&form);
    other->SetParent(&form);
    other->SetTop(40);
    edit->SetNumberRange(0, 100);
    form.Show();
    QApplication::setActiveWindow(BridgeOf(form));  // the keyboard's window: leaving the edit is a focus change
    struct Case {
        const char* typed;
        uint16_t then;  // VK_RETURN or VK_TAB (leaving the edit); 0: nothing
        const char* shown;
    };
    for (const Case& c : std::vector<Case>{{"1005", 0, "100"},  // the fourth digit is refused
                                           {"x7y", 0, "7"},
                                           {"150", 0, "150"},  // may become a number of the range
                                           {"150", VK_RETURN, "100"},
                                           {"-5", 0, "5"},  // no sign below a range from 0
                                           {"150", VK_TAB, "100"},
                                           {"42", VK_RETURN, "42"}}) {
        edit->SetText("");
        SendText(*edit, c.typed);
        if (c.then) SendKey(*edit, c.then);
        EXPECT_EQ(edit->Text(), c.shown) << c.typed;
    }
}

TEST(FormPlacement, ADialogOpensCentredWithItsTitleBarOnTheScreen) {
    const TRect work = ScreenWorkArea();
    TForm big(nullptr);
    big.SetBounds(0, 0, work.Right - work.Left, work.Bottom - work.Top);
    CenterForm(big, nullptr);
    EXPECT_GE(big.Top(), work.Top + 20) << "room for the title bar";
    TForm small(nullptr);
    small.SetBounds(0, 0, 200, 100);
    CenterForm(small, nullptr);
    EXPECT_NEAR(small.Left() + 100, (work.Left + work.Right) / 2.0, 1);
    // The whole window is centred: its client area sits half a title bar below the middle.
    const double middle = (work.Top + work.Bottom) / 2.0;
    EXPECT_GE(small.Top() + 50, middle);
    EXPECT_LE(small.Top() + 50, middle + 20);
}

TEST(MainMenu, ASeparatorShowsNoText) {
    TMenuItem separator(nullptr);
    separator.SetCaption("-");
    EXPECT_EQ(separator.Caption(), "-");
    EXPECT_TRUE(QActionOf(separator)->isSeparator());
    EXPECT_TRUE(QActionOf(separator)->text().isEmpty()) << "a style would show it as a section title";
}
