/*
 * Shows a source picture beside a preview of the effect chosen on one of the dialog's tabs.
 * Control handlers put their values into FWorking; UpdatePreview then restores the result from
 * FUnprocessed and applyAct runs the active page's effect on it. CopyOrg remakes FUnprocessed from
 * the visible part of the source. FUpdating is true while handlers may react, and code that writes
 * controls without wanting a reaction turns it off first. The source itself takes an effect
 * through the "<<" button or OK. TProcPreviewsDialog wraps the form, and passes its settings on
 * before the first showing, when Activate reads them.
 */
#include "imaging/dialogs/procpreviewsform.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>
#include <vector>

#include "imaging/controls/histogrambox.h"
#include "imaging/controls/hsvbox.h"
#include "imaging/controls/rulerbox.h"
#include "imaging/core/colorspace.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlcolorhelpers.h"
#include "imaging/core/vlmath.h"
#include "imaging/core/vltext.h"
#include "imaging/core/vlwords.h"
#include "imaging/dialogs/formbuilder.h"
#include "imaging/proc/vlfftimage.h"
#include "imaging/proc/vlfilterpresets.h"
#include "imaging/view/velbrinview.h"
#include "platform/rtl/sysutils.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/hints.h"
#include "platform/ui/paintcanvas.h"
#include "platform/ui/screen.h"

