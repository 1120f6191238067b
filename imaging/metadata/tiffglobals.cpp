/*
 * Defines one mutable global holding a TIFF tag number, initially 40101.
 */
#include "imaging/metadata/tiffglobals.h"

namespace velbrin {

uint16_t vlgObjectsTIFFTag = 40101;

}  // namespace velbrin
