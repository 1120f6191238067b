/*
 * Builds the two single-picture print forms and the settings base class under them, and runs their
 * previews and print jobs. The controls hold the working state: FormActivate fills them from the
 * print parameters, Values reads them back, Placement turns them into margins and sizes, and
 * PrintPreview passes those to ShowPage or, for printing, to PrintJob. FUpdating silences
 * PrintPreview while code fills the controls, and FActivated holds back drawing until the first
 * load is done. TPrintPreviewDialog owns one form and copies the caller's settings into it at
 * ShowModal, so they must be set before that call. InstallPrintPreviewDialogs registers the
 * function that makes these dialogs.
 */
#include "imaging/dialogs/printpreviewform.h"

#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlwords.h"
#include "imaging/dialogs/dialogfont.h"
#include "imaging/dialogs/formbuilder.h"
#include "imaging/metadata/vlimagingannot.h"
#include "imaging/view/velbrinview.h"
#include "platform/gdi/bitmap.h"
#include "platform/rtl/sysutils.h"
#include "platform/ui/application.h"
#include "platform/ui/commondialogs.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/hints.h"
#include "platform/ui/screen.h"

namespace velbrin {

using namespace plat;

namespace {

// The position buttons' faces, top left to bottom right.
constexpr std::array<const char*, 9> kPositionFaces{"\u2196", "\u2191", "\u2197", "\u2190", "\u2022",
                                                    "\u2192", "\u2199", "\u2193", "\u2198"};
// The three position tables share one index, row times 3 plus column, which is also the Position
// that Values reports: index 5 is row 1, column 2, "Center Right". A change of order in one table
// must be made in all of them.
constexpr std::array<const char*, 9> kPositionHints{"Top Left",    "Top Center",    "Top Right",
                                                    "Center Left", "Center",        "Center Right",
                                                    "Bottom Left", "Bottom Center", "Bottom Right"};
constexpr std::array<TMsgLanguageWords, 9> kPositionWords{VLMSG_TOPLEFT,    VLMSG_TOPCENTER,    VLMSG_TOPRIGHT,
                                                          VLMSG_CENTERLEFT, VLMSG_CENTER,       VLMSG_CENTERRIGHT,
                                                          VLMSG_BOTTOMLEFT, VLMSG_BOTTOMCENTER, VLMSG_BOTTOMRIGHT};
// Indexed like Edits, so the order has to stay top, left, right, bottom, width, height, gamma,
// here and in kEditWords.
constexpr std::array<const char*, kPrintEditCount> kEditHints{
    "Top Margin", "Left Margin", "Right Margin", "Bottom Margin", "Width", "Height", "Gamma Correction"};
constexpr std::array<TMsgLanguageWords, kPrintEditCount> kEditWords{
    VLMSG_TOPMARGIN, VLMSG_LEFTMARGIN, VLMSG_RIGHTMARGIN,    VLMSG_BOTTOMMARGIN,
    VLMSG_WIDTH,     VLMSG_HEIGHT,     VLMSG_GAMMACORRECTION};
// The list index serves directly as the size mode: it is compared with vlsSPECIFIEDSIZE and set to
// vlsFITTOPAGE. TfvlPrnForm2::SetLanguage refills the list in this same order, so the two must
// change together.
constexpr std::array<const char*, 4> kSizeItems{"Normal", "Fit to page", "Stretch to page", "Specified size"};

// A file name made of the job's title, without the characters a file name cannot hold.
std::string PdfNameOf(const std::string& JobTitle) {
    std::string name;
    // The cast matters where char is signed: the bytes of a UTF-8 letter would be negative there,
    // count as below 32 and turn into underscores. "a/b" gives "a_b.pdf".
    for (char c : JobTitle) name += c == '/' || static_cast<unsigned char>(c) < 32 ? '_' : c;
    // Trimming comes before the empty test, so a title of blanks alone ends up as "print.pdf".
    name = Trim(name);
    return (name.empty() ? std::string("print") : name) + ".pdf";
}

// The resolution the I/O component prints its picture at: its view's, else its record's.
void PictureResolution(TVelbrinIO& IO, int32_t& DpiX, int32_t& DpiY) {
    if (TVLView* view = IO.AttachedVelbrin()) {
        DpiX = view->DPIX();
        DpiY = view->DPIY();
    } else {
        DpiX = IO.Params().DpiX;
        DpiY = IO.Params().DpiY;
    }
}

}  // namespace

// Read afresh on each call, so a printer changed in the setup dialog counts from the next preview
// or job on. The single resolution fills both axes, and the page size is in printer dots.
TVLPrinterDevice VLCurrentPrinterDevice() {
    TPrinter& p = Printer();
    TVLPrinterDevice d;
    d.DpiX = d.DpiY = p.Resolution();
    d.PageWidth = p.PageWidth();
    d.PageHeight = p.PageHeight();
    return d;
}

bool VLRunPrintJob(const std::string& JobTitle, const std::function<void(TPrinter& Printer)>& Pages) {
    TPrinter& printer = Printer();
    // Printer index 0 is the one that writes a PDF file, so it needs a file name before the job
    // can begin.
    if (printer.PrinterIndex() == 0) {
        TFileDialogParams file;
        file.Title = "Print to File";
        // A file name the printer already holds is offered again; the job's title serves only when
        // there is none.
        file.FileName = printer.FileName().empty() ? PdfNameOf(JobTitle) : printer.FileName();
        file.DefaultExt = "pdf";
        file.Filter = "PDF files (*.pdf)|*.pdf|All files (*)|*";
        file.OverwritePrompt = true;
        // Leaves before BeginDoc, so a cancelled choice opens no job and keeps the printer's
        // earlier file name.
        if (!Dialogs().SaveFile(file) || file.FileName.empty()) return false;
        printer.SetFileName(file.FileName);
    }
    printer.SetTitle(JobTitle);
    // Stands outside the try block: a job that could not be opened is not aborted. From here on a
    // failure in Pages or in EndDoc aborts the job and reaches the caller.
    printer.BeginDoc();
    try {
        Pages(printer);
        printer.EndDoc();
    } catch (...) {
        printer.Abort();
        throw;
    }
    return true;
}

TVelbrinIO* VLPrintingIO(TVelbrinIO& IO, bool PrintAnnotations, std::unique_ptr<TVelbrinIO>& Holder) {
    // Frees the scratch component of an earlier call, so a pointer returned then must no longer be
    // used. The new result is either IO itself or owned by Holder, and Holder has to outlive its
    // use.
    Holder.reset();
    if (!PrintAnnotations || !IO.GetVLBitmap()) return &IO;
    // The copy is made as soon as annotations are asked for and there is a bitmap, even if the
    // record turns out to hold no annotation objects; the picture then keeps its pixel format.
    Holder = std::make_unique<TVelbrinIO>(nullptr);
    TVLBitmap& copy = *Holder->GetVLBitmap();
    copy.Assign(IO.GetVLBitmap());
    const TVLImagingAnnot& annot = IO.Params().GetImagingAnnot();
    if (annot.GetObjectsCount() > 0) {
        // Converted before the drawing, since a paletted or gray bitmap cannot hold arbitrary
        // annotation colours. The conversion touches the copy alone.
        copy.ConvertToPixelFormat(vl24RGB);
        annot.DrawToBitmap(copy, true);
    }
    int32_t dpiX = 0, dpiY = 0;
    // The resolution in effect may come from IO's view. Nothing here attaches a view to the
    // scratch component, so the values go into its record.
    PictureResolution(IO, dpiX, dpiY);
    Holder->Params().SetDpiX(dpiX);
    Holder->Params().SetDpiY(dpiY);
    Holder->PrintSubsamplingFilter = IO.PrintSubsamplingFilter;
    return Holder.get();
}

// --- what the two forms share ----------------------------------------------------------------

TVLPrintSettingsForm::TVLPrintSettingsForm(TComponent* AOwner) : TForm(AOwner) {
    SetCaption("Print");
    PrinterSetupDialog1 = new TPrinterSetupDialog(this);
    // PrintPreview is pure virtual in this class, so no resize may reach it while the form is
    // still being constructed. FActivated stays false until FormActivate has run, which covers
    // that time.
    OnResize = [this](TObject*) {
        if (FActivated) PrintPreview(false);
    };
}

// Leaving the menu resizes the client area: no preview of a form being freed.
TVLPrintSettingsForm::~TVLPrintSettingsForm() { OnResize = nullptr; }

void TVLPrintSettingsForm::MakeValueControls(TWinControl* Parent, bool FlatButtons) {
    const TPrintDialogValues defaults;
    for (size_t i = 0; i < Edits.size(); ++i) {
        auto* e = new TEdit(this);
        e->SetParent(Parent);
        // The default text goes in before OnChange is attached, so it cannot set off a preview.
        e->SetText(defaults.*kPrintEditTexts[i]);
        e->OnChange = [this](TObject*) { PrintPreview(false); };
        Edits[i] = e;
        auto* u = new TUpDown(this);
        u->SetParent(Parent);
        u->SetRange(-10000, 10000);
        // Just the direction of the press is used. The new value is worked out from the edit's
        // text, so the up-down's own position plays no part and need not follow what the user
        // types.
        u->OnClick = [this, e](TObject*, TUDBtnType Button) { incdecmargins(e, Button); };
        UpDowns[i] = u;
        // Numbers only, as wide as the up-down's range; the Up and Down keys press its arrows.
        e->SetDecimalNumbers(5, 4);
        e->OnKeyDown = [u](TObject*, uint16_t& Key, TShiftState Shift) {
            // With a modifier held, or for another key, the edit handles the key itself. Setting
            // Key to 0 below marks an arrow as used up, so it does not also move the caret.
            if (!Shift.Empty() || (Key != VK_UP && Key != VK_DOWN)) return;
            u->ClickButton(Key == VK_UP ? btNext : btPrev);
            Key = 0;
        };
    }
    for (size_t i = 0; i < PositionButtons.size(); ++i) {
        auto* b = new TSpeedButton(this);
        b->SetParent(Parent);
        // One shared group other than zero makes the nine buttons exclusive: pressing one releases
        // the one that was down. Values relies on this when it stops at the first pressed button.
        b->SetGroupIndex(1);
        b->SetTabStop(true);
        b->SetFlat(FlatButtons);
        b->SetCaption(kPositionFaces[i]);
        b->SetHint(kPositionHints[i]);
        b->OnClick = [this](TObject*) { PrintPreview(false); };
        PositionButtons[i] = b;
    }
    PositionButtons[ppCenter]->SetDown(true);
    ComboBox1 = new TComboBox(this);
    ComboBox1->SetParent(Parent);
    ComboBox1->SetStyle(csDropDownList);
    for (const char* item : kSizeItems) ComboBox1->AddItem(item);
    ComboBox1->OnChange = [this](TObject*) { ComboBox1Change(); };
    // A virtual call that can run inside a derived constructor: for TfvlPrnForm2 it reaches that
    // class's override before its labels exist.
    ShowSpecifiedSize(false);
}

std::vector<TWinControl*> TVLPrintSettingsForm::MakeSettingsBar(TWinControl* Bar, const TBarLayout& L,
                                                                TWinControl* Leader) {
    MakeValueControls(Bar, true);
    // The language is ignored here, because with FromWords false the hints come from the English
    // tables.
    SetBarHints(msSystem, false);
    const auto tool = [this, Bar](const char* Caption, const char* Hint, TNotifyEvent Click) {
        auto* b = new TSpeedButton(this);
        b->SetParent(Bar);
        b->SetFlat(true);
        b->SetTabStop(true);
        b->SetCaption(Caption);
        if (*Hint) b->SetHint(Hint);
        b->OnClick = std::move(Click);
        return b;
    };
    SpeedButton10 = tool("Setup", "Print Setup", [this](TObject*) { PrinterSetup(); });
    SpeedButton11 = tool("Print", "Print", [this](TObject*) { PrintPreview(true); });
    SpeedButton12 = tool("&Close", "", [this](TObject*) { CloseFromBar(); });

    std::vector<TWinControl*> order;
    int32_t x = L.Left;
    int32_t y = L.Top;
    // Puts a control at the running x, moves x past it and appends it to the Tab order, so the
    // order of the calls below is both the visual order and the order returned.
    const auto place = [&](TWinControl* C, int32_t W) {
        C->SetBounds(x, y, W, L.Height);
        x += W;
        order.push_back(C);
    };
    // The up-down goes beside its edit but not into the Tab order; the edit's Up and Down keys
    // work it. With Left 4 and EditGap 4 the first edit is at 4, its up-down at 48 and the next
    // edit at 48 + 16 + 4 = 68.
    const auto editAt = [&](size_t i) {
        place(Edits[i], 44);
        UpDowns[i]->SetBounds(x, y, 16, L.Height);
        x += 16 + L.EditGap;
    };
    for (size_t i = pdeTop; i <= pdeBottom; ++i) editAt(i);
    x += L.GroupGap;
    place(ComboBox1, L.ComboWidth);
    x += L.EditGap;
    editAt(pdeWidth);
    editAt(pdeHeight);
    x += L.GroupGap;
    editAt(pdeGamma);
    // A second row starts again at the left edge. With SecondRowTop below zero, x simply runs on
    // and everything stays on one row.
    if (L.SecondRowTop >= 0) {
        x = L.Left;
        y = L.SecondRowTop;
    }
    if (Leader) {
        place(Leader, L.ComboWidth);
        x += L.ButtonGap;
    }
    for (TSpeedButton* b : PositionButtons) place(b, 23);
    x += L.ButtonGap;
    place(SpeedButton10, L.ButtonWidth);
    place(SpeedButton11, L.ButtonWidth);
    x += L.ButtonGap;
    place(SpeedButton12, L.CloseWidth);
    return order;
}

// Needs MakeSettingsBar to have run, since the three tool buttons are null before it. Setup and
// Print keep their captions and change just their hints.
void TVLPrintSettingsForm::SetBarLanguage(TMsgLanguage Language) {
    SetBarHints(Language, true);
    SpeedButton10->SetHint(vlmsg(VLMSG_PRINTSETUP, Language));
    SpeedButton11->SetHint(vlmsg(VLMSG_PRINT, Language));
    SpeedButton12->SetCaption(vlmsg(VLMSG_CLOSE2, Language));
}

void TVLPrintSettingsForm::MakePageView(TWinControl* Parent, bool ZoomAndScroll) {
    VelbrinView1 = new TVelbrinView(this);
    VelbrinView1->SetParent(Parent);
    VelbrinView1->SetBorderStyle(bsNone);
    VelbrinView1->SetTabStop(false);
    VelbrinView1->SetBackgroundStyle(vlbsCropShadow);
    VelbrinView1->SetMouseInteract(ZoomAndScroll ? TVLMouseInteract{miZoom, miScroll} : TVLMouseInteract{});
}

bool TVLPrintSettingsForm::PrintJob(const std::function<void(TPrinter& Printer)>& Pages) {
    // Checked before VLRunPrintJob, so the user is not asked for a file name for a job that would
    // be refused anyway.
    if (RefuseMarginsWithoutRoom()) return false;
    return VLRunPrintJob(JobTitle, Pages);
}

void TVLPrintSettingsForm::SetBarHints(TMsgLanguage Language, bool FromWords) {
    for (size_t i = 0; i < Edits.size(); ++i)
        SetControlHint(*Edits[i], FromWords ? vlmsg(kEditWords[i], Language) : std::string(kEditHints[i]));
    SetControlHint(*ComboBox1, FromWords ? vlmsg(VLMSG_LOCATIONSIZE, Language) : std::string("Location/size"));
    for (size_t i = 0; i < PositionButtons.size(); ++i)
        PositionButtons[i]->SetHint(FromWords ? vlmsg(kPositionWords[i], Language) : std::string(kPositionHints[i]));
}

// Hiding leaves the texts in the edits, so Values still returns the width and height entered
// before, and they reappear when "Specified size" is chosen again.
void TVLPrintSettingsForm::ShowSpecifiedSize(bool Show) {
    for (const TPrintEdit i : {pdeWidth, pdeHeight}) {
        Edits[i]->SetEnabled(Show);
        Edits[i]->SetVisible(Show);
        UpDowns[i]->SetEnabled(Show);
        UpDowns[i]->SetVisible(Show);
    }
}

TPrintDialogValues TVLPrintSettingsForm::Values() const {
    TPrintDialogValues v;
    for (size_t i = 0; i < Edits.size(); ++i) v.*kPrintEditTexts[i] = Edits[i]->Text();
    // The exact sizes are those of the last SetValues, whatever has been typed into the edits
    // since then.
    v.ExactWidth = FExactWidth;
    v.ExactHeight = FExactHeight;
    // Stays -1 when no button is down; SetValues takes that as "leave the buttons alone".
    v.Position = -1;
    for (size_t i = 0; i < PositionButtons.size(); ++i)
        if (PositionButtons[i]->Down()) {
            v.Position = static_cast<int32_t>(i);
            break;
        }
    v.SizeIndex = ComboBox1->ItemIndex();
    return v;
}

void TVLPrintSettingsForm::SetValues(const TPrintDialogValues& V) {
    // Changing a text can fire OnChange, and with it a preview of half-filled controls.
    // FormActivate and ComboBox2Change therefore raise FUpdating around this method, and a new
    // caller should do the same.
    for (size_t i = 0; i < Edits.size(); ++i) Edits[i]->SetText(V.*kPrintEditTexts[i]);
    FExactWidth = V.ExactWidth;
    FExactHeight = V.ExactHeight;
    // A position outside 0 to 8 is skipped and the button that is down stays down.
    if (V.Position >= 0 && V.Position < 9) PositionButtons[size_t(V.Position)]->SetDown(true);
    ComboBox1->SetItemIndex(V.SizeIndex);
    ShowSpecifiedSize(V.SizeIndex == vlsSPECIFIEDSIZE);
}

void TfvlPrnFormBase::LoadParameters() {
    // Without a parameter record the controls keep what they have, which on a first show is the
    // defaults of MakeValueControls.
    if (!PrintParams) return;
    // Without a picture, its size and resolution are passed on as zeros.
    int32_t w = 0, h = 0, dpiX = 0, dpiY = 0;
    if (IO && IO->GetVLBitmap()) {
        w = IO->GetVLBitmap()->GetWidth();
        h = IO->GetVLBitmap()->GetHeight();
        PictureResolution(*IO, dpiX, dpiY);
    }
    SetValues(LoadPrintValues(*PrintParams, XMult(), w, h, dpiX, dpiY));
}

void TfvlPrnFormBase::SaveParameters() {
    if (PrintParams) SavePrintValues(Values(), *PrintParams);
}

void TVLPrintSettingsForm::incdecmargins(TEdit* Edit, TUDBtnType Button) {
    // The step is in the unit the form shows, so 0.01 is a hundredth of an inch or of a
    // centimetre. The preview follows through the edit's OnChange.
    const double step = Edit == Edits[pdeGamma] ? 0.1 : 0.01;
    Edit->SetText(StepPrintValue(Edit->Text(), Button == btNext ? step : -step));
}

void TVLPrintSettingsForm::ComboBox1Change() {
    ShowSpecifiedSize(ComboBox1->ItemIndex() == vlsSPECIFIEDSIZE);
    PrintPreview(false);
}

void TVLPrintSettingsForm::SetVisible(bool Value) {
    TForm::SetVisible(Value);
    // TfvlPrnFormBase::FormActivate sets FActivated, so hiding and showing the form again does not
    // reload the parameters over what the user has typed.
    if (Value && !FActivated) FormActivate();
}

void TfvlPrnFormBase::FormActivate() {
    // Lets the events left over from showing the form run first. FActivated is still false, so a
    // resize among them draws nothing.
    if (Application) Application->ProcessMessages();
    FUpdating = true;
    LoadParameters();
    // No size mode was loaded, as happens without a parameter record: fit to page is chosen and
    // the specified-size controls are hidden to match.
    if (ComboBox1->ItemIndex() < 0) {
        ComboBox1->SetItemIndex(vlsFITTOPAGE);
        ShowSpecifiedSize(false);
    }
    FUpdating = false;
    // Has to be set before the call below, because PrintPreview draws only on an activated form.
    FActivated = true;
    PrintPreview(false);
}

bool TfvlPrnFormBase::PrintPreview(bool Print) {
    // The result tells whether something was printed, so a preview returns false even when it was
    // drawn.
    if (FUpdating || !IO || !PreviewAllowed()) return false;
    const TPrintPlacement p = Placement();
    // Owns the annotated copy, if one is made, until this method returns. PrintJob runs its
    // function before it returns, so capturing io and p by reference is sound.
    std::unique_ptr<TVelbrinIO> scratch;
    TVelbrinIO* io = VLPrintingIO(*IO, PrintAnnotations, scratch);
    if (Print) {
        return PrintJob([&](TPrinter& Printer) {
            io->PrintImage(Printer.Canvas(), p.MarginLeft, p.MarginTop, p.MarginRight, p.MarginBottom, p.VerticalPos,
                           p.HorizontalPos, p.Size, p.SpecWidth, p.SpecHeight, p.Gamma);
        });
    }
    if (FActivated) ShowPage(*io, p);
    return false;
}

void TVLPrintSettingsForm::ShowPage(TVelbrinIO& IO, const TPrintPlacement& P) {
    const TVLPrinterDevice device = VLCurrentPrinterDevice();
    TBitmap page;
    IO.PreviewPrintImage(&page, VelbrinView1->ClientWidth(), VelbrinView1->ClientHeight(), &device, P.MarginLeft,
                         P.MarginTop, P.MarginRight, P.MarginBottom, P.VerticalPos, P.HorizontalPos, P.Size,
                         P.SpecWidth, P.SpecHeight, P.Gamma);
    // A bitmap that is still at most 1 by 1 counts as no page drawn, and the view is cleared so
    // that it does not go on showing the previous page.
    if (page.Width() > 1 || page.Height() > 1)
        VelbrinView1->Assign(&page);
    else
        VelbrinView1->Blank();
    VelbrinView1->Update();
}

bool TVLPrintSettingsForm::RefuseMarginsWithoutRoom() {
    const TVLPrinterDevice device = VLCurrentPrinterDevice();
    // Without a resolution the page cannot be measured in inches, so the check is passed over and
    // the job goes ahead.
    if (device.DpiX <= 0 || device.DpiY <= 0) return false;
    // Dots divided by dots per inch give the page in inches: 2550 dots at 300 are 8.5. The margins
    // are in the form's unit, so XMult goes along to bring the two together.
    const std::string refusal = PrintMarginsRefusal(Values(), XMult(), double(device.PageWidth) / device.DpiX,
                                                    double(device.PageHeight) / device.DpiY);
    if (refusal.empty()) return false;
    MessageBox(refusal, Caption(), MB_OK | MB_ICONERROR);
    return true;
}

void TVLPrintSettingsForm::PrinterSetup() {
    PrinterSetupDialog1->Execute();
    // Runs whatever the setup dialog's outcome, so a cancelled setup just redraws the same page.
    PrintPreview(false);
}

// --- the dialog ---------------------------------------------------------------------------------

TfvlPrnForm2::TfvlPrnForm2(TComponent* AOwner) : TfvlPrnFormBase(AOwner) {
    SetBorderStyle(bsDialog);
    SetBorderIcons(TBorderIcons{biSystemMenu});
    SetClientSize(664, 356);
    plat::CenterForm(*this, nullptr);

    static constexpr std::array<const char*, 6> boxCaptions{" Margins (inches) ", " Position ", " Size ",
                                                            " Gamma correction ", " Preview ",  " Measure units "};
    static constexpr std::array<TRect, 6> boxBounds{TRect{8, 6, 208, 150},   TRect{8, 156, 208, 300},
                                                    TRect{216, 6, 416, 150}, TRect{216, 156, 416, 216},
                                                    TRect{424, 6, 656, 312}, TRect{216, 222, 416, 300}};
    TFormBuilder B(this);
    for (size_t i = 0; i < GroupBoxes.size(); ++i) {
        const TRect& r = boxBounds[i];
        GroupBoxes[i] = B.Group(this, r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top, boxCaptions[i]);
    }
    // Makes the controls with the form as their parent; the steps below move each one into its
    // group box and give it its place.
    MakeValueControls(this, false);
    // A label level with the edit beside it.
    const auto label = [this, &B](size_t Index, TWinControl* Parent, int32_t X, int32_t Y, const char* Text) {
        Labels[Index] = B.Label(Parent, X, Y + 3, 60, Text);
    };
    // An edit and its up-down have to move together, or the arrows would stay behind on the form.
    const auto edit = [this](size_t Index, TWinControl* Parent, int32_t X, int32_t Y) {
        Edits[Index]->SetParent(Parent);
        Edits[Index]->SetBounds(X, Y, 64, 23);
        UpDowns[Index]->SetParent(Parent);
        UpDowns[Index]->SetBounds(X + 64, Y, 16, 23);
    };
    static constexpr std::array<const char*, pdeBottom + 1> marginNames{"Top", "Left", "Right", "Bottom"};
    for (size_t i = pdeTop; i <= pdeBottom; ++i) {
        // Rows are 29 apart: Bottom, index 3, lands at 24 + 87 = 111. The same index picks the
        // label, so Labels 0 to 3 are the four margins.
        const int32_t y = 24 + 29 * int32_t(i);
        label(i, GroupBoxes[0], 12, y, marginNames[i]);
        edit(i, GroupBoxes[0], 84, y);
    }
    for (size_t i = 0; i < 9; ++i) {
        PositionButtons[i]->SetParent(GroupBoxes[1]);
        // The index splits into column (i % 3) and row (i / 3): button 5 is column 2, row 1, at x
        // = 54 + 64 = 118 and y = 26 + 34 = 60.
        PositionButtons[i]->SetBounds(54 + 32 * int32_t(i % 3), 26 + 34 * int32_t(i / 3), 28, 28);
    }
    ComboBox1->SetParent(GroupBoxes[2]);
    ComboBox1->SetBounds(12, 24, 176, 23);
    label(4, GroupBoxes[2], 12, 60, "Width");
    edit(pdeWidth, GroupBoxes[2], 66, 60);
    label(5, GroupBoxes[2], 12, 92, "Height");
    edit(pdeHeight, GroupBoxes[2], 66, 92);
    label(6, GroupBoxes[2], 152, 60, "inches");
    label(7, GroupBoxes[2], 152, 92, "inches");
    label(8, GroupBoxes[3], 12, 24, "Value");
    edit(pdeGamma, GroupBoxes[3], 84, 24);
    label(9, GroupBoxes[5], 12, 30, "Units");
    ComboBox2 = new TComboBox(this);
    ComboBox2->SetParent(GroupBoxes[5]);
    ComboBox2->SetStyle(csDropDownList);
    ComboBox2->SetBounds(84, 30, 104, 23);
    ComboBox2->AddItem("Inches");
    ComboBox2->AddItem("cm");
    ComboBox2->OnChange = [this](TObject*) { ComboBox2Change(); };
    // Hidden until TPrintPreviewDialog::ShowModal finds that the caller allows a choice of unit.
    GroupBoxes[5]->SetVisible(false);

    MakePageView(GroupBoxes[4], false);
    VelbrinView1->SetBounds(10, 22, 212, 274);

    Button1 = B.Button(this, 384, 322, 84, "OK", mrOk);
    Button1->SetDefault(true);
    Button1->OnClick = [this](TObject*) {
        // Stored before the print, so the settings are kept even when the job is refused,
        // cancelled or fails.
        SaveParameters();
        // Nothing printed (the file choice cancelled, or the printer failed): the dialog stays.
        SetModalResult(mrNone);
        if (PrintPreview(true)) SetModalResult(mrOk);
    };
    Button2 = B.Button(this, 476, 322, 84, "Cancel", mrCancel);
    Button4 = B.Button(this, 568, 322, 88, "Printer Setup");
    Button4->OnClick = [this](TObject*) { PrinterSetup(); };
    // Called again now that the labels exist, to hide those that go with the width and height
    // edits.
    ShowSpecifiedSize(false);
    // The Tab key goes as the eye does: down the left column (margins, position), down the
    // middle one (size, gamma, units), then the buttons.
    std::vector<TWinControl*> order{Edits[pdeTop], Edits[pdeLeft], Edits[pdeRight], Edits[pdeBottom]};
    order.insert(order.end(), PositionButtons.begin(), PositionButtons.end());
    for (TWinControl* c : std::initializer_list<TWinControl*>{ComboBox1, Edits[pdeWidth], Edits[pdeHeight],
                                                              Edits[pdeGamma], ComboBox2, Button1, Button2, Button4})
        order.push_back(c);
    SetTabOrder(order);
}

void TfvlPrnForm2::ShowSpecifiedSize(bool Show) {
    TVLPrintSettingsForm::ShowSpecifiedSize(Show);
    // Labels 4 to 7 are "Width", "Height" and the unit text beside each of the two edits.
    for (size_t i = 4; i < 8; ++i) {
        // MakeValueControls calls this from the constructor while the labels are still null.
        if (!Labels[i]) continue;
        Labels[i]->SetEnabled(Show);
        Labels[i]->SetVisible(Show);
    }
}

void TfvlPrnForm2::SetLanguage(TMsgLanguage Language) {
    FLanguage = Language;
    const auto w = [Language](TMsgLanguageWords Word) { return vlmsg(Word, Language); };
    SetCaption(w(VLMSG_PRINT));
    Labels[0]->SetCaption(w(VLMSG_TOP));
    Labels[1]->SetCaption(w(VLMSG_LEFT));
    Labels[2]->SetCaption(w(VLMSG_RIGHT));
    Labels[3]->SetCaption(w(VLMSG_BOTTOM));
    GroupBoxes[1]->SetCaption(" " + w(VLMSG_POSITION) + " ");
    GroupBoxes[4]->SetCaption(" " + w(VLMSG_PREVIEW) + " ");
    GroupBoxes[2]->SetCaption(" " + w(VLMSG_SIZE) + " ");
    GroupBoxes[3]->SetCaption(" " + w(VLMSG_GAMMACORRECTION) + " ");
    // The earlier state is kept and put back, not simply cleared, so that a call made during
    // another update does not end that update early.
    const bool updating = FUpdating;
    FUpdating = true;
    // Clearing the list loses the selection, so the index is saved and set again after the refill.
    // This works because the items keep their order. The unit list below is handled the same way.
    const int32_t size = ComboBox1->ItemIndex();
    ComboBox1->ClearItems();
    for (TMsgLanguageWords word : {VLMSG_NORMAL, VLMSG_FITTOPAGE, VLMSG_STRETCHTOPAGE, VLMSG_SPECIFIEDSIZE})
        ComboBox1->AddItem(w(word));
    ComboBox1->SetItemIndex(size);
    Labels[4]->SetCaption(w(VLMSG_WIDTH));
    Labels[5]->SetCaption(w(VLMSG_HEIGHT));
    Labels[8]->SetCaption(w(VLMSG_VALUE2));
    Button1->SetCaption(w(VLMSG_OK));
    Button2->SetCaption(w(VLMSG_CANCEL));
    Button4->SetCaption(w(VLMSG_PRINTSETUP) + "...");
    GroupBoxes[5]->SetCaption(w(VLMSG_MEASUREUNITS));
    Labels[9]->SetCaption(w(VLMSG_UNITS));
    const int32_t unit = ComboBox2->ItemIndex();
    ComboBox2->ClearItems();
    ComboBox2->AddItem(w(VLMSG_INCHES));
    ComboBox2->AddItem("cm");
    ComboBox2->SetItemIndex(unit);
    FUpdating = updating;
    // Comes last because it uses the FLanguage stored above, together with MeasureUnit, which the
    // caller must have set already.
    SetLanguage_units();
}

void TfvlPrnForm2::SetLanguage_units() {
    const bool cm = PrintUnitIsCm(MeasureUnit);
    const std::string inches = vlmsg(VLMSG_INCHES, FLanguage);
    GroupBoxes[0]->SetCaption(" " + vlmsg(VLMSG_MARGINS, FLanguage) + (cm ? " (cm) " : " (" + inches + ") "));
    Labels[6]->SetCaption(cm ? "cm" : inches);
    Labels[7]->SetCaption(cm ? "cm" : inches);
}

void TfvlPrnForm2::ComboBox2Change() {
    // Index 1 is cm; anything else, including no selection, counts as inches.
    const TVLDialogsMeasureUnit unit = ComboBox2->ItemIndex() == 1 ? vlduSelectableDefCm : vlduSelectableDefInches;
    // Choosing the current unit again must not convert, or values already in centimetres would be
    // multiplied a second time.
    if (unit == MeasureUnit) return;
    // Order matters: the texts are read while they are still in the old unit, then converted (1
    // inch becomes 2.54 cm), and MeasureUnit changes before the preview, because Placement takes
    // its factor from it.
    TPrintDialogValues v = Values();
    ConvertPrintValues(v, unit == vlduSelectableDefCm);
    MeasureUnit = unit;
    FUpdating = true;
    SetValues(v);
    FUpdating = false;
    SetLanguage_units();
    PrintPreview(false);
}

// --- the print-preview window --------------------------------------------------------------------

TfvlPrnForm1::TfvlPrnForm1(TComponent* AOwner) : TfvlPrnFormBase(AOwner) {
    SetFontHeight(-11);
    // As large as the screen's work area allows with its frame and title bar on the screen
    // (at least its design size), centred.
    const TRect work = ScreenWorkArea();
    // A work area of 1920 by 1040 gives a window of 1912 by 1000. On one 560 high, 560 - 40 = 520
    // falls short, so the height becomes 534.
    SetBounds(0, 0, std::max(int32_t(work.Right - work.Left - 8), 900),
              std::max(int32_t(work.Bottom - work.Top - 40), 534));
    plat::CenterForm(*this, nullptr);

    MainMenu1 = new TMainMenu(this);
    FileMenu = new TMenuItem(this);
    FileMenu->SetCaption("&File");
    MainMenu1->Items()->Add(FileMenu);
    const auto item = [this](const char* Caption, TNotifyEvent Click) {
        auto* m = new TMenuItem(this);
        m->SetCaption(Caption);
        m->OnClick = std::move(Click);
        FileMenu->Add(m);
        return m;
    };
    PrintItem = item("&Print...", [this](TObject*) { PrintPreview(true); });
    PrintSetupItem = item("P&rint Setup...", [this](TObject*) { PrinterSetup(); });
    item("-", nullptr);
    CloseItem = item("&Close", [this](TObject*) { SetModalResult(mrOk); });
    SetMenu(MainMenu1);

    ToolBar = new TPanel(this);
    ToolBar->SetParent(this);
    ToolBar->SetBevelOuter(bvNone);
    ToolBar->SetHeight(28);
    ToolBar->SetAlign(alTop);
    TBarLayout bar;
    // GroupGap and SecondRowTop keep their defaults, so the bar is a single row with no extra
    // space between its groups.
    bar.Left = 4;
    bar.Top = 3;
    bar.Height = 22;
    bar.EditGap = 4;
    bar.ComboWidth = 112;
    bar.ButtonGap = 6;
    bar.ButtonWidth = 44;
    bar.CloseWidth = 56;
    // The Tab key follows the bar from left to right.
    const std::vector<TWinControl*> order = MakeSettingsBar(ToolBar, bar, nullptr);

    MakePageView(this, true);
    // Takes the room the top-aligned tool bar leaves, so the page view grows and shrinks with the
    // window.
    VelbrinView1->SetAlign(alClient);
    SetTabOrder(order);
}

// Measures the whole window, not the page view. Either side below 100 stops PrintPreview at its
// first test.
bool TfvlPrnForm1::PreviewAllowed() const { return Width() >= 100 && Height() >= 100; }

void TfvlPrnForm1::CloseFromBar() {
    SaveParameters();
    SetModalResult(mrOk);
}

void TfvlPrnForm1::SetLanguage(TMsgLanguage Language) {
    const auto w = [Language](TMsgLanguageWords Word) { return vlmsg(Word, Language); };
    SetCaption(w(VLMSG_PRINT));
    PrintItem->SetCaption(w(VLMSG_PRINT));
    PrintSetupItem->SetCaption(w(VLMSG_PRINTSETUP) + "...");
    CloseItem->SetCaption(w(VLMSG_CLOSE2));
    SetBarLanguage(Language);
}

// --- the component's side -------------------------------------------------------------------------

// The form is held here alone (no owner component), so that it goes exactly with the dialog.
TPrintPreviewDialog::TPrintPreviewDialog(TVelbrinIO* Owner, TVLDialogType Type) : FOwner(Owner) {
    // Every type other than vldtMaxi gets the fixed dialog here; the function in
    // InstallPrintPreviewDialogs lets just the two supported types through.
    if (Type == vldtMaxi)
        FForm = std::make_unique<TfvlPrnForm1>(nullptr);
    else
        FForm = std::make_unique<TfvlPrnForm2>(nullptr);
}

TPrintPreviewDialog::~TPrintPreviewDialog() = default;

void TPrintPreviewDialog::SetLanguage(TMsgLanguage Language) {
    // Copied before the language is set, because TfvlPrnForm2 writes its unit texts from the
    // form's own MeasureUnit.
    FForm->MeasureUnit = MeasureUnit;
    FForm->SetLanguage(Language);
}

void TPrintPreviewDialog::SetFont(const TLogFont& Font) { FForm->SetFont(DialogFontOf(Font)); }

// The forms' SetLanguage writes the caption too, so a title of the caller's own has to be set
// after the language.
void TPrintPreviewDialog::SetCaption(const std::string& Caption) { FForm->SetCaption(Caption); }

bool TPrintPreviewDialog::ShowModal() {
    // The form keeps plain pointers to the component and its settings, so both must stay alive
    // while it is shown.
    FForm->IO = FOwner;
    FForm->MeasureUnit = MeasureUnit;
    FForm->JobTitle = TaskName;
    FForm->PrintParams = PrintSettings;
    FForm->PrintAnnotations = PrintAnnotations;
    // Only the fixed dialog has a unit group. Its unit texts are written again here, since
    // MeasureUnit may have changed after SetLanguage.
    if (auto* form2 = dynamic_cast<TfvlPrnForm2*>(FForm.get())) {
        const bool selectable = MeasureUnit == vlduSelectableDefInches || MeasureUnit == vlduSelectableDefCm;
        form2->GroupBoxes[5]->SetVisible(selectable);
        form2->ComboBox2->SetItemIndex(MeasureUnit == vlduSelectableDefCm ? 1 : 0);
        form2->SetLanguage_units();
    }
    // True means different things for the two forms: the fixed dialog gives mrOk only after it has
    // printed, while the preview window gives it for either Close, printed or not.
    return FForm->ShowModal() == mrOk;
}

void InstallPrintPreviewDialogs() {
    VLCreatePrintPreviewDialog = [](TVelbrinIO* Owner, TVLDialogType Type) -> std::unique_ptr<TVLPrintPreviewDialog> {
        // A type that neither form serves gets a null result instead of a dialog.
        if (Type != vldtDialog && Type != vldtMaxi) return nullptr;
        return std::make_unique<TPrintPreviewDialog>(Owner, Type);
    };
}

}  // namespace velbrin
