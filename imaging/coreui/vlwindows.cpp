/*
 * Places dialogs, finds the window behind a component and ties the print code to the program's
 * printer. VLBindPrinter hands over two callbacks: one describes the printer at the moment it is
 * called, the other is VLResetPrinter.
 */
#include "imaging/coreui/vlwindows.h"

#include "imaging/core/vlprintdevice.h"
#include "platform/ui/printers.h"
#include "platform/ui/screen.h"

namespace velbrin {

TVLCenterWindowHook VLCenterWindowHook = nullptr;

void VLCenterWindow(plat::TWinControl* Window) {
    if (!Window) return;
    if (VLCenterWindowHook) {
        VLCenterWindowHook(Window);
        return;
    }
    const int32_t x = (plat::Screen().Width() - Window->Width()) / 2;
    // A third of the free height goes above the window: screen 1080 and window 480 give y = 200.
    const int32_t y = (plat::Screen().Height() - Window->Height()) / 3;
    Window->SetBounds(x, y, Window->Width(), Window->Height());
}

plat::TWindowHandle VLFindHandle(plat::TComponent* Component) {
    // The first windowed control ends the walk, even when its handle is not allocated yet, which
    // gives 0.
    for (plat::TComponent* c = Component; c; c = c->Owner())
        if (auto* w = dynamic_cast<plat::TWinControl*>(c)) return w->HandleAllocated() ? w->Handle() : 0;
    return 0;
}

void VLBindPrinter() {
    TVLPrinterBinding binding;
    binding.Device = [] {
        plat::TPrinter& p = plat::Printer();
        TVLPrinterDevice d;
        d.DpiX = d.DpiY = p.Resolution();
        d.PageWidth = p.PageWidth();
        d.PageHeight = p.PageHeight();
        if (p.Printing()) d.Canvas = p.Canvas();
        return d;
    };
    binding.Reset = VLResetPrinter;
    VLSetPrinterBinding(binding);
}

void VLResetPrinter() {
    plat::TPrinter& p = plat::Printer();
    const int32_t copies = p.Copies();
    const plat::TPrinterOrientation orientation = p.Orientation();
    const std::string title = p.Title();
    // Selecting the printer again resets its settings, so the three to keep are read before and
    // restored after.
    p.SetPrinterIndex(p.PrinterIndex());
    p.SetCopies(copies);
    p.SetOrientation(orientation);
    p.SetTitle(title);
}

}  // namespace velbrin
