/*
 * Fills the process-wide screen facts and connects the library to the platform's clipboard, list
 * chooser, media settings dialog and printer. The connections are made on the first call to
 * VLInitViewGlobals, with or without an application object. The screen values wait for that
 * object, so the call can be repeated until it answers true.
 */
#include "imaging/view/vlviewglobals.h"

#include "imaging/core/vlsystem.h"
#include "imaging/coreui/vlwindows.h"
#include "imaging/io/vlavicodecs.h"
#include "imaging/proc/velbrinproc.h"
#include "platform/ui/application.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/listchoicedialog.h"
#include "platform/ui/mediasettingsdialog.h"
#include "platform/ui/screen.h"

namespace velbrin {

int32_t gSystemColors = 24;
bool gIsRemoteSession = false;
bool gMMX = false;
int32_t gEdgeX = 2, gEdgeY = 2;
int32_t gBorderX = 1, gBorderY = 1;
int32_t gVScrollWidth = 16;
int32_t gHScrollHeight = 16;
// At 400 percent one bitmap pixel covers 4 by 4 screen pixels.
int32_t vlgMINZOOMDISPLAYGRID = 400;

const plat::TPen& vlgGRIDPEN() {
    static const plat::TPen pen = [] {
        plat::TPen p;
        // Inverting is its own reverse: the same line drawn a second time brings the old pixels
        // back.
        p.Mode = plat::pmNot;
        p.Style = plat::psSolid;
        p.Width = 1;
        return p;
    }();
    return pen;
}

bool VLInitViewGlobals() {
    static bool done = false;
    // The initialiser of a local static runs once, even when first calls come from several
    // threads.
    static const bool clipboardBound = [] {
        VLSetClipboardBinding(
            {[]() -> plat::TClipboard* { return &plat::Clipboard(); }, plat::RegisterClipboardFormat});
        // A chooser the program has already set is kept.
        if (!vlgAVICodecChooser)
            vlgAVICodecChooser = [](const std::string& Caption, const std::vector<std::string>& Items) {
                return plat::ChooseListItem(Caption, Items);
            };
        if (!plat::MediaSettingsDialog) plat::InstallMediaSettingsDialog();
        VLBindPrinter();
        return true;
    }();
    (void)clipboardBound;
    if (done) return true;
    // done stays false on this path, so a later call tries again.
    if (!plat::Application) return false;  // the screen is not known yet: keep the common values
    plat::TScreen& screen = plat::Screen();
    gSystemColors = screen.BitsPerPixel();
    gIsRemoteSession = VLIsRemoteSession();
    gSystemDPIX = screen.PixelsPerInch();
    gSystemDPIY = screen.PixelsPerInchY();
    gMMX = VLMMXSupported();
    gEdgeX = plat::GetSystemMetrics(plat::SM_CXEDGE);
    gEdgeY = plat::GetSystemMetrics(plat::SM_CYEDGE);
    gBorderX = plat::GetSystemMetrics(plat::SM_CXBORDER);
    gBorderY = plat::GetSystemMetrics(plat::SM_CYBORDER);
    gVScrollWidth = plat::GetSystemMetrics(plat::SM_CXVSCROLL);
    gHScrollHeight = plat::GetSystemMetrics(plat::SM_CYHSCROLL);
    done = true;
    return true;
}

}  // namespace velbrin
