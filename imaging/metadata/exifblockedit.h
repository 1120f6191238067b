// Edits the TIFF structure of an EXIF block and writes the edit into the block in place. The
// structure is read into directories, values and data chunks (thumbnail data, strips); an edit
// changes them, and Finish patches the bytes read: an edited value that fits where the old one
// lay is written there, one that grows goes to a free range or the block's end and only its
// entry's offset changes, a directory that gains an entry moves whole and only the pointer to it
// changes. Every other byte keeps its offset, so that whatever points into the block (a maker
// note's entries counted from the TIFF header, a preview located by an offset only its maker
// knows, a private directory named by a plain number) stays true, known or not. Bytes an edit
// leaves to nobody (a replaced value's old place, a removed thumbnail) are cleared, and cut when
// they end the block. Where the patched block would not fit a segment, the block is laid out
// afresh around what cannot move (maker notes and the values they locate), when every byte it
// holds is known to some entry; otherwise the edit is refused naming the bytes it would lose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "imaging/metadata/makernotelayout.h"
#include "imaging/metadata/vlexiffields.h"

namespace velbrin {

class TIOParamsVals;

class TExifBlockEditor {
public:
    // Moves a value's bytes to the place At that the layout gave them (a maker note whose entries
    // point inside it).
    using TPlacer = std::function<void(std::vector<uint8_t>& Bytes, uint32_t At)>;

    // Reads the TIFF structure (the bytes after "Exif" 00 00). False when its header or its first
    // directory is damaged.
    bool Load(const uint8_t* Data, size_t Size);
    // An empty little-endian structure without directories.
    void Create();

    bool Intel() const { return FIntel; }
    // Why the structure read cannot be laid out anew: a directory or data pointer that names
    // nothing in it (negative, inside the header, past the end), whose target could be any bytes
    // once the block is laid out anew. Empty when there is none.
    const std::string& Damage() const { return FDamage; }
    bool HasDir(TExifDir Dir) const { return FRole[size_t(Dir)] >= 0; }
    // The type of the entry with Tag in Dir; 0 when there is none.
    uint16_t EntryType(TExifDir Dir, uint16_t Tag) const;
    // Sets the entry (a new one takes its place in tag order; a missing directory is made).
    void Set(TExifDir Dir, uint16_t Tag, const TExifEntryValue& Value);
    // Sets the entry to Bytes of Count values of Type; Placer, when given, adjusts them to their place.
    void SetBytes(TExifDir Dir, uint16_t Tag, uint16_t Type, uint32_t Count, std::vector<uint8_t> Bytes,
                  TPlacer Placer = nullptr);
    void Remove(TExifDir Dir, uint16_t Tag);

    // Whether the main directory links a thumbnail directory.
    bool HasThumbnail() const;
    // The thumbnail page as a reader decodes it, independent of where its parts lie: its entries
    // with their values and data. Empty without a thumbnail page.
    std::vector<uint8_t> ThumbnailCode() const;
    // Replaces the thumbnail page with one holding the JPEG stream Jpeg (empty: no thumbnail); the
    // old page's resolution entries stay with the new one.
    void SetThumbnail(std::vector<uint8_t> Jpeg);

    // The entries of the maker note that locate blocks of bytes outside themselves
    // (VLMakerNoteOutsideValues); none without a maker note in the EXIF directory.
    std::vector<TMakerNotePointer> MakerNotePointers() const;
    // Those, and the entries of the directories (of a known type) whose value lies past the
    // structure's end, in part or whole: whatever locates bytes the structure does not hold.
    std::vector<TMakerNotePointer> LocatedOutside() const;

