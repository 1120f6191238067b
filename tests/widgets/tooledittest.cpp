// Date edit: showing and reading dates, the button with the date dialog, the drop-down calendar
// picking a day with the keyboard and the mouse, direct input, and the masked edit underneath.
#include "widgets/tooledit.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/ui/clipboard.h"
#include "platform/ui/forms.h"
#include "platform/ui/screen.h"
#include "tests/widgets/widgetstestsupport.h"
#include "widgets/pickdate.h"

using namespace velbrin;
using namespace plat;
using widgetstest::D;

namespace {

// The locale scope is declared first, so it is installed before the form exists and restored after
// the form is gone. The edit is created with the form as its owner and is not deleted here. Today
// stands at 15 June 2026, which the tests expect wherever no date is given.
class DateEditTest : public ::testing::Test {
protected:
    void SetUp() override {
        Form = std::make_unique<TForm>(nullptr);
        Form->SetBounds(50, 50, 300, 200);
        Edit = new TDateEdit(Form.get());
        Edit->SetParent(Form.get());
        Edit->SetBounds(10, 10, 150, 21);
        Edit->SetYearDigits(dyFour);
        Form->Show();
    }
    void TearDown() override {
        // The handlers set by the tests capture locals of the test body by reference. They must be
        // removed here, or a later dialog would write to variables that no longer exist.
        SetShowModalHandler(nullptr);
        Form.reset();
    }
    widgetstest::TLocaleScope Locale{widgetstest::DmyLocale(), D(2026, 6, 15)};
    std::unique_ptr<TForm> Form;
    TDateEdit* Edit = nullptr;
};

TEST_F(DateEditTest, ShowsAndReadsDatesInTheLocale) {
    EXPECT_EQ(Edit->DisplayFormat(), "DD/MM/YYYY");
    // The last character of the mask is the blank shown for an untyped position, here a space.
    EXPECT_EQ(Edit->EditMask(), "!99/99/9999;1; ");
    Edit->SetDate(D(2004, 5, 6));
    EXPECT_EQ(Edit->Text(), "06.05.2004");
    EXPECT_EQ(Edit->GetDate(), D(2004, 5, 6));
    EXPECT_TRUE(Edit->Modified());
    // Setting the date that is already shown clears the modified mark instead of setting it.
    Edit->SetDate(D(2004, 5, 6));
    EXPECT_FALSE(Edit->Modified());  // the same date again

    Edit->SetDate(EmptyDate);
    // With no date the mask still shows its separators, so the text is blanks and dots rather than
    // an empty string.
    EXPECT_TRUE(OnlyCharsOf(Edit->Text(), " ."));
    EXPECT_EQ(Edit->GetDate(), EmptyDate);
    Edit->SetDate(1e12);  // not a date
    EXPECT_EQ(Edit->GetDate(), EmptyDate);
    Edit->SetDefaultToday(true);
    // With today as the default, an empty date is replaced by the clock's date. The clock stands
    // at noon, yet the date read back below is the whole day.
    Edit->SetDate(EmptyDate);
    EXPECT_EQ(Edit->Text(), "15.06.2026");

    Edit->SetYearDigits(dyTwo);  // the same date in the new format
    EXPECT_EQ(Edit->Text(), "15.06.26");
    EXPECT_EQ(Edit->EditMask(), "!99/99/99;1; ");
    EXPECT_EQ(Edit->GetDate(), D(2026, 6, 15));
}

TEST_F(DateEditTest, MonthDayYearLocale) {
    // This scope lies inside the fixture's and ends first, so the day-month-year settings come
    // back before the fixture restores its own saved ones.
    widgetstest::TLocaleScope mdy(widgetstest::MdyLocale(), D(2026, 6, 15));
    // The edit took its format when it was set up under the other locale, so it has to be told to
    // read the settings again.
    Edit->RefreshFormat();
    EXPECT_EQ(Edit->DisplayFormat(), "MM/DD/YYYY");
    Edit->SetDate(D(2004, 5, 6));
    // The locale writes m/d/yyyy, but the edit pads to two digits because its format comes from
    // the date order and not from the locale's own string.
    EXPECT_EQ(Edit->Text(), "05/06/2004");
    EXPECT_EQ(Edit->GetDate(), D(2004, 5, 6));
}

TEST_F(DateEditTest, TypingIntoTheMaskAndStrictCheck) {
    Edit->SetFocus();
    // The caret goes to the first position, so the digits fill the mask from the left and step
    // over the separators: 07, 05, 2004.
    Edit->SetSel(0, 0);
    for (char c : std::string("0705x2004")) {  // the letter is refused by the mask
        char k = c;
        Edit->KeyPress(k);
    }
    EXPECT_EQ(Edit->Text(), "07.05.2004");
    EXPECT_EQ(Edit->GetDate(), D(2004, 5, 7));
    // The plus sign arrives twice, as a character and as a key. The character must leave the text
    // alone, and the key alone moves the date from 7 to 8 May.
    char plus = '+';
    Edit->KeyPress(plus);  // swallowed
    uint16_t key = VK_ADD;
    Edit->KeyDown(key, {});  // one day later
    EXPECT_EQ(Edit->GetDate(), D(2004, 5, 8));
    // The letter t enters today's date from the injected clock.
    char t = 't';
    Edit->KeyPress(t);
    EXPECT_EQ(Edit->GetDate(), D(2026, 6, 15));

    // Each digit fits the mask, so the text is accepted until it is validated: February 2004 has
    // 29 days, and neither way of reading the text gives a date.
    Edit->SetText("31.02.2004");
    try {
        Edit->ValidateText();
        // Reached when nothing was thrown, so a missing exception fails the test too.
        ADD_FAILURE() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "''31.02.2004'' is not a valid date");
    }
    EXPECT_EQ(Edit->Text(), "31.02.2004");  // kept
    // The blank in the day field is skipped when the field is read, giving day 1, and validation
    // writes the date back with two digits.
    Edit->SetText(" 1.02.2004");
    Edit->ValidateText();
    EXPECT_EQ(Edit->Text(), "01.02.2004");
}

