// The report list view: owner data asked only for shown rows, selection order, header clicks,
// hints, in-place renaming and auto-size columns.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTableView>
#include <QToolTip>
#include <chrono>
#include <set>
#include <thread>

#include "platform/ui/forms.h"
#include "platform/ui/listview.h"
#include "platform/ui/listviewqt.h"
#include "platform/ui/qtinternal.h"

using namespace plat;

namespace {

// Drives a report list through its public calls and through synthetic Qt events sent to the table
// view inside it, then checks both the list's state and what its callbacks recorded. ListScene
// builds a shown form with an owner-data list whose rows are made up on demand; RenameScene builds
// a small list of file names for in-place editing. Both install handlers that capture this, so a
// scene must stay where it was built. Layout, painting and the end of an edit depend on the event
// loop, so Shown and Key run it before a test looks at the result.
struct ListScene {
    TForm Form{nullptr};
    TListView* List;
    std::set<int32_t> Asked;
    // Counts repeated requests too, which the Asked set would hide; the set's order in turn gives
    // the lowest and highest row asked.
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
            // Only odd rows carry a hint: row 3 answers "odd row 3", row 4 an empty string, which
            // the hint tests use as the row that ends a hint.
            Item.Hint = Index % 2 ? "odd row " + std::to_string(Index) : "";
        };
        List->SetItemCount(Rows);
        Form.SetVisible(true);
        Shown();
    }
    // Lets the view lay out and paint what it shows.
    void Shown() {
        // Pending layout events run first, then the grab renders the viewport into a pixmap, which
        // makes the view ask for its visible rows without waiting for a paint from the window
        // system.
        QApplication::processEvents();
        ViewOf(*List)->viewport()->grab();
    }
    QPoint CentreOfRow(int32_t Row) {
        QTableView* v = ViewOf(*List);
        return v->visualRect(v->model()->index(Row, 0)).center();
    }
    void Click(int32_t Row, Qt::KeyboardModifiers Mods) {
        // An item view takes its mouse events on the viewport. The release names the left button
        // as the cause but no button as still held, as Qt reports a real one.
        QWidget* vp = ViewOf(*List)->viewport();
        const QPointF p = CentreOfRow(Row);
        QMouseEvent press(QEvent::MouseButtonPress, p, vp->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, Mods);
        QMouseEvent release(QEvent::MouseButtonRelease, p, vp->mapToGlobal(p), Qt::LeftButton, Qt::NoButton, Mods);
        QApplication::sendEvent(vp, &press);
        QApplication::sendEvent(vp, &release);
    }
};

}  // namespace

// Scrolls through 100000 rows and checks, from what OnData was asked, that the work depends on the
// visible rows and not on the count. The bound of 40 is generous for a list 260 pixels high, which
// leaves room for different row heights.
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
    // Column 0 shows the caption and column 1 the first sub-item, so row 70000 gives 70000 * 10 =
    // 700000 there.
    EXPECT_EQ(ViewOf(*s.List)->model()->index(70000, 1).data().toString().toStdString(), "700000 Bytes");
    EXPECT_EQ(s.List->Item(70000).Caption, "row 70000");
    EXPECT_THROW(s.List->Item(100000), EListError);

    // A new count forgets the rows asked before.
    s.List->SetItemCount(3);
    EXPECT_EQ(ViewOf(*s.List)->model()->rowCount(), 3);
}

// Follows a selection through clicks and calls; each event is noted as the row with + for selected
// or - for deselected.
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
    EXPECT_EQ(s.List->ItemIndex(), 1);  // the first selected row in list order, not the last clicked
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

