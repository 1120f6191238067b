// The value-list editor: grid rows, the blank row, read-only rows, the ellipsis button, typed
// values that are stored before anything reads them and Escape that puts the value back.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableWidget>
#include <QToolButton>

#include "platform/ui/forms.h"
#include "platform/ui/valuelisteditor.h"
#include "platform/ui/valuelisteditorqt.h"

using namespace plat;

namespace {

struct EditorScene {
    TForm Form{nullptr};
    TValueListEditor* Editor;
    EditorScene() {
        Form.SetBounds(0, 0, 420, 300);
        Editor = new TValueListEditor(&Form);
        Editor->SetParent(&Form);
        Editor->SetBounds(0, 0, 420, 300);
        Editor->SetTitleCaptions("Property name", "Value");
        Editor->SetColWidths(204, 205);
        Editor->SetDefaultRowHeight(16);
        Form.SetVisible(true);
        QApplication::processEvents();
    }
    QTableWidget* Grid() { return GridOf(*Editor); }
    // Opens the editor of a value cell (grid row) as a double click would; nullptr when refused.
    QWidget* Edit(int32_t Row) {
        Grid()->setCurrentCell(Row - 1, 1);
        const QModelIndex index = Grid()->model()->index(Row - 1, 1);
        Grid()->edit(index);
        QApplication::processEvents();
        return Grid()->indexWidget(index);
    }
    static void Type(QWidget* Target, const QString& Text) {
        for (QChar c : Text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(Target, &press);
        }
    }
};

// The line of an editor: the editor itself, or the line inside an ellipsis editor.
QLineEdit* LineOf(QWidget* Editor) {
    if (auto* line = qobject_cast<QLineEdit*>(Editor)) return line;
    return Editor ? Editor->findChild<QLineEdit*>() : nullptr;
}

}  // namespace

TEST(ValueListEditor, RowsAndTheBlankRow) {
    EditorScene s;
    TValueListEditor& e = *s.Editor;
    EXPECT_EQ(e.RowCount(), 2);  // titles and the blank row
    EXPECT_EQ(e.Keys(1), "");
    EXPECT_EQ(e.Cells(0, 0), "Property name");
    EXPECT_EQ(e.Cells(1, 0), "Value");
    EXPECT_EQ(e.InsertRow("Artist", "Ann", true), 1);  // takes the blank row
    EXPECT_EQ(e.InsertRow("Model", "X100", true), 2);
    EXPECT_EQ(e.InsertRow("Artist", "second", true), 3);
    EXPECT_EQ(e.RowCount(), 4);
    EXPECT_EQ(e.Values("artist"), "Ann");  // the first row with the key, case ignored
    EXPECT_EQ(e.Values("Missing"), "");
    e.SetValues("Model", "X200");
    EXPECT_EQ(e.Cells(1, 2), "X200");
    e.SetValues("Lens", "50mm");  // a missing key is appended
    EXPECT_EQ(e.Keys(4), "Lens");
    EXPECT_THROW(e.Cells(2, 1), EListError);
    EXPECT_THROW(e.Cells(0, 5), EListError);

    // Deleting every keyed row from the last one down leaves the blank row, which the next
    // insertion takes again.
    for (int32_t r = e.RowCount() - 1; r >= 1; --r)
        if (!e.Keys(r).empty()) e.DeleteRow(r);
    EXPECT_EQ(e.RowCount(), 2);
    EXPECT_EQ(e.Keys(1), "");
    EXPECT_EQ(e.Values("Artist"), "");
    EXPECT_EQ(e.InsertRow("Title", "t", true), 1);
    EXPECT_EQ(e.RowCount(), 2);
    EXPECT_THROW(e.DeleteRow(2), EListError);
}