TEST_F(DateEditTest, WithoutDirectInputNothingIsTypedButTheButtonWorks) {
    Edit->SetDirectInput(false);
    Edit->SetCalendarStyle(csDialog);
    Edit->SetDate(D(2004, 5, 6));
    char k = '1';
    Edit->KeyPress(k);
    TMemoryClipboard clip;
    // The test clipboard is a local object, so the previous one is put back before the checks and
    // well before this one goes out of scope.
    TClipboard* old = SetClipboard(&clip);
    clip.SetData(CF_TEXT, {'0', '1'});
    Edit->PasteFromClipboard();
    // Cutting the whole selection must leave the text as it was, just as the paste before it.
    Edit->SelectAll();
    Edit->CutToClipboard();
    SetClipboard(old);
    EXPECT_EQ(Edit->Text(), "06.05.2004");

    int dialogs = 0;
    // The handler stands in for the user: it counts the dialogs and cancels each, so no date is
    // taken.
    SetShowModalHandler([&dialogs](TForm& F) {
        ++dialogs;
        F.SetModalResult(mrCancel);
    });
    uint16_t key = VK_DOWN;
    Edit->KeyDown(key, {ssAlt});  // the click key
    // A key set to 0 has been consumed and goes no further.
    EXPECT_EQ(key, 0);
    Edit->PressButton();
    EXPECT_EQ(dialogs, 2);
    Edit->SetReadOnly(true);
    Edit->PressButton();  // read-only: nothing
    // The count stays at 2, one from Alt+Down and one from the button press.
    EXPECT_EQ(dialogs, 2);
    Edit->SetEnabled(false);  // the button follows the edit
    EXPECT_FALSE(Edit->Button()->Enabled());
}

