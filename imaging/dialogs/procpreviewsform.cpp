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

int32_t IntOf(TEdit* Edit, int32_t Default) { return StrToIntDef(Trim(Edit->Text()), Default); }

constexpr int32_t kDesignWidth = 536, kDesignHeight = 421;

// A track bar with its edit and the label before them: the page, the row's top, the label's text
// and word with its suffix, the range, the ticks' step, the value an empty edit stands for, the
// pair, the working value it edits (none for the angle, whose bar counts hundredths), and the
// bar's width and the edit's left where they differ.
struct TBarEditRow {
    TProcPreviewsPage Page;
    int32_t Y;
    const char* Caption;
    TMsgLanguageWords Word;
    const char* Suffix;
    int32_t Min, Max, Frequency, Default;
    TfPreviews::TBarEdit TfPreviews::*Pair;
    int32_t TProcPreviewsWorking::*Value;
    int32_t BarWidth = 300, EditX = 430;
};

using F = TfPreviews;
using W = TProcPreviewsWorking;
using TRow = TControlRow<TfPreviews>;
// clang-format off
const TBarEditRow kBarEdits[] = {
    {pgContrast, 10, "&Contrast:",       VLMSG_CONTRAST,   "",      -100, 100, 10, 0, &F::Contrast, &W::Contrast},
    {pgContrast, 50, "&Brightness:",     VLMSG_BRIGHTNESS, ":",     -100, 100, 10, 0, &F::Brightness, &W::Brightness},
    {pgHSL,      10, "&Hue (H):",        VLMSG_HUE,        " (H):", -180, 180, 10, 0, &F::HslH, &W::HslH},
    {pgHSL,      50, "&Saturation (S):", VLMSG_SATURATION, " (S):", -100, 100, 10, 0, &F::HslS, &W::HslS},
    {pgHSL,      90, "&Luminosity (L):", VLMSG_LUMINOSITY, " (L):", -100, 100, 10, 0, &F::HslL, &W::HslL},
    {pgRGB,      10, "&Red (R):",        VLMSG_RED,        " (R):", -255, 255, 10, 0, &F::RgbR, &W::RgbR},
    {pgRGB,      50, "&Green (G):",      VLMSG_GREEN,      " (G):", -255, 255, 10, 0, &F::RgbG, &W::RgbG},
    {pgRGB,      90, "&Blue (B):",       VLMSG_BLUE,       " (B):", -255, 255, 10, 0, &F::RgbB, &W::RgbB},
    {pgHSV,      10, "&Hue (H):",        VLMSG_HUE,        " (H):", -180, 180, 10, 0, &F::HsvH, &W::HsvH, 200, 330},
    {pgHSV,      40, "&Saturation (S):", VLMSG_SATURATION, " (S):", -100, 100, 10, 0, &F::HsvS, &W::HsvS, 200, 330},
    {pgHSV,      70, "&Value (V):",      VLMSG_VALUE,      " (V):", -100, 100, 10, 0, &F::HsvV, &W::HsvV, 200, 330},
    {pgRotate,   10, "&Rotate:",         VLMSG_ROTATE,     ":",     -18000, 18000, 500, 0, &F::Rotate, nullptr},
    {pgSharpen,  10, "Amplitude:",       VLMSG_AMPLITUDE,  "",      1, 50, 5, 1, &F::SharpenAmount, &W::SharpenAmount}};
const TRow kBumpLight[] = {
    {&F::BumpLeft,   80, 20, 60, "Left:",   VLMSG_LEFT,   ":", 10, 60, {}, {0, 32767, 10}},
    {&F::BumpTop,    80, 48, 60, "Top:",    VLMSG_TOP,    ":", 10, 60, {}, {0, 32767, 10}},
    {&F::BumpWidth,  80, 76, 60, "Width:",  VLMSG_WIDTH,  ":", 10, 60, {}, {0, 32767, 10}},
    {&F::BumpHeight, 80, 104, 60, "Height:", VLMSG_HEIGHT, ":", 10, 60, {}, {0, 32767, 10}}};
