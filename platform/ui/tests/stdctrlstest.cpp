// Standard controls: the filter combo box, the radio group, the page control, the edit and the
// combo box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRadioButton>
#include <QTabBar>

#include "platform/ui/filtercombobox.h"
#include "platform/ui/forms.h"
#include "platform/ui/pagecontrol.h"
#include "platform/ui/qtinternal.h"
#include "platform/ui/radiogroup.h"
#include "platform/ui/stdctrls.h"
#include "platform/ui/stdctrlsqt.h"
#include "platform/ui/tests/mainfilter.h"

using namespace plat;

TEST(FilterComboBox, EntriesOfTheMainWindowFilterAndTheChosenMask) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 400, 100);
    auto* combo = new TFilterComboBox(&form);
    combo->SetParent(&form);
    combo->SetBounds(8, 8, 349, 24);
    int changes = 0;
    combo->OnChange = [&](TObject* Sender) {
        EXPECT_EQ(Sender, combo);
        ++changes;
    };
    combo->SetFilter(kMainWindowFilter);
    form.SetVisible(true);
    QApplication::processEvents();

    // With 22 entries the valid indexes are 0 to 21, which makes the 22 set at the end of this
    // test the first one out of range.
    ASSERT_EQ(combo->Count(), 22);
    QComboBox* widget = ComboOf(*combo);
    ASSERT_EQ(widget->count(), 22);
    // The escapes are UTF-8 bytes, so this also checks that text outside ASCII reaches the widget
    // unchanged.
    EXPECT_EQ(widget->itemText(19),
              QString::fromUtf8("\xD0\x92\xD0\xB8\xD0\xB4\xD0\xB5\xD0\xBE \xD0\xB4\xD0\xBB\xD1\x8F Windows (AVI)"));
    EXPECT_EQ(combo->ItemIndex(), 0);
    combo->SetItemIndex(1);  // as the main window does when it shows
    EXPECT_EQ(combo->Mask(), "*.*");
    EXPECT_EQ(changes, 0);  // the program's choice is no user's change
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    // sendEvent delivers the key before it returns, so the count, index and mask can be checked at
    // once, without running the event loop.
    QApplication::sendEvent(widget, &down);  // the user moves to the next entry
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(combo->ItemIndex(), 2);
    EXPECT_EQ(combo->Mask(), "*.tif;*.tiff;*.fax;*.g3n;*.g3f");
    // An index past the end is not an error: it chooses nothing, and the mask falls back to "*.*"
    // instead of keeping that of entry 2.
    combo->SetItemIndex(22);
    EXPECT_EQ(combo->ItemIndex(), -1);
    EXPECT_EQ(combo->Mask(), "*.*");
}

TEST(RadioGroup, ItemIndexMinusOneChecksNone) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 271, 135);
    auto* group = new TRadioGroup(&form);
    group->SetParent(&form);
    group->SetBounds(8, 8, 250, 80);
    group->SetCaption("Delimiter ");
    group->AddItem(",  (comma)");
    group->AddItem(";  (semicolon)");
    form.SetVisible(true);
    QApplication::processEvents();
    int clicks = 0;
    group->OnClick = [&](TObject*) { ++clicks; };

    EXPECT_EQ(group->ItemIndex(), -1);
    EXPECT_EQ(group->Items(1), ";  (semicolon)");
    struct Step {
        int32_t Set;
        int32_t Want;
    };
    // The order matters. 1 then 0 shows that one button releases the other, -1 must clear a button
    // that is checked, and the next 1 shows that choosing still works afterwards. Qt's exclusive
    // buttons refuse to be unchecked singly, so the step to -1 needs more than a plain
    // setChecked(false). The last step, 7, is out of range and must also end with none checked.
    for (const Step& s : {Step{1, 1}, Step{0, 0}, Step{-1, -1}, Step{1, 1}, Step{7, -1}}) {
        group->SetItemIndex(s.Set);
        EXPECT_EQ(group->ItemIndex(), s.Want) << s.Set;
        EXPECT_EQ(RadioButtonOf(*group, 0)->isChecked(), s.Want == 0);
        EXPECT_EQ(RadioButtonOf(*group, 1)->isChecked(), s.Want == 1);
    }
    EXPECT_EQ(clicks, 0);
    // click() takes the same path as a mouse click, so OnClick runs here, while the five
    // SetItemIndex calls above left the count at 0.
    RadioButtonOf(*group, 1)->click();  // the user's click
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(group->ItemIndex(), 1);
    group->SetItemIndex(0);  // exclusive again after the -1
    EXPECT_FALSE(RadioButtonOf(*group, 1)->isChecked());
    // Reading an item that does not exist throws, unlike setting such an index, which only clears
    // the choice.
    EXPECT_THROW(group->Items(2), EListError);
}

