// Push buttons and labels. A button runs OnClick when pressed with the mouse or, with the focus,
// the space bar. A bitmap button of kind bkOK shows the toolkit's OK picture and, unless another
// caption is given, the caption "OK"; it is the default button and ends a modal form with mrOk.
// A label shows a line of text and runs OnClick when clicked.
#pragma once

#include <string>

#include "platform/ui/controls.h"

class QLabel;
class QPushButton;

namespace plat {

class TButton : public TWinControl {
public:
    explicit TButton(TComponent* AOwner);
    ~TButton() override;
    void SetCaption(const std::string& Value) override;
    void SetEnabled(bool Value) override;
    // The button pressed by Enter in its window.
    void SetDefault(bool Value);
    bool Default() const;
    // Clicking sets the result on the button's form (a modal form then ends) before OnClick.
    int32_t ModalResult() const { return FModalResult; }
    void SetModalResult(int32_t Value) { FModalResult = Value; }
    void Click() override;
    void WndProc(TMessage& Message) override;

protected:
    QPushButton* FButton = nullptr;
    int32_t FModalResult = 0;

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
    void WndProc(TMessage& Message) override;

private:
    friend QLabel* LabelOf(TLabel& Label);
    QLabel* FLabel = nullptr;
};

}  // namespace plat
