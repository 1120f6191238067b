/*
 * Lets the user pick a day from a month grid, either in a drop-down window or in a modal dialog.
 * Both wrap a TKvCalendar, whose FDate is the one source of the chosen day: Rebuild derives the
 * month offset and the highlighted cell from it, and DateChanged then tells the surrounding window
 * to refresh its month title. Mouse and arrow-key moves onto a cell run through MoveTo and Click,
 * which turn the cell's text back into a day. The navigation buttons step the same date by month
 * or year.
 */
#include "widgets/pickdate.h"

#include <cmath>

#include "platform/rtl/sysutils.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/screen.h"

namespace velbrin {

using namespace plat;

// Each text has the form "short|long"; with nothing after the bar, ShortHint yields just the part
// before it.
const char* const SPrevYear = "Previous Year|";
const char* const SPrevMonth = "Previous Month|";
const char* const SNextMonth = "Next Month|";
const char* const SNextYear = "Next Year|";
const char* const SDateDlgTitle = "Select a Date";

namespace {

// The short hint of a "short|long" hint text.
std::string ShortHint(const std::string& Hint) { return Hint.substr(0, Hint.find('|')); }

// The time of day is cut off so that the result can be compared with encoded dates by plain
// equality.
TDateTime Today() { return std::trunc(plat::Date()); }

void DecodeDay(TDateTime Value, int& Y, int& M, int& D) {
    int h, mi, s, ms;
    DecodeDateTime(std::trunc(Value), Y, M, D, h, mi, s, ms);
}

// The navigation pictures: one or two triangles pointing left (Step -1) or right (Step 1).
std::unique_ptr<TBitmap> NavigationGlyph(int Step, int Count) {
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(pf24bit);
    b->SetSize(10, 7);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 10; ++x) SetBitmapPixel(*b, x, y, ColorToRGB(clFuchsia));
    // Each triangle is 4 columns wide. One starts at column 3 and covers 3 to 6 of the 10; two
    // start at 1 and cover 1 to 8, so either picture is centred.
    const int x0 = Count == 1 ? 3 : 1;
    for (int t = 0; t < Count; ++t)
        for (int col = 0; col < 4; ++col) {
            // Column col of the triangle covers rows 3 - col .. 3 + col.
            const int x = Step < 0 ? x0 + t * 4 + col : x0 + t * 4 + 3 - col;
            // Column 0 is the tip, a single pixel in row 3, and column 3 is the base, rows 0 to 6.
            // For Step 1 the columns are mirrored, so the tip lies on the right.
            for (int y = 3 - col; y <= 3 + col; ++y) SetBitmapPixel(*b, x, y, 0);
        }
    return b;
}

// Draws a one-pixel frame in two colours and returns the rectangle inside it, so that calls can be
// nested. The lines continue from the pen's last position, which makes their order matter: left
// and top first, then right and bottom.
TRect Frame(TPaintCanvas& C, TRect R, TColor TopLeft, TColor BottomRight) {
    C.Pen.Mode = pmCopy;
    C.Pen.Width = 1;
    C.Pen.Color = TopLeft;
    C.MoveTo(R.Left, R.Bottom - 1);
    C.LineTo(R.Left, R.Top);
    C.LineTo(R.Right - 1, R.Top);
    C.Pen.Color = BottomRight;
    C.LineTo(R.Right - 1, R.Bottom - 1);
    C.LineTo(R.Left - 1, R.Bottom - 1);
    return TRect{R.Left + 1, R.Top + 1, R.Right - 1, R.Bottom - 1};
}

// A bevel of any other kind draws nothing and gives R back unchanged, so it takes up no room.
TRect Bevel(TPaintCanvas& C, TRect R, TPanelBevel B) {
    if (B == bvRaised) return Frame(C, R, clBtnHighlight, clBtnShadow);
    if (B == bvLowered) return Frame(C, R, clBtnShadow, clBtnHighlight);
    return R;
}

// Builds one navigation button: Step gives the direction of the triangles and Count their number,
// two for a year and one for a month. The caller attaches OnClick.
TKvTimerSpeedButton* NewNavButton(TComponent* Owner, TWinControl* Parent, int Step, int Count, const char* Hint,
                                  int32_t X, int32_t Y, int32_t Size) {
    auto* b = new TKvTimerSpeedButton(Owner);
    b->SetParent(Parent);
    b->SetBounds(X, Y, Size, Size);
    b->SetGlyph(*NavigationGlyph(Step, Count));
    b->SetHint(ShortHint(Hint));
    return b;
}

}  // namespace