// Checks the keys against the selection, the scroll position and the reported events together, as
// Home and End in a plain table view move between columns rather than rows.
TEST(ListView, HomeAndEndSelectTheEndsAndTabLeavesTheList) {
    ListScene s(200);
    auto* other = new TListView(&s.Form);  // the next control in the window
    other->SetParent(&s.Form);
    other->SetBounds(0, 262, 100, 40);
    s.Form.SetBounds(0, 0, 320, 310);
    // The columns now take 400 + 150 = 550 pixels in a list 320 wide, so a sideways scroll by End
    // would show in the bar's value.
    s.List->SetColumnWidth(0, 400);  // wider than the list: a horizontal bar
    s.Shown();
    s.Shown();
    QTableView* v = ViewOf(*s.List);
    std::vector<std::string> events;
    s.List->OnSelectItem = [&](TListView*, int32_t Index, bool On) {
        events.push_back(std::to_string(Index) + (On ? "+" : "-"));
    };
    auto key = [&](Qt::Key K, Qt::KeyboardModifiers M = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, K, M);
        QApplication::sendEvent(v, &press);
        s.Shown();
    };
    auto shown = [&](int32_t Row) {
        const QRect r = v->visualRect(v->model()->index(Row, 0));
        return r.top() >= 0 && r.bottom() < v->viewport()->height();
    };
    s.List->SetItemIndex(7);
    s.List->SetSelected(9, true);
    events.clear();
    key(Qt::Key_End);
    EXPECT_EQ(s.List->SelectedIndices(), (std::vector<int32_t>{199}));
    EXPECT_TRUE(shown(199));
    EXPECT_EQ(v->horizontalScrollBar()->value(), 0) << "End scrolled sideways";
    EXPECT_EQ(events, (std::vector<std::string>{"7-", "9-", "199+"}));
    key(Qt::Key_Home);
    EXPECT_EQ(s.List->SelectedIndices(), (std::vector<int32_t>{0}));
    EXPECT_TRUE(shown(0));
    // Already on the first row, with more rows selected: Home leaves the first row alone selected.
    s.List->SetSelected(4, true);
    key(Qt::Key_Home);
    EXPECT_EQ(s.List->SelectedIndices(), (std::vector<int32_t>{0}));
    // Shift extends the selection from row 0, where Home left it, to row 199, which makes 200
    // rows.
    key(Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(s.List->SelCount(), 200);

    // Tab, pressed again and again, never moves the selection: the focus goes on.
    s.List->SetItemIndex(3);
    s.Form.BringToFront();
    v->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(v->window()->focusWidget(), v);
    events.clear();
    // One Tab could move to the second column and leave the row alone; four presses over two
    // columns would cross into later rows if the view used Tab for cell navigation.
    for (int i = 0; i < 4; ++i) {
        key(Qt::Key_Tab);
        if (v->window()->focusWidget() != v) v->setFocus();  // back for the next press
    }
    EXPECT_EQ(s.List->SelectedIndices(), (std::vector<int32_t>{3}));
    EXPECT_TRUE(events.empty());
    key(Qt::Key_Tab);
    QWidget* focused = v->window()->focusWidget();
    EXPECT_TRUE(focused == BridgeOf(*other) || BridgeOf(*other)->isAncestorOf(focused))
        << "the focus went on to the next control";
}

