/*
 * Two controls that each put a Qt widget inside the control's own bridge widget and let it do the
 * editing and painting. Text, choice, read-only state and frame live in the Qt widget, so the
 * getters read them back from there instead of keeping copies. The bridge passes its focus to the
 * inner widget, and WM_SIZE stretches that widget over the client area. User input comes back
 * through Qt signals that end in OnChange. The destructors release the inner widget first and then
 * delete it.
 */
#include "platform/ui/stdctrls.h"

#include <algorithm>
#include <cstdlib>

#include <QComboBox>
#include <QIntValidator>
#include <QLineEdit>
#include <QLocale>
#include <QPalette>
#include <QRegularExpressionValidator>

#include "platform/ui/qtinternal.h"
#include "platform/ui/stdctrlsqt.h"

namespace plat {

// The control keeps ownership: the pointer is good only as long as the control lives.
QLineEdit* LineEditOf(TEdit& Edit) { return Edit.FEdit; }
QComboBox* ComboOf(TComboBox& Combo) { return Combo.FCombo; }

// --- TEdit

TEdit::TEdit(TComponent* AOwner) : TWinControl(AOwner) {
    SetTabStop(true);
    FEdit = new QLineEdit(BridgeOf(*this));
    BridgeOf(*this)->setFocusProxy(FEdit);
    AdoptInnerWidget(*this, FEdit);
    // With FEdit as the context object, the connection ends with the widget, so the captured this
    // is not used after the control is gone.
    QObject::connect(FEdit, &QLineEdit::textChanged, FEdit, [this] {
        if (!FQuiet) Changed();
    });
    FEdit->show();
    SetBounds(0, 0, 121, 21);
}

// The toolkit also reports a key a mask refused: only a changed text is a change.
void TEdit::Changed() {
    std::string shown = FEdit->displayText().toStdString();
    if (shown == FShown) return;
    // Stored before the handler runs, so a handler that sets the text itself re-enters with the
    // new value as the base. If "ab" is turned into "AB" there, the inner call reports "AB" once,
    // and setting "AB" again stops at the comparison.
    FShown = std::move(shown);
    if (OnChange) OnChange(this);
}

TEdit::~TEdit() {
    // The release needs a live widget, so it comes before the delete.
    ReleaseInnerWidget(*this, FEdit);
    delete FEdit;
}

void TEdit::WndProc(TMessage& Message) {
    // FEdit is still null for a message that arrives before the constructor has made the widget.
    if (Message.Msg == WM_SIZE && FEdit) FEdit->setGeometry(0, 0, ClientWidth(), ClientHeight());
    TWinControl::WndProc(Message);
}

std::string TEdit::Text() const { return FEdit->text().toStdString(); }

void TEdit::SetText(const std::string& Value) { FEdit->setText(QString::fromStdString(Value)); }

bool TEdit::ReadOnly() const { return FEdit->isReadOnly(); }

void TEdit::SetReadOnly(bool Value) { FEdit->setReadOnly(Value); }

void TEdit::SetEnabled(bool Value) {
    TWinControl::SetEnabled(Value);
    FEdit->setEnabled(Value);
}

namespace {

// Qt's integer validator lets numbers beyond the range stand as "intermediate"; this one brings
// them into the range when the edit is left or confirmed.
class TRangeValidator : public QIntValidator {
public:
    // The C locale agrees with toLongLong and QString::number in fixup, which use it too.
    TRangeValidator(int Min, int Max, QObject* Parent) : QIntValidator(Min, Max, Parent) { setLocale(QLocale::c()); }
    void fixup(QString& Input) const override {
        bool ok = false;
        // Read as 64 bits so that a number too big for int is still clamped. With a range of 1 to
        // 50, "99" becomes "50" and "0" becomes "1"; an empty text or a lone "-" does not parse
        // and is left alone.
        const qlonglong v = Input.trimmed().toLongLong(&ok);
        if (ok) Input = QString::number(std::clamp<qlonglong>(v, bottom(), top()));
    }
};

}  // namespace

void TEdit::SetNumberRange(int32_t Min, int32_t Max) {
    const QValidator* old = FEdit->validator();
    // Bounds given in reverse are swapped. QLineEdit does not delete a validator it is given, so
    // the old one is deleted here, after its replacement is in place. An edit has one validator,
    // so this also ends a SetDecimalNumbers rule, and the other way round.
    FEdit->setValidator(new TRangeValidator(std::min(Min, Max), std::max(Min, Max), FEdit));
    delete old;
}

void TEdit::SetDecimalNumbers(int32_t IntegerDigits, int32_t Decimals) {
    const QValidator* old = FEdit->validator();
    // For 3 and 2 the pattern takes "123.45", ".5" and "12," but refuses "1234" and "-1". A
    // trailing point is accepted even with no decimals, so whoever reads the text must cope with
    // it.
    const QString pattern =
        QStringLiteral("\\d{0,%1}([.,]\\d{0,%2})?").arg(std::max(IntegerDigits, 1)).arg(std::max(Decimals, 0));
    FEdit->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), FEdit));
    delete old;
}

