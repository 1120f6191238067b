/*
 * Runs the file and folder dialogs through the object Dialogs() answers. Execute hands it a copy
 * of the component's settings and takes the results back only when the user chose, so a cancelled
 * dialog changes nothing.
 */
#include "platform/ui/commondialogs.h"

namespace plat {

TFileDialogParams TOpenDialog::Params() const {
    TFileDialogParams p;
    p.Title = Title;
    p.InitialDir = InitialDir;
    p.FileName = FileName;
    p.DefaultExt = DefaultExt;
    p.Filter = Filter;
    p.FilterIndex = FilterIndex;
    p.AllowMultiSelect = AllowMultiSelect;
    p.Placed = Placed;
    p.TopLeft = TopLeft;
    return p;
}

void TOpenDialog::Take(const TFileDialogParams& P) {
    FileName = P.FileName;
    FilterIndex = P.FilterIndex;
    Files = P.Files;
    // Files gets its one entry even from a dialog that filled in only FileName.
    if (Files.empty() && !FileName.empty()) Files.push_back(FileName);
}

bool TOpenDialog::Execute() {
    TFileDialogParams p = Params();
    if (!Dialogs().OpenFile(p)) return false;
    Take(p);
    return true;
}

bool TSaveDialog::Execute() {
    TFileDialogParams p = Params();
    p.OverwritePrompt = OverwritePrompt;
    if (!Dialogs().SaveFile(p)) return false;
    // The extension a user leaves out is added, whoever answered.
    if (!DefaultExt.empty() && !p.FileName.empty()) {
        const size_t slash = p.FileName.rfind('/');
        const size_t dot = p.FileName.rfind('.');
        // A dot before the last slash belongs to a folder: with "txt", "/a.b/plan" becomes
        // "/a.b/plan.txt".
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
            p.FileName += "." + DefaultExt;
            p.Files.assign(1, p.FileName);
        }
    }
    Take(p);
    return true;
}

bool SelectDirectory(const std::string& Title, std::string& Folder) {
    // The dialog works on a copy, which keeps Folder intact on cancel.
    std::string chosen = Folder;
    if (!Dialogs().SelectFolder(Title, chosen)) return false;
    Folder = chosen;
    return true;
}

}  // namespace plat
