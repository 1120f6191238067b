// The folder tree on folders made for each test: lazy expansion, SetSelectedDir, hidden folders,
// natural order, folders appearing and vanishing, a folder that cannot be read, and the file
// list that follows the selection.
#include <gtest/gtest.h>

#include <cerrno>
#include <map>

#include "app/directorytreeview.h"
#include "app/filelistview.h"
#include "apptestutil.h"
#include "platform/ui/forms.h"
#include "tests/support/testsupport.h"
#include "tests/support/threadedsuites.h"

using namespace quillmark;
using apptest::MakeDir;
using apptest::MakeFile;

namespace {

// The file system, counting the enumerations per folder.
class CountingSource : public TFolderSource {
public:
    std::map<std::string, int> Calls;
    std::string Failing;  // a folder that cannot be read, as if access were denied
    int EnumFolders(const std::string& Path, std::vector<std::string>& Names) override {
        ++Calls[Path];
        if (Path == Failing) return EACCES;
        return TFolderSource::EnumFolders(Path, Names);
    }
};

struct TreeScene {
    plat::TForm Form{nullptr};
    TDirectoryTreeView* Tree;
    TFileListView* List = nullptr;
    std::shared_ptr<CountingSource> Source = std::make_shared<CountingSource>();
    int Changes = 0;
    explicit TreeScene(bool WithList = true) {
        Form.SetBounds(0, 0, 500, 400);
        Tree = new TDirectoryTreeView(&Form);
        Tree->SetFolderSource(Source);
        Tree->OnChange = [this](plat::TObject*, plat::TTreeNode*) { ++Changes; };
        Tree->SetParent(&Form);
        Tree->SetBounds(0, 0, 250, 400);
        if (WithList) {
            List = new TFileListView(&Form);
            List->SetParent(&Form);
            List->SetMultiSelect(true);  // as the main window sets it up
            List->SetRowSelect(true);
            List->SetBounds(250, 0, 250, 400);
            Tree->SetFileListView(List);
        }
        Form.Show();
    }
    std::string SelectedPath() const {
        const NodeInfo* info = Tree->InfoOf(Tree->Selected());
        return info ? info->Path : "";
    }
    static std::vector<std::string> Children(const plat::TTreeNode* Node) {
        std::vector<std::string> names;
        names.reserve(size_t(Node->Count()));
        for (int32_t i = 0; i < Node->Count(); ++i) names.push_back(Node->Item(i)->Text());
        return names;
    }
    plat::TTreeNode* NodeOf(const std::string& Path) {
        Tree->SetSelectedDir(Path);
        return Tree->Selected();
    }
};

using Names = std::vector<std::string>;

}  // namespace

QM_THREADED_SUITE(FolderTree);

TEST(FolderTree, StartsAtTheRootAndHandsItToTheFileList) {
    TreeScene s;
    ASSERT_NE(s.Tree->RootNode(), nullptr);
    EXPECT_EQ(s.Tree->TopCount(), 1);
    EXPECT_EQ(s.Tree->RootNode()->Text(), "/");
    EXPECT_EQ(s.SelectedPath(), "/");
    EXPECT_EQ(s.Tree->GetSelectedDir(), "/");
    EXPECT_EQ(s.List->GetDirectory(), "/");
    EXPECT_GT(s.Tree->RootNode()->Count(), 0);
}