// --- small controls --------------------------------------------------------------------------

TKvTimerSpeedButton::TKvTimerSpeedButton(TComponent* AOwner) : TKvSpeedButton(AOwner) {
    SetStyle(bsWin31);
    SetAllowTimer(true);
}

TBevelPanel::TBevelPanel(TComponent* AOwner) : TCustomControl(AOwner) {}

void TBevelPanel::Paint() {
    TPaintCanvas& c = *Canvas();
    c.Brush.Style = bsSolid;
    c.Brush.Color = Color();
    c.FillRect(ClientRect());
    // The inner call draws the outer bevel and returns what is left, which is where the inner
    // bevel goes.
    Bevel(c, Bevel(c, ClientRect(), BevelOuter), BevelInner);
}

void TBevelPanel::DblClick() { TCustomControl::DblClick(); }

TTitleLabel::TTitleLabel(TComponent* AOwner) : TGraphicControl(AOwner) {}

void TTitleLabel::SetCaption(const std::string& Value) {
    TGraphicControl::SetCaption(Value);
    Invalidate();
}

void TTitleLabel::Paint() {
    TPaintCanvas& c = *Canvas();
    // Changes just the bold flag, so the rest of the font that the owning window put on this
    // canvas is kept.
    if (Bold)
        c.Font.Style.Include(fsBold);
    else
        c.Font.Style.Exclude(fsBold);
    c.Font.Color = FontColor;
    c.Brush.Style = bsClear;
    const TSize s = c.TextExtent(Caption());
    c.TextOut((Width() - s.cx) / 2, (Height() - s.cy) / 2, Caption());
    c.Brush.Style = bsSolid;
}

// --- calendar --------------------------------------------------------------------------------

TKvCalendar::TKvCalendar(TComponent* AOwner) : TCustomControl(AOwner) {
    SetTabStop(true);
    SetColor(clWindow);
    // Rebuild decodes FDate, so the date has to be set first.
    FDate = Today();
    SetBounds(Left(), Top(), 192, 115);
    Rebuild();
}

int32_t TKvCalendar::Day() const {
    int y, m, d;
    DecodeDay(FDate, y, m, d);
    return d;
}
int32_t TKvCalendar::Month() const {
    int y, m, d;
    DecodeDay(FDate, y, m, d);
    return m;
}
int32_t TKvCalendar::Year() const {
    int y, m, d;
    DecodeDay(FDate, y, m, d);
    return y;
}

int32_t TKvCalendar::DaysThisMonth() const {
    int y, m, d;
    DecodeDay(FDate, y, m, d);
    return MonthDayCount(y, m);
}

// An unchanged date raises no OnChange, so callers that need their title refreshed in any case
// must do it themselves, as TPopupCalendar::SetValue and TSelectDateDlg::SetDialogDate do. Unlike
// ChangeDate, this leaves FUseCurrentDate alone.
void TKvCalendar::SetCalendarDate(TDateTime Value) {
    if (Value == FDate) return;
    FDate = Value;
    Rebuild();
    DateChanged();
}

void TKvCalendar::DateChanged() {
    if (OnChange) OnChange(this);
}

// Replaces one part of the date: Index 1 is the year, 2 the month, anything else the day. Values
// below 1, months above 12, days past the month's end and unchanged values are ignored without
// OnChange. A successful change drops the time of day and ends the use of the current date.
void TKvCalendar::ChangeDate(int32_t Index, int32_t Value) {
    if (Value < 1) return;
    int y, m, d;
    DecodeDay(FDate, y, m, d);
    switch (Index) {
        case 1:
            if (Value == y) return;
            // The day is not adjusted here, so 29 February combined with a non-leap year fails the
            // check below and throws. PrevYear and NextYear move to the 28th beforehand.
            y = Value;
            break;
        case 2:
            if (Value > 12 || Value == m) return;
            m = Value;
            // Pulls the day back to the end of a shorter month: 31 January 2024 becomes 29
            // February when the month is set to 2.
            if (d > MonthDayCount(y, m)) d = MonthDayCount(y, m);
            break;
        default:
            if (Value > MonthDayCount(y, m) || Value == d) return;
            d = Value;
            break;
    }
    if (!DatePartsValid(y, m, d)) throw EConvertError("Invalid argument to date encode");
    FDate = EncodeDateTime(y, m, d, 0, 0, 0, 0);
    FUseCurrentDate = false;
    Rebuild();
    DateChanged();
}

