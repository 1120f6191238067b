// Damaged copies of a sound TIFF file: the strip or tile table of one page cut short, pointed out
// of the file, emptied or paired with a byte counts table of another length. The damage is made
// on the file's bytes, walking its directories in its own byte order, without the library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qmtest {

enum class TTableDamage : uint8_t {
    CutInsideTheOffsets,   // the file ends halfway through the offsets table
    OffsetsPastTheEnd,     // the offsets entry points past the end of the file
    OffsetsCountZero,      // the offsets entry counts no element
    ByteCountsPastTheEnd,  // the byte counts entry points past the end of the file
    OneOffsetFewer,        // the offsets entry counts one element less than the byte counts entry
    OneByteCountFewer,     // the byte counts entry counts one element less than the offsets entry
    FirstBlockPastTheEnd,  // the first offset points past the end of the file
};

inline constexpr TTableDamage kTableDamages[] = {
    TTableDamage::CutInsideTheOffsets,  TTableDamage::OffsetsPastTheEnd, TTableDamage::OffsetsCountZero,
    TTableDamage::ByteCountsPastTheEnd, TTableDamage::OneOffsetFewer,    TTableDamage::OneByteCountFewer,
    TTableDamage::FirstBlockPastTheEnd,
};

// The damage's name, for traces ("cut inside the offsets").
std::string TableDamageName(TTableDamage Damage);

// The tables of one kind of one page of a TIFF file.
struct TTiffTable {
    int Page = 0;        // from 0, in the chain of pages
    bool Tiles = false;  // TileOffsets and TileByteCounts, else StripOffsets and StripByteCounts
};

// Applies Damage to Table in the TIFF file's Bytes. False, Bytes unchanged, when the file is no
// TIFF, the page or either entry is missing, or a table is held inside its entry (the damage
// wants both tables out of the entries, after the directory).
bool DamageTiffTable(std::vector<uint8_t>& Bytes, const TTiffTable& Table, TTableDamage Damage);

}  // namespace qmtest
