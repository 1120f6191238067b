// Page operations on DCX files. A changed file is rebuilt in memory and replaces the file through
// a temporary file in its folder, so a failure leaves it as it was.
#pragma once

#include <cstdint>
#include <string>

namespace velbrin {

// Removes page Index (clamped to the pages there are) of a DCX file; a file that is no DCX
// container, or holds no page, is left as it is. Raises when the file cannot be read or replaced.
void DeleteDCXIm(const std::string& FileName, int32_t Index);
// The number of pages of a DCX file (0 for any other file). Raises when it cannot be opened.
int32_t EnumDCXIm(const std::string& FileName);

}  // namespace velbrin