TEST(FolderTree, SetSelectedDirOpensThePathAndEnumeratesLazily) {
    qmtest::TempDir dir;
    MakeDir(dir.File("a/b/c/d"));
    MakeDir(dir.File("a/b/other/deeper"));
    MakeFile(dir.File("a/b/file.jpg"));
    TreeScene s;
    const std::string b = dir.File("a/b");
    s.Tree->SetSelectedDir(b + "/");
    EXPECT_EQ(s.SelectedPath(), b);
    EXPECT_EQ(s.Tree->GetSelectedDir(), b + "/");
    EXPECT_EQ(s.List->GetDirectory(), b + "/");
    ASSERT_EQ(s.List->EntryCount(), 1);
    EXPECT_EQ(s.List->EntryName(0), "file.jpg");
    for (plat::TTreeNode* n = s.Tree->Selected()->Parent(); n; n = n->Parent()) EXPECT_TRUE(n->Expanded()) << n->Text();
    EXPECT_EQ(s.Children(s.Tree->Selected()), (Names{"c", "other"}));

    // Only folders on the way (and the selected one) were read; their subfolders wait.
    EXPECT_GE(s.Source->Calls[b], 1);
    EXPECT_EQ(s.Source->Calls.count(b + "/c"), 0u);
    EXPECT_EQ(s.Source->Calls.count(b + "/other"), 0u);
    plat::TTreeNode* c = s.Tree->Selected()->Item(0);
    EXPECT_TRUE(c->HasChildren());  // the button shows before c is read
    EXPECT_EQ(c->Count(), 0);
    c->Expand();
    EXPECT_EQ(s.Source->Calls[b + "/c"], 1);
    EXPECT_EQ(s.Children(c), (Names{"d"}));
    EXPECT_EQ(s.Source->Calls.count(b + "/c/d"), 0u);
    // A folder without subfolders loses its button when opened.
    plat::TTreeNode* d = c->Item(0);
    d->Expand();
    EXPECT_FALSE(d->HasChildren());
    EXPECT_FALSE(d->Expanded());

    // Opening a folder again reads it once and keeps its nodes.
    c->Collapse();
    c->Expand();
    EXPECT_EQ(s.Source->Calls[b + "/c"], 2);
    EXPECT_EQ(c->Item(0), d);
}

TEST(FolderTree, PathsThatAreEmptyMissingOrNotNormal) {
    qmtest::TempDir dir;
    MakeDir(dir.File("x/y"));
    TreeScene s;
    s.Tree->SetSelectedDir(dir.File("x"));
    const int changes = s.Changes;
    s.Tree->SetSelectedDir("");
    EXPECT_EQ(s.SelectedPath(), dir.File("x"));
    EXPECT_EQ(s.Changes, changes);
    s.Tree->SetSelectedDir(dir.File("x/missing/deeper"));
    EXPECT_EQ(s.SelectedPath(), "/");
    // A path with "." and ".." parts names the folder it leads to.
    s.Tree->SetSelectedDir(dir.File("x/./y/../y"));
    EXPECT_EQ(s.SelectedPath(), dir.File("x/y"));
}

TEST(FolderTree, ShowsHiddenFoldersInNaturalOrder) {
    qmtest::TempDir dir;
    for (const char* n : {"d10", "d9", "D1", ".hidden", "_x"}) MakeDir(dir.File(n));
    MakeFile(dir.File("not-a-folder"));
    TreeScene s;
    plat::TTreeNode* node = s.NodeOf(dir.Path());
    EXPECT_EQ(s.Children(node), (Names{".hidden", "_x", "D1", "d9", "d10"}));
    EXPECT_EQ(s.Tree->FindChildNode(node, "d9"), node->Item(3));
    EXPECT_EQ(s.Tree->FindChildNode(node, ".hidden"), node->Item(0));
    EXPECT_EQ(s.Tree->FindChildNode(node, "d1"), nullptr);
    EXPECT_EQ(s.Tree->InfoOf(node->Item(4))->Path, dir.File("d10"));
}

TEST(FolderTree, FoldersMadeOrRemovedOutsideShowAtTheNextExpansion) {
    qmtest::TempDir dir;
    MakeDir(dir.File("keep/inner"));
    MakeDir(dir.File("old"));
    TreeScene s;
    plat::TTreeNode* node = s.NodeOf(dir.Path());
    plat::TTreeNode* keep = node->Item(0);
    keep->Expand();
    ASSERT_EQ(s.Children(node), (Names{"keep", "old"}));
    MakeDir(dir.File("new"));
    std::filesystem::remove(dir.File("old"));
    EXPECT_EQ(s.Children(node), (Names{"keep", "old"}));  // nothing until it is opened again
    node->Collapse();
    node->Expand();
    EXPECT_EQ(s.Children(node), (Names{"keep", "new"}));
    EXPECT_EQ(node->Item(0), keep);  // kept nodes stay, with what was below them
    EXPECT_EQ(s.Children(keep), (Names{"inner"}));
}

