// The picture save dialog: the open dialog's browser in save mode, with the same preview pane, an
// "Advanced" button that opens the save parameters of the format being typed for the attached
// I/O component or view, and a file name whose extension follows the chosen file type. The
// parameters changed through "Advanced" are dropped when the user cancels.
#pragma once

#include <memory>
#include <vector>

#include "imaging/dialogs/openvelbrindialog.h"
#include "imaging/io/vlformatregistry.h"
#include "platform/rtl/sets.h"

namespace velbrin {

class TVelbrinMIO;

enum TVLSaveDlgOptItem : uint8_t { sdShowPreview, sdShowAdvanced };
using TVLSaveDlgOpt = plat::TSet<TVLSaveDlgOptItem>;

class TSaveVelbrinDialog : public TOpenVelbrinDialog {
public:
    explicit TSaveVelbrinDialog(plat::TComponent* AOwner);
    ~TSaveVelbrinDialog() override;

    TVLSaveDlgOpt ExOptions{sdShowPreview, sdShowAdvanced};
    // A TVelbrinIO, a TVelbrinMIO, a TVelbrinMView or a TVelbrinView (anything else, and nullptr,
    // is ignored); a TVelbrinIO's or TVelbrinMIO's language becomes the dialog's.
    plat::TComponent* AttachedVelbrinIO() const { return FAttached; }
    void SetAttachedVelbrinIO(plat::TComponent* Value);

    // False at once without an attached component, or with a multi-image one without images.
    // Cancel gives every image the save options it had before (what Advanced changed is
    // dropped); OK keeps them.
    bool Execute() override;
    std::string BuildStrFilter() const override;
    // The parameter pages and file type of the name being typed (empty and 0 when no format
    // knows its extension; a name without extension uses DefaultExt, then the chosen filter).
    void GetAdvancedType(TPreviewParams& Pages, int32_t& FileType) const;
    // The Advanced button follows the typed name; an attached I/O component's FileType too.
    void EnableDisableAdvanced();
    // The save-parameters dialog of the typed name's format: of the I/O component, or of a
    // multi-image component's image 0 with the choice given to all its images.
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
    std::unique_ptr<TIOParamsVals> FSavedParams;               // image 0's, or the component's
    std::vector<std::unique_ptr<TIOParamsVals>> FSavedOthers;  // images 1 and on, during Execute
    plat::TTimer* FWatchTimer = nullptr;
    // The records Advanced may change: the component's, or every image's (image 0 first).
    std::vector<TIOParamsVals*> AttachedParams() const;
    TVelbrinIO* AttachedIO() const;
    TVelbrinMIO* AttachedMIO() const;
};

// Lets TVelbrinIO::ExecuteOpenDialog and ExecuteSaveDialog run these dialogs.
void InstallFileDialogs();

}  // namespace velbrin
