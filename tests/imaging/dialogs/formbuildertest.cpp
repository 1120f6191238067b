// The form builder's page tables: each row puts its control where the row says, with the label
// naming it level with the control's text, its up-down, items and handler; the words given with
// the captions come back in each form when the dialog is relabelled.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "imaging/core/vlwords.h"
#include "imaging/dialogs/dialogwords.h"
#include "imaging/dialogs/formbuilder.h"
#include "platform/ui/forms.h"

using namespace velbrin;
using namespace plat;

namespace {

// Where a dialog keeps the controls its table makes.
struct TFields {
    // A field stays null until a row naming it is built. The relabelling test has no row for Kind
    // and gives Count no range, so Kind and CountUpDown remain null there.
    TEdit* Count = nullptr;
    TUpDown* CountUpDown = nullptr;
    TComboBox* Kind = nullptr;
    TCheckBox* Flag = nullptr;
    TPanel* Colour = nullptr;
};

// ASSERT_NE leaves only this helper when the control is null; the test that called it goes on.
void ExpectBounds(TControl* C, int32_t X, int32_t Y, int32_t W, int32_t H) {
    ASSERT_NE(C, nullptr);
    EXPECT_EQ(C->Left(), X);
    EXPECT_EQ(C->Top(), Y);
    EXPECT_EQ(C->Width(), W);
    EXPECT_EQ(C->Height(), H);
}

}  // namespace

TEST(FormBuilder, RowsMakeEachKindOfControlWithItsLabelUpDownItemsAndHandler) {
    TForm form(nullptr);
    TFormBuilder B(&form);
    std::vector<TUpDown*> updowns;
    std::map<TControl*, TLabel*> labelOf;
    B.UpDowns = &updowns;
    B.LabelOf = &labelOf;
    // A row reads: field, left, top and width of the control, caption, its word, the text after
    // the word, left and width of the label, then items, range and up-down field. Count's {1, 9,
    // 2} is minimum, maximum and step.
    static const TControlRow<TFields> rows[] = {
        {&TFields::Count, 90, 8, 40, "&Count:", VLMSG_QUALITY, ":", 8, 70, {}, {1, 9, 2}, &TFields::CountUpDown},
        {&TFields::Kind, 250, 8, 80, "&Kind:", VLMSG_COLORS, ":", 150, 45, {"One", "Two"}},
        {&TFields::Flag, 8, 40, 130, "&Flag", VLMSG_PROGRESSIVE, ""},
        {&TFields::Colour, 250, 40, 0, "C&olour:", VLMSG_BACKGROUND, ":", 150, 90},
    };
    TFields f;
    int32_t changes = 0;
    B.Rows<TFields>(f, &form, rows, [&changes](TObject*) { ++changes; });

    // Label, edit, up-down, label, combo box, check box, label, swatch: in the rows' order.
    ASSERT_EQ(form.ControlCount(), 8);
    EXPECT_EQ(form.Controls(1), f.Count);
    EXPECT_EQ(form.Controls(2), f.CountUpDown);
    EXPECT_EQ(form.Controls(4), f.Kind);
    EXPECT_EQ(form.Controls(5), f.Flag);
    EXPECT_EQ(form.Controls(7), f.Colour);

    ExpectBounds(f.Count, 90, 8, 40, 21);
    // The label stands 2 below the row's top, at 10 for a row at 8, which brings its 16 high box
    // level with the text of the 21 high edit.
    ExpectBounds(labelOf.at(f.Count), 8, 10, 70, 16);
    EXPECT_EQ(labelOf.at(f.Count)->Caption(), "&Count:");
    EXPECT_EQ(labelOf.at(f.CountUpDown), labelOf.at(f.Count)) << "the up-down is hidden with its edit's label";
    ASSERT_NE(f.CountUpDown, nullptr);
    EXPECT_EQ(f.CountUpDown->Associate(), f.Count);
    EXPECT_EQ(f.CountUpDown->Min(), 1);
    EXPECT_EQ(f.CountUpDown->Max(), 9);
    EXPECT_EQ(f.CountUpDown->Increment(), 2);
    EXPECT_EQ(updowns, std::vector<TUpDown*>{f.CountUpDown});

    ExpectBounds(f.Kind, 250, 8, 80, 21);
    ExpectBounds(labelOf.at(f.Kind), 150, 10, 45, 16);
    EXPECT_EQ(f.Kind->Style(), csDropDownList);
    ASSERT_EQ(f.Kind->Count(), 2);
    EXPECT_EQ(f.Kind->Items(1), "Two");

    ExpectBounds(f.Flag, 8, 40, 130, 20);
    EXPECT_EQ(f.Flag->Caption(), "&Flag");
    EXPECT_EQ(labelOf.count(f.Flag), 0U) << "a check box carries its caption itself";

    // The row gives a width of 0, which for a swatch means its own size, 40 by 20.
    ExpectBounds(f.Colour, 250, 40, 40, 20);
    EXPECT_EQ(f.Colour->BevelOuter(), bvLowered);
    EXPECT_EQ(labelOf.at(f.Colour)->Caption(), "C&olour:");
    EXPECT_EQ(labelOf.at(f.Colour)->Width(), 90);

    // The edit's and the check box's changes reach the handler; the combo box has it too.
    f.Count->SetText("3");
    f.Flag->Click();
    // One call comes from the edit's new text and one from the click. Building the rows adds none,
    // or the count would be higher.
    EXPECT_EQ(changes, 2);
    ASSERT_TRUE(f.Kind->OnChange);
    f.Kind->OnChange(f.Kind);
    EXPECT_EQ(changes, 3);
}

