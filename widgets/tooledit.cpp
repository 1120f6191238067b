/*
 * Implements an edit field with an embedded button and a drop-down window, and a date edit built
 * on it. A button click or shortcut key ends up in HandleButton, which toggles the popup:
 * OpenPopup hands the current text to it, and ClosePopup fetches the value back and, on
 * acceptance, writes it to the text. The date edit overrides the give, accept and take steps to
 * work with dates, or runs a modal dialog when its calendar style is csDialog. It takes its date
 * from the text each time, so the text and FDateFormat must change together. FPopupVisible and
 * FFormatting decide whether a text change is reported as Change, which makes the order in which
 * they are set important.
 */
#include "widgets/tooledit.h"

#include <algorithm>
#include <cmath>

#include "platform/rtl/sysutils.h"
#include "platform/ui/screen.h"
#include "widgets/pickdate.h"

namespace velbrin {

using namespace plat;

namespace {

std::unique_ptr<TBitmap> NewGlyphBitmap(int32_t W, int32_t H, TColor Background) {
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(pf24bit);
    b->SetSize(W, H);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) SetBitmapPixel(*b, x, y, ColorToRGB(Background));
    return b;
}

// The date edit's button picture: a small calendar page, normal and disabled.
const TBitmap& DateEditGlyph() {
    // Built on first use and then shared by the date edits, so callers must not free it.
    static std::unique_ptr<TBitmap> glyph;
    if (!glyph) {
        glyph = NewGlyphBitmap(30, 15, clFuchsia);
        for (int image = 0; image < 2; ++image) {
            // The two pictures lie side by side, 15 pixels each: the normal page starts at x = 1,
            // the disabled one at x = 16. Each page is 13 wide and covers rows 2 to 13.
            const int32_t x0 = image * 15 + 1;
            const uint32_t ink = image == 0 ? 0 : uint32_t(RGB(128, 128, 128));
            const uint32_t head = image == 0 ? uint32_t(RGB(0, 0, 128)) : uint32_t(RGB(160, 160, 160));
            for (int32_t y = 2; y < 14; ++y)
                for (int32_t x = x0; x < x0 + 13; ++x) {
                    const bool border = y == 2 || y == 13 || x == x0 || x == x0 + 12;
                    uint32_t c = border ? ink : uint32_t(0xFFFFFF);
                    if (y > 2 && y < 5 && !border) c = head;
                    // Day dots fall on the even rows 6, 8, 10 and 12, at offsets 2, 5, 8 and 11
                    // from the page's left edge.
                    if (y >= 6 && y < 13 && !border && (x - x0) % 3 == 2 && (y % 2 == 0)) c = ink;
                    SetBitmapPixel(*glyph, x, y, c);
                }
        }
    }
    return *glyph;
}

// Three 2 x 2 dots centred in a bitmap one pixel wide at least and 4 high.
std::unique_ptr<TBitmap> EllipsisGlyph(int32_t ButtonWidth) {
    const int32_t w = std::max(1, ButtonWidth - 6);
    auto b = NewGlyphBitmap(w, 4, clWhite);
    // The gap follows the room left beside the dots, between 1 and 3 pixels. For a button 21 wide,
    // w is 15, the gap 3 and the total 12, so the dots start at x = 1, 6 and 11.
    const int32_t gap = std::clamp((w - 6) / 2, 1, 3);
    const int32_t total = 6 + 2 * gap;
    int32_t x = (w - total) / 2;
    for (int dot = 0; dot < 3; ++dot, x += 2 + gap)
        for (int32_t dy = 1; dy < 3; ++dy)
            for (int32_t dx = 0; dx < 2; ++dx) SetBitmapPixel(*b, x + dx, dy, 0);
    return b;
}

// The combo-box arrow: a small triangle pointing down.
std::unique_ptr<TBitmap> DropDownGlyph() {
    auto b = NewGlyphBitmap(7, 4, clFuchsia);
    // Each row loses one pixel at both ends, giving 7, 5, 3 and 1 pixels.
    for (int32_t row = 0; row < 4; ++row)
        for (int32_t i = row; i < 7 - row; ++i) SetBitmapPixel(*b, i, row, 0);
    return b;
}

// Packs a key and its modifiers into one value, so that a key press can be compared with ClickKey
// in a single test.
uint16_t ShortCutOf(uint16_t Key, TShiftState Shift) {
    uint16_t s = Key;
    if (Shift.Contains(ssShift)) s |= scShift;
    if (Shift.Contains(ssCtrl)) s |= scCtrl;
    if (Shift.Contains(ssAlt)) s |= scAlt;
    return s;
}

}  // namespace

