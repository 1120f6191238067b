// The pixel-data coders of GIF images: the LZW decoder, the hashed LZW encoder and a run-length
// encoder that writes a valid code stream without building a string table. The GIF reader, writer
// and frame insertion reach them only through the codec hooks (vlcodechooks.h); the I/O module
// stores the decoder and the LZW encoder there at start-up.
#pragma once

#include <cstdint>

#include "platform/rtl/streams.h"

namespace velbrin {

// Decodes the image data at the stream position (the LZW minimum code size byte, the data
// sub-blocks and their terminator) into Width x Height palette indices, row 0 first; interlaced
// data are put back into natural row order. Pixels the data do not cover keep what the buffer
// held, and pixels beyond the buffer are dropped. A bad minimum code size (not 2 to 9), a code
// above the next free code, a code other than a clear or end code once the table is full, or an end code
// right after a clear with data left put the stream back where it was: that is the only failure
// report. A stream that ends without an end code is not a failure.
void GIFLZWDecompress(plat::TStream& Stream, int32_t Height, int32_t Width, bool Interlaced, uint8_t* Buffer);

// Writes the minimum code size (BitsPerPixel, at least 2), the LZW code stream of the Width x
// Height indices (rows in interlaced order when Interlaced) in 254-byte sub-blocks, and the zero
// terminator. The table is cleared as soon as it holds 4096 codes. Index values are taken as they
// are: each must be below 2^BitsPerPixel.
void GIFLZWCompress(plat::TStream& Stream, int32_t Height, int32_t Width, bool Interlaced, const uint8_t* Buffer,
                    int32_t BitsPerPixel);

// The same stream shape from runs of equal pixels, in 255-byte sub-blocks: a run is sent as the
// strings the decoder's table is known to hold (p, then p repeated 2, 3, ... times after a clear),
// falling back to single codes or an extra clear code when that is cheaper.
void GIFNONLZWCompress(plat::TStream& Stream, int32_t Height, int32_t Width, bool Interlaced, const uint8_t* Buffer,
                       int32_t BitsPerPixel);

}  // namespace velbrin
