#include "platform/ui/buttons.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTextLayout>
#include <QToolButton>
#include <algorithm>
#include <cmath>

#include "platform/ui/buttonsqt.h"
#include "platform/ui/forms.h"
#include "platform/ui/qtinternal.h"

namespace plat {

QPushButton* PushButtonOf(TButton& Button) { return Button.FButton; }
QLabel* LabelOf(TLabel& Label) { return Label.FLabel; }

namespace {

// The style's OK icon, looked up once per style: the lookup searches the desktop's icon theme and
// costs more than the rest of a form's making, and every form with an OK button asks for it. The
// copy goes with the style (the application object frees it).
const QIcon& OkIcon() {
    static QIcon icon;
    static const QStyle* lookedUpIn = nullptr;
    QStyle* style = QApplication::style();
    if (style != lookedUpIn) {
        icon = style->standardIcon(QStyle::SP_DialogOkButton);
        lookedUpIn = style;
        QObject::connect(style, &QObject::destroyed, [] {
            icon = QIcon();
            lookedUpIn = nullptr;
        });
    }
    return icon;
}

// A label whose wrapped lines break at spaces, and a word wider than the label wherever it must
// (the toolkit's own word wrap lets such a word run out of the label, cut). With a most of lines,
// the text beyond them is cut and the last line shown ends with an ellipsis.
class TWrappingLabel : public QLabel {
public:
    using QLabel::QLabel;

    int MaxLines = 0;  // 0: as many as the text needs

    int heightForWidth(int Width) const override {
        if (!wordWrap()) return QLabel::heightForWidth(Width);
        QTextLayout layout(text(), font());
        return static_cast<int>(std::ceil(LayOut(layout, Width, MaxLines)));
    }

    // The wrapped text needs more lines than it may show.
    bool Cut(int Width) const {
        if (!wordWrap() || MaxLines <= 0) return false;
        QTextLayout layout(text(), font());
        LayOut(layout, Width, MaxLines + 1);
        return layout.lineCount() > MaxLines;
    }

protected:
    void paintEvent(QPaintEvent* E) override {
        if (!wordWrap()) return QLabel::paintEvent(E);
        QTextLayout layout(text(), font());
        const bool cut = Cut(width());
        const qreal textHeight = LayOut(layout, width(), MaxLines);
        QPainter p(this);
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
        // Centred from top to bottom, as a label of one line.
        const QPointF origin(0, std::max<qreal>(0, (height() - textHeight) / 2));
        if (!cut) {
            layout.draw(&p, origin);
            return;
        }
        for (int i = 0; i + 1 < layout.lineCount(); ++i) layout.lineAt(i).draw(&p, origin);
        // The last line shown takes the rest of the text, elided at the right.
        const QTextLine last = layout.lineAt(layout.lineCount() - 1);
        const QString rest = text().mid(last.textStart()).simplified();
        const QFontMetricsF metrics(font());
        p.drawText(QPointF(origin.x(), origin.y() + last.y() + last.ascent()),
                   metrics.elidedText(rest, Qt::ElideRight, std::max(width(), 1)));
    }

private:
    // Breaks the text into lines of the width, at most Limit of them when Limit is above 0;
    // answers their height.
    static qreal LayOut(QTextLayout& Layout, int Width, int Limit) {
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        Layout.setTextOption(option);
        Layout.setCacheEnabled(true);
        qreal y = 0;
        Layout.beginLayout();
        for (QTextLine line = Layout.createLine(); line.isValid(); line = Layout.createLine()) {
            line.setLineWidth(std::max(Width, 1));
            line.setPosition(QPointF(0, y));
            y += line.height();
            if (Limit > 0 && Layout.lineCount() >= Limit) break;
        }
        Layout.endLayout();
        return y;
    }
};

}  // namespace

TButton::TButton(TComponent* AOwner) : TWinControl(AOwner) {
    SetTabStop(true);
    FButton = new QPushButton(BridgeOf(*this));
    // The button takes the focus itself: one Tab stop, which shows it.
    BridgeOf(*this)->setFocusProxy(FButton);
    QObject::connect(FButton, &QPushButton::clicked, FButton, [this] {
        if (FModalResult != mrNone)
            if (TForm* form = GetParentForm(this)) form->SetModalResult(FModalResult);
        TControl::Click();
    });
    FButton->setGeometry(0, 0, ClientWidth(), ClientHeight());
    FButton->show();
}

TButton::~TButton() { delete FButton; }

void TButton::WndProc(TMessage& Message) {
    TWinControl::WndProc(Message);
    if (Message.Msg == WM_SIZE && FButton) FButton->setGeometry(0, 0, ClientWidth(), ClientHeight());
}

void TButton::SetCaption(const std::string& Value) {
    TWinControl::SetCaption(Value);
    FButton->setText(QString::fromStdString(Value));
}

void TButton::SetEnabled(bool Value) {
    TWinControl::SetEnabled(Value);
    FButton->setEnabled(Value);
}

void TButton::SetDefault(bool Value) {
    FDefault = Value;
    // Outside a toolkit dialog an "auto default" button gives up being the default when the focus
    // leaves it, and the forms are no toolkit dialogs: the default stays put, and Enter on a
    // focused button reaches the form's own handling (TWidgetBridge::keyPressEvent).
    FButton->setAutoDefault(false);
    FButton->setDefault(Value);
}

// The program's click: the same as the user's press (nothing for a disabled button).
void TButton::Click() {
    if (FButton->isEnabled()) FButton->click();
}

TBitBtn::TBitBtn(TComponent* AOwner) : TButton(AOwner) {}

void TBitBtn::SetKind(TBitBtnKind Value) {
    FKind = Value;
    if (Value == bkOK) {
        FButton->setIcon(OkIcon());
        if (Caption().empty()) SetCaption("OK");
        SetDefault(true);
        FModalResult = mrOk;  // ends a modal form
    } else {
        FButton->setIcon(QIcon());
    }
}

TLabel::TLabel(TComponent* AOwner) : TWinControl(AOwner) {
    FLabel = new TWrappingLabel(BridgeOf(*this));
    // The text takes no mouse input: presses reach the control's window, whose click is OnClick.
    FLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    FLabel->setGeometry(0, 0, ClientWidth(), ClientHeight());
    FLabel->show();
}

TLabel::~TLabel() { delete FLabel; }

void TLabel::WndProc(TMessage& Message) {
    TWinControl::WndProc(Message);
    if (Message.Msg == WM_SIZE && FLabel) {
        FLabel->setGeometry(0, 0, ClientWidth(), ClientHeight());
        ShowWholeTextAsHint();
    }
}

void TLabel::SetCaption(const std::string& Value) {
    TWinControl::SetCaption(Value);
    FLabel->setText(QString::fromStdString(Value));
    ShowWholeTextAsHint();
}

void TLabel::SetMaxLines(int32_t Value) {
    static_cast<TWrappingLabel*>(FLabel)->MaxLines = std::max(Value, 0);
    FLabel->update();
    ShowWholeTextAsHint();
}

bool TLabel::TextCut() const { return static_cast<const TWrappingLabel*>(FLabel)->Cut(ClientWidth()); }

void TLabel::ShowWholeTextAsHint() {
    // The text takes no mouse input: the control's own window shows the hint.
    BridgeOf(*this)->setToolTip(TextCut() ? FLabel->text() : QString());
}

void TLabel::SetBold(bool Value) {
    QFont f = FLabel->font();
    f.setBold(Value);
    FLabel->setFont(f);
}

void TLabel::SetUnderline(bool Value) {
    QFont f = FLabel->font();
    f.setUnderline(Value);
    FLabel->setFont(f);
}

void TLabel::SetWordWrap(bool Value) { FLabel->setWordWrap(Value); }

int32_t TLabel::TextHeight(int32_t AWidth) const {
    if (FLabel->wordWrap()) return FLabel->heightForWidth(AWidth);
    return FLabel->sizeHint().height();
}

void TLabel::SetFontColor(TColor Value) {
    QPalette p = FLabel->palette();
    const uint32_t rgb = ColorToRGB(Value);  // system colours too
    p.setColor(QPalette::WindowText, QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb)));
    FLabel->setPalette(p);
}

}  // namespace plat

