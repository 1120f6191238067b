// A one-line text edit with an optional edit mask, drawn on a windowed control of its own.
//
// Mask syntax: the mask, then ";" and the literal-saving flag, then ";" and the blank character
// ("!99/99/9999;1; "). In the mask "9" is an optional digit, "0" a required digit, "#" a digit or
// sign, "L"/"l" a letter, "A"/"a" a letter or digit, "C"/"c" any character, "/" the locale's date
// separator, ":" its time separator, "\" makes the next character literal, "!" (kept leading
// blanks), ">" and "<" are flags; everything else is a literal. Without a mask the edit takes
// any text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/clipboard.h"
#include "platform/ui/controls.h"

namespace velbrin {

// The clipboard format of plain text.
using plat::CF_TEXT;

class TCustomMaskEdit : public plat::TCustomControl {
public:
    explicit TCustomMaskEdit(plat::TComponent* AOwner);

    // The text as stored: with a mask that saves literals, the literals and blanks included;
    // with one that does not, only the characters typed.
    std::string Text() const;
    // Fits the text into the mask (character by character into the free positions).
    void SetText(const std::string& Value);
    // The text as shown.
    const std::string& EditText() const { return FEditText; }
    const std::string& EditMask() const { return FMask; }
    void SetEditMask(const std::string& Value);
    char BlankChar() const { return FBlank; }

    // The platform edit's own read-only state.
    bool EditReadOnly() const { return FEditReadOnly; }
    void SetEditReadOnly(bool Value) { FEditReadOnly = Value; }
    bool Modified() const { return FModified; }
    void SetModified(bool Value) { FModified = Value; }
    bool AutoSelect() const { return FAutoSelect; }
    void SetAutoSelect(bool Value) { FAutoSelect = Value; }

    int32_t SelStart() const { return FSelStart; }
    int32_t SelLength() const { return FSelLength; }
    void SetSel(int32_t Start, int32_t Length);
    void SelectAll() { SetSel(0, static_cast<int32_t>(FEditText.size())); }
    bool CaretVisible() const { return FCaretVisible; }
    void ShowCaret() {
        FCaretVisible = true;
        Invalidate();
    }
    void HideCaret() {
        FCaretVisible = false;
        Invalidate();
    }
    // Text is drawn left of this client x (the rest belongs to child controls).
    void SetTextRight(int32_t Value) {
        FTextRight = Value;
        Invalidate();
    }
    // Where the text lies in that room: 0 left, 1 right, 2 centred.
    void SetTextAlignment(uint8_t Value) {
        FTextAlign = Value;
        Invalidate();
    }

    virtual bool CanModify() const { return !FEditReadOnly; }
    virtual void CutToClipboard();
    virtual void CopyToClipboard();
    virtual void PasteFromClipboard();

    plat::TNotifyEvent OnChange;

    void Paint() override;
    void KeyDown(uint16_t& Key, plat::TShiftState Shift) override;
    void KeyPress(char& Key) override;
    void MouseDown(plat::TMouseButton Button, plat::TShiftState Shift, int32_t X, int32_t Y) override;

protected:
    // Raises OnChange; called after every change of the text.
    virtual void Change();
    bool IsMaskSlot(size_t Index) const;
    bool SaveLiterals() const { return FSaveLiterals; }

private:
    struct TSlot {
        char Kind;     // mask character, or 0 for a literal
        char Literal;  // the literal shown
    };
    void Changed();
    void TypeChar(char C);
    void ClearSelection();
    bool Accepts(char Kind, char C) const;
    size_t NextSlot(size_t From) const;

    std::string FMask;
    std::vector<TSlot> FSlots;  // empty without a mask
    bool FSaveLiterals = true;
    char FBlank = ' ';
    std::string FEditText;
    bool FEditReadOnly = false;
    bool FModified = false;
    bool FAutoSelect = true;
    bool FCaretVisible = false;
    int32_t FSelStart = 0, FSelLength = 0;
    int32_t FTextRight = -1;
    uint8_t FTextAlign = 0;
    int32_t TextLeft();
};

}  // namespace velbrin