TEST(ValueListEditor, ATypedValueIsStoredBeforeAMenuCommandReadsIt) {
    EditorScene s;
    s.Editor->InsertRow("Artist", "Ann", true);
    s.Editor->InsertRow("Copyright", "", true);
    QWidget* editor = s.Edit(2);
    ASSERT_NE(editor, nullptr);
    QLineEdit* line = qobject_cast<QLineEdit*>(editor);
    ASSERT_NE(line, nullptr);
    EditorScene::Type(line, "(c) Ann");
    ASSERT_EQ(line->text().toStdString(), "(c) Ann");
    // The editor is still open, as when the user goes to the menu right after typing.
    EXPECT_NE(s.Grid()->indexWidget(s.Grid()->model()->index(1, 1)), nullptr);
    std::string read;
    TNotifyEvent saveChanges = [&](TObject*) { read = s.Editor->Values("Copyright"); };
    saveChanges(nullptr);
    EXPECT_EQ(read, "(c) Ann");
    EXPECT_EQ(s.Grid()->item(1, 1)->text().toStdString(), "(c) Ann");
}

TEST(ValueListEditor, ReadOnlyRowsAndKeysRefuseEdits) {
    EditorScene s;
    s.Editor->InsertRow("Make", "Brand", true);
    s.Editor->InsertRow("Artist", "Ann", true);
    s.Editor->SetItemProps("Make", {true, esSimple});
    EXPECT_TRUE(s.Editor->ItemProps("make").ReadOnly);
    EXPECT_FALSE(s.Editor->ItemProps("Artist").ReadOnly);
    EXPECT_THROW(s.Editor->ItemProps("Nope"), EListError);
    EXPECT_EQ(s.Edit(1), nullptr);
    EditorScene::Type(s.Grid(), "zz");  // typing on the read-only cell opens nothing
    QApplication::processEvents();
    EXPECT_EQ(s.Grid()->indexWidget(s.Grid()->model()->index(0, 1)), nullptr);
    EXPECT_EQ(s.Editor->Values("Make"), "Brand");
    // Keys are never edited, not even on an editable row.
    s.Grid()->setCurrentCell(1, 0);
    s.Grid()->edit(s.Grid()->model()->index(1, 0));
    EXPECT_EQ(s.Grid()->indexWidget(s.Grid()->model()->index(1, 0)), nullptr);
    // The program itself may still set a read-only value.
    s.Editor->SetCells(1, 1, "Other");
    EXPECT_EQ(s.Editor->Values("Make"), "Other");
}

TEST(ValueListEditor, TheEllipsisButtonFromTheMouseAndTheKeyboard) {
    EditorScene s;
    s.Editor->InsertRow("Artist", "Ann", true);
    s.Editor->InsertRow("DateTimeOriginal", "2004:02:09 13:05:07", true);
    s.Editor->SetItemProps("DateTimeOriginal", {false, esEllipsis});
    std::vector<int32_t> selected;
    s.Editor->OnSelectCell = [&](TObject*, int32_t, int32_t Row, bool&) { selected.push_back(Row); };
    std::vector<std::string> clicks;
    s.Editor->OnEditButtonClick = [&](TObject* Sender) {
        EXPECT_EQ(Sender, s.Editor);
        clicks.push_back(s.Editor->Cells(1, s.Editor->Row()));
    };
    QWidget* plain = s.Edit(1);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->findChild<QToolButton*>(), nullptr);  // a plain row has no button
    QWidget* editor = s.Edit(2);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(selected.back(), 2);
    QToolButton* button = editor->findChild<QToolButton*>();
    QLineEdit* line = editor->findChild<QLineEdit*>();
    ASSERT_NE(button, nullptr);
    ASSERT_NE(line, nullptr);
    button->click();
    line->selectAll();
    EditorScene::Type(line, "2005");
    QKeyEvent ctrlEnter(QEvent::KeyPress, Qt::Key_Return, Qt::ControlModifier);
    QApplication::sendEvent(line, &ctrlEnter);
    EXPECT_EQ(clicks, (std::vector<std::string>{"2004:02:09 13:05:07", "2005"}));

    // A handler that refuses the new cell keeps the current one.
    s.Editor->OnSelectCell = [&](TObject*, int32_t, int32_t, bool& CanSelect) { CanSelect = false; };
    s.Grid()->setCurrentCell(0, 1);
    EXPECT_EQ(s.Editor->Row(), 2);
}