// Step is -1 or 1. It goes one day over the edge of the current month, which also carries the
// year, and then restores the day as far as the new month allows. From 31 March 2023 with -1, 1
// March less a day is 28 February, and min(31, 28) gives the 28th. From December, the 31st plus
// one lands in January of the next year.
void TKvCalendar::ShiftMonth(int32_t Step) {
    int y, m, d;
    DecodeDay(FDate, y, m, d);
    const int keep = d;
    TDateTime edge = EncodeDateTime(y, m, Step < 0 ? 1 : MonthDayCount(y, m), 0, 0, 0, 0) + Step;
    DecodeDay(edge, y, m, d);
    SetCalendarDate(EncodeDateTime(y, m, std::min(keep, MonthDayCount(y, m)), 0, 0, 0, 0));
}

void TKvCalendar::PrevYear() {
    // The years on both sides of a leap year have no 29 February, so the day is lowered first.
    if (Month() == 2 && Day() == 29 && YearIsLeap(Year())) SetDay(28);
    SetYear(Year() - 1);
}

void TKvCalendar::NextYear() {
    if (Month() == 2 && Day() == 29 && YearIsLeap(Year())) SetDay(28);
    SetYear(Year() + 1);
}

void TKvCalendar::SetStartOfWeek(TDayOfWeekName Value) {
    if (Value == FStartOfWeek) return;
    // A different first weekday moves every day to another column, so the offset and the
    // highlighted cell must be worked out again, not just repainted.
    FStartOfWeek = Value;
    Rebuild();
}

void TKvCalendar::SetWeekends(TDaysOfWeek Value) {
    if (Value == FWeekends) return;
    FWeekends = Value;
    Rebuild();
}

void TKvCalendar::SetWeekendColor(TColor Value) {
    if (Value == FWeekendColor) return;
    FWeekendColor = Value;
    Invalidate();
}

// Switching it on jumps to today without raising OnChange; switching it off keeps the date.
void TKvCalendar::SetUseCurrentDate(bool Value) {
    if (Value) {
        FDate = Today();
        Rebuild();
    }
    FUseCurrentDate = Value;
}

// Recomputes the grid position from FDate and must run after each change of the date or of the
// first weekday. FMonthOffset is the number the first cell below the header would hold, from 1
// down to -5.
void TKvCalendar::Rebuild() {
    FUpdating = true;
    int y, m, d;
    DecodeDay(FDate, y, m, d);
    const int first = DayOfWeek(EncodeDateTime(y, m, 1, 0, 0, 0, 0)) - 1;  // 0 Sunday
    // The added 7 keeps the result in 0 to 6 when the difference is negative. If the month begins
    // on a Wednesday (3) and FStartOfWeek is 1, column is 2 and the offset -1. Day 15 then gives
    // 16, which is column 2 and row 3.
    const int column = ((first - int(FStartOfWeek)) % 7 + 7) % 7;
    FMonthOffset = 1 - column;
    FCol = (d - FMonthOffset) % 7;
    FRow = (d - FMonthOffset) / 7 + 1;
    FUpdating = false;
    Invalidate();
}

// Row 0 holds the weekday names and rows 1 to 6 the days. An empty result means the cell shows no
// day, and the selection and drawing code rely on that. With an offset of -1, column 2 in row 3
// gives 2 - 1 + 14 = 15, the reverse of the sum in Rebuild.
std::string TKvCalendar::CellText(int32_t ACol, int32_t ARow) const {
    if (ACol < 0 || ACol > 6 || ARow < 0 || ARow > 6) return std::string();
    if (ARow == 0) return FormatSettings().ShortDayNames[size_t((int(FStartOfWeek) + ACol) % 7)];
    const int32_t n = ACol + FMonthOffset + 7 * (ARow - 1);
    return n >= 1 && n <= DaysThisMonth() ? std::to_string(n) : std::string();
}

// The header and the empty cells can never be selected, and a read-only calendar refuses the day
// cells too, except while FUpdating is set.
bool TKvCalendar::SelectCell(int32_t ACol, int32_t ARow) const {
    return (FUpdating || !FReadOnly) && ARow > 0 && !CellText(ACol, ARow).empty();
}

// Leaves out the 6 one-pixel gaps between 7 cells before dividing: 192 wide with vertical lines
// gives 186 / 7 = 26. Rows have the gap whether or not lines are shown. The minimum of 1 keeps the
// divisors in MouseToCell from being zero.
void TKvCalendar::Sized() {
    FColWidth = std::max((Width() - (FVertLines ? 6 : 0)) / 7, 1);
    FRowHeight = std::max((Height() - 6) / 7, 1);
}