TEST_F(DateEditTest, ButtonOpensTheDialogAtTheShownDate) {
    // As the application holds it: hidden, no direct input, the dialog.
    Edit->SetVisible(false);
    Edit->SetDirectInput(false);
    Edit->SetCalendarStyle(csDialog);
    // In dialog style there is no drop-down object at all.
    EXPECT_EQ(Edit->Popup(), nullptr);
    std::vector<TDateTime> accepted;
    bool refuse = false;
    // The parameter D hides the date helper of the same name inside this handler. Action tells the
    // edit whether to take the date.
    Edit->OnAcceptDate = [&](TObject*, TDateTime& D, bool& Action) {
        accepted.push_back(D);
        Action = !refuse;
    };
    std::string title;
    // Plays the user inside the modal call. The title is read before any key, so it names the
    // month the dialog opened at; Page Down then moves one month on and Return accepts.
    SetShowModalHandler([&title](TForm& F) {
        auto& dlg = dynamic_cast<TSelectDateDlg&>(F);
        title = dlg.TitleLabel()->Caption();
        uint16_t key = VK_NEXT;
        dlg.Calendar()->KeyDown(key, {});
        key = VK_RETURN;
        dlg.Calendar()->KeyDown(key, {});
    });
    Edit->SetDate(D(2004, 1, 31));
    Edit->PressButton();
    EXPECT_EQ(title, "January, 2004");
    ASSERT_EQ(accepted.size(), 1u);
    // One month after 31 January is cut to the last day of February, the 29th in the leap year
    // 2004.
    EXPECT_EQ(accepted[0], D(2004, 2, 29));
    EXPECT_EQ(Edit->GetDate(), D(2004, 2, 29));

    refuse = true;  // the handler refuses: the text stays
    Edit->PressButton();
    // The handler is called a second time, which shows that the refusal came from its answer and
    // not from a skipped call.
    EXPECT_EQ(accepted.size(), 2u);
    EXPECT_EQ(Edit->GetDate(), D(2004, 2, 29));

    SetShowModalHandler([](TForm& F) { F.SetModalResult(mrCancel); });
    Edit->PressButton();  // cancelled: no handler call
    EXPECT_EQ(accepted.size(), 2u);

    Edit->SetDate(EmptyDate);  // an empty edit opens at today
    SetShowModalHandler([&title](TForm& F) {
        title = dynamic_cast<TSelectDateDlg&>(F).TitleLabel()->Caption();
        F.SetModalResult(mrCancel);
    });
    Edit->PressButton();
    EXPECT_EQ(title, "June, 2026");
}

TEST_F(DateEditTest, PopupCalendarPicksADayWithTheKeyboard) {
    ASSERT_EQ(Edit->CalendarStyle(), csPopup);
    Edit->SetDate(D(2004, 1, 31));
    Edit->PressButton();
    ASSERT_TRUE(Edit->PopupVisible());
    auto* popup = dynamic_cast<TPopupCalendar*>(Edit->Popup());
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->Visible());
    EXPECT_EQ(popup->Calendar()->CalendarDate(), D(2004, 1, 31));
    EXPECT_EQ(popup->TitleLabel()->Caption(), "January, 2004");
    // The fixed size of 187 by 124 is what the position checks here and in the test near the
    // screen bottom count on.
    EXPECT_EQ(popup->Width(), 187);
    EXPECT_EQ(popup->Height(), 124);
    // Below the edit, its right edge on the edit's right edge.
    const TPoint corner = Edit->ClientToScreen(TPoint{0, 0});
    EXPECT_EQ(popup->Top(), corner.Y + Edit->Height());
    // The edit is 150 wide, so the drop-down starts 37 pixels left of it, but not left of the
    // screen's edge.
    EXPECT_EQ(popup->Left(), std::max(0, corner.X + Edit->Width() - 187));

    uint16_t key = VK_NEXT;  // the edit passes calendar keys on
    Edit->KeyDown(key, {});
    key = VK_RIGHT;
    Edit->KeyDown(key, {});
    // Page Down goes from 31 January to 29 February, and Right goes one day further to 1 March.
    EXPECT_EQ(popup->Calendar()->CalendarDate(), D(2004, 3, 1));
    EXPECT_EQ(popup->TitleLabel()->Caption(), "March, 2004");
    EXPECT_EQ(Edit->Text(), "31.01.2004");  // not yet taken
    key = VK_RETURN;
    Edit->KeyDown(key, {});
    EXPECT_FALSE(Edit->PopupVisible());
    // The drop-down is hidden rather than destroyed, so the pointer taken earlier still serves.
    EXPECT_FALSE(popup->Visible());
    EXPECT_EQ(Edit->Text(), "01.03.2004");

    Edit->PressButton();
    key = VK_LEFT;
    Edit->KeyDown(key, {});
    key = VK_ESCAPE;  // closed without taking the date
    Edit->KeyDown(key, {});
    EXPECT_FALSE(Edit->PopupVisible());
    EXPECT_EQ(Edit->Text(), "01.03.2004");
}

