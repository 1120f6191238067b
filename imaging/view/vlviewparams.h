// How a view's scroll bars and mouse wheel behave: one scroll-bar record per bar and one wheel
// record per view, owned by the view.
#pragma once

#include <cstdint>

#include "platform/rtl/classes.h"

namespace velbrin {

class TVLScrollBarParams : public plat::TObject {
public:
    // Bitmap pixels per line step (times the axis's zoom factor, at least 1); -1: one bitmap pixel.
    int32_t LineStep = -1;
    // Bitmap pixels per page step (likewise); -1: one client page.
    int32_t PageStep = -1;
    // Follow the thumb while it is dragged; false: move only when it is released.
    bool Tracking = true;
};

enum TVLMouseWheelParamsAction : uint8_t { vlmwNone, vlmwVScroll, vlmwZoom };
enum TVLMouseWheelParamsVariation : uint8_t { vlmwAbsolute, vlmwPercentage };
enum TVLMouseWheelParamsZoomPosition : uint8_t { vlmwCenter, vlmwMouse };

class TVLMouseWheelParams : public plat::TObject {
public:
    bool InvertDirection = false;
    TVLMouseWheelParamsAction Action = vlmwZoom;
    TVLMouseWheelParamsVariation Variation = vlmwPercentage;
    // Step: bitmap pixels or zoom points (vlmwAbsolute), percent of the client size or of the zoom
    // (vlmwPercentage).
    int32_t Value = 8;
    TVLMouseWheelParamsZoomPosition ZoomPosition = vlmwCenter;
};

}  // namespace velbrin
