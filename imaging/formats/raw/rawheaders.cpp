/*
 * Reads the headers of camera RAW containers (TIFF directories, CIFF heaps, Rollei text records
 * and the X3F directory) and fills the decoding context with make, model, stored size, data
 * position, tone curve and white-balance factors. The parsers share the context's read position,
 * ByteOrder and ShortRead. A value that points elsewhere is followed by seeking away and returning
 * to the saved position, and ShortRead is cleared after optional data because it ends the loops.
 * Later values overwrite earlier ones, so the order of directories and records matters. The tests
 * at the end tell camera types apart by the file's bytes, and the compression test needs
 * TiffCompression, Model and RawDataPos set first.
 */
#include "imaging/formats/raw/rawheaders.h"

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "imaging/core/vlbytes.h"
#include "imaging/metadata/tifftagcodes.h"

namespace velbrin {

namespace {

namespace tg = tiftag;

// What one TIFF scan has walked: every directory is read once, and the entries of all directories
// together are limited, so that directories pointing at each other or sharing their entries
// cannot make the scan run for ever.
struct TTiffWalk {
    // Absolute file positions, shared by the main chain, the sub-directories and the Exif
    // directories. Maker notes are not entered here; they only use up entries.
    std::set<int64_t> Directories;
    // 1,048,576 entries for one scan. The type is signed and 64 bits wide, so an overdraft shows
    // as a negative number instead of wrapping.
    int64_t EntriesLeft = 1 << 20;