TEST_F(DateEditTest, PopupCalendarPicksADayWithTheMouse) {
    int changes = 0;
    // Set before the date, so the count of 1 checked below covers both the call of SetDate and the
    // pick with the mouse.
    Edit->OnChange = [&changes](TObject*) { ++changes; };
    Edit->SetDate(D(2004, 5, 6));
    // The button: pressed and released inside opens the drop-down.
    TEditButton* button = Edit->Button();
    button->MouseDown(mbLeft, {}, 3, 3);
    button->MouseUp(mbLeft, {}, 3, 3);
    ASSERT_TRUE(Edit->PopupVisible());
    auto* popup = dynamic_cast<TPopupCalendar*>(Edit->Popup());
    TLocCalendar& cal = *popup->Calendar();
    popup->Button(2)->MouseDown(mbLeft, {}, 2, 2);  // next month
    popup->Button(2)->MouseUp(mbLeft, {}, 2, 2);
    EXPECT_EQ(cal.CalendarDate(), D(2004, 6, 6));
    const TRect r = cal.CellRect(4, 4);  // June 2004 starts on a Tuesday: Friday of row 4 is the 25th
    // Two pixels inside the cell, clear of its border. The release in the same cell takes the day
    // and closes the drop-down.
    cal.MouseDown(mbLeft, {}, r.Left + 2, r.Top + 2);
    cal.MouseUp(mbLeft, {}, r.Left + 2, r.Top + 2);
    EXPECT_FALSE(Edit->PopupVisible());
    EXPECT_EQ(Edit->GetDate(), D(2004, 6, 25));
    EXPECT_EQ(changes, 1);

    // A press on the button while the drop-down is open closes it, taking its date, and its
    // click does not open it again.
    Edit->PressButton();
    ASSERT_TRUE(Edit->PopupVisible());
    uint16_t key = VK_RIGHT;
    Edit->KeyDown(key, {});
    // The calendar has moved from 25 to 26 June, and it is this date that the closing press takes.
    button->MouseDown(mbLeft, {}, 3, 3);
    button->MouseUp(mbLeft, {}, 3, 3);
    EXPECT_FALSE(Edit->PopupVisible());
    EXPECT_EQ(Edit->GetDate(), D(2004, 6, 26));
}

TEST_F(DateEditTest, AcceptHandlerCanChangeOrRefuseThePopupDate) {
    Edit->SetDate(D(2004, 5, 6));
    Edit->OnAcceptDate = [](TObject*, TDateTime& D, bool& Action) {
        // The helper needs its full name because the parameter D hides it. Right leads to 7 May,
        // which is refused; Left leads to 5 May, which is replaced by 1 January 2000.
        if (D == widgetstest::D(2004, 5, 7))
            Action = false;
        else
            D = widgetstest::D(2000, 1, 1);
    };
    Edit->PressButton();
    uint16_t key = VK_RIGHT;
    Edit->KeyDown(key, {});
    key = VK_RETURN;
    Edit->KeyDown(key, {});
    EXPECT_EQ(Edit->GetDate(), D(2004, 5, 6));  // refused
    Edit->PressButton();
    key = VK_LEFT;
    Edit->KeyDown(key, {});
    key = VK_RETURN;
    Edit->KeyDown(key, {});
    EXPECT_EQ(Edit->GetDate(), D(2000, 1, 1));  // changed by the handler
}

