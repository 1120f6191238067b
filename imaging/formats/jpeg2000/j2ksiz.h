// The picture, tile and component geometry a JPEG 2000 codestream declares in its SIZ marker
// segment, read by the reader itself so that a hostile declaration is refused before the decoder
// builds its per-tile state for it (that state is made for every tile and component the header
// declares, before any tile data is read).
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/streams.h"

namespace velbrin {

struct TJ2KSiz {
    uint32_t Lsiz = 0;                // the segment's length
    uint32_t Xsiz = 0, Ysiz = 0;      // the reference grid's far corner
    uint32_t XOsiz = 0, YOsiz = 0;    // the picture's origin on the grid
    uint32_t XTsiz = 0, YTsiz = 0;    // the tile size
    uint32_t XTOsiz = 0, YTOsiz = 0;  // the tile grid's origin
    uint32_t Csiz = 0;                // components
    // Bytes from the codestream's first marker to its end: the rest of the stream for a bare
    // codestream, the contiguous codestream box of a JP2 file (as far as the stream holds it).
    int64_t CodestreamBytes = 0;
};

// Reads the SIZ marker segment of the JP2 file (JP2 true: its top-level boxes are walked up to
// the first contiguous codestream box, among the first 4096) or of the bare codestream at the
// stream's position; the position is put back. Answers the reason when the segment cannot be
// found or read, else an empty text.
std::string J2KReadSiz(plat::TStream& Stream, bool JP2, TJ2KSiz& Siz);

// Why the declared geometry is refused, empty when it is allowed. StreamBytes is the length of
// the whole input from the stream's position (what the picture's pixels are measured against,
// at PixelsPerByte). Refused are: a component count outside 1..16384 or one that the segment's
// length does not match; an empty picture area; a size VLImageSizeRefusal refuses; a tile size
// of 0 or a tile grid that does not cover the picture's origin; more than 65535 tiles (tile
// numbers are 16-bit; the tiles across are ceil((Xsiz - XTOsiz) / XTsiz), and down alike); more
// tiles than the codestream has room for (each tile has at least one tile-part, whose header
// takes at least 14 bytes); more tile components than it has bytes (each component of each tile
// has at least one packet, of at least one byte); more tiles than the decoder's state for them
// (some 12 KB a tile of three components, kept from the header read on) that the codestream's size
// justifies: up to 32 MB of it for any codestream, 64 bytes of it per codestream byte beyond.
std::string J2KSizRefusal(const TJ2KSiz& Siz, int64_t StreamBytes, int64_t PixelsPerByte);

}  // namespace velbrin