// --- button ----------------------------------------------------------------------------------

TEditButton::TEditButton(TComponent* AOwner, TCustomComboEdit* AEdit) : TKvSpeedButton(AOwner), FEdit(AEdit) {}

void TEditButton::Paint() {
    TKvSpeedButton::Paint();
    // The two lines along the left edge are left out while the button is pressed, so only the
    // inherited picture shows then.
    if (State() == bsDown || State() == bsExclusive) return;
    TPaintCanvas& c = *Canvas();
    c.Pen.Mode = pmCopy;
    c.Pen.Color = clBtnFace;
    c.MoveTo(0, 0);
    c.LineTo(0, Height());
    c.Pen.Color = clBtnHighlight;
    c.MoveTo(1, 0);
    c.LineTo(1, Height());
}

void TEditButton::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
    if (Button == mbLeft && FEdit) {
        // The popup's state is recorded before it is closed. The click that ends this same press
        // would otherwise find the popup hidden and open it again; NoAction makes Click swallow
        // that one click.
        NoAction = FEdit->PopupVisible();
        if (FEdit->PopupVisible())
            FEdit->ClosePopup(true);
        else if (FEdit->TabStop() && FEdit->CanFocus() && !FEdit->Focused())
            FEdit->SetFocus();
    }
    TKvSpeedButton::MouseDown(Button, Shift, X, Y);
}

void TEditButton::Click() {
    if (NoAction) {
        NoAction = false;
        return;
    }
    TKvSpeedButton::Click();
}

// --- drop-down window ------------------------------------------------------------------------

TPopupWindow::TPopupWindow(TComponent* AOwner, TWinControl* AEditor) : TPopupControl(AOwner), FEditor(AEditor) {}

// Only reports the request. The owning edit's handler, installed by SetPopup, does the actual
// closing through ClosePopup.
void TPopupWindow::CloseUp(bool Accept) {
    if (OnCloseUp) OnCloseUp(this, Accept);
}

void TPopupWindow::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
    TPopupControl::MouseUp(Button, Shift, X, Y);
    // Only a left release inside the window accepts; dragging out before letting go leaves the
    // popup open.
    if (Button == mbLeft && X >= 0 && Y >= 0 && X < Width() && Y < Height()) CloseUp(true);
}

// --- combo edit ------------------------------------------------------------------------------

TCustomComboEdit::TCustomComboEdit(TComponent* AOwner) : TCustomMaskEdit(AOwner) {
    FBtnControl = new TWinControl(this);
    FBtnControl->SetBounds(0, 0, 21, 17);
    FBtnControl->SetParent(this);
    FButton = new TEditButton(this, this);
    FButton->SetBounds(0, 0, 21, 17);
    FButton->SetParent(FBtnControl);
    FButton->OnClick = [this](TObject* Sender) { TryButtonClick(Sender); };
    // Comes last because the SetBounds override lays out the button as soon as FBtnControl is set,
    // and that needs FButton as well.
    SetBounds(Left(), Top(), Width(), 21);
}

// The handlers are detached first, so that neither the button nor the dying popup can call back
// into an edit that is being destroyed.
TCustomComboEdit::~TCustomComboEdit() {
    FButton->OnClick = nullptr;
    if (FPopup) {
        FPopup->OnCloseUp = nullptr;
        delete FPopup;
    }
}

// Takes ownership of Value and deletes the previous popup. The old one is closed without accepting
// while FPopup still points to it, since ClosePopup works on FPopup. Null is allowed and leaves
// the edit without a drop-down.
void TCustomComboEdit::SetPopup(TPopupWindow* Value) {
    if (FPopup == Value) return;
    if (FPopup) {
        ClosePopup(false);
        FPopup->OnCloseUp = nullptr;
        delete FPopup;
    }
    FPopup = Value;
    if (FPopup) FPopup->OnCloseUp = [this](TPopupWindow*, bool Accept) { ClosePopup(Accept); };
}

