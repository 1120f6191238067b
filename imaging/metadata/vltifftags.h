// TIFF tag access: one image file directory (IFD) loaded from a stream, typed readers over its
// entries, and the copy of a maker note into a self-contained little-endian tag block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/core/vlbytes.h"
#include "platform/rtl/streams.h"

namespace velbrin {

class TVLTagsHandler;

// The TIFF field types; the values are the type codes stored in the entries.
enum TVLTagType : uint16_t {
    ttUnknown = 0,
    ttByte = 1,
    ttAscii = 2,
    ttShort = 3,
    ttLong = 4,
    ttRational = 5,
    ttSByte = 6,
    ttUndefined = 7,
    ttSShort = 8,
    ttSLong = 9,
    ttSRational = 10,
    ttFloat = 11,
    ttDouble = 12,
};

// Bytes of one value of a field type; type 0 and unknown types count one byte.
uint32_t TIFFTypeSize(uint16_t DataType);
// Whether the type is one a TIFF structure defines (1 to 13, 13 the offset of a directory). An
// entry of another type has no known size: its value field may hold the value or an offset.
inline bool TIFFKnownType(uint16_t DataType) { return DataType >= 1 && DataType <= 13; }

// The 8-byte file header: byte-order mark ("II" 0x4949 or "MM" 0x4D4D), magic 42, first IFD offset.
struct TTIFFHeader {
    uint16_t Id = 0;
    uint16_t Ver = 0;
    uint32_t PosIFD = 0;
};

// One 12-byte directory entry, held in native order. A value of at most 4 bytes stands
// left-justified in DataPos in file order; DataPos of a big-endian file was converted as one 32-bit
// word, so the value's first byte is then its top byte.
struct TTIFFTAG {
    uint16_t IdTag = 0;
    uint16_t DataType = 0;
    uint32_t DataNum = 0;
    uint32_t DataPos = 0;
};

// Reads one entry at the reader's position in its byte order; false, taking nothing, when fewer
// than 12 bytes remain. Inline: directory loaders call it for every entry of every file.
inline bool TIFFReadEntry(TVLByteReader& Reader, TTIFFTAG& Entry) {
    const uint8_t* P;
    if (!Reader.Bytes(12, P)) return false;
    const bool Little = Reader.LittleEndian();
    Entry.IdTag = VLGetU16(P, Little);
    Entry.DataType = VLGetU16(P + 2, Little);
    Entry.DataNum = VLGetU32(P + 4, Little);
    Entry.DataPos = VLGetU32(P + 8, Little);
    return true;
}

// The reading environment of one IFD.
struct TTIFFEnv {
    bool Intel = false;               // true for "II" (little-endian) structures
    plat::TStream* Stream = nullptr;  // not owned
    std::vector<TTIFFTAG> Tags;       // the loaded entries
    uint16_t NumTags = 0;             // always Tags.size()
    int64_t StreamBase = 0;           // added to every offset of the structure before seeking
};

// Readers. A tag absent from the loaded IFD is never an error: each gives its stated default. A value
// that does not lie wholly inside the stream gives no value either.

// Index of the first entry with code Tag, -1 when none.
int32_t TIFFFindTAG(uint16_t Tag, const TTIFFEnv& Env);
// The entry's value count, 0 when absent.
uint32_t TIFFGetDataLength(const TTIFFEnv& Env, uint16_t Tag);
// A SHORT or SSHORT gives its 16 bits unsigned, a byte-sized type its first byte, any other type the
// whole 32-bit field (for a RATIONAL its offset). Default when absent.
int32_t TIFFReadSingleValDef(TTIFFEnv& Env, uint16_t Tag, int32_t Default);
// The first rational, 0 when absent.
double TIFFReadSingleRational(TTIFFEnv& Env, uint16_t Tag);
// Rational number Index of a RATIONAL (unsigned) or SRATIONAL (signed) tag; a zero denominator
// counts as 1. 0 when absent, of another type, or Index is not below the count.
double TIFFReadRationalIndex(TTIFFEnv& Env, uint16_t Tag, int32_t Index);
// Element Index of a SHORT or LONG array in file order; 0 when absent, of another type or Index is
// outside the array.
int32_t TIFFReadIndexValN(TTIFFEnv& Env, uint16_t Tag, int32_t Index);
// Fills Values with the tag's elements (a count of 1 gives the single value) and answers their
// number; 0 and Values empty when absent or the array does not lie inside the stream.
int32_t TIFFReadArrayIntegers(TTIFFEnv& Env, std::vector<int32_t>& Values, uint16_t Tag);
// The value's count bytes (for byte-sized types); empty when absent or outside the stream.
std::vector<uint8_t> TIFFReadRawData(TTIFFEnv& Env, uint16_t Tag);
// The ASCII value up to its first zero byte (what follows it is not part of the text); a count
// of at most 4 is read by TIFFReadMiniString. Empty when absent; unchanged when the count is above
// 0xFFFFF or the value lies outside the stream.
void TIFFReadString(TTIFFEnv& Env, uint16_t Tag, std::string& S);
// The count bytes (1 to 4) of the entry itself up to their first zero byte. Unchanged for other
// counts or when absent.
void TIFFReadMiniString(TTIFFEnv& Env, uint16_t Tag, std::string& S);
// The UTF-16 (little-endian) text of a BYTE tag less one trailing zero unit, as UTF-8. Empty when
// absent; unchanged when the count is above 0xFFFFF or the value lies outside the stream.
void TIFFReadWideString(TTIFFEnv& Env, uint16_t Tag, std::string& S);

// Walks the IFD chain that starts at Offset (from Env.StreamBase) and loads IFD number Index into
// Env. PageCount counts the IFDs whose next-offset field could be read. The walk ends at a next
// offset of 0, one outside the stream, or one already visited. True when entries were loaded.
bool TIFFReadIFD(int32_t Index, int64_t Offset, TTIFFEnv& Env, int32_t& PageCount);
// Reads the header at the stream's position and loads IFD number Index; offsets count from the
// stream's start. True when the stream holds a header and that IFD was loaded.
bool TIFFLoadTags(plat::TStream& Stream, int32_t& PageCount, int32_t Index, TTIFFEnv& Env);
void TIFFFreeTags(TTIFFEnv& Env);
// Copies the maker note of tag Tag (itself a bare IFD of at most 256 entries) into Handler as a
// little-endian block whose value offsets count from the block's start. Handler ends empty when the
// note is absent or not such an IFD.
void TIFFReadMakerNote(TTIFFEnv& Env, uint16_t Tag, TVLTagsHandler& Handler);

}  // namespace velbrin
