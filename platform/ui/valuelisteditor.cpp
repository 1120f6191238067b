#include "platform/ui/valuelisteditor.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPersistentModelIndex>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolButton>
#include <algorithm>
#include <functional>

#include "platform/rtl/sysutils.h"
#include "platform/ui/qtinternal.h"
#include "platform/ui/valuelisteditorqt.h"

namespace plat {

namespace {
constexpr int kReadOnlyRole = Qt::UserRole;
constexpr int kEditStyleRole = Qt::UserRole + 1;

QLineEdit* LineOf(QWidget* Editor) {
    if (auto* line = qobject_cast<QLineEdit*>(Editor)) return line;
    return Editor ? Editor->findChild<QLineEdit*>() : nullptr;
}

// Ctrl+Enter in the line of an ellipsis editor presses its button.
class TEllipsisKey : public QObject {
public:
    TEllipsisKey(QObject* Parent, QToolButton* Button) : QObject(Parent), FButton(Button) {}
    bool eventFilter(QObject*, QEvent* E) override {
        if (E->type() != QEvent::KeyPress) return false;
        auto* k = static_cast<QKeyEvent*>(E);
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && (k->modifiers() & Qt::ControlModifier)) {
            FButton->click();
            return true;
        }
        return false;
    }

private:
    QToolButton* FButton;
};
}  // namespace

// Edits value cells with a line (plus the "…" button for ellipsis rows) that stores every
// keystroke into the cell at once. Escape puts back the value the cell had before the edit.
class TValueListDelegate : public QStyledItemDelegate {
public:
    TValueListDelegate(TValueListEditor& E, QObject* Parent) : QStyledItemDelegate(Parent), Editor(E) {}
    TValueListEditor& Editor;
    // The cell of the editor open now (one at a time) and its value before the edit: what Escape
    // puts back.
    mutable QPersistentModelIndex EditIndex;
    mutable QString Before;

    QWidget* createEditor(QWidget* Parent, const QStyleOptionViewItem&, const QModelIndex& Index) const override {
        if (Index.column() != 1) return nullptr;
        const QModelIndex key = Index.siblingAtColumn(0);
        if (key.data(kReadOnlyRole).toBool()) return nullptr;
        auto* self = const_cast<TValueListDelegate*>(this);
        EditIndex = Index;
        Before = Index.data(Qt::EditRole).toString();
        QWidget* editor;
        QLineEdit* line;
        if (key.data(kEditStyleRole).toInt() == esEllipsis) {
            editor = new QWidget(Parent);
            auto* layout = new QHBoxLayout(editor);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(0);
            line = new QLineEdit(editor);
            line->setFrame(false);
            auto* button = new QToolButton(editor);
            button->setText(QStringLiteral("\u2026"));
            button->setFocusPolicy(Qt::NoFocus);
            layout->addWidget(line, 1);
            layout->addWidget(button);
            editor->setFocusProxy(line);
            line->installEventFilter(new TEllipsisKey(line, button));
            TValueListEditor* owner = &Editor;
            QObject::connect(button, &QToolButton::clicked, editor, [owner] {
                owner->CommitEdit();
                if (owner->OnEditButtonClick) owner->OnEditButtonClick(owner);
            });
        } else {
            line = new QLineEdit(Parent);
            line->setFrame(false);
            editor = line;
        }
        QObject::connect(line, &QLineEdit::textEdited, editor, [self, editor, cell = QPersistentModelIndex(Index)] {
            emit self->commitData(editor);
            self->Edited(cell);
        });
        return editor;
    }
    void setEditorData(QWidget* E, const QModelIndex& Index) const override {
        if (QLineEdit* line = LineOf(E)) line->setText(Index.data(Qt::EditRole).toString());
    }
    void setModelData(QWidget* E, QAbstractItemModel* Model, const QModelIndex& Index) const override {
        if (QLineEdit* line = LineOf(E)) Model->setData(Index, line->text(), Qt::EditRole);
    }
    void updateEditorGeometry(QWidget* E, const QStyleOptionViewItem& Option, const QModelIndex&) const override {
        E->setGeometry(Option.rect);
    }
    // Tells the editor's owner that the user changed the cell at Index.
    void Edited(const QModelIndex& Index) const {
        if (Editor.OnSetEditText && Index.isValid())
            Editor.OnSetEditText(&Editor, Index.column(), Index.row() + 1,
                                 Index.data(Qt::EditRole).toString().toStdString());
    }

protected:
    // The window losing the keyboard (the user in another program) leaves the editor open, its
    // text, caret and selection as they are; any other loss of focus ends the edit as usual.
    // Escape ends the edit as usual, with the cell's value from before the edit put back: what
    // was typed is thrown away, though every keystroke was stored.
    bool eventFilter(QObject* Object, QEvent* E) override {
        if (E->type() == QEvent::FocusOut && static_cast<QFocusEvent*>(E)->reason() == Qt::ActiveWindowFocusReason)
            return false;
        if (E->type() == QEvent::KeyPress) {
            const auto* k = static_cast<QKeyEvent*>(E);
            if (k->key() == Qt::Key_Escape && !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) &&
                EditIndex.isValid()) {
                const QModelIndex edited = EditIndex;
                const_cast<QAbstractItemModel*>(edited.model())->setData(edited, Before, Qt::EditRole);
                Edited(edited);
            }
        }
        return QStyledItemDelegate::eventFilter(Object, E);
    }
};

