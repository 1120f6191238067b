// Calendar and date dialog: month layout, month and year steps at month ends, keys and mouse,
// the dialog driven through the modal hook (accepting, cancelling, double-clicking a day).
#include "widgets/pickdate.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/ui/forms.h"
#include "platform/ui/screen.h"
#include "tests/widgets/widgetstestsupport.h"

using namespace velbrin;
using namespace plat;
using widgetstest::D;

namespace {

// The locale scope is declared before the calendar so that it is built first and the calendar
// already finds the fixed date, 15 June 2026, as today. The change handler comes later, in SetUp,
// so only changes made by a test are counted.
class CalendarTest : public ::testing::Test {
protected:
    widgetstest::TLocaleScope Locale{widgetstest::DmyLocale(), D(2026, 6, 15)};
    TKvCalendar Calendar{nullptr};
    int Changes = 0;
    void SetUp() override {
        Calendar.OnChange = [this](TObject*) { ++Changes; };
    }
};

TEST_F(CalendarTest, MayTwoThousandFourStartingOnMonday) {
    EXPECT_EQ(Calendar.CalendarDate(), D(2026, 6, 15));  // today at first
    Calendar.SetCalendarDate(D(2004, 5, 6));
    EXPECT_EQ(Changes, 1);
    Calendar.SetCalendarDate(D(2004, 5, 6));
    EXPECT_EQ(Changes, 1);  // the same date: no change
    EXPECT_EQ(Calendar.CellText(0, 0), "Mon");
    EXPECT_EQ(Calendar.CellText(6, 0), "Sun");
    for (int c = 0; c < 5; ++c) EXPECT_EQ(Calendar.CellText(c, 1), "") << c;
    EXPECT_EQ(Calendar.CellText(5, 1), "1");  // 1 May 2004 is a Saturday
    EXPECT_EQ(Calendar.CellText(6, 1), "2");
    // A day's cell follows from the column of the 1st: counted from 0, the 31st is cell 5 + 30 =
    // 35, which is row 35 / 7 + 1 = 6, column 0. Row 0 holds the day names.
    EXPECT_EQ(Calendar.CellText(0, 6), "31");
    EXPECT_EQ(Calendar.CellText(1, 6), "");
    EXPECT_EQ(Calendar.Col(), 3);  // the 6th: Thursday of row 2
    EXPECT_EQ(Calendar.Row(), 2);
    Calendar.SetStartOfWeek(Sun);
    EXPECT_EQ(Calendar.CellText(0, 0), "Sun");
    // With weeks starting on Sunday the 1st moves one column to the right, to 6, so cell 35 now
    // holds the 30th.
    EXPECT_EQ(Calendar.CellText(6, 1), "1");
    EXPECT_EQ(Calendar.CellText(0, 6), "30");
}

TEST_F(CalendarTest, WeekendColumnsAreColouredExceptTheSelectedCell) {
    Calendar.SetCalendarDate(D(2004, 5, 1));  // Saturday: column 5
    Calendar.SetWeekends(TDaysOfWeek{Sat, Sun});
    Calendar.SetWeekendColor(clRed);
    EXPECT_EQ(Calendar.CellFontColor(5, 0), clRed);  // day names too
    EXPECT_EQ(Calendar.CellFontColor(6, 3), clRed);
    // This cell is a Saturday too, but the selection colour wins over the weekend colour.
    EXPECT_EQ(Calendar.CellFontColor(5, 1), clHighlightText);  // selected
    EXPECT_EQ(Calendar.CellFontColor(4, 3), clWindowText);
}

TEST_F(CalendarTest, MonthAndYearStepsAtMonthEnds) {
    struct Case {
        TDateTime From;
        void (TKvCalendar::*Step)();
        TDateTime To;
    };
    // A step keeps the day if the new month has it and otherwise takes that month's last day, so
    // 31 January 2005 becomes 28 February and does not run over into March. December leads into
    // January of the next year.
    for (const Case& c : {Case{D(2005, 1, 31), &TKvCalendar::NextMonth, D(2005, 2, 28)},
                          {D(2004, 1, 31), &TKvCalendar::NextMonth, D(2004, 2, 29)},
                          {D(2004, 3, 31), &TKvCalendar::NextMonth, D(2004, 4, 30)},
                          {D(2004, 3, 31), &TKvCalendar::PrevMonth, D(2004, 2, 29)},
                          {D(2004, 12, 31), &TKvCalendar::NextMonth, D(2005, 1, 31)},
                          {D(2004, 1, 15), &TKvCalendar::PrevMonth, D(2003, 12, 15)},
                          {D(2004, 2, 29), &TKvCalendar::NextYear, D(2005, 2, 28)},
                          {D(2004, 2, 29), &TKvCalendar::PrevYear, D(2003, 2, 28)},
                          {D(2004, 5, 6), &TKvCalendar::NextYear, D(2005, 5, 6)}}) {
        Calendar.SetCalendarDate(c.From);
        (Calendar.*c.Step)();
        EXPECT_EQ(Calendar.CalendarDate(), c.To) << c.From;
    }
}

TEST_F(CalendarTest, DatePartsAndTheirLimits) {
    Calendar.SetCalendarDate(D(2004, 2, 29));
    // Setting the year is stricter than NextYear: it throws on a day that does not exist and keeps
    // the old date. SetMonth cuts the day back instead, and a month or day out of range is
    // ignored.
    EXPECT_THROW(Calendar.SetYear(2005), EConvertError);  // no 29 February in 2005
    EXPECT_EQ(Calendar.CalendarDate(), D(2004, 2, 29));
    Calendar.SetCalendarDate(D(2004, 3, 31));
    Calendar.SetMonth(4);
    EXPECT_EQ(Calendar.CalendarDate(), D(2004, 4, 30));
    Calendar.SetDay(31);  // beyond April: ignored
    Calendar.SetMonth(13);
    Calendar.SetDay(0);
    EXPECT_EQ(Calendar.CalendarDate(), D(2004, 4, 30));
    // A date was set by hand, so the calendar no longer follows today; switching that on again
    // moves it there at once.
    EXPECT_FALSE(Calendar.UseCurrentDate());
    Calendar.SetUseCurrentDate(true);
    EXPECT_EQ(Calendar.CalendarDate(), D(2026, 6, 15));
}

TEST_F(CalendarTest, KeysMoveTheDate) {
    Calendar.SetCalendarDate(D(2004, 5, 1));
    uint16_t key = VK_LEFT;
    Calendar.KeyDown(key, {});
    EXPECT_EQ(Calendar.CalendarDate(), D(2004, 4, 30));  // into the previous month
    key = VK_ADD;
    Calendar.KeyDown(key, {});
    key = VK_RIGHT;
    Calendar.KeyDown(key, {});
    EXPECT_EQ(Calendar.CalendarDate(), D(2004, 5, 2));
    key = VK_DOWN;  // the grid moves a row down: a week later
    Calendar.KeyDown(key, {});
    EXPECT_EQ(Calendar.CalendarDate(), D(2004, 5, 9));
    key = VK_UP;
    Calendar.KeyDown(key, {});
    key = VK_UP;  // above the 2nd: the day names, never selected
    Calendar.KeyDown(key, {});
    EXPECT_EQ(Calendar.CalendarDate(), D(2004, 5, 2));
    char c = 't';
    Calendar.KeyPress(c);
    EXPECT_EQ(Calendar.CalendarDate(), D(2026, 6, 15));
}

TEST_F(CalendarTest, ClickingADayCellSelectsIt) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 300, 200);
    Calendar.SetParent(&form);
    // Seven columns and seven rows: the day names and the six weeks a month can touch.
    Calendar.SetBounds(0, 0, 7 * 21 + 6, 7 * 15 + 6);
    form.Show();
    Calendar.SetCalendarDate(D(2004, 5, 6));
    const TRect r = Calendar.CellRect(0, 6);  // the 31st
    Calendar.MouseDown(mbLeft, {}, r.Left + 2, r.Top + 2);
    EXPECT_EQ(Calendar.CalendarDate(), D(2004, 5, 31));  // taken at the press
    Calendar.MouseUp(mbLeft, {}, r.Left + 2, r.Top + 2);
    Calendar.Click();
    EXPECT_EQ(Calendar.CalendarDate(), D(2004, 5, 31));
    const TRect empty = Calendar.CellRect(0, 1);  // no day there: nothing changes
    Calendar.MouseDown(mbLeft, {}, empty.Left + 2, empty.Top + 2);
    Calendar.Click();
    EXPECT_EQ(Calendar.CalendarDate(), D(2004, 5, 31));
    // The calendar belongs to the fixture and outlives the form, so it has to leave the form
    // before that is destroyed.
    Calendar.SetParent(nullptr);
}