const TRow kLens[] = {
    {&F::LensLeft,   80, 20, 60, "Left:",   VLMSG_LEFT,   ":", 10, 60, {}, {0, 32767, 10}},
    {&F::LensTop,    80, 48, 60, "Top:",    VLMSG_TOP,    ":", 10, 60, {}, {0, 32767, 10}},
    {&F::LensWidth,  80, 76, 60, "Width:",  VLMSG_WIDTH,  ":", 10, 60, {}, {0, 32767, 10}},
    {&F::LensHeight, 80, 104, 60, "Height:", VLMSG_HEIGHT, ":", 10, 60, {}, {0, 32767, 10}}};
const TRow kWave[] = {
    {&F::WaveAmplitude, 100, 20,  70,  "Amplitude:",   VLMSG_AMPLITUDE,  "", 10, 80, {}, {0, 32767, 1}},
    {&F::WaveLength,    100, 48,  70,  "Wave length:", VLMSG_WAVELENGTH, "", 10, 80, {}, {0, 32767, 1}},
    {&F::WavePhase,     100, 76,  70,  "Phase:",       VLMSG_PHASE,      "", 10, 80, {}, {0, 359, 1}},
    {&F::WaveReflect,   10,  106, 110, "Reflective",   VLMSG_REFLECTIVE, ""}};
const TRow kMorph[] = {
    {&F::MorphFilter,  100, 20, 130, "Filter:",      VLMSG_FILTER,     ":", 10, 80},
    {&F::MorphWinSize, 100, 52, 70,  "Window size:", VLMSG_WINDOWSIZE, ":", 10, 80, {}, {1, 64, 1}}};
const TRow kSharpen[] = {
    {&F::SharpenSize, 120, 52, 60, "Window size:", VLMSG_WINDOWSIZE, "", 8, 110, {}, {1, 64, 1}}};
// clang-format on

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
        v->GetVelbrinProc()->SetAutoUndo(false);
        return v;
    };
    FSource = makeView(9);
    FSource->SetMouseInteract(TVLMouseInteract{miZoom, miScroll});
    FSource->OnViewChange = [this](TObject*, int32_t) {
        if (FActivated) CopyOrg();
    };
    FResult = makeView(233);
    FResult->SetMouseInteract(TVLMouseInteract{});
    FResult->OnMouseDown = [this](TObject*, TMouseButton Button, TShiftState, int32_t X, int32_t Y) {
        ResultMouse(Button, X, Y);
    };
    FResult->OnMouseUp = FResult->OnMouseDown;

    CopyBackButton = B.Button(this, 207, 70, 21, "<<");
    SetControlHint(*CopyBackButton, CopyBackHint);
    CopyBackButton->OnClick = [this](TObject*) {
        CopyModToOrg();
        ResetParameters(true);
        CopyOrg();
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
        if (LockPreviewBox->Checked()) UpdatePreview();
        PreviewButton->SetEnabled(!LockPreviewBox->Checked());
        PreviewButton->SetVisible(!LockPreviewBox->Checked());
    };

    LoadFilterDialog = new TOpenDialog(this);
    LoadFilterDialog->Title = "Load filter";
    SaveFilterDialog = new TSaveDialog(this);
    SaveFilterDialog->Title = "Save filter";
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
    static const std::array<const char*, ProcPreviewsPageCount + 1> captions{
        "",     "Contrast",      "HSL",    "RGB", "User filter",      "HSV",    "Equalization", "Bump map", "Lens",
        "Wave", "Morph filters", "Rotate", "FFT", "Gamma Correction", "Sharpen"};
    for (TProcPreviewsPage page : ProcPreviewsTabOrder) {
        auto* sheet = new TTabSheet(this);
        sheet->SetPageControl(FPages);
        sheet->SetCaption(captions.at(page));
        FSheets.at(page) = sheet;
    }
    TFormBuilder B(this, FWords.get());
    B.UpDowns = &UpDowns;
    auto changed = [this](TProcPreviewsPage Page) { return [this, Page](TObject*) { PageControlsChanged(Page); }; };
    BuildBarEdits(B, pgContrast);
    BuildBarEdits(B, pgHSL);
    BuildBarEdits(B, pgRGB);
    BuildUserFilterPage(B);

    // HSV.
    BuildBarEdits(B, pgHSV);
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
        NewColor->OnChange = FBaseColor->OnChange;
    }

    BuildEqualizePage(B);

    // Bump map and lens: the placement of the light or of the lens.
    {
        TGroupBox* g = B.Framed(B.Group(FSheets.at(pgBumpMap), 8, 4, 250, 170, " Light "), VLMSG_LIGHT);
        B.Rows<F>(*this, g, kBumpLight, changed(pgBumpMap));
        B.Word(B.Label(g, 160, 22, 60, "Color:"), VLMSG_COLOR, ":");
        BumpColor = new THSVBox(this);
        BumpColor->SetParent(g);
        BumpColor->SetBounds(160, 40, 80, 80);
        BumpColor->OnChange = [this](TObject*) {
            if (!FUpdating) return;
            FWorking.BumpColor = TRGB{BumpColor->Blue(), BumpColor->Green(), BumpColor->Red()};
            UpdatePreview();
        };
        TWinControl* sheet = FSheets.at(pgBumpMap);
        B.Word(B.Label(sheet, 270, 22, 200, "Source image quantity (%):"), VLMSG_SOURCEIMAGEQUANTITY, " (%):");
        BumpSource = B.Edit(sheet, 270, 40, 70);
        B.UpDown(BumpSource, 0, 100, 10);
        BumpSource->OnChange = changed(pgBumpMap);
    }
    {
        TGroupBox* g = B.Framed(B.Group(FSheets.at(pgLens), 8, 4, 250, 170, " Lens "), VLMSG_LENS);
        B.Rows<F>(*this, g, kLens, changed(pgLens));
        B.Word(B.Label(g, 160, 22, 80, "Refraction:"), VLMSG_REFRACTION, ":");
        LensRefraction = B.Edit(g, 160, 40, 60);
        B.UpDown(LensRefraction, 0, 32767);
        LensRefraction->OnChange = changed(pgLens);
    }
    B.Rows<F>(*this, B.Framed(B.Group(FSheets.at(pgWave), 8, 4, 250, 150, " Wave "), VLMSG_WAVE), kWave,
              changed(pgWave));
    B.Rows<F>(*this, B.Framed(B.Group(FSheets.at(pgMorph), 8, 4, 250, 120, " Morph filters "), VLMSG_MORPHFILTER),
              kMorph, changed(pgMorph));

    // Rotate.
    BuildBarEdits(B, pgRotate);
    {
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
    // Sharpen.
    BuildBarEdits(B, pgSharpen);
    B.Rows<F>(*this, FSheets.at(pgSharpen), kSharpen, changed(pgSharpen));
}

