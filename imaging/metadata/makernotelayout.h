// Where a maker note's directory lies and what the value offsets of its entries count from. Makers
// lay their notes out in a few ways, told apart by the signature the note begins with: a bare
// directory, or one behind a signature, whose offsets count from the TIFF header of the EXIF
// block; a directory behind a signature whose offsets count from the note's own start (or from a
// point inside it); a TIFF structure of its own, with a header its offsets count from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace velbrin {

struct TMakerNoteLayout {
    uint32_t DirAt = 0;       // the directory, counted from the note's start
    bool FromNote = false;    // offsets count from the note (at BaseInNote), not the TIFF header
    uint32_t BaseInNote = 0;  // with FromNote: where offset 0 lies, counted from the note's start
    bool Intel = true;        // the note's byte order
    bool OrderKnown = false;  // false: the layout leaves the order to the directory's plausibility
};

// The layout of the maker note Note (Size bytes) of an EXIF block of byte order Intel, when its
// signature is one of the layouts known here; nullopt for any other note (a bare directory, as
// most makers write, or a layout not known), whose directory can only be guessed. A layout whose
// byte order is not fixed by its signature gets the block's order, with OrderKnown false.
std::optional<TMakerNoteLayout> VLKnownMakerNoteLayout(const uint8_t* Note, size_t Size, bool Intel);

// Reads N bytes of the structure at At; false when they do not all lie in it.
using TMakerNoteReader = std::function<bool(uint64_t At, uint8_t* Out, size_t N)>;

// An entry of a maker note that locates a block of bytes by an offset: where the offset lies in the
// structure, what it counts from, and where the length of the block lies (the entry's own count
// for a value outside the entry, else the value of the entry that gives the length). An entry of
// the structure's own directories whose value lies past the structure is described so too.
struct TMakerNotePointer {
    uint64_t OffsetAt = 0;  // the 4-byte offset field
    uint64_t Base = 0;      // what the offset counts from
    uint64_t At = 0;        // the block, from the structure's start
    uint64_t Size = 0;
    uint64_t LengthAt = 0;  // the 4-byte count or length field
    bool Intel = true;      // the byte order of both fields
    bool MakerNote = true;  // an entry of the maker note; false: of a directory of the structure
};

// The values the entries of a maker note point to outside the note, which must stay where they are
// with it: Note holds the note's Size bytes, which lie at Offset in a structure of StructureSize
// bytes and byte order Intel (ReadAt reads it). The note's directory and the base of its offsets
// come from its layout when it is known, else from a directory near its start whose offsets count
// from the TIFF header, as most makers write it; a directory of the note's just behind it counts
// too. Appends [begin, end) ranges of the structure to Kept; none when no directory is found.
// Pointers, when given, receives every entry that locates a block of bytes outside its entry,
// wherever the block lies (past the structure too: in the bytes that follow it in the file).
void VLMakerNoteOutsideValues(const uint8_t* Note, uint32_t Offset, uint32_t Size, uint64_t StructureSize, bool Intel,
                              const TMakerNoteReader& ReadAt, std::vector<std::pair<uint32_t, uint32_t>>& Kept,
                              std::vector<TMakerNotePointer>* Pointers = nullptr);

}  // namespace velbrin