// Escape ends an edit with the cell's value from before it put back, though every keystroke was
// stored: in a plain cell and in an ellipsis cell. A value the program sets while the cell is
// edited (a day picked in a calendar) is what Escape keeps; an edit resumed after the rows were
// filled again puts back the value it is given.
TEST(ValueListEditor, EscapePutsBackTheValueFromBeforeTheEdit) {
    EditorScene s;
    TValueListEditor& e = *s.Editor;
    e.InsertRow("Artist", "Ann", true);
    e.InsertRow("DateTimeOriginal", "2004:02:09 13:05:07", true);
    e.SetItemProps("DateTimeOriginal", {false, esEllipsis});
    s.Form.BringToFront();
    auto escape = [&](QWidget* Line) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(Line, &press);
        QApplication::processEvents();
    };
    for (const int32_t row : {1, 2}) {
        SCOPED_TRACE(row);
        const std::string value = e.Cells(1, row);
        QLineEdit* line = LineOf(s.Edit(row));
        ASSERT_NE(line, nullptr);
        line->setFocus();
        line->selectAll();
        EditorScene::Type(line, "Oops");
        ASSERT_EQ(e.Cells(1, row), "Oops");
        EXPECT_EQ(e.OpenEdit().Before, value);
        escape(line);
        EXPECT_EQ(e.OpenEdit().Row, 0) << "the edit ended";
        EXPECT_EQ(e.Cells(1, row), value);
    }
    // The program's value while the cell is edited stays.
    QLineEdit* line = LineOf(s.Edit(2));
    ASSERT_NE(line, nullptr);
    line->setFocus();
    e.SetCells(1, 2, "2005:01:01 13:05:07");
    EditorScene::Type(line, "x");
    escape(line);
    EXPECT_EQ(e.Cells(1, 2), "2005:01:01 13:05:07");
    // Resumed after a refill: Escape puts back the value the resumed edit names.
    line = LineOf(s.Edit(1));
    ASSERT_NE(line, nullptr);
    line->setFocus();
    EditorScene::Type(line, "Typed");
    TCellEdit open = e.OpenEdit();
    e.Clear();
    e.InsertRow("Artist", "Bob", true);
    e.SetCells(1, 1, "Typed");
    open.Before = "Bob";
    e.ResumeEdit(open);
    line = LineOf(s.Grid()->indexWidget(s.Grid()->model()->index(0, 1)));
    ASSERT_NE(line, nullptr);
    escape(line);
    EXPECT_EQ(e.Cells(1, 1), "Bob");
}

TEST(ValueListEditor, AutomaticColumnResizingGivesTheValueColumnTheRest) {
    EditorScene s;
    TValueListEditor& e = *s.Editor;
    EXPECT_FALSE(e.AutoColResize());
    EXPECT_EQ(e.ColWidth(0), 204);
    EXPECT_EQ(e.ColWidth(1), 205);  // as given while off
    const int room = s.Grid()->viewport()->width();
    ASSERT_GT(room, 204 + 205);

    e.SetAutoColResize(true);
    QApplication::processEvents();
    EXPECT_EQ(e.ColWidth(0), 204);
    EXPECT_EQ(e.ColWidth(1), room - 204);
    // The value column follows the control's width and the key column's.
    s.Form.SetBounds(0, 0, 620, 300);
    e.SetBounds(0, 0, 620, 300);
    QApplication::processEvents();
    EXPECT_EQ(e.ColWidth(1), room + 200 - 204);
    e.SetColWidths(150, 10);
    QApplication::processEvents();
    EXPECT_EQ(e.ColWidth(0), 150);
    EXPECT_EQ(e.ColWidth(1), room + 200 - 150);
    // Rows enough for the vertical bar: the value column gives it its width, and there is
    // nothing to scroll sideways.
    for (int i = 0; i < 60; ++i) e.InsertRow("Key" + std::to_string(i), "value", true);
    // (the grid lays its rows out later, from its event loop)
    for (int i = 0; i < 100 && !s.Grid()->verticalScrollBar()->isVisible(); ++i) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(s.Grid()->verticalScrollBar()->isVisible());
    EXPECT_EQ(e.ColWidth(0) + e.ColWidth(1), s.Grid()->viewport()->width());
    EXPECT_FALSE(s.Grid()->horizontalScrollBar()->isVisible());

    // Off again: the width stays put when the control grows.
    e.SetAutoColResize(false);
    e.SetColWidths(204, 205);
    s.Form.SetBounds(0, 0, 720, 300);
    e.SetBounds(0, 0, 720, 300);
    QApplication::processEvents();
    EXPECT_EQ(e.ColWidth(1), 205);
    EXPECT_EQ(e.Cells(1, 0), "Value");
    EXPECT_EQ(e.ColWidth(2), 0);
}