TEST(ListView, HeaderClicksAndRowHints) {
    ListScene s(20);
    std::vector<int32_t> clicked;
    s.List->OnColumnClick = [&](TListView*, int32_t Column) { clicked.push_back(Column); };
    QHeaderView* header = ViewOf(*s.List)->horizontalHeader();
    // Column 1 comes first so the expected order differs from the column order. Five pixels into
    // each section gives x = 155 for column 1 and x = 5 for column 0, the first column being 150
    // wide.
    for (int column : {1, 0}) {
        const int middle = header->height() / 2;
        const QPointF p(header->sectionViewportPosition(column) + 5, middle);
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
    hover(4);  // a row without a hint cancels the shown one (the tip fades out)
    for (int i = 0; i < 200 && QToolTip::isVisible(); ++i) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(QToolTip::isVisible());
}

// Shows that a hint row is kept per list until SetHintRowStore points several lists at one
// integer, after which a change through either list is seen by both; -1 stands for no hinted row.
TEST(ListView, RowsUnderTheMouseAndASharedHintRow) {
    ListScene a(20), b(20);
    QWidget* vp = ViewOf(*a.List)->viewport();
    const TRect r3 = a.List->ItemRect(3);
    ASSERT_GT(r3.Bottom, r3.Top);
    const int32_t x = (r3.Left + r3.Right) / 2, y3 = (r3.Top + r3.Bottom) / 2;
    EXPECT_EQ(a.List->GetItemAt(x, y3), 3);
    EXPECT_EQ(a.List->GetItemAt(x, 1), -1);  // the header
    EXPECT_EQ(a.List->ItemRect(20).Right, 0);

    // Each list alone first.
    a.List->HintAt(x, y3);
    EXPECT_EQ(a.List->HintRow(), 3);
    EXPECT_EQ(QToolTip::text().toStdString(), "odd row 3");
    EXPECT_EQ(b.List->HintRow(), -1);

    // Both lists on one store: a row shown in one is the hint row of the other.
    int32_t shared = -1;
    // The lists use this variable through its address, so it must outlive the sharing; both are
    // given nullptr before the test ends, as shared is destroyed before a and b.
    a.List->SetHintRowStore(&shared);
    b.List->SetHintRowStore(&shared);
    a.List->HintAt(x, y3);
    EXPECT_EQ(shared, 3);
    EXPECT_EQ(b.List->HintRow(), 3);
    const TRect r5 = b.List->ItemRect(5);
    b.List->HintAt(x, (r5.Top + r5.Bottom) / 2);
    EXPECT_EQ(a.List->HintRow(), 5);
    EXPECT_EQ(QToolTip::text().toStdString(), "odd row 5");
    // A row without a hint (row 4) ends it for both.
    const TRect r4 = a.List->ItemRect(4);
    a.List->HintAt(x, (r4.Top + r4.Bottom) / 2);
    EXPECT_EQ(shared, -1);
    EXPECT_EQ(b.List->HintRow(), -1);
    // The mouse leaving the hinted row forgets it too.
    a.List->HintAt(x, y3);
    const QPointF p = a.CentreOfRow(6);
    QMouseEvent move(QEvent::MouseMove, p, vp->mapToGlobal(p), Qt::NoButton, Qt::NoButton, {});
    QApplication::sendEvent(vp, &move);
    EXPECT_EQ(shared, -1);
    a.List->SetHintRowStore(nullptr);
    b.List->SetHintRowStore(nullptr);
    EXPECT_EQ(a.List->HintRow(), 3);  // its own store again, as left before sharing
}

// Sends the mouse form of the context menu event to the viewport and checks that the position is
// translated by the offset of the viewport inside the list.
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

namespace {

// Three file names held either by the list itself or, with OwnerData, by Names behind OnData, so
// the same edits can be tried on both kinds of storage.
struct RenameScene {
    TForm Form{nullptr};
    TListView* List;
    std::vector<std::pair<int32_t, std::string>> Edited;
    explicit RenameScene(bool OwnerData) {
        Form.SetBounds(0, 0, 320, 200);
        List = new TListView(&Form);
        List->SetParent(&Form);
        List->SetBounds(0, 0, 320, 200);
        List->AddColumn("File", 150);
        List->SetRowSelect(true);
        if (OwnerData) {
            List->SetOwnerData(true);
            List->OnData = [this](TListView*, int32_t Index, TListItemData& Item) {
                Item.Caption = Names.at(static_cast<size_t>(Index));
            };
            List->SetItemCount(3);
        } else {
            for (const std::string& n : Names) List->AddItem(TListItemData{n, {}, -1, -1, ""});
        }
        List->OnEdited = [this](TListView*, int32_t Index, std::string& S) {
            // The typed text is recorded before S is changed. S is a reference, so typing x.jpg
            // records "x.jpg" and answers "[x.jpg]".
            Edited.emplace_back(Index, S);
            S = "[" + S + "]";
        };
        Form.Show();
        QApplication::processEvents();
    }
    QLineEdit* Editor(int32_t Row) {
        // The editor is looked up as the widget placed on the row's first cell; the result is null
        // when none is open there.
        QTableView* v = ViewOf(*List);
        return qobject_cast<QLineEdit*>(v->indexWidget(v->model()->index(Row, 0)));
    }
    void Key(QWidget* W, Qt::Key K) {
        QKeyEvent press(QEvent::KeyPress, K, Qt::NoModifier);
        QApplication::sendEvent(W, &press);
        // An item view may finish an edit through queued calls, so the loop runs before the caller
        // looks at the result.
        QApplication::processEvents();
    }
    // Initialised before the constructor body runs, although declared after it, so the body can
    // fill the list from it.
    std::vector<std::string> Names{"a.jpg", "b.jpg", "c.jpg"};
};

}  // namespace

// Takes one list through a committed edit, a cancelled one, one opened by F2, one refused by
// OnEditing and one blocked by read-only; Edited grows only with the commit.
TEST(ListView, InPlaceRenameCommitsCancelsAndCanBeRefused) {
    RenameScene s(false);
    s.List->EditCaption(1);
    ASSERT_TRUE(s.List->IsEditing());
    QLineEdit* editor = s.Editor(1);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "b.jpg");
    editor->setText("renamed.jpg");
    s.Key(editor, Qt::Key_Return);
    EXPECT_FALSE(s.List->IsEditing());
    ASSERT_EQ(s.Edited.size(), 1u);
    EXPECT_EQ(s.Edited[0], std::make_pair(1, std::string("renamed.jpg")));
    EXPECT_EQ(s.List->Item(1).Caption, "[renamed.jpg]");  // the handler's answer is kept

    // Escape: no result.
    s.List->EditCaption(0);
    editor = s.Editor(0);
    ASSERT_NE(editor, nullptr);
    editor->setText("lost.jpg");
    s.Key(editor, Qt::Key_Escape);
    EXPECT_FALSE(s.List->IsEditing());
    EXPECT_EQ(s.Edited.size(), 1u);
    EXPECT_EQ(s.List->Item(0).Caption, "a.jpg");

    // F2 on the current row opens the editor; OnEditing may refuse.
    s.List->SetItemIndex(2);
    ViewOf(*s.List)->setFocus();
    s.Key(ViewOf(*s.List), Qt::Key_F2);
    EXPECT_TRUE(s.List->IsEditing());
    // Closes the F2 editor so the next EditCaption starts a fresh edit and has to ask OnEditing.
    s.Key(s.Editor(2), Qt::Key_Escape);
    int asked = 0;
    s.List->OnEditing = [&](TListView*, int32_t Index, bool& Allow) {
        ++asked;
        Allow = Index != 2;
    };
    s.List->EditCaption(2);
    EXPECT_FALSE(s.List->IsEditing());
    EXPECT_EQ(asked, 1);

    // A read-only list opens no editor at all.
    s.List->SetReadOnly(true);
    s.List->EditCaption(0);
    s.Key(ViewOf(*s.List), Qt::Key_F2);
    EXPECT_FALSE(s.List->IsEditing());
    // Still 1: the read-only check comes before OnEditing is asked, which would have allowed row
    // 0.
    EXPECT_EQ(asked, 1);
}

