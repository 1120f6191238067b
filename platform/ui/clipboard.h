// The clipboard: one content at a time, offered in several formats at once. CF_TEXT is plain
// text, CF_DIB the standard picture format (a device-independent bitmap: its info header, colour
// table and pixels, without the file header), CF_ENHMETAFILE and CF_METAFILEPICT the two
// metafile kinds; other formats are registered by name. A test or a program without a display
// replaces the desktop's clipboard by a TMemoryClipboard.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/gdi/dib.h"

namespace plat {

// Plain text: UTF-8 ending in a zero byte, lines separated by a carriage return and a line feed.
// The desktop's clipboard exchanges it as its plain text.
constexpr uint32_t CF_TEXT = 1;
// Metafiles as the bytes of their files: a classic metafile (with or without its placeable
// header) and an enhanced one. The desktop's clipboard exchanges them as image/wmf and image/emf
// (and their x- forms).
constexpr uint32_t CF_METAFILEPICT = 3;
constexpr uint32_t CF_ENHMETAFILE = 14;

// The number of a private format: the same name (ignoring case) always gives the same number,
// 0xC000 or above. 0 for an empty name. The desktop's clipboard carries a format whose name is a
// media type ("image/x-portable-anymap") under that type, so that other programs can offer and
// take it; other names under a type of this layer's own.
uint32_t RegisterClipboardFormat(const std::string& Name);
// The name a format was registered with; "" for unregistered numbers.
std::string ClipboardFormatName(uint32_t Format);

class TClipboard {
public:
    virtual ~TClipboard() = default;
    // Empties the clipboard; the formats set afterwards make up the new content.
    virtual void Clear() = 0;
    // Adds (or replaces) one format of the current content.
    virtual void SetData(uint32_t Format, const std::vector<uint8_t>& Data) = 0;
    virtual bool HasFormat(uint32_t Format) = 0;
    // False, with Data empty, when the content has no such format.
    virtual bool GetData(uint32_t Format, std::vector<uint8_t>& Data) = 0;
};

// Keeps the content in the process.
class TMemoryClipboard : public TClipboard {
public:
    void Clear() override { FData.clear(); }
    void SetData(uint32_t Format, const std::vector<uint8_t>& Data) override { FData[Format] = Data; }
    bool HasFormat(uint32_t Format) override { return FData.count(Format) != 0; }
    bool GetData(uint32_t Format, std::vector<uint8_t>& Data) override;

private:
    std::map<uint32_t, std::vector<uint8_t>> FData;
};

// The clipboard in use: the desktop's unless SetClipboard installed another.
TClipboard& Clipboard();
// Installs Replacement (not owned; nullptr restores the desktop's) and answers the previous one.
TClipboard* SetClipboard(TClipboard* Replacement);

}  // namespace plat
