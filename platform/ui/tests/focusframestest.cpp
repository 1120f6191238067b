// Where the keyboard is: every kind of control is one Tab stop, and each shows the focus in the
// highlight colour once the keyboard has moved it (a control that paints itself included).
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionFrame>

#include <string>
#include <vector>

#include "platform/ui/buttons.h"
#include "platform/ui/checkbox.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/filtercombobox.h"
#include "platform/ui/focusframestyle.h"
#include "platform/ui/forms.h"
#include "platform/ui/listview.h"
#include "platform/ui/pagecontrol.h"
#include "platform/ui/qtinternal.h"
#include "platform/ui/radiogroup.h"
#include "platform/ui/stdctrls.h"
#include "platform/ui/treeview.h"
#include "platform/ui/valuelisteditor.h"
#include "tests/support/focusmarks.h"

using namespace plat;

namespace {

// A control that paints itself and takes the keyboard.
class TPainted : public TCustomControl {
public:
    explicit TPainted(TComponent* AOwner) : TCustomControl(AOwner) { SetTabStop(true); }
    void Paint() override {
        Canvas()->Brush.Color = clWhite;
        Canvas()->FillRect(TRect{0, 0, Width(), Height()});
    }
};

template <class T>
T* Place(TForm& Form, TWinControl* Parent, const char* Name, int32_t X, int32_t Y, int32_t W, int32_t H) {
    auto* c = new T(&Form);
    c->SetName(Name);
    c->SetParent(Parent);
    c->SetBounds(X, Y, W, H);
    return c;
}

}  // namespace

TEST(FocusFrames, EachControlIsOneTabStopThatShowsTheFocus) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 640, 420);
    auto* edit = Place<TEdit>(form, &form, "Edit", 10, 10, 120, 23);
    Place<TButton>(form, &form, "Button", 140, 10, 80, 25)->SetCaption("Press");
    Place<TCheckBox>(form, &form, "CheckBox", 230, 10, 120, 23)->SetCaption("Check");
    auto* combo = Place<TComboBox>(form, &form, "ComboBox", 360, 10, 120, 23);
    combo->SetStyle(csDropDownList);
    combo->AddItem("One");
    combo->SetItemIndex(0);
    Place<TFilterComboBox>(form, &form, "FilterComboBox", 490, 10, 140, 23)->SetFilter("All|*.*|Text|*.txt");
    auto* list = Place<TListView>(form, &form, "ListView", 10, 50, 200, 120);
    list->AddColumn("Name", 150);
    TListItemData row;
    row.Caption = "Row";
    list->AddItem(row);
    auto* tree = Place<TTreeView>(form, &form, "TreeView", 220, 50, 150, 120);
    tree->AddChild(nullptr, "Node");
    auto* grid = Place<TValueListEditor>(form, &form, "ValueListEditor", 380, 50, 250, 120);
    grid->InsertRow("Key", "Value", true);
    auto* pages = Place<TPageControl>(form, &form, "PageControl", 10, 180, 300, 120);
    auto* sheet = new TTabSheet(&form);
    sheet->SetPageControl(pages);
    sheet->SetCaption("Page");
    Place<TEdit>(form, sheet, "EditOnPage", 10, 10, 120, 23);
    auto* sheet2 = new TTabSheet(&form);
    sheet2->SetPageControl(pages);
    sheet2->SetCaption("Second");
    Place<TTrackBar>(form, &form, "TrackBar", 320, 180, 200, 30);
    auto* radios = Place<TRadioGroup>(form, &form, "RadioGroup", 320, 220, 200, 80);
    radios->AddItem("First");
    radios->AddItem("Second");
    radios->SetItemIndex(0);
    Place<TPainted>(form, &form, "Painted", 530, 220, 100, 80);
    form.Show();
    edit->SetFocus();

    std::vector<std::string> names;
    for (const qmtest::TFocusStop& stop : qmtest::WalkTabStops(form)) {
        names.push_back(stop.Name);
        // A frame of the highlight colour at least one pixel wide round most of the control.
        EXPECT_GE(stop.Marks, 40) << stop.Name << " shows no focus";
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Button", "CheckBox", "ComboBox", "FilterComboBox", "ListView",
                                               "TreeView", "ValueListEditor", "PageControl", "EditOnPage", "TrackBar",
                                               "RadioGroup", "Painted", "Edit"}))
        << "each control once, in the order of the window";
}

// A form that shows focus frames marks a list's and an edit's focus however it came (here from
// the program, as from the mouse), with a frame in the highlight colour on the control's outer
// edge while the control holds the focus; a form without them leaves such a focus unmarked.
TEST(FocusFrames, AFormWithFocusFramesMarksTheFocusOfListsAndEdits) {
    const TColor highlight = ColorToRGB(FocusFrameColor());
    // The colour of the control's left edge halfway down (the frame's outer column).
    auto edge = [](TWinControl& C) {
        TBitmap b;
        GrabControl(C, b);
        const uint8_t* p = b.ScanLine(b.Height() / 2);  // blue, green, red
        return RGB(p[2], p[1], p[0]);
    };
    for (bool frames : {true, false}) {
        TForm form(nullptr);
        form.SetBounds(0, 0, 400, 200);
        auto* list = Place<TListView>(form, &form, "ListView", 10, 10, 200, 120);
        list->AddColumn("Name", 150);
        auto* edit = Place<TEdit>(form, &form, "Edit", 220, 10, 120, 23);
        if (frames) form.ShowFocusFrames();
        form.Show();
        list->SetFocus();
        for (int i = 0; i < 3; ++i) Application->ProcessMessages();
        EXPECT_EQ(edge(*list) == highlight, frames) << "the focused list, frames " << frames;
        EXPECT_NE(edge(*edit), highlight) << "the edit without the focus";
        edit->SetFocus();
        for (int i = 0; i < 3; ++i) Application->ProcessMessages();
        EXPECT_EQ(edge(*edit) == highlight, frames) << "the focused edit, frames " << frames;
        EXPECT_NE(edge(*list), highlight) << "the list without the focus";
    }
}

// The text part of an editable combo box or of a spin box is framed by its owner: holding the
// focus in a window that frames it, it lays its text out in the same box as without the focus.
TEST(FocusFrames, TheEditOfAComboOrSpinBoxKeepsItsTextBoxWhenFocused) {
    QWidget window;
    FrameFocusIn(window);
    auto* combo = new QComboBox(&window);
    combo->setEditable(true);
    auto* spin = new QSpinBox(&window);
    for (QLineEdit* edit : {combo->lineEdit(), spin->findChild<QLineEdit*>()}) {
        ASSERT_NE(edit, nullptr);
        QStyleOptionFrame option;
        option.initFrom(edit);
        option.rect = QRect(0, 0, 120, 23);
        option.state &= ~QStyle::State_HasFocus;
        const QRect unfocused = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
        option.state |= QStyle::State_HasFocus;
        const QRect focused = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
        EXPECT_EQ(focused, unfocused) << edit->parentWidget()->metaObject()->className();
    }
}