namespace {

QColor QColorOf(TColor C) {
    const uint32_t rgb = ColorToRGB(C);
    return {GetRValue(rgb), GetGValue(rgb), GetBValue(rgb)};
}

}  // namespace

// The height is a pixel size either way, as the canvas takes it.
void TEdit::SetFont(const TFont& Value) {
    FFont = Value;
    QFont f(QString::fromStdString(Value.Name));
    // A height of -11 gives 11 pixels; 0 becomes 1, since Qt refuses a pixel size of zero.
    f.setPixelSize(std::clamp(std::abs(Value.Height), 1, 4000));
    f.setBold(Value.Style.Contains(fsBold));
    f.setItalic(Value.Style.Contains(fsItalic));
    f.setUnderline(Value.Style.Contains(fsUnderline));
    f.setStrikeOut(Value.Style.Contains(fsStrikeOut));
    FEdit->setFont(f);
    // Starting from the current palette keeps the background set by SetTextBackground. No colour
    // group is named, so the colour also holds while the edit is disabled.
    QPalette p = FEdit->palette();
    p.setColor(QPalette::Text, QColorOf(Value.Color));
    FEdit->setPalette(p);
}

void TEdit::SetTextBackground(TColor Value) {
    SetColor(Value);
    QPalette p = FEdit->palette();
    p.setColor(QPalette::Base, QColorOf(Value));
    FEdit->setPalette(p);
}

bool TEdit::Frame() const { return FEdit->hasFrame(); }

void TEdit::SetFrame(bool Value) { FEdit->setFrame(Value); }

bool TEdit::CanUndo() const { return FEdit->isUndoAvailable(); }

void TEdit::Undo() { FEdit->undo(); }

// --- TComboBox

TComboBox::TComboBox(TComponent* AOwner) : TWinControl(AOwner) {
    SetTabStop(true);
    FCombo = new QComboBox(BridgeOf(*this));
    FCombo->setEditable(true);
    // Enter in the edit must not add the typed text to the list.
    FCombo->setInsertPolicy(QComboBox::NoInsert);
    BridgeOf(*this)->setFocusProxy(FCombo);
    AdoptInnerWidget(*this, FCombo);
    // Qt sends activated for the user's choice only, even when the same item is picked again;
    // setCurrentIndex does not send it.
    QObject::connect(FCombo, &QComboBox::activated, FCombo, [this](int) {
        if (OnChange) OnChange(this);
    });
    Connect();
    FCombo->show();
    SetBounds(0, 0, 145, 21);
}

TComboBox::~TComboBox() {
    ReleaseInnerWidget(*this, FCombo);
    delete FCombo;
}