TEST(FormBuilder, RelabellingGivesEachWordItsForm) {
    TForm form(nullptr);
    TDialogWords words;
    TFormBuilder B(&form, &words);
    // Count leaves out the text after the word and still gets "Menge:", so a colon is the default.
    // Flag passes an empty text because a check box caption has none.
    static const TControlRow<TFields> rows[] = {
        {&TFields::Count, 90, 8, 40, "&Count:", VLMSG_QUALITY},
        {&TFields::Flag, 8, 40, 130, "&Flag", VLMSG_PROGRESSIVE, ""},
        {&TFields::Colour, 250, 40, 0, "C&olour:", VLMSG_BACKGROUND, " (RGB):", 150},
    };
    TFields f;
    // The blanks around the caption belong to the frame, not to the word, and have to survive the
    // relabelling.
    TGroupBox* group = B.Framed(B.Group(&form, 6, 60, 200, 80, " Advanced "), VLMSG_ADVANCED);
    B.Rows<TFields>(f, group, rows, nullptr);
    TLabel* plain = B.Word(B.Label(group, 8, 50, 60, "of"), VLMSG_OF);
    const std::map<TMsgLanguageWords, const char*> texts{{VLMSG_QUALITY, "Menge"},
                                                         {VLMSG_PROGRESSIVE, "Schrittweise"},
                                                         {VLMSG_BACKGROUND, "Grund"},
                                                         {VLMSG_ADVANCED, "Mehr"},
                                                         {VLMSG_OF, "von"}};
    // The msUser words outlive this test, so the old ones are kept and put back. That can happen
    // before the checks, because Relabel has already set the captions.
    std::map<TMsgLanguageWords, std::string> previous;
    for (const auto& [word, text] : texts) {
        previous[word] = vlmsg(word, msUser);
        VLSetTranslationWord(msUser, word, text);
    }
    words.Relabel(msUser);
    for (const auto& [word, text] : previous) VLSetTranslationWord(msUser, word, text);

    EXPECT_EQ(group->Caption(), " Mehr ");
    // Without a range Count makes no up-down, so the group holds label 0, edit 1, check box 2,
    // label 3 and swatch 4.
    EXPECT_EQ(group->Controls(0)->Caption(), "Menge:");
    EXPECT_EQ(f.Flag->Caption(), "Schrittweise");
    EXPECT_EQ(group->Controls(3)->Caption(), "Grund (RGB):");
    EXPECT_EQ(plain->Caption(), "von");
}
