/*
 * Keeps one process-wide binding, created empty on first use; setting replaces it whole, and
 * readers get a reference to it.
 */
#include "imaging/core/vlprintdevice.h"

namespace velbrin {

namespace {

TVLPrinterBinding& Binding() {
    static TVLPrinterBinding binding;
    return binding;
}

}  // namespace

void VLSetPrinterBinding(const TVLPrinterBinding& B) { Binding() = B; }
const TVLPrinterBinding& VLPrinterBinding() { return Binding(); }

}  // namespace velbrin
