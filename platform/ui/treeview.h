// A tree of text nodes with images from the file icons (TFileIcons), a separate image for the
// selected node, expand buttons and children made only when a node is first expanded: a node
// with HasChildren set shows its button before it has children, OnExpanding fills it, and a node
// that still has none afterwards loses its button. Unless ReadOnly, a node's text can be edited in
// place (F2, a click on the selected node, or EditText). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/ui/controls.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace plat {

class TTreeView;

class TTreeNode {
public:
    const std::string& Text() const { return FText; }
    void SetText(const std::string& Value);
    void* Data = nullptr;  // the program's, not owned
    int32_t ImageIndex() const { return FImageIndex; }
    int32_t SelectedIndex() const { return FSelectedIndex; }
    void SetImageIndex(int32_t Value);
    void SetSelectedIndex(int32_t Value);
    bool HasChildren() const;
    void SetHasChildren(bool Value);

    TTreeNode* Parent() const;
    int32_t Count() const;
    TTreeNode* Item(int32_t Index) const;  // nullptr out of range
    int32_t Index() const;                 // among its parent's children
    bool Expanded() const;
    void Expand();
    void Collapse();
    void DeleteChildren();

private:
    friend class TTreeView;
    TTreeNode(TTreeView& Owner, QTreeWidgetItem* Item) : FOwner(Owner), FItem(Item) {}
    void ShowImage();
    TTreeView& FOwner;
    QTreeWidgetItem* FItem;
    std::string FText;
    int32_t FImageIndex = -1;
    int32_t FSelectedIndex = -1;
};

using TTVExpandingEvent = std::function<void(TObject* Sender, TTreeNode* Node, bool& AllowExpansion)>;
using TTVChangedEvent = std::function<void(TObject* Sender, TTreeNode* Node)>;
using TTVChangingEvent = std::function<void(TObject* Sender, TTreeNode* Node, bool& AllowChange)>;
using TTVEditingEvent = std::function<void(TObject* Sender, TTreeNode* Node, bool& AllowEdit)>;
// S holds the typed text; the handler may change it. The node then shows S.
using TTVEditedEvent = std::function<void(TObject* Sender, TTreeNode* Node, std::string& S)>;

class TTreeView : public TWinControl {
public:
    explicit TTreeView(TComponent* AOwner);
    ~TTreeView() override;

    // A new last child of Parent (a top node for nullptr).
    TTreeNode* AddChild(TTreeNode* Parent, const std::string& Text);
    // A new child of Parent (a top node for nullptr) at Index among its siblings; an index out of
    // range appends.
    TTreeNode* InsertChild(TTreeNode* Parent, int32_t Index, const std::string& Text);
    // Removes the node with everything below it.
    void Delete(TTreeNode* Node);
    void Clear();
    int32_t TopCount() const;
    TTreeNode* TopItem(int32_t Index) const;

    TTreeNode* Selected() const;
    void SetSelected(TTreeNode* Node);  // nullptr clears the selection

    void SetIndent(int32_t Value);
    int32_t Indent() const;
    void SetHideSelection(bool Value);

    // In-place editing of node texts: OnEditing may refuse it, OnEdited gets the result (not run
    // when the user cancels with Escape).
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value) { FReadOnly = Value; }
    // Selects the node and opens its editor; nothing when read-only or refused.
    void EditText(TTreeNode* Node);
    bool IsEditing() const;
    // The open editor: replaces its text; closes it, taking the text unless Cancel (as Return and
    // Escape do). Nothing without an open editor.
    void SetEditText(const std::string& Text);
    void EndEdit(bool Cancel);
    TTVEditingEvent OnEditing;
    TTVEditedEvent OnEdited;

    TTVExpandingEvent OnExpanding;  // before a node opens: fill its children here
    // Before the selection moves to Node (by the user or the program): AllowChange false keeps the
    // node selected before. Not asked when the selected node is being removed.
    TTVChangingEvent OnChanging;
    TTVChangedEvent OnChange;  // the selected node changed

    // Before a node opens: raises OnExpanding and answers whether the node may open.
    virtual bool CanExpand(TTreeNode* Node);
    // The selection is about to move to Node: raises OnChanging and answers whether it may.
    virtual bool CanChange(TTreeNode* Node);
    // The selected node changed (nullptr: none is selected): raises OnChange.
    virtual void Change(TTreeNode* Node);

    void WndProc(TMessage& Message) override;

private:
    friend class TTreeNode;
    friend class TNodeTextDelegate;
    friend QTreeWidget* TreeOf(TTreeView& Tree);
    TTreeNode* NodeOf(QTreeWidgetItem* Item) const;
    void Forget(QTreeWidgetItem* Item);  // the node and those below it
    void Expanding(QTreeWidgetItem* Item);
    void TextEdited(QTreeWidgetItem* Item, const std::string& Text);
    struct TQt;
    std::unique_ptr<TQt> FQt;
    std::unordered_map<QTreeWidgetItem*, std::unique_ptr<TTreeNode>> FNodes;
    bool FInExpanding = false;
    bool FReadOnly = false;
};

}  // namespace plat
