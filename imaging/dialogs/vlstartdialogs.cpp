/*
 * Fills the hooks through which the imaging components reach their dialogs, and lists the
 * library's extension points with tests that tell whether they are set. VLStartImagingDialogs runs
 * Start through a once flag, so the hooks are stored a single time per process. VLExtensionPoints
 * only reports: it builds its table on the first call without running Start. The table holds test
 * functions, not results, so a test answers for the moment it is called, before or after the
 * start-up.
 */
#include "imaging/dialogs/vlstartdialogs.h"

#include <mutex>

#include "imaging/acquire/ioacquisition.h"
#include "imaging/core/vlprintdevice.h"
#include "imaging/coreui/vlwindows.h"
#include "imaging/dialogs/iopreviewsform.h"
#include "imaging/dialogs/mprintpreviewform.h"
#include "imaging/dialogs/printpreviewform.h"
#include "imaging/dialogs/procpreviewsform.h"
#include "imaging/dialogs/savevelbrindialog.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vlavicodecs.h"
#include "imaging/io/vlioacquisition.h"
#include "imaging/mview/velbrinmio.h"
#include "imaging/proc/velbrinproc.h"
#include "imaging/view/vlviewglobals.h"
#include "platform/devices/mediasettings.h"
#include "platform/devices/picturedevices/picturedevice.h"
#include "platform/devices/scansources/acquirehost.h"
#include "platform/devices/scansources/scandialog.h"
#include "platform/devices/scansources/scansource.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/metafile.h"
#include "platform/ui/paintcanvas.h"
#include "platform/ui/picturedevicedialogs.h"
#include "platform/ui/scansettingsdialog.h"

