// Month calendars and the date dialog: the calendar grid, its drop-down variant, the drop-down
// calendar window of the date edit, the modal date dialog and the repeat-clicking navigation
// button.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/buttons.h"
#include "platform/ui/forms.h"
#include "widgets/dateutil.h"
#include "widgets/kvctrls.h"
#include "widgets/tooledit.h"

namespace velbrin {

// Hints and caption texts of the calendars.
extern const char* const SPrevYear;      // "Previous Year|"
extern const char* const SPrevMonth;     // "Previous Month|"
extern const char* const SNextMonth;     // "Next Month|"
extern const char* const SNextYear;      // "Next Year|"
extern const char* const SDateDlgTitle;  // "Select a Date"

// A speed button that repeats its click while held.
class TKvTimerSpeedButton : public TKvSpeedButton {
public:
    explicit TKvTimerSpeedButton(plat::TComponent* AOwner);
};

// A panel with an optional raised or lowered bevel, holding other controls.
enum TPanelBevel : uint8_t { bvNone, bvLowered, bvRaised };
class TBevelPanel : public plat::TCustomControl {
public:
    explicit TBevelPanel(plat::TComponent* AOwner);
    TPanelBevel BevelInner = bvNone;
    TPanelBevel BevelOuter = bvNone;
    void Paint() override;
    void DblClick() override;
};

// A line of text drawn on its parent: centred, optionally bold and coloured.
class TTitleLabel : public plat::TGraphicControl {
public:
    explicit TTitleLabel(plat::TComponent* AOwner);
    void SetCaption(const std::string& Value) override;
    bool Bold = false;
    plat::TColor FontColor = plat::clWindowText;
    void Paint() override;
};

// A month as a grid of 7 columns and 7 rows: the day names, then the days.
class TKvCalendar : public plat::TCustomControl {
public:
    explicit TKvCalendar(plat::TComponent* AOwner);

    TDateTime CalendarDate() const { return FDate; }
    // A different date is stored, shown and reported through OnChange.
    void SetCalendarDate(TDateTime Value);
    int32_t Day() const;
    int32_t Month() const;
    int32_t Year() const;
    // Below 1, equal or out of range: ignored. EConvertError for an impossible date.
    void SetDay(int32_t Value) { ChangeDate(3, Value); }
    void SetMonth(int32_t Value) { ChangeDate(2, Value); }
    void SetYear(int32_t Value) { ChangeDate(1, Value); }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value) { FReadOnly = Value; }
    TDayOfWeekName StartOfWeek() const { return FStartOfWeek; }
    void SetStartOfWeek(TDayOfWeekName Value);
    bool UseCurrentDate() const { return FUseCurrentDate; }
    void SetUseCurrentDate(bool Value);
    TDaysOfWeek Weekends() const { return FWeekends; }
    void SetWeekends(TDaysOfWeek Value);
    plat::TColor WeekendColor() const { return FWeekendColor; }
    void SetWeekendColor(plat::TColor Value);
    plat::TNotifyEvent OnChange;

    void PrevMonth() { ShiftMonth(-1); }
    void NextMonth() { ShiftMonth(1); }
    void PrevYear();
    void NextYear();
    std::string CellText(int32_t ACol, int32_t ARow) const;
    int32_t DaysThisMonth() const;

    // The grid: current cell, cell sizes, the cell under a client point.
    int32_t Col() const { return FCol; }
    int32_t Row() const { return FRow; }
    int32_t ColWidth() const { return FColWidth; }
    int32_t RowHeight() const { return FRowHeight; }
    plat::TRect CellRect(int32_t ACol, int32_t ARow) const;
    bool MouseToCell(int32_t X, int32_t Y, int32_t& ACol, int32_t& ARow) const;
    // The colour a cell's text is drawn in.
    plat::TColor CellFontColor(int32_t ACol, int32_t ARow) const;

    void Paint() override;
    void WndProc(plat::TMessage& Message) override;
    void MouseDown(plat::TMouseButton Button, plat::TShiftState Shift, int32_t X, int32_t Y) override;
    void Click() override;
    void KeyDown(uint16_t& Key, plat::TShiftState Shift) override;
    void KeyPress(char& Key) override;

protected:
    virtual void Rebuild();
    virtual void DateChanged();
    virtual bool SelectCell(int32_t ACol, int32_t ARow) const;
    virtual void DrawCell(plat::TPaintCanvas& Canvas, int32_t ACol, int32_t ARow, const plat::TRect& R, bool Selected);
    void ShiftMonth(int32_t Step);
    void ChangeDate(int32_t Index, int32_t Value);
    void MoveTo(int32_t ACol, int32_t ARow);  // the grid's own move: selects the cell and clicks
    bool FVertLines = true;
    bool FHorzLines = true;
    bool FBorder = true;

private:
    void Sized();
    TDateTime FDate = EmptyDate;
    int32_t FMonthOffset = 0;
    bool FReadOnly = false;
    TDayOfWeekName FStartOfWeek = Mon;
    bool FUpdating = false;
    bool FUseCurrentDate = true;
    TDaysOfWeek FWeekends{Sun};
    plat::TColor FWeekendColor = plat::clRed;
    int32_t FCol = 0, FRow = 1;
    int32_t FColWidth = 20, FRowHeight = 15;
};