// Runs the dialog with Drive acting on it as the user would.
bool RunDialog(TDateTime& Date, const std::function<void(TSelectDateDlg&)>& Drive, std::string* Title = nullptr,
               const std::string& Caption = "") {
    // The handler takes the place of the modal loop: PickDateInDialog hands its dialog over here,
    // so a test runs without waiting for input.
    TShowModalHandler old = SetShowModalHandler([&](TForm& F) {
        auto& dlg = dynamic_cast<TSelectDateDlg&>(F);
        // Read before Drive acts, so the title shows the month the dialog opened with.
        if (Title) *Title = F.Caption() + " / " + dlg.TitleLabel()->Caption();
        Drive(dlg);
        if (dlg.ModalResult() == mrNone) dlg.SetModalResult(mrCancel);  // never wait for a user
    });
    const bool ok = PickDateInDialog(Date, Caption, Mon, {}, clRed, TDaysOfWeek{Sun});
    // The handler refers to locals of this function, so it can't stay installed after the return.
    SetShowModalHandler(old);
    return ok;
}

// Keys go in at the calendar, as if it had the focus; Enter and Escape still end the dialog from
// there.
void Key(TSelectDateDlg& Dlg, uint16_t K, TShiftState S = {}) { Dlg.Calendar()->KeyDown(K, S); }