void TCustomComboEdit::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
    // FBtnControl is null until the constructor has made it; before that there is no button to
    // place and no minimum height to keep.
    if (FBtnControl) AHeight = std::max(AHeight, SmallestHeight());
    TCustomMaskEdit::SetBounds(ALeft, ATop, AWidth, AHeight);
    if (FBtnControl) PlaceButton();
}

int32_t TCustomComboEdit::SmallestHeight() {
    // The text height, four single borders and 1.
    return Canvas()->TextHeight("Wg") + 4 * GetSystemMetrics(SM_CYBORDER) + 1;
}

void TCustomComboEdit::PlaceButton() {
    // A single border without the 3D look.
    const int32_t bw = FButton->Width();
    // Keeps 2 pixels free at the right, top and bottom. An edit of 121 x 21 with a button 21 wide
    // puts it at x = 98, y = 2 with a height of 17.
    FBtnControl->SetBounds(Width() - bw - 2, 2, bw, std::max(Height() - 4, 0));
    FButton->SetBounds(0, 0, bw, FBtnControl->Height());
    LimitTextRect();
}

void TCustomComboEdit::LimitTextRect() { SetTextRight(ClientWidth() - FBtnControl->Width() - 2); }

void TCustomComboEdit::SetEnabled(bool Value) {
    TCustomMaskEdit::SetEnabled(Value);
    if (FButton) FButton->SetEnabled(Value);
}

void TCustomComboEdit::SetButtonWidth(int32_t Value) {
    if (Value == FButton->Width()) return;
    FBtnControl->SetVisible(Value > 1);
    if (Value >= ClientWidth()) return;  // the button would hide the text
    FBtnControl->SetWidth(Value);
    FButton->SetWidth(Value);
    // PlaceButton reads the width back from FButton, so the new width must be set before it. The
    // glyph is refreshed afterwards because the ellipsis picture is drawn to fit the button.
    PlaceButton();
    RefreshGlyph();
}

void TCustomComboEdit::SetGlyph(const TBitmap& Value) {
    FGlyphKind = gkCustom;
    FButton->SetGlyph(Value);
}

// The count is the caller's choice only for a custom glyph; the built-in pictures have a fixed
// number of images, which replaces Value.
void TCustomComboEdit::SetNumGlyphs(TKvNumGlyphs Value) {
    if (FGlyphKind == gkDropDown || FGlyphKind == gkEllipsis)
        Value = 1;
    else if (FGlyphKind == gkDefault)
        Value = FDefNumGlyphs;
    FButton->SetNumGlyphs(Value);
}

void TCustomComboEdit::SetGlyphKind(TGlyphKind Value) {
    if (Value == FGlyphKind) return;
    FGlyphKind = Value;
    RefreshGlyph();
    if (Value == gkDefault && !FButton->Glyph().Empty()) {
        // The width of one image plus 6: the date glyph of 30 pixels with 2 images gives 21. A
        // button that is already wider keeps its width.
        const int32_t w = FButton->Glyph().Width() / FButton->NumGlyphs() + 6;
        SetButtonWidth(std::max(w, FButton->Width()));
    } else if (Value == gkDropDown) {
        SetButtonWidth(GetSystemMetrics(SM_CXVSCROLL));
    }
}

void TCustomComboEdit::RefreshGlyph() {
    switch (FGlyphKind) {
        case gkDefault: {
            bool owned = false;
            const TBitmap* g = DefaultGlyph(owned);
            if (g) {
                FButton->SetGlyph(*g);
                FButton->SetNumGlyphs(FDefNumGlyphs);
                // A subclass sets Owned when it made the bitmap for this call; a shared bitmap
                // must come back with Owned false.
                if (owned) delete g;
            }
            break;
        }
        case gkDropDown:
            FButton->SetGlyph(*DropDownGlyph());
            FButton->SetNumGlyphs(1);
            break;
        case gkEllipsis:
            FButton->SetGlyph(*EllipsisGlyph(FButton->Width()));
            FButton->SetNumGlyphs(1);
            break;
        case gkCustom: break;
    }
}