// The calendar of the drop-down: no border, no focus, today framed.
class TLocCalendar : public TKvCalendar {
public:
    explicit TLocCalendar(plat::TComponent* AOwner);
    bool CanFocus() const override { return false; }

protected:
    void DrawCell(plat::TPaintCanvas& Canvas, int32_t ACol, int32_t ARow, const plat::TRect& R, bool Selected) override;
};

// The drop-down calendar window of a date edit.
class TPopupCalendar : public TPopupWindow {
public:
    TPopupCalendar(plat::TComponent* AOwner, plat::TWinControl* AEditor);
    TPopupValue GetValue() override;
    void SetValue(const TPopupValue& Value) override;
    void KeyDown(uint16_t& Key, plat::TShiftState Shift) override;
    void KeyPress(char& Key) override;

    TLocCalendar* Calendar() const { return FCalendar; }
    TTitleLabel* TitleLabel() const { return FTitleLabel; }
    // Previous year, previous month, next month, next year.
    TKvTimerSpeedButton* Button(int32_t Index) const { return FButtons[size_t(Index)]; }
    bool FourDigitYear = false;
    // The window's font (the system message font), which its calendar and title draw with.
    const plat::TFont& Font() const { return FFont; }

private:
    void UpdateTitle();
    TLocCalendar* FCalendar = nullptr;
    TKvTimerSpeedButton* FButtons[4] = {};
    TTitleLabel* FTitleLabel = nullptr;
    plat::TFont FFont;
};

// The system's message font into Font; when it cannot be read, "MS Sans Serif" of 8 points,
// plain, in the window-text colour.
void UseMessageFont(plat::TFont& Font);

// Makes the drop-down calendar of a date edit.
TPopupWindow* NewPopupCalendar(plat::TWinControl* AEditor);
// Passes the date edit's calendar settings on (only to a TPopupCalendar).
void ConfigurePopupCalendar(TPopupWindow* Popup, TDayOfWeekName StartOfWeek, TDaysOfWeek Weekends,
                            plat::TColor WeekendColor, const std::vector<std::string>& Hints, bool FourDigitYear);

// The modal date dialog.
class TSelectDateDlg : public plat::TForm {
public:
    explicit TSelectDateDlg(plat::TComponent* AOwner);
    TKvCalendar* Calendar() const { return FCalendar; }
    TTitleLabel* TitleLabel() const { return FTitleLabel; }
    TKvTimerSpeedButton* Button(int32_t Index) const { return FButtons[size_t(Index)]; }
    plat::TButton* OkButton() const { return FOkButton; }
    plat::TButton* CancelButton() const { return FCancelButton; }
    TBevelPanel* TopPanel() const { return FTopPanel; }
    // The dialog's font (the system message font), which its calendar and title draw with.
    const plat::TFont& Font() const { return FFont; }

    // EmptyDate or a date the calendar cannot hold: today.
    void SetDialogDate(TDateTime Date);
    // Showing the dialog makes the calendar the active control.
    void SetVisible(bool Value) override;

    void PrevMonthBtnClick(plat::TObject* Sender);
    void NextMonthBtnClick(plat::TObject* Sender);
    void PrevYearBtnClick(plat::TObject* Sender);
    void NextYearBtnClick(plat::TObject* Sender);
    void CalendarChange(plat::TObject* Sender);
    void CalendarDblClick(plat::TObject* Sender);
    void TopPanelDblClick(plat::TObject* Sender);
    void FormKeyDown(plat::TObject* Sender, uint16_t& Key, plat::TShiftState Shift);

private:
    TKvCalendar* FCalendar = nullptr;
    TTitleLabel* FTitleLabel = nullptr;
    TKvTimerSpeedButton* FButtons[4] = {};
    plat::TButton* FOkButton = nullptr;
    plat::TButton* FCancelButton = nullptr;
    TBevelPanel* FTopPanel = nullptr;
    plat::TFont FFont;
};

// Runs the date dialog on Date; true (Date the picked date) when accepted, false (Date
// unchanged) when cancelled or closed.
bool PickDateInDialog(TDateTime& Date, const std::string& Caption, TDayOfWeekName StartOfWeek,
                      const std::vector<std::string>& Hints, plat::TColor WeekendColor, TDaysOfWeek Weekends);

}  // namespace velbrin