TEST_F(DateEditTest, PopupGoesAboveAnEditNearTheScreenBottom) {
    // The form is 60 pixels high at the bottom of the screen, so a drop-down of 124 pixels has no
    // room below the edit.
    Form->SetBounds(0, Screen().Height() - 60, 300, 60);
    Edit->SetPopupAlign(epaLeft);
    Edit->PressButton();
    ASSERT_TRUE(Edit->PopupVisible());
    const TPoint corner = Edit->ClientToScreen(TPoint{0, 0});
    EXPECT_EQ(Edit->Popup()->Top(), corner.Y - 124);
    EXPECT_EQ(Edit->Popup()->Left(), corner.X);
    Edit->ClosePopup(false);
}

TEST_F(DateEditTest, ButtonGlyphKinds) {
    EXPECT_EQ(Edit->GlyphKind(), gkDefault);
    EXPECT_EQ(Edit->NumGlyphs(), 2);
    EXPECT_EQ(Edit->ButtonWidth(), 21);
    Edit->SetGlyphKind(gkEllipsis);
    EXPECT_EQ(Edit->NumGlyphs(), 1);
    EXPECT_EQ(Edit->Glyph().Width(), 15);  // button width - 6
    EXPECT_EQ(Edit->Glyph().Height(), 4);
    // Three 2 x 2 dots, 3 pixels apart, centred: at x 1, 6 and 11 of the 15.
    for (int x : {1, 2, 6, 7, 11, 12}) EXPECT_EQ(BitmapPixel(Edit->Glyph(), x, 1), 0u) << x;
    // The remaining columns of the same row must not be black. The column number is printed when a
    // check fails.
    for (int x : {0, 3, 5, 8, 10, 13, 14}) EXPECT_NE(BitmapPixel(Edit->Glyph(), x, 1), 0u) << x;
    Edit->SetGlyphKind(gkDropDown);
    EXPECT_EQ(Edit->ButtonWidth(), GetSystemMetrics(SM_CXVSCROLL));
    EXPECT_EQ(Edit->ButtonContainer()->Left(), Edit->Width() - Edit->ButtonWidth() - 2);
    Edit->SetButtonWidth(500);  // wider than the edit: refused
    EXPECT_EQ(Edit->ButtonWidth(), GetSystemMetrics(SM_CXVSCROLL));
    TBitmap custom;
    custom.SetPixelFormat(pf24bit);
    custom.SetSize(8, 8);
    Edit->SetGlyph(custom);
    EXPECT_EQ(Edit->GlyphKind(), gkCustom);
}

TEST_F(DateEditTest, CalendarSettingsReachTheDropDown) {
    // Five hints are given and four are kept, one for each button.
    Edit->SetCalendarHints({"a", "", "c", "d", "e"});
    EXPECT_EQ(Edit->CalendarHints().size(), 4u);
    Edit->SetStartOfWeek(Sun);
    Edit->SetWeekends(TDaysOfWeek{Sat});
    Edit->SetWeekendColor(clGreen);
    auto* popup = dynamic_cast<TPopupCalendar*>(Edit->Popup());
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->Calendar()->StartOfWeek(), Sun);
    EXPECT_EQ(popup->Calendar()->Weekends(), TDaysOfWeek{Sat});
    EXPECT_EQ(popup->Calendar()->WeekendColor(), clGreen);
    // Hints by position: an empty line keeps the button's own.
    EXPECT_EQ(popup->Button(0)->Hint(), "a");
    EXPECT_EQ(popup->Button(1)->Hint(), "Previous Month");
    EXPECT_EQ(popup->Button(2)->Hint(), "c");
    EXPECT_EQ(popup->Button(3)->Hint(), "d");
    Edit->SetPopupColor(clYellow);
    EXPECT_EQ(Edit->PopupColor(), clYellow);
    Edit->SetCalendarStyle(csDialog);
    EXPECT_EQ(Edit->Popup(), nullptr);
    // Without a drop-down there is no colour to ask for, and the button face colour is reported,
    // not the yellow set before.
    EXPECT_EQ(Edit->PopupColor(), clBtnFace);
    // The dialog takes the non-empty hints in order.
    std::vector<std::string> hints;
    SetShowModalHandler([&hints](TForm& F) {
        auto& dlg = dynamic_cast<TSelectDateDlg&>(F);
        for (int i = 0; i < 4; ++i) hints.push_back(dlg.Button(i)->Hint());
        EXPECT_EQ(dlg.Calendar()->StartOfWeek(), Sun);
        F.SetModalResult(mrCancel);
    });
    Edit->PressButton();
    // The empty line is skipped, so c and d move up by one button and the last button keeps its
    // own hint.
    EXPECT_EQ(hints, (std::vector<std::string>{"a", "c", "d", "Next Year"}));
}

