// A file browser that lives inside a form: the folder view, the file-name field, the file-type
// list and the accept and cancel buttons of the toolkit's file dialog, laid into a control so that
// a form can put its own panes beside it. It reports what the user does (a file selected, a folder
// entered, a file type chosen, the name typed) and asks before it accepts a choice.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/controls.h"

namespace plat {

struct TFileBrowserSetup {
    enum TMode : uint8_t { fbOpen, fbSave };
    TMode Mode = fbOpen;
    bool MultiSelect = false;      // open: several files
    bool MustExist = true;         // open: only existing files are accepted
    bool OverwritePrompt = false;  // save: ask before replacing an existing file
    std::string Filter;            // "description|mask|…"
    int FilterIndex = 1;           // 1-based entry of Filter
    std::string Folder;            // where to start; empty: the working folder
    std::string FileName;          // proposed name (a path or a name in Folder)
    std::string DefaultExt;        // without the dot: added to an accepted name without extension
};

// Asked before a choice is accepted; false keeps the browser open.
using TFileBrowserCanAcceptEvent = std::function<bool(TObject* Sender)>;
// The browser ended: accepted or cancelled (Accepted tells).
using TFileBrowserDoneEvent = std::function<void(TObject* Sender, bool Accepted)>;

class TFileBrowser : public TWinControl {
public:
    explicit TFileBrowser(TComponent* AOwner);
    ~TFileBrowser() override;

    // Starts a browse: mode, filter, folder and proposed name. Clears the last result.
    void Setup(const TFileBrowserSetup& Value);

    // The file the user points at: the selected file, or the typed name in the current folder;
    // empty when neither.
    std::string CurrentPath() const;
    // The text of the file-name field, and writing it (raises no change event).
    std::string FileNameText() const;
    void SetFileNameText(const std::string& Value);
    std::string Folder() const;
    void SetFolder(const std::string& Value);
    // 1-based entry of the filter the user chose; choosing one from the program raises
    // OnTypeChange as the user's choice does.
    int FilterIndex() const;
    void SelectFilterIndex(int Index);
    // The extension added to an accepted name that has none (without the dot).
    void SetDefaultExt(const std::string& Value);
    // Points at a file as the user's click in the list does: its folder is entered, its name
    // goes to the field and OnSelectionChange runs.
    void SelectFile(const std::string& Path);

    // Where the list shows the file (its folder entered), in the browser's client coordinates,
    // scrolled into view first; empty while the list does not show it (the listing fills in the
    // background). For tools and tests that click it with SendMouseDown and SendMouseUp.
    TRect FileItemRect(const std::string& Path);

    // Puts the keyboard in the file-name field (where a name typed at once goes when the
    // browser's window comes up).
    void FocusFileName();

    // Whether every column of the detail list (name, size, type, date) lies in the list's view,
    // none cut by its right edge; for tools and tests.
    bool DetailColumnsInView() const;

    // The user's OK (asks OnCanAccept; true when the browser accepted) and Cancel.
    bool Accept();
    void Reject();
    bool Accepted() const { return FAccepted; }
    // The accepted files, full paths; empty until accepted.
    const std::vector<std::string>& SelectedFiles() const { return FSelected; }

    // The file pointed at changed: clicked in the list, or its whole name typed.
    TNotifyEvent OnSelectionChange;
    TNotifyEvent OnFolderChange;
    TNotifyEvent OnTypeChange;
    TNotifyEvent OnFileNameChange;
    TFileBrowserCanAcceptEvent OnCanAccept;
    TFileBrowserDoneEvent OnDone;

    void WndProc(TMessage& Message) override;

private:
    class TInner;
    friend class TInner;
    TInner* FInner = nullptr;
    std::string FCurrent;  // last file pointed at
    bool FAccepted = false;
    bool FQuietSelection = false;  // the program points at a file: one report, at the end
    bool FListChoice = false;      // a file made current in the list is being reported
    std::vector<std::string> FSelected;
    void Finished(bool Accepted);
    void TypeChanged();
    void TypedNameChanged();
};

}  // namespace plat