struct TValueListEditor::TQt {
    QTableWidget* Grid = nullptr;
    TValueListDelegate* Delegate = nullptr;
    bool Reverting = false;
    int KeyWidth = 64;     // the key column's width as given (or dragged by the user)
    bool Fitting = false;  // the columns are being fitted: no width of the user's
};

namespace {

// The grid: a key typed at a cell that takes no typing does nothing. (The view would search the
// column for a value beginning with it and move there, so that the next key typed would open
// the editor of whatever cell it found.)
class TValueGrid : public QTableWidget {
public:
    using QTableWidget::QTableWidget;
    void keyboardSearch(const QString&) override {}
};

// Runs Fit whenever the watched widget changes its size.
class TResizeWatch : public QObject {
public:
    TResizeWatch(QObject* Parent, std::function<void()> Fit) : QObject(Parent), FFit(std::move(Fit)) {}
    bool eventFilter(QObject*, QEvent* E) override {
        if (E->type() == QEvent::Resize) FFit();
        return false;
    }

private:
    std::function<void()> FFit;
};

}  // namespace

QTableWidget* GridOf(TValueListEditor& Editor) { return Editor.FQt->Grid; }

TValueListEditor::TValueListEditor(TComponent* AOwner) : TWinControl(AOwner), FQt(std::make_unique<TQt>()) {
    SetTabStop(true);
    auto* g = new TValueGrid(1, 2, BridgeOf(*this));
    FQt->Grid = g;
    // One Tab stop, which shows the focus: Tab goes on to the next control (the arrow keys move
    // between the cells).
    BridgeOf(*this)->setFocusProxy(g);
    g->setTabKeyNavigation(false);
    FQt->Delegate = new TValueListDelegate(*this, g);
    g->setItemDelegate(FQt->Delegate);
    g->verticalHeader()->hide();
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setSelectionBehavior(QAbstractItemView::SelectItems);
    g->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                       QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    SetTitleCaptions("Key", "Value");
    FQt->KeyWidth = g->columnWidth(0);
    g->viewport()->installEventFilter(new TResizeWatch(g, [this] { FitColumns(); }));
    QObject::connect(g->horizontalHeader(), &QHeaderView::sectionResized, g, [this](int Index, int, int Size) {
        if (Index != 0 || FQt->Fitting) return;
        FQt->KeyWidth = Size;
        FitColumns();
    });
    for (int c = 0; c < 2; ++c) g->setItem(0, c, new QTableWidgetItem);
    g->item(0, 0)->setData(kReadOnlyRole, true);  // the blank row
    ApplyProps(0);
    QObject::connect(g->selectionModel(), &QItemSelectionModel::currentChanged, g,
                     [this](const QModelIndex& Current, const QModelIndex& Previous) {
                         if (FQt->Reverting || !OnSelectCell || !Current.isValid()) return;
                         bool can = true;
                         OnSelectCell(this, Current.column(), Current.row() + 1, can);
                         if (!can && Previous.isValid()) {
                             FQt->Reverting = true;
                             FQt->Grid->setCurrentIndex(Previous);
                             FQt->Reverting = false;
                         }
                     });
    g->setGeometry(0, 0, ClientWidth(), ClientHeight());
    g->show();
}