// The handler answers "[z.jpg]", yet the list shows "z.jpg": with owner data the caption comes
// from OnData, so Names has to change before the row is asked again.
TEST(ListView, InPlaceRenameWithOwnerDataAsksTheRowAgain) {
    RenameScene s(true);
    s.List->EditCaption(0);
    QLineEdit* editor = s.Editor(0);
    ASSERT_NE(editor, nullptr);
    editor->setText("z.jpg");
    s.Names[0] = "z.jpg";  // what the program's OnEdited would do: rename the file behind the row
    s.Key(editor, Qt::Key_Return);
    ASSERT_EQ(s.Edited.size(), 1u);
    EXPECT_EQ(s.List->Item(0).Caption, "z.jpg");  // from OnData, not the typed text
}

// Uses SetEditText and EndEdit in place of keys: EndEdit(false) commits and calls OnEdited,
// EndEdit(true) drops the text without calling it.
TEST(ListView, EditorDrivenByTheProgramAndMouseMovesOverTheRows) {
    RenameScene s(false);
    s.List->SetEditText("none open");  // nothing to do
    s.List->EndEdit(false);
    EXPECT_TRUE(s.Edited.empty());
    s.List->EditCaption(2);
    s.List->SetEditText("typed.jpg");
    s.List->EndEdit(false);
    EXPECT_FALSE(s.List->IsEditing());
    ASSERT_EQ(s.Edited.size(), 1u);
    EXPECT_EQ(s.Edited[0], std::make_pair(2, std::string("typed.jpg")));
    s.List->EditCaption(0);
    s.List->SetEditText("dropped.jpg");
    s.List->EndEdit(true);
    EXPECT_FALSE(s.List->IsEditing());
    EXPECT_EQ(s.Edited.size(), 1u);
    EXPECT_EQ(s.List->Item(0).Caption, "a.jpg");

    // The rows cover the control, yet a move over them reaches OnMouseMove in control coordinates.
    std::vector<std::pair<int32_t, int32_t>> moves;
    s.List->OnMouseMove = [&](TObject*, TShiftState, int32_t X, int32_t Y) { moves.emplace_back(X, Y); };
    QTableView* v = ViewOf(*s.List);
    const QPoint at = v->visualRect(v->model()->index(1, 0)).center();
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(v->viewport()->mapToGlobal(at)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(v->viewport(), &move);
    ASSERT_EQ(moves.size(), 1u);
    const QPoint c = v->viewport()->mapTo(v->parentWidget(), at);
    EXPECT_EQ(moves[0], std::make_pair(int32_t(c.x()), int32_t(c.y())));
}

// An auto-size column takes what the fixed columns leave of the viewport, held within its limits.
// The checks compare with the viewport's width and not the list's, which also holds the frame and
// any scroll bar.
TEST(ListView, AutoSizeColumnsShareTheRoomWithinTheirLimits) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 800, 300);
    auto* list = new TListView(&form);
    list->SetParent(&form);
    list->SetBounds(0, 0, 400, 200);
    list->AddColumn("Property name", 100);
    list->AddColumn("Value", 100);
    list->AddColumn("Help", 0);
    list->SetColumnAutoSize(1, true, 100, 500);
    form.Show();
    QApplication::processEvents();
    QTableView* v = ViewOf(*list);
    const int room = v->viewport()->width();
    EXPECT_EQ(list->ColumnShownWidth(0), 100);
    EXPECT_EQ(list->ColumnShownWidth(1), room - 100);  // the rest of the visible width
    EXPECT_EQ(list->ColumnShownWidth(2), 0);
    EXPECT_EQ(v->horizontalScrollBar()->maximum(), 0);

    struct TCase {
        int32_t Width;
        int32_t Expected;  // -1: the rest of the viewport
    };
    // A list width of 780 leaves about 680, cut to the maximum of 500; 150 leaves about 50, raised
    // to the minimum of 100; 500 leaves about 400, within the limits and so used as it is.
    for (const TCase& c : {TCase{780, 500}, TCase{150, 100}, TCase{500, -1}}) {
        SCOPED_TRACE(c.Width);
        list->SetWidth(c.Width);
        QApplication::processEvents();
        const int want = c.Expected >= 0 ? c.Expected : v->viewport()->width() - 100;
        EXPECT_EQ(list->ColumnShownWidth(1), want);
    }
    // Two auto-size columns split the room; rows that need the vertical bar leave it its width.
    list->SetColumnAutoSize(0, true);
    list->SetColumnAutoSize(1, true);
    // Forty rows cannot fit into 200 pixels, so the vertical bar appears and narrows the viewport
    // to be shared.
    for (int i = 0; i < 40; ++i) list->AddItem(TListItemData{"r" + std::to_string(i), {"v"}, -1, -1, ""});
    QApplication::processEvents();
    EXPECT_TRUE(v->verticalScrollBar()->isVisible());
    EXPECT_EQ(list->ColumnShownWidth(0) + list->ColumnShownWidth(1), v->viewport()->width());
    // An odd width cannot be halved: 381 pixels give 191 and 190, so one pixel of difference is
    // allowed.
    EXPECT_LE(std::abs(list->ColumnShownWidth(0) - list->ColumnShownWidth(1)), 1);
    EXPECT_THROW(list->ColumnShownWidth(3), EListError);
}
