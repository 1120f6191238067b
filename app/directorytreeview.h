// The folder tree: the file system from "/" down, hidden folders included, children made only
// when a folder is expanded or selected, in the file list's natural order. The selected folder is
// handed to a file list (FileList). A node's parsing name is its absolute path, its display name
// the last component. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ui/treeview.h"

namespace quillmark {

class TFileListView;

// Where the tree's folders come from: the subfolders of a path (hidden ones and links to folders
// included). Answers 0 with Names filled (in any order), or an errno value when the folder cannot
// be enumerated.
class TFolderSource {
public:
    virtual ~TFolderSource() = default;
    virtual int EnumFolders(const std::string& Path, std::vector<std::string>& Names);
};

// The data of every node.
struct NodeInfo {
    std::string Path;         // the parsing name: the absolute path
    std::string DisplayName;  // the last component ("/" for the root)
    int32_t IconIndex = -1;
    int32_t OpenIconIndex = -1;
    plat::TTreeNode* Node = nullptr;
};

class TDirectoryTreeView : public plat::TTreeView {
public:
    explicit TDirectoryTreeView(plat::TComponent* AOwner);
    ~TDirectoryTreeView() override;

    // The first parenting builds the tree and selects the root.
    void SetParent(plat::TWinControl* AParent) override;

    // Selects the deepest node on the way to Path, making the nodes on the way; an empty path does
    // nothing, a path that is not an existing absolute folder selects the root.
    void SetSelectedDir(const std::string& Path);
    // The selected path with a trailing "/" when it names an existing folder; else "".
    std::string GetSelectedDir() const;

    TFileListView* FileList() const { return FFileList; }
    void SetFileListView(TFileListView* Value);
    bool GetDoNotUpdateFileList() const { return FDoNotUpdateFileList; }
    void SetDoNotUpdateFileList(bool Value) { FDoNotUpdateFileList = Value; }
    // Whether node names can be edited in place (a new name renames the folder).
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value);
    plat::TColor GetColor() const { return Color(); }
    void SetColor(plat::TColor Value);

    // Replaces where folders come from (the file system by default).
    void SetFolderSource(std::shared_ptr<TFolderSource> Source);

    // Rebuilds the tree from its root.
    void SetRootDrivers();
    // Brings the node's children up to date: 2 when the folder cannot be enumerated, else 1 when
    // it has subfolders, 0 when it has none.
    int AddFoldersToNode(plat::TTreeNode* Node);
    // Whether the (sorted) subfolder names differ from the node's children.
    bool NeedRefresh(plat::TTreeNode* Node, const std::vector<std::string>& Names) const;
    // The child of Node whose name is Name, found by bisection; nullptr when there is none.
    plat::TTreeNode* FindChildNode(plat::TTreeNode* Node, const std::string& Name) const;
    // Re-binds a node after its folder got a new name; false when the parent holds no such folder.
    bool ChangeNodeInfo(plat::TTreeNode* Node, const std::string& NewName);
    // Renames the selected folder to NewName; when that fails NewName is set back to the node's
    // old text.
    virtual void Edited(plat::TTreeNode* Node, std::string& NewName);

    plat::TTreeNode* RootNode() const { return FRootNode; }
    const NodeInfo* InfoOf(const plat::TTreeNode* Node) const;
    // Removes a node with everything below it, freeing their data.
    void DeleteNode(plat::TTreeNode* Node);

    // The names in the selected folder changed, or the folder itself went away: its shown
    // children are brought up to date; a selected folder that is gone leaves the tree, and the
    // nearest folder above it that is still there is selected instead.
    void SelectedFolderChanged();

    bool CanExpand(plat::TTreeNode* Node) override;
    void Change(plat::TTreeNode* Node) override;

protected:
    void Notification(plat::TComponent* AComponent, plat::TOperation Operation) override;

private:
    NodeInfo* NewNodeInfo(plat::TTreeNode* Node, const std::string& Path, const std::string& Name);
    void FreeNodeInfos(plat::TTreeNode* Node);
    void SetNodeImages(plat::TTreeNode* Node, bool HasChildren);
    void ChangeSelection(plat::TTreeNode* Node);
    void ApplyImagesToAll(plat::TTreeNode* Node);
    static int CompareNames(const std::string& A, const std::string& B);

    bool FReadOnly = false;
    bool FResortPending = false;
    bool FInitialised = false;
    bool FDoNotUpdateFileList = false;
    bool FColorChanged = false;
    int FUpdating = 0;            // nesting of AddFoldersToNode
    bool FChangePending = false;  // the selection changed while children were being updated
    std::unordered_map<const NodeInfo*, std::unique_ptr<NodeInfo>> FNodeInfos;
    TFileListView* FFileList = nullptr;
    plat::TTreeNode* FRootNode = nullptr;
    std::string FSelectedPath;
    std::shared_ptr<TFolderSource> FSource;
};

}  // namespace quillmark