TEST(PageControl, TheActiveSheetIsShownBelowTheTabs) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 400, 300);
    auto* pages = new TPageControl(&form);
    pages->SetParent(&form);
    pages->SetBounds(0, 0, 400, 300);
    std::vector<TTabSheet*> sheets;
    for (const char* caption : {"Common Info", "Special Info", "Exif Info", "IPTC Info"}) {
        auto* sheet = new TTabSheet(&form);
        sheet->SetCaption(caption);
        // Joining the page control appends the sheet, so the order of these calls is the order of
        // the tabs and of the page indexes.
        sheet->SetPageControl(pages);
        sheets.push_back(sheet);
    }
    form.SetVisible(true);
    QApplication::processEvents();
    int changes = 0;
    // The handler is set after the form is shown, so nothing raised while the pages were being
    // built is counted.
    pages->OnChange = [&](TObject*) { ++changes; };

    QTabBar* tabs = TabBarOf(*pages);
    ASSERT_EQ(tabs->count(), 4);
    EXPECT_EQ(tabs->tabText(2), "Exif Info");
    EXPECT_EQ(pages->ActivePageIndex(), 0);  // the first page at start
    // Reads the visibility of the sheets now in the vector, so the expected list has one entry
    // fewer after each pop_back.
    auto shown = [&] {
        std::vector<bool> v;
        v.reserve(sheets.size());
        for (TTabSheet* s : sheets) v.push_back(s->Visible());
        return v;
    };
    EXPECT_EQ(shown(), (std::vector<bool>{true, false, false, false}));
    // The sheet fills what the tabs leave: with tabs 30 pixels high it would start at 30 and be
    // 270 high, ending at the control's 300.
    EXPECT_EQ(sheets[0]->Top(), tabs->height());
    EXPECT_EQ(sheets[0]->Top() + sheets[0]->Height(), 300);

    // The user's click on a tab.
    const QPoint p = tabs->tabRect(2).center();
    // Both halves of the click are sent, as the style decides whether a tab bar switches on the
    // press or on the release.
    QMouseEvent press(QEvent::MouseButtonPress, p, tabs->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, {});
    QMouseEvent release(QEvent::MouseButtonRelease, p, tabs->mapToGlobal(p), Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(tabs, &press);
    QApplication::sendEvent(tabs, &release);
    EXPECT_EQ(pages->ActivePage(), sheets[2]);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(shown(), (std::vector<bool>{false, false, true, false}));

    pages->SetActivePageIndex(3);  // the program's choice raises no event
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(shown(), (std::vector<bool>{false, false, false, true}));

    // A sheet freed first leaves its tab; the page control freed first leaves its sheets alone.
    delete sheets[3];
    // The pointer now dangles and must leave the vector before shown() or the loop below walks
    // over it.
    sheets.pop_back();
    EXPECT_EQ(pages->PageCount(), 3);
    EXPECT_EQ(tabs->count(), 3);
    // The deleted sheet was the active one and the last, so the page before it, index 2, takes
    // over.
    EXPECT_EQ(pages->ActivePage(), sheets[2]);
    EXPECT_TRUE(sheets[2]->Visible());
    EXPECT_EQ(sheets[1]->PageIndex(), 1);

    // Sheets taken out hide (the last active one too), so a page put back alone is all there is
    // to see.
    for (TTabSheet* s : sheets) s->SetPageControl(nullptr);
    sheets[0]->SetPageControl(pages);
    EXPECT_EQ(shown(), (std::vector<bool>{true, false, false}));
    delete pages;
    // The sheets outlive the page control, so each one's link back to it has to be cleared; a
    // stale pointer would be used the next time the sheet is moved or freed.
    EXPECT_EQ(sheets[0]->PageControl(), nullptr);
}

TEST(Edit, TextChangesReadOnlyAndTyping) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 200, 60);
    auto* edit = new TEdit(&form);
    edit->SetParent(&form);
    std::vector<std::string> seen;
    edit->OnChange = [&](TObject* Sender) {
        EXPECT_EQ(Sender, edit);
        // The text is read inside the handler, so this also checks that the edit already holds the
        // new text when the event is raised.
        seen.push_back(edit->Text());
    };
    form.Show();
    // Unlike a combo box, an edit raises OnChange for text set by the program as well; this call
    // gives the first entry in seen.
    edit->SetText("2026:12:12");
    QLineEdit* line = LineEditOf(*edit);
    // The text is 10 characters long, so the cursor stands at its end and the typed x is appended.
    line->setCursorPosition(10);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
    QApplication::sendEvent(line, &key);
    EXPECT_EQ(edit->Text(), "2026:12:12x");
    edit->SetReadOnly(true);
    EXPECT_TRUE(edit->ReadOnly());
    QApplication::sendEvent(line, &key);
    EXPECT_EQ(edit->Text(), "2026:12:12x");
    // The key sent while the edit was read-only changed nothing and so added no third entry.
    EXPECT_EQ(seen, (std::vector<std::string>{"2026:12:12", "2026:12:12x"}));
    edit->SetBounds(0, 0, 150, 30);
    EXPECT_EQ(line->size(), QSize(150, 30));
}

