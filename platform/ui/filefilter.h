// The filter texts of file dialogs and filter combo boxes: "description|mask|description|mask…",
// where a mask lists patterns separated by ";".
#pragma once

#include <string>
#include <vector>

namespace plat {

struct TFilterEntry {
    std::string Description;
    std::string Mask;
};
using TFilterList = std::vector<TFilterEntry>;

// Pairs in order; a description without its mask gets an empty mask.
TFilterList ParseFilter(const std::string& Filter);
// The patterns of a mask, each trimmed of blanks and control characters, empty ones dropped.
std::vector<std::string> SplitMask(const std::string& Mask);

}  // namespace plat
