/*
 * Builds a modal list dialog on the stack, runs it and turns the outcome into an index or -1.
 */
#include "platform/ui/listchoicedialog.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QVBoxLayout>

namespace plat {

int32_t ChooseListItem(const std::string& Caption, const std::vector<std::string>& Items, int32_t Selected) {
    if (!QApplication::instance() || Items.empty()) return -1;
    QDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(QString::fromStdString(Caption));
    // The dialog owns its child widgets, so they need no delete and the list can still be read
    // after exec returns.
    auto* list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("items"));
    for (const std::string& item : Items) list->addItem(QString::fromStdString(item));
    // An index outside the list falls back to the first row: 7 with three items selects 0.
    // Accepting without touching the list therefore still answers a valid index.
    list->setCurrentRow(Selected >= 0 && size_t(Selected) < Items.size() ? Selected : 0);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(list);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    if (dialog.exec() != QDialog::Accepted) return -1;
    return list->currentRow();
}

}  // namespace plat