// The steps must match those in MouseToCell. With cells 26 wide and vertical lines, column 2
// covers x from 54 up to 80.
TRect TKvCalendar::CellRect(int32_t ACol, int32_t ARow) const {
    const int32_t x = ACol * (FColWidth + (FVertLines ? 1 : 0)), y = ARow * (FRowHeight + 1);
    return TRect{x, y, x + FColWidth, y + FRowHeight};
}

// A point on a gap counts as the cell to its left or above it. The outputs are set even when the
// result is false, so they may be used only after true.
bool TKvCalendar::MouseToCell(int32_t X, int32_t Y, int32_t& ACol, int32_t& ARow) const {
    ACol = X / (FColWidth + (FVertLines ? 1 : 0));
    ARow = Y / (FRowHeight + 1);
    // The signs are tested on X and Y because integer division rounds towards zero: -3 / 27 is 0
    // and would pass for the first column.
    return X >= 0 && Y >= 0 && ACol < 7 && ARow < 7;
}

// The highlighted cell comes first, so a selected weekend day does not keep the weekend colour.
// Weekday names in the header take that colour too.
TColor TKvCalendar::CellFontColor(int32_t ACol, int32_t ARow) const {
    if (ACol == FCol && ARow == FRow) return clHighlightText;
    const auto weekday = static_cast<TDayOfWeekName>((int(FStartOfWeek) + ACol) % 7);
    return FWeekends.Contains(weekday) ? FWeekendColor : clWindowText;
}

void TKvCalendar::DrawCell(TPaintCanvas& Canvas, int32_t ACol, int32_t ARow, const TRect& R, bool Selected) {
    Canvas.Brush.Style = bsSolid;
    Canvas.Brush.Color = ARow == 0 ? clBtnFace : Selected ? clHighlight : Color();
    Canvas.FillRect(R);
    Canvas.Font.Color = CellFontColor(ACol, ARow);
    const std::string text = CellText(ACol, ARow);
    const TSize s = Canvas.TextExtent(text);
    // The clear brush keeps the text from painting its own background over the cell.
    Canvas.Brush.Style = bsClear;
    Canvas.TextRect(R, R.Left + (RectWidth(R) - s.cx) / 2, R.Top + (RectHeight(R) - s.cy) / 2, text);
    Canvas.Brush.Style = bsSolid;
}

void TKvCalendar::Paint() {
    TPaintCanvas& c = *Canvas();
    c.Brush.Style = bsSolid;
    // The cells do not cover the gaps between them, so this background is what appears as grid
    // lines; filled with the calendar's own colour, the lines vanish.
    c.Brush.Color = FHorzLines ? clBtnFace : Color();
    c.FillRect(ClientRect());
    for (int32_t r = 0; r < 7; ++r)
        for (int32_t col = 0; col < 7; ++col) DrawCell(c, col, r, CellRect(col, r), col == FCol && r == FRow);
    if (FBorder) {
        c.Brush.Color = clWindowFrame;
        c.FrameRect(ClientRect());
    }
}

void TKvCalendar::WndProc(TMessage& Message) {
    TCustomControl::WndProc(Message);
    // The cell sizes are refreshed after the inherited handling of the size message.
    if (Message.Msg == WM_SIZE) Sized();
}

void TKvCalendar::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
    if (Button == mbLeft && CanFocus() && !Focused()) SetFocus();
    TCustomControl::MouseDown(Button, Shift, X, Y);
    // The grid's own move to the pressed cell: the day is taken at once.
    int32_t c, r;
    // Outside the grid nothing moves; on the header or an empty cell MoveTo refuses.
    if (Button == mbLeft && MouseToCell(X, Y, c, r)) MoveTo(c, r);
}

// Takes the day from the highlighted cell. The row check matters because std::stoi would throw on
// a weekday name, and the empty check because it would throw on an empty string.
void TKvCalendar::Click() {
    TCustomControl::Click();
    const std::string text = CellText(FCol, FRow);
    if (FRow > 0 && !text.empty()) SetDay(std::stoi(text));
}

// Moves the highlight and lets Click turn it into the date. A refused cell leaves both as they
// were.
void TKvCalendar::MoveTo(int32_t ACol, int32_t ARow) {
    if (!SelectCell(ACol, ARow)) return;
    FCol = ACol;
    FRow = ARow;
    Invalidate();
    Click();
}