TEST_F(DateEditTest, LosingTheFocusClosesTheDropDownWithoutTakingTheDate) {
    Edit->SetDate(D(2004, 5, 6));
    Edit->PressButton();
    uint16_t key = VK_RIGHT;
    Edit->KeyDown(key, {});
    // Called directly in place of a real change of focus.
    Edit->DoExit();
    EXPECT_FALSE(Edit->PopupVisible());
    EXPECT_EQ(Edit->GetDate(), D(2004, 5, 6));
}

TEST_F(DateEditTest, AlignmentPlacesTheText) {
    Edit->SetDate(D(2004, 5, 6));
    // Finds the first column with a pixel that is not the window colour, between the border and
    // the button, or -1 when there is none. Repainting first makes the pixels follow the current
    // alignment.
    auto firstInk = [this] {
        Edit->Repaint();
        TBitmap b;
        Edit->GetWindowPixels(b);
        for (int32_t x = 2; x < Edit->ButtonContainer()->Left(); ++x)
            for (int32_t y = 2; y < b.Height() - 2; ++y)
                if (BitmapPixel(b, x, y) != ColorToRGB(clWindow)) return x;
        return -1;
    };
    const int32_t left = firstInk();
    Edit->SetAlignment(taRightJustify);
    const int32_t right = firstInk();
    Edit->SetAlignment(taCenter);
    const int32_t centre = firstInk();
    // Guards the comparisons below: -1 would mean that no text was drawn.
    EXPECT_GE(left, 0);
    EXPECT_GT(centre, left + 10);
    EXPECT_GT(right, centre + 10);
}

TEST(MaskEdit, MaskedTextTypingAndLiterals) {
    TCustomMaskEdit edit(nullptr);
    // The parts between semicolons are the mask, whether literals are part of the text, and the
    // blank character.
    edit.SetEditMask("!99:99;1;_");
    EXPECT_EQ(edit.EditText(), "__:__");
    edit.SetText("12:3");
    // The position left untyped is reported as the blank character.
    EXPECT_EQ(edit.Text(), "12:3_");
    edit.SetEditMask("!99:99;0;_");  // literals not stored
    EXPECT_EQ(edit.Text(), "123_");
    edit.SetEditMask("");
    edit.SetText("free text");
    EXPECT_EQ(edit.Text(), "free text");
    // The backslash makes A a literal, so it is part of the text and not a place to type in.
    edit.SetEditMask("\\A99;1; ");
    edit.SetText("A42");
    EXPECT_EQ(edit.Text(), "A42");
    // The caret stands behind the last character. Backspace blanks that position, and the text
    // keeps its length of three.
    edit.SetSel(3, 0);
    char back = VK_BACK;
    edit.KeyPress(back);
    EXPECT_EQ(edit.Text(), "A4 ");
    edit.SetEditReadOnly(true);
    char k = '7';
    edit.KeyPress(k);
    EXPECT_EQ(edit.Text(), "A4 ");
}

}  // namespace
