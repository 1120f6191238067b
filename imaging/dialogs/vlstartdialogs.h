// Start-up of the imaging library's dialogs: one call that fills every extension point the dialog
// layer and the window library fill (the components' dialogs, the scanners' and picture devices'
// dialogs, the clipboard, the printer, the video choosers), after VLStartImaging. The table of
// every extension point, who fills it and what happens while it is empty is in
// imaging/io/vlstartup.h.
#pragma once

#include <vector>

#include "imaging/io/vlstartup.h"

namespace velbrin {

// Runs VLStartImaging, then stores the library's dialogs into their hooks (over whatever was
// there), binds the window library's clipboard and printer, and fills the video codec chooser and
// the video parts' settings dialog where they are empty. Once per process; thread-safe. The screen
// is read as the views read it: once an application object exists. Call it on the main thread of a
// GUI program (the dialogs it stores open there).
void VLStartImagingDialogs();

// Every extension point of the library, in the order of the table in imaging/io/vlstartup.h:
// VLImagingExtensionPoints, then those of this start-up, of the application object and of a program.
const std::vector<TVLExtensionPoint>& VLExtensionPoints();

}  // namespace velbrin
