// The printer setup dialog: the printer (the PDF file printer or a print queue), its paper, the
// orientation and the resolution, applied to the program's printer on OK. A test answers the form
// through the modal handler (SetShowModalHandler) and reaches its controls here.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/forms.h"
#include "platform/ui/printers.h"
#include "platform/ui/stdctrls.h"

namespace plat {

// The paper sizes offered, in millimetres (portrait).
struct TPaperChoice {
    const char* Name;
    double WidthMM, HeightMM;
};
const std::vector<TPaperChoice>& PaperChoices();
// The resolutions offered, in dots per inch.
const std::vector<int32_t>& ResolutionChoices();

class TPrinterSetupForm : public TForm {
public:
    explicit TPrinterSetupForm(TComponent* AOwner);
    // The printer's current settings into the controls, and back on OK. A paper or resolution not
    // in the lists is added to them.
    void LoadFrom(const TPrinter& Printer);
    void ApplyTo(TPrinter& Printer) const;

    TComboBox* PrinterBox = nullptr;
    TComboBox* PaperBox = nullptr;
    TComboBox* OrientationBox = nullptr;
    TComboBox* ResolutionBox = nullptr;

private:
    std::vector<std::pair<double, double>> FPapers;
    std::vector<int32_t> FResolutions;
};

class TPrinterSetupDialog : public TComponent {
public:
    using TComponent::TComponent;
    // Shows the dialog on the program's printer; true (the choice applied) on OK.
    virtual bool Execute();
};

}  // namespace plat
