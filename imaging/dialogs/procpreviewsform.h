// The modal processing preview dialog: the part of the picture to process on the left, the
// visible part of it processed by the operation of the open page on the right, fourteen effect
// pages (contrast, HSL, RGB, user filter, HSV, equalisation, bump map, lens, wave, morphology,
// rotation, frequency domain, gamma, sharpening). OK runs the operation on the whole left picture,
// which the processing component then takes back; "<<" does so and goes on from the result.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/dialogs/dialogwords.h"
#include "imaging/dialogs/procpreviewsmodel.h"
#include "imaging/proc/velbrinproc.h"
#include "platform/ui/buttons.h"
#include "platform/ui/checkbox.h"
#include "platform/ui/commondialogs.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/pagecontrol.h"
#include "platform/ui/stdctrls.h"
#include "platform/ui/updown.h"

namespace velbrin {

class TVelbrinView;
class THSVBox;
class THistogramBox;
class TRulerBox;
class TVLFtImage;
class TFormBuilder;

class TfPreviews : public plat::TForm {
public:
    explicit TfPreviews(plat::TComponent* AOwner);
    ~TfPreviews() override;

    // Set by the caller before the dialog is shown.
    TPreviewEffects ShownEffects{peAll};
    bool LockPreview = false;  // after OK, the box's final state
    TVLProgressEvent OnProgressEvent;
    TVelbrinProc* OwnerProc = nullptr;
    TIPDialogParams* DialogParams = nullptr;  // not owned
    TProcPreviewsPage StartPage = pgNone;
    // The names of the operations applied, comma separated; read after OK.
    std::string ResultCaption;

    void SetLanguage(TMsgLanguage Language);
    // With All every page forgets its values; the active page then loads its values when it has
    // none.
    void ResetParameters(bool All);
    // The active page's operation on the picture of View (the result view for a preview, the
    // source view for the final run).
    void applyAct(TVelbrinView* View);
    // The result view shows the processed copy of the visible part of the source view.
    void CopyOrg();
    // Undo the result to its unprocessed copy and process it again (only with "Lock Preview"
    // checked unless Force).
    void UpdatePreview(bool Force = false);
    void GetIPParams();

    TVelbrinView* SourceView() const { return FSource; }
    TVelbrinView* ResultView() const { return FResult; }
    plat::TPageControl* PageControl() const { return FPages; }
    TProcPreviewsPage ActivePage() const;
    void SetActivePage(TProcPreviewsPage Page);  // as the user's choice of a tab
    bool PageVisible(TProcPreviewsPage Page) const;
    const TProcPreviewsWorking& Working() const { return FWorking; }
    bool PageInitialised(TProcPreviewsPage Page) const { return FInitialised.at(Page); }
    THSVBox* BaseColor() const { return FBaseColor; }
    TRulerBox* ThresholdRuler() const { return FThresholdRuler; }
    TRulerBox* EqualizeRuler() const { return FEqualizeRuler; }
    TVelbrinView* FFTView() const { return FFFTView; }
    TVelbrinView* GammaGraph() const { return FGammaGraph; }
    // The user filter file boxes' actions (the file chosen given).
    void LoadFilter(const std::string& FileName);
    void SaveFilter(const std::string& FileName);

    // The controls, for the tests and the caller.
    plat::TButton* OkButton = nullptr;
    plat::TButton* CancelButton = nullptr;
    plat::TButton* PreviewButton = nullptr;
    plat::TButton* CopyBackButton = nullptr;  // "<<"
    plat::TCheckBox* LockPreviewBox = nullptr;
    // The hints of "Lock Preview" and "<<".
    std::string LockPreviewHint = "Automatically updates your preview with the changes you have selected";
    std::string CopyBackHint = "Copy Result to Source";
    plat::TOpenDialog* LoadFilterDialog = nullptr;
    plat::TSaveDialog* SaveFilterDialog = nullptr;

    // An edit kept in step with a track bar.
    struct TBarEdit {
        plat::TEdit* Edit = nullptr;
        plat::TTrackBar* Bar = nullptr;
    };
    TBarEdit Contrast, Brightness;
    TBarEdit HslH, HslS, HslL;
    TBarEdit RgbR, RgbG, RgbB;
    std::array<plat::TEdit*, 10> FilterEdits{};  // row x 3 + column, then the divisor
    plat::TComboBox* FilterPresets = nullptr;
    plat::TButton* LoadButton = nullptr;
    plat::TButton* SaveButton = nullptr;
    TBarEdit HsvH, HsvS, HsvV;
    THSVBox* NewColor = nullptr;
    std::array<plat::TCheckBox*, 4> HistogramChannels{};  // red, green, blue, grey
    plat::TSpeedButton* EqualizeButton = nullptr;
    THistogramBox* Histogram = nullptr;
    plat::TEdit *BumpLeft = nullptr, *BumpTop = nullptr, *BumpWidth = nullptr, *BumpHeight = nullptr;
    plat::TEdit* BumpSource = nullptr;
    THSVBox* BumpColor = nullptr;
    plat::TEdit *LensLeft = nullptr, *LensTop = nullptr, *LensWidth = nullptr, *LensHeight = nullptr;
    plat::TEdit* LensRefraction = nullptr;
    plat::TEdit *WaveAmplitude = nullptr, *WaveLength = nullptr, *WavePhase = nullptr;
    plat::TCheckBox* WaveReflect = nullptr;
    plat::TComboBox* MorphFilter = nullptr;
    plat::TEdit* MorphWinSize = nullptr;
    TBarEdit Rotate;
    plat::TCheckBox *FlipHorizontal = nullptr, *FlipVertical = nullptr;
    plat::TButton *FFTClear = nullptr, *FFTReset = nullptr;
    plat::TCheckBox* FFTGrayscale = nullptr;
    plat::TEdit* GammaEdit = nullptr;
    plat::TTrackBar* GammaBar = nullptr;
    std::array<plat::TCheckBox*, 3> GammaChannels{};
    TBarEdit SharpenAmount;
    plat::TEdit* SharpenSize = nullptr;
    // Every up-down of the pages, each with its edit (Associate).
    std::vector<plat::TUpDown*> UpDowns;

