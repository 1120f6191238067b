// Queries about the running system and small file and folder helpers.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gdi/font.h"

namespace velbrin {

// Operating-system generation checks kept for callers that choose features by them. This
// system counts as a modern one: VLIs_Win2000_ME_XP is true, the two exact-version checks false.
bool VLIs_Win2000_ME_XP();
bool VLIs_XP();
bool VLIs_98();

// True when the session runs over a remote connection (SSH_CONNECTION is set).
bool VLIsRemoteSession();
// True when the processor has the MMX instructions (false on processors without them).
bool VLMMXSupported();

// Size in bytes of a regular file; -1 when it is missing, not a regular file or cannot be queried.
int64_t _getfilesize(const std::string& FileName);
bool VLDirectoryExists(const std::string& Path);
// Creates the folder Path ('/'-separated) with every missing parent. Answers true when it exists
// afterwards, false when a folder could not be created (a file in the way, no permission).
// An empty Path raises plat::EInOutError "Cannot Create Directory".
bool VLForceDirectories(const std::string& Path);

// Bold when the weight is at least 700; italic, underline and strike-out from their bytes.
// Empty for nullptr.
plat::TFontStyles VLExtractStylesFromLogFont(const plat::TLogFont* LogFont);

}  // namespace velbrin
