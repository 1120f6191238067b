/*
 * Runs a modal file browser with two extra panes around it, one previewing the selected file and
 * one giving its details. Execute prepares captions and filter, DoExecute turns the settings into
 * a browser setup, and TaskModalDialog builds a window for that one run and forwards the browser's
 * events to virtual methods. A selection change loads the file either as thumbnails of its frames
 * or as a single picture, with the single picture as the fallback. The panes belong to the dialog
 * and outlive each window: DoShow puts them into it and DoClose takes them out before it is freed.
 * FWindow and FBrowser are set only while a window exists, and several getters answer from the
 * browser then and from stored fields otherwise.
 */
#include "imaging/dialogs/openvelbrindialog.h"

#include <algorithm>
#include <cctype>

#include "imaging/controls/previewprogressbar.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlwords.h"
#include "imaging/coreui/vlwindows.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vlformatdescriptor.h"
#include "imaging/io/vlformatdetect.h"
#include "imaging/io/vlformatregistry.h"
#include "imaging/metadata/vlioparams.h"
#include "imaging/mview/velbrinmio.h"
#include "imaging/mview/velbrinmview.h"
#include "imaging/view/velbrinview.h"
#include "imaging/view/vlviewglobals.h"
#include "platform/rtl/files.h"
#include "platform/ui/application.h"
#include "platform/ui/buttons.h"
#include "platform/ui/checkbox.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/input.h"
#include "platform/ui/screen.h"
#include "platform/ui/stdctrls.h"