namespace velbrin {

using namespace plat;

namespace {

// An empty or half-typed text such as "-" gives Default instead of raising an error.
int32_t IntOf(TEdit* Edit, int32_t Default) { return StrToIntDef(Trim(Edit->Text()), Default); }

// FormResize measures from this size how far the form has grown, so it has to agree with the
// positions used in the constructor.
constexpr int32_t kDesignWidth = 536, kDesignHeight = 421;

// Where a page puts the controls of its settings' rows (VLDialogParamFields), one row under the
// other from FirstY by StepY: the labels at LabelX, LabelWidth wide; the bars, edits and lists
// at ControlX (an edit EditWidth wide); a bar's own edit at BarEditX. On the pages of bars an edit
// lines up with the bars' edits (ControlDY lower); a label stands 2 pixels lower than its control
// so that their texts line up, a bar's label 4.
struct TPageLayout {
    TProcPreviewsPage Page;
    int32_t FirstY, StepY, LabelX, LabelWidth, ControlX, EditWidth, ControlDY;
    // These defaults suit a page with wide bars. The HSV page overrides them, its bars being 200
    // wide with their edits at 330, and its row step of 30 keeps three rows above the pickers'
    // labels at 104.
    int32_t BarWidth = 300, BarEditX = 430;
};

constexpr int32_t kBarEditWidth = 60, kComboWidth = 130, kCheckWidth = 110;

// clang-format off
const TPageLayout kLayouts[] = {
    {pgContrast, 10, 40, 8,  110, 120, 60, 2},
    {pgHSL,      10, 40, 8,  110, 120, 60, 2},
    {pgRGB,      10, 40, 8,  110, 120, 60, 2},
    {pgHSV,      10, 30, 8,  110, 120, 60, 2, 200, 330},
    {pgBumpMap,  20, 28, 10, 60,  80,  60, 0},
    {pgLens,     20, 28, 10, 60,  80,  60, 0},
    {pgWave,     20, 28, 10, 80,  100, 70, 0},
    {pgMorph,    20, 32, 10, 80,  100, 70, 0},
    {pgRotate,   10, 40, 8,  110, 120, 60, 2},
    {pgSharpen,  10, 40, 8,  110, 120, 60, 2}};
// clang-format on

using P = TIPDialogParams;
using TIntField = int32_t P::*;
using TBoolField = bool P::*;

}  // namespace

TfPreviews::TfPreviews(TComponent* AOwner)
    : TForm(AOwner), FWords(std::make_unique<TDialogWords>()), FUnprocessed(std::make_unique<TVLBitmap>()) {
    SetBorderStyle(bsDialog);
    SetBorderIcons(TBorderIcons{biSystemMenu});
    SetCaption("Previews");
    SetFontHeight(-11);
    SetClientSize(kDesignWidth, kDesignHeight);
    plat::CenterForm(*this, nullptr);

    TFormBuilder B(this);
    FSourceLabel = B.Label(this, 8, 1, 150, "Source:");
    FResultLabel = B.Label(this, 231, 1, 150, "Result:");
    auto makeView = [this](int32_t X) {
        auto* v = new TVelbrinView(this);
        v->SetParent(this);
        v->SetBounds(X, 17, 191, 135);
        v->SetLegacyBitmap(false);
        v->SetEnableAlphaChannel(true);
        // Each refresh starts again from FUnprocessed, so the previews do not depend on automatic
        // undo.
        v->GetVelbrinProc()->SetAutoUndo(false);
        return v;
    };
    FSource = makeView(9);
    FSource->SetMouseInteract(TVLMouseInteract{miZoom, miScroll});
    // Zooming or scrolling the source brings the same part into the result view. Before Activate
    // there is nothing to preview yet, so earlier view changes are ignored.
    FSource->OnViewChange = [this](TObject*, int32_t) {
        if (FActivated) CopyOrg();
    };
    FResult = makeView(233);
    // The result has no zoom or scroll of its own, because it follows the source. Its mouse events
    // go to ResultMouse, which picks a colour or a place.
    FResult->SetMouseInteract(TVLMouseInteract{});
    FResult->OnMouseDown = [this](TObject*, TMouseButton Button, TShiftState, int32_t X, int32_t Y) {
        ResultMouse(Button, X, Y);
    };
    // The release is handled like the press, so after a drag the point of release is the one that
    // counts.
    FResult->OnMouseUp = FResult->OnMouseDown;

    CopyBackButton = B.Button(this, 207, 70, 21, "<<");
    SetControlHint(*CopyBackButton, CopyBackHint);
    CopyBackButton->OnClick = [this](TObject*) {
        // CopyModToOrg goes first because it applies the very values that ResetParameters throws
        // away. The last CopyOrg then previews the fresh values on the changed source.
        CopyModToOrg();
        ResetParameters(true);
        CopyOrg();
        // Each effect copied back leaves its name and a comma; OkClick adds the last name without
        // one.
        ResultCaption += EffectName(ActivePage()) + ",";
    };
    auto button = [&B, this](int32_t Y, const std::string& Text, TModalResult Result) {
        TButton* b = B.Button(this, 440, Y, 84, Text, Result);
        b->SetAnchors(TAnchors{akTop, akRight});
        return b;
    };
    OkButton = button(17, "OK", mrOk);
    OkButton->SetDefault(true);
    OkButton->OnClick = [this](TObject*) { OkClick(); };
    CancelButton = button(47, "Cancel", mrCancel);
    PreviewButton = button(77, "&Preview", mrNone);
    PreviewButton->OnClick = [this](TObject*) { UpdatePreview(true); };
    LockPreviewBox = B.Check(this, 8, 396, 200, "Lock Preview");
    LockPreviewBox->SetAnchors(TAnchors{akLeft, akBottom});
    SetControlHint(*LockPreviewBox, LockPreviewHint);
    LockPreviewBox->OnClick = [this](TObject*) {
        // Ticking the box brings the preview up to date at once. From then on changes refresh it
        // themselves, so the Preview button is hidden.
        if (LockPreviewBox->Checked()) UpdatePreview();
        PreviewButton->SetEnabled(!LockPreviewBox->Checked());
        PreviewButton->SetVisible(!LockPreviewBox->Checked());
    };

    LoadFilterDialog = new TOpenDialog(this);
    LoadFilterDialog->Title = "Load filter";
    SaveFilterDialog = new TSaveDialog(this);
    SaveFilterDialog->Title = "Save filter";
    // The list needs one common type, hence both casts to TOpenDialog.
    for (TOpenDialog* d : {static_cast<TOpenDialog*>(LoadFilterDialog), static_cast<TOpenDialog*>(SaveFilterDialog)}) {
        d->DefaultExt = kFilterFileExtension;
        d->Filter = kFilterFileFilter;
    }

    FPages = new TPageControl(this);
    FPages->SetParent(this);
    FPages->SetBounds(8, 162, 513, 207);
    FPages->SetAnchors(TAnchors{akLeft, akBottom});
    // The dialog's one page control: Ctrl+Tab and Ctrl+Page Down turn its pages wherever the
    // focus is, from the moment the dialog opens.
    FPages->SetWindowKeys(true);
    FPages->OnChange = [this](TObject*) { PageChanged(); };
    OnResize = [this](TObject*) { FormResize(); };
    BuildPages();
}

TfPreviews::~TfPreviews() = default;

void TfPreviews::BuildPages() {
    // Indexed by page number, not by tab order. The first text belongs to pgNone, which has no
    // sheet.
    static const std::array<const char*, ProcPreviewsPageCount + 1> captions{
        "",     "Contrast",      "HSL",    "RGB", "User filter",      "HSV",    "Equalization", "Bump map", "Lens",
        "Wave", "Morph filters", "Rotate", "FFT", "Gamma Correction", "Sharpen"};
    for (TProcPreviewsPage page : ProcPreviewsTabOrder) {
        auto* sheet = new TTabSheet(this);
        sheet->SetPageControl(FPages);
        sheet->SetCaption(captions.at(page));
        FSheets.at(page) = sheet;
    }
    // This builder gets FWords, so captions passed through B.Word are changed by Relabel in
    // SetLanguage. Captions made in the constructor are not registered there, and SetLanguage sets
    // them one by one.
    TFormBuilder B(this, FWords.get());
    B.UpDowns = &UpDowns;
    auto changed = [this](TProcPreviewsPage Page) { return [this, Page](TObject*) { PageControlsChanged(Page); }; };
    BuildRows(B, pgContrast, FSheets.at(pgContrast));
    BuildRows(B, pgHSL, FSheets.at(pgHSL));
    BuildRows(B, pgRGB, FSheets.at(pgRGB));
    BuildUserFilterPage(B);

    // HSV.
    BuildRows(B, pgHSV, FSheets.at(pgHSV));
    {
        TWinControl* sheet = FSheets.at(pgHSV);
        B.Word(B.Label(sheet, 8, 104, 110, "Base color:"), VLMSG_BASECOLOR, ":");
        B.Word(B.Label(sheet, 250, 104, 110, "New color:"), VLMSG_NEWCOLOR, ":");
        FBaseColor = new THSVBox(this);
        FBaseColor->SetParent(sheet);
        FBaseColor->SetBounds(8, 120, 200, 55);
        NewColor = new THSVBox(this);
        NewColor->SetParent(sheet);
        NewColor->SetBounds(250, 120, 200, 55);
        FBaseColor->OnChange = [this](TObject*) { HsvPickerChanged(); };
        // The effect uses the difference between the two colours, so a change in either picker has
        // to move the bars.
        NewColor->OnChange = FBaseColor->OnChange;
    }

    BuildEqualizePage(B);

    // Bump map and lens: the placement of the light or of the lens.
    {
        TGroupBox* g = B.Framed(B.Group(FSheets.at(pgBumpMap), 8, 4, 250, 170, " Light "), VLMSG_LIGHT);
        BuildRows(B, pgBumpMap, g);
        B.Word(B.Label(g, 160, 22, 60, "Color:"), VLMSG_COLOR, ":");
        BumpColor = new THSVBox(this);
        BumpColor->SetParent(g);
        BumpColor->SetBounds(160, 40, 80, 80);
        BumpColor->OnChange = [this](TObject*) {
            if (!FUpdating) return;
            // PageControlsChanged does not read this colour box, so its handler stores the colour
            // itself. The members of TRGB are given blue first.
            FWorking.BumpMapCol = TRGB{BumpColor->Blue(), BumpColor->Green(), BumpColor->Red()};
            UpdatePreview();
        };
        TWinControl* sheet = FSheets.at(pgBumpMap);
        const TIPDialogField& r = *VLFindDialogParamField(&P::BumpMapSrc);
        B.Word(B.Label(sheet, 270, 22, 200, r.Caption), r.Word, r.Suffix);
        // Putting the edit into its field's row slot lets ShowPage and PageControlsChanged treat
        // it like the rows made by BuildRows, although it stands outside the group.
        BumpSource = Row(&P::BumpMapSrc).Edit = B.Edit(sheet, 270, 40, 70);
        B.UpDown(BumpSource, r.Min, r.Max, r.Step);
        BumpSource->OnChange = changed(pgBumpMap);
    }
    {
        TGroupBox* g = B.Framed(B.Group(FSheets.at(pgLens), 8, 4, 250, 170, " Lens "), VLMSG_LENS);
        BuildRows(B, pgLens, g);
        const TIPDialogField& r = *VLFindDialogParamField(&P::LensRef);
        B.Word(B.Label(g, 160, 22, 80, r.Caption), r.Word, r.Suffix);
        // Not put into a row slot, because the number shown is not the stored one: it passes
        // through LensRefractionToEdit and LensRefractionFromEdit.
        LensRefraction = B.Edit(g, 160, 40, 60);
        B.UpDown(LensRefraction, r.Min, r.Max, r.Step);
        LensRefraction->OnChange = changed(pgLens);
    }
    BuildRows(B, pgWave, B.Framed(B.Group(FSheets.at(pgWave), 8, 4, 250, 150, " Wave "), VLMSG_WAVE));
    BuildRows(B, pgMorph, B.Framed(B.Group(FSheets.at(pgMorph), 8, 4, 250, 120, " Morph filters "), VLMSG_MORPHFILTER));

    // Rotate.
    BuildRows(B, pgRotate, FSheets.at(pgRotate));
    {
        Rotate = TBarEdit{Row(&P::RotateAngle).Edit, Row(&P::RotateAngle).Bar};
        // Replaces the handler from BuildRows. That one reads a whole number and sets the bar to
        // it, but this edit holds degrees with a fraction and its bar counts hundredths.
        Rotate.Edit->OnChange = [this](TObject*) { RotateTyped(); };
        TWinControl* sheet = FSheets.at(pgRotate);
        B.Framed(B.Label(sheet, 8, 60, 110, "Flip:"), VLMSG_FLIP);
        FlipHorizontal = B.Word(B.Check(sheet, 120, 58, 110, "Horizontally"), VLMSG_FLIPHOR);
        FlipVertical = B.Word(B.Check(sheet, 240, 58, 110, "Vertically"), VLMSG_FLIPVER);
        FlipHorizontal->OnClick = changed(pgRotate);
        FlipVertical->OnClick = changed(pgRotate);
    }
    BuildFFTPage(B);
    BuildGammaPage(B);
    BuildRows(B, pgSharpen, FSheets.at(pgSharpen));

    // The controls by their names.
    auto pair = [this](TIntField Field) {
        const TRowControls& c = Row(Field);
        return TBarEdit{c.Edit, c.Bar};
    };
    // These names point to the same controls as the row slots, so they can be taken only after the
    // pages above have filled the slots.
    Contrast = pair(&P::ContrastContrast);
    Brightness = pair(&P::ContrastBrightness);
    HslH = pair(&P::HslH);
    HslS = pair(&P::HslS);
    HslL = pair(&P::HslL);
    RgbR = pair(&P::RgbR);
    RgbG = pair(&P::RgbG);
    RgbB = pair(&P::RgbB);
    HsvH = pair(&P::HsvH);
    HsvS = pair(&P::HsvS);
    HsvV = pair(&P::HsvV);
    SharpenAmount = pair(&P::SharpenSharpen);
    SharpenSize = Row(&P::SharpenSize).Edit;
    BumpLeft = Row(&P::BumpMapLeft).Edit;
    BumpTop = Row(&P::BumpMapTop).Edit;
    BumpWidth = Row(&P::BumpMapWidth).Edit;
    BumpHeight = Row(&P::BumpMapHeight).Edit;
    LensLeft = Row(&P::LensLeft).Edit;
    LensTop = Row(&P::LensTop).Edit;
    LensWidth = Row(&P::LensWidth).Edit;
    LensHeight = Row(&P::LensHeight).Edit;
    WaveAmplitude = Row(&P::WaveAmplitude).Edit;
    WaveLength = Row(&P::WaveWavelength).Edit;
    WavePhase = Row(&P::WavePhase).Edit;
    WaveReflect = Row(&P::WaveReflect).Check;
    MorphFilter = Row(&P::MorphFilter).Combo;
    MorphWinSize = Row(&P::MorphWinSize).Edit;
}

// The slot's index is the field's place in VLDialogParamFields, so FRows runs in step with that
// table. Field must be one that the table holds.
TfPreviews::TRowControls& TfPreviews::Row(const TIPFieldRef& Field) {
    const TIPDialogField* row = VLFindDialogParamField(Field);
    return FRows.at(static_cast<size_t>(row - VLDialogParamFields().data()));
}

// The controls of the page's rows on Parent, as the page's layout places them; a bar's and a
// control's handler compares the page's values.
void TfPreviews::BuildRows(TFormBuilder& B, TProcPreviewsPage Page, TWinControl* Parent) {
    // The search result is used directly, so a page passed here needs an entry in kLayouts.
    const TPageLayout& L = *std::find_if(std::begin(kLayouts), std::end(kLayouts),
                                         [Page](const TPageLayout& Layout) { return Layout.Page == Page; });
    const auto rows = VLDialogParamFields();
    const TNotifyEvent changed = [this, Page](TObject*) { PageControlsChanged(Page); };
    int32_t y = L.FirstY;
    for (size_t i = 0; i < rows.size(); ++i) {
        const TIPDialogField& r = rows[i];
        // A skipped field leaves no gap, since y moves on only for a row that gets a control.
        if (r.Page != PageEffect(Page) || r.Control == TIPControl::None) continue;
        // The bar edit's handler below keeps a reference to this slot, so the elements of FRows
        // must stay where they are for the life of the form.
        TRowControls& c = FRows.at(i);
        switch (r.Control) {
            case TIPControl::BarEdit:
                B.Word(B.Label(Parent, L.LabelX, y + 4, L.LabelWidth, r.Caption), r.Word, r.Suffix);
                c.Bar = B.Bar(Parent, L.ControlX, y, L.BarWidth, r.Min, r.Max, r.Step);
                c.Bar->OnChange = changed;
                c.Edit = B.Edit(Parent, L.BarEditX, y + 2, kBarEditWidth);
                // The angle's bar counts hundredths; its edit takes the degrees.
                if (std::holds_alternative<TIntField>(r.Field)) c.Edit->SetNumberRange(r.Min, r.Max);
                c.Edit->OnChange = [this, &c, Empty = r.Empty](TObject*) { BarEditTyped(c, Empty); };
                break;
            case TIPControl::Edit:
                B.Word(B.Label(Parent, L.LabelX, y + L.ControlDY + 2, L.LabelWidth, r.Caption), r.Word, r.Suffix);
                c.Edit = B.Edit(Parent, L.ControlX, y + L.ControlDY, L.EditWidth);
                c.Edit->OnChange = changed;
                B.UpDown(c.Edit, r.Min, r.Max, r.Step);
                break;
            case TIPControl::Combo:
                B.Word(B.Label(Parent, L.LabelX, y + L.ControlDY + 2, L.LabelWidth, r.Caption), r.Word, r.Suffix);
                c.Combo = B.Combo(Parent, L.ControlX, y + L.ControlDY, kComboWidth);
                c.Combo->OnChange = changed;
                break;
            case TIPControl::Check:
                c.Check =
                    B.Word(B.Check(Parent, L.LabelX, y + L.ControlDY + 2, kCheckWidth, r.Caption), r.Word, r.Suffix);
                c.Check->OnClick = changed;
                break;
            case TIPControl::None: break;
        }
        y += L.StepY;
    }
}

void TfPreviews::BuildUserFilterPage(TFormBuilder& B) {
    TWinControl* sheet = FSheets.at(pgUserFilter);
    TGroupBox* values = B.Framed(B.Group(sheet, 8, 4, 250, 170, " Filter values"), VLMSG_FILTERVALUES);
    for (int32_t i = 0; i < 9; ++i) {
        // The nine values stand three to a row: index 5 lands at x 130, y 50.
        FilterEdits.at(static_cast<size_t>(i)) = B.Edit(values, 10 + (i % 3) * 60, 20 + (i / 3) * 30, 40);
        B.UpDown(FilterEdits.at(static_cast<size_t>(i)), -100, 100);
    }
    B.Word(B.Label(values, 10, 114, 60, "Divisor:"), VLMSG_DIVISOR);
    FilterEdits[9] = B.Edit(values, 70, 112, 40);
    // A kernel of nine values up to 100 sums to at most 900.
    B.UpDown(FilterEdits[9], -1000, 1000);
    // Each handler holds its own copy of i, which tells FilterEditChanged whether a kernel value
    // (0 to 8) or the divisor (9) changed.
    for (int32_t i = 0; i < 10; ++i)
        FilterEdits.at(static_cast<size_t>(i))->OnChange = [this, i](TObject*) { FilterEditChanged(i); };
    LoadButton = B.Word(B.Button(values, 190, 20, 50, "&Load"), VLMSG_LOAD);
    LoadButton->OnClick = [this](TObject*) {
        if (LoadFilterDialog->Execute()) LoadFilter(LoadFilterDialog->FileName);
    };
    SaveButton = B.Word(B.Button(values, 190, 50, 50, "&Save"), VLMSG_SAVE);
    SaveButton->OnClick = [this](TObject*) {
        if (SaveFilterDialog->Execute()) SaveFilter(SaveFilterDialog->FileName);
    };
    TGroupBox* presets = B.Framed(B.Group(sheet, 270, 4, 220, 170, " Presets"), VLMSG_PRESETS);
    FilterPresets = B.Combo(presets, 10, 20, 200);
    FilterPresets->OnChange = [this](TObject*) {
        // ShowPage selects the first preset with FUpdating off, so showing the page does not
        // replace the working kernel. An index below 0 means nothing is chosen.
        if (!FUpdating || FilterPresets->ItemIndex() < 0) return;
        FWorking.UserFilter = VLGetFilter(FilterPresets->ItemIndex());
        ShowKernel();
        UpdatePreview();
    };
}

void TfPreviews::BuildEqualizePage(TFormBuilder& B) {
    TWinControl* sheet = FSheets.at(pgEqualize);
    B.Word(B.Label(sheet, 40, 1, 110, "Equalization"), VLMSG_EQUALIZATION);
    auto ruler = [this, sheet](int32_t Y, int32_t H, bool Scale) {
        auto* r = new TRulerBox(this);
        r->SetParent(sheet);
        r->SetBounds(40, Y, 289, H);
        r->SetViewMax(255);
        r->SetFrequency(16);
        r->SetLabelFreq(32);
        // 289 pixels over 255 levels make about 1.1333 pixels a level. AlignThresholdRuler works
        // this out again from the histogram's real plot width.
        r->SetDotPerUnit(1.1333);
        r->SetBackground(clSilver);
        r->SetGripsCount(2);
        r->SetRuler(Scale);
        r->SetRulerColor(Scale ? clSilver : clGray);
        if (!Scale) {
            r->SetGripsDir(gdDown);
            r->SetFitInView(true);
        }
        r->OnRulerPosChange = [this, r](TObject*, int32_t Grip) { RulerMoved(r, Grip); };
        return r;
    };
    FEqualizeRuler = ruler(18, 13, false);
    Histogram = new THistogramBox(this);
    Histogram->SetParent(sheet);
    Histogram->SetBounds(40, 32, 289, 100);
    FThresholdRuler = ruler(134, 32, true);
    B.Word(B.Label(sheet, 8, 168, 110, "Threshold"), VLMSG_THRESHOLD);
    // RulerMoved finds a label by number: 0 and 1 belong to the threshold ruler's grips, 2 and 3
    // to those of the equalization ruler.
    FRulerLabels[0] = B.Label(sheet, 8, 140, 30, "0");
    FRulerLabels[1] = B.Label(sheet, 332, 140, 30, "255");
    FRulerLabels[2] = B.Label(sheet, 8, 16, 30, "0");
    FRulerLabels[3] = B.Label(sheet, 332, 16, 30, "255");
    TGroupBox* channels = B.Framed(B.Group(sheet, 370, 4, 120, 110, " Histogram "), VLMSG_HISTOGRAM);
    static const std::array<const char*, 4> names{"Red", "Green", "Blue", "Gray"};
    static const std::array<TMsgLanguageWords, 4> words{VLMSG_RED, VLMSG_GREEN, VLMSG_BLUE, VLMSG_GRAY};
    for (size_t i = 0; i < 4; ++i) {
        HistogramChannels.at(i) = B.Word(B.Check(channels, 10, 18 + 22 * int32_t(i), 110, names.at(i)), words.at(i));
        HistogramChannels.at(i)->OnClick = [this](TObject*) { HistogramChannelsClicked(); };
    }
    EqualizeButton = new TSpeedButton(this);
    EqualizeButton->SetParent(sheet);
    EqualizeButton->SetBounds(370, 130, 120, 25);
    EqualizeButton->SetCaption("Equalize");
    // A group of its own that may have no button down makes this a switch: one click holds it
    // down, the next lets it up, and Down is the value stored.
    EqualizeButton->SetGroupIndex(1);
    EqualizeButton->SetAllowAllUp(true);
    EqualizeButton->OnClick = [this](TObject*) {
        if (!FUpdating) return;
        FWorking.Equalize = EqualizeButton->Down();
        UpdatePreview();
    };
    B.Word(EqualizeButton, VLMSG_EQUALIZE);
}

void TfPreviews::BuildFFTPage(TFormBuilder& B) {
    TWinControl* sheet = FSheets.at(pgFFT);
    TGroupBox* g = B.Framed(B.Group(sheet, 8, 2, 200, 172, " Frequency domain image "), VLMSG_SELECTTHEREGIONTOCLEAR);
    FFFTView = new TVelbrinView(this);
    FFFTView->SetParent(g);
    FFFTView->SetBounds(8, 16, 184, 148);
    FFFTView->SetLegacyBitmap(false);
    // The rectangle selected here is the zone that applyAct clears from the transform.
    FFFTView->SetMouseInteract(TVLMouseInteract{miZoom, miSelect});
    FFFTProc = new TVelbrinProc(this);
    FFFTProc->SetAutoUndo(false);
    FFFTProc->SetAttachedVelbrin(FFFTView);
    FFTClear = B.Word(B.Button(sheet, 220, 10, 80, "Clear"), VLMSG_CLEAR);
    // The button clears nothing itself: applyAct reads the selection. The refresh is forced so
    // that it also works while Lock Preview is off.
    FFTClear->OnClick = [this](TObject*) { UpdatePreview(true); };
    FFTReset = B.Word(B.Button(sheet, 220, 40, 80, "Reset"), VLMSG_RESET);
    FFTReset->OnClick = [this](TObject*) {
        // The selection goes first, or CopyOrg would apply it again.
        FFFTView->DeSelect();
        CopyOrg();
    };
    FFTGrayscale = B.Word(B.Check(sheet, 220, 74, 110, "Gray scale"), VLMSG_GRAYSCALE);
    // Set before OnClick is attached, so that building the page does not start CopyOrg.
    FFTGrayscale->SetChecked(true);
    FFTGrayscale->OnClick = [this](TObject*) {
        FWorking.FftGrayscale = FFTGrayscale->Checked();
        // UpdatePreview would keep the old transform; CopyOrg builds it anew in gray or in colour.
        CopyOrg();
    };
}

void TfPreviews::BuildGammaPage(TFormBuilder& B) {
    TWinControl* sheet = FSheets.at(pgGamma);
    const TIPDialogField& r = *VLFindDialogParamField(&P::GammaCorrectionValue);
    B.Word(B.Label(sheet, 8, 6, 120, r.Caption), r.Word, r.Suffix);
    GammaEdit = B.Edit(sheet, 130, 4, 60);
    GammaEdit->SetReadOnly(true);
    GammaBar = B.Bar(sheet, 200, 2, 290, r.Min, r.Max, r.Step);
    GammaBar->OnChange = [this](TObject*) {
        // The position, text and graph follow the bar even while FUpdating is off, so that
        // ShowPage can set the bar; only the preview waits for the flag.
        FWorking.GammaPosition = GammaBar->Position();
        GammaEdit->SetText(VLFloatToStr(FWorking.Gamma()));
        DrawGammaGraph();
        if (FUpdating) UpdatePreview();
    };
    FGammaGraph = new TVelbrinView(this);
    FGammaGraph->SetParent(sheet);
    FGammaGraph->SetBounds(30, 40, 361, 90);
    FGammaGraph->SetLegacyBitmap(false);
    FGammaGraph->SetMouseInteract(TVLMouseInteract{});
    B.Label(sheet, 8, 130, 20, "0");
    B.Label(sheet, 380, 130, 30, "255");
    TGroupBox* g = B.Framed(B.Group(sheet, 400, 30, 90, 100, "Channels"), VLMSG_CHANNELS);
    static const std::array<const char*, 3> names{"Red", "Green", "Blue"};
    static const std::array<TMsgLanguageWords, 3> words{VLMSG_RED, VLMSG_GREEN, VLMSG_BLUE};
    for (size_t i = 0; i < 3; ++i) {
        GammaChannels.at(i) = B.Word(B.Check(g, 8, 18 + 24 * int32_t(i), 76, names.at(i)), words.at(i));
        GammaChannels.at(i)->OnClick = [this](TObject*) { PageControlsChanged(pgGamma); };
    }
}

// --- pages ---------------------------------------------------------------------------------------

TProcPreviewsPage TfPreviews::ActivePage() const {
    TTabSheet* active = FPages->ActivePage();
    // The search starts at 1 because pgNone has no sheet. With no active page the result is
    // pgNone.
    for (int32_t p = 1; p <= ProcPreviewsPageCount; ++p)
        if (FSheets.at(static_cast<size_t>(p)) == active) return static_cast<TProcPreviewsPage>(p);
    return pgNone;
}

void TfPreviews::SetActivePage(TProcPreviewsPage Page) {
    if (Page == pgNone || !PageVisible(Page)) return;
    FPages->SetActivePage(FSheets.at(Page));
    // Called here as well, so the page is set up whether or not the page control reports a change
    // made by code.
    PageChanged();
}

bool TfPreviews::PageVisible(TProcPreviewsPage Page) const {
    // Activate hides a page by taking its sheet off FPages, so belonging to FPages is what makes a
    // page visible.
    return Page != pgNone && FSheets.at(Page)->PageControl() == FPages;
}

void TfPreviews::SetLanguage(TMsgLanguage Language) {
    SetCaption(vlmsg(VLMSG_PREVIEW, Language));
    FSourceLabel->SetCaption(vlmsg(VLMSG_SOURCE, Language) + ":");
    FResultLabel->SetCaption(vlmsg(VLMSG_RESULT, Language) + ":");
    OkButton->SetCaption(vlmsg(VLMSG_OK, Language));
    CancelButton->SetCaption(vlmsg(VLMSG_CANCEL, Language));
    PreviewButton->SetCaption(vlmsg(VLMSG_PREVIEW, Language));
    LockPreviewBox->SetCaption(vlmsg(VLMSG_LOCKPREVIEW, Language));
    LockPreviewHint = vlmsg(VLMSG_LOCKPREVIEWHINT, Language);
    CopyBackHint = vlmsg(VLMSG_COPYRESULTTOSOURCE, Language);
    SetControlHint(*LockPreviewBox, LockPreviewHint);
    SetControlHint(*CopyBackButton, CopyBackHint);
    LoadFilterDialog->Title = vlmsg(VLMSG_LOADFILTER, Language);
    SaveFilterDialog->Title = vlmsg(VLMSG_SAVEFILTER, Language);
    static const std::array<std::pair<TProcPreviewsPage, TMsgLanguageWords>, ProcPreviewsPageCount> tabs{{
        {pgContrast, VLMSG_CONTRAST},
        {pgHSV, VLMSG_HSV},
        {pgHSL, VLMSG_HSL},
        {pgRGB, VLMSG_RGB},
        {pgUserFilter, VLMSG_USERFILTER},
        {pgEqualize, VLMSG_EQUALIZATION},
        {pgBumpMap, VLMSG_BUMPMAP},
        {pgLens, VLMSG_LENS},
        {pgWave, VLMSG_WAVE},
        {pgMorph, VLMSG_MORPHFILTER},
        {pgRotate, VLMSG_ROTATE},
        {pgFFT, VLMSG_FFT},
        {pgGamma, VLMSG_GAMMACORRECTION},
        {pgSharpen, VLMSG_SHARPEN},
    }};
    for (const auto& [page, w] : tabs) FSheets.at(page)->SetCaption(vlmsg(w, Language));
    FWords->Relabel(Language);
    // The old state is put back rather than true, so a call made while the handlers are off leaves
    // them off. The chosen index is kept because clearing the list loses it.
    const bool updating = FUpdating;
    FUpdating = false;
    const int32_t filter = MorphFilter->ItemIndex();
    MorphFilter->ClearItems();
    // An item's index is the stored MorphFilter value, so the order of these words must stay as it
    // is in each language.
    for (TMsgLanguageWords w : {VLMSG_MAXIMUM, VLMSG_MINIMUM, VLMSG_OPEN, VLMSG_CLOSE})
        MorphFilter->AddItem(vlmsg(w, Language));
    MorphFilter->SetItemIndex(filter);
    FUpdating = updating;
}

void TfPreviews::SetVisible(bool Value) {
    TForm::SetVisible(Value);
    // The first showing sets the dialog up; coming back from a file box keeps the edits.
    if (Value && !FActivated) Activate();
}

void TfPreviews::Activate() {
    FFinalRun = false;
    FUpdating = true;
    // FActivated is still false, so a click handler set off by this leaves UpdatePreview at its
    // first test.
    LockPreviewBox->SetChecked(LockPreview);
    PreviewButton->SetEnabled(!LockPreview);
    PreviewButton->SetVisible(!LockPreview);
    Histogram->SetAIEP(FResult->GetVelbrinProc());
    FPages->SetVisible(false);
    // The sheets are all taken off before the shown ones go back on one by one, which leaves the
    // tabs in the order of ProcPreviewsTabOrder.
    for (TProcPreviewsPage page : ProcPreviewsTabOrder) FSheets.at(page)->SetPageControl(nullptr);
    for (TProcPreviewsPage page : ProcPreviewsTabOrder)
        if (PageShown(page, ShownEffects)) FSheets.at(page)->SetPageControl(FPages);
    // A start page that is hidden gives way to the first visible one. If no page is visible, start
    // stays pgNone and applyAct later does nothing.
    TProcPreviewsPage start = PageVisible(StartPage) ? StartPage : pgNone;
    if (start == pgNone)
        for (TProcPreviewsPage page : ProcPreviewsTabOrder)
            if (PageVisible(page)) {
                start = page;
                break;
            }
    if (start != pgNone) FPages->SetActivePage(FSheets.at(start));
    FPages->SetVisible(true);
    FSource->SetChessboardStyle(12, bsSolid);
    FResult->SetChessboardStyle(12, bsSolid);
    FSource->Fit();
    // Filling the preset list must not select a kernel. ResetParameters turns the flag on again
    // below.
    FUpdating = false;
    FilterPresets->ClearItems();
    for (int32_t i = 0; i < VLGetFiltersCount(); ++i) FilterPresets->AddItem(VLGetFilterName(i));
    // Must be set before PageChanged, which otherwise returns at once and leaves the result view
    // without a picture.
    FActivated = true;
    ResetParameters(true);
    PageChanged();
}

void TfPreviews::PageChanged() {
    if (!FActivated) return;
    // The page's values come first. The zoom mode is next, as it can fit the source and so change
    // its visible part, and CopyOrg last builds the preview from both.
    ResetParameters(false);
    UpdatePreviewZoom();
    CopyOrg();
}

void TfPreviews::ResetParameters(bool All) {
    // With All, a page takes its starting values again when it is next shown. Without it, a page
    // already visited keeps what was edited.
    if (All) FInitialised.fill(false);
    const TProcPreviewsPage page = ActivePage();
    if (page != pgNone && !FInitialised.at(page)) {
        FUpdating = false;
        // Without parameters or a source bitmap the working values stay as they are and are still
        // shown.
        if (DialogParams && FSource->GetVLBitmap()) InitPage(page, *DialogParams, *FSource->GetVLBitmap(), FWorking);
        ShowPage(page);
        FInitialised.at(page) = true;
    }
    // Turned on even when no page needed setting up, so a call always ends with the handlers
    // active.
    FUpdating = true;
}

// The working values of a page into its controls (the updating flag is off).
void TfPreviews::ShowPage(TProcPreviewsPage Page) {
    const TProcPreviewsWorking& w = FWorking;
    const auto rows = VLDialogParamFields();
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].Page != PageEffect(Page)) continue;
        const TRowControls& c = FRows.at(i);
        // The variant tells how to show the field. Fields of other types, such as the angle, are
        // left to the switch below.
        if (const auto* field = std::get_if<TIntField>(&rows[i].Field)) {
            const int32_t value = w.*(*field);
            if (c.Bar) c.Bar->SetPosition(value);
            if (c.Edit) c.Edit->SetText(std::to_string(value));
            if (c.Combo) c.Combo->SetItemIndex(value);
        } else if (const auto* flag = std::get_if<TBoolField>(&rows[i].Field)) {
            if (c.Check) c.Check->SetChecked(w.*(*flag));
        }
    }
    switch (Page) {
        case pgUserFilter:
            // This only marks the first entry in the list; the numbers shown come from the working
            // kernel.
            FilterPresets->SetItemIndex(0);
            ShowKernel();
            break;
        case pgEqualize:
            for (size_t i = 0; i < 4; ++i) HistogramChannels.at(i)->SetChecked(i == 3);
            Histogram->SetHistogramKind({hkGray});
            for (TRulerBox* r : {FThresholdRuler, FEqualizeRuler})
                for (int32_t g = 0; g < 2; ++g) {
                    r->SetGripsCol(g, clGray);
                    if (r == FThresholdRuler) r->SetGripsKind(g, gkArrow2);
                }
            // A ruler has a single pair of grips for several channels, so it shows the levels of
            // red.
            FThresholdRuler->SetGripsPos(0, w.EqualizationThresholdDown.r);
            FThresholdRuler->SetGripsPos(1, w.EqualizationThresholdUp.r);
            FEqualizeRuler->SetGripsPos(0, w.EqualizationEqDown.r);
            FEqualizeRuler->SetGripsPos(1, w.EqualizationEqUp.r);
            EqualizeButton->SetDown(false);
            break;
        case pgBumpMap: BumpColor->SetRGB(w.BumpMapCol.r, w.BumpMapCol.g, w.BumpMapCol.b); break;
        case pgLens: LensRefraction->SetText(std::to_string(LensRefractionToEdit(w.LensRef))); break;
        case pgRotate:
            Rotate.Edit->SetText(VLFloatToStr(w.RotateAngle));
            Rotate.Bar->SetPosition(AngleToPosition(w.RotateAngle));
            FlipHorizontal->SetChecked(false);
            FlipVertical->SetChecked(false);
            break;
        case pgFFT:
            FFTGrayscale->SetChecked(w.FftGrayscale);
            FFFTView->DeSelect();
            break;
        case pgGamma:
            GammaBar->SetPosition(w.GammaPosition);
            // Written here as well, because the bar's handler may not run when the bar already
            // stands at this position.
            GammaEdit->SetText(VLFloatToStr(w.Gamma()));
            DrawGammaGraph();
            for (TCheckBox* c : GammaChannels) c->SetChecked(true);
            break;
        default: break;
    }
}

