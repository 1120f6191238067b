/*
 * Builds two modal Qt dialogs, one for a scanner's settings and one for choosing a source, and
 * hands them to the scanner layer through its function pointers. The settings dialog fills its
 * controls from the caller's structure and writes back only after Scan was pressed, so a cancel
 * leaves the structure as it was. Both answer as if cancelled when there is no application object
 * to show a window.
 */
#include "platform/ui/scansettingsdialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QInputDialog>
#include <QPushButton>

#include <cstring>

namespace plat {

namespace {

// Current selects its entry; a text not in Items gives -1 from findText, which max turns into the
// first entry. With fewer than two items there is nothing to choose, so the box is disabled.
// Parent owns the box.
QComboBox* Choices(QWidget* Parent, const char* Name, const std::vector<std::string>& Items,
                   const std::string& Current) {
    auto* Box = new QComboBox(Parent);
    Box->setObjectName(Name);
    for (const std::string& Item : Items) Box->addItem(QString::fromStdString(Item));
    Box->setCurrentIndex(std::max(0, Box->findText(QString::fromStdString(Current))));
    Box->setEnabled(Items.size() > 1);
    return Box;
}

QDoubleSpinBox* Millimetres(QWidget* Parent, const char* Name, double Max, double Value) {
    auto* Box = new QDoubleSpinBox(Parent);
    Box->setObjectName(Name);
    // The range has to come before the value: a new spin box ends at 99.99 and would cut 210 down
    // to that.
    Box->setRange(0, Max);
    Box->setDecimals(1);
    Box->setSuffix(" mm");
    Box->setValue(Value);
    return Box;
}

}  // namespace

bool ExecuteScanSettingsDialog(twain::TScanDialogSettings& S) {
    if (!QApplication::instance()) return false;
    QDialog Dialog(QApplication::activeWindow());
    Dialog.setObjectName("ScanSettingsDialog");
    Dialog.setWindowTitle(QString::fromStdString("Scan - " + S.DeviceName));
    auto* Form = new QFormLayout(&Dialog);

    QComboBox* ResolutionList = nullptr;
    QDoubleSpinBox* ResolutionRange = nullptr;
    // A list of resolutions gives a combo box, otherwise the limits give a spin box. Exactly one
    // of the two pointers is set, and the code after exec tells by it where to read the answer.
    if (!S.ResolutionList.empty()) {
        ResolutionList = new QComboBox(&Dialog);
        ResolutionList->setObjectName("Resolution");
        // The number travels as the item's data, so reading it back needs no parsing of the shown
        // text.
        for (double R : S.ResolutionList) ResolutionList->addItem(QString::number(R), R);
        ResolutionList->setCurrentIndex(std::max(0, ResolutionList->findData(S.Resolution)));
        Form->addRow("Resolution (dpi):", ResolutionList);
    } else {
        ResolutionRange = new QDoubleSpinBox(&Dialog);
        ResolutionRange->setObjectName("Resolution");
        // When the maximum lies below the minimum, the range shrinks to the minimum alone.
        ResolutionRange->setRange(S.ResolutionMin, std::max(S.ResolutionMin, S.ResolutionMax));
        ResolutionRange->setDecimals(0);
        ResolutionRange->setValue(S.Resolution);
        Form->addRow("Resolution (dpi):", ResolutionRange);
    }
    QComboBox* Mode = Choices(&Dialog, "Mode", S.Modes, S.Mode);
    Form->addRow("Mode:", Mode);
    QComboBox* Source = Choices(&Dialog, "Source", S.Sources, S.Source);
    Form->addRow("Source:", Source);
    const char* Names[4] = {"Left", "Top", "Right", "Bottom"};
    QDoubleSpinBox* Area[4];
    for (int i = 0; i < 4; ++i) {
        // Area runs left, top, right, bottom, so i % 2 picks AreaMax[0] for the horizontal edges
        // (0 and 2) and AreaMax[1] for the vertical ones (1 and 3).
        Area[i] = Millimetres(&Dialog, Names[i], S.AreaMax[i % 2], S.Area[i]);
        Form->addRow(QString(Names[i]) + ":", Area[i]);
    }
    auto* Buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, &Dialog);
    QPushButton* Scan = Buttons->addButton("Scan", QDialogButtonBox::AcceptRole);
    Scan->setObjectName("Scan");
    Scan->setDefault(true);
    QObject::connect(Buttons, &QDialogButtonBox::accepted, &Dialog, &QDialog::accept);
    QObject::connect(Buttons, &QDialogButtonBox::rejected, &Dialog, &QDialog::reject);
    Form->addRow(Buttons);

    if (Dialog.exec() != QDialog::Accepted) return false;
    S.Resolution = ResolutionList ? ResolutionList->currentData().toDouble() : ResolutionRange->value();
    // An empty list has no current text; the mode then stays as the caller gave it, and so does
    // the source below.
    if (Mode->count() > 0) S.Mode = Mode->currentText().toStdString();
    if (Source->count() > 0) S.Source = Source->currentText().toStdString();
    // The boxes hold one decimal, so an edge of 215.87 comes back as 215.9 even when the user did
    // not touch it.
    for (int i = 0; i < 4; ++i) S.Area[i] = Area[i]->value();
    return true;
}

int32_t ExecuteSourceSelectDialog(const std::vector<twain::TW_IDENTITY>& Sources) {
    // An empty list gives -1 as well, without showing a dialog.
    if (!QApplication::instance() || Sources.empty()) return -1;
    QStringList Names;
    for (const auto& S : Sources)
        Names << QString::fromUtf8(S.ProductName, int(strnlen(S.ProductName, sizeof(S.ProductName))));
    QInputDialog Dialog(QApplication::activeWindow());
    Dialog.setObjectName("SelectSourceDialog");
    Dialog.setWindowTitle("Select Source");
    Dialog.setLabelText("Sources:");
    Dialog.setComboBoxItems(Names);
    Dialog.setOption(QInputDialog::UseListViewForComboBoxItems);
    if (Dialog.exec() != QDialog::Accepted) return -1;
    // The dialog returns the chosen text. Names has the order of Sources, so a position in it is
    // also an index into Sources.
    return int32_t(Names.indexOf(Dialog.textValue()));
}

void InstallScannerDialogs() {
    twain::ScanDialog = ExecuteScanSettingsDialog;
    twain::SourceSelectDialog = ExecuteSourceSelectDialog;
}

}  // namespace plat
