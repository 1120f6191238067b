// Push buttons and labels. A button runs OnClick when pressed with the mouse or, with the focus,
// the space bar. A bitmap button of kind bkOK shows the toolkit's OK picture and, unless another
// caption is given, the caption "OK"; it is the default button and ends a modal form with mrOk.
// A label shows a line of text and runs OnClick when clicked. A speed button is a small tool
// button with a picture; in a group (GroupIndex above 0) it stays down when clicked and lets the
// other buttons of its group on the same parent up.
#pragma once

#include <string>

#include "platform/ui/controls.h"

class QLabel;
class QPushButton;
class QToolButton;

namespace plat {

class TButton : public TWinControl {
public:
    explicit TButton(TComponent* AOwner);
    ~TButton() override;
    void SetCaption(const std::string& Value) override;
    void SetEnabled(bool Value) override;
    // The button pressed by Enter in its window wherever the focus is (except on another push
    // button, which Enter presses instead); it keeps its default frame while the focus moves.
    void SetDefault(bool Value);
    bool Default() const { return FDefault; }
    // Clicking sets the result on the button's form (a modal form then ends) before OnClick.
    int32_t ModalResult() const { return FModalResult; }
    void SetModalResult(int32_t Value) { FModalResult = Value; }
    void Click() override;
    void WndProc(TMessage& Message) override;

protected:
    QPushButton* FButton = nullptr;
    int32_t FModalResult = 0;
    bool FDefault = false;

private:
    friend QPushButton* PushButtonOf(TButton& Button);
};

enum TBitBtnKind { bkCustom, bkOK };

class TBitBtn : public TButton {
public:
    explicit TBitBtn(TComponent* AOwner);
    TBitBtnKind Kind() const { return FKind; }
    void SetKind(TBitBtnKind Value);

private:
    TBitBtnKind FKind = bkCustom;
};

class TLabel : public TWinControl {
public:
    explicit TLabel(TComponent* AOwner);
    ~TLabel() override;
    void SetCaption(const std::string& Value) override;
    void SetBold(bool Value);
    void SetUnderline(bool Value);
    void SetFontColor(TColor Value);
    // Word wrap: the caption breaks into lines at spaces (a word wider than the label wherever it
    // must) instead of being cut at the right edge. Off at the start.
    void SetWordWrap(bool Value);
    // The height the caption needs at the given width (with word wrap, all its lines, at most
    // MaxLines of them).
    int32_t TextHeight(int32_t AWidth) const;
    // With word wrap, at most Value lines show (0: no limit): the text beyond them is cut, the
    // last line shown ends with an ellipsis, and the whole caption is the label's hint.
    void SetMaxLines(int32_t Value);
    // The caption does not show whole at the label's width (MaxLines).
    bool TextCut() const;
    void WndProc(TMessage& Message) override;

private:
    void ShowWholeTextAsHint();
    friend QLabel* LabelOf(TLabel& Label);
    QLabel* FLabel = nullptr;
};

// The pictures a speed button can show, from the desktop's style.
enum TSpeedButtonGlyph : uint8_t { sgNone, sgPreview, sgPlay };

class TSpeedButton : public TWinControl {
public:
    explicit TSpeedButton(TComponent* AOwner);
    ~TSpeedButton() override;
    void SetGlyph(TSpeedButtonGlyph Value);
    void SetFlat(bool Value);
    // The button's text, shown where it has no glyph.
    void SetCaption(const std::string& Value) override;
    // 0: a plain button; above 0: a button that stays down, one down at a time in its group.
    int32_t GroupIndex() const { return FGroupIndex; }
    void SetGroupIndex(int32_t Value);
    // A grouped button that is down goes up again when clicked.
    void SetAllowAllUp(bool Value) { FAllowAllUp = Value; }
    bool Down() const;
    void SetDown(bool Value);  // raises nothing
    void SetHint(const std::string& Value);
    void SetEnabled(bool Value) override;
    void Click() override;
    void WndProc(TMessage& Message) override;

private:
    QToolButton* FButton = nullptr;
    int32_t FGroupIndex = 0;
    bool FAllowAllUp = false;
    void Pressed();
};

}  // namespace plat
