// The report list view: owner data asked only for shown rows, selection order, header clicks,
// hints.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QTableView>
#include <QToolTip>
#include <chrono>
#include <set>
#include <thread>

#include "platform/ui/forms.h"
#include "platform/ui/listview.h"
#include "platform/ui/listviewqt.h"

using namespace plat;

namespace {

struct ListScene {
    TForm Form{nullptr};
    TListView* List;
    std::set<int32_t> Asked;
    int Calls = 0;
    explicit ListScene(int32_t Rows) {
        Form.SetBounds(0, 0, 320, 260);
        List = new TListView(&Form);
        List->SetParent(&Form);
        List->SetBounds(0, 0, 320, 260);
        List->AddColumn("File", 150);
        List->AddColumn("Size", 150, 1);
        List->SetGridLines(true);
        List->SetRowSelect(true);
        List->SetMultiSelect(true);
        List->SetOwnerData(true);
        List->OnData = [this](TListView*, int32_t Index, TListItemData& Item) {
            ++Calls;
            Asked.insert(Index);
            Item.Caption = "row " + std::to_string(Index);
            Item.SubItems = {std::to_string(Index * 10) + " Bytes"};
            Item.Hint = Index % 2 ? "odd row " + std::to_string(Index) : "";
        };
        List->SetItemCount(Rows);
        Form.SetVisible(true);
        Shown();
    }
    // Lets the view lay out and paint what it shows.
    void Shown() {
        QApplication::processEvents();
        ViewOf(*List)->viewport()->grab();
    }
    QPoint CentreOfRow(int32_t Row) {
        QTableView* v = ViewOf(*List);
        return v->visualRect(v->model()->index(Row, 0)).center();
    }
    void Click(int32_t Row, Qt::KeyboardModifiers Mods) {
        QWidget* vp = ViewOf(*List)->viewport();
        const QPointF p = CentreOfRow(Row);
        QMouseEvent press(QEvent::MouseButtonPress, p, vp->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, Mods);
        QMouseEvent release(QEvent::MouseButtonRelease, p, vp->mapToGlobal(p), Qt::LeftButton, Qt::NoButton, Mods);
        QApplication::sendEvent(vp, &press);
        QApplication::sendEvent(vp, &release);
    }
};

}  // namespace

TEST(ListView, OwnerDataAsksOnlyForTheRowsItShows) {
    ListScene s(100000);
    EXPECT_EQ(s.List->ItemCount(), 100000);
    ASSERT_FALSE(s.Asked.empty());
    EXPECT_LT(*s.Asked.rbegin(), 40) << "rows asked beyond the first screen";
    EXPECT_LT(s.Calls, 80);  // each shown row once, not once per cell and role

    s.Asked.clear();
    s.List->EnsureVisible(70000);
    s.Shown();
    ASSERT_FALSE(s.Asked.empty());
    EXPECT_GE(*s.Asked.begin(), 70000 - 40);
    EXPECT_LE(*s.Asked.rbegin(), 70000 + 40);
    const QRect row = ViewOf(*s.List)->visualRect(ViewOf(*s.List)->model()->index(70000, 0));
    EXPECT_TRUE(ViewOf(*s.List)->viewport()->rect().contains(row)) << "row 70000 is not fully visible";
    EXPECT_EQ(ViewOf(*s.List)->model()->index(70000, 1).data().toString().toStdString(), "700000 Bytes");
    EXPECT_EQ(s.List->Item(70000).Caption, "row 70000");
    EXPECT_THROW(s.List->Item(100000), EListError);

    // A new count forgets the rows asked before.
    s.List->SetItemCount(3);
    EXPECT_EQ(ViewOf(*s.List)->model()->rowCount(), 3);
}

TEST(ListView, SelectionIsReportedInListOrder) {
    ListScene s(50);
    std::vector<std::string> events;
    s.List->OnSelectItem = [&](TListView*, int32_t Index, bool On) {
        events.push_back(std::to_string(Index) + (On ? "+" : "-"));
    };
    s.Click(5, Qt::NoModifier);
    s.Click(1, Qt::ControlModifier);
    s.Click(3, Qt::ControlModifier);
    EXPECT_EQ(s.List->SelectedIndices(), (std::vector<int32_t>{1, 3, 5}));
    EXPECT_EQ(s.List->ItemIndex(), 1);   // the first selected row in list order, not the last clicked
    EXPECT_EQ(s.List->SelCount(), 3);
    EXPECT_EQ(events, (std::vector<std::string>{"5+", "1+", "3+"}));
    s.Click(2, Qt::NoModifier);
    EXPECT_EQ(s.List->SelectedIndices(), (std::vector<int32_t>{2}));
    s.List->SetItemIndex(-1);
    EXPECT_EQ(s.List->ItemIndex(), -1);
    s.List->SetMultiSelect(false);
    s.List->SetSelected(4, true);
    s.List->SetSelected(9, true);
    EXPECT_EQ(s.List->SelectedIndices(), (std::vector<int32_t>{9}));
}

TEST(ListView, HeaderClicksAndRowHints) {
    ListScene s(20);
    std::vector<int32_t> clicked;
    s.List->OnColumnClick = [&](TListView*, int32_t Column) { clicked.push_back(Column); };
    QHeaderView* header = ViewOf(*s.List)->horizontalHeader();
    for (int column : {1, 0}) {
        const QPointF p(header->sectionViewportPosition(column) + 5, header->height() / 2);
        QMouseEvent press(QEvent::MouseButtonPress, p, header->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, {});
        QMouseEvent release(QEvent::MouseButtonRelease, p, header->mapToGlobal(p), Qt::LeftButton, Qt::NoButton, {});
        QApplication::sendEvent(header->viewport(), &press);
        QApplication::sendEvent(header->viewport(), &release);
    }
    EXPECT_EQ(clicked, (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(ViewOf(*s.List)->model()->rowCount(), 20);  // the view does not sort by itself

    QWidget* vp = ViewOf(*s.List)->viewport();
    auto hover = [&](int32_t Row) {
        const QPoint p = s.CentreOfRow(Row);
        QHelpEvent help(QEvent::ToolTip, p, vp->mapToGlobal(p));
        QApplication::sendEvent(vp, &help);
    };
    hover(3);
    EXPECT_EQ(QToolTip::text().toStdString(), "odd row 3");
    EXPECT_TRUE(QToolTip::isVisible());
    hover(4);   // a row without a hint cancels the shown one (the tip fades out)
    for (int i = 0; i < 200 && QToolTip::isVisible(); ++i) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(QToolTip::isVisible());
}

TEST(ListView, RightClickAsksForTheContextMenuAtTheMouse) {
    ListScene s(5);
    std::vector<TPoint> asked;
    s.List->OnContextPopup = [&](TObject* Sender, TPoint Pos, bool& Handled) {
        EXPECT_EQ(Sender, s.List);
        asked.push_back(Pos);
        Handled = true;
    };
    QTableView* view = ViewOf(*s.List);
    QWidget* vp = view->viewport();
    const QPoint p = s.CentreOfRow(2);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, p, vp->mapToGlobal(p));
    QApplication::sendEvent(vp, &menu);
    ASSERT_EQ(asked.size(), 1u);
    // In the list's client coordinates: the viewport sits below the header.
    const QPoint c = vp->mapTo(view->parentWidget(), p);
    EXPECT_EQ(asked[0].X, c.x());
    EXPECT_EQ(asked[0].Y, c.y());
    EXPECT_GT(asked[0].Y, p.y());
}