TValueListEditor::~TValueListEditor() {
    delete FQt->Grid;  // with its delegate, before the control is gone
}

void TValueListEditor::WndProc(TMessage& Message) {
    TWinControl::WndProc(Message);
    if (Message.Msg == WM_SIZE && FQt && FQt->Grid) FQt->Grid->setGeometry(0, 0, ClientWidth(), ClientHeight());
}

void TValueListEditor::SetTitleCaptions(const std::string& KeyTitle, const std::string& ValueTitle) {
    FQt->Grid->setHorizontalHeaderLabels({QString::fromStdString(KeyTitle), QString::fromStdString(ValueTitle)});
}

void TValueListEditor::SetColWidths(int32_t KeyWidth, int32_t ValueWidth) {
    FQt->Fitting = true;
    FQt->Grid->setColumnWidth(0, KeyWidth);
    FQt->Grid->setColumnWidth(1, ValueWidth);
    FQt->Fitting = false;
    FQt->KeyWidth = KeyWidth;
    FitColumns();
}

int32_t TValueListEditor::CellTextWidth(const std::string& Text) const {
    QTableWidget* g = FQt->Grid;
    // The style's text margins on each side and the grid line.
    const int margin = g->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, g) + 1;
    return g->fontMetrics().horizontalAdvance(QString::fromStdString(Text)) + 2 * margin + 1;
}

void TValueListEditor::FitColumns() {
    QTableWidget* g = FQt->Grid;
    if (!FAutoColResize || !g) return;
    const int view = g->viewport()->width();
    if (view <= 0) return;
    // The key column as given while the value column keeps a third of the width.
    const int key = std::max(std::min(FQt->KeyWidth, view - view / 3), 1);
    FQt->Fitting = true;
    g->setColumnWidth(0, key);
    g->setColumnWidth(1, std::max(view - key, 1));
    FQt->Fitting = false;
}

void TValueListEditor::SetDefaultRowHeight(int32_t Height) {
    FQt->Grid->verticalHeader()->setMinimumSectionSize(1);
    FQt->Grid->verticalHeader()->setDefaultSectionSize(Height);
}

int32_t TValueListEditor::ColWidth(int32_t ACol) const {
    return ACol == 0 || ACol == 1 ? FQt->Grid->columnWidth(ACol) : 0;
}

