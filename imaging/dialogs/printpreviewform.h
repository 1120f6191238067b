// The single-picture print dialogs: TfvlPrnForm2, a fixed dialog with grouped settings, a page
// preview, OK, Cancel and Printer Setup; and TfvlPrnForm1, a print-preview window filling the
// screen with a tool bar, a large page preview and a File menu. Both edit the I/O component's
// print settings (margins, one of nine positions, the size mode, a specified size, gamma), draw
// the printed page through the component's PreviewPrintImage and print through its PrintImage.
//
// Printing goes to the program's printer: a print queue, or the PDF file printer, for which the
// user first chooses the file.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/dialogs/printpreviewmodel.h"
#include "imaging/io/velbrinio.h"
#include "platform/ui/buttons.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/menus.h"
#include "platform/ui/printers.h"
#include "platform/ui/printersetup.h"
#include "platform/ui/stdctrls.h"
#include "platform/ui/updown.h"

namespace velbrin {

class TVelbrinView;

// The program's printer as the print methods see it: its resolution and printable page.
TVLPrinterDevice VLCurrentPrinterDevice();

// One print job on the program's printer, titled JobTitle. With the PDF file printer chosen the
// user first chooses the file (through the platform's save dialog); false, with nothing printed,
// when they cancel. Pages draws the job on the printer (its canvas; NewPage between pages). A
// failure ends the job unfinished and propagates.
bool VLRunPrintJob(const std::string& JobTitle, const std::function<void(plat::TPrinter& Printer)>& Pages);

// The I/O component that prints IO's picture: IO itself without annotations; with them, when
// IO's parameter record holds imaging annotations, a scratch component with a 24-bit copy of the
// picture with the annotations drawn in, IO's resolution and subsampling filter. Holder keeps the
// scratch component.
TVelbrinIO* VLPrintingIO(TVelbrinIO& IO, bool PrintAnnotations, std::unique_ptr<TVelbrinIO>& Holder);

// What the print forms share: the settings' edits with their up-downs, the position buttons, the
// size list, the page preview view, the printer setup and the print job with its margin check;
// and the settings bar of the print-preview window and the multi-picture dialog, with its tool
// buttons.
class TVLPrintSettingsForm : public plat::TForm {
public:
    explicit TVLPrintSettingsForm(plat::TComponent* AOwner);
    ~TVLPrintSettingsForm() override;

    // Set by the caller before the form is shown.
    TVLDialogsMeasureUnit MeasureUnit = vlduInches;
    std::string JobTitle;
    bool PrintAnnotations = false;

    virtual void SetLanguage(TMsgLanguage Language) = 0;
    // The unit factor: 2.54 for centimetres, else 1.
    double XMult() const { return PrintUnitFactor(MeasureUnit); }
    // An up-down's press on its edit: margins and sizes by 0.01, the gamma by 0.1, never below 0.
    void incdecmargins(plat::TEdit* Edit, plat::TUDBtnType Button);
    // Shows the specified-size controls only for "Specified size", then previews.
    void ComboBox1Change();
    // Draws the preview of the page; with Print prints instead (true when it printed).
    virtual bool PrintPreview(bool Print) = 0;
    // The printer setup dialog, then the preview.
    void PrinterSetup();

    // The controls' values.
    TPrintDialogValues Values() const;
    void SetValues(const TPrintDialogValues& Values);

    // The controls: Edits (Edit1 to Edit7) by TPrintEdit, the margins (top, left, right, bottom),
    // the specified width and height, the gamma; each with its up-down. PositionButtons are
    // SpeedButton1 (top left) to SpeedButton9 (bottom right).
    std::array<plat::TEdit*, kPrintEditCount> Edits{};
    std::array<plat::TUpDown*, kPrintEditCount> UpDowns{};
    std::array<plat::TSpeedButton*, 9> PositionButtons{};
    plat::TComboBox* ComboBox1 = nullptr;
    TVelbrinView* VelbrinView1 = nullptr;
    plat::TPrinterSetupDialog* PrinterSetupDialog1 = nullptr;
    // The settings bar's tool buttons (MakeSettingsBar); none in the dialog, which has its own.
    plat::TSpeedButton* SpeedButton10 = nullptr;  // printer setup
    plat::TSpeedButton* SpeedButton11 = nullptr;  // print
    plat::TSpeedButton* SpeedButton12 = nullptr;  // close

    // The first show activates the form (FormActivate).
    void SetVisible(bool Value) override;

protected:
    // Where a settings bar puts its controls, left to right: the print-preview window's one row,
    // the multi-picture dialog's two.
    struct TBarLayout {
        int32_t Left = 0, Top = 0, Height = 0;  // the first control's left, the first row's top
        int32_t SecondRowTop = -1;              // the second row's top; below zero, one row
        int32_t EditGap = 0;                    // after each edit's up-down, and after the size list
        int32_t GroupGap = 0;                   // before the size list and before the gamma
        int32_t ComboWidth = 0;                 // the size list and the second row's leading control
        int32_t ButtonGap = 0;                  // after the leading control, before Setup, before Close
        int32_t ButtonWidth = 0;                // Setup and Print
        int32_t CloseWidth = 0;
    };

