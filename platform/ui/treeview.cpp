/*
 * Wraps a QTreeWidget as a tree control whose nodes are separate objects paired with the widget's
 * items. The widget holds the items and FNodes owns the nodes, keyed by item, so both must be
 * added and removed together; InsertChild and Delete do that. User actions arrive as widget
 * signals or delegate calls, are translated with NodeOf and then offered to the On... handlers,
 * which can refuse them. Since a handler may remove nodes, code that goes on after one looks the
 * node up again before using it.
 */
#include "platform/ui/treeview.h"

#include <QHeaderView>
#include <QMetaProperty>
#include <QTimer>
#include <QTreeWidget>

#include "platform/ui/fileiconsqt.h"
#include "platform/ui/inplacetextdelegate.h"
#include "platform/ui/qtinternal.h"
#include "platform/ui/treeviewqt.h"

namespace plat {

// The text editor of a node: OnEditing decides whether it opens, and the typed text goes through
// OnEdited before the node shows it.
class TNodeTextDelegate : public TInPlaceTextDelegate {
public:
    TNodeTextDelegate(TTreeView& T, QObject* Parent) : TInPlaceTextDelegate(Parent), Tree(T) {}
    TTreeView& Tree;
    // Returning nullptr is how a delegate refuses an edit: the view then opens nothing. OnEditing
    // is asked last, so it isn't called for a read-only tree or an item without a node.
    QWidget* createEditor(QWidget* Parent, const QStyleOptionViewItem& Option,
                          const QModelIndex& Index) const override {
        if (Tree.FReadOnly) return nullptr;
        TTreeNode* node = Tree.NodeOf(TreeOf(Tree)->itemFromIndex(Index));
        if (!node) return nullptr;
        bool allow = true;
        if (Tree.OnEditing) Tree.OnEditing(&Tree, node, allow);
        if (!allow) return nullptr;
        return OpenEditor(Parent, Option, Index);
    }
    void setModelData(QWidget* Editor, QAbstractItemModel*, const QModelIndex& Index) const override {
        QTreeWidgetItem* item = TreeOf(Tree)->itemFromIndex(Index);
        // The user property is the one a Qt editor marks as its value, such as text in a
        // QLineEdit. The model is not written here; TextEdited decides what the node gets.
        const QByteArray prop = Editor->metaObject()->userProperty().name();
        if (item) Tree.TextEdited(item, Editor->property(prop.constData()).toString().toStdString());
    }
};

struct TTreeView::TQt {
    QTreeWidget* Tree = nullptr;
    // The current item as of the last accepted change. Forget clears it when that item goes, so it
    // does not dangle.
    QTreeWidgetItem* LastSelected = nullptr;
    TNodeTextDelegate* Texts = nullptr;
    bool Reverting = false;  // a refused change is being put back
};

QTreeWidget* TreeOf(TTreeView& Tree) { return Tree.FQt->Tree; }

void TTreeNode::SetText(const std::string& Value) {
    FText = Value;
    FItem->setText(0, QString::fromStdString(Value));
}

void TTreeNode::SetImageIndex(int32_t Value) {
    FImageIndex = Value;
    ShowImage();
}

void TTreeNode::SetSelectedIndex(int32_t Value) {
    FSelectedIndex = Value;
    ShowImage();
}

// Depends on the tree's current item, so it has to run again for both nodes when the selection
// moves.
void TTreeNode::ShowImage() {
    const bool selected = FOwner.FQt->Tree->currentItem() == FItem;
    FItem->setIcon(0, FileIconAt(selected ? FSelectedIndex : FImageIndex));
}

bool TTreeNode::HasChildren() const {
    return FItem->childCount() > 0 || FItem->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator;
}

// True shows the expand button even on a node without children, which lets OnExpanding add them
// when the node is first opened.
void TTreeNode::SetHasChildren(bool Value) {
    FItem->setChildIndicatorPolicy(Value ? QTreeWidgetItem::ShowIndicator
                                         : QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

TTreeNode* TTreeNode::Parent() const { return FOwner.NodeOf(FItem->parent()); }

int32_t TTreeNode::Count() const { return FItem->childCount(); }

TTreeNode* TTreeNode::Item(int32_t Index) const {
    return Index >= 0 && Index < FItem->childCount() ? FOwner.NodeOf(FItem->child(Index)) : nullptr;
}

int32_t TTreeNode::Index() const {
    QTreeWidgetItem* parent = FItem->parent();
    return parent ? parent->indexOfChild(FItem) : FOwner.FQt->Tree->indexOfTopLevelItem(FItem);
}

bool TTreeNode::Expanded() const { return FItem->isExpanded(); }

void TTreeNode::Expand() { FItem->setExpanded(true); }

void TTreeNode::Collapse() { FItem->setExpanded(false); }

// Relies on NodeOf finding a node for each child: Delete does nothing with nullptr, and the loop
// would not end.
void TTreeNode::DeleteChildren() {
    while (FItem->childCount() > 0) FOwner.Delete(FOwner.NodeOf(FItem->child(FItem->childCount() - 1)));
}

TTreeView::TTreeView(TComponent* AOwner) : TWinControl(AOwner), FQt(std::make_unique<TQt>()) {
    SetTabStop(true);
    auto* t = new QTreeWidget(BridgeOf(*this));
    FQt->Tree = t;
    BridgeOf(*this)->setFocusProxy(t);  // one Tab stop, which shows the focus
    t->setHeaderHidden(true);
    t->setColumnCount(1);
    t->setRootIsDecorated(true);
    t->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    FQt->Texts = new TNodeTextDelegate(*this, t);
    t->setItemDelegate(FQt->Texts);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setIndentation(19);
    t->setExpandsOnDoubleClick(true);
    QObject::connect(t, &QTreeWidget::itemExpanded, t, [this](QTreeWidgetItem* Item) { Expanding(Item); });
    QObject::connect(t, &QTreeWidget::currentItemChanged, t, [this](QTreeWidgetItem* Current, QTreeWidgetItem*) {
        if (FQt->Reverting) return;
        QTreeWidgetItem* previous = FQt->LastSelected;
        // A refused change puts the selection back, where the node selected before is still in the
        // tree (a node being removed takes the selection away whatever is answered).
        if (Current != previous && previous && previous->treeWidget() == FQt->Tree && !CanChange(NodeOf(Current))) {
            // setCurrentItem below enters this handler again; the flag makes that call return at
            // once, so that putting the selection back asks no OnChanging and reports no OnChange.
            FQt->Reverting = true;
            QTreeWidget* tree = FQt->Tree;
            tree->setCurrentItem(previous);
            FQt->Reverting = false;
            // A mouse press selects the node it is on after making it current: the selection
            // follows the node kept once the press is done.
            QTimer::singleShot(0, tree, [tree] {
                // The current item may have gone by the time this runs. With the tree as the
                // timer's context, the call is dropped if the tree itself is destroyed first.
                if (tree->currentItem())
                    tree->selectionModel()->select(tree->currentIndex(), QItemSelectionModel::ClearAndSelect);
            });
            return;
        }
        // The selected image moves with the selection.
        FQt->LastSelected = Current;
        // The tree's current item is already the new one here, so the old node falls back to its
        // plain image and the new one gets its selected image. OnChange comes last, when both are
        // up to date.
        if (TTreeNode* old = NodeOf(previous)) old->ShowImage();
        TTreeNode* node = NodeOf(Current);
        if (node) node->ShowImage();
        Change(node);
    });
    t->setGeometry(0, 0, ClientWidth(), ClientHeight());
    t->show();
}

TTreeView::~TTreeView() {
    QTreeWidget* t = FQt->Tree;
    FQt->Tree = nullptr;
    // Deleting the widget removes its items and could emit signals; cut off first, they can't
    // reach handlers of a control being destroyed.
    QObject::disconnect(t, nullptr, nullptr, nullptr);
    delete t;
    FNodes.clear();
}

void TTreeView::WndProc(TMessage& Message) {
    TWinControl::WndProc(Message);
    // The tree pointer is null before the constructor makes the widget and from the start of the
    // destructor, so a resize at those times stops at the base class.
    if (Message.Msg == WM_SIZE && FQt && FQt->Tree) FQt->Tree->setGeometry(0, 0, ClientWidth(), ClientHeight());
}

// Only the pointer's value is looked up and the item is not read, so this can also tell whether an
// item removed by a handler still has its node.
TTreeNode* TTreeView::NodeOf(QTreeWidgetItem* Item) const {
    if (!Item) return nullptr;
    const auto found = FNodes.find(Item);
    return found == FNodes.end() ? nullptr : found->second.get();
}

TTreeNode* TTreeView::AddChild(TTreeNode* Parent, const std::string& Text) { return InsertChild(Parent, -1, Text); }

TTreeNode* TTreeView::InsertChild(TTreeNode* Parent, int32_t Index, const std::string& Text) {
    auto* item = new QTreeWidgetItem;
    item->setFlags(item->flags() | Qt::ItemIsEditable);  // the delegate decides (ReadOnly, OnEditing)
    item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    const int count = Parent ? Parent->FItem->childCount() : FQt->Tree->topLevelItemCount();
    // An index outside the present children appends: with 3 children, 1 inserts before the second,
    // while -1, 3 and 7 all give 3.
    const int at = Index >= 0 && Index < count ? Index : count;
    if (Parent)
        Parent->FItem->insertChild(at, item);
    else
        FQt->Tree->insertTopLevelItem(at, item);
    auto node = std::unique_ptr<TTreeNode>(new TTreeNode(*this, item));
    TTreeNode* result = node.get();
    // The map takes ownership; result stays valid because only the unique_ptr moves, not the node.
    FNodes.emplace(item, std::move(node));
    result->SetText(Text);
    return result;
}

// Drops the nodes of a whole subtree, children first. It walks the items, so it must run before
// they are deleted.
void TTreeView::Forget(QTreeWidgetItem* Item) {
    for (int i = 0; i < Item->childCount(); ++i) Forget(Item->child(i));
    if (FQt->LastSelected == Item) FQt->LastSelected = nullptr;
    FNodes.erase(Item);
}

void TTreeView::Delete(TTreeNode* Node) {
    if (!Node) return;
    QTreeWidgetItem* item = Node->FItem;
    // Detach first so that the selection moves (and OnChange runs) while every node still exists.
    QTreeWidgetItem* parent = item->parent();
    if (parent)
        parent->removeChild(item);
    else
        FQt->Tree->takeTopLevelItem(FQt->Tree->indexOfTopLevelItem(item));
    // Frees Node itself and the nodes below it, so callers must not use their pointers afterwards;
    // deleting the item then frees its child items too.
    Forget(item);
    delete item;
}

void TTreeView::Clear() {
    while (FQt->Tree->topLevelItemCount() > 0)
        Delete(NodeOf(FQt->Tree->topLevelItem(FQt->Tree->topLevelItemCount() - 1)));
}

int32_t TTreeView::TopCount() const { return FQt->Tree->topLevelItemCount(); }

TTreeNode* TTreeView::TopItem(int32_t Index) const {
    return Index >= 0 && Index < TopCount() ? NodeOf(FQt->Tree->topLevelItem(Index)) : nullptr;
}

TTreeNode* TTreeView::Selected() const { return NodeOf(FQt->Tree->currentItem()); }

// Takes the same path as a user's click: OnChanging can refuse, and the old node then stays
// selected.
void TTreeView::SetSelected(TTreeNode* Node) { FQt->Tree->setCurrentItem(Node ? Node->FItem : nullptr); }

void TTreeView::EditText(TTreeNode* Node) {
    if (FReadOnly || !Node) return;
    FQt->Tree->setCurrentItem(Node->FItem);
    FQt->Tree->editItem(Node->FItem, 0);
}

bool TTreeView::IsEditing() const { return FQt->Texts->IsEditing(); }

void TTreeView::SetEditText(const std::string& Text) { FQt->Texts->SetEditText(Text); }

void TTreeView::EndEdit(bool Cancel) { FQt->Texts->EndEdit(Cancel); }

void TTreeView::TextEdited(QTreeWidgetItem* Item, const std::string& Text) {
    TTreeNode* node = NodeOf(Item);
    // An editor still open when the tree became read-only gives nothing.
    if (!node || FReadOnly) return;
    // A copy for the handler to work on; the node shows s as it stands after OnEdited.
    std::string s = Text;
    if (OnEdited) OnEdited(this, node, s);
    if (NodeOf(Item) == node) node->SetText(s);  // unless the handler removed the node
}

void TTreeView::SetIndent(int32_t Value) { FQt->Tree->setIndentation(Value); }

int32_t TTreeView::Indent() const { return FQt->Tree->indentation(); }

void TTreeView::SetHideSelection(bool Value) {
    // Without hiding, the selection keeps its colour when the tree loses the focus.
    QPalette p = FQt->Tree->palette();
    if (!Value) {
        // The Inactive group is what Qt paints with when the window is not active, so giving it
        // the Active colours keeps the selection looking the same.
        p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
        p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::HighlightedText));
    } else {
        p = FQt->Tree->style()->standardPalette();
    }
    FQt->Tree->setPalette(p);
}

bool TTreeView::CanExpand(TTreeNode* Node) {
    bool allow = true;
    if (OnExpanding) OnExpanding(this, Node, allow);
    return allow;
}

bool TTreeView::CanChange(TTreeNode* Node) {
    bool allow = true;
    if (OnChanging) OnChanging(this, Node, allow);
    return allow;
}

void TTreeView::Change(TTreeNode* Node) {
    if (OnChange) OnChange(this, Node);
}

// Runs after the widget has opened the item, so a refusal means closing it again.
void TTreeView::Expanding(QTreeWidgetItem* Item) {
    TTreeNode* node = NodeOf(Item);
    // While a handler runs, nodes it expands itself open without being asked about, which keeps
    // OnExpanding from nesting.
    if (!node || FInExpanding) return;
    FInExpanding = true;
    const bool allow = CanExpand(node);
    FInExpanding = false;
    if (NodeOf(Item) != node) return;  // the handler removed the node
    // A node that opened and has no children after all loses its button; a refused one keeps it.
    if (allow && Item->childCount() == 0) node->SetHasChildren(false);
    // If the handler added 2 children the node stays open; if it added none, or refused, it
    // closes.
    if (!allow || Item->childCount() == 0) Item->setExpanded(false);
}

}  // namespace plat