void TfPreviews::ShowKernel() {
    // Saved and restored, because callers come here with the flag on and off. If it stayed on, the
    // first text written would run FilterEditChanged, which reads the divisor's edit and would put
    // its old number back into the kernel.
    const bool updating = FUpdating;
    FUpdating = false;
    for (size_t i = 0; i < 9; ++i) FilterEdits.at(i)->SetText(std::to_string(FWorking.UserFilter.Values.at(i)));
    FilterEdits[9]->SetText(std::to_string(FWorking.UserFilter.Divisor));
    FUpdating = updating;
}

void TfPreviews::BarEditTyped(const TRowControls& Pair, int32_t Default) {
    if (!FUpdating) return;
    const int32_t value = IntOf(Pair.Edit, Default);
    // A text that already means the bar's value, such as "007" at 7, is left as typed.
    if (value == Pair.Bar->Position()) return;
    // The bar limits the value and its handler compares the page's values.
    Pair.Bar->SetPosition(value);
}

// A control of a page changed: the page's values are read from its controls; when one differs
// from the working value the working values take them and the preview is refreshed.
void TfPreviews::PageControlsChanged(TProcPreviewsPage Page) {
    if (!FUpdating) return;
    // Changes gather in a copy, so that they can be compared with the values in use before
    // anything is redone.
    TProcPreviewsWorking w = FWorking;
    std::vector<const TRowControls*> rewrite;
    const auto rows = VLDialogParamFields();
    for (size_t i = 0; i < rows.size(); ++i) {
        const TIPDialogField& r = rows[i];
        if (r.Page != PageEffect(Page)) continue;
        const TRowControls& c = FRows.at(i);
        if (const auto* field = std::get_if<TIntField>(&r.Field)) {
            if (c.Bar) {
                // The bar is read instead of its edit because it keeps to its limits. The pair is
                // noted so that the edit can follow the bar.
                w.*(*field) = c.Bar->Position();
                rewrite.push_back(&c);
            } else if (c.Edit) {
                const int32_t value = IntOf(c.Edit, r.Empty);
                // Without ipfClamp a typed number outside the range of its up-down is taken as it
                // is.
                w.*(*field) = (r.Flags & ipfClamp) ? std::clamp(value, r.Min, r.Max) : value;
            } else if (c.Combo) {
                // No choice gives an index of -1, which counts as the first entry.
                w.*(*field) = std::max(0, c.Combo->ItemIndex());
            }
        } else if (const auto* flag = std::get_if<TBoolField>(&r.Field)) {
            if (c.Check) w.*(*flag) = c.Check->Checked();
        }
    }
    switch (Page) {
        case pgContrast:
        case pgHSL:
        case pgRGB:
        case pgHSV:
        case pgBumpMap:
        case pgWave:
        case pgMorph:
        case pgSharpen: break;
        case pgLens: w.LensRef = LensRefractionFromEdit(IntOf(LensRefraction, 0)); break;
        case pgRotate: {
            // The bar counts hundredths of a degree: position 4550 is 45.5.
            const double angle = Rotate.Bar->Position() / 100.0;
            w.FlipHorizontal = FlipHorizontal->Checked();
            w.FlipVertical = FlipVertical->Checked();
            if (angle != FWorking.RotateAngle) {
                w.RotateAngle = angle;
                // Off while the text is written, so that RotateTyped does not answer to it.
                FUpdating = false;
                Rotate.Edit->SetText(VLFloatToStr(angle));
                FUpdating = true;
            }
            // Each flip box refreshes the preview.
            FWorking = w;
            UpdatePreview();
            return;
        }
        case pgGamma:
            w.GammaChannels = {};
            if (GammaChannels[0]->Checked()) w.GammaChannels.Include(vlcRed);
            if (GammaChannels[1]->Checked()) w.GammaChannels.Include(vlcGreen);
            if (GammaChannels[2]->Checked()) w.GammaChannels.Include(vlcBlue);
            FWorking = w;
            DrawGammaGraph();
            UpdatePreview();
            return;
        default: return;
    }
    const bool same = VLSameDialogParams(w, FWorking);
    // An event that leaves the values alone ends here, which saves running the effect again.
    if (same) return;
    FWorking = w;
    FUpdating = false;
    for (const TRowControls* pair : rewrite) {
        const std::string t = std::to_string(pair->Bar->Position());
        // An edit that already shows the number is not written, so the one being typed in is left
        // alone where possible.
        if (pair->Edit->Text() != t) pair->Edit->SetText(t);
    }
    FUpdating = true;
    UpdatePreview();
}

