// The small dialog a scanner source shows when the application asks for its user interface:
// resolution, mode, source and scan area.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/devices/scansources/scandialog.h"
#include "platform/devices/scansources/scansource.h"

namespace plat {

// Shows the dialog modally, filled from Settings; true (Settings holding the choice) when the
// user pressed Scan, false when cancelled.
bool ExecuteScanSettingsDialog(twain::TScanDialogSettings& Settings);
// The source manager's list of sources to choose from; the index chosen, -1 when cancelled.
int32_t ExecuteSourceSelectDialog(const std::vector<twain::TW_IDENTITY>& Sources);
// Makes these the dialogs of every scanner source and of the source manager.
void InstallScannerDialogs();

}  // namespace plat
