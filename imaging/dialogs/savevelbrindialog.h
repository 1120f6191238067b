// The picture save dialog: the open dialog's browser in save mode, with the same preview pane, an
// "Advanced" button that opens the save parameters of the format being typed for the attached
// I/O component or view, and a file name whose extension follows the chosen file type. The
// parameters changed through "Advanced" are dropped when the user cancels.
#pragma once

#include <memory>

#include "imaging/dialogs/openvelbrindialog.h"
#include "imaging/io/vlformatregistry.h"
#include "platform/rtl/sets.h"

namespace velbrin {

enum TVLSaveDlgOptItem : uint8_t { sdShowPreview, sdShowAdvanced };
using TVLSaveDlgOpt = plat::TSet<TVLSaveDlgOptItem>;

class TSaveVelbrinDialog : public TOpenVelbrinDialog {
public:
    explicit TSaveVelbrinDialog(plat::TComponent* AOwner);
    ~TSaveVelbrinDialog() override;

    TVLSaveDlgOpt ExOptions{sdShowPreview, sdShowAdvanced};
    // A TVelbrinIO or a TVelbrinView (anything else, and nullptr, is ignored).
    plat::TComponent* AttachedVelbrinIO() const { return FAttached; }
    void SetAttachedVelbrinIO(plat::TComponent* Value);

    // False at once without an attached component.
    bool Execute() override;
    std::string BuildStrFilter() const override;
    // The parameter pages and file type of the name being typed (empty and 0 when no format
    // knows its extension; a name without extension uses DefaultExt, then the chosen filter).
    void GetAdvancedType(TPreviewParams& Pages, int32_t& FileType) const;
    // The Advanced button follows the typed name; an attached I/O component's FileType too.
    void EnableDisableAdvanced();
    // The save-parameters dialog of the typed name's format.
    void DoAdvanced();
    // The name in the file-name field gets the chosen filter's first extension (the name is kept
    // up to its first ".").
    virtual void SetFileNameExt();

protected:
    void Notification(plat::TComponent* AComponent, plat::TOperation Operation) override;
    void WindowReady() override;
    void DoClose() override;
    void DoTypeChange() override;
    void BrowserFileNameChange() override { EnableDisableAdvanced(); }

private:
    plat::TComponent* FAttached = nullptr;
    std::unique_ptr<TIOParamsVals> FSavedParams;
    plat::TTimer* FWatchTimer = nullptr;
    TIOParamsVals* AttachedParams() const;
    TVelbrinIO* AttachedIO() const;
};

// Lets TVelbrinIO::ExecuteOpenDialog and ExecuteSaveDialog run these dialogs.
void InstallFileDialogs();

}  // namespace velbrin
