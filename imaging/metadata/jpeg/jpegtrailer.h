// The trailers that cataloguing tools append after the picture of a JPEG file, read by their
// structure from the end of the file back towards the picture, one before another:
// - an AFCP trailer: a directory ("AXS!" big-endian or "AXS*" little-endian, a version, the number
//   of records, 4 bytes, then per record a name, its size and its position in the file), the
//   records' data, and a closing record (the signature again, the directory's position, 4 zero
//   bytes) that ends it, so that it is found from its end; its positions count from the start of
//   the file, so they move when the bytes before them do;
// - FotoStation records: each its data, then a footer (a record number, the record's size with
//   the footer's 10 bytes, the signature A1 B2 C3 D4), found from its footer, the one before it
//   ending where it starts.
// An AFCP record named "IPTC" and a FotoStation record numbered 1 hold an IIM block of IPTC
// datasets. Other bytes after the picture are no structure this reads: they stay as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/streams.h"

namespace velbrin {

class TIOParamsVals;

// An IIM block that a trailer holds: where its bytes lie in the stream.
struct TVLTrailerIPTCBlock {
    int64_t At = 0, Size = 0;
    bool Afcp = false;  // in an AFCP trailer (else a FotoStation record)
};

// The structure of the trailers that end a stream.
struct TVLJpegTrailers {
    // The IIM blocks the trailers hold, in the order of the stream.
    std::vector<TVLTrailerIPTCBlock> IPTC;
    // An AFCP trailer ends the stream but its directory cannot be read: its positions cannot be
    // kept right, and Damaged says why.
    std::string Damaged;
};

// Reads the trailers that end the stream, after the picture of the JPEG stream at its position
// (none of their bytes before VLJpegTrailerStart). The position is restored.
TVLJpegTrailers VLReadJpegTrailers(plat::TStream& Stream);

// The bytes of a block the trailers hold; empty when they cannot be read.
std::vector<uint8_t> VLReadTrailerIPTC(plat::TStream& Stream, const TVLTrailerIPTCBlock& Block);

// A change of four bytes of a stream: a position a trailer holds, moved.
struct TVLTrailerFix {
    int64_t At = 0;  // the position of the bytes in the stream
    uint8_t Bytes[4] = {};
};

// The bytes that take the place of a stream's bytes At to At + Size.
struct TVLTrailerReplacement {
    int64_t At = 0, Size = 0;
    std::vector<uint8_t> Bytes;
};

// How the bytes after a picture are written when an edit moves them: fixes and replacements in
// the order of the stream, none overlapping another.
struct TVLTrailerEdit {
    std::vector<TVLTrailerFix> Fixes;
    std::vector<TVLTrailerReplacement> Replacements;
    bool Empty() const { return Fixes.empty() && Replacements.empty(); }
};

// The edit of the trailers that end the stream (the JPEG stream at its position) when the bytes
// before them move by Delta, and when EditIPTC is given each IIM block they hold becomes what it
// makes of the block's bytes (it answers false to keep a block as it is): the block's size in its
// record follows, and every position an AFCP trailer holds moves with the bytes it locates. False,
// with Why, when an AFCP trailer ends the stream but its directory cannot be read, when a position
// would pass 4 GB, or when an edited block no longer fits its record. The position is restored.
bool VLPlanJpegTrailerEdit(
    plat::TStream& Stream, int64_t Delta,
    const std::function<bool(const std::vector<uint8_t>& Old, std::vector<uint8_t>& New)>& EditIPTC,
    TVLTrailerEdit& Edit, std::string& Why);

// Writes Count bytes of Data, which stood at position From of the stream the edit was made for, to
// Dest as the edit changes them: the fixes that fall among them applied, the bytes of a replaced
// range left out and its new bytes written where it starts. Pieces of the stream written in
// order, each through this, make the edited stream.
void VLWriteWithTrailerEdit(plat::TStream& Dest, const uint8_t* Data, size_t Count, int64_t From,
                            const TVLTrailerEdit& Edit);

// Loads the datasets of the first IIM block of the trailers that end the stream (the JPEG stream at
// its position) into the IPTC list of Params, when the segments of its header gave it none. The
// position is restored.
void VLLoadJpegTrailerIPTC(plat::TStream& Stream, TIOParamsVals& Params);

}  // namespace velbrin
