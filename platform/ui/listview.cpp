/*
 * Shows rows of captions and sub-items in a Qt table or, for the other styles, in an icon list,
 * both reading one model and sharing one selection. When a view paints, the model asks
 * TListView::Row, which takes the row from the control's own rows or, with owner data, from a
 * cache that OnData fills. User actions travel the other way: Qt signals, the event filter and the
 * caption delegate turn them into the control's callbacks. Changes are made in the control first,
 * then announced through Reset or UpdateItems, and SizeColumns runs wherever the room for columns
 * may have changed. Points given by callers are client coordinates and are mapped to a viewport
 * before Qt sees them.
 */
#include "platform/ui/listview.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QToolTip>
#include <algorithm>
#include <unordered_map>

#include "platform/ui/fileiconsqt.h"
#include "platform/ui/inplacetextdelegate.h"
#include "platform/ui/listviewqt.h"
#include "platform/ui/qtinternal.h"

namespace plat {

// Presents the rows to the view; with owner data each shown row is asked once and kept in a small
// cache until the rows change.
class TListModel : public QAbstractTableModel {
public:
    explicit TListModel(TListView& L) : List(L) {}
    TListView& List;

    // A valid parent would ask for the children of a cell, and a table has none.
    int rowCount(const QModelIndex& Parent) const override { return Parent.isValid() ? 0 : List.ItemCount(); }
    // Reports one column even before the first AddColumn, so captions have a cell to appear in.
    int columnCount(const QModelIndex& Parent) const override {
        return Parent.isValid() ? 0 : std::max<int>(1, List.ColumnCount());
    }
    QVariant headerData(int Section, Qt::Orientation O, int Role) const override {
        // Section 0 exists even when no column was added, since columnCount reports at least one;
        // without the range check Column would throw for it.
        if (O == Qt::Horizontal && Role == Qt::DisplayRole && Section < List.ColumnCount())
            return QString::fromStdString(List.Column(Section).Caption);
        return {};
    }
    // The reference from Row is used only within this call, because a later Row can clear the
    // cache it points into. The row check comes first, as Row itself does not test the index with
    // owner data.
    QVariant data(const QModelIndex& Index, int Role) const override {
        if (!Index.isValid() || Index.row() >= List.ItemCount()) return {};
        const TListItemData& item = List.Row(Index.row());
        switch (Role) {
            case Qt::DisplayRole:
            case Qt::EditRole: {
                if (Index.column() == 0) return QString::fromStdString(item.Caption);
                // Column 0 is the caption, so column N shows SubItems[N - 1]. A row may hold fewer
                // sub-items than there are columns: with one sub-item, column 3 gives sub = 2,
                // which is not below 1, and the cell stays empty.
                const size_t sub = static_cast<size_t>(Index.column() - 1);
                return sub < item.SubItems.size() ? QString::fromStdString(item.SubItems[sub]) : QString();
            }
            case Qt::DecorationRole:
                if (Index.column() == 0 && item.ImageIndex >= 0) return IconOf(item);
                return {};
            default: return {};
        }
    }
    Qt::ItemFlags flags(const QModelIndex& Index) const override {
        if (!Index.isValid()) return Qt::NoItemFlags;
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        // Only the caption column can be edited, and a read-only list offers no editable cell at
        // all.
        if (Index.column() == 0 && !List.ReadOnly()) f |= Qt::ItemIsEditable;
        return f;
    }
    // Emits no dataChanged itself: CaptionEdited ends in UpdateItems, which does that after
    // OnEdited had its chance to change the text.
    bool setData(const QModelIndex& Index, const QVariant& Value, int Role) override {
        if (!Index.isValid() || Role != Qt::EditRole || Index.column() != 0) return false;
        List.CaptionEdited(Index.row(), Value.toString().toStdString());
        return true;
    }
    // Opens an insertion that Appended closes. Qt needs the row count to grow between the two
    // calls, so AddItem pushes the row there and nowhere else.
    void Append(int Row) { beginInsertRows(QModelIndex(), Row, Row); }
    void Appended() { endInsertRows(); }
    // The cache is emptied before endResetModel, because the views read the rows again from then
    // on and would otherwise get old owner data. A reset also drops the selection and the current
    // row.
    void Reset() {
        beginResetModel();
        Cache.clear();
        endResetModel();
    }