TEST(DateDialog, ReturnsThePickedDateOrNothing) {
    widgetstest::TLocaleScope locale(widgetstest::DmyLocale(), D(2026, 6, 15));
    TDateTime d = D(2004, 1, 31);
    std::string title;
    EXPECT_TRUE(RunDialog(
        d,
        [](TSelectDateDlg& Dlg) {
            Key(Dlg, VK_NEXT);            // a month forward: 29 February
            Key(Dlg, VK_NEXT, {ssCtrl});  // a year forward: 28 February 2005
            Key(Dlg, VK_RIGHT);           // a day forward
            Key(Dlg, VK_RETURN);
        },
        &title));
    // RunDialog passed an empty caption here, and the dialog falls back to its own text.
    EXPECT_EQ(title, "Select a Date / January, 2004");
    EXPECT_EQ(d, D(2005, 3, 1));

    EXPECT_FALSE(RunDialog(d, [](TSelectDateDlg& Dlg) {
        // The calendar has moved a month back by the time Escape comes, but the caller's date must
        // stay as it was.
        Key(Dlg, VK_PRIOR);
        Key(Dlg, VK_ESCAPE);
    }));
    EXPECT_EQ(d, D(2005, 3, 1));  // unchanged

    EXPECT_FALSE(RunDialog(d, [](TSelectDateDlg& Dlg) { Dlg.Close(); }));
    EXPECT_EQ(d, D(2005, 3, 1));
}

TEST(DateDialog, EmptyDateOpensAtTodayAndButtonsNavigate) {
    widgetstest::TLocaleScope locale(widgetstest::DmyLocale(), D(2026, 6, 15));
    TDateTime d = EmptyDate;
    std::string title;
    EXPECT_TRUE(RunDialog(
        d,
        [](TSelectDateDlg& Dlg) {
            // From June 2026 the steps go to June 2025, April 2025, April 2026 and May 2026; the
            // day stays the 15th.
            Dlg.Button(0)->Click();  // previous year
            Dlg.Button(1)->Click();  // previous month
            Dlg.Button(1)->Click();
            Dlg.Button(3)->Click();  // next year
            Dlg.Button(2)->Click();  // next month
            EXPECT_EQ(Dlg.TitleLabel()->Caption(), "May, 2026");
            EXPECT_EQ(Dlg.Button(1)->Hint(), "Previous Month");
            Dlg.OkButton()->Click();
        },
        &title, "Exif date"));
    EXPECT_EQ(title, "Exif date / June, 2026");
    EXPECT_EQ(d, D(2026, 5, 15));
}

