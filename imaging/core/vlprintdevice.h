// The printer as the print methods see it when they are given none: its resolution, its printable
// page and, while it prints, the page's canvas. The GUI layer binds the program's printer.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/gdi/canvas.h"

namespace velbrin {

struct TVLPrinterDevice {
    int32_t DpiX = 0;  // pixels per inch
    int32_t DpiY = 0;
    int32_t PageWidth = 0;  // the printable area in device pixels
    int32_t PageHeight = 0;
    plat::TCanvas* Canvas = nullptr;  // the page being printed; nullptr while not printing
};

struct TVLPrinterBinding {
    std::function<TVLPrinterDevice()> Device;
    // Selects the printer again with its default settings.
    std::function<void()> Reset;
};

// Without a binding (the start) there is no printer: the methods that need one do nothing.
void VLSetPrinterBinding(const TVLPrinterBinding& Binding);
const TVLPrinterBinding& VLPrinterBinding();

}  // namespace velbrin
