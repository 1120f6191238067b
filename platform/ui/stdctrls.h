// Text controls: a one-line edit and a combo box. OnChange runs when the user changes the text
// or chooses an item, and when the program sets the edit's text; a program's choice of a combo
// item (SetItemIndex) raises nothing.
#pragma once

#include <string>

#include "platform/gdi/graphics.h"
#include "platform/ui/controls.h"

class QComboBox;
class QLineEdit;

namespace plat {

class TEdit : public TWinControl {
public:
    explicit TEdit(TComponent* AOwner);
    ~TEdit() override;
    virtual std::string Text() const;
    virtual void SetText(const std::string& Value);
    // A read-only edit shows and selects its text, and takes no typing.
    bool ReadOnly() const;
    void SetReadOnly(bool Value);
    void SetEnabled(bool Value) override;
    // Whole numbers from Min to Max only: typing refuses other characters and numbers with more
    // digits than the range holds; a number out of the range is brought into it when the edit
    // loses the keyboard or takes Enter. An empty text stays empty (its owner reads its default).
    void SetNumberRange(int32_t Min, int32_t Max);
    // Decimal numbers of no sign only: typing refuses anything but digits and one decimal point
    // ("." or ","), at most IntegerDigits digits before it and Decimals after it. An empty text
    // stays empty (its owner reads its default); a text set by the program is kept as it is.
    void SetDecimalNumbers(int32_t IntegerDigits, int32_t Decimals);
    // The font of the text; its colour is the text's colour.
    const TFont& Font() const { return FFont; }
    void SetFont(const TFont& Value);
    // The colour behind the text (also the control's Color).
    void SetTextBackground(TColor Value);
    // A sunken frame round the text (the start) or none.
    bool Frame() const;
    void SetFrame(bool Value);
    // Undoes the user's last change (a run of typing, a deletion, a paste); nothing when there
    // is none. Setting the text forgets the changes made before.
    bool CanUndo() const;
    void Undo();
    TNotifyEvent OnChange;
    void WndProc(TMessage& Message) override;

protected:
    QLineEdit* FEdit = nullptr;
    bool FQuiet = false;  // changes made in steps report once, by Changed
    void Changed();

private:
    friend QLineEdit* LineEditOf(TEdit& Edit);
    std::string FShown;  // the text last reported
    TFont FFont;
};

// csDropDown: an edit with a list of items; csDropDownList: only the items can be chosen.
enum TComboBoxStyle : uint8_t { csDropDown, csDropDownList };

class TComboBox : public TWinControl {
public:
    explicit TComboBox(TComponent* AOwner);
    ~TComboBox() override;

    TComboBoxStyle Style() const { return FStyle; }
    void SetStyle(TComboBoxStyle Value);  // the items, choice and text stay when they can

    int32_t AddItem(const std::string& Text);
    void ClearItems();
    int32_t Count() const;
    std::string Items(int32_t Index) const;  // raises EListError out of range
    // The first item with this text, -1 for none.
    int32_t IndexOf(const std::string& Text) const;

    int32_t ItemIndex() const;
    void SetItemIndex(int32_t Index);  // -1 (or out of range) chooses none
    // The edit's text, or the chosen item's text for a drop-down list. Setting it on a drop-down
    // list chooses the item with that text (none when there is none).
    std::string Text() const;
    void SetText(const std::string& Value);

    void SetEnabled(bool Value) override;
    TNotifyEvent OnChange;
    void WndProc(TMessage& Message) override;

private:
    friend QComboBox* ComboOf(TComboBox& Combo);
    void Connect();
    TComboBoxStyle FStyle = csDropDown;
    QComboBox* FCombo = nullptr;
};

}  // namespace plat
