// What a parameter record uses of the I/O component that owns it. The I/O component lives in a
// higher layer and implements this interface; tests use a small stand-in.
#pragma once

#include "platform/gdi/bitmap.h"

namespace velbrin {

class TVLBitmap;
class TVLView;

class TVLParamsOwner {
public:
    virtual ~TVLParamsOwner() = default;
    // The platform bitmap the component works on, nullptr when it has none.
    virtual plat::TBitmap* GetBitmap() = 0;
    // The view the component is attached to, nullptr when none.
    virtual TVLView* GetAttachedView() = 0;
    // The library bitmap the component works on, nullptr when it has none.
    virtual TVLBitmap* GetVLBitmap() = 0;
};

}  // namespace velbrin