void TValueListEditor::SetAutoColResize(bool Value) {
    if (Value == FAutoColResize) return;
    FAutoColResize = Value;
    // The columns fit the width: nothing to scroll sideways (the grid would otherwise keep a bar
    // from before its vertical bar took its width).
    FQt->Grid->setHorizontalScrollBarPolicy(Value ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    FitColumns();
}

int32_t TValueListEditor::DataRows() const { return FQt->Grid->rowCount(); }

int32_t TValueListEditor::RowCount() const { return DataRows() + 1; }

int32_t TValueListEditor::Row() const {
    const int r = FQt->Grid->currentRow();
    return r < 0 ? 1 : r + 1;
}

int32_t TValueListEditor::Col() const {
    const int c = FQt->Grid->currentColumn();
    return c < 0 ? 1 : c;
}

void TValueListEditor::SetRow(int32_t ARow) {
    if (ARow >= 1 && ARow <= DataRows()) FQt->Grid->setCurrentCell(ARow - 1, Col());
}

void TValueListEditor::CommitEdit() {
    QTableWidget* g = FQt->Grid;
    const QModelIndex current = g->currentIndex();
    // The view answers the open editor of a cell as its index widget.
    if (QWidget* editor = current.isValid() ? g->indexWidget(current) : nullptr)
        FQt->Delegate->setModelData(editor, g->model(), current);
}

TCellEdit TValueListEditor::OpenEdit() const {
    QTableWidget* g = FQt->Grid;
    const QModelIndex current = g->currentIndex();
    QWidget* editor = current.isValid() ? g->indexWidget(current) : nullptr;
    const QLineEdit* line = LineOf(editor);
    if (!line) return {};
    TCellEdit edit;
    edit.Row = current.row() + 1;
    edit.Caret = line->cursorPosition();
    if (line->hasSelectedText()) {
        edit.SelStart = line->selectionStart();
        edit.SelLength = line->selectionLength();
    }
    // The window's focus widget: the line keeps that place while the window is inactive.
    edit.Focused = g->window()->focusWidget() == line;
    if (FQt->Delegate->EditIndex == current) edit.Before = FQt->Delegate->Before.toStdString();
    return edit;
}

void TValueListEditor::ResumeEdit(const TCellEdit& Edit) {
    // An editor without the keyboard ends its edit as soon as anything else takes it.
    if (!Edit.Focused || Edit.Row < 1 || Edit.Row > DataRows() || FPlaceholder) return;
    QTableWidget* g = FQt->Grid;
    const QModelIndex index = g->model()->index(Edit.Row - 1, 1);
    if (!(index.flags() & Qt::ItemIsEditable)) return;
    g->setCurrentIndex(index);
    g->edit(index);
    QLineEdit* line = LineOf(g->indexWidget(index));
    if (!line) return;
    // Escape still puts back the value from before the edit, not the text typed before it resumed.
    FQt->Delegate->Before = QString::fromStdString(Edit.Before);
    // The view selects the whole text of an editor it opens: the caret goes back where it was.
    if (Edit.SelLength > 0) {
        const bool caretAtStart = Edit.Caret == Edit.SelStart;
        line->setSelection(caretAtStart ? Edit.SelStart + Edit.SelLength : Edit.SelStart,
                           caretAtStart ? -Edit.SelLength : Edit.SelLength);
    } else {
        line->setCursorPosition(Edit.Caret);
    }
    // Also while the window is inactive: the line is the window's focus widget when it is active
    // again.
    line->setFocus(Qt::OtherFocusReason);
}

std::string TValueListEditor::Cells(int32_t ACol, int32_t ARow) {
    if (ACol < 0 || ACol > 1 || ARow < 0 || ARow > DataRows())
        throw EListError("Grid index out of range (" + std::to_string(ACol) + ", " + std::to_string(ARow) + ")");
    CommitEdit();
    if (ARow == 0) return FQt->Grid->horizontalHeaderItem(ACol)->text().toStdString();
    const QTableWidgetItem* item = FQt->Grid->item(ARow - 1, ACol);
    return item ? item->text().toStdString() : std::string();
}

void TValueListEditor::SetCells(int32_t ACol, int32_t ARow, const std::string& Value) {
    if (ACol < 0 || ACol > 1 || ARow < 1 || ARow > DataRows()) return;
    QTableWidget* g = FQt->Grid;
    const QModelIndex index = g->model()->index(ARow - 1, ACol);
    // The program's value of a cell being edited (a day picked in a calendar, say) is no typing:
    // Escape keeps it.
    if (FQt->Delegate->EditIndex == index && g->indexWidget(index))
        FQt->Delegate->Before = QString::fromStdString(Value);
    g->item(ARow - 1, ACol)->setText(QString::fromStdString(Value));
    if (ARow == 1 && FPlaceholder && !Value.empty()) FPlaceholder = false;
}

int32_t TValueListEditor::FindRow(const std::string& Key) {
    CommitEdit();
    if (FPlaceholder) return -1;
    for (int r = 0; r < DataRows(); ++r)
        if (SameText(FQt->Grid->item(r, 0)->text().toStdString(), Key)) return r + 1;
    return -1;
}

std::string TValueListEditor::Values(const std::string& Key) {
    const int32_t row = FindRow(Key);
    return row < 0 ? std::string() : Cells(1, row);
}

void TValueListEditor::SetValues(const std::string& Key, const std::string& Value) {
    const int32_t row = FindRow(Key);
    if (row < 0)
        InsertRow(Key, Value, true);
    else
        SetCells(1, row, Value);
}

int32_t TValueListEditor::InsertRow(const std::string& Key, const std::string& Value, bool Append) {
    QTableWidget* g = FQt->Grid;
    int tableRow;
    if (FPlaceholder) {
        tableRow = 0;  // the blank row takes the first row
        FPlaceholder = false;
    } else {
        tableRow = Append || g->currentRow() < 0 ? g->rowCount() : g->currentRow();
        g->insertRow(tableRow);
        for (int c = 0; c < 2; ++c) g->setItem(tableRow, c, new QTableWidgetItem);
    }
    g->item(tableRow, 0)->setText(QString::fromStdString(Key));
    g->item(tableRow, 1)->setText(QString::fromStdString(Value));
    g->item(tableRow, 0)->setData(kReadOnlyRole, false);
    g->item(tableRow, 0)->setData(kEditStyleRole, int(esSimple));
    ApplyProps(tableRow);
    return tableRow + 1;
}

void TValueListEditor::DeleteRow(int32_t ARow) {
    if (ARow < 1 || ARow > DataRows()) throw EListError("Grid index out of range (" + std::to_string(ARow) + ")");
    QTableWidget* g = FQt->Grid;
    if (DataRows() == 1) {
        // An editor open on the row goes with it, unsaved (removed rows take theirs along).
        if (g->indexWidget(g->model()->index(0, 1))) g->reset();
        for (int c = 0; c < 2; ++c) g->item(0, c)->setText(QString());
        g->item(0, 0)->setData(kReadOnlyRole, true);  // the blank row takes no typing
        g->item(0, 0)->setData(kEditStyleRole, int(esSimple));
        ApplyProps(0);
        FPlaceholder = true;
        return;
    }
    g->removeRow(ARow - 1);
}

void TValueListEditor::Clear() {
    while (DataRows() > 1) FQt->Grid->removeRow(DataRows() - 1);
    DeleteRow(1);
}

TItemProp TValueListEditor::ItemProps(const std::string& Key) {
    const int32_t row = FindRow(Key);
    if (row < 0) throw EListError("Key not found: " + Key);
    const QTableWidgetItem* key = FQt->Grid->item(row - 1, 0);
    return {key->data(kReadOnlyRole).toBool(), static_cast<TEditStyle>(key->data(kEditStyleRole).toInt())};
}

void TValueListEditor::SetItemProps(const std::string& Key, const TItemProp& Prop) {
    const int32_t row = FindRow(Key);
    if (row < 0) throw EListError("Key not found: " + Key);
    QTableWidgetItem* key = FQt->Grid->item(row - 1, 0);
    key->setData(kReadOnlyRole, Prop.ReadOnly);
    key->setData(kEditStyleRole, int(Prop.EditStyle));
    ApplyProps(row - 1);
}

void TValueListEditor::ApplyProps(int32_t TableRow) {
    QTableWidget* g = FQt->Grid;
    const Qt::ItemFlags base = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    g->item(TableRow, 0)->setFlags(base);  // keys are never edited
    const bool readOnly = g->item(TableRow, 0)->data(kReadOnlyRole).toBool();
    g->item(TableRow, 1)->setFlags(readOnly ? base : base | Qt::ItemIsEditable);
}

}  // namespace plat