const TBitmap* TCustomComboEdit::DefaultGlyph(bool& Owned) {
    Owned = false;
    return nullptr;
}

void TCustomComboEdit::SetAlignment(TAlignment Value) {
    FAlignment = Value;
    SetTextAlignment(Value == taRightJustify ? 1 : Value == taCenter ? 2 : 0);
}

void TCustomComboEdit::SetReadOnly(bool Value) {
    FReadOnly = Value;
    // Typing is blocked when either flag says so. ReadOnly also blocks the button and the popup,
    // while switching DirectInput off still lets the user pick a value there.
    SetEditReadOnly(FReadOnly || !FDirectInput);
}

void TCustomComboEdit::SetDirectInput(bool Value) {
    FDirectInput = Value;
    SetEditReadOnly(FReadOnly || !FDirectInput);
}

bool TCustomComboEdit::CanModify() const { return !FReadOnly && TCustomMaskEdit::CanModify(); }

void TCustomComboEdit::TryButtonClick(TObject*) {
    if (!FReadOnly) HandleButton();
}

// OnButtonClick runs before the popup is looked at, so the handler sees the state from before the
// toggle. Clicking with the popup open accepts its value.
void TCustomComboEdit::HandleButton() {
    if (OnButtonClick) OnButtonClick(this);
    if (FPopup) {
        if (FPopupVisible)
            ClosePopup(true);
        else
            OpenPopup(true);
    }
}

// Does nothing without a popup, when read-only or when already open. The popup gets its value
// before it is shown, and DisableEdit blocks typing until ClosePopup restores the read-only state.
void TCustomComboEdit::OpenPopup(bool DisableEdit) {
    if (!FPopup || FReadOnly || FPopupVisible) return;
    const TPoint p = ClientToScreen(TPoint{0, 0});
    const int32_t pw = FPopup->Width(), ph = FPopup->Height();
    int32_t y = p.Y + Height();
    // Goes above the edit when there is no room below. With the edit at y = 700, 21 high, a popup
    // of 180 and a screen of 768, the bottom would be at 901, so y becomes 520.
    if (y + ph > Screen().Height()) y = p.Y - ph;
    int32_t x;
    if (FPopupAlign == epaRight) {
        x = p.X + Width() - pw;
        if (x < 0) x = p.X;
    } else {
        x = p.X;
        if (x + pw > Screen().Width()) x = p.X + Width() - pw;
    }
    // Final clamp to the screen; a popup wider than the screen starts at 0.
    x = std::max(0, std::min(x, Screen().Width() - pw));
    const std::string text = Text();
    GivePopupValue(text.empty() ? TPopupValue() : TPopupValue(text));
    if (CanFocus()) SetFocus();
    PlacePopup(TPoint{x, y});
    FPopupVisible = true;
    if (DisableEdit) {
        SetEditReadOnly(true);
        HideCaret();
    }
}

void TCustomComboEdit::PlacePopup(TPoint P) { FPopup->ShowAt(P.X, P.Y); }

void TCustomComboEdit::RemovePopup() { FPopup->Hide(); }

// Closes the popup and, if Accept is set, offers its value to PopupAccepted, which may change or
// refuse it. A call while the popup is closed returns at once, so callers need not check.
void TCustomComboEdit::ClosePopup(bool Accept) {
    if (!FPopup || !FPopupVisible) return;
    SetMouseCapture(false);
    TPopupValue value = FetchPopupValue();
    RemovePopup();
    if (CanFocus()) SetFocus();
    ShowCaret();
    // Must be cleared before TakePopupValue, because Change sends text changes to PopupTextChanged
    // as long as the popup counts as visible.
    FPopupVisible = false;
    SetEditReadOnly(FReadOnly || !FDirectInput);
    Invalidate();
    if (Accept && PopupAccepted(value) && !FReadOnly) {
        TakePopupValue(value);
        if (Focused()) SelectAll();
    }
}

bool TCustomComboEdit::PopupAccepted(TPopupValue&) { return true; }

void TCustomComboEdit::TakePopupValue(const TPopupValue& Value) {
    if (const auto* s = std::get_if<std::string>(&Value)) SetText(*s);
}

void TCustomComboEdit::GivePopupValue(const TPopupValue& Value) { FPopup->SetValue(Value); }

