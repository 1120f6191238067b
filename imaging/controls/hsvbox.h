// A control for picking a colour in the HSV model: a saturation/value square for the current hue
// on the left, a hue bar on the right, a gap between them. Dragging a grip changes the colour and
// raises OnChange; the setters change it quietly. Everything is drawn into a back bitmap.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/gdi/bitmap.h"
#include "platform/ui/controls.h"

namespace velbrin {

class THSVBox : public plat::TCustomControl {
public:
    explicit THSVBox(plat::TComponent* AOwner);
    ~THSVBox() override;

    int32_t Hue() const { return FHue; }
    int32_t Sat() const { return FSat; }
    int32_t Val() const { return FVal; }
    // Limited to 0..359 (hue) and 0..99 (saturation, value).
    void SetHue(int32_t h);
    void SetSat(int32_t s);
    void SetVal(int32_t v);
    void SetRGB(uint8_t Red, uint8_t Green, uint8_t Blue);
    // Color keeps the colour as given (a system colour stays one); the bytes hold its value.
    void SetColor(plat::TColor Value);

    uint8_t Red() const { return FRed; }
    uint8_t Green() const { return FGreen; }
    uint8_t Blue() const { return FBlue; }
    plat::TColor Color() const { return FColor; }

    plat::TColor Background() const { return FBackground; }
    void SetBackground(plat::TColor Value);
    int32_t HueBarWidth() const { return FHueBarWidth; }
    void SetHueBarWidth(int32_t Value);  // negative values are ignored
    int32_t BarsDistance() const { return FBarsDistance; }
    void SetBarsDistance(int32_t Value);  // negative values are ignored

    // The colour at point (x, y) of the square.
    plat::TColor GetColorAt(int32_t x, int32_t y) const;
    // Applies a point as the mouse does.
    void XMouseMove(int32_t x, int32_t y);

    // The area being dragged: 0 none, 1 the square, 2 the hue bar.
    int32_t GripDrag() const { return FGripDrag; }

    plat::TNotifyEvent OnChange;

    void Paint() override;
    void Resize() override;
    void MouseDown(plat::TMouseButton Button, plat::TShiftState Shift, int32_t X, int32_t Y) override;
    void MouseMove(plat::TShiftState Shift, int32_t X, int32_t Y) override;
    void MouseUp(plat::TMouseButton Button, plat::TShiftState Shift, int32_t X, int32_t Y) override;

    void DrawValSat();
    void DrawHue();
    void DrawGrips();

    const plat::TBitmap& BackBitmap() const { return *FBack; }

private:
    int32_t SquareWidth() const;
    void Recompute();
    void Redraw();
    void ShowBack();

    std::unique_ptr<plat::TBitmap> FBack;
    int32_t FHue = 0, FSat = 0, FVal = 0;
    uint8_t FRed = 0, FGreen = 0, FBlue = 0;
    plat::TColor FColor = plat::clBlack;
    plat::TColor FBackground = plat::clBtnFace;
    int32_t FHueBarWidth = 20;
    int32_t FBarsDistance = 5;
    int32_t FGripDrag = 0;
};

}  // namespace velbrin
