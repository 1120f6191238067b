// Routine variables through which the TIFF and GIF codecs reach their LZW coders. The I/O module
// stores the coders here at start-up; every parameter record copies them when its defaults are
// set, and the codecs call the record's copy, else the global one. Empty means no coder.
#pragma once

#include <cstdint>

#include "platform/rtl/streams.h"

namespace velbrin {

// Decodes the next row of RowLen bytes of the strip of DataLen bytes at Data, never reading past
// its end. State is the decoder of the strip: nullptr before the first row (the strip's data and
// row length are taken then and ignored afterwards); a call with Data nullptr frees it. Answers
// the decoded row (valid until the next call), nullptr for bad data.
using TTIFFLZWDecompFunc = uint8_t* (*)(const uint8_t* Data, int32_t DataLen, int32_t RowLen, void*& State);
// Encodes Size bytes of Data into Stream, continuing the strip held in State (nullptr starts a new
// strip); Data nullptr ends the strip, writes its last codes and frees the state.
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