namespace velbrin {

namespace {

// Shared by all calls of VLStartImagingDialogs. If Start throws, the flag stays unset and the next
// call runs Start again from its first step.
std::once_flag StartOnce;

// The steps treat earlier settings differently: a video codec chooser the program has already set
// is kept, while the library's dialogs replace what their hooks held.
void Start() {
    VLStartImaging();
    // The clipboard, the printer, the video codec chooser and the video parts' settings dialog,
    // as a view binds them when it is made.
    VLInitViewGlobals();
    InstallIOAcquisition();
    InstallIOPreviewsDialog();
    InstallProcPreviewsDialog();
    // Assigns VLRunFileDialog outright, so a program with a file dialog of its own must store it
    // after this start-up.
    InstallFileDialogs();
    InstallPrintPreviewDialogs();
    InstallMPrintPreviewDialog();
    plat::InstallScannerDialogs();
    plat::InstallPictureDeviceDialogs();
}

}  // namespace

// Callers on other threads wait until the running Start has finished; later calls return at once
// and leave hooks changed since then alone. Nothing that Start calls may call this function, as
// entering call_once again on the same flag would deadlock.
void VLStartImagingDialogs() { std::call_once(StartOnce, &Start); }

// The same vector is returned on each call, so callers may keep the reference while the program
// runs.
const std::vector<TVLExtensionPoint>& VLExtensionPoints() {
    namespace twain = plat::twain;
    namespace wia = plat::wia;
    // A local static is initialised once, even when several threads make the first call together.
    static const std::vector<TVLExtensionPoint> points = [] {
        // Copied, so the imaging library's own list stays as it is; its entries come first.
        std::vector<TVLExtensionPoint> all = VLImagingExtensionPoints();
        // Each entry gives the hook's name, its header, who fills it and the test. The order is
        // part of the table's contract: dialog hooks, then the application object's, then the
        // program's. A new entry belongs inside its group. The program's entries here have nullptr
        // for a test, so a caller must check the pointer before calling it.
        const std::vector<TVLExtensionPoint> others = {
            {"VLCreateIOPreviewsDialog", "imaging/io/velbrinio.h", vlefDialogs,
             &VLIsExtensionSet<VLCreateIOPreviewsDialog>},
            {"VLCreatePrintPreviewDialog", "imaging/io/velbrinio.h", vlefDialogs,
             &VLIsExtensionSet<VLCreatePrintPreviewDialog>},
            {"VLRunFileDialog", "imaging/io/velbrinio.h", vlefDialogs, &VLIsExtensionSet<VLRunFileDialog>},
            {"VLCreateProcPreviewsDialog", "imaging/proc/velbrinproc.h", vlefDialogs,
             &VLIsExtensionSet<VLCreateProcPreviewsDialog>},
            {"VLCreateIOAcquisition", "imaging/io/vlioacquisition.h", vlefDialogs,
             &VLIsExtensionSet<VLCreateIOAcquisition>},
            {"VLCreateMPrintPreviewDialog", "imaging/mview/velbrinmio.h", vlefDialogs,
             &VLIsExtensionSet<VLCreateMPrintPreviewDialog>},
            {"vlgAVICodecChooser", "imaging/io/vlavicodecs.h", vlefDialogs, &VLIsExtensionSet<vlgAVICodecChooser>},
            {"VLSetClipboardBinding", "imaging/proc/velbrinproc.h", vlefDialogs,
             [] { return VLClipboardBinding().Board != nullptr; }},
            {"VLSetPrinterBinding", "imaging/core/vlprintdevice.h", vlefDialogs,
             [] { return static_cast<bool>(VLPrinterBinding().Device); }},
            {"plat::twain::SourceSelectDialog", "platform/devices/scansources/scansource.h", vlefDialogs,
             &VLIsExtensionSet<twain::SourceSelectDialog>},
            {"plat::twain::ScanDialog", "platform/devices/scansources/scandialog.h", vlefDialogs,
             &VLIsExtensionSet<twain::ScanDialog>},
            {"plat::wia::DeviceSelectDialog", "platform/devices/picturedevices/picturedevice.h", vlefDialogs,
             &VLIsExtensionSet<wia::DeviceSelectDialog>},
            {"plat::wia::AcquireDialog", "platform/devices/picturedevices/picturedevice.h", vlefDialogs,
             &VLIsExtensionSet<wia::AcquireDialog>},
            {"plat::MediaSettingsDialog", "platform/devices/mediasettings.h", vlefDialogs,
             &VLIsExtensionSet<plat::MediaSettingsDialog>},
            {"plat::SetBitmapCanvasMaker", "platform/gdi/bitmap.h", vlefApplication,
             [] {
                 // The maker shows in the canvas a bitmap answers.
                 plat::TBitmap probe;
                 // One pixel is the smallest bitmap that is not empty. The cast succeeds only when
                 // the canvas it answers is a TPaintCanvas. Unlike the tests that just look at a
                 // hook, this one makes a bitmap on every call.
                 probe.SetSize(1, 1);
                 return dynamic_cast<plat::TPaintCanvas*>(probe.Canvas()) != nullptr;
             }},
            {"plat::SetMetafileTextPainter", "platform/gdi/metafile.h", vlefApplication,
             [] { return static_cast<bool>(plat::GetMetafileTextPainter()); }},
            {"plat::twain::AcquireHost", "platform/devices/scansources/acquirehost.h", vlefApplication,
             [] { return static_cast<bool>(twain::AcquireHost().IsGuiThread); }},
            {"VLCenterWindowHook", "imaging/coreui/vlwindows.h", vlefProgram, nullptr},
            {"plat::SetSysColorProvider", "platform/gdi/colors.h", vlefProgram, nullptr},
            {"plat::SetMessageBoxHandler", "platform/ui/dialogs.h", vlefProgram, nullptr},
            {"plat::SetDragHook", "platform/ui/dragdrop.h", vlefProgram, nullptr},
            {"plat::twain::RegisterSourceProvider", "platform/devices/scansources/scansource.h", vlefProgram, nullptr},
            {"plat::wia::RegisterProvider", "platform/devices/picturedevices/picturedevice.h", vlefProgram, nullptr},
            {"VLAddExtIOPlugin", "imaging/io/vlextioplugins.h", vlefProgram, nullptr},
        };
        // Appended at the end, which keeps both lists in their own order.
        all.insert(all.end(), others.begin(), others.end());
        return all;
    }();
    return points;
}

}  // namespace velbrin