void TKvCalendar::KeyDown(uint16_t& Key, TShiftState Shift) {
    TCustomControl::KeyDown(Key, Shift);
    // A handler run by the inherited call can swallow the key by setting it to 0. Combinations
    // with modifiers are not handled here.
    if (Key == 0 || !Shift.Empty()) return;
    switch (Key) {
        case VK_LEFT:
        // Left and Right change the date itself and so run on into the neighbouring month, whereas
        // Up and Down stop at the edge of the shown one.
        case VK_SUBTRACT: SetCalendarDate(FDate - 1); break;
        case VK_RIGHT:
        case VK_ADD: SetCalendarDate(FDate + 1); break;
        // The grid's own moves: a row up or down, when that cell shows a day.
        case VK_UP: MoveTo(FCol, FRow - 1); break;
        case VK_DOWN: MoveTo(FCol, FRow + 1); break;
        default: break;
    }
}

void TKvCalendar::KeyPress(char& Key) {
    TCustomControl::KeyPress(Key);
    if (Key == 'T' || Key == 't') SetCalendarDate(Today());
}

// The flat variant for the drop-down: no frame and no column gaps, on the button colour. It is not
// a tab stop; TPopupCalendar passes keys on to it.
TLocCalendar::TLocCalendar(TComponent* AOwner) : TKvCalendar(AOwner) {
    FBorder = false;
    FVertLines = false;
    FHorzLines = false;
    SetTabStop(false);
    SetColor(clBtnFace);
    SetUseCurrentDate(false);
}

void TLocCalendar::DrawCell(TPaintCanvas& Canvas, int32_t ACol, int32_t ARow, const TRect& R, bool Selected) {
    TKvCalendar::DrawCell(Canvas, ACol, ARow, R, Selected);
    if (ARow == 0) {
        Canvas.Pen.Color = clBtnShadow;
        // R.Bottom is the one-pixel gap below the header row, so the line crosses no cell.
        Canvas.MoveTo(R.Left, R.Bottom);
        Canvas.LineTo(R.Right, R.Bottom);
    }
    const std::string text = CellText(ACol, ARow);
    if (ARow > 0 && !text.empty()) {
        int y, m, d;
        DecodeDay(CalendarDate(), y, m, d);
        // Marks today with a sunken frame, whichever day is selected. Both sides are whole days,
        // so the equality is exact.
        if (EncodeDateTime(y, m, std::stoi(text), 0, 0, 0, 0) == Today()) Frame(Canvas, R, clBtnShadow, clBtnHighlight);
    }
}

// --- drop-down calendar ----------------------------------------------------------------------

TPopupCalendar::TPopupCalendar(TComponent* AOwner, TWinControl* AEditor) : TPopupWindow(AOwner, AEditor) {
    SetBounds(0, 0, 187, 124);
    SetColor(clBtnFace);
    auto* client = new TBevelPanel(this);
    client->SetParent(this);
    client->SetColor(Color());
    client->SetAlign(alClient);
    auto* top = new TBevelPanel(this);
    top->SetParent(client);
    top->SetBounds(0, 0, client->Width(), 18);
    top->SetColor(Color());
    top->SetAlign(alTop);
    // Read after the panel has been aligned, because the right-hand buttons and the title are
    // placed from this width.
    const int32_t w = top->Width();
    // Neighbouring buttons overlap by one pixel, so their edges share a line: the first spans -1
    // to 13 and the second begins at 12. The outer ones reach one pixel past the panel's sides.
    FButtons[0] = NewNavButton(this, top, -1, 2, SPrevYear, -1, -1, 14);
    FButtons[1] = NewNavButton(this, top, -1, 1, SPrevMonth, 12, -1, 14);
    FButtons[2] = NewNavButton(this, top, 1, 1, SNextMonth, w - 26, -1, 14);
    FButtons[3] = NewNavButton(this, top, 1, 2, SNextYear, w - 13, -1, 14);
    FTitleLabel = new TTitleLabel(this);
    FTitleLabel->SetParent(top);
    FTitleLabel->SetBounds(29, 2, w - 58, 14);
    // FCalendar is created below; the handler reads it only when it runs, so the order does no
    // harm.
    FTitleLabel->OnDblClick = [this](TObject*) { FCalendar->SetCalendarDate(Today()); };
    FCalendar = new TLocCalendar(this);
    FCalendar->SetParent(client);
    FCalendar->SetAlign(alClient);
    FCalendar->OnChange = [this](TObject*) { UpdateTitle(); };
    FCalendar->OnMouseUp = [this](TObject*, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
        int32_t c, r;
        // A plain left click on a day closes the window and accepts. The day itself was already
        // taken when the button went down, in TKvCalendar::MouseDown.
        if (Button == mbLeft && !Shift.Contains(ssShift) && !Shift.Contains(ssCtrl) && !Shift.Contains(ssAlt) &&
            FCalendar->MouseToCell(X, Y, c, r) && r > 0 && !FCalendar->CellText(c, r).empty())
            CloseUp(true);
    };
    FButtons[0]->OnClick = [this](TObject*) { FCalendar->PrevYear(); };
    FButtons[1]->OnClick = [this](TObject*) { FCalendar->PrevMonth(); };
    FButtons[2]->OnClick = [this](TObject*) { FCalendar->NextMonth(); };
    FButtons[3]->OnClick = [this](TObject*) { FCalendar->NextYear(); };
    UseMessageFont(FFont);
    FCalendar->Canvas()->Font = FFont;
    FTitleLabel->Canvas()->Font = FFont;
    // The calendar was given its date before OnChange was attached, so the title needs this first
    // update.
    UpdateTitle();
}

