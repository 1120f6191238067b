// What a view with a selection offers the components that work on its image: the selection mask
// (the truth about which pixels are selected), whether a selection exists, and the outline
// polygon in bitmap coordinates (parts separated by points whose x is VLPolygonBreak).
#pragma once

#include <cstdint>

#include "platform/rtl/types.h"

namespace velbrin {

class TVLMask;

class TVLSelectionHost {
public:
    virtual ~TVLSelectionHost() = default;
    // The mask, also while nothing is selected; never nullptr.
    virtual TVLMask* SelectionMask() = 0;
    virtual bool SelectionExists() = 0;
    // The outline polygon's points (nullptr when it has none) and their count, breaks included.
    virtual const plat::TPoint* GetPolySelArray() = 0;
    virtual int32_t GetPolySelCount() = 0;
    // Turns a point given in the coordinates the view takes for selections (client coordinates
    // for some views) into bitmap coordinates; bitmap coordinates stay as they are.
    virtual void SelectionPointToBitmap(int32_t& x, int32_t& y) {
        (void)x;
        (void)y;
    }
};

}  // namespace velbrin
