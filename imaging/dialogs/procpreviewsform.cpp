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

// The controls the relabelling reaches: the word and its form (':' colon, ' ' framed, 0 plain,
// or a suffix).
struct TfPreviews::TWords {
    struct TEntry {
        TControl* Control;
        TMsgLanguageWords Word;
        std::string Suffix;
        bool Framed;
    };
    std::vector<TEntry> Entries;
};

namespace {

int32_t IntOf(TEdit* Edit, int32_t Default) { return StrToIntDef(Trim(Edit->Text()), Default); }

constexpr int32_t kDesignWidth = 536, kDesignHeight = 421;

}  // namespace

TfPreviews::TfPreviews(TComponent* AOwner)
    : TForm(AOwner), FWords(std::make_unique<TWords>()), FUnprocessed(std::make_unique<TVLBitmap>()) {
    SetBorderStyle(bsDialog);
    SetBorderIcons(TBorderIcons{biSystemMenu});
    SetCaption("Previews");
    SetFontHeight(-11);
    SetClientSize(kDesignWidth, kDesignHeight);
    plat::CenterForm(*this, nullptr);

    auto label = [this](int32_t X, int32_t Y, const std::string& Text) {
        auto* l = new TLabel(this);
        l->SetParent(this);
        l->SetBounds(X, Y, 150, 16);
        l->SetCaption(Text);
        return l;
    };
    FSourceLabel = label(8, 1, "Source:");
    FResultLabel = label(231, 1, "Result:");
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

    CopyBackButton = new TButton(this);
    CopyBackButton->SetParent(this);
    CopyBackButton->SetBounds(207, 70, 21, 25);
    CopyBackButton->SetCaption("<<");
    SetControlHint(*CopyBackButton, CopyBackHint);
    CopyBackButton->OnClick = [this](TObject*) {
        CopyModToOrg();
        ResetParameters(true);
        CopyOrg();
        ResultCaption += EffectName(ActivePage()) + ",";
    };
    auto button = [this](int32_t Y, const std::string& Text, TModalResult Result) {
        auto* b = new TButton(this);
        b->SetParent(this);
        b->SetBounds(440, Y, 84, 25);
        b->SetCaption(Text);
        b->SetModalResult(Result);
        b->SetAnchors(TAnchors{akTop, akRight});
        return b;
    };
    OkButton = button(17, "OK", mrOk);
    OkButton->SetDefault(true);
    OkButton->OnClick = [this](TObject*) { OkClick(); };
    CancelButton = button(47, "Cancel", mrCancel);
    PreviewButton = button(77, "&Preview", mrNone);
    PreviewButton->OnClick = [this](TObject*) { UpdatePreview(true); };
    LockPreviewBox = new TCheckBox(this);
    LockPreviewBox->SetParent(this);
    LockPreviewBox->SetBounds(8, 396, 200, 20);
    LockPreviewBox->SetAnchors(TAnchors{akLeft, akBottom});
    LockPreviewBox->SetCaption("Lock Preview");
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
    auto word = [this](TControl* C, TMsgLanguageWords W, std::string Suffix = "", bool Framed = false) {
        FWords->Entries.push_back({C, W, std::move(Suffix), Framed});
    };
    auto label = [this](TWinControl* Parent, int32_t X, int32_t Y, const std::string& Text, int32_t W = 110) {
        auto* l = new TLabel(this);
        l->SetParent(Parent);
        l->SetBounds(X, Y, W, 16);
        l->SetCaption(Text);
        return l;
    };
    auto edit = [this](TWinControl* Parent, int32_t X, int32_t Y, int32_t W = 50) {
        auto* e = new TEdit(this);
        e->SetParent(Parent);
        e->SetBounds(X, Y, W, 21);
        return e;
    };
    auto check = [this](TWinControl* Parent, int32_t X, int32_t Y, const std::string& Text) {
        auto* c = new TCheckBox(this);
        c->SetParent(Parent);
        c->SetBounds(X, Y, 110, 20);
        c->SetCaption(Text);
        return c;
    };
    auto group = [this](TWinControl* Parent, int32_t X, int32_t Y, int32_t W, int32_t H, const std::string& Text) {
        auto* g = new TGroupBox(this);
        g->SetParent(Parent);
        g->SetBounds(X, Y, W, H);
        g->SetCaption(Text);
        return g;
    };
    auto changed = [this](TProcPreviewsPage Page) { return [this, Page](TObject*) { PageControlsChanged(Page); }; };
    // A number edit with its up-down: the range and the step of a press.
    auto updown = [this](TEdit* Edit, int32_t Min, int32_t Max, int32_t Step = 1) {
        auto* u = new TUpDown(this);
        u->SetRange(Min, Max);
        u->SetIncrement(Step);
        u->SetAssociate(Edit);
        UpDowns.push_back(u);
        return u;
    };
    // A labelled track bar with its edit; the bar's handler compares the page's values.
    auto barEdit = [&](TProcPreviewsPage Page, int32_t Y, const std::string& Text, int32_t Min, int32_t Max,
                       int32_t Frequency, int32_t Default, TBarEdit& Pair) {
        TWinControl* sheet = FSheets.at(Page);
        TLabel* l = label(sheet, 8, Y + 4, Text);
        Pair.Bar = new TTrackBar(this);
        Pair.Bar->SetParent(sheet);
        Pair.Bar->SetBounds(120, Y, 300, 26);
        Pair.Bar->SetRange(Min, Max);
        Pair.Bar->SetFrequency(Frequency);
        Pair.Bar->OnChange = changed(Page);
        Pair.Edit = edit(sheet, 430, Y + 2, 60);
        if (Page != pgRotate) Pair.Edit->SetNumberRange(Min, Max);  // the angle takes hundredths
        Pair.Edit->OnChange = [this, &Pair, Default](TObject*) { BarEditTyped(Pair, Default); };
        return l;
    };

    // Contrast.
    word(barEdit(pgContrast, 10, "&Contrast:", -100, 100, 10, 0, Contrast), VLMSG_CONTRAST);
    word(barEdit(pgContrast, 50, "&Brightness:", -100, 100, 10, 0, Brightness), VLMSG_BRIGHTNESS, ":");
    // HSL and RGB.
    word(barEdit(pgHSL, 10, "&Hue (H):", -180, 180, 10, 0, HslH), VLMSG_HUE, " (H):");
    word(barEdit(pgHSL, 50, "&Saturation (S):", -100, 100, 10, 0, HslS), VLMSG_SATURATION, " (S):");
    word(barEdit(pgHSL, 90, "&Luminosity (L):", -100, 100, 10, 0, HslL), VLMSG_LUMINOSITY, " (L):");
    word(barEdit(pgRGB, 10, "&Red (R):", -255, 255, 10, 0, RgbR), VLMSG_RED, " (R):");
    word(barEdit(pgRGB, 50, "&Green (G):", -255, 255, 10, 0, RgbG), VLMSG_GREEN, " (G):");
    word(barEdit(pgRGB, 90, "&Blue (B):", -255, 255, 10, 0, RgbB), VLMSG_BLUE, " (B):");

    // User filter.
    {
        TWinControl* sheet = FSheets.at(pgUserFilter);
        TGroupBox* values = group(sheet, 8, 4, 250, 170, " Filter values");
        word(values, VLMSG_FILTERVALUES, "", true);
        for (int32_t i = 0; i < 9; ++i) {
            FilterEdits.at(static_cast<size_t>(i)) = edit(values, 10 + (i % 3) * 60, 20 + (i / 3) * 30, 40);
            updown(FilterEdits.at(static_cast<size_t>(i)), -100, 100);
        }
        word(label(values, 10, 114, "Divisor:", 60), VLMSG_DIVISOR);
        FilterEdits[9] = edit(values, 70, 112, 40);
        // A kernel of nine values up to 100 sums to at most 900.
        updown(FilterEdits[9], -1000, 1000);
        for (int32_t i = 0; i < 10; ++i)
            FilterEdits.at(static_cast<size_t>(i))->OnChange = [this, i](TObject*) { FilterEditChanged(i); };
        LoadButton = new TButton(this);
        LoadButton->SetParent(values);
        LoadButton->SetBounds(190, 20, 50, 25);
        LoadButton->SetCaption("&Load");
        LoadButton->OnClick = [this](TObject*) {
            if (LoadFilterDialog->Execute()) LoadFilter(LoadFilterDialog->FileName);
        };
        word(LoadButton, VLMSG_LOAD);
        SaveButton = new TButton(this);
        SaveButton->SetParent(values);
        SaveButton->SetBounds(190, 50, 50, 25);
        SaveButton->SetCaption("&Save");
        SaveButton->OnClick = [this](TObject*) {
            if (SaveFilterDialog->Execute()) SaveFilter(SaveFilterDialog->FileName);
        };
        word(SaveButton, VLMSG_SAVE);
        TGroupBox* presets = group(sheet, 270, 4, 220, 170, " Presets");
        word(presets, VLMSG_PRESETS, "", true);
        FilterPresets = new TComboBox(this);
        FilterPresets->SetParent(presets);
        FilterPresets->SetStyle(csDropDownList);
        FilterPresets->SetBounds(10, 20, 200, 21);
        FilterPresets->OnChange = [this](TObject*) {
            if (!FUpdating || FilterPresets->ItemIndex() < 0) return;
            FWorking.Filter = VLGetFilter(FilterPresets->ItemIndex());
            ShowKernel();
            UpdatePreview();
        };
    }

    // HSV.
    word(barEdit(pgHSV, 10, "&Hue (H):", -180, 180, 10, 0, HsvH), VLMSG_HUE, " (H):");
    word(barEdit(pgHSV, 40, "&Saturation (S):", -100, 100, 10, 0, HsvS), VLMSG_SATURATION, " (S):");
    word(barEdit(pgHSV, 70, "&Value (V):", -100, 100, 10, 0, HsvV), VLMSG_VALUE, " (V):");
    for (TBarEdit* pair : {&HsvH, &HsvS, &HsvV}) pair->Bar->SetWidth(200), pair->Edit->SetLeft(330);
    {
        TWinControl* sheet = FSheets.at(pgHSV);
        word(label(sheet, 8, 104, "Base color:"), VLMSG_BASECOLOR, ":");
        word(label(sheet, 250, 104, "New color:"), VLMSG_NEWCOLOR, ":");
        FBaseColor = new THSVBox(this);
        FBaseColor->SetParent(sheet);
        FBaseColor->SetBounds(8, 120, 200, 55);
        NewColor = new THSVBox(this);
        NewColor->SetParent(sheet);
        NewColor->SetBounds(250, 120, 200, 55);
        FBaseColor->OnChange = [this](TObject*) { HsvPickerChanged(); };
        NewColor->OnChange = FBaseColor->OnChange;
    }

    // Equalization.
    {
        TWinControl* sheet = FSheets.at(pgEqualize);
        word(label(sheet, 40, 1, "Equalization"), VLMSG_EQUALIZATION);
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
        word(label(sheet, 8, 168, "Threshold"), VLMSG_THRESHOLD);
        FRulerLabels[0] = label(sheet, 8, 140, "0", 30);
        FRulerLabels[1] = label(sheet, 332, 140, "255", 30);
        FRulerLabels[2] = label(sheet, 8, 16, "0", 30);
        FRulerLabels[3] = label(sheet, 332, 16, "255", 30);
        TGroupBox* channels = group(sheet, 370, 4, 120, 110, " Histogram ");
        word(channels, VLMSG_HISTOGRAM, "", true);
        static const std::array<const char*, 4> names{"Red", "Green", "Blue", "Gray"};
        static const std::array<TMsgLanguageWords, 4> words{VLMSG_RED, VLMSG_GREEN, VLMSG_BLUE, VLMSG_GRAY};
        for (size_t i = 0; i < 4; ++i) {
            HistogramChannels.at(i) = check(channels, 10, 18 + 22 * int32_t(i), names.at(i));
            HistogramChannels.at(i)->OnClick = [this](TObject*) { HistogramChannelsClicked(); };
            word(HistogramChannels.at(i), words.at(i));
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
        word(EqualizeButton, VLMSG_EQUALIZE);
    }

    // Bump map and lens.
    auto placement = [&](TProcPreviewsPage Page, TMsgLanguageWords GroupWord, const std::string& GroupText,
                         std::array<TEdit**, 4> Edits) {
        TWinControl* sheet = FSheets.at(Page);
        TGroupBox* g = group(sheet, 8, 4, 250, 170, GroupText);
        word(g, GroupWord, "", true);
        static const std::array<const char*, 4> names{"Left:", "Top:", "Width:", "Height:"};
        static const std::array<TMsgLanguageWords, 4> words{VLMSG_LEFT, VLMSG_TOP, VLMSG_WIDTH, VLMSG_HEIGHT};
        for (size_t i = 0; i < 4; ++i) {
            word(label(g, 10, 22 + 28 * int32_t(i), names.at(i), 60), words.at(i), ":");
            *Edits.at(i) = edit(g, 80, 20 + 28 * int32_t(i), 60);
            updown(*Edits.at(i), 0, 32767, 10);
            (*Edits.at(i))->OnChange = changed(Page);
        }
        return g;
    };
    {
        TGroupBox* g = placement(pgBumpMap, VLMSG_LIGHT, " Light ", {&BumpLeft, &BumpTop, &BumpWidth, &BumpHeight});
        word(label(g, 160, 22, "Color:", 60), VLMSG_COLOR, ":");
        BumpColor = new THSVBox(this);
        BumpColor->SetParent(g);
        BumpColor->SetBounds(160, 40, 80, 80);
        BumpColor->OnChange = [this](TObject*) {
            if (!FUpdating) return;
            FWorking.BumpColor = TRGB{BumpColor->Blue(), BumpColor->Green(), BumpColor->Red()};
            UpdatePreview();
        };
        TWinControl* sheet = FSheets.at(pgBumpMap);
        word(label(sheet, 270, 22, "Source image quantity (%):", 200), VLMSG_SOURCEIMAGEQUANTITY, " (%):");
        BumpSource = edit(sheet, 270, 40, 70);
        updown(BumpSource, 0, 100, 10);
        BumpSource->OnChange = changed(pgBumpMap);
    }
    {
        TGroupBox* g = placement(pgLens, VLMSG_LENS, " Lens ", {&LensLeft, &LensTop, &LensWidth, &LensHeight});
        word(label(g, 160, 22, "Refraction:", 80), VLMSG_REFRACTION, ":");
        LensRefraction = edit(g, 160, 40, 60);
        updown(LensRefraction, 0, 32767);
        LensRefraction->OnChange = changed(pgLens);
    }
    // Wave.
    {
        TGroupBox* g = group(FSheets.at(pgWave), 8, 4, 250, 150, " Wave ");
        word(g, VLMSG_WAVE, "", true);
        word(label(g, 10, 22, "Amplitude:", 80), VLMSG_AMPLITUDE);
        WaveAmplitude = edit(g, 100, 20, 70);
        word(label(g, 10, 50, "Wave length:", 80), VLMSG_WAVELENGTH);
        WaveLength = edit(g, 100, 48, 70);
        word(label(g, 10, 78, "Phase:", 80), VLMSG_PHASE);
        WavePhase = edit(g, 100, 76, 70);
        WaveReflect = check(g, 10, 106, "Reflective");
        word(WaveReflect, VLMSG_REFLECTIVE);
        updown(WaveAmplitude, 0, 32767);
        updown(WaveLength, 0, 32767);
        updown(WavePhase, 0, 359);
        for (TEdit* e : {WaveAmplitude, WaveLength, WavePhase}) e->OnChange = changed(pgWave);
        WaveReflect->OnClick = changed(pgWave);
    }
    // Morph filters.
    {
        TGroupBox* g = group(FSheets.at(pgMorph), 8, 4, 250, 120, " Morph filters ");
        word(g, VLMSG_MORPHFILTER, "", true);
        word(label(g, 10, 22, "Filter:", 80), VLMSG_FILTER, ":");
        MorphFilter = new TComboBox(this);
        MorphFilter->SetParent(g);
        MorphFilter->SetStyle(csDropDownList);
        MorphFilter->SetBounds(100, 20, 130, 21);
        MorphFilter->OnChange = changed(pgMorph);
        word(label(g, 10, 54, "Window size:", 80), VLMSG_WINDOWSIZE, ":");
        MorphWinSize = edit(g, 100, 52, 70);
        updown(MorphWinSize, 1, 64);
        MorphWinSize->OnChange = changed(pgMorph);
    }
    // Rotate.
    {
        word(barEdit(pgRotate, 10, "&Rotate:", -18000, 18000, 500, 0, Rotate), VLMSG_ROTATE, ":");
        Rotate.Edit->OnChange = [this](TObject*) { RotateTyped(); };
        TWinControl* sheet = FSheets.at(pgRotate);
        word(label(sheet, 8, 60, "Flip:"), VLMSG_FLIP, "", true);
        FlipHorizontal = check(sheet, 120, 58, "Horizontally");
        FlipVertical = check(sheet, 240, 58, "Vertically");
        word(FlipHorizontal, VLMSG_FLIPHOR);
        word(FlipVertical, VLMSG_FLIPVER);
        FlipHorizontal->OnClick = changed(pgRotate);
        FlipVertical->OnClick = changed(pgRotate);
    }
    // FFT.
    {
        TWinControl* sheet = FSheets.at(pgFFT);
        TGroupBox* g = group(sheet, 8, 2, 200, 172, " Frequency domain image ");
        word(g, VLMSG_SELECTTHEREGIONTOCLEAR, "", true);
        FFFTView = new TVelbrinView(this);
        FFFTView->SetParent(g);
        FFFTView->SetBounds(8, 16, 184, 148);
        FFFTView->SetLegacyBitmap(false);
        FFFTView->SetMouseInteract(TVLMouseInteract{miZoom, miSelect});
        FFFTProc = new TVelbrinProc(this);
        FFFTProc->SetAutoUndo(false);
        FFFTProc->SetAttachedVelbrin(FFFTView);
        FFTClear = new TButton(this);
        FFTClear->SetParent(sheet);
        FFTClear->SetBounds(220, 10, 80, 25);
        FFTClear->SetCaption("Clear");
        FFTClear->OnClick = [this](TObject*) { UpdatePreview(true); };
        word(FFTClear, VLMSG_CLEAR);
        FFTReset = new TButton(this);
        FFTReset->SetParent(sheet);
        FFTReset->SetBounds(220, 40, 80, 25);
        FFTReset->SetCaption("Reset");
        FFTReset->OnClick = [this](TObject*) {
            FFFTView->DeSelect();
            CopyOrg();
        };
        word(FFTReset, VLMSG_RESET);
        FFTGrayscale = check(sheet, 220, 74, "Gray scale");
        FFTGrayscale->SetChecked(true);
        FFTGrayscale->OnClick = [this](TObject*) {
            FWorking.FftGrayscale = FFTGrayscale->Checked();
            CopyOrg();
        };
        word(FFTGrayscale, VLMSG_GRAYSCALE);
    }
    // Gamma correction.
    {
        TWinControl* sheet = FSheets.at(pgGamma);
        word(label(sheet, 8, 6, "Gamma Correction:", 120), VLMSG_GAMMACORRECTION);
        GammaEdit = edit(sheet, 130, 4, 60);
        GammaEdit->SetReadOnly(true);
        GammaBar = new TTrackBar(this);
        GammaBar->SetParent(sheet);
        GammaBar->SetBounds(200, 2, 290, 26);
        GammaBar->SetRange(1, 100);
        GammaBar->SetFrequency(10);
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
        label(sheet, 8, 130, "0", 20);
        label(sheet, 380, 130, "255", 30);
        TGroupBox* g = group(sheet, 400, 30, 90, 100, "Channels");
        word(g, VLMSG_CHANNELS, "", true);
        static const std::array<const char*, 3> names{"Red", "Green", "Blue"};
        static const std::array<TMsgLanguageWords, 3> words{VLMSG_RED, VLMSG_GREEN, VLMSG_BLUE};
        for (size_t i = 0; i < 3; ++i) {
            GammaChannels.at(i) = check(g, 8, 18 + 24 * int32_t(i), names.at(i));
            GammaChannels.at(i)->SetWidth(76);
            GammaChannels.at(i)->OnClick = changed(pgGamma);
            word(GammaChannels.at(i), words.at(i));
        }
    }
    // Sharpen.
    {
        word(barEdit(pgSharpen, 10, "Amplitude:", 1, 50, 5, 1, SharpenAmount), VLMSG_AMPLITUDE);
        TWinControl* sheet = FSheets.at(pgSharpen);
        word(label(sheet, 8, 54, "Window size:"), VLMSG_WINDOWSIZE);
        SharpenSize = edit(sheet, 120, 52, 60);
        updown(SharpenSize, 1, 64);
        SharpenSize->OnChange = changed(pgSharpen);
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
    for (const TWords::TEntry& e : FWords->Entries) {
        const std::string w = vlmsg(e.Word, Language);
        e.Control->SetCaption(e.Framed ? " " + w + " " : w + e.Suffix);
    }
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
    switch (Page) {
        case pgContrast:
            show(Contrast, w.Contrast);
            show(Brightness, w.Brightness);
            break;
        case pgHSL:
            show(HslH, w.HslH);
            show(HslS, w.HslS);
            show(HslL, w.HslL);
            break;
        case pgRGB:
            show(RgbR, w.RgbR);
            show(RgbG, w.RgbG);
            show(RgbB, w.RgbB);
            break;
        case pgUserFilter:
            FilterPresets->SetItemIndex(0);
            ShowKernel();
            break;
        case pgHSV:
            show(HsvH, w.HsvH);
            show(HsvS, w.HsvS);
            show(HsvV, w.HsvV);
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
        case pgSharpen:
            show(SharpenAmount, w.SharpenAmount);
            text(SharpenSize, w.SharpenSize);
            break;
        case pgNone: break;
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
    switch (Page) {
        case pgContrast:
            w.Contrast = bar(Contrast);
            w.Brightness = bar(Brightness);
            rewrite = {&Contrast, &Brightness};
            break;
        case pgHSL:
            w.HslH = bar(HslH);
            w.HslS = bar(HslS);
            w.HslL = bar(HslL);
            rewrite = {&HslH, &HslS, &HslL};
            break;
        case pgRGB:
            w.RgbR = bar(RgbR);
            w.RgbG = bar(RgbG);
            w.RgbB = bar(RgbB);
            rewrite = {&RgbR, &RgbG, &RgbB};
            break;
        case pgHSV:
            w.HsvH = bar(HsvH);
            w.HsvS = bar(HsvS);
            w.HsvV = bar(HsvV);
            rewrite = {&HsvH, &HsvS, &HsvV};
            break;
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
        case pgSharpen:
            w.SharpenAmount = bar(SharpenAmount);
            w.SharpenSize = std::clamp(IntOf(SharpenSize, 2), 1, 64);
            rewrite = {&SharpenAmount};
            break;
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