void TfPreviews::FilterEditChanged(int32_t Index) {
    if (!FUpdating) return;
    // The divisor is read again whichever edit changed. An empty text counts as 1 here but as 0
    // for a kernel value.
    FWorking.UserFilter.Divisor = IntOf(FilterEdits[9], 1);
    if (Index < 9)
        FWorking.UserFilter.Values.at(static_cast<size_t>(Index)) =
            IntOf(FilterEdits.at(static_cast<size_t>(Index)), 0);
    UpdatePreview();
}

void TfPreviews::LoadFilter(const std::string& FileName) {
    try {
        if (!LoadFilterFromFile(FileName, FWorking.UserFilter))
            MessageBox("The file is not a filter file; the filter is unchanged.", Caption(), MB_OK | MB_ICONWARNING);
    } catch (const std::exception& e) {
        MessageBox(e.what(), Caption(), MB_OK | MB_ICONERROR);
    }
    // Runs after a failure too, so the edits show whatever kernel is now in use.
    ShowKernel();
    UpdatePreview();
}

void TfPreviews::SaveFilter(const std::string& FileName) {
    try {
        SaveFilterToFile(FileName, FWorking.UserFilter);
    } catch (const std::exception& e) {
        MessageBox(e.what(), Caption(), MB_OK | MB_ICONERROR);
    }
}