TEST(Edit, FontColoursFrameAndUndo) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 200, 60);
    auto* edit = new TEdit(&form);
    edit->SetParent(&form);
    form.Show();
    QLineEdit* line = LineEditOf(*edit);
    TFont f;
    f.Name = "DejaVu Sans";
    // A negative height is the size of the characters in pixels: -23 becomes a Qt pixel size of
    // 23, while Font() still gives back -23.
    f.Height = -23;
    f.Style = {fsBold, fsUnderline};
    f.Color = RGB(0x12, 0x34, 0x56);
    edit->SetFont(f);
    edit->SetTextBackground(clYellow);
    EXPECT_EQ(line->font().pixelSize(), 23);
    EXPECT_TRUE(line->font().bold());
    EXPECT_TRUE(line->font().underline());
    EXPECT_FALSE(line->font().italic());
    EXPECT_EQ(line->palette().color(QPalette::Text), QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(line->palette().color(QPalette::Base), QColor(0xFF, 0xFF, 0x00));
    EXPECT_EQ(edit->Color(), clYellow);
    EXPECT_EQ(edit->Font().Height, -23);
    EXPECT_TRUE(edit->Frame());
    edit->SetFrame(false);
    EXPECT_FALSE(line->hasFrame());

    // Setting the text leaves nothing to undo; the user's typing is undone as one change.
    edit->SetText("abc");
    EXPECT_FALSE(edit->CanUndo());
    // With no history, undoing must leave the text alone rather than bring back the empty text
    // from before SetText.
    edit->Undo();
    EXPECT_EQ(edit->Text(), "abc");
    std::vector<std::string> seen;
    edit->OnChange = [&](TObject*) { seen.push_back(edit->Text()); };
    for (const auto& [key, text] : {std::pair{Qt::Key_X, "x"}, std::pair{Qt::Key_Y, "y"}}) {
        QKeyEvent k(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(line, &k);
    }
    EXPECT_TRUE(edit->CanUndo());
    // One call takes back both letters, from "abcxy" straight to "abc", and raises a single
    // OnChange.
    edit->Undo();
    EXPECT_EQ(edit->Text(), "abc");
    EXPECT_EQ(seen, (std::vector<std::string>{"abcx", "abcxy", "abc"})) << "an undo is a change";
}

TEST(ComboBox, DropDownListChoosesOnlyItems) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 200, 60);
    auto* combo = new TComboBox(&form);
    combo->SetParent(&form);
    combo->SetStyle(csDropDownList);
    int changes = 0;
    combo->OnChange = [&](TObject*) { ++changes; };
    for (const char* s : {"comma", "semicolon", "tab"}) combo->AddItem(s);
    form.Show();
    EXPECT_EQ(combo->Count(), 3);
    // A QComboBox that is not editable makes its first item current when it is filled, so the
    // control has to keep the choice at -1 itself.
    EXPECT_EQ(combo->ItemIndex(), -1);  // adding items chooses none
    EXPECT_EQ(combo->Text(), "");
    combo->SetItemIndex(1);
    EXPECT_EQ(combo->Text(), "semicolon");
    EXPECT_EQ(changes, 0);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(ComboOf(*combo), &down);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(combo->ItemIndex(), 2);
    // In this style the text can only be that of an item, so setting it is a search: "comma" is
    // found at index 0.
    combo->SetText("comma");
    EXPECT_EQ(combo->ItemIndex(), 0);
    combo->SetText("space");  // no such item: none chosen
    EXPECT_EQ(combo->ItemIndex(), -1);
    EXPECT_EQ(combo->Text(), "");
    EXPECT_EQ(combo->IndexOf("tab"), 2);
    EXPECT_THROW(combo->Items(3), EListError);
    combo->SetItemIndex(7);
    EXPECT_EQ(combo->ItemIndex(), -1);
    combo->ClearItems();
    EXPECT_EQ(combo->Count(), 0);
}

