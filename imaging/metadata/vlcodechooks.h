// Routine variables through which the TIFF and GIF codecs reach their LZW coders. The I/O module
// stores the coders here at start-up; every parameter record copies them when its defaults are
// set, and the codecs call the record's copy, else the global one. Empty means no coder.
#pragma once

#include <cstdint>

#include "platform/rtl/streams.h"

namespace velbrin {

// Decodes one row of RowLen bytes from Data; State holds the decoder's state between calls
// (nullptr for none). Answers the decoded bytes, nullptr on failure.
using TTIFFLZWDecompFunc = uint8_t* (*)(const uint8_t* Data, int32_t RowLen, void*& State);
// Encodes Size bytes of Data into Stream; Data nullptr ends the strip. State as above.
using TTIFFLZWCompFunc = void (*)(const uint8_t* Data, int32_t Size, plat::TStream& Stream, void*& State);
// Decodes the LZW data of one GIF image at the stream position into Width x Height palette
// indices (row 0 first); on failure the stream is put back where it was.
using TGIFLZWDecompFunc = void (*)(plat::TStream& Stream, int32_t Height, int32_t Width, bool Interlaced,
                                   uint8_t* Buffer);
// Writes the LZW minimum code size, the data sub-blocks and the terminator of one GIF image.
using TGIFLZWCompFunc = void (*)(plat::TStream& Stream, int32_t Height, int32_t Width, bool Interlaced,
                                 const uint8_t* Buffer, int32_t BitsPerPixel);

extern TTIFFLZWDecompFunc DefTIFF_LZWDECOMPFUNC;
extern TTIFFLZWCompFunc DefTIFF_LZWCOMPFUNC;
extern TGIFLZWDecompFunc DefGIF_LZWDECOMPFUNC;
extern TGIFLZWCompFunc DefGIF_LZWCOMPFUNC;

}  // namespace velbrin