void TfPreviews::HsvPickerChanged() {
    if (!FUpdating) return;
    // Off while the three bars move, so the page is compared once with all three values, not with
    // a mixture of old and new. A base hue of 30 and a new hue of 50 put the hue bar at 20.
    FUpdating = false;
    HsvH.Bar->SetPosition(NewColor->Hue() - FBaseColor->Hue());
    HsvS.Bar->SetPosition(NewColor->Sat() - FBaseColor->Sat());
    HsvV.Bar->SetPosition(NewColor->Val() - FBaseColor->Val());
    FUpdating = true;
    // The bars' own handlers were silent, so this call takes up their values, rewrites their edits
    // and refreshes the preview.
    PageControlsChanged(pgHSV);
}

void TfPreviews::RulerMoved(TRulerBox* Ruler, int32_t Index) {
    if (!FUpdating) return;
    double g0 = Ruler->GripsPos(0), g1 = Ruler->GripsPos(1);
    const double moved = Index == 0 ? g0 : g1;
    // MoveGrip is given both grips, and both are then written back with the flag off, since
    // SetGripsPos could otherwise lead back here.
    MoveGrip(Index, moved, g0, g1);
    FUpdating = false;
    Ruler->SetGripsPos(0, g0);
    Ruler->SetGripsPos(1, g1);
    FUpdating = true;
    // The second grip of the equalization ruler gives 2 + 1, the label at index 3.
    const size_t first = Ruler == FThresholdRuler ? 0 : 2;
    FRulerLabels.at(first + (Index == 0 ? 0 : 1))->SetCaption(std::to_string(VLTruncInt32(moved)));
    // The histogram's check boxes also serve as the choice of channels passed to GripsToLevels.
    TEqChannels ch;
    ch.Red = HistogramChannels[0]->Checked();
    ch.Green = HistogramChannels[1]->Checked();
    ch.Blue = HistogramChannels[2]->Checked();
    ch.Gray = HistogramChannels[3]->Checked();
    if (Ruler == FThresholdRuler)
        GripsToLevels(g0, g1, ch, FWorking.EqualizationThresholdDown, FWorking.EqualizationThresholdUp);
    else
        GripsToLevels(g0, g1, ch, FWorking.EqualizationEqDown, FWorking.EqualizationEqUp);
    UpdatePreview();
}

