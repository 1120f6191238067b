/*
 * Builds the refusal text around the dialog's name and throws it, so control does not return to
 * the caller.
 */
#include "imaging/core/vlnodialog.h"

#include "platform/rtl/sysutils.h"

namespace velbrin {

void VLRaiseNoDialog(const std::string& Dialog) {
    throw plat::EInvalidOperation(Dialog +
                                  " is not available: the library's dialogs have not been started "
                                  "(VLStartImagingDialogs)");
}

}  // namespace velbrin