TEST(DateDialog, DoubleClickOnADayAcceptsIt) {
    widgetstest::TLocaleScope locale(widgetstest::DmyLocale(), D(2026, 6, 15));
    TDateTime d = D(2004, 5, 6);
    EXPECT_TRUE(RunDialog(d, [](TSelectDateDlg& Dlg) {
        TKvCalendar& cal = *Dlg.Calendar();
        // Cell 5 + 18 = 23 holds the 19th: row 23 / 7 + 1 = 4, column 23 % 7 = 2.
        const TRect r = cal.CellRect(2, 4);  // Wednesday of the fourth row: the 19th
        const int32_t x = r.Left + 3, y = r.Top + 3;
        cal.MouseDown(mbLeft, {}, x, y);
        cal.MouseUp(mbLeft, {}, x, y);
        cal.Click();
        // The first click has already picked the day; the second press carries ssDouble and
        // DblClick then accepts the dialog, in the order a real double click sends them.
        cal.MouseDown(mbLeft, {ssDouble}, x, y);
        cal.DblClick();
    }));
    EXPECT_EQ(d, D(2004, 5, 19));
}

TEST(DateDialog, ScalesWithTheScreenResolution) {
    TSelectDateDlg dlg(nullptr);
    ScaleBy(dlg, 120, 96);
    EXPECT_EQ(dlg.Width(), 278);              // 222 x 1.25, rounded
    // 192.5 becomes 193, so the half is rounded up; rounding to even would give 192.
    EXPECT_EQ(dlg.Height(), 193);             // 154 x 1.25, rounded
    EXPECT_EQ(dlg.TopPanel()->Height(), 28);  // 22 x 1.25, rounded
    EXPECT_EQ(dlg.TopPanel()->Width(), 278);  // aligned to the top: the whole width
    EXPECT_EQ(dlg.Button(2)->Left(), 235);    // 188 x 1.25
    EXPECT_EQ(dlg.OkButton()->Width(), 140);
}

}  // namespace

TEST(DateDialog, AToolWindowInTheSystemMessageFont) {
    TFont system;
    // Without the system's font there is nothing to compare with, so the test stops here. The
    // checks use what the system reports, as the name and height differ between machines.
    ASSERT_TRUE(GetMessageFont(system));
    TSelectDateDlg dlg(nullptr);
    EXPECT_EQ(dlg.BorderStyle(), bsToolWindow);
    EXPECT_EQ(dlg.Width(), 222);
    EXPECT_EQ(dlg.Height(), 154);
    EXPECT_EQ(dlg.Font().Name, system.Name);
    EXPECT_EQ(dlg.Font().Height, system.Height);
    // The calendar and the title draw with it (the title in bold, set when it paints).
    EXPECT_EQ(dlg.Calendar()->Canvas()->Font.Name, system.Name);
    EXPECT_EQ(dlg.Calendar()->Canvas()->Font.Height, system.Height);
    EXPECT_EQ(dlg.TitleLabel()->Canvas()->Font.Name, system.Name);

    // The drop-down calendar of a date edit uses it too.
    TForm form(nullptr);
    TPopupWindow* popup = NewPopupCalendar(&form);
    auto* cal = dynamic_cast<TPopupCalendar*>(popup);
    // The pointer cast gives null for another kind of popup; stopping here keeps the lines below
    // from using it.
    ASSERT_NE(cal, nullptr);
    EXPECT_EQ(cal->Font().Name, system.Name);
    EXPECT_EQ(cal->Calendar()->Canvas()->Font.Height, system.Height);
}
