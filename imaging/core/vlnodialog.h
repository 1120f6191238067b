// The refusal of a library call that needs one of the library's dialogs while its hook is empty
// (the program has not started the library's dialogs): an error that says so, instead of a call
// that quietly does nothing.
#pragma once

#include <string>

namespace velbrin {

// Raises plat::EInvalidOperation: "<Dialog> is not available: the library's dialogs have not
// been started (VLStartImagingDialogs)". Dialog names it, capitalised ("The print dialog").
[[noreturn]] void VLRaiseNoDialog(const std::string& Dialog);

}  // namespace velbrin