void TfPreviews::HistogramChannelsClicked() {
    THistogramKind kind;
    static const std::array<THistogramKindItem, 4> items{hkRed, hkGreen, hkBlue, hkGray};
    for (size_t i = 0; i < 4; ++i)
        if (HistogramChannels.at(i)->Checked()) kind.Include(items.at(i));
    Histogram->SetHistogramKind(kind);
    AlignThresholdRuler();
}

// Both rulers stand over and under the histogram's plot, a value at the same column as its
// histogram level: from the plot's left edge (HistogramXPos, in the page's coordinates) over the
// plot's width, 255 at its right end.
void TfPreviews::AlignThresholdRuler() {
    const int32_t x = Histogram->HistogramXPos();
    // With the histogram at 40, 289 wide and its plot starting at 60, the rulers become 269 wide,
    // about 1.055 pixels a level. The width is at least 1, so the scale stays above 0.
    const int32_t width = std::max(1, Histogram->Left() + Histogram->Width() - x);
    for (TRulerBox* ruler : {FThresholdRuler, FEqualizeRuler}) {
        ruler->SetBounds(x, ruler->Top(), width, ruler->Height());
        if (!ruler->FitInView()) ruler->SetDotPerUnit(width / 255.0);
        ruler->Update();
    }
}

void TfPreviews::ResultMouse(TMouseButton Button, int32_t X, int32_t Y) {
    const TProcPreviewsPage page = ActivePage();
    if (page == pgHSV && Button == mbLeft) {
        TVLBitmap* bitmap = FResult->GetVLBitmap();
        const int32_t x = FResult->XScr2Bmp(X), y = FResult->YScr2Bmp(Y);
        // A click beside the picture picks nothing, and the pixel is read only from a 24-bit
        // bitmap, as GetPixels_vl24RGB expects.
        if (!bitmap || x < 0 || y < 0 || x >= bitmap->GetWidth() || y >= bitmap->GetHeight() ||
            bitmap->PixelFormat() != vl24RGB)
            return;
        int32_t h = 0, s = 0, v = 0;
        RGB2HSV(bitmap->GetPixels_vl24RGB(x, y), h, s, v);
        FBaseColor->SetHue(h);
        FBaseColor->SetSat(s);
        FBaseColor->SetVal(v);
        HsvPickerChanged();
    } else if (page == pgBumpMap || page == pgLens) {
        // The result shows the source's visible part, so the point is worked out with the source's
        // offset, zoom and scroll. At zoom 50, with ViewX 10 and no offset, X 100 becomes 100 *
        // 100 / 50 + 10 = 210. A zoom that is not above 0 counts as 100, which keeps the division
        // valid.
        const double zoom = FSource->Zoom() > 0 ? FSource->Zoom() : 100;
        const int32_t left = VLTruncInt32((X - FSource->ImageOffsetX()) * 100 / zoom) + FSource->ViewX();
        const int32_t top = VLTruncInt32((Y - FSource->ImageOffsetY()) * 100 / zoom) + FSource->ViewY();
        // Both numbers go straight into FWorking and the edits follow silently, so the preview is
        // refreshed once and not with half of the new place.
        FUpdating = false;
        if (page == pgBumpMap) {
            FWorking.BumpMapLeft = left;
            FWorking.BumpMapTop = top;
            BumpLeft->SetText(std::to_string(left));
            BumpTop->SetText(std::to_string(top));
        } else {
            FWorking.LensLeft = left;
            FWorking.LensTop = top;
            LensLeft->SetText(std::to_string(left));
            LensTop->SetText(std::to_string(top));
        }
        FUpdating = true;
        UpdatePreview();
    }
}

