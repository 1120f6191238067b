/*
 * Shows one page of options per picture format, previews their effect and stores them in the
 * caller's record. FWorking holds the values being edited: ResetParameters loads it from
 * EditedParams, ApplyParameters shows it on the active page, and the change handlers copy edits
 * back into it. FUpdating is true while handlers may react; code that sets controls itself clears
 * it first. applyAct encodes the source picture to measure the size and fills the result view, and
 * WriteBack stores the active page. TIOPreviewsDialog wraps the form for the rest of the library.
 */
#include "imaging/dialogs/iopreviewsform.h"

#include <cmath>
#include <map>
#include <vector>

#include "imaging/controls/previewprogressbar.h"
#include "imaging/core/nulstream.h"
#include "imaging/core/vlcolorhelpers.h"
#include "imaging/core/vlmath.h"
#include "imaging/core/vlstreamutils.h"
#include "imaging/core/vlwords.h"
#include "imaging/dialogs/dialogfont.h"
#include "imaging/dialogs/formbuilder.h"
#include "imaging/dialogs/vlpalettedialog.h"
#include "imaging/proc/velbrinproc.h"
#include "imaging/view/velbrinview.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "platform/ui/commondialogs.h"
#include "platform/ui/hints.h"
#include "platform/ui/paintcanvas.h"
#include "platform/ui/screen.h"
#include "platform/ui/updown.h"

