// The clipboard: one content at a time, offered in several formats at once. CF_TEXT is plain
// text, CF_DIB the standard picture format (a device-independent bitmap: its info header, colour
// table and pixels, without the file header), CF_ENHMETAFILE and CF_METAFILEPICT the two
// metafile kinds; other formats are registered by name. A test or a program without a display
// replaces the desktop's clipboard by a TMemoryClipboard.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gdi/clipboardinterface.h"

namespace plat {

// The number of a private format: the same name (ignoring case) always gives the same number,
// 0xC000 or above. 0 for an empty name. The desktop's clipboard carries a format whose name is a
// media type ("image/x-portable-anymap") under that type, so that other programs can offer and
// take it; other names under a type of this layer's own.
uint32_t RegisterClipboardFormat(const std::string& Name);
// The name a format was registered with; "" for unregistered numbers.
std::string ClipboardFormatName(uint32_t Format);

// The clipboard in use: the desktop's unless SetClipboard installed another.
TClipboard& Clipboard();
// Installs Replacement (not owned; nullptr restores the desktop's) and answers the previous one.
TClipboard* SetClipboard(TClipboard* Replacement);

}  // namespace plat