TPopupValue TCustomComboEdit::FetchPopupValue() { return FPopup->GetValue(); }

// While the popup is open a text change is passed to PopupTextChanged instead of being reported as
// an ordinary change.
void TCustomComboEdit::Change() {
    if (FPopupVisible)
        PopupTextChanged();
    else
        TCustomMaskEdit::Change();
}

void TCustomComboEdit::KeyDown(uint16_t& Key, TShiftState Shift) {
    // Tested ahead of Enter and Escape, so a ClickKey set to one of those would win over closing
    // the popup.
    if (FButton->Width() > 0 && ShortCutOf(Key, Shift) == FClickKey) {
        TryButtonClick(this);
        Key = 0;
        return;
    }
    if (Key == VK_RETURN || Key == VK_ESCAPE) {
        if (FPopupVisible) {
            ClosePopup(Key == VK_RETURN);
            Key = 0;
            return;
        }
        // Remembered beforehand because the inherited handler receives Key by reference and may
        // alter it. Enter is consumed here even with no popup open; Escape is passed on as the
        // handler left it.
        const bool enter = Key == VK_RETURN;
        TCustomMaskEdit::KeyDown(Key, Shift);
        if (enter) Key = 0;
        return;
    }
    TCustomMaskEdit::KeyDown(Key, Shift);
}

void TCustomComboEdit::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
    if (Button == mbLeft && FPopup) {
        if (CanFocus() && !Focused()) SetFocus();
        // A click in the text discards the popup's value, whereas a click on the button accepts
        // it.
        if (FPopupVisible) ClosePopup(false);
    }
    TCustomMaskEdit::MouseDown(Button, Shift, X, Y);
}

void TCustomComboEdit::DoEnter() {
    if (AutoSelect() && FDirectInput) SelectAll();
    ShowCaret();
    TCustomMaskEdit::DoEnter();
}

void TCustomComboEdit::DoExit() {
    ClosePopup(false);
    HideCaret();
    TCustomMaskEdit::DoExit();
}

// --- date edit -------------------------------------------------------------------------------

TCustomDateEdit::TCustomDateEdit(TComponent* AOwner) : TCustomComboEdit(AOwner), FDialogTitle(SDateDlgTitle) {
    FDefNumGlyphs = 2;
    // Sets the format only; the edit mask is first applied by RefreshFormat, which TDateEdit's
    // constructor calls.
    FDateFormat = DefaultDateFormat(UsesFourDigitYear());
    SetPopup(NewPopupCalendar(this));
    Popup()->SetColor(FPopupColor);
    SetGlyphKind(gkDefault);
}

TCustomDateEdit::~TCustomDateEdit() = default;

TDateTime TCustomDateEdit::Today() const { return std::trunc(plat::Date()); }

bool TCustomDateEdit::UsesFourDigitYear() const {
    switch (FYearDigits) {
        case dyFour: return true;
        case dyTwo: return false;
        case dyDefault: break;
    }
    return YearHasFourDigits();
}

const TBitmap* TCustomDateEdit::DefaultGlyph(bool& Owned) {
    Owned = false;
    return &DateEditGlyph();
}

// Parses the text anew on each call. Empty or unreadable text gives today or EmptyDate, depending
// on FDefaultToday.
TDateTime TCustomDateEdit::GetDate() {
    const TDateTime def = FDefaultToday ? Today() : EmptyDate;
    return DateFromFormattedTextOr(FDateFormat, Text(), def);
}

// An invalid date or EmptyDate becomes today when FDefaultToday is set and otherwise clears the
// text. FFormatting holds back Change during the rewrite, and its former value is restored so that
// calls can nest.
void TCustomDateEdit::SetDate(TDateTime Value) {
    if (!DateValueValid(Value) || Value == EmptyDate) Value = FDefaultToday ? Today() : EmptyDate;
    const TDateTime old = GetDate();
    const bool formatting = FFormatting;
    FFormatting = true;
    SetText(Value != EmptyDate ? FormatDateTime(FDateFormat, Value) : std::string());
    FFormatting = formatting;
    // Compares dates, not texts: rewriting the same day in another layout does not count as a
    // modification.
    SetModified(GetDate() != old);
}

