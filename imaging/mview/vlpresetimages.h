// The preset thumbnail frames of the multi-image view: four PNG pictures compiled into the
// library, each with the rectangle where a thumbnail goes inside it. An I/O component loads an
// entry from its bytes (Size, Data, FileType).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/rtl/classes.h"
#include "platform/rtl/types.h"

namespace velbrin {

class TVLPresetImage : public plat::TObject {
public:
    int32_t Size = 0;               // byte length of the picture
    const uint8_t* Data = nullptr;  // the picture, a PNG file's bytes (not owned)
    int32_t FileType = 8;           // PNG
    plat::TRect InnerRect{};        // where a thumbnail is placed inside the frame
};

// Indexes into vlgPresetImages().
constexpr int32_t vlPRESETTHUMB1 = 0, vlPRESETTHUMB2 = 1, vlPRESETTHUMB3 = 2, vlPRESETTHUMB4 = 3;

// The four frames, built on first use.
const std::vector<std::unique_ptr<TVLPresetImage>>& vlgPresetImages();

}  // namespace velbrin
