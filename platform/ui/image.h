// The image control: a graphic control that shows a picture, at its own size from the top-left
// corner or stretched over the control, and repaints whenever the picture changes.
#pragma once

#include "platform/gdi/picture.h"
#include "platform/ui/controls.h"

namespace plat {

class TImage : public TGraphicControl, public TPictureHolder {
public:
    explicit TImage(TComponent* AOwner);
    ~TImage() override;

    TPicture& Picture() override { return FPicture; }
    TComponent* HolderComponent() override { return this; }
    bool Stretch() const { return FStretch; }
    void SetStretch(bool Value);
    void Paint() override;

private:
    TPicture FPicture;
    bool FStretch = false;
};

}  // namespace plat
