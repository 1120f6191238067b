/*
 * Counts editors as they open and are destroyed, and remembers the latest one so that its text can
 * be set or its edit ended from code.
 */
#include "platform/ui/inplacetextdelegate.h"

#include <QLineEdit>

namespace plat {

void TInPlaceTextDelegate::SetEditText(const std::string& Text) {
    if (auto* e = qobject_cast<QLineEdit*>(Editor.data())) e->setText(QString::fromStdString(Text));
}

void TInPlaceTextDelegate::EndEdit(bool Cancel) {
    QWidget* e = Editor.data();
    if (!e || !IsEditing()) return;
    // The text is committed before closing, since closing can lead to the editor's destruction.
    if (!Cancel) emit commitData(e);
    emit closeEditor(e, QAbstractItemDelegate::NoHint);
}

void TInPlaceTextDelegate::destroyEditor(QWidget* Widget, const QModelIndex& Index) const {
    --Open;
    QStyledItemDelegate::destroyEditor(Widget, Index);
}

QWidget* TInPlaceTextDelegate::OpenEditor(QWidget* Parent, const QStyleOptionViewItem& Option,
                                          const QModelIndex& Index) const {
    ++Open;
    Editor = QStyledItemDelegate::createEditor(Parent, Option, Index);
    return Editor;
}

}  // namespace plat
