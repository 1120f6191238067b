// The up-down's arrows, a control's hint, and the printer setup dialog: filled from the program's printer, its
// choices applied on OK and forgotten on Cancel.
#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/forms.h"
#include "platform/ui/hints.h"
#include "platform/ui/printers.h"
#include "platform/ui/printersetup.h"
#include "platform/ui/updown.h"

using namespace plat;

TEST(UpDown, ArrowsReportWhichWasPressedUnlessDisabled) {
    TForm form(nullptr);
    auto* updown = new TUpDown(&form);
    updown->SetParent(&form);
    // The limits are passed the wrong way round on purpose: SetRange must sort them, so that Min
    // is -10000 and Max 10000.
    updown->SetRange(10000, -10000);
    EXPECT_EQ(updown->Min(), -10000);
    EXPECT_EQ(updown->Max(), 10000);
    std::vector<TUDBtnType> pressed;
    // Records each press in order, so the test sees which arrow was reported and not just how many
    // clicks arrived.
    updown->OnClick = [&](TObject* Sender, TUDBtnType Button) {
        EXPECT_EQ(Sender, updown);
        pressed.push_back(Button);
    };
    updown->ClickButton(btNext);
    updown->ClickButton(btPrev);
    updown->ClickButton(btPrev);
    EXPECT_EQ(pressed, (std::vector<TUDBtnType>{btNext, btPrev, btPrev}));
    updown->SetEnabled(false);
    updown->ClickButton(btNext);
    // Still the three presses from before: a click on a disabled control must not reach OnClick.
    EXPECT_EQ(pressed.size(), 3u);
}

TEST(ControlHint, KeptByTheControl) {
    TForm form(nullptr);
    auto* updown = new TUpDown(&form);
    updown->SetParent(&form);
    // A control that was never given a hint answers with an empty text.
    EXPECT_EQ(ControlHint(*updown), "");
    SetControlHint(*updown, "Top Margin");
    EXPECT_EQ(ControlHint(*updown), "Top Margin");
}

class PrinterSetup : public ::testing::Test {
protected:
    // The printer is shared by the whole program, so each test starts from the same one and
    // TearDown puts it back for whatever runs next.
    void SetUp() override { Printer().SetPrinterIndex(0); }  // the PDF file printer, A4, 300 dpi
    void TearDown() override {
        // The handlers are lambdas that may hold references to a test's locals, such as shown, so
        // none may stay installed after the test.
        SetShowModalHandler(nullptr);
        Printer().SetPrinterIndex(0);
    }
};

TEST_F(PrinterSetup, ShowsThePrintersSettingsAndAppliesTheChoiceOnOk) {
    int shown = 0;
    // The handler takes the user's place: Execute passes it the form, and the modal result set at
    // its end decides between OK and Cancel.
    SetShowModalHandler([&](TForm& Form) {
        // Casting to a reference throws if some other form is shown, so the test cannot go on with
        // the wrong one.
        auto& f = dynamic_cast<TPrinterSetupForm&>(Form);
        ++shown;
        EXPECT_EQ(f.PrinterBox->Items(0), "PDF file");
        EXPECT_EQ(f.PrinterBox->ItemIndex(), 0);
        EXPECT_EQ(f.PaperBox->Text(), PaperChoices()[0].Name);  // A4
        EXPECT_EQ(f.OrientationBox->Text(), "Portrait");
        EXPECT_EQ(f.ResolutionBox->Text(), "300 dpi");
        // Entries are looked up by their text, so the test does not depend on their place in the
        // list.
        f.PaperBox->SetItemIndex(f.PaperBox->IndexOf("Letter (8.5 x 11 in)"));
        f.OrientationBox->SetItemIndex(1);
        f.ResolutionBox->SetItemIndex(f.ResolutionBox->IndexOf("600 dpi"));
        f.SetModalResult(mrOk);
    });
    TPrinterSetupDialog dialog(nullptr);
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(shown, 1);
    // The paper's size stays that of the upright sheet, 215.9 by 279.4 mm, even though landscape
    // was chosen; only the page size in pixels below is turned.
    EXPECT_DOUBLE_EQ(Printer().PaperWidthMM(), 215.9);
    EXPECT_DOUBLE_EQ(Printer().PaperHeightMM(), 279.4);
    EXPECT_EQ(Printer().Orientation(), poLandscape);
    EXPECT_EQ(Printer().Resolution(), 600);
    EXPECT_EQ(Printer().PageWidth(), 6600);  // 11 inches across at 600 dpi
    // The short side of Letter, 8.5 inches * 600 dpi = 5100.
    EXPECT_EQ(Printer().PageHeight(), 5100);

    // Cancel changes nothing.
    SetShowModalHandler([](TForm& Form) {
        auto& f = dynamic_cast<TPrinterSetupForm&>(Form);
        // The same dialog object is run again and must show the settings applied by the first run,
        // so the form is filled anew from the printer.
        EXPECT_EQ(f.OrientationBox->Text(), "Landscape");
        f.OrientationBox->SetItemIndex(0);
        f.ResolutionBox->SetItemIndex(0);
        f.SetModalResult(mrCancel);
    });
    // The handler changed two boxes before cancelling; the printer must still hold landscape and
    // 600 dpi.
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(Printer().Orientation(), poLandscape);
    EXPECT_EQ(Printer().Resolution(), 600);
}

TEST_F(PrinterSetup, SettingsOutsideTheListsAreOfferedToo) {
    // Neither this size nor 333 dpi is among the standard choices, so the form has to add entries
    // for them.
    Printer().SetPaperSize(100, 150);
    Printer().SetResolution(333);
    TPrinterSetupForm form(nullptr);
    form.LoadFrom(Printer());
    EXPECT_EQ(form.PaperBox->Text(), "100 x 150 mm");
    // Exactly one entry more than the standard papers: the current size is added to the list and
    // replaces none.
    EXPECT_EQ(form.PaperBox->Count(), static_cast<int32_t>(PaperChoices().size()) + 1);
    EXPECT_EQ(form.ResolutionBox->Text(), "333 dpi");
    // Applied unchanged, they stay.
    form.ApplyTo(Printer());
    EXPECT_DOUBLE_EQ(Printer().PaperWidthMM(), 100);
    EXPECT_DOUBLE_EQ(Printer().PaperHeightMM(), 150);
    EXPECT_EQ(Printer().Resolution(), 333);
}