TEST(FolderTree, AFolderThatCannotBeReadShowsItsParentsFiles) {
    qmtest::TempDir dir;
    MakeDir(dir.File("a/sub"));
    MakeFile(dir.File("parent.jpg"));
    TreeScene s;
    plat::TTreeNode* a = s.NodeOf(dir.File("a"));
    EXPECT_EQ(s.Children(a), (Names{"sub"}));
    s.Tree->SetSelected(s.Tree->RootNode());
    s.Source->Failing = dir.File("a");
    const int changes = s.Changes;
    EXPECT_NO_THROW(s.Tree->SetSelected(a));
    // The node stays selected and shows no children; the list shows its parent's files.
    EXPECT_EQ(s.Tree->Selected(), a);
    EXPECT_EQ(a->Count(), 0);
    EXPECT_EQ(s.Changes, changes + 2);  // the node's change, then its parent's
    EXPECT_EQ(s.List->GetDirectory(), dir.Path() + "/");
    EXPECT_EQ(s.Tree->GetSelectedDir(), dir.Path() + "/");
    ASSERT_EQ(s.List->EntryCount(), 1);
    EXPECT_EQ(s.List->EntryName(0), "parent.jpg");
}

TEST(FolderTree, ARemovedFolderIsDroppedWhenItIsChosen) {
    qmtest::TempDir dir;
    MakeDir(dir.File("a/sub"));
    MakeDir(dir.File("b"));
    MakeFile(dir.File("parent.jpg"));
    TreeScene s;
    plat::TTreeNode* a = s.NodeOf(dir.File("a"));
    plat::TTreeNode* parent = a->Parent();
    s.Tree->SetSelected(s.Tree->RootNode());
    std::filesystem::remove_all(dir.File("a"));
    // Its enumeration fails, and the parent's, which runs then, no longer has it: the
    // selection goes to the parent (not to the neighbour b), whose files are listed.
    EXPECT_NO_THROW(s.Tree->SetSelected(a));
    EXPECT_EQ(s.Children(parent), (Names{"b"}));
    EXPECT_EQ(s.Tree->Selected(), parent);
    EXPECT_EQ(s.List->GetDirectory(), dir.Path() + "/");
    ASSERT_EQ(s.List->EntryCount(), 1);
    EXPECT_EQ(s.List->EntryName(0), "parent.jpg");
    // A path below it no longer names a folder: the root is selected.
    s.Tree->SetSelectedDir(dir.File("a/sub"));
    EXPECT_EQ(s.SelectedPath(), "/");
}

TEST(FolderTree, LinkedFoldersAreFollowedOnlyWhenOpened) {
    qmtest::TempDir dir;
    MakeDir(dir.File("a"));
    std::filesystem::create_directory_symlink(dir.Path(), dir.File("loop"));
    TreeScene s;
    plat::TTreeNode* top = s.NodeOf(dir.Path());
    ASSERT_EQ(s.Children(top), (Names{"a", "loop"}));
    plat::TTreeNode* loop = top->Item(1);
    EXPECT_EQ(loop->Count(), 0);
    loop->Expand();
    EXPECT_EQ(s.Children(loop), (Names{"a", "loop"}));
    EXPECT_EQ(s.Tree->InfoOf(loop->Item(1))->Path, dir.File("loop/loop"));
    EXPECT_EQ(loop->Item(1)->Count(), 0);
}

