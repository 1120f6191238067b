/*
 * Finds the offsets and byte counts entries of one page by following the directory links from byte
 * 4, then makes a single change to the caller's buffer. The checks on the chain and on both tables
 * come before the first write, so a refused file stays as it was. Entries are remembered by their
 * position, which lets an edit go straight to the count at +4 or the value at +8 of the 12-byte
 * entry.
 */
#include "tests/support/tiffdamage.h"

#include <set>

namespace qmtest {

namespace {

constexpr uint16_t kStripOffsets = 273, kStripByteCounts = 279, kTileOffsets = 324, kTileByteCounts = 325;

// Reads and writes 16- and 32-bit numbers of the file in its byte order, within its bytes.
struct TTiffBytes {
    std::vector<uint8_t>& B;
    bool Little;

    // Summed in 64 bits, so a 32-bit offset near 4 GiB plus a table's size cannot wrap round to a
    // small number.
    bool Has(uint64_t At, uint64_t Size) const { return At + Size <= B.size(); }
    // Reads without a bounds check; the caller asks Has first.
    uint32_t U16(size_t At) const {
        return Little ? uint32_t(B[At]) | uint32_t(B[At + 1]) << 8 : uint32_t(B[At]) << 8 | uint32_t(B[At + 1]);
    }
    uint32_t U32(size_t At) const { return Little ? U16(At) | U16(At + 2) << 16 : U16(At) << 16 | U16(At + 2); }
    void Put32(size_t At, uint32_t V) {
        for (int i = 0; i < 4; ++i) B[At + size_t(i)] = uint8_t(V >> (Little ? 8 * i : 24 - 8 * i));
    }
};

// Where an entry lies in the file, and its value.
struct TEntry {
    size_t At = 0;  // the 12 bytes of the entry
    uint32_t Type = 0, Count = 0, Value = 0;
    // A type other than SHORT (3) or LONG (4) gives 0, which FindEntry reports as a missing entry.
    uint64_t Bytes() const { return uint64_t(Count) * (Type == 3 ? 2 : Type == 4 ? 4 : 0); }
};

// The two bytes at Directory must lie in the file. The first entry with Code decides, even when
// its type or count makes it unusable.
bool FindEntry(const TTiffBytes& F, size_t Directory, uint16_t Code, TEntry& E) {
    const uint32_t n = F.U16(Directory);
    if (!F.Has(Directory + 2, uint64_t(n) * 12 + 4)) return false;
    for (uint32_t i = 0; i < n; ++i) {
        const size_t At = Directory + 2 + size_t(i) * 12;
        if (F.U16(At) != Code) continue;
        E = {At, F.U16(At + 2), F.U32(At + 4), F.U32(At + 8)};
        return E.Bytes() > 0;
    }
    return false;
}

}  // namespace

std::string TableDamageName(TTableDamage Damage) {
    switch (Damage) {
        case TTableDamage::CutInsideTheOffsets: return "cut inside the offsets";
        case TTableDamage::OffsetsPastTheEnd: return "offsets past the end";
        case TTableDamage::OffsetsCountZero: return "offsets count 0";
        case TTableDamage::ByteCountsPastTheEnd: return "byte counts past the end";
        case TTableDamage::OneOffsetFewer: return "one offset fewer";
        case TTableDamage::OneByteCountFewer: return "one byte count fewer";
        case TTableDamage::FirstBlockPastTheEnd: return "first block past the end";
    }
    return "?";
}

bool DamageTiffTable(std::vector<uint8_t>& Bytes, const TTiffTable& Table, TTableDamage Damage) {
    if (Bytes.size() < 8 || Bytes[0] != Bytes[1] || (Bytes[0] != 'I' && Bytes[0] != 'M')) return false;
    TTiffBytes F{Bytes, Bytes[0] == 'I'};
    // The page's directory, along the chain of links.
    size_t Directory = F.U32(4);
    std::set<size_t> Seen;
    for (int Page = 0;; ++Page) {
        // Link 0 ends the chain before the wanted page; Seen stops a chain that loops.
        if (Directory == 0 || !F.Has(Directory, 2) || !Seen.insert(Directory).second) return false;
        if (Page == Table.Page) break;
        const uint64_t Link = Directory + 2 + uint64_t(F.U16(Directory)) * 12;
        if (!F.Has(Link, 4)) return false;
        Directory = F.U32(size_t(Link));
    }
    TEntry Offsets, Counts;
    if (!FindEntry(F, Directory, Table.Tiles ? kTileOffsets : kStripOffsets, Offsets) ||
        !FindEntry(F, Directory, Table.Tiles ? kTileByteCounts : kStripByteCounts, Counts))
        return false;
    const uint64_t DirectoryEnd = Directory + 2 + uint64_t(F.U16(Directory)) * 12 + 4;
    // More than 4 bytes means at least two LONGs or three SHORTs, so Count - 1 below stays above
    // 0. A table after the directory also lets the cut leave the directory whole.
    for (const TEntry* E : {&Offsets, &Counts})
        if (E->Bytes() <= 4 || E->Value < DirectoryEnd || !F.Has(E->Value, E->Bytes())) return false;
    const uint32_t End = uint32_t(Bytes.size());
    switch (Damage) {
        // Ten LONG offsets at 200 leave 220 bytes: five offsets remain.
        case TTableDamage::CutInsideTheOffsets: Bytes.resize(size_t(Offsets.Value + Offsets.Bytes() / 2)); break;
        case TTableDamage::OffsetsPastTheEnd: F.Put32(Offsets.At + 8, End); break;
        case TTableDamage::OffsetsCountZero: F.Put32(Offsets.At + 4, 0); break;
        case TTableDamage::ByteCountsPastTheEnd: F.Put32(Counts.At + 8, End); break;
        case TTableDamage::OneOffsetFewer: F.Put32(Offsets.At + 4, Offsets.Count - 1); break;
        case TTableDamage::OneByteCountFewer: F.Put32(Counts.At + 4, Counts.Count - 1); break;
        case TTableDamage::FirstBlockPastTheEnd:
            if (Offsets.Type == 3) {  // SHORT offsets: past the end of a file of less than 64 KiB
                // 0xFFFF is the largest SHORT, and with equal bytes it needs no byte order.
                if (Bytes.size() > 0xFFFF) return false;
                Bytes[Offsets.Value] = Bytes[Offsets.Value + 1] = 0xFF;
            } else {
                F.Put32(Offsets.Value, End);
            }
            break;
    }
    return true;
}

}  // namespace qmtest
