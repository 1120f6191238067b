// Page operations on whole TIFF structures without decoding pixels: counting, deleting,
// extracting and inserting pages. IFDs are copied entry by entry in the structure's own byte
// order; strip, tile and old-style JPEG data and the values stored outside the entries are copied
// byte for byte and their offsets rewritten. The EXIF, GPS, interoperability and sub-IFD
// directories a page points to are copied with it, so their pointers stay valid. An entry of a
// type no TIFF structure defines keeps its value field as it is (its value's size is unknown).
//
// Offsets in a structure that is read count from position 0 of its stream. Every routine builds
// its result completely before writing it, so a failure writes nothing.
#pragma once

#include <cstdint>

#include "platform/rtl/streams.h"

namespace velbrin {

// The number of pages of the TIFF structure at the stream's position (offsets counted from there);
// 0 for anything that is no TIFF structure.
int32_t _EnumTIFFImStream(plat::TStream& Stream);

// _DeleteTIFFImStreamGroup with that one index.
int32_t _DeleteTIFFImStream(plat::TStream& Stream, int32_t Index);

// Removes the pages whose indexes are listed (in any order; repeats and indexes past the last page
// are ignored) from the structure that starts at the stream's position, which receives the new
// structure in place. Answers the number of pages kept; 0, with the stream unchanged, when it
// holds no readable TIFF structure or when no page would remain.
int32_t _DeleteTIFFImStreamGroup(plat::TStream& Stream, const int32_t* Indexes, int32_t Count);

// Writes page Index of Source as a one-page structure of the same byte order at Dest's position.
// False, and nothing written, for a structure that cannot be read or a page that does not exist.
bool _ExtractTIFFImStream(plat::TStream& Source, int32_t Index, plat::TStream& Dest);

// Writes at Dest's position Source's pages 0 .. Index - 1, every page of Insert (with bit 1 of
// NewSubfileType set where a page has the tag), then Source's other pages; Index equal to the
// page count appends. False, and nothing written, for a structure that cannot be read, an Index
// past the page count, or an Insert whose byte order differs from Source's (its values would be
// read wrongly).
bool _InsertTIFFImStream(plat::TStream& Source, plat::TStream& Insert, int32_t Index, plat::TStream& Dest);

}  // namespace velbrin