void TPopupCalendar::UpdateTitle() { FTitleLabel->SetCaption(FormatDateTime("MMMM, YYYY", FCalendar->CalendarDate())); }

TPopupValue TPopupCalendar::GetValue() { return FCalendar->CalendarDate(); }

// Falls back to today for an invalid date, for text that does not parse and for a value of any
// other type.
void TPopupCalendar::SetValue(const TPopupValue& Value) {
    TDateTime d = Today();
    if (const auto* date = std::get_if<TDateTime>(&Value)) {
        if (DateValueValid(*date)) d = std::trunc(*date);
    } else if (const auto* s = std::get_if<std::string>(&Value)) {
        // An unfilled date mask contains just separators and spaces. Removing them leaves an empty
        // string, which is treated as no date and not parsed.
        const std::string bare = Trim(ReplaceAll(*s, std::string(1, FormatSettings().DateSeparator), ""));
        TDateTime parsed;
        if (!bare.empty() && TryDateFromFormattedText("", *s, parsed) && parsed != EmptyDate) d = parsed;
    }
    FCalendar->SetCalendarDate(d);
    // Needed because SetCalendarDate raises no OnChange when the date is the same.
    UpdateTitle();
}

// Page Up and Page Down step by month, or by year with Ctrl. Other keys are handed to the calendar
// directly, so they work without it having the focus.
void TPopupCalendar::KeyDown(uint16_t& Key, TShiftState Shift) {
    if (Key == VK_PRIOR) {
        if (Shift.Contains(ssCtrl))
            FCalendar->PrevYear();
        else
            FCalendar->PrevMonth();
    } else if (Key == VK_NEXT) {
        if (Shift.Contains(ssCtrl))
            FCalendar->NextYear();
        else
            FCalendar->NextMonth();
    } else {
        FCalendar->KeyDown(Key, Shift);
    }
}

void TPopupCalendar::KeyPress(char& Key) { FCalendar->KeyPress(Key); }

void UseMessageFont(TFont& Font) {
    // The fixed font below applies only when the system's message font cannot be obtained.
    if (GetMessageFont(Font)) return;
    Font.Name = "MS Sans Serif";
    Font.SetSize(8);
    Font.Style = TFontStyles();
    Font.Color = clWindowText;
}

// The popup is owned by the editor it drops from. Its layout is written for 96 pixels per inch, so
// at 120 everything is scaled by 120/96.
TPopupWindow* NewPopupCalendar(TWinControl* AEditor) {
    auto* popup = new TPopupCalendar(AEditor, AEditor);
    if (Screen().PixelsPerInch() != 96) ScaleBy(*popup, Screen().PixelsPerInch(), 96);
    return popup;
}

void ConfigurePopupCalendar(TPopupWindow* Popup, TDayOfWeekName StartOfWeek, TDaysOfWeek Weekends, TColor WeekendColor,
                            const std::vector<std::string>& Hints, bool FourDigitYear) {
    auto* p = dynamic_cast<TPopupCalendar*>(Popup);
    // A popup of another class is left untouched.
    if (!p) return;
    p->FourDigitYear = FourDigitYear;
    p->Calendar()->SetStartOfWeek(StartOfWeek);
    p->Calendar()->SetWeekendColor(WeekendColor);
    p->Calendar()->SetWeekends(Weekends);
    // Hints go by position: previous year, previous month, next month, next year. An empty one
    // keeps the button's default, and entries after the fourth are ignored.
    for (size_t i = 0; i < Hints.size() && i < 4; ++i)
        if (!Hints[i].empty()) p->Button(int32_t(i))->SetHint(Hints[i]);
}

