// Pieces shared by the colour quantisers: their exception, the argument check and read-only row
// access to the bitmap they sample.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "imaging/core/vlbitmap.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

// Raised for a colour count below 1, a palette too short for the colours asked for, or a bitmap
// the quantiser cannot read.
class EVLQuantizerError : public plat::Exception {
public:
    using plat::Exception::Exception;
};

// Raises EVLQuantizerError unless NCol is at least 1 and the palette holds Needed entries.
inline void VLCheckQuantizerArgs(int32_t NCol, size_t PaletteSize, size_t Needed) {
    if (NCol < 1) throw EVLQuantizerError("The number of colours must be at least 1");
    if (PaletteSize < Needed)
        throw EVLQuantizerError("The palette holds " + std::to_string(PaletteSize) + " entries, " +
                                std::to_string(Needed) + " are needed");
}

}  // namespace velbrin
