#include "platform/ui/extctrls.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <algorithm>

#include "platform/ui/qtinternal.h"
#include "platform/ui/stdctrlsqt.h"

namespace plat {

// --- TPanel

TPanel::TPanel(TComponent* AOwner) : TCustomControl(AOwner) { SetBounds(0, 0, 185, 41); }

void TPanel::SetBevelOuter(TBevelCut Value) {
    FBevelOuter = Value;
    Realign();
    Invalidate();
}

void TPanel::SetBorderWidth(int32_t Value) {
    FBorderWidth = std::max(Value, 0);
    Realign();
    Invalidate();
}

TRect TPanel::AlignRect() const {
    const int32_t inset = FBorderWidth + (FBevelOuter != bvNone ? 1 : 0);
    TRect r = ClientRect();
    r.Left += inset;
    r.Top += inset;
    r.Right = std::max(r.Left, r.Right - inset);
    r.Bottom = std::max(r.Top, r.Bottom - inset);
    return r;
}

void TPanel::SetCaption(const std::string& Value) {
    TWinControl::SetCaption(Value);
    Invalidate();
}

void TPanel::Paint() {
    TPaintCanvas& c = *Canvas();
    const int32_t w = ClientWidth(), h = ClientHeight();
    if (FBevelOuter != bvNone && w > 0 && h > 0) {
        const TColor light = FBevelOuter == bvRaised ? clBtnHighlight : clBtnShadow;
        const TColor dark = FBevelOuter == bvRaised ? clBtnShadow : clBtnHighlight;
        c.Pen.Color = light;
        c.MoveTo(0, h - 1);
        c.LineTo(0, 0);
        c.LineTo(w - 1, 0);
        c.Pen.Color = dark;
        c.LineTo(w - 1, h - 1);
        c.LineTo(-1, h - 1);
    }
    if (!Caption().empty()) {
        const TSize s = c.TextExtent(Caption());
        c.Brush.Style = bsClear;
        c.TextOut((w - s.cx) / 2, (h - s.cy) / 2, Caption());
        c.Brush.Style = bsSolid;
    }
}

// --- TGroupBox

QGroupBox* GroupBoxOf(TGroupBox& Box) { return Box.FBox; }

TGroupBox::TGroupBox(TComponent* AOwner) : TWinControl(AOwner) {
    FBox = new QGroupBox(BridgeOf(*this));
    FBox->setAttribute(Qt::WA_TransparentForMouseEvents);
    FBox->setGeometry(0, 0, ClientWidth(), ClientHeight());
    FBox->show();
    SetBounds(0, 0, 185, 105);
}

TGroupBox::~TGroupBox() { delete FBox; }

void TGroupBox::WndProc(TMessage& Message) {
    if (Message.Msg == WM_SIZE && FBox) FBox->setGeometry(0, 0, ClientWidth(), ClientHeight());
    TWinControl::WndProc(Message);
}

void TGroupBox::SetCaption(const std::string& Value) {
    TWinControl::SetCaption(Value);
    FBox->setTitle(QString::fromStdString(Value));
    Realign();
}

TRect TGroupBox::AlignRect() const {
    // The frame's contents rectangle as the style draws it.
    QStyleOptionGroupBox opt;
    opt.initFrom(FBox);
    opt.rect = QRect(0, 0, ClientWidth(), ClientHeight());
    opt.text = FBox->title();
    opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    opt.lineWidth = 1;
    const QRect frame = FBox->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxContents, FBox);
    if (!frame.isValid()) return ClientRect();
    return TRect{frame.left(), frame.top(), frame.right() + 1, frame.bottom() + 1};
}

// --- TStatusBar

struct TStatusBar::TQt {
    QLabel* Simple = nullptr;
    std::vector<QLabel*> Labels;
};

void TStatusPanel::SetText(const std::string& Value) {
    FText = Value;
    FBar.Layout();
}

void TStatusPanel::SetWidth(int32_t Value) {
    FWidth = std::max(Value, 0);
    FBar.Layout();
}

TStatusBar::TStatusBar(TComponent* AOwner) : TWinControl(AOwner), FQt(std::make_unique<TQt>()) {
    FQt->Simple = new QLabel(BridgeOf(*this));
    FQt->Simple->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    FQt->Simple->hide();
    SetBounds(0, 0, 185, 19);
    SetAlign(alBottom);
}

TStatusBar::~TStatusBar() {
    for (QLabel* l : FQt->Labels) delete l;
    delete FQt->Simple;
}

TStatusPanel* TStatusBar::AddPanel() {
    FPanels.push_back(std::unique_ptr<TStatusPanel>(new TStatusPanel(*this)));
    auto* l = new QLabel(BridgeOf(*this));
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    FQt->Labels.push_back(l);
    Layout();
    return FPanels.back().get();
}

TStatusPanel* TStatusBar::Panels(int32_t Index) const {
    if (Index < 0 || Index >= PanelCount()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    return FPanels[static_cast<size_t>(Index)].get();
}

void TStatusBar::ClearPanels() {
    for (QLabel* l : FQt->Labels) delete l;
    FQt->Labels.clear();
    FPanels.clear();
    Layout();
}

void TStatusBar::SetSimplePanel(bool Value) {
    FSimplePanel = Value;
    Layout();
}

void TStatusBar::SetSimpleText(const std::string& Value) {
    FSimpleText = Value;
    Layout();
}

void TStatusBar::Layout() {
    const int w = ClientWidth(), h = ClientHeight();
    FQt->Simple->setText(QString::fromStdString(FSimpleText));
    FQt->Simple->setGeometry(0, 0, w, h);
    FQt->Simple->setVisible(FSimplePanel);
    int x = 0;
    for (size_t i = 0; i < FPanels.size(); ++i) {
        QLabel* l = FQt->Labels[i];
        const bool last = i + 1 == FPanels.size();
        const int pw = last ? std::max(w - x, 0) : std::min(FPanels[i]->Width(), std::max(w - x, 0));
        l->setText(QString::fromStdString(FPanels[i]->Text()));
        l->setGeometry(x, 0, pw, h);
        l->setVisible(!FSimplePanel);
        x += pw;
    }
}

std::string TStatusBar::TextAt(int32_t X) const {
    if (FSimplePanel) return FQt->Simple->text().toStdString();
    for (QLabel* l : FQt->Labels)
        if (X >= l->x() && X < l->x() + l->width()) return l->text().toStdString();
    return {};
}

void TStatusBar::WndProc(TMessage& Message) {
    if (Message.Msg == WM_SIZE && FQt) Layout();
    TWinControl::WndProc(Message);
}

}  // namespace plat
