/*
 * Gives the codec's changeable setting its single definition and starting value.
 */
#include "imaging/metadata/tiff/tiffglobals.h"

namespace velbrin {

// Must stay within 0 to 65535, as TIFF tags are 16-bit.
int32_t vlgObjectsTIFFTag = 40101;

}  // namespace velbrin