namespace plat {

TSpeedButton::TSpeedButton(TComponent* AOwner) : TWinControl(AOwner) {
    FButton = new QToolButton(BridgeOf(*this));
    // No Tab stop of its own: the control is one when made so (SetTabStop), and the focus it
    // then takes goes to the button, which shows it.
    FButton->setFocusPolicy(Qt::NoFocus);
    BridgeOf(*this)->setFocusProxy(FButton);
    QObject::connect(FButton, &QToolButton::clicked, FButton, [this] { Pressed(); });
    FButton->setGeometry(0, 0, ClientWidth(), ClientHeight());
    FButton->show();
    SetBounds(0, 0, 23, 22);
}

TSpeedButton::~TSpeedButton() { delete FButton; }

void TSpeedButton::WndProc(TMessage& Message) {
    TWinControl::WndProc(Message);
    if (Message.Msg == WM_SIZE && FButton) FButton->setGeometry(0, 0, ClientWidth(), ClientHeight());
}

void TSpeedButton::SetGlyph(TSpeedButtonGlyph Value) {
    QStyle* style = QApplication::style();
    switch (Value) {
        case sgPreview: FButton->setIcon(style->standardIcon(QStyle::SP_FileDialogContentsView)); break;
        case sgPlay: FButton->setIcon(style->standardIcon(QStyle::SP_MediaPlay)); break;
        case sgNone: FButton->setIcon(QIcon()); break;
    }
}

void TSpeedButton::SetFlat(bool Value) { FButton->setAutoRaise(Value); }

void TSpeedButton::SetCaption(const std::string& Value) {
    TWinControl::SetCaption(Value);
    FButton->setText(QString::fromStdString(Value));
}

void TSpeedButton::SetGroupIndex(int32_t Value) {
    FGroupIndex = Value;
    FButton->setCheckable(Value > 0);
}

bool TSpeedButton::Down() const { return FButton->isChecked(); }

void TSpeedButton::SetDown(bool Value) {
    if (FGroupIndex <= 0) return;
    const QSignalBlocker quiet(FButton);
    FButton->setChecked(Value);
    if (!Value || !Parent()) return;
    for (int32_t i = 0; i < Parent()->ControlCount(); ++i)
        if (auto* other = dynamic_cast<TSpeedButton*>(Parent()->Controls(i));
            other && other != this && other->FGroupIndex == FGroupIndex)
            other->SetDown(false);
}

void TSpeedButton::SetHint(const std::string& Value) { FButton->setToolTip(QString::fromStdString(Value)); }

void TSpeedButton::SetEnabled(bool Value) {
    TWinControl::SetEnabled(Value);
    FButton->setEnabled(Value);
}

// The toolkit has already toggled a checkable button: a down button of a group without
// AllowAllUp stays down.
void TSpeedButton::Pressed() {
    if (FGroupIndex > 0) {
        if (!FButton->isChecked() && !FAllowAllUp) {
            const QSignalBlocker quiet(FButton);
            FButton->setChecked(true);
        }
        SetDown(FButton->isChecked());
    }
    TControl::Click();
}

void TSpeedButton::Click() {
    if (FButton->isEnabled()) FButton->click();
}

}  // namespace plat