void TfPreviews::RotateTyped() {
    if (!FUpdating) return;
    const double angle = TypedAngle(Rotate.Edit->Text());
    if (angle == FWorking.RotateAngle) return;
    // The bar's handler does the rest through PageControlsChanged, so the working angle ends up as
    // a whole number of hundredths.
    Rotate.Bar->SetPosition(AngleToPosition(angle));
}

void TfPreviews::DrawGammaGraph() {
    TVLBitmap* graph = FGammaGraph->GetVLBitmap();
    if (!graph) return;
    const int32_t w = FGammaGraph->Width(), h = FGammaGraph->Height();
    graph->Allocate(w, h, vl24RGB);
    graph->Fill(clSilver);
    const std::vector<TPoint> points = GammaCurve(FWorking.Gamma(), w, h);
    for (size_t i = 1; i < points.size(); ++i) {
        // A line from the previous point: every column between them, its rows filled.
        const TPoint a = points[i - 1], b = points[i];
        // The longer of the two distances sets the steps, so the line has no gaps: from (0,0) to
        // (2,5) it takes five. The 1 avoids a division by zero when two points coincide.
        const int32_t steps = std::max({std::abs(b.X - a.X), std::abs(b.Y - a.Y), 1});
        for (int32_t k = 0; k <= steps; ++k) {
            const int32_t x = a.X + (b.X - a.X) * k / steps, y = a.Y + (b.Y - a.Y) * k / steps;
            if (x >= 0 && y >= 0 && x < w && y < h) graph->SetPixels_vl24RGB(x, y, TRGB{0, 0, 0});
        }
    }
    FGammaGraph->Update();
}

// --- previews --------------------------------------------------------------------------------------

TProcApplyContext TfPreviews::Context(TVelbrinView* View) const {
    TProcApplyContext c;
    c.Preview = View == FResult;
    // Zoom and scroll come from the source for either view, since the result is a picture of the
    // source's visible part.
    c.ZoomPercent = FSource->Zoom() > 0 ? FSource->Zoom() : 100;
    c.ViewX = FSource->ViewX();
    c.ViewY = FSource->ViewY();
    // Progress is reported for the final run only; previews run without it.
    if (FFinalRun) {
        c.OnProgress = OnProgressEvent;
        c.Sender = OwnerProc;
    }
    return c;
}

void TfPreviews::applyAct(TVelbrinView* View) {
    TVLBitmap* bitmap = View->GetVLBitmap();
    const TProcPreviewsPage page = ActivePage();
    if (!bitmap || bitmap->IsEmpty() || page == pgNone) return;
    TVelbrinProc& proc = *View->GetVelbrinProc();
    // The operations that go through the view's component report the final run as the others do.
    proc.OnProgress = nullptr;
    if (FFinalRun && OnProgressEvent)
        proc.OnProgress = [this](TObject*, int32_t Percent) { OnProgressEvent(OwnerProc, Percent); };
    if (page == pgFFT) {
        // -1 on each side means no zone, and a selection start of INT32_MAX means that nothing is
        // selected.
        FWorking.FftLeft = FWorking.FftTop = FWorking.FftRight = FWorking.FftBottom = -1;
        if (FFFTView->GetSelX1() != INT32_MAX) {
            FWorking.FftLeft = FFFTView->GetSelX1();
            FWorking.FftTop = FFFTView->GetSelY1();
            FWorking.FftRight = FFFTView->GetSelX2();
            FWorking.FftBottom = FFFTView->GetSelY2();
        }
        if (View == FResult) {
            if (!FFTImage) BuildFT();
            TVLFtImage shown;
            // The zone is cleared in a copy, so showing the spectrum leaves FFTImage as it was
            // built.
            shown.Assign(*FFTImage);
            if (FWorking.HasFftRect())
                shown.ClearZone(FWorking.FftLeft, FWorking.FftTop, FWorking.FftRight, FWorking.FftBottom);
            FFFTProc->FTDisplayFrom(shown);
            FFFTView->Fit();
            ApplyFFTPreview(FWorking, *FFTImage, proc);
        } else {
            // The selection's coordinates belong to a transform of this side, so the full-size run
            // is told it. It is 0 when no transform was built.
            const int32_t side = FFTImage ? FFTImage->ComplexSize() : 0;
            TVLFtImage full;
            ApplyFFTFinal(FWorking, side, full, proc);
        }
    } else {
        ApplyPage(page, FWorking, *bitmap, proc, Context(View));
    }
    View->Update();
    // On a page without zoom this fits the source again, which matters after an effect that
    // changes its size, such as a rotation.
    UpdatePreviewZoom();
}

void TfPreviews::BuildFT() {
    TVLBitmap* source = FSource->GetVLBitmap();
    // Created before the early return, so that applyAct can use FFTImage after this call even if
    // the source is empty.
    if (!FFTImage) FFTImage = std::make_unique<TVLFtImage>();
    if (!source || source->IsEmpty()) return;
    const TPoint size = FFTPreviewSize(source->GetWidth(), source->GetHeight());
    TVLBitmap copy;
    TVelbrinProc resampler(nullptr);
    resampler.SetAutoUndo(false);
    resampler.SetAttachedVLBitmap(source);
    // The reduced picture goes into copy, so the source keeps its size and pixels.
    resampler.ResampleTo(copy, size.X, size.Y, rfTriangle);
    if (copy.PixelFormat() != vl24RGB) copy.ConvertToPixelFormat(vl24RGB);
    FFTImage->BuildFT(copy, FWorking.FftGrayscale ? vlitGrayscale : vlitRGB);
}

void TfPreviews::CopyOrg() {
    TVLBitmap* source = FSource->GetVLBitmap();
    TVLBitmap* result = FResult->GetVLBitmap();
    if (!source || !result || source->IsEmpty()) return;
    // The result first receives the plain picture and then the effect; painting waits so that the
    // step between is not seen. UnLockPaint below must be reached, so nothing in between may
    // return.
    FResult->LockPaint();
    int32_t xd = 0, yd = 0, wd = 0, hd = 0, xs = 0, ys = 0, ws = 0, hs = 0;
    FSource->GetRenderRectangles(xd, yd, wd, hd, xs, ys, ws, hs);
    // Without a usable visible part the whole picture is taken, and without a target size the part
    // keeps its own.
    if (ws <= 0 || hs <= 0) {
        xs = ys = 0;
        ws = source->GetWidth();
        hs = source->GetHeight();
    }
    if (wd <= 0 || hd <= 0) {
        wd = ws;
        hd = hs;
    }
    // The result needs no more pixels than the view can show, which also limits the work of each
    // preview.
    wd = std::min(wd, std::max(1, FSource->ClientWidth()));
    hd = std::min(hd, std::max(1, FSource->ClientHeight()));
    TVLBitmap part(ws, hs, source->PixelFormat());
    source->CopyRectTo(part, xs, ys, 0, 0, ws, hs);
    TVelbrinProc stretch(nullptr);
    stretch.SetAutoUndo(false);
    stretch.SetAttachedVLBitmap(&part);
    stretch.ResampleTo(*result, wd, hd, rfNone);
    FResult->Update();
    // Taken before the effect is applied, because UpdatePreview starts from this copy.
    FUnprocessed->Assign(result);
    // Once a transform exists it is rebuilt on other pages too, so it goes on matching the source.
    if (ActivePage() == pgFFT || FFTImage) BuildFT();
    applyAct(FResult);
    FResult->UnLockPaint();
    // Comes last because the histogram reads the result view's processor, whose picture is
    // finished only now.
    if (ActivePage() == pgEqualize) {
        Histogram->Update();
        AlignThresholdRuler();
    }
}

