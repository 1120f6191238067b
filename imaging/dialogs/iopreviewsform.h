// The modal "Parameters preview" dialog: the save options of one picture for one file format on
// a page per format family (JPEG, TIFF, GIF, BMP, PCX, PNG, TGA, JPEG 2000), the source on the
// left, the picture as those options would give it on the right, and the original and coded
// sizes. It edits a working copy and writes the active page's options into the caller's record
// only on OK or Apply.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "imaging/dialogs/iopreviewsmodel.h"
#include "imaging/io/velbrinio.h"
#include "platform/ui/buttons.h"
#include "platform/ui/checkbox.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/pagecontrol.h"
#include "platform/ui/stdctrls.h"
#include "platform/ui/updown.h"

namespace velbrin {

class TVelbrinView;
class TPreviewProgressBar;

class TfIOPreviews : public plat::TForm {
public:
    explicit TfIOPreviews(plat::TComponent* AOwner);
    ~TfIOPreviews() override;

    // Set by the caller before the dialog is shown.
    TIOParamsVals* EditedParams = nullptr;  // not owned
    bool LockPreview = false;
    bool Simplified = false;
    TVLDitherMethod DitherMethod = vlThreshold;
    TPreviewParams PreviewPages;
    std::string CancelCaption = "&Cancel";

    // Stores the pages to offer (ppAUTO adds the page of EditedParams' file type); false when no
    // page remains.
    bool SetPreviewParams(TPreviewParams Pages);
    void SetLanguage(TMsgLanguage Language);
    void ResetParameters();
    void ApplyParameters();
    // Computes the preview and the coded size of the active page (nothing before the first show).
    void applyAct();

    TVelbrinView* SourceView() const { return FSource; }
    TVelbrinView* ResultView() const { return FResult; }
    plat::TPageControl* PageControl() const { return FPages; }
    TIOPreviewsPage ActivePage() const;
    void SetActivePage(TIOPreviewsPage Page);  // as the user's choice of a tab
    bool PageVisible(TIOPreviewsPage Page) const;
    const TIOPreviewsWorking& Working() const { return FWorking; }
    // The compressed-size text of a page ("---" until measured).
    std::string CompressedSizeText(TIOPreviewsPage Page) const;
    std::string OriginalSizeText(TIOPreviewsPage Page) const;

    // The controls, for the tests and the caller.
    plat::TButton* OkButton = nullptr;
    plat::TButton* CancelButton = nullptr;
    plat::TButton* PreviewButton = nullptr;
    plat::TButton* ApplyButton = nullptr;
    plat::TCheckBox* LockPreviewBox = nullptr;

    plat::TEdit* JPEGQuality = nullptr;
    plat::TTrackBar* JPEGQualityBar = nullptr;
    plat::TComboBox* JPEGDCTMethod = nullptr;
    plat::TEdit* JPEGSmoothing = nullptr;
    plat::TUpDown* JPEGSmoothingUpDown = nullptr;
    plat::TComboBox* JPEGPhotometric = nullptr;
    plat::TCheckBox* JPEGOptimalHuffman = nullptr;
    plat::TCheckBox* JPEGProgressive = nullptr;

    plat::TComboBox* TIFFCompression = nullptr;
    plat::TEdit* TIFFImageIndex = nullptr;
    plat::TUpDown* TIFFImageIndexUpDown = nullptr;
    plat::TComboBox* TIFFPhotometric = nullptr;
    plat::TComboBox* TIFFColors = nullptr;
    plat::TEdit* TIFFName = nullptr;
    plat::TEdit* TIFFDescription = nullptr;
    plat::TEdit* TIFFPageName = nullptr;
    plat::TEdit* TIFFPageNumber = nullptr;
    plat::TEdit* TIFFPageCount = nullptr;
    plat::TEdit* TIFFXPos = nullptr;
    plat::TEdit* TIFFYPos = nullptr;