void TCustomDateEdit::ApplyDate(TDateTime Value) {
    SetDate(Value);
    if (DirectInput()) SelectAll();
}

void TCustomDateEdit::RefreshFormat() {
    // Read before FDateFormat changes, since the present text can only be parsed with the old
    // format. SetDate at the end writes the same date in the new one.
    const TDateTime date = GetDate();
    const std::string oldFormat = FDateFormat;
    FDateFormat = DefaultDateFormat(UsesFourDigitYear());
    const std::string mask = DefaultDateMask(FBlanksChar, UsesFourDigitYear());
    if (mask != EditMask() || oldFormat != FDateFormat) {
        const bool formatting = FFormatting;
        FFormatting = true;
        SetEditMask("");
        SetEditMask(mask);
        FFormatting = formatting;
    }
    SyncPopup();
    SetDate(date);
}

void TCustomDateEdit::ValidateText() {
    // A field holding nothing but spaces, blank characters and separators, such as an untouched
    // mask, counts as empty and passes.
    if (OnlyCharsOf(Text(), std::string(" ") + FBlanksChar + FormatSettings().DateSeparator)) return;
    FFormatting = true;
    try {
        const TDateTime d = DateFromFormattedText(FDateFormat, Text());
        SetDate(d);
    } catch (...) {
        FFormatting = false;
        // On a parsing error the focus returns to the field before the exception goes on to the
        // caller. FFormatting is reset first, or later edits would no longer raise Change.
        if (CanFocus()) SetFocus();
        throw;
    }
    FFormatting = false;
}

void TCustomDateEdit::Change() {
    if (!FFormatting) TCustomComboEdit::Change();
}

void TCustomDateEdit::SetBlanksChar(char Value) {
    // Control characters become a space. The cast keeps characters above 127 from turning negative
    // where char is signed and being replaced too.
    if (static_cast<unsigned char>(Value) < 32) Value = ' ';
    if (Value == FBlanksChar) return;
    FBlanksChar = Value;
    RefreshFormat();
}

void TCustomDateEdit::SetYearDigits(TYearDigits Value) {
    if (Value == FYearDigits) return;
    FYearDigits = Value;
    RefreshFormat();
}

void TCustomDateEdit::SetCalendarHints(const std::vector<std::string>& Value) {
    // Keeps at most four hints, one for each of the calendar's navigation buttons.
    FCalendarHints.assign(Value.begin(), Value.begin() + std::min<size_t>(Value.size(), 4));
    SyncPopup();
}

void TCustomDateEdit::SetStartOfWeek(TDayOfWeekName Value) {
    FStartOfWeek = Value;
    SyncPopup();
}

void TCustomDateEdit::SetWeekends(TDaysOfWeek Value) {
    FWeekends = Value;
    SyncPopup();
}

void TCustomDateEdit::SetWeekendColor(TColor Value) {
    FWeekendColor = Value;
    SyncPopup();
}

void TCustomDateEdit::SyncPopup() {
    // Without a popup the settings simply stay in the fields; HandleButton passes them to the
    // dialog when it opens.
    if (Popup())
        ConfigurePopupCalendar(Popup(), FStartOfWeek, FWeekends, FWeekendColor, FCalendarHints, UsesFourDigitYear());
}

TColor TCustomDateEdit::PopupColor() const { return Popup() ? Popup()->Color() : FPopupColor; }

void TCustomDateEdit::SetPopupColor(TColor Value) {
    if (Popup())
        Popup()->SetColor(Value);
    else
        FPopupColor = Value;
}

void TCustomDateEdit::SetCalendarStyle(TCalendarStyle Value) {
    if (Value == CalendarStyle()) return;
    if (Value == csDialog) {
        SetPopup(nullptr);
    } else {
        SetPopup(NewPopupCalendar(this));
        Popup()->SetColor(FPopupColor);
        SyncPopup();
    }
}

// Ignores the text passed in and parses the field itself, so that the calendar opens on a real
// date: today if the field is empty or unreadable.
void TCustomDateEdit::GivePopupValue(const TPopupValue&) {
    TDateTime d;
    if (!TryDateFromFormattedText(FDateFormat, Text(), d) || d == EmptyDate) d = Today();
    Popup()->SetValue(d);
}

