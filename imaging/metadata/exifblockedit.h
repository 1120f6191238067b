// Edits the TIFF structure of an EXIF block where it lies: entries change in place, what no longer
// fits its old place and directories that gain entries go to the end and are re-linked. Nothing
// the structure had moves: unknown tags, maker notes (whose values may be addressed from the TIFF
// header), the thumbnail and the order of the entries stay as they were.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/metadata/vlexiffields.h"

namespace velbrin {

class TIOParamsVals;

class TExifBlockEditor {
public:
    // Takes a copy of the TIFF structure (the bytes after "Exif" 00 00). False when its header or
    // the directories it links are damaged.
    bool Load(const uint8_t* Data, size_t Size);
    // An empty little-endian structure without directories.
    void Create();

    bool Intel() const { return FIntel; }
    // The type of the entry with Tag in Dir; 0 when there is none.
    uint16_t EntryType(TExifDir Dir, uint16_t Tag) const;
    // Sets the entry (new entries take their place in tag order); the value stays where the old
    // one was when it fits there, else it is appended.
    void Set(TExifDir Dir, uint16_t Tag, const TExifEntryValue& Value);
    // Sets the entry to a value of Count values of Type already appended at Offset.
    void SetAt(TExifDir Dir, uint16_t Tag, uint16_t Type, uint32_t Count, uint32_t Offset);
    void Remove(TExifDir Dir, uint16_t Tag);
    // Appends bytes at the next even offset; answers that offset.
    uint32_t Append(const std::vector<uint8_t>& Bytes);
    // The offset the next Append would use.
    uint32_t NextOffset() const { return uint32_t((FData.size() + 1) & ~size_t(1)); }
    // Links a thumbnail directory already appended at Offset (0: none) after the main directory.
    void SetThumbnailLink(uint32_t Offset);
    bool Changed() const;
    // Places the changed directories and answers the edited structure.
    std::vector<uint8_t> Finish();

private:
    struct TEntry {
        uint16_t Tag = 0;
        uint16_t Type = 0;
        uint32_t Count = 0;
        uint8_t Value[4] = {0, 0, 0, 0};   // the value field as stored (file order)
    };
    struct TDir {
        bool Exists = false;
        uint32_t Offset = 0;
        uint32_t Next = 0;
        std::vector<TEntry> Entries;
        bool Changed = false;   // rewritten where it is
        bool Grown = false;     // written at the end and re-linked
    };

    TDir& Dir(TExifDir D) { return FDirs[size_t(D)]; }
    const TDir& Dir(TExifDir D) const { return FDirs[size_t(D)]; }
    bool ReadDir(uint32_t Offset, TDir& Out) const;
    void FillValue(TEntry& E, const TExifEntryValue& Value, bool Existed, uint32_t OldSize);
    void Place(TDir& D);

    std::vector<uint8_t> FData;
    bool FIntel = true;
    TDir FDirs[3];
};

// Edits the EXIF APP1 payload Old (OldLength bytes, "Exif" 00 00 and a TIFF structure; empty when
// the file has none) so that it carries Record's EXIF and GPS fields: only the fields where Record
// differs from Baseline (what the file's data reads now) are written, set, or removed when Record
// holds their absent value. The maker note is written only when Record's differs from Baseline's,
// and so is the thumbnail: a new one is coded as JPEG (stored as the picture lies) into a new
// thumbnail directory at the end, the old one is unlinked; an emptied one is unlinked.
// Out receives the new payload: Old unchanged when nothing differs, empty when there was no block
// and nothing is set. False when Old is damaged.
bool VLEditEXIFBlock(const uint8_t* Old, size_t OldLength, const TIOParamsVals& Baseline, const TIOParamsVals& Record,
                     std::vector<uint8_t>& Out);

}  // namespace velbrin
