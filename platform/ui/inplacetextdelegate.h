// Layer-internal (includes Qt): the item delegate behind in-place text editing in the list and
// tree controls. It counts the editors shown, so the control knows whether one is open, and lets
// the control fill in or close the one opened last.
#pragma once

#include <QPointer>
#include <QStyledItemDelegate>
#include <string>

namespace plat {

class TInPlaceTextDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    bool IsEditing() const { return Open > 0; }
    // Puts Text into the editor opened last, when it is a line editor.
    void SetEditText(const std::string& Text);
    // Closes the editor opened last, handing its text on first unless Cancel.
    void EndEdit(bool Cancel);

    void destroyEditor(QWidget* Widget, const QModelIndex& Index) const override;

protected:
    // The editor of Index, counted as shown; a control's delegate calls it once the edit is allowed.
    QWidget* OpenEditor(QWidget* Parent, const QStyleOptionViewItem& Option, const QModelIndex& Index) const;

private:
    mutable int Open = 0;              // editors shown now
    mutable QPointer<QWidget> Editor;  // the last one opened
};

}  // namespace plat
