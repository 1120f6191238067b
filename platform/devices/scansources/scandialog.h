// The settings a scanner source offers in its own small dialog, and the hook the GUI layer fills
// with that dialog. Without a hook a source shows nothing and scans with its current settings.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace plat::twain {

struct TScanDialogSettings {
    std::string DeviceName;
    double ResolutionMin = 0, ResolutionMax = 0;  // a range when ResolutionList is empty
    std::vector<double> ResolutionList;
    double Resolution = 0;  // dots per inch
    std::vector<std::string> Modes;
    std::string Mode;
    std::vector<std::string> Sources;
    std::string Source;
    double AreaMax[2] = {0, 0};     // width and height of the bed, mm
    double Area[4] = {0, 0, 0, 0};  // left, top, right, bottom, mm
};

// Shows the dialog modally; true when the user asked to scan (Settings then hold the choice).
using TScanDialog = std::function<bool(TScanDialogSettings& Settings)>;
extern TScanDialog ScanDialog;

}  // namespace plat::twain
