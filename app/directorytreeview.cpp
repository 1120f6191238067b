/*
 * Shows folders as a tree and keeps it in step with a folder source, one level at a time.
 * AddFoldersToNode does the merging; expanding a node, selecting it or walking through it to a
 * path leads there. A new selection arrives in Change and goes on to ChangeSelection, which
 * records the path and hands it to the file list. Since adding and deleting nodes can move the
 * selection, Change merely notes it in FChangePending while FUpdating is above zero. A node's Data
 * points to a NodeInfo owned by FNodeInfos, so nodes have to be removed through DeleteNode, not by
 * Delete alone.
 */
#include "app/directorytreeview.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <unordered_set>

#include "app/filelistview.h"
#include "platform/rtl/files.h"
#include "platform/rtl/findfile.h"
#include "platform/ui/fileicons.h"

namespace quillmark {

namespace {

// The root already ends in its delimiter: "/" and "usr" give "/usr", while "/usr" and "lib" give
// "/usr/lib".
std::string ChildPath(const std::string& Parent, const std::string& Name) {
    return Parent == "/" ? "/" + Name : Parent + "/" + Name;
}

// Counts nested updates of the tree's children for as long as it lives.
struct TUpdateScope {
    // A reference to the tree's own counter, so the tree has to outlive the scope. Counting down
    // in the destructor keeps the count balanced on every way out of the block.
    int& Count;
    explicit TUpdateScope(int& C) : Count(C) { ++Count; }
    ~TUpdateScope() { --Count; }
};

}  // namespace

// Names is emptied first, so a failure does not leave names of an earlier call in it. The names
// come in the order the search finds them; AddFoldersToNode sorts them.
int TFolderSource::EnumFolders(const std::string& Path, std::vector<std::string>& Names) {
    Names.clear();
    plat::TSearchRec sr;
    int r = plat::FindFirst(plat::IncludeTrailingPathDelimiter(Path) + "*",
                            plat::faDirectory | plat::faHidden | plat::faSysFile, sr);
    if (r != 0) {
        plat::FindClose(sr);
        // Nothing found in a folder that exists is an empty folder, not a failure.
        return r == ENOENT && plat::DirectoryExists(Path) ? 0 : r;
    }
    // The attributes given to FindFirst add kinds of entries to the plain files and do not shut
    // files out, so each hit is tested for being a folder.
    for (; r == 0; r = plat::FindNext(sr))
        if (sr.Attr & plat::faDirectory) Names.push_back(sr.Name);
    plat::FindClose(sr);
    return 0;
}

TDirectoryTreeView::TDirectoryTreeView(plat::TComponent* AOwner)
    : plat::TTreeView(AOwner), FSource(std::make_shared<TFolderSource>()) {
    // The selected folder stays marked while the focus is elsewhere, for example in the file list.
    SetHideSelection(false);
}

TDirectoryTreeView::~TDirectoryTreeView() {
    // Without this the list would later notify a tree that no longer exists. If the list went
    // first, Notification has already set the pointer to null.
    if (FFileList) FFileList->RemoveFreeNotification(this);
}

// "a2" comes before "a10". "Docs" and "docs" tie in the natural order, and their bytes then put
// "Docs" first. Sorting in AddFoldersToNode and searching in FindChildNode must both use this
// order.
int TDirectoryTreeView::CompareNames(const std::string& A, const std::string& B) {
    // The file list's natural order; names equal in it (differing in case) by their bytes, so
    // that the order is total and bisection finds the right one.
    const int r = NaturalCompareText(A, B);
    return r != 0 ? r : A.compare(B) < 0 ? -1 : A == B ? 0 : 1;
}

// A null source brings back the file system. Nodes already made stay as they are until their
// folder is next enumerated.
void TDirectoryTreeView::SetFolderSource(std::shared_ptr<TFolderSource> Source) {
    FSource = Source ? std::move(Source) : std::make_shared<TFolderSource>();
}

void TDirectoryTreeView::SetParent(plat::TWinControl* AParent) {
    plat::TTreeView::SetParent(AParent);
    if (FInitialised || !AParent) return;
    FInitialised = true;
    // A value set before the first parenting is dropped here, so SetDoNotUpdateFileList has to be
    // called after it.
    FDoNotUpdateFileList = false;
    OnEdited = [this](plat::TObject*, plat::TTreeNode* Node, std::string& S) { Edited(Node, S); };
    plat::TTreeView::SetReadOnly(FReadOnly);
    // The root node must exist before a path can be selected, because SetSelectedDir walks down
    // from it.
    SetRootDrivers();
    SetSelectedDir("/");
}

void TDirectoryTreeView::Notification(plat::TComponent* AComponent, plat::TOperation Operation) {
    plat::TTreeView::Notification(AComponent, Operation);
    if (Operation == plat::opRemove && AComponent == FFileList) FFileList = nullptr;
}

void TDirectoryTreeView::SetReadOnly(bool Value) {
    FReadOnly = Value;
    plat::TTreeView::SetReadOnly(Value);
}

void TDirectoryTreeView::SetFileListView(TFileListView* Value) {
    // The old list must stop reporting its end to this tree; setting the same list again keeps its
    // registration.
    if (FFileList && FFileList != Value) FFileList->RemoveFreeNotification(this);
    FFileList = Value;
    if (!Value) return;
    Value->FreeNotification(this);
    Value->SetDirectory(FSelectedPath);
}

void TDirectoryTreeView::SetColor(plat::TColor Value) {
    plat::TTreeView::SetColor(Value);
    // The images are not set again here: the next ChangeSelection that can read its folder does it
    // for the whole tree and clears the flag.
    FColorChanged = true;
}

// Null for a null node and for a node without data; ChangeSelection and AddFoldersToNode use that
// to turn such nodes away.
const NodeInfo* TDirectoryTreeView::InfoOf(const plat::TTreeNode* Node) const {
    return Node ? static_cast<const NodeInfo*>(Node->Data) : nullptr;
}

NodeInfo* TDirectoryTreeView::NewNodeInfo(plat::TTreeNode* Node, const std::string& Path, const std::string& Name) {
    auto info = std::make_unique<NodeInfo>();
    info->Path = Path;
    info->DisplayName = Name;
    info->IconIndex = plat::TFileIcons::Instance().IconIndex(Path);
    info->OpenIconIndex = plat::TFileIcons::Instance().OpenFolderIconIndex();
    info->Node = Node;
    NodeInfo* result = info.get();
    // The map owns the data under its own address, so the raw pointer in a node is enough to find
    // and free it. The object stays at that address when the map grows.
    FNodeInfos.emplace(result, std::move(info));
    Node->Data = result;
    return result;
}

void TDirectoryTreeView::FreeNodeInfos(plat::TTreeNode* Node) {
    for (int32_t i = 0; i < Node->Count(); ++i) FreeNodeInfos(Node->Item(i));
    FNodeInfos.erase(static_cast<const NodeInfo*>(Node->Data));
    Node->Data = nullptr;
}

void TDirectoryTreeView::DeleteNode(plat::TTreeNode* Node) {
    if (!Node) return;
    if (Node == FRootNode) FRootNode = nullptr;
    // A selected node that goes hands the selection to its parent, not to a neighbour.
    for (plat::TTreeNode* n = Selected(); n; n = n->Parent())
        if (n == Node) {
            // The walk starts at the selection and goes up, so a selected folder deep below the
            // deleted node is caught too.
            SetSelected(Node->Parent());
            break;
        }
    // The data goes after the node: deleting may move the selection, whose handling reads it.
    std::vector<const NodeInfo*> infos;
    // The data pointers are gathered over the whole subtree first, because the nodes cannot be
    // asked for them after Delete.
    std::vector<plat::TTreeNode*> stack{Node};
    while (!stack.empty()) {
        plat::TTreeNode* n = stack.back();
        stack.pop_back();
        infos.push_back(InfoOf(n));
        for (int32_t i = 0; i < n->Count(); ++i) stack.push_back(n->Item(i));
    }
    Delete(Node);
    for (const NodeInfo* info : infos) FNodeInfos.erase(info);
}

void TDirectoryTreeView::SetNodeImages(plat::TTreeNode* Node, bool HasChildren) {
    const NodeInfo* info = InfoOf(Node);
    if (!info) return;
    Node->SetImageIndex(info->IconIndex);
    Node->SetSelectedIndex(info->OpenIconIndex);
    Node->SetHasChildren(HasChildren);
}

void TDirectoryTreeView::SetRootDrivers() {
    // Selection events fired by the deletions are held back, as the tree is incomplete until the
    // new root has its data.
    TUpdateScope scope(FUpdating);
    while (TopCount() > 0) DeleteNode(TopItem(TopCount() - 1));
    FNodeInfos.clear();
    FRootNode = AddChild(nullptr, "/");
    NewNodeInfo(FRootNode, "/", "/");
    // Whether a folder has subfolders is known only once it is opened: every button shows.
    SetNodeImages(FRootNode, true);
    // The held-back events are dropped, not replayed. FSelectedPath keeps its old value until a
    // node is selected again.
    FChangePending = false;
}

// The comparison goes position by position, so Names must already be sorted by CompareNames. An
// empty list answers true, which lets the caller clear out any children left over.
bool TDirectoryTreeView::NeedRefresh(plat::TTreeNode* Node, const std::vector<std::string>& Names) const {
    if (!Node || Names.empty()) return true;
    if (Node->Count() != static_cast<int32_t>(Names.size())) return true;
    for (int32_t i = 0; i < Node->Count(); ++i)
        if (InfoOf(Node->Item(i))->DisplayName != Names[static_cast<size_t>(i)]) return true;
    return false;
}

// Relies on the children being in CompareNames order. Just after a rename they may not be, and an
// existing child can be missed; SetSelectedDir therefore updates the node and searches once more.
plat::TTreeNode* TDirectoryTreeView::FindChildNode(plat::TTreeNode* Node, const std::string& Name) const {
    if (!Node || Node->Count() == 0) return nullptr;
    int32_t low = 0, high = Node->Count() - 1;
    while (low <= high) {
        const int32_t mid = low + (high - low) / 2;
        plat::TTreeNode* child = Node->Item(mid);
        const int r = CompareNames(Name, InfoOf(child)->DisplayName);
        if (r == 0) return child;
        if (r < 0)
            high = mid - 1;
        else
            low = mid + 1;
    }
    return nullptr;
}

// Merges instead of rebuilding, so children that are still in place keep their nodes, their
// expansion and everything below them.
int TDirectoryTreeView::AddFoldersToNode(plat::TTreeNode* Node) {
    const NodeInfo* info = InfoOf(Node);
    if (!info) return 2;
    int result;
    {
        TUpdateScope scope(FUpdating);
        Node->SetImageIndex(info->IconIndex);
        Node->SetSelectedIndex(info->OpenIconIndex);
        std::vector<std::string> names;
        if (FSource->EnumFolders(info->Path, names) != 0) {
            // A folder that cannot be read shows no children.
            while (Node->Count() > 0) DeleteNode(Node->Item(Node->Count() - 1));
            result = 2;
        } else {
            std::sort(names.begin(), names.end(),
                      [](const std::string& A, const std::string& B) { return CompareNames(A, B) < 0; });
            if (NeedRefresh(Node, names) || FResortPending) {
                // Children that are gone go first; then each name in order either has its child
                // in place or gets one there (a child out of place after a rename is made anew).
                const std::unordered_set<std::string> present(names.begin(), names.end());
                // Backwards, so that a deletion does not shift the rows still to be looked at.
                for (int32_t i = Node->Count() - 1; i >= 0; --i)
                    if (!present.count(InfoOf(Node->Item(i))->DisplayName)) DeleteNode(Node->Item(i));
                // Before step i the first i children match the first i names. With children a, c
                // and names a, b, c, the a stays, b is inserted at 1 in front of c, and c is then
                // found in place at 2.
                for (size_t i = 0; i < names.size(); ++i) {
                    const int32_t at = static_cast<int32_t>(i);
                    plat::TTreeNode* child = Node->Item(at);
                    if (child && InfoOf(child)->DisplayName == names[i]) continue;
                    for (int32_t j = at + 1; j < Node->Count(); ++j)
                        if (InfoOf(Node->Item(j))->DisplayName == names[i]) {
                            // When a in a, b, c was renamed to z, the children stand as z, b, c.
                            // Then b and c are deleted and made anew in front of z, while the
                            // renamed node itself stays.
                            DeleteNode(Node->Item(j));
                            break;
                        }
                    plat::TTreeNode* added = InsertChild(Node, at, names[i]);
                    // The data has to be attached before the next comparison, which reads the
                    // display name of each child without a null check.
                    NewNodeInfo(added, ChildPath(info->Path, names[i]), names[i]);
                    SetNodeImages(added, true);
                }
                FResortPending = false;
            }
            result = names.empty() ? 0 : 1;
        }
    }
    // The scope above has ended, so the count is zero here in the outermost call; a nested call
    // leaves the pending change to that one.
    if (FUpdating == 0 && FChangePending) {
        // Cleared before ChangeSelection, which comes back into this method and would otherwise
        // handle the same change again.
        FChangePending = false;
        ChangeSelection(Selected());
    }
    return result;
}

bool TDirectoryTreeView::CanExpand(plat::TTreeNode* Node) {
    // A folder without subfolders loses its button. One that cannot be read (2) keeps it, so that
    // opening it can be tried again.
    if (InfoOf(Node)) Node->SetHasChildren(AddFoldersToNode(Node) != 0);
    return plat::TTreeView::CanExpand(Node);
}

void TDirectoryTreeView::Change(plat::TTreeNode* Node) {
    plat::TTreeView::Change(Node);
    // A selection that moves while children are being updated is handled once they are.
    if (FUpdating > 0) {
        FChangePending = true;
        return;
    }
    ChangeSelection(Node);
}

void TDirectoryTreeView::SelectedFolderChanged() {
    plat::TTreeNode* node = Selected();
    if (!InfoOf(node) || FUpdating > 0) return;
    // The error code overload does not throw; a path that cannot be examined counts as gone.
    std::error_code ec;
    if (std::filesystem::is_directory(InfoOf(node)->Path, ec)) {
        // Children are shown only once the folder was opened; until then nothing is out of date.
        if (node->Count() > 0 || node->Expanded()) node->SetHasChildren(AddFoldersToNode(node) == 1);
        return;
    }
    plat::TTreeNode* keep = node->Parent();
    while (keep && InfoOf(keep) && !std::filesystem::is_directory(InfoOf(keep)->Path, ec)) keep = keep->Parent();
    if (!keep || !InfoOf(keep)) return;
    // Selecting the folder that is left updates its children, which drops the vanished ones.
    SetSelected(keep);
    // Normally the selection event has already brought FSelectedPath up to date; when it still
    // differs, the change is handled directly.
    if (Selected() == keep && InfoOf(keep)->Path != FSelectedPath) ChangeSelection(keep);
    keep->SetHasChildren(AddFoldersToNode(keep) == 1);
}

void TDirectoryTreeView::ChangeSelection(plat::TTreeNode* Node) {
    const NodeInfo* info = InfoOf(Node);
    if (!info) return;
    // Recorded before the check below, so GetSelectedDir follows the selection even while the file
    // list is not to be updated.
    FSelectedPath = info->Path;
    if (FDoNotUpdateFileList) return;
    const int r = AddFoldersToNode(Node);
    if (r == 2) {
        // The folder cannot be opened: its parent's files are shown, the node stays selected.
        if (plat::TTreeNode* parent = Node->Parent()) {
            plat::TTreeView::Change(parent);
            // Climbs until a folder can be read, and FSelectedPath ends up naming that folder
            // instead of the selected node's.
            ChangeSelection(parent);
        }
        return;
    }
    Node->SetHasChildren(r != 0);
    if (FColorChanged) {
        for (int32_t i = 0; i < TopCount(); ++i) ApplyImagesToAll(TopItem(i));
        FColorChanged = false;
    }
    // SetDirectory starts a new watcher and reads the folder, so it is skipped when the list
    // already reports this path.
    if (FFileList && FFileList->GetDirectory() != FSelectedPath) FFileList->SetDirectory(FSelectedPath);
}

void TDirectoryTreeView::ApplyImagesToAll(plat::TTreeNode* Node) {
    // The node's own button state is passed back in, so a change of colour does not alter which
    // nodes can be opened.
    SetNodeImages(Node, Node->HasChildren());
    for (int32_t i = 0; i < Node->Count(); ++i) ApplyImagesToAll(Node->Item(i));
}

void TDirectoryTreeView::SetSelectedDir(const std::string& Path) {
    if (Path.empty()) return;
    if (!FRootNode) SetRootDrivers();
    std::error_code ec;
    // Dots and doubled slashes are resolved in the text alone, without following links:
    // "/home/a/../b/" ends up as "/home/b" once the loop below has cut the last slash.
    std::string path = std::filesystem::absolute(Path, ec).lexically_normal().string();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (ec || !plat::DirectoryExists(path)) {
        SetSelected(FRootNode);
        return;
    }
    plat::TTreeNode* node = FRootNode;
    // Skips the leading slash. For "/usr/lib" the loop takes "usr" from 1 to 4, then "lib" from 5
    // to 8; for "/" it does not run and the root is selected.
    size_t start = 1;
    while (start < path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        const std::string name = path.substr(start, slash - start);
        start = slash + 1;
        plat::TTreeNode* child = FindChildNode(node, name);
        if (!child) {
            // The folder is read only when the child is not among the nodes already made.
            AddFoldersToNode(node);
            child = FindChildNode(node, name);
        }
        if (!child) break;
        node = child;
    }
    // Opened from the top down, so that the node is visible.
    std::vector<plat::TTreeNode*> above;
    // Gathered from the nearest parent up to the root, then expanded in reverse.
    for (plat::TTreeNode* p = node->Parent(); p; p = p->Parent()) above.push_back(p);
    for (auto it = above.rbegin(); it != above.rend(); ++it)
        if (!(*it)->Expanded()) (*it)->Expand();
    SetSelected(node);  // the view scrolls to the new current node
    if (CanFocus()) SetFocus();
}

std::string TDirectoryTreeView::GetSelectedDir() const {
    // Existence is checked on each call, because the folder may have gone since it was selected.
    if (FSelectedPath.empty() || !plat::DirectoryExists(FSelectedPath)) return {};
    return plat::IncludeTrailingPathDelimiter(FSelectedPath);
}

void TDirectoryTreeView::Edited(plat::TTreeNode* Node, std::string& NewName) {
    // The source is the selected folder, not the path held by Node. Depending on how its delimiter
    // is cut, the root comes out as "/" or empty, and both are refused below.
    const std::string source = plat::ExcludeTrailingPathDelimiter(GetSelectedDir());
    std::string target;
    // A new name is one component; the root has no name to change.
    if (!source.empty() && source != "/" && !NewName.empty() && NewName.find('/') == std::string::npos) {
        // For "/home/a" and the new name "b", the parent is "/home" and the target "/home/b".
        const std::string parent = plat::ExtractFileDir(source);
        target = ChildPath(parent.empty() ? "/" : parent, NewName);
    }
    if (!InfoOf(Node) || target.empty() || !ShellFileOperation(source, target)) {
        NewName = Node ? Node->Text() : std::string();
        return;
    }
    // The node keeps its old place for now; the next update of its parent puts the children in
    // order.
    if (ChangeNodeInfo(Node, NewName)) FResortPending = true;
}

bool TDirectoryTreeView::ChangeNodeInfo(plat::TTreeNode* Node, const std::string& NewName) {
    plat::TTreeNode* parent = Node ? Node->Parent() : nullptr;
    const NodeInfo* parentInfo = InfoOf(parent);
    if (!parentInfo || !InfoOf(Node)) return false;
    std::vector<std::string> names;
    if (FSource->EnumFolders(parentInfo->Path, names) != 0 || names.empty()) return false;
    // The node is changed only when the source really lists the new name.
    if (std::find(names.begin(), names.end(), NewName) == names.end()) return false;
    // InfoOf gives a read-only view, but NewNodeInfo made the object itself non-const, so it may
    // be changed.
    auto* info = const_cast<NodeInfo*>(InfoOf(Node));
    info->Path = ChildPath(parentInfo->Path, NewName);
    info->DisplayName = NewName;
    Node->SetText(NewName);
    {
        // The children's paths still contain the old name, so they are deleted, and
        // ChangeSelection below reads them anew.
        TUpdateScope scope(FUpdating);
        while (Node->Count() > 0) DeleteNode(Node->Item(Node->Count() - 1));
    }
    // ChangeSelection is called directly next, so a change noted during the deletions must not be
    // replayed as well.
    FChangePending = false;
    ChangeSelection(Node);
    return true;
}

}  // namespace quillmark