// Typing in the edit is a change; the edit is made anew whenever the style becomes csDropDown.
void TComboBox::Connect() {
    // There is no line edit in csDropDownList. textEdited, unlike textChanged, stays silent when
    // the program sets the text.
    if (QLineEdit* e = FCombo->lineEdit())
        QObject::connect(e, &QLineEdit::textEdited, FCombo, [this] {
            if (OnChange) OnChange(this);
        });
}

void TComboBox::WndProc(TMessage& Message) {
    if (Message.Msg == WM_SIZE && FCombo) FCombo->setGeometry(0, 0, ClientWidth(), ClientHeight());
    TWinControl::WndProc(Message);
}

void TComboBox::SetStyle(TComboBoxStyle Value) {
    // Without this return, a repeated csDropDown would connect the same edit twice and run
    // OnChange twice for a keystroke.
    if (Value == FStyle) return;
    const QString text = FCombo->currentText();
    const int index = FCombo->currentIndex();
    FStyle = Value;
    FCombo->setEditable(Value == csDropDown);
    if (Value == csDropDown) {
        FCombo->setInsertPolicy(QComboBox::NoInsert);
        Connect();
        FCombo->setCurrentIndex(index);
        // Must follow setCurrentIndex, which overwrites the edit with the item's text.
        FCombo->setEditText(text);
    } else {
        // A typed text that matches no item gives -1, which leaves nothing chosen.
        FCombo->setCurrentIndex(FCombo->findText(text, Qt::MatchExactly));
    }
}

int32_t TComboBox::AddItem(const std::string& Text) {
    // Adding to an empty list must not choose the first item (the toolkit would).
    const int index = FCombo->currentIndex();
    // Saved because setCurrentIndex(-1) empties the edit: with "abc" typed and an empty list,
    // adding "x" leaves "abc" shown and no item chosen.
    const QString text = FCombo->currentText();
    FCombo->addItem(QString::fromStdString(Text));
    if (index < 0) {
        FCombo->setCurrentIndex(-1);
        if (FStyle == csDropDown) FCombo->setEditText(text);
    }
    return FCombo->count() - 1;
}

void TComboBox::ClearItems() {
    // Clearing the list empties the edit as well, so the typed text is put back afterwards.
    const QString text = FCombo->currentText();
    FCombo->clear();
    if (FStyle == csDropDown) FCombo->setEditText(text);
}

int32_t TComboBox::Count() const { return FCombo->count(); }

std::string TComboBox::Items(int32_t Index) const {
    // itemText would answer an empty text for a bad index, hiding the mistake.
    if (Index < 0 || Index >= Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    return FCombo->itemText(Index).toStdString();
}

int32_t TComboBox::IndexOf(const std::string& Text) const {
    return FCombo->findText(QString::fromStdString(Text), Qt::MatchExactly | Qt::MatchCaseSensitive);
}

int32_t TComboBox::ItemIndex() const { return FCombo->currentIndex(); }

void TComboBox::SetItemIndex(int32_t Index) {
    if (Index < 0 || Index >= Count()) {
        FCombo->setCurrentIndex(-1);
        if (FStyle == csDropDown) FCombo->setEditText(QString());
        return;
    }
    FCombo->setCurrentIndex(Index);
}

std::string TComboBox::Text() const { return FCombo->currentText().toStdString(); }

void TComboBox::SetText(const std::string& Value) {
    // The match is case-sensitive: with an item "green", setting "Green" chooses nothing, and a
    // csDropDown edit still shows "Green".
    const int index = IndexOf(Value);
    if (FStyle == csDropDownList) {
        FCombo->setCurrentIndex(index);
        return;
    }
    FCombo->setCurrentIndex(index);
    FCombo->setEditText(QString::fromStdString(Value));
}

void TComboBox::SetEnabled(bool Value) {
    TWinControl::SetEnabled(Value);
    FCombo->setEnabled(Value);
}

}  // namespace plat