bool TCustomDateEdit::PopupAccepted(TPopupValue& Value) {
    if (!OnAcceptDate) return true;
    TDateTime d = EmptyDate;
    if (const auto* date = std::get_if<TDateTime>(&Value)) {
        d = *date;
    } else if (const auto* s = std::get_if<std::string>(&Value)) {
        if (!s->empty() && !TryDateFromFormattedText(FDateFormat, *s, d)) d = FDefaultToday ? Today() : EmptyDate;
    }
    bool action = true;
    OnAcceptDate(this, d, action);
    // The date is stored back as d stands after the handler, so ClosePopup hands TakePopupValue a
    // date even if the popup supplied a string.
    if (action) Value = d;
    return action;
}

void TCustomDateEdit::TakePopupValue(const TPopupValue& Value) {
    TDateTime d = EmptyDate;
    if (const auto* date = std::get_if<TDateTime>(&Value))
        d = *date;
    else if (const auto* s = std::get_if<std::string>(&Value))
        d = DateFromFormattedTextOr(FDateFormat, *s, EmptyDate);
    SetDate(d);
    // SetDate suppresses Change while it writes, so it is raised here, once, and only if the date
    // really differs.
    if (Modified()) TCustomComboEdit::Change();
}

void TCustomDateEdit::HandleButton() {
    // The inherited step raises OnButtonClick and toggles the popup, if there is one. The dialog
    // below is the csDialog counterpart and asks OnAcceptDate in the same way before the date is
    // stored.
    TCustomComboEdit::HandleButton();
    if (CalendarStyle() != csDialog) return;
    TDateTime d = GetDate();
    const bool accepted = PickDateInDialog(d, FDialogTitle, FStartOfWeek, FCalendarHints, FWeekendColor, FWeekends);
    if (CanFocus()) SetFocus();
    if (!accepted) return;
    bool action = true;
    if (OnAcceptDate) OnAcceptDate(this, d, action);
    if (!action) return;
    SetDate(d);
    if (Focused() && DirectInput()) SelectAll();
}

void TCustomDateEdit::KeyDown(uint16_t& Key, TShiftState Shift) {
    const bool calendarKey = Key == VK_PRIOR || Key == VK_NEXT || Key == VK_LEFT || Key == VK_UP || Key == VK_RIGHT ||
                             Key == VK_DOWN || Key == VK_ADD || Key == VK_SUBTRACT;
    // ClickKey is left out, so that a shortcut built on an arrow key still reaches the code that
    // closes the popup instead of moving the calendar.
    if (PopupVisible() && calendarKey && ShortCutOf(Key, Shift) != ClickKey()) {
        Popup()->KeyDown(Key, Shift);
        Key = 0;
        return;
    }
    if (DirectInput() && Shift.Empty() && (Key == VK_ADD || Key == VK_SUBTRACT)) {
        TDateTime d = GetDate();
        // An empty field counts from today, so plus gives tomorrow and minus yesterday.
        if (d == EmptyDate) d = Today();
        ApplyDate(d + (Key == VK_ADD ? 1 : -1));
        Key = 0;
        return;
    }
    TCustomComboEdit::KeyDown(Key, Shift);
}

void TCustomDateEdit::KeyPress(char& Key) {
    const bool calendarChar = Key == '+' || Key == '-' || Key == 'T' || Key == 't';
    if (PopupVisible() && calendarChar) {
        Popup()->KeyPress(Key);
        Key = 0;
        return;
    }
    if (DirectInput() && calendarChar) {
        if (Key == 'T' || Key == 't') ApplyDate(Today());
        // Plus and minus are dropped here because KeyDown has already moved the date for the
        // keypad keys; the characters would otherwise be typed into the text.
        Key = 0;
        return;
    }
    TCustomComboEdit::KeyPress(Key);
}

void TCustomDateEdit::DoExit() {
    TCustomComboEdit::DoExit();
    // Runs after the inherited exit has closed the popup. Text that is not a date makes
    // ValidateText take the focus back and throw out of DoExit.
    if (FCheckOnExit) ValidateText();
}

TDateEdit::TDateEdit(TComponent* AOwner) : TCustomDateEdit(AOwner) { RefreshFormat(); }

}  // namespace velbrin
