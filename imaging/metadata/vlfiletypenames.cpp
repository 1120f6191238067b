/*
 * Forwards a file type lookup to the installed hook, emptying both texts first so a missing hook
 * leaves no old names.
 */
#include "imaging/metadata/vlfiletypenames.h"

namespace velbrin {

TVLFileTypeNameFunc VLFileTypeNameHook = nullptr;

bool VLFileTypeName(int32_t FileType, std::string& FullName, std::string& FirstExtension) {
    FullName.clear();
    FirstExtension.clear();
    TVLFileTypeNameFunc hook = VLFileTypeNameHook;
    return hook != nullptr && hook(FileType, FullName, FirstExtension);
}

}  // namespace velbrin