// --- date dialog -----------------------------------------------------------------------------

TSelectDateDlg::TSelectDateDlg(TComponent* AOwner) : TForm(AOwner) {
    SetCaption(SDateDlgTitle);
    // Of the 154 pixels in height, 22 go to the title panel and 21 to the buttons, which leaves
    // 111 for the calendar.
    SetBounds(0, 0, 222, 154);
    // A tool window of fixed size with only the system menu (no minimise or maximise).
    SetBorderStyle(bsToolWindow);
    SetColor(clBtnFace);
    UseMessageFont(FFont);

    FTopPanel = new TBevelPanel(this);
    FTopPanel->SetParent(this);
    FTopPanel->SetBounds(0, 0, 222, 22);
    FTopPanel->BevelInner = bvLowered;
    FTopPanel->SetAlign(alTop);
    FTopPanel->OnDblClick = [this](TObject* S) { TopPanelDblClick(S); };
    FTitleLabel = new TTitleLabel(this);
    FTitleLabel->SetParent(FTopPanel);
    FTitleLabel->SetBounds(35, 4, 152, 14);
    FTitleLabel->Bold = true;
    FTitleLabel->FontColor = clBlue;
    FTitleLabel->OnDblClick = [this](TObject* S) { TopPanelDblClick(S); };
    // The layout is symmetric: 3 pixels are free at both ends, the buttons of a pair overlap by
    // one pixel, and the title fills 35 to 187 between them.
    FButtons[0] = NewNavButton(this, FTopPanel, -1, 2, SPrevYear, 3, 3, 16);
    FButtons[1] = NewNavButton(this, FTopPanel, -1, 1, SPrevMonth, 18, 3, 16);
    FButtons[2] = NewNavButton(this, FTopPanel, 1, 1, SNextMonth, 188, 3, 16);
    FButtons[3] = NewNavButton(this, FTopPanel, 1, 2, SNextYear, 203, 3, 16);
    FButtons[0]->OnClick = [this](TObject* S) { PrevYearBtnClick(S); };
    FButtons[1]->OnClick = [this](TObject* S) { PrevMonthBtnClick(S); };
    FButtons[2]->OnClick = [this](TObject* S) { NextMonthBtnClick(S); };
    FButtons[3]->OnClick = [this](TObject* S) { NextYearBtnClick(S); };

    auto* bottom = new TBevelPanel(this);
    bottom->SetParent(this);
    bottom->SetBounds(0, 133, 222, 21);
    bottom->SetAlign(alBottom);
    FOkButton = new TButton(this);
    FOkButton->SetParent(bottom);
    FOkButton->SetBounds(0, 0, 112, 21);
    FOkButton->SetCaption("OK");
    FOkButton->SetDefault(true);
    FOkButton->OnClick = [this](TObject*) { SetModalResult(mrOk); };
    FCancelButton = new TButton(this);
    FCancelButton->SetParent(bottom);
    FCancelButton->SetBounds(111, 0, 111, 21);
    FCancelButton->SetCaption("Cancel");
    FCancelButton->OnClick = [this](TObject*) { SetModalResult(mrCancel); };

    auto* client = new TBevelPanel(this);
    client->SetParent(this);
    client->BevelInner = bvLowered;
    client->SetAlign(alClient);
    FCalendar = new TKvCalendar(this);
    FCalendar->SetParent(client);
    FCalendar->SetColor(clWhite);
    // The inset of 2 leaves the panel's lowered bevel visible. The size is taken from the panel
    // after its alignment.
    FCalendar->SetBounds(2, 2, client->Width() - 4, client->Height() - 4);
    FCalendar->SetUseCurrentDate(false);
    FCalendar->OnChange = [this](TObject* S) { CalendarChange(S); };
    FCalendar->OnDblClick = [this](TObject* S) { CalendarDblClick(S); };
    // The form sees the keys before the calendar does.
    FCalendar->OnKeyDown = [this](TObject* S, uint16_t& Key, TShiftState Shift) { FormKeyDown(S, Key, Shift); };
    OnKeyDown = [this](TObject* S, uint16_t& Key, TShiftState Shift) { FormKeyDown(S, Key, Shift); };
    FCalendar->SetCalendarDate(Today());
    FCalendar->Canvas()->Font = FFont;
    FTitleLabel->Canvas()->Font = FFont;
    // Sets the title directly, because setting today's date on a calendar that already shows it
    // raises no OnChange.
    CalendarChange(this);
}