    bool Changed() const { return FChanged; }
    // The edited structure: the bytes read patched (see above); laid out afresh when the patch
    // would pass Limit bytes and a fresh layout loses nothing (it may still pass Limit). Empty,
    // with the reason in Refusal(), when a fresh layout would lose bytes, or the patch would
    // write where an entry points past the structure's end.
    std::vector<uint8_t> Finish(uint64_t Limit = UINT32_MAX);
    const std::string& Refusal() const { return FRefusal; }

private:
    enum class TKind : uint8_t {
        Inline,  // the value stands in the entry
        Bytes,   // the value stands elsewhere, placed by the layout
        Dir,     // the offset of a directory
        Data,    // offsets of data chunks (the matching counts stand in another entry)
        Fixed,   // kept as read: the entry's value field and the bytes it points to stay
    };
    struct TEntry {
        uint16_t Tag = 0;
        uint16_t Type = 0;
        uint32_t Count = 0;
        uint8_t Field[4] = {0, 0, 0, 0};  // the value field (Inline, Fixed), in file order
        TKind Kind = TKind::Inline;
        std::vector<uint8_t> Bytes;                       // Bytes: the value
        TPlacer Placer;                                   // Bytes: adjusts the value to its place
        std::vector<int> Children;                        // Dir: the directories, one per offset
        std::vector<int> Chunks;                          // Data: the chunks, one per offset
        std::vector<std::pair<uint32_t, uint32_t>> Kept;  // Fixed: ranges that stay where they are
        uint32_t At = 0;                                  // Bytes, Data: where the layout put the value
        uint32_t SlotAt = 0, SlotSize = 0;  // where its value lay outside the entry as read (size 0: nowhere)
        bool Read = false;                  // as read: not set since
    };
    struct TDir {
        std::vector<TEntry> Entries;
        int Next = -1;
        uint32_t FixedNext = 0;  // the link to a next directory that cannot be read, kept as read
        std::vector<std::pair<uint32_t, uint32_t>> Kept;  // that directory's bytes
        uint32_t At = 0;
        bool Read = false;  // read at ReadAt, with ReadCount entries
        uint32_t ReadAt = 0;
        uint32_t ReadCount = 0;
    };
    struct TChunk {
        std::vector<uint8_t> Bytes;
        uint32_t At = 0;
        bool Read = false;  // read at ReadAt
        uint32_t ReadAt = 0;
    };

    // No directory, chunk or role left, nothing changed; the bytes read stay.
    void ForgetDirs();
    int ReadDir(uint32_t Offset, int Depth);
    void ReadEntry(TEntry& E, const uint8_t* Field, int Depth);
    void ReadDataOffsets(TDir& D);
    void KeepMakerNoteValues(std::vector<std::pair<uint32_t, uint32_t>>& Kept, uint32_t Offset, uint32_t Size) const;
    void KeepDirBytes(std::vector<std::pair<uint32_t, uint32_t>>& Kept, uint32_t Offset) const;
    // Notes in FDamage a pointer entry Tag of Type whose offset At names nothing in the structure.
    void NoteOutsidePointer(uint16_t Tag, uint16_t Type, uint32_t At);
    int MakeDir(TExifDir Dir);
    TEntry* Find(TExifDir Dir, uint16_t Tag);
    TEntry& Insert(int DirIndex, uint16_t Tag);
    void AppendCode(int DirIndex, std::vector<uint8_t>& Out, int Depth) const;
    // The directories reached from the first, in the order they are laid out (empty directories
    // of the EXIF and GPS roles unlinked first).
    std::vector<int> Reached();
    // Writes the directories of Order at their places into Out, with the values that moved.
    void WriteDirs(const std::vector<int>& Order, std::vector<uint8_t>& Out);
    // The bytes read patched with the edit.
    std::vector<uint8_t> Patch(const std::vector<int>& Order);
    // The edit laid out afresh around what cannot move.
    std::vector<uint8_t> Rebuild(const std::vector<int>& Order);
    // The first range of the bytes read that no entry, directory or maker note locates and that
    // holds other bytes than zeros: what a fresh layout would lose. {0, 0} when none.
    std::pair<uint32_t, uint32_t> UnknownBytes(const std::vector<int>& Order) const;

