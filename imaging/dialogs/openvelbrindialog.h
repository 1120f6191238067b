// The picture open dialog: the file browser with a preview pane on its right (the picture, or
// thumbnails of every frame of an animated or multi-page file, a zoom box, a full-size preview
// button, a play button and a progress bar) and an information pane below it (format, size,
// colours, resolution, file and memory size). Its filter lists the formats of the registry.
// TVLCommonDialog is the base of the open and save dialogs: it runs the browser in a modal
// window of its own for the time of Execute.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/vldefs.h"
#include "imaging/dialogs/filedialogtexts.h"
#include "imaging/view/vlbackground.h"
#include "platform/gdi/colors.h"
#include "platform/rtl/classes.h"
#include "platform/ui/commondialogs.h"
#include "platform/ui/filebrowser.h"

namespace plat {
class TButton;
class TCheckBox;
class TComboBox;
class TForm;
class TLabel;
class TPanel;
class TSpeedButton;
class TTimer;
}  // namespace plat

namespace velbrin {

class TIOParamsVals;
class TVelbrinIO;
class TPreviewProgressBar;
class TVelbrinMView;
class TVelbrinView;

// How the preview shows the picture's edge.
enum TVLDBorderStyle : uint8_t { vlpsDefault, vlpsCropped, vlpsCropShadow, vlpsSoftShadow };

// The background of the previews (colour and style) in every open and save dialog.
extern plat::TColor vlgPreviewImageBackgroundColor;
extern TVLBackgroundStyle vlgPreviewImageBackgroundStyle;

using TVLCloseQueryEvent = std::function<void(plat::TObject* Sender, bool& CanClose)>;

class TVLCommonDialog : public plat::TComponent {
public:
    explicit TVLCommonDialog(plat::TComponent* AOwner);
    ~TVLCommonDialog() override;

    bool Ctl3D = true;
    int32_t HelpContext = 0;
    plat::TNotifyEvent OnClose;
    plat::TNotifyEvent OnShow;
    TMsgLanguage MsgLanguage = msSystem;
    bool ShowPlacesBar = true;
    bool ExtendedDialog = true;

    virtual bool Execute() = 0;

    // The dialog's window and its browser, while Execute runs (nullptr otherwise).
    plat::TForm* DialogWindow() const { return FWindow; }
    plat::TFileBrowser* Browser() const { return FBrowser; }

protected:
    // Builds the window around a browser set up by Setup, shows it modally and frees it; true
    // when the user accepted a choice.
    bool TaskModalDialog(const plat::TFileBrowserSetup& Setup, const std::string& Caption);
    // Places the window before it shows: centred on its owner's window (see the source).
    void PlaceWindow(plat::TForm& Window) const;
    // The window is built and about to show.
    virtual void WindowReady() { DoShow(); }
    virtual void DoShow();
    // The window is closing: the dialog takes back what it put in it.
    virtual void DoClose();
    // The browser's reports.
    virtual void BrowserSelectionChange() {}
    virtual void BrowserFolderChange() {}
    virtual void BrowserTypeChange() {}
    virtual void BrowserFileNameChange() {}
    virtual bool BrowserCanAccept() { return true; }
    // The window's client size without the preview and information panes: the browser's area.
    static constexpr int32_t kBrowserWidth = 700, kBrowserHeight = 372;

private:
    plat::TForm* FWindow = nullptr;
    plat::TFileBrowser* FBrowser = nullptr;
};

class TOpenVelbrinDialog : public TVLCommonDialog {
public:
    explicit TOpenVelbrinDialog(plat::TComponent* AOwner);
    ~TOpenVelbrinDialog() override;

    std::string DefaultExt;
    // The chosen file; while the window is open, the file pointed at.
    std::string FileName() const;
    void SetFileName(const std::string& Value) { FFileName = Value; }
    // The file name without its folder.
    std::string GetFileName2() const;
    std::string Filter;
    // 1-based; while the window is open, the entry chosen in it.
    int32_t FilterIndex() const;
    void SetFilterIndex(int32_t Value) { FFilterIndex = Value; }
    const std::string& InitialDir() const { return FInitialDir; }
    // Keeps the folder without one trailing '/' (the root stays "/").
    void SetInitialDir(const std::string& Value);
    plat::TOpenOptions Options{plat::ofHideReadOnly};
    std::string Title;
    TVLCloseQueryEvent OnCanClose;
    plat::TNotifyEvent OnFolderChange;
    plat::TNotifyEvent OnSelectionChange;
    plat::TNotifyEvent OnTypeChange;
    bool AutoSetFilter = true;
    bool AlwaysAnimate() const { return FAlwaysAnimate; }
    void SetAlwaysAnimate(bool Value);  // true also sets ShowAllFrames
    TVLDBorderStyle PreviewBorderStyle() const { return FPreviewBorderStyle; }
    void SetPreviewBorderStyle(TVLDBorderStyle Value);
    bool AutoAdjustDPI = false;
    bool FilteredAdjustDPI = false;
    TResampleFilter ZoomFilter() const;
    void SetZoomFilter(TResampleFilter Value);
    bool ShowAllFrames = true;
    std::string ExtraFilter;
    bool ListVideoFormats = true;
    bool PreviewPaneEnabled = true;