// The page's track bars with their edits; the bar's handler compares the page's values.
void TfPreviews::BuildBarEdits(TFormBuilder& B, TProcPreviewsPage Page) {
    TWinControl* sheet = FSheets.at(Page);
    for (const TBarEditRow& r : kBarEdits) {
        if (r.Page != Page) continue;
        TBarEdit& pair = this->*r.Pair;
        B.Word(B.Label(sheet, 8, r.Y + 4, 110, r.Caption), r.Word, r.Suffix);
        pair.Bar = B.Bar(sheet, 120, r.Y, r.BarWidth, r.Min, r.Max, r.Frequency);
        pair.Bar->OnChange = [this, Page](TObject*) { PageControlsChanged(Page); };
        pair.Edit = B.Edit(sheet, r.EditX, r.Y + 2, 60);
        if (Page != pgRotate) pair.Edit->SetNumberRange(r.Min, r.Max);  // the angle takes hundredths
        pair.Edit->OnChange = [this, &pair, Default = r.Default](TObject*) { BarEditTyped(pair, Default); };
    }
}

void TfPreviews::BuildUserFilterPage(TFormBuilder& B) {
    TWinControl* sheet = FSheets.at(pgUserFilter);
    TGroupBox* values = B.Framed(B.Group(sheet, 8, 4, 250, 170, " Filter values"), VLMSG_FILTERVALUES);
    for (int32_t i = 0; i < 9; ++i) {
        FilterEdits.at(static_cast<size_t>(i)) = B.Edit(values, 10 + (i % 3) * 60, 20 + (i / 3) * 30, 40);
        B.UpDown(FilterEdits.at(static_cast<size_t>(i)), -100, 100);
    }
    B.Word(B.Label(values, 10, 114, 60, "Divisor:"), VLMSG_DIVISOR);
    FilterEdits[9] = B.Edit(values, 70, 112, 40);
    // A kernel of nine values up to 100 sums to at most 900.
    B.UpDown(FilterEdits[9], -1000, 1000);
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
        if (!FUpdating || FilterPresets->ItemIndex() < 0) return;
        FWorking.Filter = VLGetFilter(FilterPresets->ItemIndex());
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
    FFFTView->SetMouseInteract(TVLMouseInteract{miZoom, miSelect});
    FFFTProc = new TVelbrinProc(this);
    FFFTProc->SetAutoUndo(false);
    FFFTProc->SetAttachedVelbrin(FFFTView);
    FFTClear = B.Word(B.Button(sheet, 220, 10, 80, "Clear"), VLMSG_CLEAR);
    FFTClear->OnClick = [this](TObject*) { UpdatePreview(true); };
    FFTReset = B.Word(B.Button(sheet, 220, 40, 80, "Reset"), VLMSG_RESET);
    FFTReset->OnClick = [this](TObject*) {
        FFFTView->DeSelect();
        CopyOrg();
    };
    FFTGrayscale = B.Word(B.Check(sheet, 220, 74, 110, "Gray scale"), VLMSG_GRAYSCALE);
    FFTGrayscale->SetChecked(true);
    FFTGrayscale->OnClick = [this](TObject*) {
        FWorking.FftGrayscale = FFTGrayscale->Checked();
        CopyOrg();
    };
}

