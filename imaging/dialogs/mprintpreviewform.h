// The multi-picture print dialog: the pictures of a multi-image view as thumbnails on the left,
// the printed page of the selected one on the right, and the page settings of the single-picture
// dialogs (margins, one of nine positions, the size mode, a specified size, gamma) in a bar on
// top. It prints every picture, or the chosen ones in the order they were chosen, one per page;
// optionally with the imaging annotations kept with each picture drawn in. The settings are not
// stored: every run starts from the form's own values. The Tab key visits the bar row by row as
// it shows, Setup, Print and Close included, then the thumbnails; the page is no Tab stop.
#pragma once

#include <memory>
#include <string>

#include "imaging/dialogs/printpreviewform.h"
#include "imaging/mview/velbrinmio.h"
#include "platform/ui/menus.h"

namespace velbrin {

class TVelbrinMView;
class TKvSplitter;

// The thumbnails never get smaller than this.
constexpr int32_t VLPrintThumbMinSize = 16;

class TfvlPrnForm3 : public TVLPrintSettingsForm {
public:
    explicit TfvlPrnForm3(plat::TComponent* AOwner);
    ~TfvlPrnForm3() override;

    // Set by the caller before the form is shown.
    TVelbrinMIO* MIO = nullptr;

    void SetLanguage(TMsgLanguage Language) override;
    // Puts source picture Index (with its annotations when PrintAnnotations) on the page.
    void GetPage(int32_t Index);
    // The page of the selected thumbnail, then the preview.
    void ImageSelect();
    // The preview of the page, or (Print) every page printed: the chosen pictures in the order
    // they were chosen with "Print Selected", else all; margins that leave no room to print are
    // refused first, a message saying why.
    bool PrintPreview(bool Print) override;
    // "Zoom In" and "Zoom Out" of the thumbnails: +50 and -10 pixels each way, never below
    // VLPrintThumbMinSize.
    void ZoomIn();
    void ZoomOut();
    TPrintPlacement Placement() const { return PrintPlacementOf(Values(), XMult(), false); }

    // The view whose pictures are printed (MIO's, taken at activation) and the page's component.
    TVelbrinMView* SourceView() const { return FSource; }
    TVelbrinIO& PageIO() { return *FPage; }

    plat::TPanel* Panel2 = nullptr;  // the settings bar
    plat::TPanel* Panel3 = nullptr;  // the thumbnails' side
    TKvSplitter* Splitter1 = nullptr;
    TVelbrinMView* VelbrinMView1 = nullptr;
    plat::TComboBox* ComboBox2 = nullptr;  // "Print All", "Print Selected"
    plat::TPopupMenu* PopupMenu1 = nullptr;
    plat::TMenuItem* ZoomInItem = nullptr;
    plat::TMenuItem* ZoomOutItem = nullptr;

protected:
    // Copies the pictures (on the first show only) and shows the first page.
    void FormActivate() override;

private:
    void SetThumbSize(int32_t Width, int32_t Height);
    std::unique_ptr<TVelbrinIO> FPage;  // holds the page picture and prints it
    TVelbrinMView* FSource = nullptr;
};

// The dialog as the multi-image I/O component drives it.
class TMPrintPreviewDialog : public TVLMPrintPreviewDialog {
public:
    explicit TMPrintPreviewDialog(TVelbrinMIO* Owner);
    ~TMPrintPreviewDialog() override;
    void SetLanguage(TMsgLanguage Language) override;
    void SetFont(const plat::TLogFont& Font) override;
    void SetCaption(const std::string& Caption) override;
    bool ShowModal() override;
    TfvlPrnForm3& Form() { return *FForm; }

private:
    TVelbrinMIO* FOwner;
    std::unique_ptr<TfvlPrnForm3> FForm;
};

// Makes the program's multi-image I/O components show this dialog from DoPrintPreviewDialog.
void InstallMPrintPreviewDialog();

}  // namespace velbrin