    // Every chosen file (several with ofAllowMultiSelect); the first is FileName.
    const std::vector<std::string>& Files() const { return FFiles; }
    void SetHistoryList(const std::vector<std::string>& List) { FHistory = List; }
    const std::vector<std::string>& HistoryList() const { return FHistory; }

    bool Execute() override;
    // The open dialog's filter of the registry's formats (see filedialogtexts.h).
    virtual std::string BuildStrFilter() const;
    int32_t FileName2FilterIndex(const std::string& Name) const;
    // The browser's area in the window's client coordinates; empty while there is no window.
    plat::TRect GetStaticRect() const;
    // Applies the zoom box's choice to the single-picture preview.
    virtual void SetZoom();

    // The frames of the selected file, and the one chosen among the thumbnails (0 at every
    // Execute).
    int32_t FrameCount() const { return FFrameCount; }
    int32_t SelectedFrame() const { return FSelectedFrame; }
    // Selects a thumbnail as the user's click does: remembered, and that frame's information shown.
    void SelectFrame(int32_t Index);

    void PreviewClick();       // the full-size preview window
    void PlayClick();          // the play button's state: plays the thumbnails or stops
    void PreviewCheckClick();  // the "Preview" check box

    // The panes and their controls (made by the constructor, owned by the dialog).
    plat::TPanel* InfoPanel = nullptr;
    plat::TLabel* InfoLabel1 = nullptr;
    plat::TLabel* InfoLabel2 = nullptr;
    plat::TButton* AdvancedButton = nullptr;
    plat::TCheckBox* PreviewCheck = nullptr;
    plat::TPanel* PicturePanel = nullptr;
    plat::TLabel* PicLabel1 = nullptr;
    plat::TLabel* PicLabel2 = nullptr;
    plat::TLabel* PicLabel3 = nullptr;
    plat::TComboBox* ZoomCombo = nullptr;
    plat::TSpeedButton* PreviewButton = nullptr;
    plat::TSpeedButton* PlayButton = nullptr;
    TVelbrinView* VelbrinView = nullptr;
    TVelbrinMView* VelbrinMView = nullptr;
    TPreviewProgressBar* ProgressBar = nullptr;

protected:
    // Runs the browser as an open or a save browser; true when a file was chosen.
    bool DoExecute(plat::TFileBrowserSetup::TMode Mode);
    void WindowReady() override;
    void DoShow() override;
    void DoClose() override;
    virtual bool DoCanClose();
    virtual void DoSelectionChange();
    virtual void DoFolderChange();
    virtual void DoTypeChange();
    void BrowserSelectionChange() override { DoSelectionChange(); }
    void BrowserFolderChange() override { DoFolderChange(); }
    void BrowserTypeChange() override;
    bool BrowserCanAccept() override;
    // The information lines of Params (nullptr empties them).
    void ShowIOParams(const TIOParamsVals* Params);
    // The patterns of the chosen filter entry.
    const std::string& SelectedPatterns() const { return FPatterns; }
    void SetSelectedPatterns(const std::string& Value) { FPatterns = Value; }
    void SetLang();

private:
    std::string FFileName;
    int32_t FFilterIndex = 1;
    std::string FInitialDir;
    bool FAlwaysAnimate = false;
    TVLDBorderStyle FPreviewBorderStyle = vlpsDefault;
    std::vector<std::string> FFiles;
    std::vector<std::string> FHistory;
    std::string FPatterns;
    int64_t FFileSize = 0;
    int32_t FFrameCount = 0;
    int32_t FSelectedFrame = 0;
    bool FInSelection = false;

    void EmptyPreview();
    // One thumbnail per frame, each read as it comes into view; false (nothing shown) when the
    // frames cannot be counted or the first cannot be read.
    bool LoadFrames(const std::string& Name);
    void LoadSingle(const std::string& Name, int32_t FileType);
    // The multi-image view stopped and emptied.
    void StopAndClearFrames();
    // The information of frame Index (read first when it has not been shown); false when it
    // cannot be read.
    bool ShowFrameParams(int32_t Index);
    // The multi-image view's selection (the user's, by mouse or keyboard).
    void FrameSelected(int32_t Index);
    void Layout();
};

}  // namespace velbrin
