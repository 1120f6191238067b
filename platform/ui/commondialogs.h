// The dialogs the program asks the user through: message boxes, choosing a file to open or to
// save, choosing a folder. All of them go through one TDialogs object, which a test replaces
// with its own answers so that no modal window ever waits for a user.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi/colors.h"
#include "platform/gdi/graphics.h"
#include "platform/rtl/classes.h"
#include "platform/rtl/sets.h"
#include "platform/rtl/types.h"

namespace plat {

// The switches of an open or save dialog.
enum TOpenOption : uint8_t {
    ofReadOnly,
    ofOverwritePrompt,
    ofHideReadOnly,
    ofNoChangeDir,
    ofShowHelp,
    ofNoValidate,
    ofAllowMultiSelect,
    ofExtensionDifferent,
    ofPathMustExist,
    ofFileMustExist,
    ofCreatePrompt,
    ofShareAware,
    ofNoReadOnlyReturn,
    ofNoTestFileCreate,
    ofNoNetworkButton,
    ofNoLongNames,
    ofOldStyleDialog,
    ofNoDereferenceLinks,
    ofEnableIncludeNotify,
    ofEnableSizing,
    ofDontAddToRecent,
    ofForceShowHidden
};
using TOpenOptions = TSet<TOpenOption>;

struct TFileDialogParams {
    std::string Title;
    std::string InitialDir;
    std::string FileName;            // proposed name in, chosen name out
    std::string DefaultExt;          // without the dot; added to a chosen name that has no extension
    std::string Filter;              // "description|mask|…"
    int FilterIndex = 1;             // 1-based entry of Filter, in and out
    bool OverwritePrompt = false;    // save: ask before replacing an existing file
    bool AllowMultiSelect = false;   // open: several files (Files)
    std::vector<std::string> Files;  // out: every chosen file
    // Where the dialog's top-left corner comes up on the screen (moved in so that the dialog is
    // on the screen), for a dialog that must leave part of its owner in view; not Placed: centred
    // on the active window.
    bool Placed = false;
    TPoint TopLeft{};
};

class TDialogs {
public:
    virtual ~TDialogs() = default;
    // Flags and answers as in dialogs.h (MB_…, ID…).
    virtual int32_t MessageBox(const std::string& Text, const std::string& Caption, uint32_t Flags) = 0;
    // True when the user chose; Params then holds the choice.
    virtual bool OpenFile(TFileDialogParams& Params) = 0;
    virtual bool SaveFile(TFileDialogParams& Params) = 0;
    // Folder in: where to start; out: the chosen folder.
    virtual bool SelectFolder(const std::string& Title, std::string& Folder) = 0;
    // The colour dialog: Color in, the chosen colour out; false (Color kept) when cancelled. The
    // base answers false.
    virtual bool ChooseColor(TColor& Color) {
        (void)Color;
        return false;
    }
    // The font dialog: Font in (face, height, styles, colour), the choice out; false (Font kept)
    // when cancelled. The base answers false.
    virtual bool ChooseFont(TFont& Font) {
        (void)Font;
        return false;
    }
};

// The dialogs in use: the toolkit's unless SetDialogs installed others.
TDialogs& Dialogs();
// Installs Replacement (not owned; nullptr restores the toolkit's) and answers the previous one.
TDialogs* SetDialogs(TDialogs* Replacement);

// The components of the forms: properties set before Execute, results read after it.
class TOpenDialog : public TComponent {
public:
    using TComponent::TComponent;
    std::string Title, InitialDir, FileName, DefaultExt, Filter;
    int FilterIndex = 1;
    bool AllowMultiSelect = false;
    std::vector<std::string> Files;
    // Where the dialog comes up (TFileDialogParams).
    bool Placed = false;
    TPoint TopLeft{};
    virtual bool Execute();

protected:
    TFileDialogParams Params() const;
    void Take(const TFileDialogParams& P);
};

class TSaveDialog : public TOpenDialog {
public:
    using TOpenDialog::TOpenDialog;
    bool OverwritePrompt = false;
    bool Execute() override;
};

// Asks for a folder; true with Folder set to the choice.
bool SelectDirectory(const std::string& Title, std::string& Folder);

}  // namespace plat
