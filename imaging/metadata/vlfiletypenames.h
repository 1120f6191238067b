// The name of a file type as the format registry knows it, reachable from this layer. The
// registry lives above the parameter record; it stores its lookup here when the I/O module
// starts, and the record asks through it for the text it shows for a file type.
#pragma once

#include <cstdint>
#include <string>

namespace velbrin {

// Fills FullName and FirstExtension (upper case, no dot) of a registered file type and answers
// true; false, with both emptied, when the type is not registered.
using TVLFileTypeNameFunc = bool (*)(int32_t FileType, std::string& FullName, std::string& FirstExtension);

// Empty until the I/O module has started.
extern TVLFileTypeNameFunc VLFileTypeNameHook;

// Asks the hook; false with both texts empty while the hook is empty.
bool VLFileTypeName(int32_t FileType, std::string& FullName, std::string& FirstExtension);

}  // namespace velbrin
