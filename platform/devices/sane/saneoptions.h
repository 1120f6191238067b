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
// A number option (integer, fixed-point or boolean): its first value, its one value set (an
// integer rounded), the values of its word-list constraint and its range (a step of 0 reads 1).
bool SaneGetNumber(SANE_Handle Handle, const char* Name, double& Value);
bool SaneSetNumber(SANE_Handle Handle, const char* Name, double Value);
std::vector<double> SaneNumberList(SANE_Handle Handle, const char* Name);
bool SaneNumberRange(SANE_Handle Handle, const char* Name, double& Min, double& Max, double& Step);

}  // namespace plat
