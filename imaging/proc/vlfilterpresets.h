// The process-wide list of named 3 x 3 filters (nine presets made at start-up, more may be added)
// and the user filter file (".flt").
#pragma once

#include <cstdint>
#include <string>

#include "imaging/proc/vlconvolve.h"

namespace velbrin {

// Filter of the file boxes that load and save user filters, and their default extension.
inline constexpr const char* kFilterFileFilter = "Filter (*.flt)|*.flt";
inline constexpr const char* kFilterFileExtension = "flt";

// Appends a copy of Filter under Name; answers its index.
int32_t VLAddNewFilter(const TGraphFilter& Filter, const std::string& Name);
// The filter and the name at Index (the identity kernel and "" outside the list).
TGraphFilter VLGetFilter(int32_t Index);
std::string VLGetFilterName(int32_t Index);
int32_t VLGetFiltersCount();

// Reads a filter file: when its first three bytes are 1, 3, 3 (version, kernel width and height)
// and 40 more follow, Filter takes them; any other content leaves Filter as it was and answers
// false. A file that cannot be opened raises EFOpenError.
bool LoadFilterFromFile(const std::string& FileName, TGraphFilter& Filter);
// Writes the 43-byte file (1, 3, 3, nine int32 values, the int32 divisor, little-endian) through a
// temporary file that replaces FileName only once complete. Raises EFCreateError or EWriteError.
void SaveFilterToFile(const std::string& FileName, const TGraphFilter& Filter);

}  // namespace velbrin
