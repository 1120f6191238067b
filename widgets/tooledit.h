// The combo edit (a masked edit with a button at its right edge and an optional drop-down
// window), its button, the drop-down window base, and the date edit whose button opens a
// calendar: a drop-down calendar or the modal date dialog.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/ui/popupwindow.h"
#include "widgets/dateutil.h"
#include "widgets/kvctrls.h"
#include "widgets/maskedit.h"

namespace velbrin {

// A value passed between an edit and its drop-down: nothing, a text or a date.
using TPopupValue = std::variant<std::monostate, std::string, TDateTime>;

class TCustomComboEdit;

// The button of a combo edit.
class TEditButton : public TKvSpeedButton {
public:
    TEditButton(plat::TComponent* AOwner, TCustomComboEdit* AEdit);
    // Set by the press that closed the drop-down, so that its click does not open it again.
    bool NoAction = false;
    void Paint() override;
    void MouseDown(plat::TMouseButton Button, plat::TShiftState Shift, int32_t X, int32_t Y) override;
    void Click() override;

private:
    TCustomComboEdit* FEdit;
};

// A drop-down window: shown below its editor without taking the activation.
class TPopupWindow : public plat::TPopupControl {
public:
    TPopupWindow(plat::TComponent* AOwner, plat::TWinControl* AEditor);
    plat::TWinControl* Editor() const { return FEditor; }
    // Installed by the owning edit: called with the accept flag when the window closes up.
    std::function<void(TPopupWindow* Sender, bool Accept)> OnCloseUp;

    virtual TPopupValue GetValue() = 0;
    virtual void SetValue(const TPopupValue& Value) = 0;
    virtual void CloseUp(bool Accept);
    virtual std::string GetPopupText() { return std::string(); }

    // A left release inside closes it up, accepting.
    void MouseUp(plat::TMouseButton Button, plat::TShiftState Shift, int32_t X, int32_t Y) override;

private:
    plat::TWinControl* FEditor;
};

enum TPopupAlign : uint8_t { epaRight, epaLeft };
enum TGlyphKind : uint8_t { gkCustom, gkDefault, gkDropDown, gkEllipsis };

// Shortcut bits of ClickKey above the virtual-key code.
constexpr uint16_t scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000;

class TCustomComboEdit : public TCustomMaskEdit {
public:
    explicit TCustomComboEdit(plat::TComponent* AOwner);
    ~TCustomComboEdit() override;

    TEditButton* Button() const { return FButton; }
    plat::TWinControl* ButtonContainer() const { return FBtnControl; }
    int32_t ButtonWidth() const { return FButton->Width(); }
    void SetButtonWidth(int32_t Value);
    const std::string& ButtonHint() const { return FButton->Hint(); }
    void SetButtonHint(const std::string& Value) { FButton->SetHint(Value); }
    const plat::TBitmap& Glyph() const { return FButton->Glyph(); }
    // Makes the glyph kind gkCustom.
    void SetGlyph(const plat::TBitmap& Value);
    TKvNumGlyphs NumGlyphs() const { return FButton->NumGlyphs(); }
    void SetNumGlyphs(TKvNumGlyphs Value);
    TGlyphKind GlyphKind() const { return FGlyphKind; }
    void SetGlyphKind(TGlyphKind Value);
    uint16_t ClickKey() const { return FClickKey; }
    void SetClickKey(uint16_t Value) { FClickKey = Value; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value);
    bool DirectInput() const { return FDirectInput; }
    void SetDirectInput(bool Value);
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment Value);
    TPopupAlign PopupAlign() const { return FPopupAlign; }
    void SetPopupAlign(TPopupAlign Value) { FPopupAlign = Value; }
    bool PopupVisible() const { return FPopupVisible; }
    TPopupWindow* Popup() const { return FPopup; }
    plat::TNotifyEvent OnButtonClick;

    // Runs the button's action unless ReadOnly.
    void PressButton() { TryButtonClick(this); }
    void TryButtonClick(plat::TObject* Sender);
    // Closes an open drop-down, taking its value when Accept.
    void ClosePopup(bool Accept);
    // The least height that shows the text.
    int32_t SmallestHeight();