    // The controls of a row of the settings' table (VLDialogParamFields): those BuildRows made,
    // or the edit a page's own code placed; none for a row no control edits directly.
    struct TRowControls {
        plat::TEdit* Edit = nullptr;
        plat::TTrackBar* Bar = nullptr;
        plat::TComboBox* Combo = nullptr;
        plat::TCheckBox* Check = nullptr;
    };
    const TRowControls& RowControls(const TIPFieldRef& Field) { return Row(Field); }

    void SetVisible(bool Value) override;

private:
    void BuildPages();
    void BuildRows(TFormBuilder& B, TProcPreviewsPage Page, plat::TWinControl* Parent);
    TRowControls& Row(const TIPFieldRef& Field);
    void BuildUserFilterPage(TFormBuilder& B);
    void BuildEqualizePage(TFormBuilder& B);
    void BuildFFTPage(TFormBuilder& B);
    void BuildGammaPage(TFormBuilder& B);
    void Activate();
    void PageChanged();
    void InitActivePage();
    void ShowPage(TProcPreviewsPage Page);
    void ShowKernel();
    // Handlers of the pages' controls.
    void BarEditTyped(const TRowControls& Pair, int32_t Default);
    void PageControlsChanged(TProcPreviewsPage Page);
    void FilterEditChanged(int32_t Index);
    void HsvPickerChanged();
    void RulerMoved(TRulerBox* Ruler, int32_t Index);
    void HistogramChannelsClicked();
    void AlignThresholdRuler();
    void ResultMouse(plat::TMouseButton Button, int32_t X, int32_t Y);
    void RotateTyped();
    void DrawGammaGraph();
    void UpdatePreviewZoom();
    void CopyModToOrg();
    void OkClick();
    void FormResize();
    void BuildFT();
    TProcApplyContext Context(TVelbrinView* View) const;

    TVelbrinView* FSource = nullptr;
    TVelbrinView* FResult = nullptr;
    plat::TLabel* FSourceLabel = nullptr;
    plat::TLabel* FResultLabel = nullptr;
    plat::TPageControl* FPages = nullptr;
    std::array<plat::TTabSheet*, ProcPreviewsPageCount + 1> FSheets{};
    THSVBox* FBaseColor = nullptr;
    TRulerBox* FThresholdRuler = nullptr;
    TRulerBox* FEqualizeRuler = nullptr;
    std::array<plat::TLabel*, 4> FRulerLabels{};  // threshold left, right; equalisation left, right
    TVelbrinView* FFFTView = nullptr;
    TVelbrinProc* FFFTProc = nullptr;
    TVelbrinView* FGammaGraph = nullptr;
    std::unique_ptr<TDialogWords> FWords;
    std::unique_ptr<TVLFtImage> FFTImage;
    std::unique_ptr<TVLBitmap> FUnprocessed;  // the result view's copy before processing

    TProcPreviewsWorking FWorking;
    std::vector<TRowControls> FRows = std::vector<TRowControls>(VLDialogParamFields().size());
    std::array<bool, ProcPreviewsPageCount + 1> FInitialised{};
    bool FUpdating = false;  // true while the controls may change the working values
    bool FFinalRun = false;
    bool FActivated = false;
};

// The dialog as the processing component drives it.
class TProcPreviewsDialog : public TVLProcPreviewsDialog {
public:
    explicit TProcPreviewsDialog(plat::TComponent* Owner);
    ~TProcPreviewsDialog() override;
    void SetBorder(bool Resizable, int32_t Width, int32_t Height) override;
    void SetLanguage(TMsgLanguage Language) override;
    void SetFont(const plat::TFont& Font) override;
    void SetBackground(plat::TColor Colour) override;
    void SetFilterFolder(const std::string& Folder) override;
    TVLBitmap& SourceBitmap() override;
    void SourceChanged() override;
    bool ShowModal() override;
    std::string ResultCaption() const override;
    TfPreviews& Form() { return *FForm; }

private:
    std::unique_ptr<TfPreviews> FForm;
};

// Makes the program's processing components show this dialog from DoPreviews.
void InstallProcPreviewsDialog();

}  // namespace velbrin