void TfPreviews::UpdatePreview(bool Force) {
    // Unless forced, a refresh happens only while Lock Preview is ticked.
    if (!FActivated || (!Force && !LockPreviewBox->Checked())) return;
    TVLBitmap* result = FResult->GetVLBitmap();
    if (!result || FUnprocessed->IsEmpty()) return;
    // Starting from the unprocessed copy keeps effects from piling up: contrast 10 followed by 20
    // shows 20, not one on top of the other.
    result->Assign(FUnprocessed.get());
    applyAct(FResult);
    FResult->Update();
    if (ActivePage() == pgEqualize) Histogram->Update();
}

void TfPreviews::UpdatePreviewZoom() {
    const uint16_t zoom = TVLMouseInteract{miZoom}.Bits();
    const uint16_t bits = FSource->GetMouseInteract().Bits();
    // Just the zoom bit changes, so scrolling stays as it was. A page without zoom also shows the
    // whole source.
    if (PageZooms(ActivePage())) {
        FSource->SetMouseInteract(TVLMouseInteract::FromBits(bits | zoom));
    } else {
        FSource->SetMouseInteract(TVLMouseInteract::FromBits(bits & ~zoom));
        FSource->Fit();
    }
}

void TfPreviews::CopyModToOrg() {
    // Works on the source bitmap at its full size, unlike a preview; CopyOrg then takes a new part
    // from the changed picture.
    applyAct(FSource);
    FSource->Update();
    CopyOrg();
}

void TfPreviews::GetIPParams() {
    if (!DialogParams) return;
    for (int32_t p = 1; p <= ProcPreviewsPageCount; ++p) {
        const auto page = static_cast<TProcPreviewsPage>(p);
        // Pages not set up since the last reset are skipped, so their stored parameters stay
        // untouched.
        if (!FInitialised.at(page)) continue;
        if (page == pgFFT) {
            // Read again here because applyAct reads the selection only while the FFT page is the
            // active one.
            FWorking.FftLeft = FWorking.FftTop = FWorking.FftRight = FWorking.FftBottom = -1;
            if (FFFTView->GetSelX1() != INT32_MAX) {
                FWorking.FftLeft = FFFTView->GetSelX1();
                FWorking.FftTop = FFFTView->GetSelY1();
                FWorking.FftRight = FFFTView->GetSelX2();
                FWorking.FftBottom = FFFTView->GetSelY2();
                FFFTView->DeSelect();
            }
            FWorking.FftGrayscale = FFTGrayscale->Checked();
        }
        WritePage(page, FWorking, *DialogParams);
    }
}

void TfPreviews::OkClick() {
    // Set before applyAct, which looks at it to decide whether progress is reported.
    FFinalRun = true;
    applyAct(FSource);
    FSource->Update();
    ResultCaption += EffectName(ActivePage());
    // Follows applyAct because it drops the FFT selection that applyAct still needs.
    GetIPParams();
    LockPreview = LockPreviewBox->Checked();
}

void TfPreviews::FormResize() {
    const int32_t W = ClientWidth(), H = ClientHeight();
    // Each view gets half of the extra width, and both get all of the extra height. A client width
    // of 636 gives d = 50: views 241 wide, the result starting at 283.
    const int32_t d = (W - kDesignWidth) / 2;
    const int32_t dh = H - kDesignHeight;
    FSource->SetBounds(FSource->Left(), FSource->Top(), std::max(1, d + 191), std::max(1, dh + 135));
    FResult->SetBounds(d + 233, FResult->Top(), FSource->Width(), FSource->Height());
    CopyBackButton->SetBounds(d + 206, dh / 2 + 70, CopyBackButton->Width(), CopyBackButton->Height());
    FResultLabel->SetLeft(d + 231);
    FPages->SetWidth(std::max(1, W - 23));
    // Fitted again because the view's size changed; before Activate there is no need.
    if (FActivated) FSource->Fit();
}

// --- the component's side -------------------------------------------------------------------------

TProcPreviewsDialog::TProcPreviewsDialog(TComponent*) : FForm(std::make_unique<TfPreviews>(nullptr)) {}

TProcPreviewsDialog::~TProcPreviewsDialog() = default;

void TProcPreviewsDialog::SetBorder(bool Resizable, int32_t Width, int32_t Height) {
    if (Resizable) {
        FForm->SetBorderIcons(TBorderIcons{biSystemMenu, biMaximize});
        FForm->SetBorderStyle(bsSizeable);
    } else {
        FForm->SetBorderIcons(TBorderIcons{biSystemMenu});
        FForm->SetBorderStyle(bsDialog);
    }
    // Below its design size the pages and views would overlap.
    if (Resizable) FForm->SetMinSize(FForm->Width(), FForm->Height());
    // Applied after the minimum has been taken from the current size, so a larger size asked for
    // does not become the smallest allowed. A value of 0 or less leaves that side alone.
    if (Width > 0) FForm->SetWidth(Width);
    if (Height > 0) FForm->SetHeight(Height);
    plat::CenterForm(*FForm, nullptr);
}

void TProcPreviewsDialog::SetLanguage(TMsgLanguage Language) { FForm->SetLanguage(Language); }

void TProcPreviewsDialog::SetFont(const TFont& Font) { FForm->SetFont(Font); }

void TProcPreviewsDialog::SetBackground(TColor Colour) {
    FForm->SourceView()->SetBackGround(Colour);
    FForm->ResultView()->SetBackGround(Colour);
}

void TProcPreviewsDialog::SetFilterFolder(const std::string& Folder) {
    FForm->LoadFilterDialog->InitialDir = Folder;
    FForm->SaveFilterDialog->InitialDir = Folder;
}

// The bitmap belongs to the form's source view. After filling it, the caller has to call
// SourceChanged.
TVLBitmap& TProcPreviewsDialog::SourceBitmap() { return *FForm->SourceView()->GetVLBitmap(); }

void TProcPreviewsDialog::SourceChanged() {
    TVelbrinView* view = FForm->SourceView();
    // ResultMouse, for one, reads pixels only from 24-bit bitmaps, so another format goes through
    // CheckFormat first.
    if (view->GetVLBitmap()->PixelFormat() != vl24RGB) view->GetVelbrinProc()->CheckFormat({vl24RGB});
    view->Update();
}

bool TProcPreviewsDialog::ShowModal() {
    FForm->LockPreview = LockPreview;
    FForm->ShownEffects = ShownEffects;
    FForm->DialogParams = DialogParams;
    FForm->OnProgressEvent = OnProgressEvent;
    FForm->OwnerProc = OwnerProc;
    // With no start page given, Activate opens the first visible one.
    FForm->StartPage = pgNone;
    const bool ok = FForm->ShowModal() == mrOk;
    // The form's flag changes in OkClick, so after a cancel this gives back the value passed in.
    LockPreview = FForm->LockPreview;
    return ok;
}

std::string TProcPreviewsDialog::ResultCaption() const { return FForm->ResultCaption; }

void InstallProcPreviewsDialog() {
    // Has to be installed before anything asks VLCreateProcPreviewsDialog for a dialog. Whoever
    // calls it owns the dialog, which in turn owns its form.
    VLCreateProcPreviewsDialog = [](TVelbrinProc* Owner) -> std::unique_ptr<TVLProcPreviewsDialog> {
        return std::make_unique<TProcPreviewsDialog>(Owner);
    };
}

}  // namespace velbrin
