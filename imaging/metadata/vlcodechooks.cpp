/*
 * Defines the LZW coder pointers the codecs share; each holds no coder at first.
 */
#include "imaging/metadata/vlcodechooks.h"

namespace velbrin {

TTIFFLZWDecompFunc DefTIFF_LZWDECOMPFUNC = nullptr;
TTIFFLZWCompFunc DefTIFF_LZWCOMPFUNC = nullptr;
TGIFLZWDecompFunc DefGIF_LZWDECOMPFUNC = nullptr;
TGIFLZWCompFunc DefGIF_LZWCOMPFUNC = nullptr;

}  // namespace velbrin