TEST(ComboBox, DropDownTakesTypedTextAndItems) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 200, 60);
    auto* combo = new TComboBox(&form);
    combo->SetParent(&form);
    EXPECT_EQ(combo->Style(), csDropDown);
    std::vector<std::string> seen;
    combo->OnChange = [&](TObject*) { seen.push_back(combo->Text()); };
    combo->AddItem("Nikon");
    combo->AddItem("Canon");
    form.Show();
    EXPECT_EQ(combo->ItemIndex(), -1);
    // The widget has a line edit only while it is editable, so a null pointer here would mean the
    // style was not applied.
    QLineEdit* line = ComboOf(*combo)->lineEdit();
    ASSERT_NE(line, nullptr);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, "Q");
    QApplication::sendEvent(line, &key);
    EXPECT_EQ(combo->Text(), "Q");
    EXPECT_EQ(combo->ItemIndex(), -1);
    // Text equal to an item's also chooses that item, here index 1, and still raises no OnChange:
    // seen holds only the typed "Q" below.
    combo->SetText("Canon");
    EXPECT_EQ(combo->ItemIndex(), 1);
    combo->SetText("Pentax");  // free text: no item
    EXPECT_EQ(combo->ItemIndex(), -1);
    EXPECT_EQ(combo->Text(), "Pentax");
    EXPECT_EQ(seen, std::vector<std::string>{"Q"});
    // Switching to a list keeps the chosen item when the text is one.
    combo->SetText("Nikon");
    combo->SetStyle(csDropDownList);
    EXPECT_EQ(combo->ItemIndex(), 0);
    combo->SetStyle(csDropDown);
    EXPECT_EQ(combo->Text(), "Nikon");
    // The line edit is fetched again because QComboBox deletes it when it stops being editable;
    // the pointer in line is no longer valid after the switch to a list.
    QApplication::sendEvent(ComboOf(*combo)->lineEdit(), &key);  // the new edit reports typing too
    EXPECT_EQ(seen.size(), 2u);
}

TEST(Edit, FocusAndKeysReachTheControlsHandlers) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 300, 100);
    auto* edit = new TEdit(&form);
    edit->SetParent(&form);
    auto* combo = new TComboBox(&form);
    combo->SetParent(&form);
    combo->SetTop(40);
    std::vector<std::string> seen;
    for (TWinControl* c : {static_cast<TWinControl*>(edit), static_cast<TWinControl*>(combo)}) {
        // The handlers copy the name, as this string ends with each pass of the loop while they
        // run much later.
        const std::string name = c == edit ? "edit" : "combo";
        c->OnEnter = [&seen, name](TObject*) { seen.push_back(name + " enter"); };
        c->OnExit = [&seen, name](TObject*) { seen.push_back(name + " exit"); };
        c->OnKeyDown = [&seen, name](TObject*, uint16_t& Key, TShiftState) {
            seen.push_back(name + " down " + std::to_string(Key));
            // A key set to 0 here goes no further: the expected list has "combo down 27" with no
            // press entry after it.
            if (Key == VK_ESCAPE) Key = 0;  // swallowed
        };
        c->OnKeyPress = [&seen, name](TObject*, char& Key) {
            seen.push_back(name + " press " + std::string(1, Key));
            // The press is logged before it is refused, so "edit press x" appears although the
            // edit's text stays "a".
            if (Key == 'x') Key = 0;  // refused
        };
    }
    form.Show();
    // Qt gives the keyboard focus only to a widget in the active window, so without this the focus
    // widget below could be null.
    QApplication::setActiveWindow(BridgeOf(form));
    edit->SetFocus();
    QApplication::processEvents();
    EXPECT_TRUE(edit->Focused());
    QWidget* line = QApplication::focusWidget();
    ASSERT_EQ(line, LineEditOf(*edit));
    for (const auto& [key, text] : {std::pair{Qt::Key_A, "a"}, std::pair{Qt::Key_X, "x"}}) {
        QKeyEvent k(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(line, &k);
    }
    EXPECT_EQ(edit->Text(), "a");
    combo->SetFocus();
    QApplication::processEvents();
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(QApplication::focusWidget(), &esc);
    QKeyEvent b(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, "b");
    QApplication::sendEvent(QApplication::focusWidget(), &b);
    EXPECT_EQ(combo->Text(), "b");
    // The numbers are virtual key codes, not characters: typing "a" gives 65, the code of the A
    // key, and Qt's own, much larger value for Escape arrives as 27. The edit's exit comes before
    // the combo's enter.
    EXPECT_EQ(seen, (std::vector<std::string>{"edit enter", "edit down 65", "edit press a", "edit down 88",
                                              "edit press x", "edit exit", "combo enter", "combo down 27",
                                              "combo down 66", "combo press b"}));
}