TEST(FolderTree, TheFileListFollowsTheSelectionUnlessSwitchedOff) {
    qmtest::TempDir dir;
    MakeDir(dir.File("one"));
    MakeDir(dir.File("two"));
    MakeFile(dir.File("two/t.jpg"));
    TreeScene s(false);
    s.Tree->SetSelectedDir(dir.File("one"));
    // A list connected later gets the selected folder at once.
    auto* list = new TFileListView(&s.Form);
    list->SetParent(&s.Form);
    s.Tree->SetFileListView(list);
    EXPECT_EQ(list->GetDirectory(), dir.File("one") + "/");
    plat::TTreeNode* two = s.Tree->Selected()->Parent()->Item(1);
    s.Tree->SetSelected(two);
    EXPECT_EQ(list->GetDirectory(), dir.File("two") + "/");
    ASSERT_EQ(list->EntryCount(), 1);

    s.Tree->SetDoNotUpdateFileList(true);
    s.Tree->SetSelected(two->Parent()->Item(0));
    EXPECT_EQ(s.Tree->GetSelectedDir(), dir.File("one") + "/");
    EXPECT_EQ(list->GetDirectory(), dir.File("two") + "/");
    s.Tree->SetDoNotUpdateFileList(false);

    // A freed list is forgotten.
    delete list;
    EXPECT_EQ(s.Tree->FileList(), nullptr);
    s.Tree->SetSelected(two);
    EXPECT_EQ(s.Tree->GetSelectedDir(), dir.File("two") + "/");
}

TEST(FolderTree, RenameRebindsTheNodeAndKeepsTheOrder) {
    qmtest::TempDir dir;
    MakeDir(dir.File("b/inside"));
    MakeDir(dir.File("c"));
    MakeDir(dir.File("taken"));
    TreeScene s;
    plat::TTreeNode* b = s.NodeOf(dir.File("b"));
    std::string name = "taken";
    s.Tree->Edited(b, name);  // never over an existing folder
    EXPECT_EQ(name, "b");
    EXPECT_TRUE(std::filesystem::exists(dir.File("b/inside")));
    name = "z";
    s.Tree->Edited(b, name);
    EXPECT_EQ(name, "z");
    EXPECT_TRUE(std::filesystem::exists(dir.File("z/inside")));
    EXPECT_EQ(s.Tree->GetSelectedDir(), dir.File("z") + "/");
    EXPECT_EQ(s.List->GetDirectory(), dir.File("z") + "/");
    // The next update of the parent puts the node in its place.
    plat::TTreeNode* parent = s.Tree->Selected()->Parent();
    parent->Collapse();
    parent->Expand();
    EXPECT_EQ(s.Children(parent), (Names{"c", "taken", "z"}));
}

TEST(FolderTree, InPlaceEditRenamesTheFolderUnlessReadOnly) {
    qmtest::TempDir dir;
    MakeDir(dir.File("b/inside"));
    MakeDir(dir.File("taken"));
    TreeScene s;
    plat::TTreeNode* b = s.NodeOf(dir.File("b"));
    s.Tree->EditText(b);
    ASSERT_TRUE(s.Tree->IsEditing());
    s.Tree->SetEditText("taken");  // refused: the node keeps its name
    s.Tree->EndEdit(false);
    EXPECT_EQ(b->Text(), "b");
    EXPECT_TRUE(std::filesystem::exists(dir.File("b/inside")));
    s.Tree->EditText(b);
    s.Tree->SetEditText("renamed");
    s.Tree->EndEdit(false);
    EXPECT_EQ(b->Text(), "renamed");
    EXPECT_TRUE(std::filesystem::exists(dir.File("renamed/inside")));
    EXPECT_EQ(s.Tree->GetSelectedDir(), dir.File("renamed") + "/");
    EXPECT_EQ(s.List->GetDirectory(), dir.File("renamed") + "/");

    // Read-only (as the main window sets it): no editor opens.
    s.Tree->SetReadOnly(true);
    s.Tree->EditText(s.Tree->Selected());
    EXPECT_FALSE(s.Tree->IsEditing());
    s.Tree->SetReadOnly(false);
    s.Tree->EditText(s.Tree->Selected());
    EXPECT_TRUE(s.Tree->IsEditing());
    s.Tree->EndEdit(true);
    EXPECT_TRUE(std::filesystem::exists(dir.File("renamed/inside")));
}
