// The tree view: children made on the first expansion, buttons, selection and its image.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTreeWidget>
#include <map>

#include "platform/ui/fileicons.h"
#include "platform/ui/fileiconsqt.h"
#include "platform/ui/forms.h"
#include "platform/ui/treeview.h"
#include "platform/ui/treeviewqt.h"
#include "tests/support/testsupport.h"

using namespace plat;

namespace {

// A tree over a fixed table of folders; children are made when a node first opens.
struct TreeScene {
    TForm Form{nullptr};
    TTreeView* Tree;
    std::map<std::string, std::vector<std::string>> Folders = {
        {"/", {"home", "srv", "empty"}},
        {"home", {"ann", "bob"}},
        {"srv", {"www"}},
        {"empty", {}},
        {"ann", {}},
        {"bob", {}},
        {"www", {}},
    };
    std::vector<std::string> Filled;
    bool Refuse = false;
    TreeScene() {
        Form.SetBounds(0, 0, 240, 300);
        Tree = new TTreeView(&Form);
        Tree->SetParent(&Form);
        Tree->SetBounds(0, 0, 240, 300);
        Tree->OnExpanding = [this](TObject*, TTreeNode* Node, bool& Allow) {
            if (Refuse) {
                Allow = false;
                return;
            }
            if (Node->Count() > 0) return;  // filled before
            Filled.push_back(Node->Text());
            for (const std::string& child : Folders.at(Node->Text())) Tree->AddChild(Node, child)->SetHasChildren(true);
        };
        TTreeNode* root = Tree->AddChild(nullptr, "/");
        root->SetHasChildren(true);
        Form.SetVisible(true);
        QApplication::processEvents();
    }
    TTreeNode* Root() { return Tree->TopItem(0); }
};

}  // namespace

TEST(TreeView, ChildrenAreMadeOnTheFirstExpansion) {
    TreeScene s;
    TTreeNode* root = s.Root();
    EXPECT_EQ(root->Count(), 0);
    EXPECT_TRUE(root->HasChildren());  // the button shows before there are children
    EXPECT_TRUE(s.Filled.empty());

    root->Expand();
    EXPECT_EQ(s.Filled, (std::vector<std::string>{"/"}));
    ASSERT_EQ(root->Count(), 3);
    EXPECT_TRUE(root->Expanded());
    EXPECT_EQ(root->Item(1)->Text(), "srv");
    EXPECT_EQ(root->Item(1)->Parent(), root);
    EXPECT_EQ(root->Item(2)->Index(), 2);
    EXPECT_EQ(root->Item(3), nullptr);

    // Opening from the keyboard goes the same way.
    TTreeNode* home = root->Item(0);
    s.Tree->SetSelected(home);
    QTreeWidget* widget = TreeOf(*s.Tree);
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(widget, &right);
    EXPECT_TRUE(home->Expanded());
    EXPECT_EQ(home->Count(), 2);

    // A folder without subfolders loses its button when it is opened.
    TTreeNode* empty = root->Item(2);
    EXPECT_TRUE(empty->HasChildren());
    empty->Expand();
    EXPECT_FALSE(empty->HasChildren());
    EXPECT_FALSE(empty->Expanded());

    // Collapsing and opening again fills nothing twice.
    root->Collapse();
    root->Expand();
    EXPECT_EQ(s.Filled, (std::vector<std::string>{"/", "home", "empty"}));

    // A refused expansion stays closed.
    s.Refuse = true;
    TTreeNode* srv = root->Item(1);
    srv->Expand();
    EXPECT_FALSE(srv->Expanded());
    EXPECT_EQ(srv->Count(), 0);
    EXPECT_TRUE(srv->HasChildren());
}

