// A SANE device's options by name: only active options are found; a value that cannot be read or
// set answers empty or false.
#pragma once

#include <sane/sane.h>

#include <string>
#include <vector>

namespace plat {

// The descriptor of the active option Name, and its number in Index; nullptr when there is none.
const SANE_Option_Descriptor* SaneFindOption(SANE_Handle Handle, const char* Name, SANE_Int* Index = nullptr);
std::string SaneGetString(SANE_Handle Handle, const char* Name);
bool SaneSetString(SANE_Handle Handle, const char* Name, const std::string& Value);
// The values a string option may take (its string-list constraint); empty without one.
std::vector<std::string> SaneStringList(SANE_Handle Handle, const char* Name);

}  // namespace plat
