/*
 * Shows the pictures of a multi-image view as thumbnails and previews or prints them through one
 * shared page component, FPage. Activation copies the source pictures into the thumbnail view;
 * from then on a thumbnail's index is used directly as the source index. Selecting a thumbnail
 * runs ImageSelect, which has GetPage put the picture on FPage and PrintPreview show it. Printing
 * reuses FPage for each chosen picture in turn, so the selected page has to be loaded again
 * afterwards. The dialog class at the end hands its settings to the form just before showing it.
 */
#include "imaging/dialogs/mprintpreviewform.h"

#include <algorithm>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlview.h"
#include "imaging/core/vlwords.h"
#include "imaging/dialogs/dialogfont.h"
#include "imaging/metadata/vlimagingannot.h"
#include "imaging/metadata/vlioparams.h"
#include "imaging/mview/velbrinmview.h"
#include "imaging/mview/vlmtext.h"
#include "imaging/view/velbrinview.h"
#include "platform/rtl/finally.h"
#include "platform/ui/screen.h"
#include "widgets/kvsplit.h"

namespace velbrin {

using namespace plat;

TfvlPrnForm3::TfvlPrnForm3(TComponent* AOwner)
    : TVLPrintSettingsForm(AOwner), FPage(std::make_unique<TVelbrinIO>(nullptr)) {
    // The page keeps the resolution a fresh view has.
    FPage->Params().SetDpiX(gDefaultDPIX);
    FPage->Params().SetDpiY(gDefaultDPIY);
    SetBounds(0, 0, 898, 626);
    plat::CenterForm(*this, nullptr);

    Panel2 = new TPanel(this);
    Panel2->SetParent(this);
    Panel2->SetBevelOuter(bvNone);
    Panel2->SetHeight(72);
    Panel2->SetAlign(alTop);
    ComboBox2 = new TComboBox(this);
    ComboBox2->SetParent(Panel2);
    ComboBox2->SetStyle(csDropDownList);
    TBarLayout bar;
    bar.Left = 6;
    bar.Top = 8;
    bar.Height = 23;
    bar.SecondRowTop = 40;
    bar.EditGap = 6;
    bar.GroupGap = 6;
    bar.ComboWidth = 120;
    bar.ButtonGap = 12;
    bar.ButtonWidth = 48;
    bar.CloseWidth = 60;
    // The Tab key follows the bar row by row from left to right, then goes to the thumbnails.
    std::vector<TWinControl*> order = MakeSettingsBar(Panel2, bar, ComboBox2);

    Panel3 = new TPanel(this);
    Panel3->SetParent(this);
    Panel3->SetBevelOuter(bvNone);
    // Starts at 72, the height of Panel2 above it, and its width of 185 is where Splitter1 begins.
    Panel3->SetBounds(0, 72, 185, 400);
    Panel3->SetAlign(alLeft);
    VelbrinMView1 = new TVelbrinMView(this);
    VelbrinMView1->SetParent(Panel3);
    VelbrinMView1->StoreType = vltThumb;
    VelbrinMView1->SetThumbWidth(150);
    VelbrinMView1->SetThumbHeight(190);
    VelbrinMView1->SetBottomGap(5);
    VelbrinMView1->SetGridWidth(-1);
    VelbrinMView1->SetSelectionWidth(3);
    VelbrinMView1->SetSelectionColor(clGreen);
    VelbrinMView1->SetStyle(vlmsFlat);
    VelbrinMView1->SetEnableMultiSelect(true);
    VelbrinMView1->SetThumbnailsBorderWidth(1);
    VelbrinMView1->SetThumbnailsBorderColor(clGray);
    VelbrinMView1->SetAlign(alClient);
    PopupMenu1 = new TPopupMenu(this);
    // Click is taken by value and moved into the item, so the handler outlives this call; the
    // lambdas passed in capture the form itself.
    const auto item = [this](const char* Caption, TNotifyEvent Click) {
        auto* m = new TMenuItem(this);
        m->SetCaption(Caption);
        m->OnClick = std::move(Click);
        PopupMenu1->Items()->Add(m);
        return m;
    };
    ZoomInItem = item("Zoom In", [this](TObject*) { ZoomIn(); });
    ZoomOutItem = item("Zoom Out", [this](TObject*) { ZoomOut(); });
    VelbrinMView1->OnMouseUp = [this](TObject*, TMouseButton Button, TShiftState, int32_t X, int32_t Y) {
        if (Button == mbRight) {
            // The mouse position is relative to the thumbnail view, while the menu is placed in
            // screen coordinates. Returning here means a right click does not reload the page.
            const TPoint p = VelbrinMView1->ClientToScreen(TPoint{X, Y});
            PopupMenu1->Popup(p.X, p.Y);
            return;
        }
        ImageSelect();
    };
    // Moving the selection with the keys shows its page as a click does.
    VelbrinMView1->OnKeyUp = [this](TObject*, uint16_t& Key, TShiftState) {
        switch (Key) {
            case VK_LEFT:
            case VK_RIGHT:
            case VK_UP:
            case VK_DOWN:
            case VK_PRIOR:
            case VK_NEXT:
            case VK_HOME:
            case VK_END: ImageSelect(); break;
            default: break;
        }
    };

    Splitter1 = new TKvSplitter(this);
    Splitter1->SetParent(this);
    Splitter1->SetBounds(185, 72, 4, 400);
    Splitter1->SetAlign(alLeft);

    MakePageView(this, true);
    VelbrinView1->SetAlign(alClient);
    // Added after the bar's controls so that the thumbnails come last in the Tab order.
    order.push_back(VelbrinMView1);
    SetTabOrder(order);
}

TfvlPrnForm3::~TfvlPrnForm3() = default;

void TfvlPrnForm3::SetLanguage(TMsgLanguage Language) {
    const auto w = [Language](TMsgLanguageWords Word) { return vlmsg(Word, Language); };
    SetCaption(w(VLMSG_PRINT));
    SetBarLanguage(Language);
    // Clearing the items loses the selection, so the position is read first and set again once
    // both captions are back in the same order.
    const int32_t choice = ComboBox2->ItemIndex();
    ComboBox2->ClearItems();
    ComboBox2->AddItem(w(VLMSG_PRINTALL));
    ComboBox2->AddItem(w(VLMSG_PRINTSELECTED));
    ComboBox2->SetItemIndex(choice);
}

// Fills the thumbnails, then sets the starting choices with previews held back, and finally draws
// the first page once. Without a MIO or an attached view the count is 0 and the form opens empty.
void TfvlPrnForm3::FormActivate() {
    VelbrinMView1->SetFillThumbnail(false);
    VelbrinMView1->SoftShadow.Enabled = true;
    VelbrinMView1->SetGradientEndColor(RGB(128, 128, 128));
    FSource = MIO ? MIO->AttachedMView() : nullptr;
    TVelbrinMIO* copies = VelbrinMView1->GetVelbrinMIO();
    const int32_t count = FSource ? FSource->GetImageCount() : 0;
    for (int32_t i = 0; i < count; ++i) {
        // Appended even when the source yields no picture, because GetPage uses thumbnail
        // positions as source indices and a skipped entry would shift all later ones.
        const int32_t idx = VelbrinMView1->AppendImage();
        if (TVLBitmap* picture = FSource->GetTVLBitmap(i)) {
            VelbrinMView1->SetVLBitmapEx(idx, picture);
            // Pairs with the GetTVLBitmap above, and so runs only when that returned a picture.
            FSource->ReleaseBitmap(i);
        }
        if (TVLMText* caption = VelbrinMView1->GetImageTopText(idx))
            caption->SetCaption("Image " + std::to_string(i + 1));
        if (PrintAnnotations) {
            // MIO needs no test here: a count above 0 means FSource was obtained from it.
            TIOParamsVals* source = MIO->GetParams(i);
            TIOParamsVals* copy = copies->GetParams(idx);
            if (source && copy) copy->Assign(*source);
        }
    }
    // PrintPreview returns at once while this is set, so changing the controls below cannot draw
    // half-prepared settings.
    FUpdating = true;
    VelbrinMView1->DeselectNU();
    if (count > 0) VelbrinMView1->SetSelectedItem(0);
    ComboBox1->SetItemIndex(vlsFITTOPAGE);
    ShowSpecifiedSize(false);
    ComboBox2->SetItemIndex(0);
    FUpdating = false;
    // Has to precede ImageSelect, whose call to PrintPreview does nothing until the form counts as
    // activated.
    FActivated = true;
    ImageSelect();
}

// Works on a copy in FPage, so annotations drawn here do not reach the source view. With no source
// or an index out of range, the page keeps its previous picture.
void TfvlPrnForm3::GetPage(int32_t Index) {
    if (!FSource || Index < 0 || Index >= FSource->GetImageCount()) return;
    TVLBitmap& page = *FPage->GetVLBitmap();
    FSource->CopyToVLBitmap(Index, page);
    // The annotations come from the source component's parameters, not from the copies given to
    // the thumbnails.
    TIOParamsVals* params = PrintAnnotations && MIO ? MIO->GetParams(Index) : nullptr;
    if (!params) return;
    const TVLImagingAnnot& annot = params->GetImagingAnnot();
    if (annot.GetObjectsCount() == 0) return;
    // Must come before the drawing, so that coloured annotations can appear even on a picture with
    // few colours. Pages without annotations have already returned and keep their own format.
    page.ConvertToPixelFormat(vl24RGB);
    annot.DrawToBitmap(page, true);
}

// With nothing selected the page stays as it is, but the preview is still redrawn with the current
// settings.
void TfvlPrnForm3::ImageSelect() {
    if (VelbrinMView1->SelectedImage() >= 0) GetPage(VelbrinMView1->SelectedImage());
    PrintPreview(false);
}

// The result tells only whether a print job went through; a preview returns false as well.
bool TfvlPrnForm3::PrintPreview(bool Print) {
    // Besides the two activation flags, a form under 100 pixels in either direction is too small
    // to lay out a page.
    if (FUpdating || !FActivated || Width() < 100 || Height() < 100) return false;
    const TPrintPlacement p = Placement();
    // Set before the branch so that the preview and the printed pages use the same filter.
    if (MIO) FPage->PrintSubsamplingFilter = MIO->PrintSubsamplingFilter;
    if (!Print) {
        ShowPage(*FPage, p);
        return false;
    }
    std::vector<int32_t> pages;
    // Positions above 0 mean "Print Selected". The multi-selection is read in its own order, so
    // choosing pictures 3 and then 1 prints them as 3, 1.
    if (ComboBox2->ItemIndex() > 0) {
        for (int32_t n = 0; n < VelbrinMView1->GetMultiSelectedImagesCount(); ++n)
            pages.push_back(VelbrinMView1->GetMultiSelectedImages(n));
    } else {
        for (int32_t i = 0; FSource && i < FSource->GetImageCount(); ++i) pages.push_back(i);
    }
    if (pages.empty()) return false;  // nothing to print: no empty document
    // The page shown again once the pages were put on it for printing.
    bool paged = false;
    // Runs when the function is left, also by an exception, and reloads the selected thumbnail's
    // page. The flag is declared earlier, so it still exists at that point.
    plat::TFinally reselect([&] {
        if (paged) ImageSelect();
    });
    return PrintJob([&](TPrinter& Printer) {
        // Set only once the job really starts drawing; if PrintJob returns without calling this,
        // FPage is untouched and needs no reload.
        paged = true;
        for (size_t k = 0; k < pages.size(); ++k) {
            // The first picture goes on the page the job starts with, so three pictures need two
            // calls. Calling it for k = 0 as well would put a page break before the first picture.
            if (k > 0) Printer.NewPage();
            GetPage(pages[k]);
            FPage->PrintImage(Printer.Canvas(), p.MarginLeft, p.MarginTop, p.MarginRight, p.MarginBottom, p.VerticalPos,
                              p.HorizontalPos, p.Size, p.SpecWidth, p.SpecHeight, p.Gamma);
        }
    });
}

// Width and height are limited separately, so shrinking can change the proportions: from 150 x
// 190, thirteen steps of 10 give 20 x 60, and the next gives 16 x 50.
void TfvlPrnForm3::SetThumbSize(int32_t Width, int32_t Height) {
    VelbrinMView1->SetThumbWidth(std::max(Width, VLPrintThumbMinSize));
    VelbrinMView1->SetThumbHeight(std::max(Height, VLPrintThumbMinSize));
}

void TfvlPrnForm3::ZoomIn() { SetThumbSize(VelbrinMView1->ThumbWidth() + 50, VelbrinMView1->ThumbHeight() + 50); }

// The steps differ on purpose of size only: five of these undo one ZoomIn, as long as the minimum
// size is not reached.
void TfvlPrnForm3::ZoomOut() { SetThumbSize(VelbrinMView1->ThumbWidth() - 10, VelbrinMView1->ThumbHeight() - 10); }

// --- the component's side -------------------------------------------------------------------------

TMPrintPreviewDialog::TMPrintPreviewDialog(TVelbrinMIO* Owner)
    : FOwner(Owner), FForm(std::make_unique<TfvlPrnForm3>(nullptr)) {}

TMPrintPreviewDialog::~TMPrintPreviewDialog() = default;

void TMPrintPreviewDialog::SetLanguage(TMsgLanguage Language) { FForm->SetLanguage(Language); }

void TMPrintPreviewDialog::SetFont(const TLogFont& Font) { FForm->SetFont(DialogFontOf(Font)); }

void TMPrintPreviewDialog::SetCaption(const std::string& Caption) { FForm->SetCaption(Caption); }

// Copies the settings over on every run, so values changed on the dialog object after this call
// begins do not reach the form. Any modal result other than mrOk counts as false.
bool TMPrintPreviewDialog::ShowModal() {
    FForm->MIO = FOwner;
    FForm->MeasureUnit = MeasureUnit;
    FForm->JobTitle = TaskName;
    FForm->PrintAnnotations = PrintAnnotations;
    return FForm->ShowModal() == mrOk;
}

// Replaces the global factory; each call of it builds a new dialog with its own form, owned by the
// caller through the returned pointer.
void InstallMPrintPreviewDialog() {
    VLCreateMPrintPreviewDialog = [](TVelbrinMIO* Owner) -> std::unique_ptr<TVLMPrintPreviewDialog> {
        return std::make_unique<TMPrintPreviewDialog>(Owner);
    };
}

}  // namespace velbrin