    bool CanModify() const override;
    void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
    void SetEnabled(bool Value) override;
    void KeyDown(uint16_t& Key, plat::TShiftState Shift) override;
    void MouseDown(plat::TMouseButton Button, plat::TShiftState Shift, int32_t X, int32_t Y) override;
    void DoEnter() override;
    void DoExit() override;

protected:
    // The glyph of gkDefault (none here); Owned true when the caller frees it.
    virtual const plat::TBitmap* DefaultGlyph(bool& Owned);
    virtual void OpenPopup(bool DisableEdit);
    virtual void PlacePopup(plat::TPoint P);
    virtual void RemovePopup();
    virtual bool PopupAccepted(TPopupValue& Value);
    virtual void TakePopupValue(const TPopupValue& Value);
    virtual void GivePopupValue(const TPopupValue& Value);
    virtual TPopupValue FetchPopupValue();
    virtual void PopupTextChanged() {}
    virtual void HandleButton();
    void Change() override;
    void RefreshGlyph();
    void PlaceButton();
    void SetPopup(TPopupWindow* Value);  // owned by the edit
    uint8_t FDefNumGlyphs = 1;

private:
    void LimitTextRect();
    TEditButton* FButton = nullptr;
    plat::TWinControl* FBtnControl = nullptr;
    uint16_t FClickKey = scAlt | plat::VK_DOWN;
    bool FReadOnly = false;
    bool FDirectInput = true;
    bool FPopupVisible = false;
    TAlignment FAlignment = taLeftJustify;
    TPopupAlign FPopupAlign = epaRight;
    TGlyphKind FGlyphKind = gkCustom;
    TPopupWindow* FPopup = nullptr;
};

enum TCalendarStyle : uint8_t { csPopup, csDialog };
enum TYearDigits : uint8_t { dyDefault, dyFour, dyTwo };
// ADate may be changed by the handler; Action false refuses the date.
using TExecDateDialog = std::function<void(plat::TObject* Sender, TDateTime& ADate, bool& Action)>;

class TCustomDateEdit : public TCustomComboEdit {
public:
    explicit TCustomDateEdit(plat::TComponent* AOwner);
    ~TCustomDateEdit() override;

    TDateTime GetDate();
    // Invalid dates and EmptyDate become today (DefaultToday) or EmptyDate (an empty text).
    void SetDate(TDateTime Value);
    virtual void ApplyDate(TDateTime Value);
    virtual void RefreshFormat();
    // The text read strictly: EConvertError for a text that is not a date.
    void ValidateText();
    const std::string& DisplayFormat() const { return FDateFormat; }

    const std::string& DialogTitle() const { return FDialogTitle; }
    void SetDialogTitle(const std::string& Value) { FDialogTitle = Value; }
    TExecDateDialog OnAcceptDate;
    bool DefaultToday() const { return FDefaultToday; }
    void SetDefaultToday(bool Value) { FDefaultToday = Value; }
    bool CheckOnExit() const { return FCheckOnExit; }
    void SetCheckOnExit(bool Value) { FCheckOnExit = Value; }
    char BlanksChar() const { return FBlanksChar; }
    void SetBlanksChar(char Value);
    const std::vector<std::string>& CalendarHints() const { return FCalendarHints; }
    void SetCalendarHints(const std::vector<std::string>& Value);  // the first 4 lines
    TDayOfWeekName StartOfWeek() const { return FStartOfWeek; }
    void SetStartOfWeek(TDayOfWeekName Value);
    TDaysOfWeek Weekends() const { return FWeekends; }
    void SetWeekends(TDaysOfWeek Value);
    plat::TColor WeekendColor() const { return FWeekendColor; }
    void SetWeekendColor(plat::TColor Value);
    TYearDigits YearDigits() const { return FYearDigits; }
    void SetYearDigits(TYearDigits Value);
    plat::TColor PopupColor() const;
    void SetPopupColor(plat::TColor Value);
    TCalendarStyle CalendarStyle() const { return Popup() ? csPopup : csDialog; }
    void SetCalendarStyle(TCalendarStyle Value);

    void KeyDown(uint16_t& Key, plat::TShiftState Shift) override;
    void KeyPress(char& Key) override;
    void DoExit() override;

protected:
    const plat::TBitmap* DefaultGlyph(bool& Owned) override;
    bool PopupAccepted(TPopupValue& Value) override;
    void TakePopupValue(const TPopupValue& Value) override;
    void GivePopupValue(const TPopupValue& Value) override;
    void HandleButton() override;
    void Change() override;
    bool UsesFourDigitYear() const;
    void SyncPopup();
    TDateTime Today() const;

private:
    std::string FDialogTitle;
    bool FDefaultToday = false;
    plat::TColor FPopupColor = plat::clBtnFace;
    bool FCheckOnExit = false;
    char FBlanksChar = ' ';
    std::vector<std::string> FCalendarHints;
    TDayOfWeekName FStartOfWeek = Mon;
    TDaysOfWeek FWeekends{Sun};
    plat::TColor FWeekendColor = plat::clRed;
    TYearDigits FYearDigits = dyDefault;
    std::string FDateFormat;
    bool FFormatting = false;
};

class TDateEdit : public TCustomDateEdit {
public:
    explicit TDateEdit(plat::TComponent* AOwner);
};

}  // namespace velbrin
