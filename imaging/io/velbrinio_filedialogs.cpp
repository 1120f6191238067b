// The component's entry points to the picture open and save dialogs, run by the dialog layer.
#include "imaging/io/velbrinio.h"

#include "imaging/core/vlnodialog.h"

namespace velbrin {

// Both picture dialogs go through one replaceable hook. ExecuteOpenDialog and ExecuteSaveDialog
// differ only in the Save flag they give to Run, which packs the arguments into a request and
// returns the hook's string unchanged. The hook starts out empty, so it has to be set before
// either method is called.
TVLFileDialogRunner VLRunFileDialog;

namespace {
std::string Run(TVelbrinIO& IO, bool Save, const std::string& InitialDir, const std::string& FileName,
                bool AlwaysAnimate, int32_t FilterIndex, const std::string& ExtraFilter) {
    // Tested before anything else because an empty hook cannot be called; the text passed on tells
    // which of the two dialogs was asked for.
    if (!VLRunFileDialog) VLRaiseNoDialog(Save ? "The save dialog" : "The open dialog");
    TVLFileDialogRequest request;
    request.Save = Save;
    request.InitialDir = InitialDir;
    request.FileName = FileName;
    request.AlwaysAnimate = AlwaysAnimate;
    request.FilterIndex = FilterIndex;
    request.ExtraFilter = ExtraFilter;
    return VLRunFileDialog(IO, request);
}
}  // namespace

std::string TVelbrinIO::ExecuteOpenDialog(const std::string& InitialDir, const std::string& FileName,
                                          bool AlwaysAnimate, int32_t FilterIndex, const std::string& ExtraFilter) {
    return Run(*this, false, InitialDir, FileName, AlwaysAnimate, FilterIndex, ExtraFilter);
}

std::string TVelbrinIO::ExecuteSaveDialog(const std::string& InitialDir, const std::string& FileName,
                                          bool AlwaysAnimate, int32_t FilterIndex, const std::string& ExtraFilter) {
    return Run(*this, true, InitialDir, FileName, AlwaysAnimate, FilterIndex, ExtraFilter);
}

}  // namespace velbrin