// An editor open while the rows are filled anew (a file read again): OpenEdit tells where it was,
// ResumeEdit opens it again there with the caret and selection, and typing goes on from the
// caret. The window losing the keyboard leaves the editor open.
TEST(ValueListEditor, AnOpenEditorResumesWithItsCaretAfterTheRowsAreFilledAgain) {
    EditorScene s;
    TValueListEditor& e = *s.Editor;
    auto fill = [&e] {
        e.Clear();
        e.InsertRow("Artist", "Ann", true);
        e.InsertRow("Title", "", true);
        e.InsertRow("Fixed", "x", true);
        e.SetItemProps("Fixed", TItemProp{true, esSimple});
    };
    fill();
    s.Form.BringToFront();
    EXPECT_EQ(e.OpenEdit().Row, 0);
    QWidget* editor = s.Edit(2);
    ASSERT_NE(editor, nullptr);
    auto* line = qobject_cast<QLineEdit*>(editor);
    ASSERT_NE(line, nullptr);
    line->setFocus();
    EditorScene::Type(line, "Hello");
    line->setCursorPosition(2);
    TCellEdit open = e.OpenEdit();
    EXPECT_EQ(open.Row, 2);
    EXPECT_EQ(open.Caret, 2);
    EXPECT_EQ(open.SelLength, 0);
    EXPECT_TRUE(open.Focused);

    // Another window takes the keyboard: the edit stays open.
    QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(line, &away);
    QApplication::processEvents();
    EXPECT_EQ(e.OpenEdit().Row, 2);

    const std::string typed = e.Cells(1, 2);
    fill();
    EXPECT_EQ(e.OpenEdit().Row, 0) << "the rows went, and their editor with them";
    e.SetCells(1, 2, typed);
    e.ResumeEdit(open);
    QApplication::processEvents();
    const TCellEdit resumed = e.OpenEdit();
    EXPECT_EQ(resumed.Row, 2);
    EXPECT_EQ(resumed.Caret, 2);
    EXPECT_EQ(resumed.SelLength, 0) << "the view's select-all undone";
    EXPECT_TRUE(resumed.Focused);
    auto* again = qobject_cast<QLineEdit*>(s.Grid()->indexWidget(s.Grid()->model()->index(1, 1)));
    ASSERT_NE(again, nullptr);
    EditorScene::Type(again, "-");
    EXPECT_EQ(e.Cells(1, 2), "He-llo");

    // A selection made backwards keeps its caret at its start.
    again->setSelection(4, -3);
    open = e.OpenEdit();
    EXPECT_EQ(open.SelStart, 1);
    EXPECT_EQ(open.SelLength, 3);
    EXPECT_EQ(open.Caret, 1);
    fill();
    e.SetCells(1, 2, "He-llo");
    e.ResumeEdit(open);
    again = qobject_cast<QLineEdit*>(s.Grid()->indexWidget(s.Grid()->model()->index(1, 1)));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->selectionStart(), 1);
    EXPECT_EQ(again->selectedText().size(), 3);
    EXPECT_EQ(again->cursorPosition(), 1);

    // No editor on a read-only row, nor where the editor had not the keyboard.
    fill();
    e.ResumeEdit(TCellEdit{3, 0, 0, 0, true, "x"});
    EXPECT_EQ(e.OpenEdit().Row, 0);
    e.ResumeEdit(TCellEdit{1, 0, 0, 0, false, "Ann"});
    EXPECT_EQ(e.OpenEdit().Row, 0);
}