    virtual void FormActivate() = 0;
    // Makes the edits, up-downs, position buttons and size list (placed by the form itself).
    void MakeValueControls(plat::TWinControl* Parent, bool FlatButtons);
    // Makes the settings bar on Bar: the margins, the size list, the specified size and the gamma;
    // then, on the second row after Leader when there is one (made and owned by the form), the
    // position buttons, Setup, Print and Close, every one a Tab stop that Enter presses. The
    // bar's hints are the English ones. Returns the bar's controls in the order they show, the
    // Tab order.
    std::vector<plat::TWinControl*> MakeSettingsBar(plat::TWinControl* Bar, const TBarLayout& Layout,
                                                    plat::TWinControl* Leader);
    // The bar's hints and Close's caption in Language.
    void SetBarLanguage(TMsgLanguage Language);
    // Close on the bar.
    virtual void CloseFromBar() { SetModalResult(plat::mrOk); }
    // Makes VelbrinView1 on Parent, the page's view: no frame, no Tab stop (the page shows no focus
    // and takes no keys), the page's shadow; zoomed and scrolled by the mouse with ZoomAndScroll.
    void MakePageView(plat::TWinControl* Parent, bool ZoomAndScroll);
    // The print job of Pages (VLRunPrintJob): refused first, a message saying why, when the
    // margins leave no room on the printer's page. True when it printed.
    bool PrintJob(const std::function<void(plat::TPrinter& Printer)>& Pages);
    virtual void ShowSpecifiedSize(bool Show);
    // The hints of the edits, the size list and the position buttons of a tool bar: the English
    // ones, or (FromWords) the word table's in Language.
    void SetBarHints(TMsgLanguage Language, bool FromWords);
    // The page of IO's picture for the current printer into VelbrinView1.
    void ShowPage(TVelbrinIO& IO, const TPrintPlacement& P);
    // Margins that leave no printable area on the current printer's page print nothing: a message
    // box says why (PrintMarginsRefusal) and the answer is true; false when there is room.
    bool RefuseMarginsWithoutRoom();
    bool FUpdating = false;
    bool FActivated = false;
    double FExactWidth = 0, FExactHeight = 0;  // see TPrintDialogValues
};

// What the two single-picture forms share: the I/O component's picture and settings.
class TfvlPrnFormBase : public TVLPrintSettingsForm {
public:
    using TVLPrintSettingsForm::TVLPrintSettingsForm;

    // Set by the caller before the form is shown.
    TVelbrinIO* IO = nullptr;
    TIOPrintPreviewParams* PrintParams = nullptr;  // owned by IO, edited in place

    void LoadParameters();
    void SaveParameters();
    bool PrintPreview(bool Print) override;
    TPrintPlacement Placement() const { return PrintPlacementOf(Values(), XMult(), true); }

protected:
    // Loads the parameters and draws the preview.
    void FormActivate() override;
    // Form 1 shows nothing while it is too small.
    virtual bool PreviewAllowed() const { return true; }
};

class TfvlPrnForm2 : public TfvlPrnFormBase {
public:
    explicit TfvlPrnForm2(plat::TComponent* AOwner);
    void SetLanguage(TMsgLanguage Language) override;
    // The unit choice changed: the values are converted and the unit texts relabelled.
    void ComboBox2Change();
    void SetLanguage_units();

    std::array<plat::TGroupBox*, 6> GroupBoxes{};  // GroupBox1 to GroupBox6
    std::array<plat::TLabel*, 10> Labels{};        // Label1 to Label10
    plat::TComboBox* ComboBox2 = nullptr;          // "Inches", "cm"
    plat::TButton* Button1 = nullptr;              // OK
    plat::TButton* Button2 = nullptr;              // Cancel
    plat::TButton* Button4 = nullptr;              // Printer Setup

protected:
    void ShowSpecifiedSize(bool Show) override;

private:
    TMsgLanguage FLanguage = msSystem;
};

class TfvlPrnForm1 : public TfvlPrnFormBase {
public:
    explicit TfvlPrnForm1(plat::TComponent* AOwner);
    void SetLanguage(TMsgLanguage Language) override;

    plat::TPanel* ToolBar = nullptr;  // its Close (SpeedButton12) stores the settings
    plat::TMainMenu* MainMenu1 = nullptr;
    plat::TMenuItem* FileMenu = nullptr;
    plat::TMenuItem* PrintItem = nullptr;
    plat::TMenuItem* PrintSetupItem = nullptr;
    plat::TMenuItem* CloseItem = nullptr;  // closes without storing

protected:
    bool PreviewAllowed() const override;
    void CloseFromBar() override;
};

// The dialogs as the I/O component drives them.
class TPrintPreviewDialog : public TVLPrintPreviewDialog {
public:
    TPrintPreviewDialog(TVelbrinIO* Owner, TVLDialogType Type);
    ~TPrintPreviewDialog() override;
    void SetLanguage(TMsgLanguage Language) override;
    void SetFont(const plat::TLogFont& Font) override;
    void SetCaption(const std::string& Caption) override;
    bool ShowModal() override;
    TfvlPrnFormBase& Form() { return *FForm; }

private:
    TVelbrinIO* FOwner;
    std::unique_ptr<TfvlPrnFormBase> FForm;
};

// Makes the program's I/O components show these dialogs from DoPrintPreviewDialog.
void InstallPrintPreviewDialogs();

}  // namespace velbrin