TEST(TreeView, SelectionChangesAndTheSelectedImage) {
    qmtest::TempDir dir;
    ASSERT_EQ(mkdir(dir.File("f").c_str(), 0755), 0);
    qmtest::WriteFileBytes(dir.File("x.txt"), {1});
    const int folderIcon = TFileIcons::Instance().IconIndex(dir.File("f"));
    const int otherIcon = TFileIcons::Instance().IconIndex(dir.File("x.txt"));
    ASSERT_NE(folderIcon, otherIcon);

    TreeScene s;
    s.Root()->Expand();
    std::vector<std::string> changes;
    s.Tree->OnChange = [&](TObject*, TTreeNode* Node) { changes.push_back(Node ? Node->Text() : "(none)"); };
    TTreeNode* home = s.Root()->Item(0);
    TTreeNode* srv = s.Root()->Item(1);
    for (TTreeNode* n : {home, srv}) {
        n->SetImageIndex(folderIcon);
        n->SetSelectedIndex(otherIcon);
    }
    s.Tree->SetSelected(home);
    s.Tree->SetSelected(srv);
    EXPECT_EQ(s.Tree->Selected(), srv);
    EXPECT_EQ(changes, (std::vector<std::string>{"home", "srv"}));
    QTreeWidget* w = TreeOf(*s.Tree);
    QTreeWidgetItem* srvItem = w->currentItem();
    QTreeWidgetItem* homeItem = w->topLevelItem(0)->child(0);
    EXPECT_EQ(srvItem->icon(0).cacheKey(), FileIconAt(otherIcon).cacheKey());    // selected image
    EXPECT_EQ(homeItem->icon(0).cacheKey(), FileIconAt(folderIcon).cacheKey());  // back to its normal image

    // Deleting the selected node moves the selection without touching a freed node.
    s.Tree->Delete(srv);
    EXPECT_EQ(s.Root()->Count(), 2);
    EXPECT_NE(s.Tree->Selected(), srv);
    s.Tree->Clear();
    EXPECT_EQ(s.Tree->TopCount(), 0);
    EXPECT_EQ(s.Tree->Selected(), nullptr);
    EXPECT_EQ(s.Tree->Indent(), 19);
}

namespace {

void SendKey(QWidget* W, Qt::Key K) {
    QKeyEvent press(QEvent::KeyPress, K, Qt::NoModifier);
    QApplication::sendEvent(W, &press);
    QApplication::processEvents();
}

QLineEdit* NodeEditor(TTreeView& Tree) {
    QTreeWidget* w = TreeOf(Tree);
    return qobject_cast<QLineEdit*>(w->itemWidget(w->currentItem(), 0));
}

}  // namespace

TEST(TreeView, InPlaceEditingCommitsCancelsAndCanBeRefused) {
    TreeScene s;
    s.Root()->Expand();
    TTreeNode* srv = s.Root()->Item(1);
    std::vector<std::string> edited;
    s.Tree->OnEdited = [&](TObject*, TTreeNode* Node, std::string& S) {
        edited.push_back(Node->Text() + ">" + S);
        if (S == "bad") S = Node->Text();  // the handler may set the text back
    };

    // Typed and taken with Return: the handler sees the old and the new text.
    s.Tree->EditText(srv);
    ASSERT_TRUE(s.Tree->IsEditing());
    EXPECT_EQ(s.Tree->Selected(), srv);
    QLineEdit* editor = NodeEditor(*s.Tree);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "srv");
    editor->setText("web");
    SendKey(editor, Qt::Key_Return);
    EXPECT_FALSE(s.Tree->IsEditing());
    EXPECT_EQ(srv->Text(), "web");
    EXPECT_EQ(TreeOf(*s.Tree)->currentItem()->text(0), "web");

    // Escape gives nothing; the handler's answer is what the node shows.
    s.Tree->EditText(srv);
    NodeEditor(*s.Tree)->setText("lost");
    SendKey(NodeEditor(*s.Tree), Qt::Key_Escape);
    EXPECT_EQ(srv->Text(), "web");
    s.Tree->EditText(srv);
    s.Tree->SetEditText("bad");
    s.Tree->EndEdit(false);
    EXPECT_FALSE(s.Tree->IsEditing());
    EXPECT_EQ(srv->Text(), "web");
    EXPECT_EQ(edited, (std::vector<std::string>{"srv>web", "web>bad"}));
    s.Tree->EditText(srv);
    s.Tree->SetEditText("gone");
    s.Tree->EndEdit(true);
    EXPECT_EQ(srv->Text(), "web");
    EXPECT_EQ(edited.size(), 2u);

    // F2 on the selected node opens the editor; OnEditing may refuse; a read-only tree never edits.
    TreeOf(*s.Tree)->setFocus();
    SendKey(TreeOf(*s.Tree), Qt::Key_F2);
    EXPECT_TRUE(s.Tree->IsEditing());
    s.Tree->EndEdit(true);
    int asked = 0;
    s.Tree->OnEditing = [&](TObject*, TTreeNode* Node, bool& Allow) {
        ++asked;
        Allow = Node != srv;
    };
    s.Tree->EditText(srv);
    EXPECT_FALSE(s.Tree->IsEditing());
    EXPECT_EQ(asked, 1);
    s.Tree->EditText(s.Root()->Item(0));
    EXPECT_TRUE(s.Tree->IsEditing());
    s.Tree->EndEdit(true);
    s.Tree->SetReadOnly(true);
    s.Tree->EditText(s.Root()->Item(0));
    SendKey(TreeOf(*s.Tree), Qt::Key_F2);
    EXPECT_FALSE(s.Tree->IsEditing());
    EXPECT_EQ(asked, 2);
}