    // Keyed by row number and filled only by TListView::Row with owner data. An entry is right
    // only while the row keeps its number, so UpdateItems erases single rows and Reset empties the
    // whole cache.
    mutable std::unordered_map<int32_t, TListItemData> Cache;

private:
    static QIcon IconOf(const TListItemData& Item) {
        QIcon icon = FileIconAt(Item.ImageIndex);
        // A null icon goes back as it is, since it has no picture to paint the arrow on.
        if (Item.OverlayIndex != 1 || icon.isNull()) return icon;
        // The shortcut arrow in the lower left quarter of the icon.
        QPixmap base = icon.pixmap(16, 16);
        QPainter p(&base);
        const QIcon arrow = QApplication::style()->standardIcon(QStyle::SP_FileLinkIcon);
        p.drawPixmap(0, 8, arrow.pixmap(8, 8));
        // The painter has to let go of the pixmap before the icon takes it.
        p.end();
        return QIcon(base);
    }
};

// The rows' table with the keys of a report list: Home and End select the first and the last row
// (Shift extends the selection to it, Ctrl only moves the focus row) and show it without
// scrolling sideways; Tab is no move inside the list but goes on to the next control.
class TListTable : public QTableView {
public:
    explicit TListTable(QWidget* Parent) : QTableView(Parent) { setTabKeyNavigation(false); }

protected:
    // Without Ctrl, QTableView takes Home and End as moves along the row; here they pick a row,
    // always in column 0. With 5 rows, End gives row 4. An empty table leaves the action to the
    // base class.
    QModelIndex moveCursor(CursorAction Action, Qt::KeyboardModifiers Modifiers) override {
        const int rows = model() ? model()->rowCount() : 0;
        if ((Action == MoveHome || Action == MoveEnd) && rows > 0)
            return model()->index(Action == MoveHome ? 0 : rows - 1, 0);
        return QTableView::moveCursor(Action, Modifiers);
    }
    // Only Home and End without modifiers are handled here. With Shift or Ctrl the base class does
    // the selecting and calls moveCursor above for the target.
    void keyPressEvent(QKeyEvent* E) override {
        const bool homeEnd = E->key() == Qt::Key_Home || E->key() == Qt::Key_End;
        if (homeEnd && E->modifiers() == Qt::NoModifier && model() && model()->rowCount() > 0) {
            // Also when the focus row is already there: the row becomes the only one selected.
            const QModelIndex target = moveCursor(E->key() == Qt::Key_Home ? MoveHome : MoveEnd, E->modifiers());
            QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::ClearAndSelect;
            // ClearAndSelect alone would select just the cell in column 0; Rows widens it to the
            // full row when whole rows are selected.
            if (selectionBehavior() == SelectRows) flags |= QItemSelectionModel::Rows;
            selectionModel()->setCurrentIndex(target, flags);
            scrollTo(target);
            E->accept();
            return;
        }
        QTableView::keyPressEvent(E);
    }
};

// Shows a row's hint when the mouse rests over it and hides it when the mouse reaches another row.
class THintFilter : public QObject {
public:
    // No QObject parent is passed on, so nothing but the list's destructor frees the filter.
    THintFilter(TListView& L, QWidget* V) : List(L), Viewport(V) {}
    TListView& List;
    QWidget* Viewport;  // the view's viewport, the only object watched
    bool eventFilter(QObject* Watched, QEvent* E) override;
};

// The caption editor: OnEditing decides whether it opens.
class TCaptionDelegate : public TInPlaceTextDelegate {
public:
    TCaptionDelegate(TListView& L, QObject* Parent) : TInPlaceTextDelegate(Parent), List(L) {}
    TListView& List;
    // Every way of opening the editor in the table comes through here, so one call of OnEditing
    // covers them all. Without a handler allow stays true; a null result tells Qt to open no
    // editor.
    QWidget* createEditor(QWidget* Parent, const QStyleOptionViewItem& Option,
                          const QModelIndex& Index) const override {
        bool allow = true;
        if (List.OnEditing) List.OnEditing(&List, Index.row(), allow);
        if (!allow) return nullptr;
        return OpenEditor(Parent, Option, Index);
    }
};

// The Qt objects behind the control. View and Icons are children of the control's widget and
// Captions is a child of View, while Model and Hints have no parent and must be deleted by the
// list after the views that use them.
struct TListView::TQt {
    QTableView* View = nullptr;
    QListView* Icons = nullptr;  // made when a style other than the report is first chosen
    TListModel* Model = nullptr;
    THintFilter* Hints = nullptr;
    TCaptionDelegate* Captions = nullptr;
};

QTableView* ViewOf(TListView& List) { return List.FQt->View; }

// Returns true only for the tooltip event, which HintAt has then dealt with. Mouse moves return
// false, so the table still handles them after the control has seen them.
bool THintFilter::eventFilter(QObject* Watched, QEvent* E) {
    // Compared by address: events can still arrive while the view is being taken down.
    if (Watched != Viewport) return false;
    if (E->type() == QEvent::ToolTip) {
        const QPoint p = Viewport->mapTo(BridgeOf(List), static_cast<QHelpEvent*>(E)->pos());
        List.HintAt(p.x(), p.y());
        return true;
    }
    if (E->type() == QEvent::MouseMove) {
        // The rows take the mouse from the control: moves over them still reach MouseMove.
        auto* m = static_cast<QMouseEvent*>(E);
        // The event's position counts from the viewport, the control's from its client area. If
        // the viewport starts 24 pixels down the control, because of the header, y 10 becomes 34.
        const QPoint c = Viewport->mapTo(BridgeOf(List), m->position().toPoint());
        TShiftState shift;
        if (m->modifiers() & Qt::ShiftModifier) shift.Include(ssShift);
        if (m->modifiers() & Qt::AltModifier) shift.Include(ssAlt);
        if (m->modifiers() & Qt::ControlModifier) shift.Include(ssCtrl);
        if (m->buttons() & Qt::LeftButton) shift.Include(ssLeft);
        if (m->buttons() & Qt::RightButton) shift.Include(ssRight);
        List.MouseMove(shift, c.x(), c.y());
    }
    // Compares rows, not cells, so moving along the same row from one column to another does not
    // hide the hint here.
    if (E->type() == QEvent::MouseMove && List.HintRow() >= 0) {
        const QModelIndex index = ViewOf(List)->indexAt(static_cast<QMouseEvent*>(E)->position().toPoint());
        if (!index.isValid() || index.row() != List.HintRow()) {
            QToolTip::hideText();
            *List.FHintRow = -1;
        }
    }
    return false;
}

namespace {
// The view that shows the rows now.
QAbstractItemView* Shown(QTableView* Table, QListView* Icons) {
    return Icons && Icons->isVisible() ? static_cast<QAbstractItemView*>(Icons) : Table;
}
}  // namespace

// Switches between the table and the icon view. The icon view is made once and afterwards only
// hidden, and rows and selection carry over because both views use the same model and selection
// model.
void TListView::SetViewStyle(TViewStyle Value) {
    if (Value == FViewStyle) return;
    FViewStyle = Value;
    QTableView* table = FQt->View;
    if (Value == vsReport) {
        if (FQt->Icons) FQt->Icons->hide();
        table->show();
        BridgeOf(*this)->setFocusProxy(table);
        return;
    }
    if (!FQt->Icons) {
        // The same rows and the same selection as the report, laid out as icons.
        auto* icons = new QListView(BridgeOf(*this));
        icons->setModel(FQt->Model);
        // Has to come after setModel, which gives the view a selection model of its own. With the
        // shared one, OnSelectItem also reports selections made among the icons, as its connection
        // is to the table's selection model.
        icons->setSelectionModel(table->selectionModel());
        icons->setModelColumn(0);
        icons->setMovement(QListView::Static);
        icons->setResizeMode(QListView::Adjust);
        icons->setUniformItemSizes(true);
        // The caption delegate is set on the table alone, so the icon view must not start an
        // editor by itself.
        icons->setEditTriggers(QAbstractItemView::NoEditTriggers);
        icons->setContextMenuPolicy(Qt::CustomContextMenu);
        // The view is the context object of the connection, so the connection ends when the view
        // is deleted and the captured list is not used after that.
        QObject::connect(icons, &QWidget::customContextMenuRequested, icons, [this](const QPoint& P) {
            if (!OnContextPopup) return;
            const QPoint c = FQt->Icons->viewport()->mapTo(BridgeOf(*this), P);
            bool handled = false;
            OnContextPopup(this, TPoint{c.x(), c.y()}, handled);
        });
        icons->setGeometry(0, 0, ClientWidth(), ClientHeight());
        FQt->Icons = icons;
    }
    QListView* icons = FQt->Icons;
    // Copied at each switch, so that a SetMultiSelect made while the report was shown counts here
    // too.
    icons->setSelectionMode(table->selectionMode());
    const int small = QApplication::style()->pixelMetric(QStyle::PM_SmallIconSize);
    const int large = QApplication::style()->pixelMetric(QStyle::PM_LargeIconSize);
    // As an example of the cell size below, a large icon of 32 pixels and a font 16 pixels high
    // give a cell 32 * 3 = 96 wide and 32 + 2 * 16 + 12 = 76 high.
    if (Value == vsIcon) {
        icons->setViewMode(QListView::IconMode);
        icons->setIconSize(QSize(large, large));
        icons->setWordWrap(true);
        icons->setTextElideMode(Qt::ElideRight);
        // Every cell as wide as three large icons, as high as the icon and two lines of caption.
        icons->setGridSize(QSize(large * 3, large + 2 * icons->fontMetrics().height() + 12));
    } else {
        icons->setViewMode(QListView::ListMode);
        icons->setIconSize(QSize(small, small));
        icons->setWordWrap(false);
        // An empty size turns the fixed grid off again; the view is reused, so the cells of an
        // earlier vsIcon would otherwise remain.
        icons->setGridSize(QSize());
        // The flow is all that separates the two small styles: vsList fills a column downwards
        // before starting the next, vsSmallIcon fills a row across. Wrapping is needed for there
        // to be a next one.
        icons->setFlow(Value == vsList ? QListView::TopToBottom : QListView::LeftToRight);
        icons->setWrapping(true);
    }
    table->hide();
    icons->show();
    // Focus given to the control must land on the view that is visible, so the proxy changes with
    // every switch.
    BridgeOf(*this)->setFocusProxy(icons);
}

int32_t TListView::GetItemAt(int32_t X, int32_t Y) {
    QAbstractItemView* v = Shown(FQt->View, FQt->Icons);
    const QPoint p = v->viewport()->mapFrom(BridgeOf(*this), QPoint(X, Y));
    // Points over the header, the frame or a scroll bar lie outside the viewport and give -1.
    // Without this test a point over the header could still match a row scrolled up beneath it.
    if (!v->viewport()->rect().contains(p)) return -1;
    const QModelIndex index = v->indexAt(p);
    return index.isValid() ? index.row() : -1;
}

// In the report the rectangle runs from the first column to the last; an icon cell has only column
// 0. Right and bottom lie just past the row, so a row at x 0 that is 100 wide ends at 100. A row
// scrolled out of sight still gets a rectangle, outside the visible area.
TRect TListView::ItemRect(int32_t Index) {
    QAbstractItemView* v = Shown(FQt->View, FQt->Icons);
    if (Index < 0 || Index >= ItemCount() || FColumns.empty()) return TRect{0, 0, 0, 0};
    const QModelIndex first = v->model()->index(Index, 0);
    const QModelIndex last = v->model()->index(Index, v == FQt->View ? int(FColumns.size()) - 1 : 0);
    const QRect r = v->visualRect(first).united(v->visualRect(last));
    const QPoint tl = v->viewport()->mapTo(BridgeOf(*this), r.topLeft());
    return TRect{tl.x(), tl.y(), tl.x() + r.width(), tl.y() + r.height()};
}

void TListView::CancelHint() { QToolTip::hideText(); }

void TListView::HintAt(int32_t X, int32_t Y) {
    const int32_t row = GetItemAt(X, Y);
    const std::string hint = row >= 0 ? Row(row).Hint : std::string();
    if (hint.empty()) {
        *FHintRow = -1;
        QToolTip::hideText();
        return;
    }
    if (row != *FHintRow) QToolTip::hideText();
    *FHintRow = row;
    QTableView* v = FQt->View;
    const QPoint at = v->viewport()->mapFrom(BridgeOf(*this), QPoint(X, Y));
    const QModelIndex index = v->indexAt(at);
    // The tooltip stays while the mouse is inside this rectangle, which spans the row from the
    // caption to the column under the mouse.
    const QRect rowRect = v->visualRect(index).united(v->visualRect(index.siblingAtColumn(0)));
    QToolTip::showText(v->viewport()->mapToGlobal(at), HintLines(QString::fromStdString(hint), *v), v->viewport(),
                       rowRect, HintHidePause);
}

TListView::TListView(TComponent* AOwner) : TWinControl(AOwner), FQt(std::make_unique<TQt>()) {
    SetTabStop(true);
    QWidget* host = BridgeOf(*this);
    FQt->View = new TListTable(host);
    host->setFocusProxy(FQt->View);  // the shown view is the control's one Tab stop
    FQt->Model = new TListModel(*this);
    QTableView* v = FQt->View;
    v->setModel(FQt->Model);
    v->verticalHeader()->hide();
    v->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // All rows get this one height, and SizeColumns relies on it to compute the total height by
    // multiplication. A font 15 pixels high gives rows of 19.
    v->verticalHeader()->setDefaultSectionSize(v->fontMetrics().height() + 4);
    v->horizontalHeader()->setSectionsClickable(true);
    v->horizontalHeader()->setHighlightSections(false);
    v->setSortingEnabled(false);
    v->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    FQt->Captions = new TCaptionDelegate(*this, v);
    v->setItemDelegate(FQt->Captions);
    v->setSelectionBehavior(QAbstractItemView::SelectItems);
    v->setSelectionMode(QAbstractItemView::SingleSelection);
    v->setShowGrid(false);
    v->setWordWrap(false);
    // Without tracking, Qt sends mouse moves only while a button is down, and the filter could
    // neither hide a hint in time nor pass plain moves on.
    v->setMouseTracking(true);
    FQt->Hints = new THintFilter(*this, v->viewport());
    v->viewport()->installEventFilter(FQt->Hints);
    QObject::connect(v->horizontalHeader(), &QHeaderView::sectionClicked, v,
                     [this](int Section) { ColClick(Section); });
    // Connected after setModel, because that call creates the selection model. Deselected rows are
    // reported before selected ones, so a handler that keeps one current row ends with the new
    // one.
    QObject::connect(v->selectionModel(), &QItemSelectionModel::selectionChanged, v,
                     [this](const QItemSelection& Selected, const QItemSelection& Deselected) {
                         if (!OnSelectItem) return;
                         // The selection consists of cells, so one row can turn up in several
                         // ranges; sorting and removing duplicates reports it once. When single
                         // cells are selected, a move from column 0 to column 1 of row 4 still
                         // reports row 4 twice, first as deselected and then as selected.
                         auto report = [this](const QItemSelection& S, bool On) {
                             std::vector<int32_t> rows;
                             for (const QItemSelectionRange& r : S)
                                 for (int row = r.top(); row <= r.bottom(); ++row) rows.push_back(row);
                             std::sort(rows.begin(), rows.end());
                             rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
                             for (int32_t row : rows) OnSelectItem(this, row, On);
                         };
                         report(Deselected, false);
                         report(Selected, true);
                     });
    v->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scroll area Qt gives this position relative to the viewport, hence the mapping to
    // client coordinates.
    QObject::connect(v, &QWidget::customContextMenuRequested, v, [this](const QPoint& P) {
        if (!OnContextPopup) return;
        const QPoint c = FQt->View->viewport()->mapTo(BridgeOf(*this), P);
        bool handled = false;
        OnContextPopup(this, TPoint{c.x(), c.y()}, handled);
    });
    v->setGeometry(0, 0, ClientWidth(), ClientHeight());
    v->show();
}

TListView::~TListView() {
    // The view first, while the model it uses still exists; the hint filter is taken off before.
    FQt->View->viewport()->removeEventFilter(FQt->Hints);
    delete FQt->Icons;  // it shares the table's selection model
    FQt->Icons = nullptr;
    delete FQt->View;
    FQt->View = nullptr;
    delete FQt->Hints;
    delete FQt->Model;
}

void TListView::WndProc(TMessage& Message) {
    TWinControl::WndProc(Message);
    // View is null until the constructor has made it and again once the destructor has deleted it,
    // so a size message at such a time touches no widget.
    if (Message.Msg == WM_SIZE && FQt && FQt->View) {
        FQt->View->setGeometry(0, 0, ClientWidth(), ClientHeight());
        if (FQt->Icons) FQt->Icons->setGeometry(0, 0, ClientWidth(), ClientHeight());
        SizeColumns();
    }
}

// Shares out what the fixed columns leave. With a client width of 400, a frame of 1, no vertical
// bar and one fixed column of 100, room is 400 - 2 - 100 = 298; three auto-size columns get 298 /
// 3 = 99 each, and the remainder of 1 goes to the first, giving 100, 99 and 99.
void TListView::SizeColumns() {
    QTableView* v = FQt->View;
    int32_t room = ClientWidth() - 2 * v->frameWidth();
    // Rows taller than the room bring the vertical bar, which takes its width from the columns.
    const int64_t rows = int64_t(ItemCount()) * v->verticalHeader()->defaultSectionSize();
    if (rows > ClientHeight() - 2 * v->frameWidth() - v->horizontalHeader()->sizeHint().height())
        room -= v->verticalScrollBar()->sizeHint().width();
    int32_t autos = 0;
    for (const TListColumn& c : FColumns) {
        if (c.AutoSize)
            ++autos;
        else
            room -= c.Width;
    }
    // Fixed columns already have their widths, and the division below needs at least one auto-size
    // column.
    if (autos == 0) return;
    int32_t k = 0;
    for (size_t i = 0; i < FColumns.size(); ++i) {
        const TListColumn& c = FColumns[i];
        if (!c.AutoSize) continue;
        // The first auto-size columns take the pixels the division leaves over.
        int32_t w = std::max(room, 0) / autos + (k < std::max(room, 0) % autos ? 1 : 0);
        ++k;
        // The limits apply after the division and the other columns keep their shares, so the
        // total may differ from the room. The maximum comes last and wins if the two limits
        // contradict each other.
        if (c.MinWidth > 0) w = std::max(w, c.MinWidth);
        if (c.MaxWidth > 0) w = std::min(w, c.MaxWidth);
        v->setColumnWidth(static_cast<int>(i), w);
    }
}

// An index out of range throws from at(). Negative limits become 0, which means no limit.
// Switching auto-size off brings back the stored Width, which SizeColumns never overwrites.
void TListView::SetColumnAutoSize(int32_t Index, bool AutoSize, int32_t MinWidth, int32_t MaxWidth) {
    TListColumn& c = FColumns.at(static_cast<size_t>(Index));
    c.AutoSize = AutoSize;
    c.MinWidth = std::max(MinWidth, 0);
    c.MaxWidth = std::max(MaxWidth, 0);
    if (!AutoSize) FQt->View->setColumnWidth(Index, c.Width);
    SizeColumns();
}

int32_t TListView::ColumnShownWidth(int32_t Index) const {
    if (Index < 0 || Index >= ColumnCount())
        throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    return FQt->View->columnWidth(Index);
}

int32_t TListView::TextWidth(const std::string& Text) const {
    return FQt->View->fontMetrics().horizontalAdvance(QString::fromStdString(Text));
}

void TListView::SetReadOnly(bool Value) { FReadOnly = Value; }

// Opens the editor through the table's delegate, so OnEditing can still refuse it, after the row
// has already become the current one.
void TListView::EditCaption(int32_t Index) {
    if (FReadOnly || Index < 0 || Index >= ItemCount()) return;
    const QModelIndex i = FQt->Model->index(Index, 0);
    FQt->View->setCurrentIndex(i);
    FQt->View->edit(i);
}

bool TListView::IsEditing() const { return FQt->Captions->IsEditing(); }

void TListView::SetEditText(const std::string& Text) { FQt->Captions->SetEditText(Text); }

void TListView::EndEdit(bool Cancel) { FQt->Captions->EndEdit(Cancel); }

// Reached from the model's setData when the editor hands over its text. With owner data nothing is
// stored here: UpdateItems drops the cached row and OnData is asked again, so OnEdited has to keep
// the new caption where OnData will find it.
void TListView::CaptionEdited(int32_t Index, const std::string& Text) {
    // An editor still open when the list became read-only gives nothing.
    if (FReadOnly || Index < 0 || Index >= ItemCount()) return;
    std::string s = Text;
    if (OnEdited) OnEdited(this, Index, s);
    if (!FOwnerData) FItems[static_cast<size_t>(Index)].Caption = s;
    UpdateItems(Index, Index);
}

int32_t TListView::AddColumn(const std::string& Caption, int32_t Width, int32_t Tag) {
    FColumns.push_back({Caption, Width, Tag});
    Reset();
    // The new section starts at the header's default width, so the stored widths are written to
    // the table again; SizeColumns then corrects the auto-size ones.
    for (size_t i = 0; i < FColumns.size(); ++i) FQt->View->setColumnWidth(static_cast<int>(i), FColumns[i].Width);
    SizeColumns();
    return static_cast<int32_t>(FColumns.size() - 1);
}

void TListView::DeleteColumn(int32_t Index) {
    if (Index < 0 || Index >= ColumnCount()) return;
    FColumns.erase(FColumns.begin() + Index);
    Reset();
    // Columns after the deleted one move down by one index, so each section needs the width of the
    // column it now shows.
    for (size_t i = 0; i < FColumns.size(); ++i) FQt->View->setColumnWidth(static_cast<int>(i), FColumns[i].Width);
    SizeColumns();
}

void TListView::ColClick(int32_t Column) {
    if (OnColumnClick) OnColumnClick(this, Column);
}

// For an auto-size column the width is only stored and takes effect once auto-size is switched
// off. For a fixed one it changes the room left to the others, hence SizeColumns.
void TListView::SetColumnWidth(int32_t Index, int32_t Width) {
    FColumns.at(static_cast<size_t>(Index)).Width = Width;
    if (!FColumns[static_cast<size_t>(Index)].AutoSize) FQt->View->setColumnWidth(Index, Width);
    SizeColumns();
}

void TListView::SetGridLines(bool Value) { FQt->View->setShowGrid(Value); }

void TListView::SetRowSelect(bool Value) {
    FQt->View->setSelectionBehavior(Value ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
}

void TListView::SetMultiSelect(bool Value) {
    FMultiSelect = Value;
    FQt->View->setSelectionMode(Value ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

int32_t TListView::AddItem(const TListItemData& Item) {
    const int32_t row = static_cast<int32_t>(FItems.size());
    if (FOwnerData) throw EInvalidOperation("Rows cannot be added to a list with owner data");
    // Announced as an insertion, not a reset, so the selection and the scroll position survive
    // adding a row.
    FQt->Model->Append(row);
    FItems.push_back(Item);
    FQt->Model->Appended();
    SizeColumns();
    return row;
}

void TListView::SetItem(int32_t Index, const TListItemData& Item) {
    if (FOwnerData) throw EInvalidOperation("Rows of a list with owner data come from OnData");
    if (Index < 0 || Index >= ItemCount()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    FItems[static_cast<size_t>(Index)] = Item;
    UpdateItems(Index, Index);
}

void TListView::ClearItems() {
    FItems.clear();
    FCount = 0;
    Reset();
    SizeColumns();
}

// Both kinds of content are dropped on a change of mode, so a list with owner data starts empty
// until SetItemCount.
void TListView::SetOwnerData(bool Value) {
    if (FOwnerData == Value) return;
    FOwnerData = Value;
    FItems.clear();
    FCount = 0;
    Reset();
}

void TListView::SetItemCount(int32_t Count, uint32_t Flags) {
    if (!FOwnerData) throw EInvalidOperation("The row count is set only with owner data");
    QScrollBar* vbar = FQt->View->verticalScrollBar();
    QScrollBar* hbar = FQt->View->horizontalScrollBar();
    // Read before Reset, which sends the view back to its start. A negative count is taken as 0.
    const int top = vbar->value(), left = hbar->value();
    FCount = std::max<int32_t>(0, Count);
    Reset();
    SizeColumns();
    if (Flags & LVSICF_NOSCROLL) {
        // The bars take their new ranges from the layout first; a value beyond them is clamped.
        FQt->View->doItemsLayout();
        vbar->setValue(top);
        hbar->setValue(left);
    }
}

// The signal is cut to existing rows, as the model has no index beyond them: with 10 rows,
// UpdateItems(8, 20) announces rows 8 to 9. The cache entries go first, because views answer the
// signal by reading the rows again.
void TListView::UpdateItems(int32_t First, int32_t Last) {
    for (int32_t i = First; i <= Last; ++i) FQt->Model->Cache.erase(i);
    if (First <= Last && First < ItemCount())
        emit FQt->Model->dataChanged(
            FQt->Model->index(std::max(0, First), 0),
            FQt->Model->index(std::min(Last, ItemCount() - 1), std::max(0, ColumnCount() - 1)));
}

int32_t TListView::ItemCount() const { return FOwnerData ? FCount : static_cast<int32_t>(FItems.size()); }

// The reference holds only until the cache next changes, so callers use it at once or copy it.
// Held rows are range-checked by at(); with owner data the index goes to OnData unchecked, and
// callers test it beforehand.
const TListItemData& TListView::Row(int32_t Index) {
    if (!FOwnerData) return FItems.at(static_cast<size_t>(Index));
    auto& cache = FQt->Model->Cache;
    const auto found = cache.find(Index);
    if (found != cache.end()) return found->second;
    if (cache.size() >= 1024) cache.clear();  // bounded: only rows near the shown ones come back
    // Creates the entry with default values, which OnData then fills in place. Without a handler
    // the row stays empty and has no icon.
    TListItemData& item = cache[Index];
    if (OnData) OnData(this, Index, item);
    return item;
}

// Returns a copy, which stays valid when the cache is cleared later.
TListItemData TListView::Item(int32_t Index) {
    if (Index < 0 || Index >= ItemCount()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    return Row(Index);
}

void TListView::Reset() { FQt->Model->Reset(); }

// Works from selected cells like the OnSelectItem report: ranges covering rows 4 to 5 and row 5
// give 4, 5, 5 and come out as 4, 5.
std::vector<int32_t> TListView::SelectedIndices() const {
    std::vector<int32_t> rows;
    for (const QItemSelectionRange& r : FQt->View->selectionModel()->selection())
        for (int row = r.top(); row <= r.bottom(); ++row) rows.push_back(row);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

int32_t TListView::ItemIndex() const {
    int32_t first = -1;
    for (const QItemSelectionRange& r : FQt->View->selectionModel()->selection())
        if (first < 0 || r.top() < first) first = r.top();
    return first;
}

int32_t TListView::SelCount() const { return static_cast<int32_t>(SelectedIndices().size()); }

// An index out of range, such as -1, just leaves nothing selected. A valid one selects the full
// row even if the user can select only cells, and makes it the current row.
void TListView::SetItemIndex(int32_t Index) {
    ClearSelection();
    if (Index < 0 || Index >= ItemCount()) return;
    const QModelIndex i = FQt->Model->index(Index, 0);
    FQt->View->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TListView::SetSelected(int32_t Index, bool Selected) {
    if (Index < 0 || Index >= ItemCount()) return;
    // The selection model does not know the view's selection mode and would add a second row, so a
    // single-selection list goes through SetItemIndex, which clears first.
    if (Selected && !FMultiSelect) {
        SetItemIndex(Index);
        return;
    }
    FQt->View->selectionModel()->select(
        FQt->Model->index(Index, 0),
        (Selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) | QItemSelectionModel::Rows);
}

void TListView::ClearSelection() { FQt->View->selectionModel()->clearSelection(); }

void TListView::EnsureVisible(int32_t Index) {
    if (Index < 0 || Index >= ItemCount()) return;
    // Both views share the model, so the same index is valid in whichever one is shown.
    Shown(FQt->View, FQt->Icons)->scrollTo(FQt->Model->index(Index, 0), QAbstractItemView::EnsureVisible);
}

// Looks just inside the table's upper left corner; where no row lies there, as in an empty list,
// the result is 0.
int32_t TListView::TopIndex() const {
    const QModelIndex top = FQt->View->indexAt(QPoint(1, 1));
    return top.isValid() ? top.row() : 0;
}

}  // namespace plat
