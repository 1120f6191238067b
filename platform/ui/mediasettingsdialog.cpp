/*
 * Builds a modal dialog from a list of settings, one editor per entry, and writes a change to the
 * part as soon as the editor reports it. ExecuteMediaSettingsDialog reads the present values first
 * and keeps them; SettingEditor chooses a widget by the kind of setting and reports through a
 * callback that notes which settings were really changed. On Cancel the kept values of those
 * settings are written back, so there is no separate apply step on OK.
 */
#include "platform/ui/mediasettingsdialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>
#include <limits>
#include <vector>

namespace plat {

namespace {

// The widget of one setting, showing Value; a change is handed to Apply.
QWidget* SettingEditor(QWidget* Parent, const TMediaSetting& S, const TMediaSettingValue& Value,
                       const std::function<void(const TMediaSettingValue&)>& Apply) {
    // The numeric, boolean and choice editors all report through Number; only the text editor
    // fills Text.
    const auto number = [Apply](double N) {
        TMediaSettingValue v;
        v.Number = N;
        Apply(v);
    };
    QWidget* editor = nullptr;
    switch (S.Kind) {
        case TMediaSettingKind::mskBoolean: {
            auto* box = new QCheckBox(Parent);
            // In these editors the starting value is set before the signal is connected, so
            // filling the dialog does not write to the part.
            box->setChecked(Value.Number != 0);
            QObject::connect(box, &QCheckBox::toggled, [number](bool On) { number(On ? 1 : 0); });
            editor = box;
            break;
        }
        case TMediaSettingKind::mskInteger:
            // An int spin box holds limits only up to 2147483647, so a maximum of 3000000000 takes
            // the fallthrough to the double box, shown without decimals.
            if (S.Minimum >= std::numeric_limits<int>::min() && S.Maximum <= std::numeric_limits<int>::max()) {
                auto* box = new QSpinBox(Parent);
                // The range goes in before the value: a new spin box runs from 0 to 99 and would
                // cut a value of 500 down to 99.
                box->setRange(int(S.Minimum), int(S.Maximum));
                box->setValue(int(Value.Number));
                QObject::connect(box, &QSpinBox::valueChanged, [number](int V) { number(V); });
                editor = box;
                break;
            }
            [[fallthrough]];  // wider than the spin box: whole numbers in a number box
        case TMediaSettingKind::mskNumber: {
            auto* box = new QDoubleSpinBox(Parent);
            const bool whole = S.Kind == TMediaSettingKind::mskInteger;
            // Decimals are set first because the box rounds its range and value to them: with the
            // default of two, a minimum of 0.001 would become 0.
            box->setDecimals(whole ? 0 : 3);
            box->setRange(S.Minimum, S.Maximum);
            box->setValue(Value.Number);
            QObject::connect(box, &QDoubleSpinBox::valueChanged, [number](double V) { number(V); });
            editor = box;
            break;
        }
        case TMediaSettingKind::mskChoice: {
            auto* box = new QComboBox(Parent);
            for (const std::string& c : S.Choices) box->addItem(QString::fromStdString(c));
            // A choice is stored as its index in Choices, so their order must match the numbers
            // the part expects.
            box->setCurrentIndex(int(Value.Number));
            QObject::connect(box, &QComboBox::currentIndexChanged, [number](int I) {
                // The combo box reports -1 when nothing is selected, which is no valid choice.
                if (I >= 0) number(I);
            });
            editor = box;
            break;
        }
        case TMediaSettingKind::mskText: {
            auto* edit = new QLineEdit(QString::fromStdString(Value.Text), Parent);
            // Reports when Return is pressed or the field loses focus, so half-typed text is not
            // sent to the part at each keystroke.
            QObject::connect(edit, &QLineEdit::editingFinished, [edit, Apply] {
                TMediaSettingValue v;
                v.Text = edit->text().toStdString();
                Apply(v);
            });
            editor = edit;
            break;
        }
    }
    editor->setObjectName(QString::fromStdString(S.Name));
    editor->setToolTip(QString::fromStdString(S.Hint));
    return editor;
}

}  // namespace

bool ExecuteMediaSettingsDialog(TMediaSettings& Settings, const std::string& Caption) {
    if (!QApplication::instance()) return false;
    QDialog dialog(QApplication::activeWindow());
    dialog.setObjectName("MediaSettingsDialog");
    const std::string title = Caption.empty() ? Settings.PartName() : Caption;
    dialog.setWindowTitle(QString::fromStdString(title.empty() ? "Properties" : title + " Properties"));
    auto* outer = new QVBoxLayout(&dialog);
    auto* scroll = new QScrollArea(&dialog);
    scroll->setWidgetResizable(true);
    auto* page = new QWidget(scroll);
    auto* form = new QFormLayout(page);

    const std::vector<TMediaSetting>& settings = Settings.Settings();
    // Taken while the rows are built, before the user can change anything; this is what Cancel
    // restores.
    std::vector<TMediaSettingValue> original(settings.size());
    std::vector<bool> changed(settings.size(), false);
    for (size_t i = 0; i < settings.size(); ++i) {
        Settings.Get(i, original[i]);
        QWidget* editor =
            SettingEditor(page, settings[i], original[i], [&Settings, &changed, i](const TMediaSettingValue& V) {
                // Marked only when the part accepts the value, so Cancel leaves alone the settings
                // that were never altered. The index is captured by value because the loop
                // variable moves on.
                if (Settings.Set(i, V)) changed[i] = true;
            });
        auto* label = new QLabel(QString::fromStdString(settings[i].Caption + ":"), page);
        label->setBuddy(editor);
        label->setToolTip(QString::fromStdString(settings[i].Hint));
        form->addRow(label, editor);
    }
    scroll->setWidget(page);
    outer->addWidget(scroll);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    outer->addWidget(buttons);
    dialog.resize(420, 480);

    // The changes are already in the part here, so OK needs no work. Closing the window by other
    // means than OK counts as Cancel.
    if (dialog.exec() != QDialog::Accepted)
        for (size_t i = 0; i < settings.size(); ++i)
            if (changed[i]) Settings.Set(i, original[i]);
    // Reports that the dialog was shown, also after Cancel; the caller cannot tell the two apart
    // by it.
    return true;
}

void InstallMediaSettingsDialog() { MediaSettingsDialog = ExecuteMediaSettingsDialog; }

}  // namespace plat
