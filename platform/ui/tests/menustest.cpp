// Menus: the popup menu and its enabling on opening, sub-menus, actions.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>

#include "platform/ui/forms.h"
#include "platform/ui/menus.h"
#include "platform/ui/menusqt.h"

using namespace plat;

// Checks that menus, items and actions drive one another through callbacks, reading the result
// both from the menu objects and from the QAction and QMenu behind them. Opening a popup calls
// OnPopup first, so the enabled states set there are in force when the menu shows; triggering an
// item then runs its OnClick or the OnExecute of its action. An action also passes its caption,
// hint and enabled state to its item, and either may be freed first.
TEST(Menus, PopupEnablesItsItemsBeforeShowingAndRunsTheChoice) {
    TForm form(nullptr);
    TPopupMenu popup(&form);
    TAction exportCsv(&form);
    exportCsv.SetCaption("CSV ...");
    std::vector<std::string> log;
    exportCsv.OnExecute = [&](TObject*) { log.push_back("export"); };

    auto* save = new TMenuItem(&form);
    save->SetCaption("Save Changes");
    save->OnClick = [&](TObject*) { log.push_back("save"); };
    auto* exportItem = new TMenuItem(&form);
    exportItem->SetCaption("Export");
    exportItem->OnClick = [&](TObject*) { log.push_back("export opened"); };
    auto* csv = new TMenuItem(&form);
    csv->SetAction(&exportCsv);
    exportItem->Add(csv);
    popup.Items()->Add(save);
    popup.Items()->Add(exportItem);

    int selected = 0;  // the rule the program applies when the menu opens
    popup.OnPopup = [&](TObject*) {
        log.push_back("popup");
        save->SetEnabled(selected == 1);
        exportItem->SetEnabled(selected >= 1);
    };
    // With selected at 0 both items end up disabled; at 1, in the second opening, both are
    // enabled, as 1 == 1 and 1 >= 1.
    popup.Popup(20, 20);
    EXPECT_TRUE(popup.Showing());
    EXPECT_FALSE(QActionOf(*save)->isEnabled());
    EXPECT_FALSE(QActionOf(*exportItem)->isEnabled());
    QActionOf(*save)->trigger();  // a disabled item does nothing
    save->Click();
    EXPECT_EQ(log, (std::vector<std::string>{"popup"}));
    popup.CloseUp();

    selected = 1;
    popup.Popup(20, 20);
    EXPECT_TRUE(QActionOf(*save)->isEnabled());
    ASSERT_EQ(QMenuOf(popup)->actions().size(), 2);
    EXPECT_EQ(QMenuOf(popup)->actions()[0]->text(), "Save Changes");
    QActionOf(*save)->trigger();
    // Opening the sub-menu is the parent item's click; the sub-item runs its action.
    QMenu* sub = QActionOf(*exportItem)->menu();
    ASSERT_NE(sub, nullptr);
    sub->popup(QPoint(40, 40));
    EXPECT_EQ(QActionOf(*csv)->text(), "CSV ...");
    QActionOf(*csv)->trigger();
    sub->close();
    popup.CloseUp();
    // The second popup entry shows that OnPopup runs at each opening and not just once; the clicks
    // on the disabled item left no entry.
    EXPECT_EQ(log, (std::vector<std::string>{"popup", "popup", "save", "export opened", "export"}));
}

TEST(Menus, ActionsDriveTheirItems) {
    TForm form(nullptr);
    auto* action = new TAction(&form);
    action->SetCaption("&About ...");
    action->SetHint("About program");
    int runs = 0;
    action->OnExecute = [&](TObject*) { ++runs; };
    auto* item = new TMenuItem(&form);
    item->SetAction(action);
    EXPECT_EQ(item->Caption(), "&About ...");
    EXPECT_EQ(item->Hint(), "About program");
    item->Click();
    EXPECT_EQ(runs, 1);
    action->SetEnabled(false);
    EXPECT_FALSE(item->Enabled());
    EXPECT_FALSE(QActionOf(*item)->isEnabled());
    item->Click();
    EXPECT_FALSE(action->Execute());
    EXPECT_EQ(runs, 1);
    delete action;  // the item forgets a freed action
    EXPECT_EQ(item->Action(), nullptr);
    item->SetEnabled(true);
    // The count stays at 1, since the item now has neither an action nor an OnClick of its own.
    item->Click();
    EXPECT_EQ(runs, 1);

    // Items freed in either order.
    auto* parent = new TMenuItem(nullptr);
    auto* child = new TMenuItem(&form);
    auto* ownerless = new TMenuItem(nullptr);
    parent->Add(child);
    parent->Add(ownerless);
    // The form owns child, but parent lists it, so its deletion must also take it out of parent,
    // leaving 1 of 2.
    delete child;
    EXPECT_EQ(parent->Count(), 1);
    delete parent;  // takes the ownerless item with it
}
