// The keys of the parameter record's text access (TIOParamsVals::GetProperty / SetProperty).
#pragma once

#include <string>
#include <vector>

namespace velbrin {

// Every key GetProperty answers, in table order ("COLORMAPITEM" stands for the palette prefix).
const std::vector<std::string>& VLPropertyKeyNames();
// The key is answered but SetProperty ignores it.
bool VLPropertyKeyReadOnly(const std::string& Key);

}  // namespace velbrin