namespace velbrin {

using namespace plat;

// The colour is read again at each show and each previewed selection, so a change reaches existing
// dialogs. The style is read by the constructor and by the separate preview window, so a change
// leaves the panes of existing dialogs as they were.
TColor vlgPreviewImageBackgroundColor = clBtnFace;
TVLBackgroundStyle vlgPreviewImageBackgroundStyle = vlbsChessboard;

namespace {

// The preview pane's width right of the browser, and the information pane's height below it.
constexpr int32_t kPreviewPaneWidth = 250;
constexpr int32_t kInfoPaneHeight = 64;
// Playing changes the thumbnails' size and borders, so LoadFrames and PlayClick go back to these
// values.
constexpr int32_t kThumbWidth = 175, kThumbHeight = 189, kThumbBorder = 4;

// The extension keeps its dot: "Clip.AVI" gives ".avi". The cast to unsigned char is needed
// because std::tolower is undefined for negative char values, which bytes above 127 can be.
std::string LowerExt(const std::string& Name) {
    std::string ext = ExtractFileExt(Name);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// True when the file's extension names a format whose frames are played in time (a video, or
// frames with delays of their own) and that can be read now.
bool IsAnimation(const std::string& Name) {
    // An extension the registry does not know gives a null descriptor, which the test below turns
    // into false.
    const TVLFormatDescriptor* format = VLFormatDescriptorOfExt(ExtractFileExt(Name));
    return format && (format->Frames.Video || format->Frames.FrameDelay) && VLFormatReadableNow(format->FileType);
}

// True when the preview shows every frame of the file, of the detected FileType, as its format
// asks; a format that cannot be read now shows none.
bool ShownAsFrames(int32_t FileType, const std::string& Name) {
    const TVLFormatDescriptor* format = VLFormatDescriptor(FileType);
    if (!format || !VLFormatReadableNow(FileType)) return false;
    switch (format->Frames.Preview) {
        case TVLFramePreview::Single: return false;
        // The file is counted only for this kind of format, so other formats cost no extra read
        // here. A count of 3 gives true; a count of 1, or a format with no counter, gives false
        // and the file is shown as a single picture.
        case TVLFramePreview::WhenSeveral: return format->CountFrames && format->CountFrames(Name) > 1;
        case TVLFramePreview::Always: return true;
    }
    return false;
}

TLabel* MakeLabel(TComponent* Owner, TWinControl* Parent, int32_t Left, int32_t Top) {
    auto* l = new TLabel(Owner);
    l->SetParent(Parent);
    l->SetBounds(Left, Top, 157, 23);
    return l;
}

}  // namespace

// --- TVLCommonDialog

TVLCommonDialog::TVLCommonDialog(TComponent* AOwner) : TComponent(AOwner) {}

TVLCommonDialog::~TVLCommonDialog() = default;

// Only raises the event. An override that fills the window calls this last, so that the handler
// finds the controls in place.
void TVLCommonDialog::DoShow() {
    if (OnShow) OnShow(this);
}

void TVLCommonDialog::DoClose() {
    if (OnClose) OnClose(this);
}

// The window lives only for this call. DoClose has to run on both the normal and the throwing path
// while FWindow and FBrowser are still set, since overrides read the browser and take their panes
// out of the window; only then are the pointers cleared and the window deleted.
bool TVLCommonDialog::TaskModalDialog(const TFileBrowserSetup& Setup, const std::string& Caption) {
    auto* window = new TForm(nullptr);
    window->SetCaption(Caption);
    // Room for both panes is included: 700 + 250 = 950 wide and 372 + 64 = 436 high. The minimum
    // size is the browser's area alone.
    window->SetBounds(0, 0, kBrowserWidth + kPreviewPaneWidth, kBrowserHeight + kInfoPaneHeight);
    window->SetMinSize(kBrowserWidth, kBrowserHeight);
    auto* browser = new TFileBrowser(window);
    browser->SetParent(window);
    browser->SetBounds(0, 0, kBrowserWidth, kBrowserHeight);
    // Anchored on all four sides, the browser takes up the change when the window is resized, and
    // the panes are then laid out again from its rectangle.
    browser->SetAnchors({akLeft, akTop, akRight, akBottom});
    // Setup comes before the handlers are attached, so nothing it changes is reported to the
    // dialog while Browser() is still null.
    browser->Setup(Setup);
    browser->OnSelectionChange = [this](TObject*) { BrowserSelectionChange(); };
    browser->OnFolderChange = [this](TObject*) { BrowserFolderChange(); };
    browser->OnTypeChange = [this](TObject*) { BrowserTypeChange(); };
    browser->OnFileNameChange = [this](TObject*) { BrowserFileNameChange(); };
    browser->OnCanAccept = [this](TObject*) { return BrowserCanAccept(); };
    browser->OnDone = [window](TObject*, bool Accepted) { window->SetModalResult(Accepted ? mrOk : mrCancel); };
    PlaceWindow(*window);
    // Set before WindowReady, whose overrides use DialogWindow and Browser.
    FWindow = window;
    FBrowser = browser;
    bool accepted = false;
    try {
        WindowReady();
        // A name typed at once goes to the file-name field.
        browser->FocusFileName();
        accepted = window->ShowModal() == mrOk && browser->Accepted();
    } catch (...) {
        DoClose();
        FWindow = nullptr;
        FBrowser = nullptr;
        delete window;
        throw;
    }
    DoClose();
    FWindow = nullptr;
    FBrowser = nullptr;
    delete window;
    return accepted;
}

// A program that places dialogs itself keeps doing so; otherwise the dialog comes up centred on
// the window of its owner (the first control among its owners, else the program's main form), or
// on the screen.
void TVLCommonDialog::PlaceWindow(TForm& Window) const {
    if (VLCenterWindowHook) {
        VLCenterWindow(&Window);
        return;
    }
    TControl* owner = nullptr;
    // Climbs the chain of owners and stops at the first one that is a control; owners that are
    // plain components are passed over.
    for (TComponent* c = Owner(); c && !owner; c = c->Owner()) owner = dynamic_cast<TControl*>(c);
    if (!owner && Application) owner = Application->MainForm();
    CenterForm(Window, owner);
}

// --- TOpenVelbrinDialog

TOpenVelbrinDialog::TOpenVelbrinDialog(TComponent* AOwner) : TVLCommonDialog(AOwner) {
    // The namespace function is called directly because a virtual call in a constructor would not
    // reach a derived class. This first filter uses the default settings; Execute builds it again
    // when AutoSetFilter is on.
    Filter = velbrin::BuildStrFilter(vlfdOpen, ListVideoFormats, ExtraFilter, MsgLanguage);

    InfoPanel = new TPanel(this);
    InfoPanel->SetName("InfoPanel");
    InfoPanel->SetBounds(204, 5, 169, 200);
    InfoPanel->SetBevelOuter(bvNone);
    InfoPanel->SetBorderWidth(6);
    InfoLabel1 = MakeLabel(this, InfoPanel, 6, 6);
    InfoLabel1->SetName("InfoLabel1");
    InfoLabel2 = MakeLabel(this, InfoPanel, 6, 29);
    InfoLabel2->SetName("InfoLabel2");
    InfoLabel2->SetWidth(400);
    AdvancedButton = new TButton(this);
    AdvancedButton->SetName("AdvancedButton");
    AdvancedButton->SetParent(InfoPanel);
    AdvancedButton->SetBounds(474, 0, 75, 23);
    AdvancedButton->SetVisible(false);
    PreviewCheck = new TCheckBox(this);
    PreviewCheck->SetName("PreviewCheck");
    PreviewCheck->SetParent(InfoPanel);
    PreviewCheck->SetBounds(474, 29, 130, 23);
    PreviewCheck->SetChecked(true);
    PreviewCheck->SetVisible(false);
    // Attached after the box is ticked: PreviewCheckClick uses the two views, which are not
    // created until further down.
    PreviewCheck->OnClick = [this](TObject*) { PreviewCheckClick(); };

    PicturePanel = new TPanel(this);
    PicturePanel->SetName("PicturePanel");
    PicturePanel->SetBounds(204, 5, 169, 200);
    PicturePanel->SetBevelOuter(bvNone);
    PicturePanel->SetBorderWidth(6);
    PicLabel1 = MakeLabel(this, PicturePanel, 6, 260);
    PicLabel1->SetName("PicLabel1");
    PicLabel2 = MakeLabel(this, PicturePanel, 6, 283);
    PicLabel2->SetName("PicLabel2");
    PicLabel3 = MakeLabel(this, PicturePanel, 6, 306);
    PicLabel3->SetName("PicLabel3");
    for (TLabel* l : {PicLabel1, PicLabel2, PicLabel3}) l->SetWidth(233);
    ZoomCombo = new TComboBox(this);
    ZoomCombo->SetName("ZoomCombo");
    ZoomCombo->SetParent(PicturePanel);
    ZoomCombo->SetStyle(csDropDownList);
    ZoomCombo->SetBounds(6, 5, 60, 21);
    ZoomCombo->OnChange = [this](TObject*) { SetZoom(); };
    PreviewButton = new TSpeedButton(this);
    PreviewButton->SetName("PreviewButton");
    PreviewButton->SetParent(PicturePanel);
    PreviewButton->SetBounds(70, 5, 23, 22);
    PreviewButton->SetFlat(true);
    PreviewButton->SetTabStop(true);
    PreviewButton->SetGlyph(sgPreview);
    PreviewButton->SetEnabled(false);
    PreviewButton->OnClick = [this](TObject*) { PreviewClick(); };
    PlayButton = new TSpeedButton(this);
    PlayButton->SetName("PlayButton");
    PlayButton->SetParent(PicturePanel);
    PlayButton->SetBounds(95, 5, 23, 22);
    PlayButton->SetFlat(true);
    PlayButton->SetGroupIndex(1);
    // A group of its own together with AllowAllUp makes this an on/off button: a click presses it
    // and the next one releases it. PlayClick reads that state from Down.
    PlayButton->SetAllowAllUp(true);
    PlayButton->SetTabStop(true);
    PlayButton->SetGlyph(sgPlay);
    PlayButton->SetEnabled(false);
    PlayButton->OnClick = [this](TObject*) { PlayClick(); };

    VelbrinView = new TVelbrinView(this);
    VelbrinView->SetName("VelbrinView");
    VelbrinView->SetParent(PicturePanel);
    VelbrinView->SetBounds(6, 36, 233, 217);
    VelbrinView->SetBorderStyle(bsSingle);
    // The picture shows no focus and takes no keys: no Tab stop (its preview button is one).
    VelbrinView->SetTabStop(false);
    VelbrinView->SetMouseInteract(TVLMouseInteract{miScroll});
    VelbrinView->SetBackGround(vlgPreviewImageBackgroundColor);
    VelbrinView->SetBackgroundStyle(vlgPreviewImageBackgroundStyle);
    VelbrinView->SetChessboardStyle(12, bsSolid);
    VelbrinView->SetCenter(true);
    VelbrinView->SetZoomFilter(rfFastLinear);
    VelbrinView->SetDelayZoomFilter(false);
    VelbrinView->SetEnableAlphaChannel(true);
    // A click on the picture does the same as the preview button, and nothing while that button is
    // disabled.
    VelbrinView->OnClick = [this](TObject*) {
        if (PreviewButton->Enabled()) PreviewClick();
    };
    // ProgressBar is created at the end of this constructor; the lambda reads the member when
    // progress is reported, not now.
    VelbrinView->SetOnProgress([this](TObject*, int Percent) { ProgressBar->SetPosition(Percent); });

    // Takes the same rectangle as the single-picture view. LoadSingle and LoadFrames show one of
    // the two and hide the other.
    VelbrinMView = new TVelbrinMView(this);
    VelbrinMView->AsControl()->SetName("VelbrinMView");
    VelbrinMView->SetParent(PicturePanel);
    VelbrinMView->SetBounds(6, 36, 233, 217);
    VelbrinMView->SetVisible(false);
    VelbrinMView->SetScrollBars(ssHorizontal);
    VelbrinMView->SetThumbWidth(kThumbWidth);
    VelbrinMView->SetThumbHeight(kThumbHeight);
    VelbrinMView->SetHorizBorder(kThumbBorder);
    VelbrinMView->SetVertBorder(kThumbBorder);
    VelbrinMView->SetBackGround(vlgPreviewImageBackgroundColor);
    VelbrinMView->SetBackgroundStyle(vlgPreviewImageBackgroundStyle);
    VelbrinMView->SetEnableAlphaChannel(true);
    VelbrinMView->SetChessboardStyle(12, bsSolid);
    VelbrinMView->SoftShadow.Enabled = true;
    VelbrinMView->EnableAdjustOrientation = true;
    VelbrinMView->SetMouseInteract(TVLMMouseInteract{mmiScroll, mmiSelect});
    VelbrinMView->SetKeyInteract(TVLMKeyInteract{mkiMoveSelected});
    VelbrinMView->SetTabStop(true);
    // The frame the user chose, by mouse or keyboard, is the one told and answered.
    VelbrinMView->OnImageSelect = [this](TObject*, int32_t idx) { FrameSelected(idx); };
    VelbrinMView->OnAllDisplayed = [this](TObject*) { ShowFrameParams(FSelectedFrame); };
    // Return in the frames opens the file at the selected frame, as it does in the file list.
    VelbrinMView->OnKeyDown = [this](TObject*, uint16_t& Key, TShiftState Shift) {
        // Only a plain Return while the browser exists is taken; other keys are left to the view.
        // Key is zeroed to mark the press as used.
        if (Key != VK_RETURN || !Shift.Empty() || !Browser()) return;
        Key = 0;
        Browser()->Accept();
    };
    VelbrinMView->SetOnProgress([this](TObject*, int Percent) { ProgressBar->SetPosition(Percent); });
    // The frames' parameters are kept from the first load on.
    VelbrinMView->GetVelbrinMIO();

    ProgressBar = new TPreviewProgressBar(this);
    ProgressBar->SetName("ProgressBar");
    // This parent is only the first one: each load moves the bar into the view it is about to
    // show, as a bar inside a hidden view would not be seen.
    ProgressBar->SetParent(VelbrinView);
    ProgressBar->SetBounds(0, 90, 227, 19);
    ProgressBar->SetVisible(false);
}

TOpenVelbrinDialog::~TOpenVelbrinDialog() = default;

// Run at each Execute, so a MsgLanguage set after construction still takes effect.
void TOpenVelbrinDialog::SetLang() {
    AdvancedButton->SetCaption(vlmsg(VLMSG_ADVANCED, MsgLanguage) + "...");
    PreviewCheck->SetCaption(vlmsg(VLMSG_PREVIEW, MsgLanguage));
    PreviewButton->SetHint(vlmsg(VLMSG_PREVIEW, MsgLanguage));
    PlayButton->SetHint(vlmsg(VLMSG_ANIMATE, MsgLanguage));
}

// After a cancelled run this gives the name that was set before, since DoExecute stores a new one
// only when a choice was accepted.
std::string TOpenVelbrinDialog::FileName() const { return Browser() ? Browser()->CurrentPath() : FFileName; }

std::string TOpenVelbrinDialog::GetFileName2() const {
    return Browser() ? Browser()->FileNameText() : ExtractFileName(FFileName);
}

int32_t TOpenVelbrinDialog::FilterIndex() const { return Browser() ? Browser()->FilterIndex() : FFilterIndex; }

void TOpenVelbrinDialog::SetInitialDir(const std::string& Value) {
    FInitialDir = Value;
    if (FInitialDir.size() > 1 && FInitialDir.back() == '/') FInitialDir.pop_back();
}

// Playing needs the frames loaded, hence ShowAllFrames. Turning this off again leaves
// ShowAllFrames as it is.
void TOpenVelbrinDialog::SetAlwaysAnimate(bool Value) {
    FAlwaysAnimate = Value;
    if (Value) ShowAllFrames = true;
}

// Changes the single-picture view only; the thumbnails keep their background. The three styles
// that draw their own edge go without the control's border.
void TOpenVelbrinDialog::SetPreviewBorderStyle(TVLDBorderStyle Value) {
    FPreviewBorderStyle = Value;
    switch (Value) {
        case vlpsDefault:
            VelbrinView->SetBackgroundStyle(vlbsSolid);
            VelbrinView->SetBorderStyle(bsSingle);
            break;
        case vlpsCropped:
        case vlpsCropShadow:
        case vlpsSoftShadow:
            VelbrinView->SetBackgroundStyle(Value == vlpsCropped      ? vlbsCropped
                                            : Value == vlpsCropShadow ? vlbsCropShadow
                                                                      : vlbsSoftShadow);
            VelbrinView->SetBorderStyle(bsNone);
            break;
    }
}

TResampleFilter TOpenVelbrinDialog::ZoomFilter() const { return VelbrinView->ZoomFilter(); }

void TOpenVelbrinDialog::SetZoomFilter(TResampleFilter Value) { VelbrinView->SetZoomFilter(Value); }

// Virtual so that a derived dialog can offer another list: Execute fills Filter through this
// method.
std::string TOpenVelbrinDialog::BuildStrFilter() const {
    return velbrin::BuildStrFilter(vlfdOpen, ListVideoFormats, ExtraFilter, MsgLanguage);
}

int32_t TOpenVelbrinDialog::FileName2FilterIndex(const std::string& Name) const {
    return velbrin::FileName2FilterIndex(Filter, Name);
}

TRect TOpenVelbrinDialog::GetStaticRect() const {
    if (!Browser()) return TRect{};
    return Browser()->BoundsRect();
}

bool TOpenVelbrinDialog::Execute() {
    SetLang();
    PreviewCheck->SetVisible(true);
    // Replaces whatever Filter holds. A caller with a filter of its own has to turn AutoSetFilter
    // off first.
    if (AutoSetFilter) Filter = BuildStrFilter();
    return DoExecute(TFileBrowserSetup::fbOpen);
}

// The choice comes back through FFiles, which BrowserCanAccept fills while the window is open.
// FFiles is therefore emptied first, so that a cancelled run does not leave the files of an
// earlier one.
bool TOpenVelbrinDialog::DoExecute(TFileBrowserSetup::TMode Mode) {
    PlayButton->SetVisible(!FAlwaysAnimate);
    FSelectedFrame = 0;
    FFiles.clear();
    TFileBrowserSetup setup;
    setup.Mode = Mode;
    setup.MultiSelect = Options.Contains(ofAllowMultiSelect);
    setup.MustExist = Options.Contains(ofFileMustExist);
    setup.OverwritePrompt = Options.Contains(ofOverwritePrompt);
    setup.Filter = Filter;
    // An index of 0 means no entry was set; the entry is then looked up from the extension of the
    // preset file name.
    setup.FilterIndex = FFilterIndex != 0 ? FFilterIndex : FileName2FilterIndex(FFileName);
    setup.Folder = FInitialDir;
    setup.FileName = FFileName;
    std::string ext = DefaultExt;
    // Without a DefaultExt, the first extension of the chosen filter entry serves. A leading dot
    // is dropped, so ".png" becomes "png", and an extension with a wildcard is emptied, since it
    // cannot be added to a name.
    if (ext.empty()) ext = FirstExtensionOf(FilterPatterns(Filter, setup.FilterIndex));
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    if (ext.find_first_of("*?") != std::string::npos) ext.clear();
    setup.DefaultExt = ext;
    const std::string caption = !Title.empty() ? Title : Mode == TFileBrowserSetup::fbSave ? "Save As" : "Open";
    if (!TaskModalDialog(setup, caption)) return false;
    if (FFiles.empty()) return false;
    // The first chosen file becomes the dialog's file name, which also presets the next run.
    FFileName = FFiles.front();
    const std::string chosenExt = LowerExt(FFileName);
    // The comparison ignores case. With DefaultExt "PNG", "a.png" clears ofExtensionDifferent and
    // "a.JPG" sets it, as ".jpg" differs from ".png". An empty DefaultExt always clears it.
    std::string wanted = DefaultExt;
    for (char& c : wanted) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!wanted.empty() && chosenExt != "." + wanted)
        Options.Include(ofExtensionDifferent);
    else
        Options.Exclude(ofExtensionDifferent);
    return true;
}

// The patterns are taken first, so that SelectedPatterns already matches the opening filter entry
// when the OnShow handler runs.
void TOpenVelbrinDialog::WindowReady() {
    FPatterns = FilterPatterns(Filter, Browser()->FilterIndex());
    DoShow();
}

// Places both panes from the browser's current rectangle. With a client area of 950 by 436 and a
// browser of 700 by 372, the picture pane starts at x = 700 and is 250 by 372, and the information
// pane starts at y = 372 and is 950 by 64. Does nothing without a window.
void TOpenVelbrinDialog::Layout() {
    TForm* window = DialogWindow();
    if (!window) return;
    const TRect area = GetStaticRect();
    if (PreviewPaneEnabled)
        PicturePanel->SetBounds(area.Right, area.Top, window->ClientWidth() - area.Right, area.Bottom - area.Top);
    if (ExtendedDialog)
        InfoPanel->SetBounds(area.Left, area.Bottom, window->ClientWidth(), window->ClientHeight() - area.Bottom);
}

void TOpenVelbrinDialog::DoShow() {
    TForm* window = DialogWindow();
    if (PreviewPaneEnabled) {
        PicturePanel->SetParent(window);
        PicturePanel->SetVisible(true);
        // The box lives as long as the dialog, so without this each Execute would add the entries
        // once more.
        ZoomCombo->ClearItems();
        ZoomCombo->AddItem("Fit");
        // These entries must keep the order and values of kZooms in SetZoom, which finds the zoom
        // by position and does not read the text.
        for (int zoom : {25, 50, 75, 100, 125, 150, 175, 200, 300, 400}) ZoomCombo->AddItem(std::to_string(zoom) + "%");
        ZoomCombo->SetItemIndex(0);
        VelbrinView->SetBackGround(vlgPreviewImageBackgroundColor);
        VelbrinView->SetCenter(true);
        PlayButton->SetDown(false);
        PlayButton->SetEnabled(false);
        VelbrinMView->SetPlaying(false);
    } else {
        PicturePanel->SetVisible(false);
    }
    if (ExtendedDialog) {
        InfoPanel->SetParent(window);
        InfoPanel->SetVisible(true);
        AdvancedButton->SetLeft(ShowPlacesBar ? 474 : 333);
    } else {
        // Without the information pane the picture pane is reduced as well, to the view and its
        // buttons.
        for (TControl* c : std::initializer_list<TControl*>{PicLabel1, PicLabel2, PicLabel3, ZoomCombo})
            c->SetVisible(false);
    }
    // The panes must be in the window before they are placed. The handler then repeats this on
    // each resize, and OnShow is raised last, with everything laid out.
    Layout();
    window->OnResize = [this](TObject*) { Layout(); };
    TVLCommonDialog::DoShow();
}

void TOpenVelbrinDialog::DoClose() {
    // Read while the browser still exists. It is kept after a cancel too, so the next run opens on
    // the entry last chosen.
    FFilterIndex = Browser()->FilterIndex();
    TVLCommonDialog::DoClose();
    // Stops any playback and releases the files, so that a file just chosen is not still held by
    // its preview when the caller opens it.
    StopAndClearFrames();
    VelbrinView->Blank();
    // The handler points at this dialog and its panes, so it goes before the panes leave the
    // window.
    if (TForm* window = DialogWindow()) window->OnResize = nullptr;
    // The panes are the dialog's and are used again by the next Execute; they must be out of the
    // window before TaskModalDialog deletes it.
    PicturePanel->SetParent(nullptr);
    InfoPanel->SetParent(nullptr);
}

bool TOpenVelbrinDialog::DoCanClose() {
    bool can = true;
    // The answer starts as true, so a handler has to set it to false to keep the window open.
    if (OnCanClose) OnCanClose(this, can);
    return can;
}

bool TOpenVelbrinDialog::BrowserCanAccept() {
    // Filled before the question is asked, so that an OnCanClose handler can look at Files. A
    // refusal empties the list again.
    FFiles = Browser()->SelectedFiles();
    if (DoCanClose()) return true;
    FFiles.clear();
    return false;
}

// The patterns and the default extension are brought up to date on every report, but DoTypeChange
// runs only when the index really differs from the stored one. An entry for all files leaves the
// browser without a default extension.
void TOpenVelbrinDialog::BrowserTypeChange() {
    const int32_t index = Browser()->FilterIndex();
    FPatterns = FilterPatterns(Filter, index);
    std::string ext = FirstExtensionOf(FPatterns);
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    if (ext.find_first_of("*?") != std::string::npos) ext.clear();
    Browser()->SetDefaultExt(ext);
    if (index != FFilterIndex) {
        // Stored before the event, so a second report of the same entry raises nothing.
        FFilterIndex = index;
        DoTypeChange();
    }
}

void TOpenVelbrinDialog::DoFolderChange() {
    if (OnFolderChange) OnFolderChange(this);
}

void TOpenVelbrinDialog::DoTypeChange() {
    if (OnTypeChange) OnTypeChange(this);
}

// The texts also depend on FFrameCount and FFileSize, so a caller passing parameters sets both of
// them first.
void TOpenVelbrinDialog::ShowIOParams(const TIOParamsVals* Params) {
    const TVLPictureInfoTexts t = PictureInfoTexts(Params, FFrameCount, FFileSize, MsgLanguage);
    PicLabel1->SetCaption(t.Size);
    PicLabel2->SetCaption(t.Colors);
    PicLabel3->SetCaption(t.Resolution);
    InfoLabel1->SetCaption(t.FileType);
    InfoLabel2->SetCaption(t.Sizes);
}

// Nothing to show: the information is emptied (but for the file's name, when there is a file)
// and both previews blanked.
void TOpenVelbrinDialog::EmptyPreview() {
    ShowIOParams(nullptr);
    const std::string name = FileName();
    // Has to follow ShowIOParams, which writes this same label.
    if (!name.empty() && FileExists(name)) InfoLabel1->SetCaption(ExtractFileName(name));
    PreviewButton->SetEnabled(false);
    ZoomCombo->SetEnabled(false);
    PlayButton->SetDown(false);
    PlayButton->SetEnabled(false);
    ProgressBar->SetVisible(false);
    VelbrinView->Blank();
    StopAndClearFrames();
    FFrameCount = 0;
}

// Playback stops before the images go, so that no frame is asked for from an emptied view. It can
// be called with nothing loaded, and is at every new selection.
void TOpenVelbrinDialog::StopAndClearFrames() {
    VelbrinMView->SetPlaying(false);
    VelbrinMView->Clear();
    VelbrinMView->ClearOnDemandIOList();  // lets go of the files
}

void TOpenVelbrinDialog::DoSelectionChange() {
    // A load or a handler may lead to another selection report; it is dropped here, so that a load
    // never starts inside another one.
    if (FInSelection) return;
    FInSelection = true;
    // Clears the flag on every way out, including an exception from the OnSelectionChange handler.
    // Otherwise one failure would block all later previews.
    struct TReset {
        bool& Flag;
        ~TReset() { Flag = false; }
    } reset{FInSelection};
    if (PreviewPaneEnabled) {
        const std::string name = FileName();
        const TCursor cursor = Screen().Cursor();
        try {
            if (name.empty() || !FileExists(name)) {
                EmptyPreview();
            } else {
                // A negative result, such as -1, is shown as a size of 0.
                FFileSize = std::max<int64_t>(plat::FileSize(name), 0);
                if (!PreviewCheck->Checked()) {
                    // With the box unticked only the file's parameters are read, not its picture.
                    // The frames are not counted, so the count is taken as 1.
                    TVelbrinIO* io = VelbrinView->GetVelbrinIO();
                    io->ParamsFromFile(name);
                    FFrameCount = 1;
                    ShowIOParams(io->Params().FileType != VLFileTypeUnknown ? &io->Params() : nullptr);
                } else {
                    Screen().SetCursor(crHourGlass);
                    VelbrinView->SetBackGround(vlgPreviewImageBackgroundColor);
                    VelbrinMView->SetBackGround(vlgPreviewImageBackgroundColor);
                    // The old picture and frames go before the new file is read, so that a slow
                    // load does not leave the previous file on show.
                    VelbrinView->Blank();
                    StopAndClearFrames();
                    PlayButton->SetDown(false);
                    const int32_t type = FindFileFormat(name, false);
                    const std::string ext = LowerExt(name);
                    // These extensions are tried as frames whatever the registry says of the
                    // detected type.
                    const bool media = ext == ".mpg" || ext == ".mpeg" || ext == ".wmv" || ext == ".avi";
                    const bool multi = ShownAsFrames(type, name) || media;
                    // LoadFrames runs only for a file with frames to show and while ShowAllFrames
                    // is on. When any of the three parts is false, including a LoadFrames that
                    // gives up, the file is loaded as a single picture.
                    if (!(multi && ShowAllFrames && LoadFrames(name))) LoadSingle(name, type);
                    ProgressBar->SetVisible(false);
                    // The zoom box keeps its choice from file to file, so it is applied again once
                    // the new picture is in.
                    SetZoom();
                }
            }
        } catch (...) {
            // A file that cannot be previewed must not end the browser, so whatever is thrown ends
            // as an empty preview. The cursor is restored below in either case.
            EmptyPreview();
        }
        Screen().SetCursor(cursor);
    }
    // Raised even when the preview pane is off or the load failed, and after FrameCount has been
    // brought up to date.
    if (OnSelectionChange) OnSelectionChange(this);
}

void TOpenVelbrinDialog::LoadSingle(const std::string& Name, int32_t FileType) {
    (void)FileType;
    PlayButton->SetEnabled(false);
    ZoomCombo->SetEnabled(true);
    VelbrinView->SetVisible(true);
    VelbrinMView->SetVisible(false);
    ProgressBar->SetParent(VelbrinView);
    ProgressBar->SetPosition(0);
    ProgressBar->SetVisible(true);
    TVelbrinIO* io = VelbrinView->GetVelbrinIO();
    // A reference to the loader's own parameters: the settings written here go into the load, and
    // the same object describes the file afterwards.
    TIOParamsVals& p = io->Params();
    // Together with ioJPEG_AUTOCALC this gives the size the preview needs, so that a large JPEG
    // can be decoded at a reduced scale. All these settings have to come before LoadFromFileAuto.
    p.Width = VelbrinView->ClientWidth();
    p.Height = VelbrinView->ClientHeight();
    p.JPEG_Scale = ioJPEG_AUTOCALC;
    p.RAW_HalfSize = true;
    // A thumbnail stored in the file is enough for the pane and quicker to get than the full
    // picture.
    p.SetRAW_GetExifThumbnail(true);
    p.SetJPEG_GetExifThumbnail(true);
    // Upright, as the picture's own view shows it.
    p.JPEG_EnableAdjustOrientation = true;
    p.TIFF_EnableAdjustOrientation = true;
    io->SetAutoAdjustDPI(AutoAdjustDPI);
    io->SetFilteredAdjustDPI(FilteredAdjustDPI);
    io->LoadFromFileAuto(Name);
    // An aborted load and an unknown type both count as nothing to show.
    if (io->AbortRequested || p.FileType == VLFileTypeUnknown) {
        EmptyPreview();
        return;
    }
    const TVLFormatDescriptor* format = VLFormatDescriptor(p.FileType);
    // Set before ShowIOParams, which uses it. A format without a counter counts as one frame.
    FFrameCount = format && format->CountFrames ? format->CountFrames(Name) : 1;
    ShowIOParams(&p);
    PreviewButton->SetEnabled(true);
    ZoomCombo->SetEnabled(true);
}

// The thumbnail view is made visible before the file is read. When this returns false it is still
// the visible one, and the LoadSingle that follows switches back to the other view.
bool TOpenVelbrinDialog::LoadFrames(const std::string& Name) {
    PlayButton->SetEnabled(true);
    ZoomCombo->SetEnabled(false);
    VelbrinMView->SetVisible(true);
    VelbrinView->SetVisible(false);
    ProgressBar->SetParent(VelbrinMView);
    ProgressBar->SetPosition(0);
    ProgressBar->SetVisible(true);
    // A file played before may have left one frame filling the view.
    VelbrinMView->SetThumbWidth(kThumbWidth);
    VelbrinMView->SetThumbHeight(kThumbHeight);
    VelbrinMView->SetHorizBorder(kThumbBorder);
    VelbrinMView->SetVertBorder(kThumbBorder);
    TVelbrinMIO* mio = VelbrinMView->GetVelbrinMIO();
    mio->AutoAdjustDPI = AutoAdjustDPI;
    mio->FilteredAdjustDPI = FilteredAdjustDPI;
    // One image per frame, none read yet: each is read when it scrolls into view.
    VelbrinMView->LoadFromFileOnDemand(Name);
    FFrameCount = mio->GetParamsCount();
    VelbrinMView->SelectSeek(iskFirst);
    FSelectedFrame = 0;
    // Frames its name does not let be counted or read (a picture under another extension) are
    // previewed as a single picture.
    if (FFrameCount <= 0 || !ShowFrameParams(0)) {
        StopAndClearFrames();
        return false;
    }
    PreviewButton->SetEnabled(true);
    // Pages without timing are not played, even with AlwaysAnimate. The button is pressed first
    // because PlayClick takes its decision from that state.
    if (FAlwaysAnimate && IsAnimation(Name)) {
        PlayButton->SetDown(true);
        PlayClick();
    }
    return true;
}

// The range check also covers a view with no images, where every index fails. On false the labels
// keep what they showed.
bool TOpenVelbrinDialog::ShowFrameParams(int32_t Index) {
    if (Index < 0 || Index >= VelbrinMView->GetImageCount()) return false;
    // A frame not shown yet has no parameters: it is read now.
    if (!VelbrinMView->HasStoredPicture(Index) && !VelbrinMView->ObtainImageNow(Index)) return false;
    const TIOParamsVals* params = VelbrinMView->GetVelbrinMIO()->GetParams(Index);
    if (!params) return false;
    ShowIOParams(params);
    return true;
}

void TOpenVelbrinDialog::FrameSelected(int32_t Index) {
    // A negative index, meaning that no thumbnail is selected, is kept as frame 0, so
    // SelectedFrame is never negative.
    FSelectedFrame = std::max(Index, 0);
    ShowFrameParams(FSelectedFrame);
}

// An index out of range is ignored and the selection stays. FrameSelected is called directly, so
// the result does not depend on the view reporting a selection made by code; being told twice
// would only repeat the same values.
void TOpenVelbrinDialog::SelectFrame(int32_t Index) {
    if (Index < 0 || Index >= VelbrinMView->GetImageCount()) return;
    VelbrinMView->SetSelectedItem(Index);
    FrameSelected(Index);
}

void TOpenVelbrinDialog::SetZoom() {
    const int32_t item = ZoomCombo->ItemIndex();
    // Entry 0 is "Fit"; having no entry selected (-1) is treated the same way.
    if (item <= 0) {
        VelbrinView->Fit();
        return;
    }
    // Parallel to the entries added in DoShow. The leading 0 stands in for "Fit" and is never used
    // as a zoom; entry 4, "100%", gives kZooms[4] = 100.
    static constexpr int kZooms[] = {0, 25, 50, 75, 100, 125, 150, 175, 200, 300, 400};
    if (item < static_cast<int32_t>(std::size(kZooms))) VelbrinView->SetZoom(kZooms[item]);
}

void TOpenVelbrinDialog::PlayClick() {
    const bool playing = PlayButton->Down() && VelbrinMView->GetImageCount() > 0;
    // The full-size preview is off during playback and available again once stopped, provided
    // there is a frame to show.
    PreviewButton->SetEnabled(!playing && VelbrinMView->GetImageCount() > 0);
    if (playing) {
        // The frame fills the view while it plays.
        VelbrinMView->SetThumbWidth(VelbrinMView->ClientWidth() - 2 * gEdgeX);
        VelbrinMView->SetThumbHeight(VelbrinMView->ClientHeight() - 2 * gEdgeY);
        VelbrinMView->SetHorizBorder(0);
        VelbrinMView->SetVertBorder(0);
        VelbrinMView->SetPlaying(true);
    } else {
        // Playback is stopped before the frames shrink back to thumbnails, the reverse of the
        // order used for starting.
        VelbrinMView->SetPlaying(false);
        VelbrinMView->SetThumbWidth(kThumbWidth);
        VelbrinMView->SetThumbHeight(kThumbHeight);
        VelbrinMView->SetHorizBorder(kThumbBorder);
        VelbrinMView->SetVertBorder(kThumbBorder);
    }
}

// Ticking the box loads the current file as if it had just been selected, so OnSelectionChange is
// raised as well. Unticking empties everything at once; the information returns with the next
// selection, which then reads parameters only.
void TOpenVelbrinDialog::PreviewCheckClick() {
    if (PreviewCheck->Checked()) {
        DoSelectionChange();
        return;
    }
    ShowIOParams(nullptr);
    VelbrinView->Blank();
    VelbrinView->SetZoom(100);
    StopAndClearFrames();
    VelbrinMView->SetVisible(false);
    PreviewButton->SetEnabled(false);
    ZoomCombo->SetEnabled(false);
}

void TOpenVelbrinDialog::PreviewClick() {
    // Taken from whichever view is showing: the single picture, or the current image among the
    // frames. A missing or empty bitmap opens no window.
    TVLBitmap* source = VelbrinView->Visible() ? VelbrinView->GetVLBitmap() : VelbrinMView->GetVLBitmap();
    if (!source || source->GetWidth() <= 0 || source->GetHeight() <= 0) return;
    TForm form(nullptr);
    form.SetName("PreviewForm");
    form.SetCaption(FileName());
    form.SetBorderStyle(bsToolWindow);
    // Owned by the form, which is a local object: both are gone when this method returns.
    auto* view = new TVelbrinView(&form);
    view->SetParent(&form);
    view->SetAlign(alClient);
    view->SetMouseInteract(TVLMouseInteract{miZoom, miScroll});
    view->SetScrollBars(ssBoth);
    view->SetBackGround(vlgPreviewImageBackgroundColor);
    view->SetBackgroundStyle(vlgPreviewImageBackgroundStyle);
    view->SetEnableAlphaChannel(true);
    view->SetCenter(true);
    view->GetVLBitmap()->Assign(source);
    // The bitmap was changed directly, so the view has to be told to show it.
    view->Update();
    const auto side = [](int32_t Image, int32_t ScreenSide) {
        // Each side follows the picture, but is at least 100 and, for larger pictures, at most the
        // screen. On a screen 1920 wide, 64 gives 100, 800 gives 800 and 5000 gives 1920.
        return Image <= 100 ? 100 : std::min(Image, ScreenSide);
    };
    const int32_t w = side(source->GetWidth(), Screen().Width());
    const int32_t h = side(source->GetHeight(), Screen().Height());
    // Centred on the screen: a width of 800 on 1920 puts the left edge at 560.
    form.SetBounds((Screen().Width() - w) / 2, (Screen().Height() - h) / 2, w, h);
    // Holding the form by reference is sound because ShowModal returns before the form goes out of
    // scope.
    form.OnKeyDown = [&form](TObject*, uint16_t& Key, TShiftState) {
        if (Key == VK_ESCAPE) form.Close();
    };
    form.ShowModal();
}

}  // namespace velbrin
