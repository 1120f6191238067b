/*
 * Draws a picture at its own size or stretched over the control, invalidating the control when
 * either changes.
 */
#include "platform/ui/image.h"

#include "platform/ui/paintcanvas.h"

namespace plat {

TImage::TImage(TComponent* AOwner) : TGraphicControl(AOwner) {
    FPicture.OnChange = [this](TObject*) { Invalidate(); };
}

// The handler captures this, so it is detached before the picture is destroyed.
TImage::~TImage() { FPicture.OnChange = nullptr; }

void TImage::SetStretch(bool Value) {
    if (Value == FStretch) return;
    FStretch = Value;
    Invalidate();
}

void TImage::Paint() {
    if (!Canvas()) return;
    const TRect r = FStretch ? ClientRect() : TRect{0, 0, FPicture.Width(), FPicture.Height()};
    FPicture.Draw(*Canvas(), r);
}

}  // namespace plat