namespace velbrin {

using namespace plat;

// The labels each page carries and those the relabelling reaches.
struct TfIOPreviews::TPageLabels {
    // The two size lines of a page, each a caption and a value: the source picture's bytes in
    // memory and the bytes the encoder produced.
    struct TSizes {
        TLabel *Original = nullptr, *OriginalValue = nullptr, *Compressed = nullptr, *CompressedValue = nullptr;
    };
    // Indexed by page number, like FSheets.
    std::array<TSizes, IOPreviewsPageCount> Sizes;
    TDialogWords Words;
    std::map<TControl*, TLabel*> CaptionOf;  // the label naming a control: hidden with it
};

namespace {

// Text that is not a number gives Default, so a half-typed or emptied edit still yields a usable
// value.
int32_t IntOf(TEdit* Edit, int32_t Default) { return StrToIntDef(Trim(Edit->Text()), Default); }

TRGB PanelColor(TPanel* Panel) { return TColor2TRGB(Panel->Color()); }

// A page number the record does not hold (-1) shows as an empty edit, and an empty edit keeps it
// absent, so confirming the dialog adds no page-number tag the picture did not have.
std::string PageNumberText(int32_t Value) { return Value < 0 ? std::string() : std::to_string(Value); }
// Blank text gives -1; other text that is not a number gives 0.
int32_t PageNumberOf(TEdit* Edit) { return Trim(Edit->Text()).empty() ? -1 : IntOf(Edit, 0); }

std::string SizeText(int64_t Size) { return std::to_string(Size) + " bytes"; }

// The pages' rows: the control (its field, left, top, width), its label's text and word, the
// word's suffix, the label's left and width, a combo box's items, an edit's up-down.
using TRow = TControlRow<TfIOPreviews>;
using F = TfIOPreviews;
// clang-format off
const TRow kJPEGQuality[] = {
    {&F::JPEGQuality, 90, 8, 40, "&Quality:", VLMSG_QUALITY}};
// The items of the DCT method and photometric boxes must stay in the order of their enums, because
// JPEGBarChanged casts the item index straight to the enum value.
const TRow kJPEGAdvanced[] = {
    {&F::JPEGDCTMethod, 120, 20, 90, "&DCT method:", VLMSG_DCTMETHOD, ":", 8, 110, {"ISLOW", "IFAST", "FLOAT"}},
    {&F::JPEGSmoothing, 120, 46, 50, "&Smoothing factor:", VLMSG_SMOOTHINGFACTOR, ":", 8, 110, {}, {0, 100, 1},
     &F::JPEGSmoothingUpDown},
    {&F::JPEGPhotometric, 120, 72, 90, "P&hotometric:", VLMSG_PHOTOMETRIC, ":", 8, 110,
     {"RGB", "GrayScale", "YCbCr", "CMYK", "YCbCrK"}},
    {&F::JPEGOptimalHuffman, 240, 20, 130, "&Optimal Huffman", VLMSG_OPTIMALHUFFMAN, ""},
    {&F::JPEGProgressive, 240, 46, 130, "P&rogressive", VLMSG_PROGRESSIVE, ""}};
// The compression box has no items here: Activate fills it, as they depend on HasTIFFLZW(). The
// photometric items follow the enum, since Changed casts their index.
const TRow kTIFF[] = {
    {&F::TIFFCompression, 100, 8, 125, "&Compression:", VLMSG_COMPRESSION},
    {&F::TIFFImageIndex, 322, 8, 50, "&Image index:", VLMSG_IMAGEINDEX, ":", 232, 110, {}, {0, 1000, 1},
     &F::TIFFImageIndexUpDown},
    {&F::TIFFPhotometric, 100, 34, 140, "P&hotometric:", VLMSG_PHOTOMETRIC, ":", 8, 110,
     {"WHITEISZERO/Gray", "BLACKISZERO/Gray", "RGB", "RGBPALETTE", "TRANSPMASK", "CMYK", "YCBCR", "CIELAB"}},
    {&F::TIFFColors, 300, 34, 100, "C&olors:", VLMSG_COLORS, ":", 246, 110, {"B/W", "16", "256", "65536", "16M"}}};
// Positions are relative to the "Scanned document info" group box the rows are placed on, not to
// the page.
const TRow kTIFFScanned[] = {
    {&F::TIFFName,        90,  16, 100, "&Name:",                  VLMSG_NAME},
    {&F::TIFFDescription, 290, 16, 100, "&Description:",           VLMSG_DESCRIPTION,       ":", 200},
    {&F::TIFFPageName,    90,  40, 100, "P&age name:",             VLMSG_PAGENAME},
    {&F::TIFFPageNumber,  290, 40, 35,  "Page N&umber:",           VLMSG_PAGENUMBER,        ":", 200},
    {&F::TIFFPageCount,   350, 40, 35,  "o&f",                     VLMSG_OF,                "",  328, 20},
    {&F::TIFFXPos,        145, 64, 45,  "H&oriz. Position (inch):", VLMSG_HORIZPOSITIONINCH, ":", 8,   135},
    {&F::TIFFYPos,        340, 64, 45,  "&Vert. Position (inch):",  VLMSG_VERTPOSITIONINCH,  ":", 200, 135}};
// Colour item i stands for i + 1 bits a pixel: "16" is item 3, so GIFBits is 4.
const TRow kGIF[] = {
    {&F::GIFColors, 100, 8, 80, "&Colors:", VLMSG_COLORS, ":", 8, 110,
     {"B/W", "4", "8", "16", "32", "64", "128", "256"}},
    {&F::GIFImageIndex, 300, 8, 50, "&Image index:", VLMSG_IMAGEINDEX, ":", 200, 110, {}, {0, 1000, 1},
     &F::GIFImageIndexUpDown},
    {&F::GIFTransparent, 8,   36, 130, "&Transparent:",       VLMSG_TRANSPARENT},
    {&F::GIFInterlaced,  8,   60, 130, "I&nterlaced:",        VLMSG_INTERLACED},
    {&F::GIFTranspColor, 270, 36, 40,  "T&ransparent color:", VLMSG_TRANSPARENTCOLOR, ":", 150},
    {&F::GIFBackground,  270, 60, 40,  "&Background:",        VLMSG_BACKGROUND,       ":", 150}};
const TRow kGIFAdvanced[] = {
    {&F::GIFXPos,  110, 16, 50, "&Horiz. Position:", VLMSG_HORIZPOSITION},
    {&F::GIFYPos,  300, 16, 50, "&Vert. Position:",  VLMSG_VERTPOSITION, ":", 200},
    {&F::GIFDelay, 110, 38, 50, "&Delay time:",      VLMSG_DELAYTIME}};
// The colour index is stored as it is in BMPColors, and any compression item after the first means
// RLE. Reordering either list changes what is saved.
const TRow kBMP[] = {
    {&F::BMPCompression, 100, 8, 130, "&Compression:", VLMSG_COMPRESSION, ":", 8, 110, {"UNCOMPRESSED", "RLE"}},
    {&F::BMPColors, 100, 34, 130, "C&olors:", VLMSG_COLORS, ":", 8, 110, {"B/W", "16", "256", "16M", "16M (32bit)"}}};
const TRow kPCX[] = {
    {&F::PCXCompression, 100, 8, 130, "&Compression:", VLMSG_COMPRESSION, ":", 8, 110, {"UNCOMPRESSED", "RLE"}},
    {&F::PCXColors, 100, 34, 130, "C&olors:", VLMSG_COLORS, ":", 8, 110, {"B/W", "16", "256", "16M"}}};
const TRow kPNG[] = {
    {&F::PNGColors, 100, 8, 80, "C&olors:", VLMSG_COLORS, ":", 8, 110, {"B/W", "256", "16M"}},
    {&F::PNGBackground, 300, 8, 40, "&Background:", VLMSG_BACKGROUND, ":", 200}};
// The filter's index is cast to its enum. The compression index is itself the stored number:
// "None" is 0 and "Max" is 9.
const TRow kPNGAdvanced[] = {
    {&F::PNGFilter, 100, 18, 80, "&Filter", VLMSG_FILTER, ":", 8, 110, {"None", "Sub", "Paeth"}},
    {&F::PNGInterlaced, 200, 18, 130, "I&nterlaced:", VLMSG_INTERLACED, ""},
    {&F::PNGCompression, 100, 46, 80, "Co&mpression", VLMSG_COMPRESSION, ":", 8, 110,
     {"None", "1", "2", "3", "4", "5", "6", "7", "8", "Max"}}};
const TRow kTGA[] = {
    {&F::TGAColors, 100, 8, 80, "C&olors:", VLMSG_COLORS, ":", 8, 110, {"B/W", "256", "16M"}},
    {&F::TGABackground,  300, 8,  40,  "&Background:",  VLMSG_BACKGROUND, ":", 200},
    {&F::TGACompressed,  8,   36, 130, "Compression:",  VLMSG_COMPRESSION},
    {&F::TGAName,        100, 62, 200, "&Name:",        VLMSG_NAME},
    {&F::TGADescription, 100, 88, 200, "&Description:", VLMSG_DESCRIPTION}};
// The rate is edited in thousandths: 125 here is a J2000_Rate of 0.125.
const TRow kJ2000Rate[] = {
    {&F::J2000Rate, 90, 8, 50, "&Rate:", VLMSG_RATE}};
const TRow kJ2000Photometric[] = {
    {&F::J2000Photometric, 90, 42, 100, "P&hotometric:", VLMSG_PHOTOMETRIC, ":", 8, 110,
     {"GrayScale", "RGB", "YCbCr"}}};
// clang-format on

}  // namespace

// Makes the controls in their starting state only. The record, the options and the choice of pages
// are read later, in Activate, so the caller can set them between construction and the first
// showing.
TfIOPreviews::TfIOPreviews(TComponent* AOwner) : TForm(AOwner), FLabels(std::make_unique<TPageLabels>()) {
    SetBorderStyle(bsDialog);
    SetBorderIcons(TBorderIcons{biSystemMenu});
    SetCaption("Parameters preview");
    SetFontHeight(-11);
    SetClientSize(527, 425);
    plat::CenterForm(*this, nullptr);

    // This builder has no word table, so SetLanguage has to set the captions of these controls one
    // by one.
    TFormBuilder B(this);
    FSourceLabel = B.Label(this, 6, 1, 150, "Source:");
    FResultLabel = B.Label(this, 227, 1, 150, "Result:");
    // Both views report to the same progress bar, because a preview may save from one and load
    // into the other.
    auto makeView = [this](int32_t X) {
        auto* v = new TVelbrinView(this);
        v->SetParent(this);
        v->SetBounds(X, 17, 191, 135);
        v->SetBackGround(clWhite);
        v->SetEnableAlphaChannel(true);
        v->SetOnProgress([this](TObject*, int32_t Percent) { ShowProgress(Percent); });
        return v;
    };
    FSource = makeView(6);
    FSource->SetMouseInteract(TVLMouseInteract{miZoom, miScroll});
    // The result view takes no mouse input of its own; it follows the zoom and position of the
    // source, so both show the same part of the picture.
    FSource->OnViewChange = [this](TObject*, int32_t) { SyncResultView(); };
    FResult = makeView(227);
    FResult->SetMouseInteract(TVLMouseInteract{});
    FProgress = new TPreviewProgressBar(this);
    FProgress->SetParent(this);
    FProgress->SetBounds(6, 156, 412, 10);

    OkButton = B.Button(this, 436, 17, 84, "OK", mrOk);
    OkButton->SetDefault(true);
    // The click stores the active page and the modal result closes the dialog. Cancel has no
    // handler: it leaves the record as it is, including what Apply stored earlier.
    OkButton->OnClick = [this](TObject*) { WriteBack(); };
    CancelButton = B.Button(this, 436, 47, 84, "Cancel", mrCancel);
    PreviewButton = B.Button(this, 436, 77, 84, "&Preview");
    PreviewButton->OnClick = [this](TObject*) { applyAct(); };
    ApplyButton = B.Button(this, 436, 107, 84, "&Apply");
    // Stores the page while the dialog stays open. The button is then disabled until a handler
    // records another edit.
    ApplyButton->OnClick = [this](TObject*) {
        WriteBack();
        ApplyButton->SetEnabled(false);
    };
    ApplyButton->SetEnabled(false);
    LockPreviewBox = B.Check(this, 8, 396, 200, "Lock Preview");
    SetControlHint(*LockPreviewBox, "Automatically updates your preview with the changes you have selected");
    // Ticking the box brings the preview up to date at once. From then on the handlers refresh it,
    // so the manual button is disabled.
    LockPreviewBox->OnClick = [this](TObject*) {
        if (LockPreviewBox->Checked()) applyAct();
        PreviewButton->SetEnabled(!LockPreviewBox->Checked());
    };

    FPages = new TPageControl(this);
    FPages->SetParent(this);
    FPages->SetBounds(8, 172, 417, 217);
    // The dialog's one page control: Ctrl+Tab and Ctrl+Page Down turn its pages wherever the
    // focus is, from the moment the dialog opens.
    FPages->SetWindowKeys(true);
    FPages->OnChange = [this](TObject*) { PageChanged(); };
    BuildPages();
}

// Defined here, where TPageLabels is a complete type, as its deletion needs.
TfIOPreviews::~TfIOPreviews() = default;

// Makes the sheets first, then the size lines, then each format's rows. Rows gives controls a
// general handler, so the handlers for controls that depend on one another are assigned after it
// and replace that one.
void TfIOPreviews::BuildPages() {
    // In the order of the page numbers: the same index picks the caption, the sheet and the size
    // labels.
    static constexpr std::array<const char*, IOPreviewsPageCount> captions{"JPEG", "TIFF", "GIF", "BMP",
                                                                           "PCX",  "PNG",  "TGA", "JPEG2000"};
    TPageLabels& L = *FLabels;
    TFormBuilder B(this, &L.Words);
    // Filled by Rows with the label of each control it makes. Activate needs it to hide a label
    // along with its control, and the GIF page to disable one.
    B.LabelOf = &L.CaptionOf;
    for (int32_t p = 0; p < IOPreviewsPageCount; ++p) {
        auto* sheet = new TTabSheet(this);
        sheet->SetPageControl(FPages);
        sheet->SetCaption(captions[static_cast<size_t>(p)]);
        FSheets[static_cast<size_t>(p)] = sheet;
    }
    // The value labels get no word, so relabelling leaves them alone. They show "---" until
    // ApplyParameters sets the original size and applyAct the compressed one.
    for (int32_t p = 0; p < IOPreviewsPageCount; ++p) {
        TWinControl* sheet = FSheets[static_cast<size_t>(p)];
        TPageLabels::TSizes& s = L.Sizes[static_cast<size_t>(p)];
        s.Original = B.Word(B.Label(sheet, 8, 152, 125, "Original size:"), VLMSG_ORIGINALSIZE, ":");
        s.OriginalValue = B.Label(sheet, 135, 152, 150, "---");
        s.Compressed = B.Word(B.Label(sheet, 8, 168, 125, "Compressed size:"), VLMSG_COMPRESSEDSIZE, ":");
        s.CompressedValue = B.Label(sheet, 135, 168, 150, "---");
    }
    // Makes a handler bound to one page number. Page is captured by value, as the handler outlives
    // this call.
    auto changed = [this](TIOPreviewsPage Page) { return [this, Page](TObject*) { Changed(Page); }; };
    auto advanced = [&B](TWinControl* Sheet, int32_t Y, int32_t Height) {
        return B.Framed(B.Group(Sheet, 6, Y, 398, Height, " Advanced "), VLMSG_ADVANCED);
    };

    TWinControl* jpeg = FSheets[ipJPEG];
    B.Rows<F>(*this, jpeg, kJPEGQuality, changed(ipJPEG));
    JPEGQuality->SetNumberRange(0, 100);
    JPEGQualityBar = B.Bar(jpeg, 140, 6, 250, 0, 100, 5);
    // Set before the advanced rows are made, because those rows copy this handler. A change to one
    // of them is then stored by JPEGBarChanged, which reads the whole page.
    JPEGQualityBar->OnChange = [this](TObject*) { JPEGBarChanged(); };
    B.Rows<F>(*this, advanced(jpeg, 40, 105), kJPEGAdvanced, JPEGQualityBar->OnChange);
    // Smoothing is typed like the quality, so it goes through Changed, which compares the numbers
    // before handing on to the bar's handler.
    JPEGSmoothing->OnChange = changed(ipJPEG);

    TWinControl* tiff = FSheets[ipTIFF];
    B.Rows<F>(*this, tiff, kTIFF, changed(ipTIFF));
    TGroupBox* scanned = B.Group(tiff, 6, 60, 398, 88, " Scanned document info ");
    B.Rows<F>(*this, B.Framed(scanned, VLMSG_SCANNDEDDOCUMENTINFO), kTIFFScanned, changed(ipTIFF));
    // Photometric and colours constrain each other: a choice in one box corrects the other before
    // Changed stores both. The FUpdating test keeps the correction from running while the page is
    // being filled.
    TIFFPhotometric->OnChange = [this](TObject*) {
        if (!FUpdating) return;
        TIFFColors->SetItemIndex(TIFFColorForPhotometric(TIFFPhotometric->ItemIndex(), TIFFColors->ItemIndex()));
        Changed(ipTIFF);
    };
    TIFFColors->OnChange = [this](TObject*) {
        if (!FUpdating) return;
        // Tested at the time of the change, not while building, because Activate sets FSimpleTIFF
        // after the pages exist.
        if (FSimpleTIFF) {
            SimpleTIFFChanged(false);
            return;
        }
        TIFFPhotometric->SetItemIndex(TIFFPhotometricForColor(TIFFColors->ItemIndex(), TIFFPhotometric->ItemIndex()));
        Changed(ipTIFF);
    };
    TIFFCompression->OnChange = [this](TObject*) {
        if (FSimpleTIFF)
            SimpleTIFFChanged(true);
        else
            Changed(ipTIFF);
    };

    TWinControl* gif = FSheets[ipGIF];
    B.Rows<F>(*this, gif, kGIF, changed(ipGIF));
    TGroupBox* gifAdvanced = advanced(gif, 86, 62);
    B.Rows<F>(*this, gifAdvanced, kGIFAdvanced, changed(ipGIF));
    B.Label(gifAdvanced, 165, 40, 110, "1/100 s");
    // The label is looked up once and captured; at() needs the GIF rows to have registered it
    // already. The transparent colour and its label are enabled only while the box is ticked.
    GIFTransparent->OnClick = [this, transpLabel = L.CaptionOf.at(GIFTranspColor)](TObject*) {
        transpLabel->SetEnabled(GIFTransparent->Checked());
        GIFTranspColor->SetEnabled(GIFTransparent->Checked());
        Changed(ipGIF);
    };

    B.Rows<F>(*this, FSheets[ipBMP], kBMP, changed(ipBMP));
    B.Rows<F>(*this, FSheets[ipPCX], kPCX, changed(ipPCX));
    B.Rows<F>(*this, FSheets[ipPNG], kPNG, changed(ipPNG));
    B.Rows<F>(*this, advanced(FSheets[ipPNG], 40, 80), kPNGAdvanced, changed(ipPNG));
    B.Rows<F>(*this, FSheets[ipTGA], kTGA, changed(ipTGA));

    TWinControl* j2k = FSheets[ipJ2000];
    B.Rows<F>(*this, j2k, kJ2000Rate, changed(ipJ2000));
    J2000Rate->SetNumberRange(0, 1000);
    J2000RateBar = B.Bar(j2k, 150, 6, 250, 0, 1000, 20);
    // As on the JPEG page, the bar's handler must exist before the photometric row copies it.
    J2000RateBar->OnChange = [this](TObject*) { J2000BarChanged(); };
    B.Rows<F>(*this, j2k, kJ2000Photometric, J2000RateBar->OnChange);

    // Rows gives swatches no click handler. The pointer is captured by value, so each handler
    // knows its own panel.
    for (TPanel* swatch : {GIFTranspColor, GIFBackground, PNGBackground, TGABackground})
        swatch->OnClick = [this, swatch](TObject*) { ColorPanelClick(swatch); };
}

// --- pages ----------------------------------------------------------------------------------------

TIOPreviewsPage TfIOPreviews::ActivePage() const {
    // Gives ipNone when no sheet is active, for instance when every page is hidden; callers have
    // to allow for that.
    TTabSheet* active = FPages->ActivePage();
    for (int32_t p = 0; p < IOPreviewsPageCount; ++p)
        if (FSheets[static_cast<size_t>(p)] == active) return static_cast<TIOPreviewsPage>(p);
    return ipNone;
}

void TfIOPreviews::SetActivePage(TIOPreviewsPage Page) {
    if (Page == ipNone || !PageVisible(Page)) return;
    // Keeps handlers fired by the switch from storing values. PageChanged then refills the page
    // and sets the flag again; the early return above leaves it untouched.
    FUpdating = false;
    FPages->SetActivePage(FSheets[Page]);
    PageChanged();
}

bool TfIOPreviews::PageVisible(TIOPreviewsPage Page) const {
    // A hidden page is a sheet detached from the page control, which is how Activate hides it.
    return Page != ipNone && FSheets[Page]->PageControl() == FPages;
}

std::string TfIOPreviews::CompressedSizeText(TIOPreviewsPage Page) const {
    // Page must be a real page: at() throws std::out_of_range for an index outside the table.
    return FLabels->Sizes.at(Page).CompressedValue->Caption();
}

std::string TfIOPreviews::OriginalSizeText(TIOPreviewsPage Page) const {
    return FLabels->Sizes.at(Page).OriginalValue->Caption();
}

bool TfIOPreviews::SetPreviewParams(TPreviewParams Pages) {
    PreviewPages = Pages;
    // The file type comes from EditedParams, so that must be set before this call; without a
    // record 0 is passed.
    return PreviewPagesFor(Pages, EditedParams ? EditedParams->FileType : 0, PreviewPages);
}

void TfIOPreviews::SetLanguage(TMsgLanguage Language) {
    SetCaption(vlmsg(VLMSG_PARAMETERSPREVIEW, Language));
    FSourceLabel->SetCaption(vlmsg(VLMSG_SOURCE, Language) + ":");
    FResultLabel->SetCaption(vlmsg(VLMSG_RESULT, Language) + ":");
    CancelButton->SetCaption(vlmsg(VLMSG_CANCEL, Language));
    OkButton->SetCaption(vlmsg(VLMSG_OK, Language));
    PreviewButton->SetCaption(vlmsg(VLMSG_PREVIEW, Language));
    ApplyButton->SetCaption(vlmsg(VLMSG_APPLY, Language));
    LockPreviewBox->SetCaption(vlmsg(VLMSG_LOCKPREVIEW, Language));
    // The captions above belong to controls without a word entry; this call covers those on the
    // pages.
    FLabels->Words.Relabel(Language);
    // Kept for the palette dialog that ColorPanelClick opens, so that its Cancel button follows
    // the language too.
    CancelCaption = "&" + vlmsg(VLMSG_CANCEL, Language);
}

void TfIOPreviews::SetVisible(bool Value) {
    TForm::SetVisible(Value);
    // The first showing sets the dialog up; coming back from a child dialog keeps the edits.
    if (Value && !FActivated) Activate();
}

// Sets the dialog up in a fixed order: pages, simplified layout, compression items, active page,
// values, first preview. The values come after the lists because an item can be selected only once
// it exists.
void TfIOPreviews::Activate() {
    // The setup below changes many controls, and their handlers must not take that for edits.
    FUpdating = false;
    LockPreviewBox->SetChecked(LockPreview);
    PreviewButton->SetEnabled(!LockPreview);
    const PVLFileFormatInfo info = EditedParams ? VLFileFormatGetInfo(EditedParams->FileType) : nullptr;
    // The page that belongs to the record's format. When several visible pages match, the last one
    // wins; when none does, the active page is not changed here.
    TIOPreviewsPage active = ipNone;
    for (int32_t p = 0; p < IOPreviewsPageCount; ++p) {
        const auto page = static_cast<TIOPreviewsPage>(p);
        const bool visible = PreviewPages.Contains(ppALL) || PreviewPages.Contains(PageBit(page));
        // Every sheet is detached first and the wanted ones attached again in the second loop,
        // which puts the tabs in page order whatever was shown before.
        FSheets[page]->SetPageControl(nullptr);
        if (visible && info && info->DialogPage.Contains(PageBit(page))) active = page;
    }
    for (int32_t p = 0; p < IOPreviewsPageCount; ++p) {
        const auto page = static_cast<TIOPreviewsPage>(p);
        if (PreviewPages.Contains(ppALL) || PreviewPages.Contains(PageBit(page))) FSheets[page]->SetPageControl(FPages);
    }
    if (Simplified) {
        // The simplified pages keep the main choices: quality, compression and colours.
        for (TControl* c : std::initializer_list<TControl*>{
                 JPEGDCTMethod->Parent(), TIFFImageIndex, TIFFPhotometric, TIFFName->Parent(), GIFImageIndex,
                 GIFTransparent, GIFInterlaced, GIFTranspColor, GIFBackground, GIFXPos->Parent(), PNGBackground,
                 PNGFilter->Parent(), TGABackground, TGAName, TGADescription, J2000Photometric, TIFFImageIndexUpDown,
                 GIFImageIndexUpDown}) {
            // For controls inside a group box the list names the parent, so the whole group goes.
            // A control named by a label in CaptionOf takes that label with it.
            c->SetVisible(false);
            if (const auto it = FLabels->CaptionOf.find(c); it != FLabels->CaptionOf.end())
                it->second->SetVisible(false);
        }
        // The size lines move up into the space the hidden controls leave, keeping their distance
        // of 16 pixels.
        for (auto& s : FLabels->Sizes) {
            s.Original->SetTop(61);
            s.OriginalValue->SetTop(61);
            s.Compressed->SetTop(77);
            s.CompressedValue->SetTop(77);
        }
        // The position follows the screen's resolution: 96 pixels per inch give 301.99...,
        // truncated to 301.
        LockPreviewBox->SetTop(VLTruncInt32(Screen().PixelsPerInch() * 3.1458333));
        // This shorter list numbers the colours differently from the full one: true colour is now
        // item 3, not 4. From here on the index must go through the TIFFSimpleColor functions,
        // which FSimpleTIFF selects.
        TIFFColors->ClearItems();
        for (const char* item : {"2", "16", "256", "16777216"}) TIFFColors->AddItem(item);
        // Photometric is gone: the colours take its place, under the compression.
        TIFFColors->SetLeft(TIFFCompression->Left());
        // The caption moves along with the box, to the left edge of the compression caption.
        if (const auto it = FLabels->CaptionOf.find(TIFFColors); it != FLabels->CaptionOf.end())
            if (const auto under = FLabels->CaptionOf.find(TIFFCompression); under != FLabels->CaptionOf.end())
                it->second->SetLeft(under->second->Left());
        FSimpleTIFF = true;
    }
    // CompToCombo and ComboToComp must be given the same HasTIFFLZW() value as this list, or an
    // index would mean another compression.
    TIFFCompression->ClearItems();
    for (const std::string& item : TIFFCompressionItems(HasTIFFLZW())) TIFFCompression->AddItem(item);
    FSource->SetChessboardStyle(12, bsSolid);
    FResult->SetChessboardStyle(12, bsSolid);
    // Comes before the two calls below, because ApplyParameters fills just the active page.
    if (active != ipNone) FPages->SetActivePage(FSheets[active]);
    ResetParameters();
    ApplyParameters();
    FSource->Fit();
    // Sets FUpdating, so the handlers work from here on. FActivated is still false, which makes
    // any applyAct inside it return at once.
    PageChanged();
    FActivated = true;
    // The first preview runs even when the preview is not locked, so the dialog opens with a
    // result and a size.
    applyAct();
}

// Starts a page afresh from the record, so edits on the page being left are kept only if Apply
// stored them. Locked previews are refreshed for the new format, and Apply waits for an edit.
void TfIOPreviews::PageChanged() {
    FUpdating = true;
    ResetParameters();
    ApplyParameters();
    if (LockPreviewBox->Checked()) applyAct();
    ApplyButton->SetEnabled(false);
}

void TfIOPreviews::ResetParameters() {
    // The qualifier picks the free function; without it the name would mean this method. With no
    // record FWorking stays as it is.
    if (EditedParams) velbrin::ResetParameters(*EditedParams, FWorking);
}

void TfIOPreviews::ApplyParameters() {
    // The flag is saved and restored, not simply set to true, because Activate calls this while
    // handlers must stay quiet. While it is false, handlers fired by the setters below return at
    // once.
    const bool was = FUpdating;
    FUpdating = false;
    const TIOPreviewsWorking& w = FWorking;
    switch (ActivePage()) {
        case ipJPEG:
            JPEGQuality->SetText(std::to_string(w.Params.JPEG_Quality));
            JPEGQualityBar->SetPosition(w.Params.JPEG_Quality);
            JPEGDCTMethod->SetItemIndex(w.Params.JPEG_DCTMethod);
            JPEGSmoothing->SetText(std::to_string(w.Params.JPEG_Smooth));
            JPEGPhotometric->SetItemIndex(w.Params.JPEG_ColorSpace);
            JPEGOptimalHuffman->SetChecked(w.Params.JPEG_OptimalHuffman);
            JPEGProgressive->SetChecked(w.Params.JPEG_Progressive);
            break;
        case ipJ2000: {
            // Converts to thousandths: 0.125 shows as 125. Rounding avoids losing one when the
            // product falls just below a whole number.
            const int32_t rate = VLRoundInt32(w.Params.J2000_Rate * 1000);
            J2000Rate->SetText(std::to_string(rate));
            J2000RateBar->SetPosition(rate);
            J2000Photometric->SetItemIndex(w.Params.J2000_ColorSpace);
            break;
        }
        case ipTIFF:
            TIFFCompression->SetItemIndex(CompToCombo(w.Params.TIFF_Compression, HasTIFFLZW()));
            TIFFImageIndex->SetText(std::to_string(w.Params.TIFF_ImageIndex));
            TIFFPhotometric->SetItemIndex(w.Params.TIFF_PhotometInterpret);
            if (FSimpleTIFF) {
                // The fax codings hold two colours, so the depth is forced to 1 bit and 1 sample
                // before the colour item is chosen. w refers to FWorking, so the lines below see
                // the change.
                if (IsFaxCompression(w.Params.TIFF_Compression))
                    FWorking.Params.BitsPerSample = FWorking.Params.SamplesPerPixel = 1;
                // JPEG compression likewise forces 3 samples of 8 bits, which selects true colour.
                if (w.Params.TIFF_Compression == ioTIFF_JPEG) {
                    FWorking.Params.BitsPerSample = 8;
                    FWorking.Params.SamplesPerPixel = 3;
                }
                TIFFColors->SetItemIndex(TIFFSimpleColorItem(w.Params.SamplesPerPixel, w.Params.BitsPerSample));
            } else {
                TIFFColors->SetItemIndex(
                    TIFFColorItem(w.Params.SamplesPerPixel, w.Params.BitsPerSample, w.Params.TIFF_PhotometInterpret));
            }
            TIFFName->SetText(w.Params.TIFF_DocumentName);
            TIFFDescription->SetText(w.Params.TIFF_ImageDescription);
            TIFFPageName->SetText(w.Params.TIFF_PageName);
            // Goes through PageNumberText so that an absent number stays an empty edit.
            TIFFPageNumber->SetText(PageNumberText(w.Params.TIFF_PageNumber));
            TIFFPageCount->SetText(PageNumberText(w.Params.TIFF_PageCount));
            TIFFXPos->SetText(std::to_string(w.Params.TIFF_XPos));
            TIFFYPos->SetText(std::to_string(w.Params.TIFF_YPos));
            break;
        case ipGIF:
            // The reverse of the item rule: 8 bits select item 7, "256".
            GIFColors->SetItemIndex(w.GIFBits - 1);
            GIFImageIndex->SetText(std::to_string(w.Params.GIF_ImageIndex));
            GIFTransparent->SetChecked(w.Params.GIF_FlagTranspColor);
            GIFTranspColor->SetEnabled(w.Params.GIF_FlagTranspColor);
            GIFInterlaced->SetChecked(w.Params.GIF_Interlaced);
            GIFTranspColor->SetColor(TRGB2TColor(w.Params.GIF_TranspColor));
            GIFBackground->SetColor(TRGB2TColor(w.Params.GIF_Background));
            GIFXPos->SetText(std::to_string(w.Params.GIF_XPos));
            GIFYPos->SetText(std::to_string(w.Params.GIF_YPos));
            GIFDelay->SetText(std::to_string(w.Params.GIF_DelayTime));
            break;
        case ipBMP:
            // The box has two items, so any compression other than uncompressed shows as RLE.
            BMPCompression->SetItemIndex(w.Params.BMP_Compression != ioBMP_UNCOMPRESSED ? 1 : 0);
            BMPColors->SetItemIndex(w.BMPColors);
            break;
        case ipPCX:
            PCXCompression->SetItemIndex(w.Params.PCX_Compression != ioPCX_UNCOMPRESSED ? 1 : 0);
            PCXColors->SetItemIndex(w.PCXColors);
            break;
        case ipPNG:
            PNGColors->SetItemIndex(w.PNGColors);
            PNGBackground->SetColor(TRGB2TColor(w.Params.PNG_Background));
            PNGFilter->SetItemIndex(w.Params.PNG_Filter);
            PNGInterlaced->SetChecked(w.Params.PNG_Interlaced);
            PNGCompression->SetItemIndex(w.Params.PNG_Compression);
            break;
        case ipTGA:
            TGAColors->SetItemIndex(w.TGAColors);
            TGABackground->SetColor(TRGB2TColor(w.Params.TGA_Background));
            TGACompressed->SetChecked(w.Params.TGA_Compressed);
            TGAName->SetText(w.Params.TGA_ImageName);
            TGADescription->SetText(w.Params.TGA_Descriptor);
            break;
        case ipNone: break;
    }
    TVLBitmap* source = FSource->GetVLBitmap();
    if (ActivePage() != ipNone) {
        // Row length times height, in 64 bits so that a large picture does not overflow: rows of
        // 1920 bytes and a height of 480 give 921600. No picture, or an empty one, counts as 0.
        const int64_t bytes = source && !source->IsEmpty() ? int64_t(source->GetRowLen()) * source->GetHeight() : 0;
        FLabels->Sizes.at(ActivePage()).OriginalValue->SetCaption(SizeText(bytes));
    }
    FUpdating = was;
}

// --- change handlers ------------------------------------------------------------------------------

void TfIOPreviews::Changed(TIOPreviewsPage Page) {
    // Ignores events that come from the dialog setting its own controls.
    if (!FUpdating) return;
    TIOPreviewsWorking& w = FWorking;
    bool differs = false;
    // Stores a value and notes whether it changed. Fields that go through take can start a new
    // preview; those assigned plainly below are stored without starting one.
    auto take = [&differs](auto& Field, auto Value) {
        if (Field != Value) {
            Field = Value;
            differs = true;
        }
    };
    switch (Page) {
        case ipJPEG: {
            const int32_t quality = IntOf(JPEGQuality, 50), smooth = IntOf(JPEGSmoothing, 0);
            if (quality != w.Params.JPEG_Quality || smooth != w.Params.JPEG_Smooth) {
                // The edit drives the bar, and the bar's handler writes back the number, so the
                // two stay equal. Quality text that is not a number counts as 50.
                JPEGQualityBar->SetPosition(quality);  // its handler stores the page
                // Called directly as well, for when only smoothing changed and the bar did not
                // move. If the bar's event has already stored the page, this finds no difference
                // and returns.
                JPEGBarChanged();
            }
            return;
        }
        case ipJ2000: {
            // The edit holds thousandths: 125 gives 0.125, and text that is not a number gives
            // 1.0.
            const double rate = IntOf(J2000Rate, 1000) / 1000.0;
            if (rate != w.Params.J2000_Rate) {
                J2000RateBar->SetPosition(VLTruncInt32(rate * 1000));
                J2000BarChanged();
            }
            return;
        }
        case ipTIFF: {
            // Has to come before the colours, as the depth below depends on the photometric just
            // stored.
            take(w.Params.TIFF_Compression, ComboToComp(TIFFCompression->ItemIndex(), HasTIFFLZW()));
            take(w.Params.TIFF_PhotometInterpret,
                 static_cast<TIOTIFFPhotometInterpret>(std::max(0, TIFFPhotometric->ItemIndex())));
            // With no colour item selected the depth in FWorking is kept.
            if (TIFFColors->ItemIndex() >= 0) {
                // CMYK needs four samples of 8 bits, whatever the colour box says.
                const TBitsSamples bs = w.Params.TIFF_PhotometInterpret == ioTIFF_CMYK
                                            ? TBitsSamples{8, 4}
                                            : ColorChoiceBits(ipTIFF, TIFFColors->ItemIndex());
                take(w.Params.SamplesPerPixel, bs.Samples);
                take(w.Params.BitsPerSample, bs.Bits);
            }
            w.Params.TIFF_ImageIndex = IntOf(TIFFImageIndex, 0);
            w.Params.TIFF_XPos = IntOf(TIFFXPos, 0);
            w.Params.TIFF_YPos = IntOf(TIFFYPos, 0);
            w.Params.TIFF_DocumentName = TIFFName->Text();
            w.Params.TIFF_ImageDescription = TIFFDescription->Text();
            w.Params.TIFF_PageName = TIFFPageName->Text();
            w.Params.TIFF_PageNumber = PageNumberOf(TIFFPageNumber);
            w.Params.TIFF_PageCount = PageNumberOf(TIFFPageCount);
            break;
        }
        case ipGIF:
            // ItemIndex is -1 with no selection; max() turns that into item 0, so GIFBits is at
            // least 1. The other boxes are guarded the same way before their index is stored or
            // cast.
            take(w.GIFBits, std::max(0, GIFColors->ItemIndex()) + 1);
            take(w.Params.GIF_Interlaced, GIFInterlaced->Checked());
            w.Params.GIF_FlagTranspColor = GIFTransparent->Checked();
            w.Params.GIF_ImageIndex = IntOf(GIFImageIndex, 0);
            w.Params.GIF_XPos = IntOf(GIFXPos, 0);
            w.Params.GIF_YPos = IntOf(GIFYPos, 0);
            w.Params.GIF_DelayTime = IntOf(GIFDelay, 0);
            break;
        case ipBMP:
            take(w.BMPColors, std::max(0, BMPColors->ItemIndex()));
            take(w.Params.BMP_Compression, BMPCompression->ItemIndex() > 0 ? ioBMP_RLE : ioBMP_UNCOMPRESSED);
            break;
        case ipPCX:
            take(w.PCXColors, std::max(0, PCXColors->ItemIndex()));
            take(w.Params.PCX_Compression, PCXCompression->ItemIndex() > 0 ? ioPCX_RLE : ioPCX_UNCOMPRESSED);
            break;
        case ipPNG:
            take(w.PNGColors, std::max(0, PNGColors->ItemIndex()));
            take(w.Params.PNG_Interlaced, PNGInterlaced->Checked());
            take(w.Params.PNG_Filter, static_cast<TIOPNGFilter>(std::max(0, PNGFilter->ItemIndex())));
            take(w.Params.PNG_Compression, std::max(0, PNGCompression->ItemIndex()));
            break;
        case ipTGA:
            take(w.TGAColors, std::max(0, TGAColors->ItemIndex()));
            take(w.Params.TGA_Compressed, TGACompressed->Checked());
            w.Params.TGA_ImageName = TGAName->Text();
            w.Params.TGA_Descriptor = TGADescription->Text();
            break;
        case ipNone: return;
    }
    // A preview encodes the whole picture, so it runs only when a value really changed. Apply is
    // enabled in either case, since names and positions are stored without setting differs.
    if (differs && LockPreviewBox->Checked()) applyAct();
    ApplyButton->SetEnabled(true);
}

// The simplified TIFF page couples compression and colours: a fax coding takes two colours, JPEG
// true colour, and a colour choice the compression cannot code returns it to UNCOMPRESSED.
void TfIOPreviews::SimpleTIFFChanged(bool CompressionChanged) {
    if (!FUpdating) return;
    TIOPreviewsWorking& w = FWorking;
    const bool lzw = HasTIFFLZW();
    TIOTIFFCompression comp = ComboToComp(TIFFCompression->ItemIndex(), lzw);
    int32_t color = TIFFColors->ItemIndex();
    TIOTIFFPhotometInterpret photometric = w.Params.TIFF_PhotometInterpret;
    // Bits come first, then samples, as in {8, 3} for true colour below.
    TBitsSamples bs{w.Params.BitsPerSample, w.Params.SamplesPerPixel};
    if (CompressionChanged) {
        // A fax coding moves the colours to item 0, "2", with 1 bit and 1 sample.
        if (IsFaxCompression(comp)) {
            color = 0;
            bs = {1, 1};
            photometric = ioTIFF_BLACKISZERO;
        } else if (comp == ioTIFF_JPEG) {
            // Item 3 is "16777216" in the simplified list. Compressions that are neither fax nor
            // JPEG leave the colours as they are.
            color = 3;
            bs = {8, 3};
            photometric = ioTIFF_YCBCR;
        }
    } else if (color >= 0) {
        // Here the colour choice wins and the compression gives way: fax with "256" becomes
        // uncompressed, and so does JPEG with "2" or "16". JPEG with "256" stays.
        bs = TIFFSimpleColorBits(color);
        if (bs.Bits > 1 && IsFaxCompression(comp)) comp = ioTIFF_UNCOMPRESSED;
        if (comp == ioTIFF_JPEG && (color == 0 || color == 1)) comp = ioTIFF_UNCOMPRESSED;
    }
    // Selecting items can fire the handlers that call this method. The flag stops that, and
    // setting it to true afterwards is right because the test at the top let only true through.
    FUpdating = false;
    TIFFColors->SetItemIndex(color);
    TIFFCompression->SetItemIndex(CompToCombo(comp, lzw));
    FUpdating = true;
    // Compared before the fields are overwritten below; afterwards there would be no difference
    // left to see.
    const bool differs = comp != w.Params.TIFF_Compression || photometric != w.Params.TIFF_PhotometInterpret ||
                         bs.Bits != w.Params.BitsPerSample || bs.Samples != w.Params.SamplesPerPixel;
    w.Params.TIFF_Compression = comp;
    w.Params.TIFF_PhotometInterpret = photometric;
    w.Params.BitsPerSample = bs.Bits;
    w.Params.SamplesPerPixel = bs.Samples;
    if (differs && LockPreviewBox->Checked()) applyAct();
    ApplyButton->SetEnabled(true);
}

void TfIOPreviews::JPEGBarChanged() {
    if (!FUpdating) return;
    TIOPreviewsWorking& w = FWorking;
    // The quality is read from the bar, not the edit, so Changed has to move the bar before it
    // calls this.
    const int32_t quality = JPEGQualityBar->Position();
    const auto cs = static_cast<TIOJPEGColorspace>(std::max(0, JPEGPhotometric->ItemIndex()));
    const auto dct = static_cast<TIOJPEGDctMethod>(std::max(0, JPEGDCTMethod->ItemIndex()));
    const int32_t smooth = IntOf(JPEGSmoothing, 0);
    // Returning when nothing changed ends the exchange between edit and bar, and saves an encoding
    // for a repeated event.
    if (quality == w.Params.JPEG_Quality && cs == w.Params.JPEG_ColorSpace && dct == w.Params.JPEG_DCTMethod &&
        JPEGOptimalHuffman->Checked() == w.Params.JPEG_OptimalHuffman && smooth == w.Params.JPEG_Smooth &&
        JPEGProgressive->Checked() == w.Params.JPEG_Progressive)
        return;
    w.Params.JPEG_Quality = quality;
    w.Params.JPEG_ColorSpace = cs;
    w.Params.JPEG_DCTMethod = dct;
    w.Params.JPEG_OptimalHuffman = JPEGOptimalHuffman->Checked();
    w.Params.JPEG_Smooth = smooth;
    w.Params.JPEG_Progressive = JPEGProgressive->Checked();
    FUpdating = false;
    // The text is rewritten only when its number differs, so an edit that already holds the right
    // value is not disturbed while being typed in. The default of -1 makes text that is no number
    // count as different.
    if (IntOf(JPEGQuality, -1) != quality) JPEGQuality->SetText(std::to_string(quality));
    FUpdating = true;
    if (LockPreviewBox->Checked()) applyAct();
    ApplyButton->SetEnabled(true);
}

void TfIOPreviews::J2000BarChanged() {
    if (!FUpdating) return;
    TIOPreviewsWorking& w = FWorking;
    const int32_t position = J2000RateBar->Position();
    const auto cs = static_cast<TIOJ2000ColorSpace>(std::max(0, J2000Photometric->ItemIndex()));
    // Compared in rounded thousandths, the unit of the bar, because the stored rate is a
    // floating-point number and need not match exactly.
    if (position == VLRoundInt32(w.Params.J2000_Rate * 1000) && cs == w.Params.J2000_ColorSpace) return;
    w.Params.J2000_Rate = position / 1000.0;
    w.Params.J2000_ColorSpace = cs;
    // Rewriting the edit would otherwise call Changed, which would call this method again.
    FUpdating = false;
    const std::string text = std::to_string(VLRoundInt32(w.Params.J2000_Rate * 1000));
    if (J2000Rate->Text() != text) J2000Rate->SetText(text);
    FUpdating = true;
    if (LockPreviewBox->Checked()) applyAct();
    ApplyButton->SetEnabled(true);
}

void TfIOPreviews::ColorPanelClick(TPanel* Panel) {
    // A disabled panel is ignored: the transparent colour cannot be chosen while transparency is
    // off.
    if (!FUpdating || !Panel->Enabled()) return;
    TIOParamsVals& result = FResult->GetVelbrinIO()->Params();
    const bool gif = Panel == GIFTranspColor || Panel == GIFBackground;
    // GIF colours are picked from the palette of the result. If no preview has made one yet, one
    // is run now.
    if (gif && result.ColorMap.empty()) applyAct();
    // The number of colours the format allows: 4 bits in GIF give 16. For PNG and TGA it follows
    // the depth of the result, limited to 256.
    const int32_t entries =
        gif ? 1 << std::clamp(FWorking.GIFBits, 1, 8)
            : static_cast<int32_t>(std::min<int64_t>(_GetNumCol(result.BitsPerSample, result.SamplesPerPixel), 256));
    // Limited to what the map holds, so the palette dialog does not read past its end.
    const int32_t count = std::min(entries, static_cast<int32_t>(result.ColorMap.size()));
    // With a palette the colour is one of its entries. Without one, PNG and TGA offer the general
    // colour dialog, while a GIF panel keeps its colour.
    if (count > 0) {
        TVelbrinPaletteDialog dialog(this);
        dialog.SetPalette(result.ColorMap.data(), count);
        dialog.CancelButton()->SetCaption(CancelCaption);
        if (dialog.Execute()) Panel->SetColor(dialog.SelectedColor);
    } else if (!gif) {
        TColor colour = Panel->Color();
        if (Dialogs().ChooseColor(colour)) Panel->SetColor(colour);
    }
    // Read back from the panel, so a cancelled dialog stores the colour that was there before.
    const TRGB colour = PanelColor(Panel);
    if (Panel == GIFTranspColor) FWorking.Params.GIF_TranspColor = colour;
    if (Panel == GIFBackground) FWorking.Params.GIF_Background = colour;
    if (Panel == PNGBackground) FWorking.Params.PNG_Background = colour;
    if (Panel == TGABackground) FWorking.Params.TGA_Background = colour;
    ApplyButton->SetEnabled(true);
}

void TfIOPreviews::WriteBack() {
    // Writes the options of the active page. Without a record there is nowhere to store them and
    // the call does nothing.
    if (EditedParams) WriteParameters(ActivePage(), FWorking, *EditedParams);
}

// --- the preview ----------------------------------------------------------------------------------

void TfIOPreviews::ShowProgress(int32_t Percent) {
    // Scales an operation to its share of the bar. JPEG saves and then loads, so there are 2
    // phases: 60 percent of the load shows as 60 / 2 + 50 = 80.
    FProgress->SetPosition(Percent / FProgressPhases + FProgressOffset);
}

void TfIOPreviews::SetCompressedSize(TIOPreviewsPage Page, int64_t Size) {
    FLabels->Sizes.at(Page).CompressedValue->SetCaption(SizeText(Size));
}

void TfIOPreviews::CopySourceToResult() {
    // A picture the result view cannot take is not fatal: the title says so and the options can
    // still be edited.
    try {
        FResult->Assign(FSource->AsControl());
    } catch (const std::exception&) {
        SetCaption("Result can not be shown but parameters may be entered");
    }
    // Copied even when the picture was not, because the colour reduction and ColorPanelClick work
    // on the result's parameters.
    FResult->GetVelbrinIO()->Params().Assign(FSource->GetVelbrinIO()->Params());
}

// The result as the colour reduction of the chosen depth would give it.
void TfIOPreviews::ReduceResult(int32_t Bits, int32_t Samples) {
    TIOParamsVals& params = FResult->GetVelbrinIO()->Params();
    const int64_t n = _GetNumCol(Bits, Samples);
    // Above 256 colours there is no palette. The map is emptied, or an old one would be offered
    // when a colour panel is clicked.
    if (n > 256) {
        params.ColorMap.clear();
        params.ColorMapCount = 0;
        return;
    }
    // The map gets its full size first, with black entries, and is then passed to the conversion
    // together with that count.
    params.ColorMap.assign(static_cast<size_t>(n), TRGB{0, 0, 0});
    params.ColorMapCount = static_cast<int32_t>(n);
    FResult->GetVelbrinProc()->ConvertToPalette(static_cast<int32_t>(n), params.ColorMap, DitherMethod);
}

void TfIOPreviews::applyAct() {
    // Does nothing before the setup is complete or without a picture to encode, so callers need
    // not check.
    if (!FActivated || !FSource->GetVLBitmap() || FSource->GetVLBitmap()->IsEmpty()) return;
    const TCursor cursor = Screen().Cursor();
    Screen().SetCursor(crHourGlass);
    // JPEG and JPEG2000 lose detail, so the coded bytes are kept here and decoded to show the real
    // result. The other formats need just the size, which the counting stream gives without
    // storing the data.
    TMemoryStream memory;
    TNulStream counter;
    TVelbrinIO& io = *FSource->GetVelbrinIO();
    io.SetDefaultDitherMethod(DitherMethod);
    // Back to a single phase, as an earlier JPEG preview may have left the bar's scale at two.
    FProgressOffset = 0;
    FProgressPhases = 1;
    const TIOPreviewsPage page = ActivePage();
    // The preview encodes what OK would save: the record as it stands with the page's options,
    // so that the coded size counts the record's names, numbers and metadata too.
    if (EditedParams) io.Params().Assign(*EditedParams);
    // The page's options go over the copied record and then EncoderParameters adjusts them, so
    // this order must stay: an Assign afterwards would undo both.
    WriteParameters(page, FWorking, io.Params());
    EncoderParameters(page, FWorking, io.Params());
    // A reference to the encoder's own parameters: the depth read from it further down is the one
    // in force after saving.
    TIOParamsVals& params = io.Params();
    switch (page) {
        case ipJPEG:
        case ipJ2000:
            FProgressPhases = 2;
            if (page == ipJPEG)
                io.SaveToStreamJpeg(memory);
            else
                io.SaveToStreamJ2K(memory);
            SetCompressedSize(page, memory.Size());
            // Saving leaves the position at the end of the stream; loading has to begin at the
            // start.
            memory.SetPosition(0);
            FProgressOffset = 50;
            if (page == ipJPEG)
                FResult->GetVelbrinIO()->LoadFromStreamJpeg(memory);
            else
                FResult->GetVelbrinIO()->LoadFromStreamJ2K(memory);
            break;
        case ipTIFF: {
            io.SaveToStreamTIFF(counter);
            SetCompressedSize(page, counter.Size());
            // The coded TIFF was only counted, so the result is built from a copy of the source,
            // altered to show what the chosen depth does.
            CopySourceToResult();
            const TIOTIFFPhotometInterpret ph = params.TIFF_PhotometInterpret;
            // Gray with 8 bits and 1 sample is shown through a gray conversion and has no palette.
            // Black and white at 1 bit does not match and goes on to the palette reduction.
            if ((ph == ioTIFF_WHITEISZERO || ph == ioTIFF_BLACKISZERO) && params.BitsPerSample == 8 &&
                params.SamplesPerPixel == 1) {
                FResult->GetVelbrinProc()->ConvertToGray();
                FResult->GetVelbrinIO()->Params().ColorMap.clear();
                FResult->GetVelbrinIO()->Params().ColorMapCount = 0;
            } else if (ph < ioTIFF_CMYK) {
                // Reached for photometrics below ioTIFF_CMYK in the enum. CMYK and those after it
                // keep the plain copy.
                ReduceResult(params.BitsPerSample, params.SamplesPerPixel);
            }
            break;
        }
        case ipGIF:
        case ipPNG:
        case ipTGA:
            // The three formats differ only in the call that saves them; size, copy and reduction
            // are the same for all three.
            if (page == ipGIF) io.SaveToStreamGIF(counter);
            if (page == ipPNG) io.SaveToStreamPNG(counter);
            if (page == ipTGA) io.SaveToStreamTGA(counter);
            SetCompressedSize(page, counter.Size());
            CopySourceToResult();
            ReduceResult(params.BitsPerSample, params.SamplesPerPixel);
            break;
        case ipBMP:
        case ipPCX: {
            if (page == ipBMP)
                io.SaveToStreamBMP(counter);
            else
                io.SaveToStreamPCX(counter);
            SetCompressedSize(page, counter.Size());
            CopySourceToResult();
            const int64_t n = _GetNumCol(params.BitsPerSample, params.SamplesPerPixel);
            // Above 256 colours the plain copy already shows the result.
            if (n <= 256) FResult->GetVelbrinProc()->ConvertTo(static_cast<int32_t>(n), DitherMethod);
            break;
        }
        case ipNone: break;
    }
    FProgress->SetPosition(0);
    // The result view has a new picture, so its zoom and position are taken from the source again.
    SyncResultView();
    Screen().SetCursor(cursor);
}

void TfIOPreviews::SyncResultView() {
    // Painting is held back so that the new zoom and position appear together, without a frame
    // that has only one of them.
    FResult->LockPaint();
    FResult->SetZoom(FSource->Zoom());
    FResult->SetViewXY(FSource->ViewX(), FSource->ViewY());
    FResult->UnLockPaint();
}

// --- the component's side -------------------------------------------------------------------------

// The form is held here alone (no owner component), so that it goes exactly with the dialog.
TIOPreviewsDialog::TIOPreviewsDialog(TComponent*) : FForm(std::make_unique<TfIOPreviews>(nullptr)) {}

TIOPreviewsDialog::~TIOPreviewsDialog() = default;

int32_t TIOPreviewsDialog::PixelsPerInch() { return Screen().PixelsPerInch(); }
void TIOPreviewsDialog::SetApplyButtonVisible(bool Visible) { FForm->ApplyButton->SetVisible(Visible); }
void TIOPreviewsDialog::SetPageControlHeight(int32_t Height) { FForm->PageControl()->SetHeight(Height); }
void TIOPreviewsDialog::SetHeight(int32_t Height) { FForm->SetHeight(Height); }
void TIOPreviewsDialog::SetLanguage(TMsgLanguage Language) { FForm->SetLanguage(Language); }

void TIOPreviewsDialog::SetFont(const TLogFont& Font) { FForm->SetFont(DialogFontOf(Font)); }

void TIOPreviewsDialog::SetSourceBitmap(TVLBitmap* Bitmap) {
    FForm->SourceView()->SetExternalBitmap(Bitmap);
    FForm->SourceView()->Update();
}

// Clears the result view; a later preview fills it again.
void TIOPreviewsDialog::BlankResult() { FForm->ResultView()->Blank(); }

bool TIOPreviewsDialog::SetPreviewParams(TPreviewParams Pages) {
    // Handed over first, because the form looks up the pages by the file type of this record.
    FForm->EditedParams = EditedParams;
    return FForm->SetPreviewParams(Pages);
}

// The options are copied before the form is shown, since its first showing reads them in Activate.
// The answer is true for OK alone; after false the record can still hold what Apply stored.
bool TIOPreviewsDialog::ShowModal() {
    FForm->EditedParams = EditedParams;
    FForm->LockPreview = LockPreview;
    FForm->Simplified = Simplified;
    FForm->DitherMethod = DitherMethod;
    return FForm->ShowModal() == mrOk;
}

void InstallIOPreviewsDialog() {
    // The factory makes a new dialog on each call and passes its ownership to the caller. This
    // function has to run before the factory is used.
    VLCreateIOPreviewsDialog = [](TVelbrinIO* Owner) -> std::unique_ptr<TVLIOPreviewsDialog> {
        return std::make_unique<TIOPreviewsDialog>(Owner);
    };
}

}  // namespace velbrin