// An empty or invalid date opens the dialog on today. The time of day is cut off, so the dialog
// works with whole days.
void TSelectDateDlg::SetDialogDate(TDateTime Date) {
    if (Date == EmptyDate || !DateValueValid(Date)) Date = Today();
    FCalendar->SetCalendarDate(std::trunc(Date));
    CalendarChange(this);
}

void TSelectDateDlg::SetVisible(bool Value) {
    TForm::SetVisible(Value);
    // Done after the inherited call, since a control in a hidden form cannot take the focus. The
    // arrow keys then work as soon as the dialog opens.
    if (Value && FCalendar && FCalendar->CanFocus()) FCalendar->SetFocus();
}

void TSelectDateDlg::PrevMonthBtnClick(TObject*) { FCalendar->PrevMonth(); }
void TSelectDateDlg::NextMonthBtnClick(TObject*) { FCalendar->NextMonth(); }
void TSelectDateDlg::PrevYearBtnClick(TObject*) { FCalendar->PrevYear(); }
void TSelectDateDlg::NextYearBtnClick(TObject*) { FCalendar->NextYear(); }

void TSelectDateDlg::CalendarChange(TObject*) {
    FTitleLabel->SetCaption(FormatDateTime("MMMM, YYYY", FCalendar->CalendarDate()));
}

// The press has already made the day current, so closing with mrOk is enough.
void TSelectDateDlg::CalendarDblClick(TObject*) { SetModalResult(mrOk); }

void TSelectDateDlg::TopPanelDblClick(TObject*) { FCalendar->SetCalendarDate(Today()); }

void TSelectDateDlg::FormKeyDown(TObject*, uint16_t& Key, TShiftState Shift) {
    switch (Key) {
        case VK_PRIOR:
        case VK_NEXT:
            if (Key == VK_PRIOR) {
                if (Shift.Contains(ssCtrl))
                    FCalendar->PrevYear();
                else
                    FCalendar->PrevMonth();
            } else {
                if (Shift.Contains(ssCtrl))
                    FCalendar->NextYear();
                else
                    FCalendar->NextMonth();
            }
            // Redraws the title at once instead of waiting for the next paint message, so it keeps
            // pace while the key is held down.
            FTitleLabel->Repaint();
            break;
        case VK_ESCAPE: SetModalResult(mrCancel); break;
        case VK_TAB:
            // Tab steps through the months here: Shift alone goes back, any other combination
            // forward.
            if (Shift == TShiftState{ssShift})
                FCalendar->PrevMonth();
            else
                FCalendar->NextMonth();
            break;
        case VK_RETURN: SetModalResult(mrOk); break;
        default: break;
    }
}

// Shows the dialog modally and returns true on OK. Date is both the starting day and the result;
// on cancel it keeps its old value, and on OK it receives the chosen day.
bool PickDateInDialog(TDateTime& Date, const std::string& Caption, TDayOfWeekName StartOfWeek,
                      const std::vector<std::string>& Hints, TColor WeekendColor, TDaysOfWeek Weekends) {
    // The dialog is destroyed when this function returns, so the date must be read from its
    // calendar before that.
    auto dlg = std::make_unique<TSelectDateDlg>(Application);
    if (!Caption.empty()) dlg->SetCaption(Caption);
    if (Screen().PixelsPerInch() != 96) ScaleBy(*dlg, Screen().PixelsPerInch(), 96);
    dlg->SetDialogDate(Date);
    dlg->Calendar()->SetStartOfWeek(StartOfWeek);
    dlg->Calendar()->SetWeekends(Weekends);
    dlg->Calendar()->SetWeekendColor(WeekendColor);
    int32_t next = 0;
    for (const std::string& hint : Hints)
        if (!hint.empty() && next < 4) dlg->Button(next++)->SetHint(hint);
    // Centres the dialog on the screen. This has to follow the scaling, which changes the width
    // and height used here.
    dlg->SetBounds((Screen().Width() - dlg->Width()) / 2, (Screen().Height() - dlg->Height()) / 2, dlg->Width(),
                   dlg->Height());
    const bool ok = dlg->ShowModal() == mrOk;
    if (ok) Date = dlg->Calendar()->CalendarDate();
    return ok;
}

}  // namespace velbrin
