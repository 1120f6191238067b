/*
 * Defines the library's shared settings and its lock, which is constructed on first use.
 */
#include "imaging/core/vldefs.h"

namespace velbrin {

int32_t gRedToGrayCoef = 21;
int32_t gGreenToGrayCoef = 71;
int32_t gBlueToGrayCoef = 8;

bool gAVIFILEinit = false;

plat::TCriticalSection& gThreadCS() {
    static plat::TCriticalSection cs;
    return cs;
}

}  // namespace velbrin