    std::vector<uint8_t> FData;  // the structure as read
    bool FIntel = true;
    std::vector<TDir> FDirs;
    std::vector<TChunk> FChunks;
    int FFirst = -1;                 // the main directory
    int FRole[3] = {-1, -1, -1};     // the main, EXIF and GPS directories
    std::vector<uint32_t> FVisited;  // directory offsets read, by directory
    bool FChanged = false;
    std::string FDamage;
    std::string FRefusal;
    // Ranges of the bytes read that belong to what the editor read (directories, values, data):
    // free once nothing that stays in place uses them.
    std::vector<std::pair<uint32_t, uint32_t>> FOwned;
    // What entries as read locate past the structure's end, in part: a tag, an offset, a size.
    struct TPastEnd {
        uint16_t Tag;
        uint32_t Offset;
        uint64_t Size;
    };
    std::vector<TPastEnd> FPastEnd;
    // The value fields (their place in the bytes read) of the entries whose value lies past the
    // structure's end, in part, however far.
    std::vector<std::pair<uint32_t, uint64_t>> FValuesOutside;
};

// What the injection knows of the picture, for the tags a new directory needs.
struct TExifPicture {
    int32_t Width = 0, Height = 0;  // from the frame header; 0 when unknown
    int32_t Components = 3;
    bool ComponentsRGB = false;  // three components stored as red, green and blue, not Y, Cb, Cr
    // The EXIF colour space of its colours: 1 sRGB (no profile of another space), 0xFFFF
    // uncalibrated (a profile of another space, or inks); 0 not known, not written.
    uint16_t ColorSpace = 1;
    int32_t DpiX = 0, DpiY = 0;  // per inch, from the JFIF header; 0 when it gives none
};

// Edits the EXIF APP1 payload Old (OldLength bytes, "Exif" 00 00 and a TIFF structure; empty when
// the file has none) so that it carries Record's EXIF and GPS fields: only the fields where Record
// differs from Baseline (what the file's data reads now) are written, set, or removed when Record
// holds their absent value. The maker note is written only when Record's differs from Baseline's.
// The thumbnail is written only when Record's is not the one coded in Old: a new one is coded as
// JPEG (stored as the picture lies) into a new thumbnail directory; an emptied one is removed.
// A directory the edit creates receives the tags the EXIF standard requires of a JPEG file, with
// their standard values or those of Picture, but none Picture cannot tell (the components of a
// picture of four, the colour space when it is not known); Record takes them too, so that it reads
// as the file.
// Out receives the new payload: Old unchanged when nothing differs, empty when there was no block
// and nothing is set. False, with the reason in Error when given, when Old is damaged or an edited
// value cannot be stored as it is (VLExifValueUnstorable: a number is never changed to fit).
bool VLEditEXIFBlock(const uint8_t* Old, size_t OldLength, const TIOParamsVals& Baseline, TIOParamsVals& Record,
                     const TExifPicture& Picture, std::vector<uint8_t>& Out, std::string* Error = nullptr);

// The EXIF payload Payload ("Exif" 00 00 and the structure, Size bytes) may locate blocks of bytes
// past the structure, in what follows the picture in the file (a preview in a trailer), by offsets
// from the TIFF header or from the maker note: entries of its maker note, or of its directories
// whose value lies outside it (TExifBlockEditor::LocatedOutside). When the distance between the
// block and those bytes changes, the offsets that point at or past Boundary (the old distance from
// the TIFF header to the end of the picture) move by Delta; with Drop (the bytes are not written),
// those entries are emptied instead (offset and length or count 0), so that none points at other
// bytes. Answers the number of entries changed; -1, the payload unchanged, when an offset would
// leave its range.
int VLMoveLocatedValuesPast(uint8_t* Payload, size_t Size, uint64_t Boundary, int64_t Delta, bool Drop);

// Empties (offset and length or count 0) the entries of the EXIF payload Payload that locate a
// block of bytes outside the structure starting at or past Begin and before End (counted from the
// TIFF header): bytes that are not written where they were. Answers the number of entries emptied.
int VLDropLocatedValues(uint8_t* Payload, size_t Size, uint64_t Begin, uint64_t End);

// How far the offset of a block of bytes that an entry locates outside its structure (At, counted
// from the TIFF header, Size bytes; MakerNote: an entry of the maker note) moves: 0 leaves it,
// nullopt when the block cannot be kept where the offset finds it.
using TVLLocatedShift = std::function<std::optional<int64_t>(uint64_t At, uint64_t Size, bool MakerNote)>;

// Moves the offsets of every entry of the EXIF payload Payload ("Exif" 00 00 and the structure,
// Size bytes) that locates a block of bytes outside the structure, wherever the block lies, by
// what Shift answers for it. Answers the number of entries changed; -1, the payload unchanged,
// when Shift answers nullopt for one or an offset would leave its range.
int VLShiftLocatedValues(uint8_t* Payload, size_t Size, const TVLLocatedShift& Shift);

}  // namespace velbrin
