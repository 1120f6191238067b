// The clipboard as its users see it: one content at a time, offered in several formats at once,
// each a run of bytes. The numbers of the standard formats are here (CF_DIB with the DIB records);
// the desktop's clipboard and the registry of private formats are in the GUI layer
// (platform/ui/clipboard.h). A test or a program without a display uses a TMemoryClipboard.
#pragma once

#include <cstdint>
#include <map>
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

}  // namespace plat