    // True the first time Pos is met.
    bool First(int64_t Pos) { return Directories.insert(Pos).second; }
    // Charges the budget before the entries are read. A refused charge is not given back, so later
    // charges fail as well. Sixteen directories of 65,535 entries pass and leave 16.
    bool Take(uint32_t Entries) {
        EntriesLeft -= Entries;
        return EntriesLeft >= 0;
    }
};

// Directory entries are 12 bytes; a directory can't hold more than the file does.
bool EntriesFit(TVLRawContext& Ctx, uint32_t Entries, int64_t EntrySize) {
    // Measures from the current position, so it must be called straight after the entry count is
    // read. The product is formed in 64 bits and can't wrap.
    return int64_t(Entries) * EntrySize <= Ctx.FileSize - Ctx.Tell();
}

// Expects the read position on the entry count and does not restore it; the caller does. When
// several sub-directories carry the same tag, the last one read decides the value.
void RawSubDirectory(TVLRawContext& Ctx, int64_t Base, TTiffWalk& Walk) {
    if (!Walk.First(Ctx.Tell())) return;
    const uint32_t Entries = Ctx.Get2();
    if (Ctx.ShortRead || !EntriesFit(Ctx, Entries, 12) || !Walk.Take(Entries)) return;
    for (uint32_t i = 0; i < Entries && !Ctx.ShortRead; i++) {
        const uint16_t Tag = Ctx.Get2(), Type = Ctx.Get2();
        const uint32_t Count = Ctx.Get4();
        // This must consume the last four bytes of the 12-byte entry, since the next entry is read
        // straight after it.
        const uint32_t Value = Ctx.GetEntryValue(Type, Count);
        switch (Tag) {
            case tg::ImageWidth: Ctx.StoredWidth = int32_t(Value); break;
            case tg::ImageLength: Ctx.StoredHeight = int32_t(Value); break;
            case tg::Compression: Ctx.TiffCompression = int32_t(Value); break;
            case tg::Photometric: Ctx.TiffPhotometric = int32_t(Value); break;
            case tg::StripOffsets:
                // A single strip has its position in the entry itself. With more strips the value
                // points to a list, and the first element of that list is taken.
                if (Count == 1) {
                    Ctx.RawDataPos = int32_t(Value);
                } else {
                    const int64_t Save = Ctx.Tell();
                    if (Ctx.SeekTo(Base + Value)) Ctx.RawDataPos = int32_t(Ctx.Get4());
                    Ctx.SeekTo(Save);
                }
                break;
            case tg::GrayResponseCurve:
                Ctx.ToneCurvePos = int32_t(Value);
                Ctx.ToneCurveCount = int32_t(Count);
                break;
            default: break;
        }
    }
}

// A zero denominator gives 0, not infinity. 512 over 256 gives 2.0.
float Ratio(uint32_t A, uint32_t B) { return B != 0 ? float(A) / float(B) : 0.0f; }

// Finds where the note's directory starts from its first ten bytes and takes white balance and
// tone curve position from it. Make and Model must be read before. The byte order is put back on
// return, but the read position is left to ExifDirectory.
void MakerNote(TVLRawContext& Ctx, TTiffWalk& Walk) {
    const uint16_t Order = Ctx.ByteOrder;
    // One byte more than is read, so the text stays zero-terminated for strcmp.
    char Text[11] = {};
    Ctx.ReadBytes(Text, 10);
    int64_t Base = 0;
    if (std::strcmp(Text, "Nikon") == 0) {
        // This kind of note carries its own small TIFF header, and its offsets count from here.
        // The other kinds keep Base 0 and count from the start of the file.
        Base = Ctx.Tell();
        uint8_t Mark[2];
        Ctx.ReadBytes(Mark, 2);
        // Both bytes of a TIFF order mark are equal, so reading it big-endian gives 0x4949 or
        // 0x4D4D whatever order is in force.
        Ctx.ByteOrder = VLGetBE16(Mark);
        Ctx.Get2();
        const uint32_t Offset = Ctx.Get4();
        if (!Ctx.SeekTo(Base + Offset)) {
            Ctx.ByteOrder = Order;
            return;
        }
    } else if (std::strcmp(Text, "OLYMP") == 0) {
        // Here the directory starts eight bytes into the note, so two of the ten bytes read are
        // given back.
        Ctx.Skip(-2);
    } else {
        // Without a known signature the note starts directly with its entry count, so all ten
        // bytes are given back.
        Ctx.Skip(-10);
    }
    const uint32_t Entries = Ctx.Get2();
    if (!Ctx.ShortRead && EntriesFit(Ctx, Entries, 12) && Walk.Take(Entries)) {
        for (uint32_t i = 0; i < Entries && !Ctx.ShortRead; i++) {
            const uint16_t Tag = Ctx.Get2(), Type = Ctx.Get2();
            Ctx.Get4();
            uint32_t Value;
            // Type 3 is a 16-bit value in the first half of the four-byte field. Read as 32 bits
            // in big-endian order, a 2 would come out as 131,072.
            if (Type == 3) {
                Value = Ctx.Get2();
                Ctx.Get2();
            } else {
                Value = Ctx.Get4();
            }
            const int64_t Save = Ctx.Tell();
            const int64_t At = Base + Value;
            switch (Tag) {
                case 12:
                    if (Ctx.SeekTo(At)) {
                        // Declarators are evaluated from left to right, so the four numbers are
                        // read in file order: the red fraction, then the blue one.
                        const uint32_t A = Ctx.Get4(), B = Ctx.Get4(), C = Ctx.Get4(), D = Ctx.Get4();
                        Ctx.FileRedFactor = Ratio(A, B);
                        Ctx.FileBlueFactor = Ratio(C, D);
                    }
                    break;
                case 140: Ctx.ToneCurvePos = int32_t(At + 2112); break;
                case 150: Ctx.ToneCurvePos = int32_t(At + 2); break;
                // The layout of this block depends on the camera, so Model has to be known by now.
                case 151:
                    if (VLRawTextIs(Ctx.Model, "NIKON D100 ")) {
                        if (Ctx.SeekTo(At + 72)) {
                            Ctx.FileRedFactor = Ctx.Get2() / 256.0f;
                            Ctx.FileBlueFactor = Ctx.Get2() / 256.0f;
                        }
                    } else if (VLRawTextIs(Ctx.Model, "NIKON D2H")) {
                        if (Ctx.SeekTo(At + 10)) {
                            const uint16_t A = Ctx.Get2(), B = Ctx.Get2(), C = Ctx.Get2(), D = Ctx.Get2();
                            Ctx.FileRedFactor = Ratio(A, B);
                            // The last two numbers are the other way round than in the next
                            // branch: blue is the fourth over the third here, the third over the
                            // fourth there.
                            Ctx.FileBlueFactor = Ratio(D, C);
                        }
                    } else if (VLRawTextIs(Ctx.Model, "NIKON D70")) {
                        if (Ctx.SeekTo(At + 20)) {
                            const uint16_t A = Ctx.Get2(), B = Ctx.Get2(), C = Ctx.Get2(), D = Ctx.Get2();
                            Ctx.FileRedFactor = Ratio(A, B);
                            Ctx.FileBlueFactor = Ratio(C, D);
                        }
                    }
                    break;
                // Factors in 1/256 steps: 384 gives 1.5.
                case 4119: Ctx.FileRedFactor = Value / 256.0f; break;
                case 4120: Ctx.FileBlueFactor = Value / 256.0f; break;
                default: break;
            }
            // The cases above may have moved the read position; the next entry follows here.
            Ctx.SeekTo(Save);
        }
    }
    Ctx.ByteOrder = Order;
}

// Looks only for the maker note, and follows it for two makes. Make must therefore come from the
// main directory before the Exif pointer is met.
void ExifDirectory(TVLRawContext& Ctx, int64_t Base, TTiffWalk& Walk) {
    if (!Walk.First(Ctx.Tell())) return;
    const uint32_t Entries = Ctx.Get2();
    if (Ctx.ShortRead || !EntriesFit(Ctx, Entries, 12) || !Walk.Take(Entries)) return;
    for (uint32_t i = 0; i < Entries && !Ctx.ShortRead; i++) {
        const uint16_t Tag = Ctx.Get2();
        // Passes over the type (2 bytes) and the count (4 bytes); the value is used as an offset
        // in either case.
        Ctx.Skip(6);
        const uint32_t Value = Ctx.Get4();
        if (Tag == tg::MakerNote && (VLRawTextStarts(Ctx.Make, "NIKON") || VLRawTextStarts(Ctx.Make, "OLYMPUS"))) {
            const int64_t Save = Ctx.Tell();
            if (Ctx.SeekTo(Base + Value)) MakerNote(Ctx, Walk);
            Ctx.ShortRead = false;  // a short maker note does not end the directory
            Ctx.SeekTo(Save);
        }
    }
}

}  // namespace

// Base is the position of the TIFF header, from which directory offsets count. The chain ends at
// offset 0, at an offset beyond the file, at a directory already read or when the entry budget is
// spent. ByteOrder stays as the file's mark sets it, for the readers that follow.
void VLRawParseTiff(TVLRawContext& Ctx, int64_t Base) {
    if (!Ctx.SeekTo(Base)) return;
    uint8_t Mark[2];
    Ctx.ReadBytes(Mark, 2);
    Ctx.ByteOrder = VLGetBE16(Mark);
    Ctx.Get2();
    // Size from the main chain only. It reaches the context just for the makes handled below,
    // whereas sub-directories write StoredWidth and StoredHeight directly.
    int32_t Width = 0, Height = 0;
    // StripValue is the number in the entry, StripFirst the number found at the place it points
    // to. Which of them is the data position depends on the make, so both are kept until the end.
    int64_t StripValue = 0, StripFirst = 0;
    TTiffWalk Walk;
    while (!Ctx.ShortRead) {
        // After the last entry the read position is on the link to the next directory; this relies
        // on each entry restoring it.
        const uint32_t Offset = Ctx.Get4();
        if (Offset == 0 || Ctx.ShortRead || int64_t(Offset) + Base >= Ctx.FileSize) break;
        if (!Walk.First(int64_t(Offset) + Base)) break;  // a cyclic chain
        Ctx.SeekTo(int64_t(Offset) + Base);
        const uint32_t Entries = Ctx.Get2();
        if (Ctx.ShortRead || !EntriesFit(Ctx, Entries, 12) || !Walk.Take(Entries)) break;
        for (uint32_t i = 0; i < Entries && !Ctx.ShortRead; i++) {
            const uint16_t Tag = Ctx.Get2(), Type = Ctx.Get2();
            uint32_t Count = Ctx.Get4();
            const uint32_t Value = Ctx.GetEntryValue(Type, Count);
            // ShortRead stays set here, so the outer loop ends too.
            if (Ctx.ShortRead) break;
            const int64_t Save = Ctx.Tell();
            const int64_t At = Base + Value;
            switch (Tag) {
                case tg::RawRedBalance: Ctx.FileRedFactor = Value / 256.0f; break;
                case tg::RawBlueBalance: Ctx.FileBlueFactor = Value / 256.0f; break;
                case tg::ImageWidth: Width = int32_t(Value); break;
                case tg::ImageLength: Height = int32_t(Value); break;
                case tg::Make:
                    if (Ctx.SeekTo(At)) Ctx.ReadText64(Ctx.Make);
                    break;
                case tg::Model:
                    if (Ctx.SeekTo(At)) Ctx.ReadText64(Ctx.Model);
                    break;
                case tg::KodakModel:
                    if (Ctx.SeekTo(At)) Ctx.ReadText64(Ctx.ModelExtra);
                    break;
                case tg::StripOffsets:
                    StripValue = Value;
                    if (Ctx.SeekTo(At)) StripFirst = Ctx.Get4();
                    break;
                case tg::GrayResponseCurve:
                    Ctx.ToneCurvePos = int32_t(Value);
                    Ctx.ToneCurveCount = int32_t(Count);
                    break;
                case tg::Software:
                    if (Ctx.SeekTo(At)) {
                        char Software[64];
                        Ctx.ReadText64(Software);
                        // With Make empty, the fixes by make at the end don't apply, unless a
                        // later entry sets it again.
                        if (VLRawTextStarts(Software, "Adobe")) Ctx.Make[0] = 0;
                    }
                    break;
                case tg::TileOffsets:
                    VLRawSetText(Ctx.Make, "Leaf");
                    // Needs the size entries before this one, which holds in a TIFF directory
                    // sorted by tag.
                    Ctx.StoredWidth = Width;
                    Ctx.StoredHeight = Height;
                    if (Count < 2)
                        Ctx.RawDataPos = int32_t(Value);
                    else if (Ctx.SeekTo(At))
                        Ctx.RawDataPos = int32_t(Ctx.Get4());
                    break;
                case tg::SubIFDs:
                    // Later sub-directories overwrite earlier ones, so this limit decides which
                    // one supplies the stored size and the data position.
                    if (Count > 2 && VLRawTextIs(Ctx.Make, "Kodak")) Count = 2;
                    // A single pointer is held in the entry itself, so At is already the
                    // sub-directory. Otherwise At is the list of 4-byte pointers.
                    if (Count < 2) {
                        if (Ctx.SeekTo(At)) RawSubDirectory(Ctx, Base, Walk);
                    } else {
                        // Each pointer costs a directory entry of the walk's budget: many entries
                        // with long pointer lists would otherwise multiply the work.
                        if (int64_t(Count) * 4 > Ctx.FileSize || !Walk.Take(Count)) break;
                        for (uint32_t k = 0; k < Count; k++) {
                            if (!Ctx.SeekTo(At + 4 * int64_t(k))) break;
                            const uint32_t Sub = Ctx.Get4();
                            if (Ctx.SeekTo(int64_t(Sub) + Base)) RawSubDirectory(Ctx, Base, Walk);
                            // One broken sub-directory must not stop the ones after it.
                            Ctx.ShortRead = false;
                        }
                    }
                    break;
                case tg::ExifIFD:
                    if (Ctx.SeekTo(At)) ExifDirectory(Ctx, Base, Walk);
                    break;
                default: break;
            }
            // A value that points outside the file, or data cut short, costs only that entry.
            Ctx.ShortRead = false;
            Ctx.SeekTo(Save);
        }
    }
    Ctx.ShortRead = false;
    // Cuts the make to its first seven letters, so that later comparisons match it exactly. The
    // height is rounded up to even: 1,921 becomes 1,922.
    if (VLRawTextStarts(Ctx.Make, "OLYMPUS")) {
        Ctx.Make[7] = 0;
        Ctx.StoredWidth = Width;
        Ctx.StoredHeight = (Height + 1) & ~1;
        Ctx.RawDataPos = int32_t(StripFirst);
    }
    // Replaces whatever position a sub-directory may have set.
    if (VLRawTextIs(Ctx.Make, "Canon") && !VLRawTextIs(Ctx.Model, "EOS D2000C")) Ctx.RawDataPos = int32_t(StripValue);
    // Make is empty either because there was no such entry or because the Software entry cleared
    // it; the size then decides.
    if (Ctx.Make[0] == 0 && Width == 680 && Height == 680) {
        VLRawSetText(Ctx.Make, "Imacon");
        VLRawSetText(Ctx.Model, "Ixpress");
    }
}

// --- CIFF ---------------------------------------------------------------------------------------

namespace {

// The two key words of the white block's scrambling.
constexpr uint16_t WhiteBlockKey[2] = {0x410, 0x45F3};

// Red is the second number over the first, blue the third over the fourth: 1024, 2048, 1536, 1024
// give 2.0 and 1.5. If the first is zero, red stays 0, which lets a later 0x0032 record still
// supply the factors.
void WhiteBalanceRead(TVLRawContext& Ctx) {
    const uint16_t A = Ctx.Get2(), B = Ctx.Get2(), C = Ctx.Get2(), D = Ctx.Get2();
    Ctx.FileRedFactor = A;
    if (A != 0) Ctx.FileRedFactor = float(B) / float(A);
    Ctx.FileBlueFactor = C;
    if (D != 0) Ctx.FileBlueFactor = float(C) / float(D);
}

// Unpacks 8 x 8 samples of 10 or 12 bits, highest bits first, from 16-bit words that are XORed
// with the two keys in turn. An unexpected header leaves WhiteBlock untouched.
void WhiteBlockRead(TVLRawContext& Ctx) {
    Ctx.Get2();
    if (Ctx.Get4() != 0x80008) return;
    if (Ctx.Get4() == 0) return;
    const int32_t Bpp = Ctx.Get2();
    if (Bpp != 10 && Bpp != 12) return;
    uint32_t Bits = 0;
    int32_t Waiting = 0;
    int32_t K = 0;
    for (int32_t Row = 0; Row < 8; Row++)
        for (int32_t Col = 0; Col < 8; Col++) {
            // One word is always enough: at most 11 bits are waiting, so at most 27 of the 32 are
            // in use after the refill.
            if (Waiting < Bpp) {
                Bits = (Bits << 16) | uint16_t(Ctx.Get2() ^ WhiteBlockKey[K++ & 1]);
                Waiting += 16;
            }
            // Both depths are brought to 14 bits: 1,023 becomes 16,368 and 4,095 becomes 16,380.
            // For 10 bits the first sample is the top of the first word, shifted down by 6.
            Ctx.WhiteBlock[Row][Col] = uint16_t(((Bits >> (Waiting - Bpp)) & ((1u << Bpp) - 1)) << (14 - Bpp));
            Waiting -= Bpp;
        }
}

// Every heap is walked once per scan (a heap that contains itself, or many records naming one
// heap, would otherwise multiply the work), and at most VLRawCiffMaxDepth deep.
using THeaps = std::set<std::pair<int64_t, int64_t>>;

// A heap ends with a 4-byte offset to its record table, counted from the heap's start; the table
// is a count and records of 10 bytes. Q is shared by all depths: one record sets it and later ones
// use it, so record order matters.
void CiffHeap(TVLRawContext& Ctx, int64_t Offset, int64_t Length, int32_t Depth, int32_t& Q, THeaps& Walked) {
    // Six bytes are the least a heap can have: the record count and the closing offset.
    if (Depth > VLRawCiffMaxDepth || Length < 6 || Offset < 0 || Offset + Length > Ctx.FileSize) return;
    if (!Walked.insert({Offset, Length}).second) return;
    if (!Ctx.SeekTo(Offset + Length - 4)) return;
    const uint32_t Table = Ctx.Get4();
    if (Ctx.ShortRead || int64_t(Table) + 2 > Length - 4) return;
    Ctx.SeekTo(Offset + Table);
    const uint32_t Records = Ctx.Get2();
    if (Ctx.ShortRead || int64_t(Records) * 10 > Length - 4 - Table - 2) return;
    for (uint32_t i = 0; i < Records && !Ctx.ShortRead; i++) {
        const uint16_t Type = Ctx.Get2();
        const uint32_t Len = Ctx.Get4(), Off = Ctx.Get4();
        if (Ctx.ShortRead) break;
        const int64_t Save = Ctx.Tell();
        const int64_t D = Offset + Off;
        // Data outside the heap is not followed (records with the data in the record itself are
        // not among those read here).
        const bool Inside = int64_t(Off) <= Length && int64_t(Len) <= Length - int64_t(Off);
        if (Inside) {
            switch (Type) {
                case 0x080A:
                    if (Ctx.SeekTo(D)) {
                        Ctx.ReadText64(Ctx.Make);
                        if (Ctx.SeekTo(D + int64_t(std::strlen(Ctx.Make)) + 1)) Ctx.ReadText64(Ctx.Model);
                    }
                    break;
                case 0x102A:
                    if (Ctx.SeekTo(D + 14)) {
                        // Q steers the records that follow: the row in 0x0032, the entry in
                        // 0x10A9, and whether 0x1030 is read at all.
                        Q = Ctx.Get2();
                        if ((VLRawTextIs(Ctx.Model, "Canon EOS DIGITAL REBEL") ||
                             VLRawTextIs(Ctx.Model, "Canon EOS 300D DIGITAL")) &&
                            Q == 6)
                            Q = 7;
                    }
                    break;
                case 0x102C:
                    if (VLRawTextIs(Ctx.Model, "Canon PowerShot G1") ||
                        VLRawTextIs(Ctx.Model, "Canon PowerShot Pro90 IS")) {
                        if (Ctx.SeekTo(D + 120)) {
                            Ctx.WhiteBlock[0][1] = uint16_t(Ctx.Get2() << 4);
                            Ctx.WhiteBlock[0][0] = uint16_t(Ctx.Get2() << 4);
                            Ctx.WhiteBlock[1][0] = uint16_t(Ctx.Get2() << 4);
                            Ctx.WhiteBlock[1][1] = uint16_t(Ctx.Get2() << 4);
                        }
                    } else if (Ctx.SeekTo(D + 100)) {
                        // The four bytes are read only when Q is 6, so the other branch seeks
                        // again before reading. Setting Q to 15 opens the 0x1030 record.
                        if (Q == 6 && Ctx.Get4() == 0) {
                            Q = 15;
                        } else {
                            Ctx.SeekTo(D + 100);
                            WhiteBalanceRead(Ctx);
                        }
                    }
                    break;
                case 0x0032:
                    if (VLRawTextIs(Ctx.Model, "Canon EOS D30")) {
                        if (Ctx.SeekTo(D + 72)) WhiteBalanceRead(Ctx);
                    } else if (Ctx.FileRedFactor == 0) {
                        static constexpr int32_t R[6] = {1, 2, 3, 4, 5, 1};
                        // Q 2 picks row 3, which is 104 bytes into the data (80 + 8 x 3). A Q
                        // outside 0 to 5 falls back to row 0.
                        const int32_t Row = Q >= 0 && Q <= 5 ? R[Q] : 0;
                        if (Ctx.SeekTo(D + 80 + ptrdiff_t{8} * Row)) WhiteBalanceRead(Ctx);
                    }
                    break;
                case 0x10A9: {
                    static constexpr int32_t Map[10] = {0, 1, 3, 4, 5, 6, 0, 0, 2, 8};
                    // The mapped value stays in Q for the records after this one. A Q of 2 becomes
                    // 3, so the numbers are read from 26 bytes into the data.
                    if (VLRawTextIs(Ctx.Model, "Canon EOS 10D") && Q >= 0 && Q <= 9) Q = Map[Q];
                    if (Q >= 0 && Ctx.SeekTo(D + 8 * int64_t(Q) + 2)) {
                        const uint16_t A = Ctx.Get2(), B = Ctx.Get2(), C = Ctx.Get2(), Dd = Ctx.Get2();
                        // The order differs from WhiteBalanceRead: red is the first over the
                        // second, blue the fourth over the third.
                        Ctx.FileRedFactor = B != 0 ? float(A) / float(B) : 0.0f;
                        Ctx.FileBlueFactor = C != 0 ? float(Dd) / float(C) : 0.0f;
                    }
                    break;
                }
                case 0x1030:
                    if (Q > 14 && Ctx.SeekTo(D)) WhiteBlockRead(Ctx);
                    break;
                case 0x1031:
                    if (Ctx.SeekTo(D + 2)) {
                        Ctx.StoredWidth = Ctx.Get2();
                        Ctx.StoredHeight = Ctx.Get2();
                    }
                    break;
                case 0x1835:
                    if (Ctx.SeekTo(D)) Ctx.CrwTableIndex = int32_t(Ctx.Get4());
                    break;
                default:
                    // These types are heaps within the heap; their offset has already been made
                    // absolute in D.
                    if ((Type >> 8) == 0x28 || (Type >> 8) == 0x30) CiffHeap(Ctx, D, Len, Depth + 1, Q, Walked);
                    break;
            }
        }
        Ctx.ShortRead = false;
        Ctx.SeekTo(Save);
    }
    // Runs at the end of each heap walked, nested ones included. As -1 is not 0, a 0x0032 record
    // met later no longer sets the factors.
    if (Q == 0 && !VLRawTextIs(Ctx.Model, "Canon EOS D30")) Ctx.FileRedFactor = -1;
}

}  // namespace

// ByteOrder must be set by the caller. Q starts at -1, meaning no choice seen yet: 0x0032 then
// uses row 0 and 0x10A9 is passed over.
void VLRawParseCiff(TVLRawContext& Ctx, int64_t Offset, int64_t Length) {
    int32_t Q = -1;
    THeaps Walked;
    CiffHeap(Ctx, Offset, Length, 1, Q, Walked);
    Ctx.ShortRead = false;
}

// --- Rollei and X3F -----------------------------------------------------------------------------

void VLRawParseRollei(TVLRawContext& Ctx) {
    if (!Ctx.SeekTo(0)) return;
    int64_t ThumbWidth = 0, ThumbHeight = 0;
    // Gives 0 for text without a leading number, for negative numbers and for those above
    // 2,147,483,647, so the casts to 32 bits below lose nothing.
    auto Number = [](const std::string& V) -> int64_t {
        char* End = nullptr;
        const long long N = std::strtoll(V.c_str(), &End, 10);
        return End == V.c_str() || N < 0 || N > 0x7FFFFFFF ? 0 : N;
    };
    while (true) {
        // Records are 128 bytes long; the extra zero byte ends the text even when a record is
        // full.
        char Line[129] = {};
        if (Ctx.ReadBytes(Line, 128) < 128) break;
        const std::string Rec(Line);
        const size_t Eq = Rec.find('=');
        // Without an equals sign the whole record is the name. Names keep their padding, hence the
        // blanks in the comparisons.
        const std::string Name = Rec.substr(0, Eq);
        const std::string Value = Eq == std::string::npos ? std::string() : Rec.substr(Eq + 1);
        if (Name == "HDR") Ctx.RawDataPos = int32_t(Number(Value));
        if (Name == "X  ") Ctx.StoredWidth = int32_t(Number(Value));
        if (Name == "Y  ") Ctx.StoredHeight = int32_t(Number(Value));
        if (Name == "TX ") ThumbWidth = Number(Value);
        if (Name == "TY ") ThumbHeight = Number(Value);
        if (Rec.compare(0, 4, "EOHD") == 0) break;
    }
    Ctx.ShortRead = false;
    // The picture follows a thumbnail of two bytes per pixel: 1,024 plus 160 x 120 x 2 gives
    // 39,424. Even the largest values Number lets through fit in 64 bits here.
    const int64_t Pos = Ctx.RawDataPos + ThumbWidth * ThumbHeight * 2;
    Ctx.RawDataPos = Pos > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(Pos);
    VLRawSetText(Ctx.Make, "Rollei");
    VLRawSetText(Ctx.Model, "d530flex");
}

void VLRawParseFoveon(TVLRawContext& Ctx) {
    Ctx.ByteOrder = VLRawOrderII;
    // The last four bytes hold the directory's position. The size limit also covers the two size
    // fields, which end at byte 256.
    if (Ctx.FileSize < 256 || !Ctx.SeekTo(Ctx.FileSize - 4)) return;
    const int64_t Directory = Ctx.Get4();
    if (Directory >= Ctx.FileSize || !Ctx.SeekTo(Directory)) return;
    // The letters are packed lowest byte first, to match Get4 in the little-endian order set
    // above.
    const uint32_t Camf = 'C' | 'A' << 8 | 'M' << 16 | uint32_t('F') << 24;
    bool Found = false;
    while (!Ctx.ShortRead) {
        // Steps through the directory in 4-byte words, so the tag is found only at a multiple of
        // four from its start. The word after it is then taken as the position of the text
        // section.
        if (Ctx.Get4() == Camf && !Ctx.ShortRead) {
            Found = true;
            break;
        }
    }
    Ctx.ShortRead = false;
    if (Found) {
        const int64_t Section = Ctx.Get4();
        if (Ctx.SeekTo(Section + 8)) {
            const int64_t N = Ctx.Get4();
            const int64_t TextStart = Section + (N + 3) * 8;
            // These bounds also keep the buffer below smaller than the file.
            if (!Ctx.ShortRead && TextStart > 0 && TextStart < Directory && Directory <= Ctx.FileSize &&
                Ctx.SeekTo(TextStart)) {
                const int64_t Chars = (Directory - TextStart) / 2;
                std::vector<uint8_t> Raw(size_t(Chars) * 2);
                Ctx.ReadBytes(Raw.data(), int64_t(Raw.size()));
                std::string Text(size_t(Chars), '\0');
                // Characters are two bytes wide, low byte first; only the low byte is kept.
                for (int64_t i = 0; i < Chars; i++) Text[size_t(i)] = char(Raw[size_t(2 * i)]);
                // Zero-terminated strings; each name is followed by its value.
                std::vector<std::string> Strings;
                size_t P = 0;
                while (P < Text.size()) {
                    const size_t Z = Text.find('\0', P);
                    const size_t E = Z == std::string::npos ? Text.size() : Z;
                    Strings.push_back(Text.substr(P, E - P));
                    P = E + 1;
                }
                // Tests each neighbouring pair, not every second string, so an odd string in
                // between does no harm. A name at the very end has no value and is ignored.
                for (size_t i = 0; i + 1 < Strings.size(); i++) {
                    if (Strings[i] == "CAMMANUF") VLRawSetText(Ctx.Make, Strings[i + 1].c_str());
                    if (Strings[i] == "CAMMODEL") VLRawSetText(Ctx.Model, Strings[i + 1].c_str());
                }
            }
        }
    }
    Ctx.ShortRead = false;
    if (Ctx.SeekTo(248)) {
        Ctx.StoredWidth = int32_t(Ctx.Get4());
        Ctx.StoredHeight = int32_t(Ctx.Get4());
    }
    Ctx.ShortRead = false;
}

// --- Nikon content tests -------------------------------------------------------------------------

bool VLRawNikonIsCompressed(TVLRawContext& Ctx) {
    if (Ctx.TiffCompression != 34713) return false;
    // Only this model needs a look at the data; for the others the compression tag decides.
    if (!VLRawTextIs(Ctx.Model, "D100")) return true;
    uint8_t Test[256] = {};
    if (Ctx.SeekTo(Ctx.RawDataPos)) Ctx.ReadBytes(Test, 256);
    Ctx.ShortRead = false;
    // Looks at the last byte of each group of 16. One non-zero byte among these sixteen means
    // compressed data.
    for (int32_t i = 15; i < 256; i += 16)
        if (Test[i]) return true;
    return false;
}

bool VLRawNikonE990(TVLRawContext& Ctx) {
    uint8_t Bytes[2000] = {};
    if (!Ctx.SeekTo(2383920)) {
        Ctx.ShortRead = false;
        return false;
    }
    Ctx.ReadBytes(Bytes, 2000);
    Ctx.ShortRead = false;
    int32_t Count[256] = {};
    for (uint8_t B : Bytes) Count[B]++;
    // True when one of the bit patterns 00, 01, 10 or 11, repeated through a byte, fills more than
    // a fifth of the 2,000 bytes. Evenly spread values would occur about 8 times each.
    return Count[0] > 400 || Count[85] > 400 || Count[170] > 400 || Count[255] > 400;
}

bool VLRawNikonE2100(TVLRawContext& Ctx) {
    if (!Ctx.SeekTo(0)) return false;
    bool All = true;
    for (int32_t i = 0; i < 1024 && All; i++) {
        uint8_t T[12];
        Ctx.ReadBytes(T, 12);
        // Bits 4 and 5 of four bytes and bits 0 and 1 of four others must all be set. 0x30 in the
        // first four and 0x03 in the others give 3; a single cleared bit ends the test.
        if ((((T[2] & T[4] & T[7] & T[9]) >> 4) & T[1] & T[6] & T[8] & T[11] & 3) != 3) All = false;
    }
    const bool Short = Ctx.ShortRead;
    Ctx.ShortRead = false;
    // Data that ends within the 12,288 bytes tested doesn't count as a match.
    return All && !Short;
}

// True when any of the last 424 bytes is non-zero; a file shorter than that gives false.
bool VLRawMinoltaZ2(TVLRawContext& Ctx) {
    if (Ctx.FileSize < 424 || !Ctx.SeekTo(Ctx.FileSize - 424)) return false;
    uint8_t Tail[424];
    Ctx.ReadBytes(Tail, 424);
    Ctx.ShortRead = false;
    for (uint8_t B : Tail)
        if (B) return true;
    return false;
}

}  // namespace velbrin