void TfPreviews::BuildGammaPage(TFormBuilder& B) {
    TWinControl* sheet = FSheets.at(pgGamma);
    B.Word(B.Label(sheet, 8, 6, 120, "Gamma Correction:"), VLMSG_GAMMACORRECTION);
    GammaEdit = B.Edit(sheet, 130, 4, 60);
    GammaEdit->SetReadOnly(true);
    GammaBar = B.Bar(sheet, 200, 2, 290, 1, 100, 10);
    GammaBar->OnChange = [this](TObject*) {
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
    for (int32_t p = 1; p <= ProcPreviewsPageCount; ++p)
        if (FSheets.at(static_cast<size_t>(p)) == active) return static_cast<TProcPreviewsPage>(p);
    return pgNone;
}

void TfPreviews::SetActivePage(TProcPreviewsPage Page) {
    if (Page == pgNone || !PageVisible(Page)) return;
    FPages->SetActivePage(FSheets.at(Page));
    PageChanged();
}

bool TfPreviews::PageVisible(TProcPreviewsPage Page) const {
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
    const bool updating = FUpdating;
    FUpdating = false;
    const int32_t filter = MorphFilter->ItemIndex();
    MorphFilter->ClearItems();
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
    LockPreviewBox->SetChecked(LockPreview);
    PreviewButton->SetEnabled(!LockPreview);
    PreviewButton->SetVisible(!LockPreview);
    Histogram->SetAIEP(FResult->GetVelbrinProc());
    FPages->SetVisible(false);
    for (TProcPreviewsPage page : ProcPreviewsTabOrder) FSheets.at(page)->SetPageControl(nullptr);
    for (TProcPreviewsPage page : ProcPreviewsTabOrder)
        if (PageShown(page, ShownEffects)) FSheets.at(page)->SetPageControl(FPages);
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
    FUpdating = false;
    FilterPresets->ClearItems();
    for (int32_t i = 0; i < VLGetFiltersCount(); ++i) FilterPresets->AddItem(VLGetFilterName(i));
    FActivated = true;
    ResetParameters(true);
    PageChanged();
}

void TfPreviews::PageChanged() {
    if (!FActivated) return;
    ResetParameters(false);
    UpdatePreviewZoom();
    CopyOrg();
}

void TfPreviews::ResetParameters(bool All) {
    if (All) FInitialised.fill(false);
    const TProcPreviewsPage page = ActivePage();
    if (page != pgNone && !FInitialised.at(page)) {
        FUpdating = false;
        if (DialogParams && FSource->GetVLBitmap()) InitPage(page, *DialogParams, *FSource->GetVLBitmap(), FWorking);
        ShowPage(page);
        FInitialised.at(page) = true;
    }
    FUpdating = true;
}

// The working values of a page into its controls (the updating flag is off).
void TfPreviews::ShowPage(TProcPreviewsPage Page) {
    const TProcPreviewsWorking& w = FWorking;
    auto show = [](TBarEdit& Pair, int32_t Value) {
        Pair.Bar->SetPosition(Value);
        Pair.Edit->SetText(std::to_string(Value));
    };
    auto text = [](TEdit* Edit, int32_t Value) { Edit->SetText(std::to_string(Value)); };
    for (const TBarEditRow& r : kBarEdits)
        if (r.Page == Page && r.Value) show(this->*r.Pair, w.*r.Value);
    switch (Page) {
        case pgUserFilter:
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
            FThresholdRuler->SetGripsPos(0, w.ThresholdDown.r);
            FThresholdRuler->SetGripsPos(1, w.ThresholdUp.r);
            FEqualizeRuler->SetGripsPos(0, w.EqDown.r);
            FEqualizeRuler->SetGripsPos(1, w.EqUp.r);
            EqualizeButton->SetDown(false);
            break;
        case pgBumpMap:
            text(BumpLeft, w.BumpLeft);
            text(BumpTop, w.BumpTop);
            text(BumpWidth, w.BumpWidth);
            text(BumpHeight, w.BumpHeight);
            text(BumpSource, w.BumpSource);
            BumpColor->SetRGB(w.BumpColor.r, w.BumpColor.g, w.BumpColor.b);
            break;
        case pgLens:
            text(LensLeft, w.LensLeft);
            text(LensTop, w.LensTop);
            text(LensWidth, w.LensWidth);
            text(LensHeight, w.LensHeight);
            text(LensRefraction, LensRefractionToEdit(w.LensRefraction));
            break;
        case pgWave:
            text(WaveAmplitude, w.WaveAmplitude);
            text(WaveLength, w.WaveLength);
            text(WavePhase, w.WavePhase);
            WaveReflect->SetChecked(w.WaveReflect);
            break;
        case pgMorph:
            MorphFilter->SetItemIndex(w.MorphFilter);
            text(MorphWinSize, w.MorphWinSize);
            break;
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
            GammaEdit->SetText(VLFloatToStr(w.Gamma()));
            DrawGammaGraph();
            for (TCheckBox* c : GammaChannels) c->SetChecked(true);
            break;
        case pgSharpen: text(SharpenSize, w.SharpenSize); break;
        default: break;
    }
}

void TfPreviews::ShowKernel() {
    const bool updating = FUpdating;
    FUpdating = false;
    for (size_t i = 0; i < 9; ++i) FilterEdits.at(i)->SetText(std::to_string(FWorking.Filter.Values.at(i)));
    FilterEdits[9]->SetText(std::to_string(FWorking.Filter.Divisor));
    FUpdating = updating;
}

void TfPreviews::BarEditTyped(TBarEdit& Pair, int32_t Default) {
    if (!FUpdating) return;
    const int32_t value = IntOf(Pair.Edit, Default);
    if (value == Pair.Bar->Position()) return;
    // The bar limits the value and its handler compares the page's values.
    Pair.Bar->SetPosition(value);
}

// A control of a page changed: the page's values are read from its controls; when one differs
// from the working value the working values take them and the preview is refreshed.
void TfPreviews::PageControlsChanged(TProcPreviewsPage Page) {
    if (!FUpdating) return;
    TProcPreviewsWorking w = FWorking;
    auto bar = [](const TBarEdit& Pair) { return Pair.Bar->Position(); };
    std::vector<TBarEdit*> rewrite;
    for (const TBarEditRow& r : kBarEdits)
        if (r.Page == Page && r.Value) {
            w.*r.Value = bar(this->*r.Pair);
            rewrite.push_back(&(this->*r.Pair));
        }
    switch (Page) {
        case pgContrast:
        case pgHSL:
        case pgRGB:
        case pgHSV: break;
        case pgBumpMap:
            w.BumpLeft = IntOf(BumpLeft, 0);
            w.BumpTop = IntOf(BumpTop, 0);
            w.BumpWidth = IntOf(BumpWidth, 0);
            w.BumpHeight = IntOf(BumpHeight, 0);
            w.BumpSource = std::clamp(IntOf(BumpSource, 0), 0, 100);
            break;
        case pgLens:
            w.LensLeft = IntOf(LensLeft, 0);
            w.LensTop = IntOf(LensTop, 0);
            w.LensWidth = IntOf(LensWidth, 0);
            w.LensHeight = IntOf(LensHeight, 0);
            w.LensRefraction = LensRefractionFromEdit(IntOf(LensRefraction, 0));
            break;
        case pgWave:
            w.WaveAmplitude = std::clamp(IntOf(WaveAmplitude, 0), 0, 32767);
            w.WaveLength = std::clamp(IntOf(WaveLength, 0), 0, 32767);
            w.WavePhase = std::clamp(IntOf(WavePhase, 0), 0, 359);
            w.WaveReflect = WaveReflect->Checked();
            break;
        case pgMorph:
            w.MorphFilter = std::max(0, MorphFilter->ItemIndex());
            w.MorphWinSize = std::clamp(IntOf(MorphWinSize, 1), 1, 64);
            break;
        case pgRotate: {
            const double angle = Rotate.Bar->Position() / 100.0;
            w.FlipHorizontal = FlipHorizontal->Checked();
            w.FlipVertical = FlipVertical->Checked();
            if (angle != FWorking.RotateAngle) {
                w.RotateAngle = angle;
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
        case pgSharpen: w.SharpenSize = std::clamp(IntOf(SharpenSize, 2), 1, 64); break;
        default: return;
    }
    const bool same =
        w.Contrast == FWorking.Contrast && w.Brightness == FWorking.Brightness && w.HslH == FWorking.HslH &&
        w.HslS == FWorking.HslS && w.HslL == FWorking.HslL && w.RgbR == FWorking.RgbR && w.RgbG == FWorking.RgbG &&
        w.RgbB == FWorking.RgbB && w.HsvH == FWorking.HsvH && w.HsvS == FWorking.HsvS && w.HsvV == FWorking.HsvV &&
        w.BumpLeft == FWorking.BumpLeft && w.BumpTop == FWorking.BumpTop && w.BumpWidth == FWorking.BumpWidth &&
        w.BumpHeight == FWorking.BumpHeight && w.BumpSource == FWorking.BumpSource && w.LensLeft == FWorking.LensLeft &&
        w.LensTop == FWorking.LensTop && w.LensWidth == FWorking.LensWidth && w.LensHeight == FWorking.LensHeight &&
        w.LensRefraction == FWorking.LensRefraction && w.WaveAmplitude == FWorking.WaveAmplitude &&
        w.WaveLength == FWorking.WaveLength && w.WavePhase == FWorking.WavePhase &&
        w.WaveReflect == FWorking.WaveReflect && w.MorphFilter == FWorking.MorphFilter &&
        w.MorphWinSize == FWorking.MorphWinSize && w.SharpenAmount == FWorking.SharpenAmount &&
        w.SharpenSize == FWorking.SharpenSize;
    if (same) return;
    FWorking = w;
    FUpdating = false;
    for (TBarEdit* pair : rewrite) {
        const std::string t = std::to_string(pair->Bar->Position());
        if (pair->Edit->Text() != t) pair->Edit->SetText(t);
    }
    FUpdating = true;
    UpdatePreview();
}

void TfPreviews::FilterEditChanged(int32_t Index) {
    if (!FUpdating) return;
    FWorking.Filter.Divisor = IntOf(FilterEdits[9], 1);
    if (Index < 9)
        FWorking.Filter.Values.at(static_cast<size_t>(Index)) = IntOf(FilterEdits.at(static_cast<size_t>(Index)), 0);
    UpdatePreview();
}

void TfPreviews::LoadFilter(const std::string& FileName) {
    try {
        if (!LoadFilterFromFile(FileName, FWorking.Filter))
            MessageBox("The file is not a filter file; the filter is unchanged.", Caption(), MB_OK | MB_ICONWARNING);
    } catch (const std::exception& e) {
        MessageBox(e.what(), Caption(), MB_OK | MB_ICONERROR);
    }
    ShowKernel();
    UpdatePreview();
}

void TfPreviews::SaveFilter(const std::string& FileName) {
    try {
        SaveFilterToFile(FileName, FWorking.Filter);
    } catch (const std::exception& e) {
        MessageBox(e.what(), Caption(), MB_OK | MB_ICONERROR);
    }
}

void TfPreviews::HsvPickerChanged() {
    if (!FUpdating) return;
    FUpdating = false;
    HsvH.Bar->SetPosition(NewColor->Hue() - FBaseColor->Hue());
    HsvS.Bar->SetPosition(NewColor->Sat() - FBaseColor->Sat());
    HsvV.Bar->SetPosition(NewColor->Val() - FBaseColor->Val());
    FUpdating = true;
    PageControlsChanged(pgHSV);
}

void TfPreviews::RulerMoved(TRulerBox* Ruler, int32_t Index) {
    if (!FUpdating) return;
    double g0 = Ruler->GripsPos(0), g1 = Ruler->GripsPos(1);
    const double moved = Index == 0 ? g0 : g1;
    MoveGrip(Index, moved, g0, g1);
    FUpdating = false;
    Ruler->SetGripsPos(0, g0);
    Ruler->SetGripsPos(1, g1);
    FUpdating = true;
    const size_t first = Ruler == FThresholdRuler ? 0 : 2;
    FRulerLabels.at(first + (Index == 0 ? 0 : 1))->SetCaption(std::to_string(VLTruncInt32(moved)));
    TEqChannels ch;
    ch.Red = HistogramChannels[0]->Checked();
    ch.Green = HistogramChannels[1]->Checked();
    ch.Blue = HistogramChannels[2]->Checked();
    ch.Gray = HistogramChannels[3]->Checked();
    if (Ruler == FThresholdRuler)
        GripsToLevels(g0, g1, ch, FWorking.ThresholdDown, FWorking.ThresholdUp);
    else
        GripsToLevels(g0, g1, ch, FWorking.EqDown, FWorking.EqUp);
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
        const double zoom = FSource->Zoom() > 0 ? FSource->Zoom() : 100;
        const int32_t left = VLTruncInt32((X - FSource->ImageOffsetX()) * 100 / zoom) + FSource->ViewX();
        const int32_t top = VLTruncInt32((Y - FSource->ImageOffsetY()) * 100 / zoom) + FSource->ViewY();
        FUpdating = false;
        if (page == pgBumpMap) {
            FWorking.BumpLeft = left;
            FWorking.BumpTop = top;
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
    c.ZoomPercent = FSource->Zoom() > 0 ? FSource->Zoom() : 100;
    c.ViewX = FSource->ViewX();
    c.ViewY = FSource->ViewY();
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
            shown.Assign(*FFTImage);
            if (FWorking.HasFftRect())
                shown.ClearZone(FWorking.FftLeft, FWorking.FftTop, FWorking.FftRight, FWorking.FftBottom);
            FFFTProc->FTDisplayFrom(shown);
            FFFTView->Fit();
            ApplyFFTPreview(FWorking, *FFTImage, proc);
        } else {
            const int32_t side = FFTImage ? FFTImage->ComplexSize() : 0;
            TVLFtImage full;
            ApplyFFTFinal(FWorking, side, full, proc);
        }
    } else {
        ApplyPage(page, FWorking, *bitmap, proc, Context(View));
    }
    View->Update();
    UpdatePreviewZoom();
}

void TfPreviews::BuildFT() {
    TVLBitmap* source = FSource->GetVLBitmap();
    if (!FFTImage) FFTImage = std::make_unique<TVLFtImage>();
    if (!source || source->IsEmpty()) return;
    const TPoint size = FFTPreviewSize(source->GetWidth(), source->GetHeight());
    TVLBitmap copy;
    TVelbrinProc resampler(nullptr);
    resampler.SetAutoUndo(false);
    resampler.SetAttachedVLBitmap(source);
    resampler.ResampleTo(copy, size.X, size.Y, rfTriangle);
    if (copy.PixelFormat() != vl24RGB) copy.ConvertToPixelFormat(vl24RGB);
    FFTImage->BuildFT(copy, FWorking.FftGrayscale ? vlitGrayscale : vlitRGB);
}

void TfPreviews::CopyOrg() {
    TVLBitmap* source = FSource->GetVLBitmap();
    TVLBitmap* result = FResult->GetVLBitmap();
    if (!source || !result || source->IsEmpty()) return;
    FResult->LockPaint();
    int32_t xd = 0, yd = 0, wd = 0, hd = 0, xs = 0, ys = 0, ws = 0, hs = 0;
    FSource->GetRenderRectangles(xd, yd, wd, hd, xs, ys, ws, hs);
    if (ws <= 0 || hs <= 0) {
        xs = ys = 0;
        ws = source->GetWidth();
        hs = source->GetHeight();
    }
    if (wd <= 0 || hd <= 0) {
        wd = ws;
        hd = hs;
    }
    wd = std::min(wd, std::max(1, FSource->ClientWidth()));
    hd = std::min(hd, std::max(1, FSource->ClientHeight()));
    TVLBitmap part(ws, hs, source->PixelFormat());
    source->CopyRectTo(part, xs, ys, 0, 0, ws, hs);
    TVelbrinProc stretch(nullptr);
    stretch.SetAutoUndo(false);
    stretch.SetAttachedVLBitmap(&part);
    stretch.ResampleTo(*result, wd, hd, rfNone);
    FResult->Update();
    FUnprocessed->Assign(result);
    if (ActivePage() == pgFFT || FFTImage) BuildFT();
    applyAct(FResult);
    FResult->UnLockPaint();
    if (ActivePage() == pgEqualize) {
        Histogram->Update();
        AlignThresholdRuler();
    }
}

void TfPreviews::UpdatePreview(bool Force) {
    if (!FActivated || (!Force && !LockPreviewBox->Checked())) return;
    TVLBitmap* result = FResult->GetVLBitmap();
    if (!result || FUnprocessed->IsEmpty()) return;
    result->Assign(FUnprocessed.get());
    applyAct(FResult);
    FResult->Update();
    if (ActivePage() == pgEqualize) Histogram->Update();
}

void TfPreviews::UpdatePreviewZoom() {
    const uint16_t zoom = TVLMouseInteract{miZoom}.Bits();
    const uint16_t bits = FSource->GetMouseInteract().Bits();
    if (PageZooms(ActivePage())) {
        FSource->SetMouseInteract(TVLMouseInteract::FromBits(bits | zoom));
    } else {
        FSource->SetMouseInteract(TVLMouseInteract::FromBits(bits & ~zoom));
        FSource->Fit();
    }
}

void TfPreviews::CopyModToOrg() {
    applyAct(FSource);
    FSource->Update();
    CopyOrg();
}

void TfPreviews::GetIPParams() {
    if (!DialogParams) return;
    for (int32_t p = 1; p <= ProcPreviewsPageCount; ++p) {
        const auto page = static_cast<TProcPreviewsPage>(p);
        if (!FInitialised.at(page)) continue;
        if (page == pgFFT) {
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
    FFinalRun = true;
    applyAct(FSource);
    FSource->Update();
    ResultCaption += EffectName(ActivePage());
    GetIPParams();
    LockPreview = LockPreviewBox->Checked();
}

void TfPreviews::FormResize() {
    const int32_t W = ClientWidth(), H = ClientHeight();
    const int32_t d = (W - kDesignWidth) / 2;
    const int32_t dh = H - kDesignHeight;
    FSource->SetBounds(FSource->Left(), FSource->Top(), std::max(1, d + 191), std::max(1, dh + 135));
    FResult->SetBounds(d + 233, FResult->Top(), FSource->Width(), FSource->Height());
    CopyBackButton->SetBounds(d + 206, dh / 2 + 70, CopyBackButton->Width(), CopyBackButton->Height());
    FResultLabel->SetLeft(d + 231);
    FPages->SetWidth(std::max(1, W - 23));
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

TVLBitmap& TProcPreviewsDialog::SourceBitmap() { return *FForm->SourceView()->GetVLBitmap(); }

void TProcPreviewsDialog::SourceChanged() {
    TVelbrinView* view = FForm->SourceView();
    if (view->GetVLBitmap()->PixelFormat() != vl24RGB) view->GetVelbrinProc()->CheckFormat({vl24RGB});
    view->Update();
}

bool TProcPreviewsDialog::ShowModal() {
    FForm->LockPreview = LockPreview;
    FForm->ShownEffects = ShownEffects;
    FForm->DialogParams = DialogParams;
    FForm->OnProgressEvent = OnProgressEvent;
    FForm->OwnerProc = OwnerProc;
    FForm->StartPage = pgNone;
    const bool ok = FForm->ShowModal() == mrOk;
    LockPreview = FForm->LockPreview;
    return ok;
}

std::string TProcPreviewsDialog::ResultCaption() const { return FForm->ResultCaption; }

void InstallProcPreviewsDialog() {
    VLCreateProcPreviewsDialog = [](TVelbrinProc* Owner) -> std::unique_ptr<TVLProcPreviewsDialog> {
        return std::make_unique<TProcPreviewsDialog>(Owner);
    };
}

}  // namespace velbrin
