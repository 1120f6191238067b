/*
 * Runs the save dialog on the open dialog's browser and keeps the attached component's save
 * parameters in step with the typed name. Execute copies every parameter record before the browser
 * opens and puts the copies back on cancel. In between, the timer, a name change and a filter
 * change all lead to EnableDisableAdvanced, which asks GetAdvancedType for the name's format, as
 * DoAdvanced does before it opens the parameter pages. InstallFileDialogs stores the function
 * through which an I/O component gets either dialog.
 */
#include "imaging/dialogs/savevelbrindialog.h"

#include <algorithm>
#include <vector>

#include "imaging/io/velbrinio.h"
#include "imaging/io/vlformatdescriptor.h"
#include "imaging/metadata/vlioparams.h"
#include "imaging/mview/velbrinmio.h"
#include "imaging/mview/velbrinmview.h"
#include "imaging/view/velbrinview.h"
#include "platform/rtl/files.h"
#include "platform/ui/buttons.h"
#include "platform/ui/checkbox.h"
#include "platform/ui/timers.h"

namespace velbrin {

using namespace plat;

namespace {

// The filter used while AutoSetFilter is off: the fixed entries of the formats that can be
// written now, in their order.
std::string FixedSaveFilter() {
    std::vector<const TVLFormatDescriptor*> formats;
    for (const TVLFormatDescriptor& d : VLFormatDescriptors())
        if (!d.SaveDialogFilters.empty() && VLFormatWritableNow(d.FileType)) formats.push_back(&d);
    // Stable, so formats of equal rank keep the registry's order: ranks 2, 1, 2 for A, B, C give
    // B, A, C.
    std::stable_sort(formats.begin(), formats.end(), [](const TVLFormatDescriptor* A, const TVLFormatDescriptor* B) {
        return A->SaveDialogRank < B->SaveDialogRank;
    });
    std::string f;
    for (const TVLFormatDescriptor* d : formats)
        for (const auto& [description, pattern] : d->SaveDialogFilters) {
            // The bar goes between entries only: two of them give "d1|p1|d2|p2", with none at
            // either end.
            if (!f.empty()) f += '|';
            f.append(description).append("|").append(pattern);
        }
    return f;
}

}  // namespace

TSaveVelbrinDialog::TSaveVelbrinDialog(TComponent* AOwner)
    : TOpenVelbrinDialog(AOwner), FSavedParams(std::make_unique<TIOParamsVals>(nullptr)) {
    PreviewPaneEnabled = true;
    Filter = FixedSaveFilter();
    FWatchTimer = new TTimer(this);
    // Off until WindowReady, so no tick asks for the typed name before there is a window.
    FWatchTimer->SetEnabled(false);
    FWatchTimer->SetInterval(100);
    FWatchTimer->SetOnTimer([this](TObject*) { EnableDisableAdvanced(); });
    AdvancedButton->OnClick = [this](TObject*) { DoAdvanced(); };
}

TSaveVelbrinDialog::~TSaveVelbrinDialog() {
    // Withdraws the request for a notice, or the component would later notify a dialog that is
    // gone.
    if (FAttached) FAttached->RemoveFreeNotification(this);
}

void TSaveVelbrinDialog::SetAttachedVelbrinIO(TComponent* Value) {
    // A refused value leaves the earlier attachment in place, so passing nullptr does not detach.
    if (!Value || (!dynamic_cast<TVelbrinIO*>(Value) && !dynamic_cast<TVelbrinView*>(Value) &&
                   !dynamic_cast<TVelbrinMIO*>(Value) && !dynamic_cast<TVelbrinMView*>(Value)))
        return;
    // Removed before the new request is made: attaching the same component twice still ends with
    // its notice requested.
    if (FAttached) FAttached->RemoveFreeNotification(this);
    FAttached = Value;
    FAttached->FreeNotification(this);
    if (auto* io = dynamic_cast<TVelbrinIO*>(Value)) MsgLanguage = io->MsgLanguage();
    if (auto* mio = dynamic_cast<TVelbrinMIO*>(Value)) MsgLanguage = mio->MsgLanguage;
}

void TSaveVelbrinDialog::Notification(TComponent* AComponent, TOperation Operation) {
    TOpenVelbrinDialog::Notification(AComponent, Operation);
    // The component is being destroyed. With FAttached cleared, the casts below yield nullptr and
    // a later Execute returns false.
    if (Operation == opRemove && AComponent == FAttached) FAttached = nullptr;
}

TVelbrinIO* TSaveVelbrinDialog::AttachedIO() const {
    // A dynamic_cast of nullptr gives nullptr, so with nothing attached both casts fail and the
    // result is nullptr.
    if (auto* io = dynamic_cast<TVelbrinIO*>(FAttached)) return io;
    if (auto* view = dynamic_cast<TVelbrinView*>(FAttached)) return view->GetVelbrinIO();
    return nullptr;
}

TVelbrinMIO* TSaveVelbrinDialog::AttachedMIO() const {
    if (auto* mio = dynamic_cast<TVelbrinMIO*>(FAttached)) return mio;
    if (auto* view = dynamic_cast<TVelbrinMView*>(FAttached)) return view->GetVelbrinMIO();
    return nullptr;
}

std::vector<TIOParamsVals*> TSaveVelbrinDialog::AttachedParams() const {
    // The pointers refer to the components' own records and are not owned here. They may go stale
    // when images are removed, so fetch the list again after the dialog has run.
    std::vector<TIOParamsVals*> records;
    if (TVelbrinIO* io = AttachedIO()) {
        records.push_back(&io->Params());
    } else if (TVelbrinMIO* mio = AttachedMIO()) {
        for (int32_t i = 0; i < mio->GetParamsCount(); ++i)
            if (TIOParamsVals* p = mio->GetParams(i)) records.push_back(p);
    }
    return records;
}

std::string TSaveVelbrinDialog::BuildStrFilter() const {
    // The qualifier is needed: inside the class the plain name finds this method, which hides the
    // free function.
    return velbrin::BuildStrFilter(vlfdSave, ListVideoFormats, ExtraFilter, MsgLanguage);
}

bool TSaveVelbrinDialog::Execute() {
    // A multi-image component without images has nothing to save.
    const std::vector<TIOParamsVals*> records = AttachedParams();
    // Also guards records.front() below, which needs at least one record.
    if (records.empty()) return false;
    PreviewPaneEnabled = ExOptions.Contains(sdShowPreview);
    // Rebuilt on each run, so changes to ExtraFilter, MsgLanguage or ListVideoFormats since the
    // last one count.
    if (AutoSetFilter) Filter = BuildStrFilter();
    AdvancedButton->SetVisible(ExOptions.Contains(sdShowAdvanced));
    SetLang();
    AdvancedButton->SetBounds(ShowPlacesBar ? 474 : 333, 0, 75, 23);
    PreviewCheck->SetVisible(ExOptions.Contains(sdShowPreview));
    // What Advanced may change, in every image: the multi-image dialog gives its choice to all.
    FSavedParams->Assign(*records.front());
    FSavedOthers.clear();
    for (size_t i = 1; i < records.size(); ++i) {
        FSavedOthers.push_back(std::make_unique<TIOParamsVals>(nullptr));
        FSavedOthers.back()->Assign(*records[i]);
    }
    // Must follow the copying above: it already writes FileType into an attached TVelbrinIO, and
    // cancel has to undo that too.
    EnableDisableAdvanced();
    const bool chosen = DoExecute(TFileBrowserSetup::fbSave);
    if (!chosen) {
        // The records of now, as images may have come or gone meanwhile.
        const std::vector<TIOParamsVals*> now = AttachedParams();
        // Copies go back by position. With three records saved, FSavedOthers holds 2 and i runs
        // from 0 to 2; a fourth image added meanwhile keeps its own options, and if only two
        // remain the loop ends at them.
        for (size_t i = 0; i < now.size() && i <= FSavedOthers.size(); ++i)
            now[i]->Assign(i == 0 ? *FSavedParams : *FSavedOthers[i - 1]);
    }
    FSavedOthers.clear();
    std::string name = TOpenVelbrinDialog::FileName();
    if (!name.empty() && ExtractFileExt(name).empty()) {
        // Done after cancel as well. With a filter whose first extension is ".png", "photo"
        // becomes "photo.png".
        name += FirstExtensionOf(FilterPatterns(Filter, FilterIndex()));
        SetFileName(name);
    }
    return chosen;
}

void TSaveVelbrinDialog::WindowReady() {
    TOpenVelbrinDialog::WindowReady();
    FWatchTimer->SetEnabled(true);
}

void TSaveVelbrinDialog::DoClose() {
    // Stopped before the base class closes, the reverse of WindowReady, so no tick falls into the
    // closing.
    FWatchTimer->SetEnabled(false);
    TOpenVelbrinDialog::DoClose();
}

void TSaveVelbrinDialog::GetAdvancedType(TPreviewParams& Pages, int32_t& FileType) const {
    // Reset first, so each early way out reports no pages and an unknown type.
    Pages = {};
    FileType = VLFileTypeUnknown;
    const std::string name = ExtractFileName(TOpenVelbrinDialog::FileName());
    std::string ext = ExtractFileExt(name);
    // A typed extension decides alone: one no format knows leaves the button off. Without one,
    // the default extension and then the chosen filter's speak for the name.
    if (ext.empty()) ext = DefaultExt;
    if (ext.empty()) {
        const std::string& patterns = SelectedPatterns();
        const size_t dot = patterns.rfind('.');
        // Takes the last pattern's extension, without the dot: "*.jpg;*.jpeg" gives "jpeg".
        if (dot != std::string::npos) ext = patterns.substr(dot + 1);
    }
    if (ext.empty()) return;
    if (const PVLFileFormatInfo info = VLFileFormatGetInfo2(ext)) {
        Pages = info->DialogPage;
        FileType = info->FileType;
    }
}

// Runs on every timer tick, so it should stay cheap and free of side effects beyond these two.
void TSaveVelbrinDialog::EnableDisableAdvanced() {
    TPreviewParams pages;
    int32_t type = 0;
    GetAdvancedType(pages, type);
    AdvancedButton->SetEnabled(!pages.Empty());
    // Only a directly attached TVelbrinIO is updated here, with the unknown type too. A view's
    // component or a multi-image one gets its FileType in DoAdvanced.
    if (auto* io = dynamic_cast<TVelbrinIO*>(FAttached)) io->Params().FileType = type;
}

void TSaveVelbrinDialog::DoAdvanced() {
    TPreviewParams pages;
    int32_t type = 0;
    GetAdvancedType(pages, type);
    // Checked again because this method is public and can be called while the button is disabled.
    if (pages.Empty()) return;
    if (TVelbrinIO* io = AttachedIO()) {
        io->Params().FileType = type;
        io->DoPreviews(pages);
    } else if (TVelbrinMIO* mio = AttachedMIO()) {
        // Image 0's record is edited and its choice given to every image.
        if (TIOParamsVals* first = mio->GetParams(0)) first->FileType = type;
        mio->DoPreviews(-1, pages);
    }
}

void TSaveVelbrinDialog::SetFileNameExt() {
    TFileBrowser* browser = Browser();
    if (!browser) return;
    const std::string ext = FirstExtensionOf(SelectedPatterns());
    // A filter for all files has a wildcard as its extension, which must not end up in a file
    // name.
    if (ext.empty() || ext.find_first_of("*?") != std::string::npos) return;
    std::string name = browser->FileNameText();
    const size_t dot = name.find('.');
    // Cuts at the first dot: "scan.v2.bmp" with ".png" becomes "scan.png". A name that starts with
    // a dot is cut to nothing and the field stays as it was.
    if (dot != std::string::npos) name.resize(dot);
    if (name.empty()) return;
    browser->SetFileNameText(name + ext);
}

void TSaveVelbrinDialog::DoTypeChange() {
    // The name changes before the button is judged, because a typed extension outranks the filter:
    // an old ".bmp" would otherwise still select the BMP pages.
    SetFileNameExt();
    EnableDisableAdvanced();
    TOpenVelbrinDialog::DoTypeChange();
}

void InstallFileDialogs() {
    VLRunFileDialog = [](TVelbrinIO& IO, const TVLFileDialogRequest& Request) -> std::string {
        std::unique_ptr<TOpenVelbrinDialog> dialog;
        if (Request.Save) {
            auto save = std::make_unique<TSaveVelbrinDialog>(nullptr);
            // Target lets a view or a multi-image component be the one whose options are edited.
            // If its type is refused, nothing is attached and Execute returns false.
            save->SetAttachedVelbrinIO(Request.Target ? Request.Target : &IO);
            save->ListVideoFormats = false;
            dialog = std::move(save);
        } else {
            dialog = std::make_unique<TOpenVelbrinDialog>(nullptr);
        }
        dialog->SetInitialDir(Request.InitialDir);
        dialog->SetFileName(Request.FileName);
        dialog->SetAlwaysAnimate(Request.AlwaysAnimate);
        dialog->Options.Include(ofEnableSizing);
        dialog->SetPreviewBorderStyle(vlpsSoftShadow);
        dialog->SetFilterIndex(Request.FilterIndex);
        dialog->AutoAdjustDPI = IO.AutoAdjustDPI();
        dialog->FilteredAdjustDPI = IO.FilteredAdjustDPI();
        // Replaces the language taken from the attached component. This and ExtraFilter must be
        // set before Execute, which may build the filter from them.
        dialog->MsgLanguage = IO.MsgLanguage();
        dialog->ExtraFilter = Request.ExtraFilter;
        // An empty string is the caller's sign that no file was chosen.
        if (!dialog->Execute()) return {};
        // When opening, the frame selected in the dialog is stored in the parameters before the
        // name is returned.
        if (!Request.Save) IO.Params().SetImageIndex(dialog->SelectedFrame());
        return dialog->FileName();
    };
}

}  // namespace velbrin