    plat::TComboBox* GIFColors = nullptr;
    plat::TEdit* GIFImageIndex = nullptr;
    plat::TUpDown* GIFImageIndexUpDown = nullptr;
    plat::TCheckBox* GIFTransparent = nullptr;
    plat::TCheckBox* GIFInterlaced = nullptr;
    plat::TPanel* GIFTranspColor = nullptr;
    plat::TPanel* GIFBackground = nullptr;
    plat::TEdit* GIFXPos = nullptr;
    plat::TEdit* GIFYPos = nullptr;
    plat::TEdit* GIFDelay = nullptr;

    plat::TComboBox* BMPCompression = nullptr;
    plat::TComboBox* BMPColors = nullptr;
    plat::TComboBox* PCXCompression = nullptr;
    plat::TComboBox* PCXColors = nullptr;

    plat::TComboBox* PNGColors = nullptr;
    plat::TPanel* PNGBackground = nullptr;
    plat::TComboBox* PNGFilter = nullptr;
    plat::TCheckBox* PNGInterlaced = nullptr;
    plat::TComboBox* PNGCompression = nullptr;

    plat::TComboBox* TGAColors = nullptr;
    plat::TPanel* TGABackground = nullptr;
    plat::TCheckBox* TGACompressed = nullptr;
    plat::TEdit* TGAName = nullptr;
    plat::TEdit* TGADescription = nullptr;

    plat::TEdit* J2000Rate = nullptr;
    plat::TTrackBar* J2000RateBar = nullptr;
    plat::TComboBox* J2000Photometric = nullptr;

    void SetVisible(bool Value) override;

private:
    struct TPageLabels;
    void BuildPages();
    void Activate();
    void PageChanged();
    void Changed(TIOPreviewsPage Page);
    void JPEGBarChanged();
    void SimpleTIFFChanged(bool CompressionChanged);
    void J2000BarChanged();
    void ColorPanelClick(plat::TPanel* Panel);
    void WriteBack();
    void SetCompressedSize(TIOPreviewsPage Page, int64_t Size);
    void CopySourceToResult();
    void ReduceResult(int32_t Bits, int32_t Samples);
    void ShowProgress(int32_t Percent);
    void SyncResultView();

    TVelbrinView* FSource = nullptr;
    TVelbrinView* FResult = nullptr;
    plat::TLabel* FSourceLabel = nullptr;
    plat::TLabel* FResultLabel = nullptr;
    TPreviewProgressBar* FProgress = nullptr;
    plat::TPageControl* FPages = nullptr;
    std::array<plat::TTabSheet*, IOPreviewsPageCount> FSheets{};
    std::unique_ptr<TPageLabels> FLabels;

    TIOPreviewsWorking FWorking;
    bool FUpdating = false;  // true while the controls may change the working copy
    bool FActivated = false;
    bool FSimpleTIFF = false;  // the TIFF page in its simplified form
    int32_t FProgressOffset = 0;
    int32_t FProgressPhases = 1;
};

// The dialog as the I/O component drives it.
class TIOPreviewsDialog : public TVLIOPreviewsDialog {
public:
    explicit TIOPreviewsDialog(plat::TComponent* Owner);
    ~TIOPreviewsDialog() override;
    int32_t PixelsPerInch() override;
    void SetApplyButtonVisible(bool Visible) override;
    void SetPageControlHeight(int32_t Height) override;
    void SetHeight(int32_t Height) override;
    void SetLanguage(TMsgLanguage Language) override;
    void SetFont(const plat::TLogFont& Font) override;
    void SetSourceBitmap(TVLBitmap* Bitmap) override;
    void BlankResult() override;
    bool SetPreviewParams(TPreviewParams Pages) override;
    bool ShowModal() override;
    TfIOPreviews& Form() { return *FForm; }

private:
    std::unique_ptr<TfIOPreviews> FForm;
};

// Makes the program's I/O components show this dialog from DoPreviews.
void InstallIOPreviewsDialog();

}  // namespace velbrin
