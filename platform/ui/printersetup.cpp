/*
 * Lets the user choose printer, paper, orientation and resolution in a modal form and writes the
 * choices to the program's printer on OK. LoadFrom fills the boxes from the printer's current
 * state, and ApplyTo reads them back by index. FPapers and FResolutions run parallel to the rows
 * of their boxes, so an entry added to one needs its partner in the other. ApplyTo uses setters
 * that throw EPrinter while a job is printing.
 */
#include "platform/ui/printersetup.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/buttons.h"
#include "platform/ui/screen.h"

namespace plat {

const std::vector<TPaperChoice>& PaperChoices() {
    static const std::vector<TPaperChoice> papers{
        {"A4 (210 x 297 mm)", 210, 297}, {"Letter (8.5 x 11 in)", 215.9, 279.4}, {"Legal (8.5 x 14 in)", 215.9, 355.6},
        {"A5 (148 x 210 mm)", 148, 210}, {"A3 (297 x 420 mm)", 297, 420},
    };
    return papers;
}

const std::vector<int32_t>& ResolutionChoices() {
    static const std::vector<int32_t> dpi{72, 150, 300, 600, 1200};
    return dpi;
}

TPrinterSetupForm::TPrinterSetupForm(TComponent* AOwner) : TForm(AOwner) {
    SetBorderStyle(bsDialog);
    SetBorderIcons(TBorderIcons{biSystemMenu});
    SetCaption("Print Setup");
    SetClientSize(380, 172);
    SetBounds((Screen().Width() - Width()) / 2, (Screen().Height() - Height()) / 2, Width(), Height());
    int32_t y = 12;
    // Adds a label and a drop-down list at y, then moves y down by 30: the four rows start at 12,
    // 42, 72 and 102, above the buttons at 136.
    const auto row = [this, &y](const std::string& Caption) {
        auto* l = new TLabel(this);
        l->SetParent(this);
        l->SetBounds(12, y + 3, 90, 16);
        l->SetCaption(Caption);
        auto* c = new TComboBox(this);
        c->SetParent(this);
        c->SetStyle(csDropDownList);
        c->SetBounds(106, y, 262, 23);
        y += 30;
        return c;
    };
    PrinterBox = row("Printer:");
    PaperBox = row("Paper:");
    OrientationBox = row("Orientation:");
    ResolutionBox = row("Resolution:");
    OrientationBox->AddItem("Portrait");
    OrientationBox->AddItem("Landscape");
    const auto button = [this](int32_t X, const std::string& Caption, TModalResult Result) {
        auto* b = new TButton(this);
        b->SetParent(this);
        b->SetBounds(X, 136, 84, 25);
        b->SetCaption(Caption);
        b->SetModalResult(Result);
        return b;
    };
    button(196, "OK", mrOk)->SetDefault(true);
    button(284, "Cancel", mrCancel);
}

void TPrinterSetupForm::LoadFrom(const TPrinter& Printer) {
    PrinterBox->ClearItems();
    for (const std::string& name : Printer.Printers()) PrinterBox->AddItem(name);
    PrinterBox->SetItemIndex(Printer.PrinterIndex());

    FPapers.clear();
    PaperBox->ClearItems();
    int32_t paper = -1;
    for (const TPaperChoice& p : PaperChoices()) {
        // Half a millimetre of tolerance absorbs rounded sizes: 216 x 279 still matches Letter at
        // 215.9 x 279.4. Count() before AddItem is the index the new row will get.
        if (std::fabs(p.WidthMM - Printer.PaperWidthMM()) < 0.5 &&
            std::fabs(p.HeightMM - Printer.PaperHeightMM()) < 0.5)
            paper = PaperBox->Count();
        PaperBox->AddItem(p.Name);
        FPapers.emplace_back(p.WidthMM, p.HeightMM);
    }
    // A size outside the table gets a row of its own. Its text is rounded, but FPapers keeps the
    // exact values, so accepting the form unchanged does not alter the paper.
    if (paper < 0) {
        paper = PaperBox->AddItem(std::to_string(std::lround(Printer.PaperWidthMM())) + " x " +
                                  std::to_string(std::lround(Printer.PaperHeightMM())) + " mm");
        FPapers.emplace_back(Printer.PaperWidthMM(), Printer.PaperHeightMM());
    }
    PaperBox->SetItemIndex(paper);

    OrientationBox->SetItemIndex(Printer.Orientation() == poPortrait ? 0 : 1);

    FResolutions = ResolutionChoices();
    // A resolution missing from the standard list is appended, so the loop below finds a row to
    // select.
    if (std::find(FResolutions.begin(), FResolutions.end(), Printer.Resolution()) == FResolutions.end())
        FResolutions.push_back(Printer.Resolution());
    ResolutionBox->ClearItems();
    for (int32_t dpi : FResolutions) {
        const int32_t i = ResolutionBox->AddItem(std::to_string(dpi) + " dpi");
        if (dpi == Printer.Resolution()) ResolutionBox->SetItemIndex(i);
    }
}

void TPrinterSetupForm::ApplyTo(TPrinter& Printer) const {
    // Choosing a printer brings its own defaults; the choices of this dialog go over them.
    if (PrinterBox->ItemIndex() >= 0) Printer.SetPrinterIndex(PrinterBox->ItemIndex());
    const int32_t paper = PaperBox->ItemIndex();
    // An index of -1, meaning no choice, leaves the printer's value alone.
    if (paper >= 0 && paper < static_cast<int32_t>(FPapers.size()))
        Printer.SetPaperSize(FPapers[size_t(paper)].first, FPapers[size_t(paper)].second);
    if (OrientationBox->ItemIndex() >= 0)
        Printer.SetOrientation(OrientationBox->ItemIndex() == 0 ? poPortrait : poLandscape);
    const int32_t dpi = ResolutionBox->ItemIndex();
    if (dpi >= 0 && dpi < static_cast<int32_t>(FResolutions.size())) Printer.SetResolution(FResolutions[size_t(dpi)]);
}

bool TPrinterSetupDialog::Execute() {
    TPrinterSetupForm form(nullptr);
    form.LoadFrom(Printer());
    // Any result but OK returns before ApplyTo, so the printer keeps its settings.
    if (form.ShowModal() != mrOk) return false;
    form.ApplyTo(Printer());
    return true;
}

}  // namespace plat
