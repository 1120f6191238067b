// A small modal form that shows a palette as a grid of colour cells (16 x 16 pixels, 32 to a row)
// and lets the user pick one with the mouse or the keys. The cell last under the pointer (or
// moved to with the arrows) is outlined in black; a click, or Enter, ends the form with its
// colour.
#pragma once

#include <cstdint>

#include "imaging/core/vldefs.h"
#include "platform/ui/buttons.h"
#include "platform/ui/forms.h"

namespace velbrin {

class TVelbrinPaletteDialog : public plat::TForm {
public:
    explicit TVelbrinPaletteDialog(plat::TComponent* AOwner);
    ~TVelbrinPaletteDialog() override;

    // Palette is the caller's and must stay valid while the dialog is shown.
    void SetPalette(const TRGB* Palette, int32_t NumColors);
    // Shows the form modally; true when a colour was picked (SelectedColor).
    bool Execute();

    plat::TButton* CancelButton() const { return FCancelButton; }
    plat::TColor SelectedColor = plat::clBlack;

    // The cell at client point (X, Y), -1 outside the cells.
    int32_t CellAt(int32_t X, int32_t Y) const;
    int32_t Highlighted() const { return FHighlighted; }
    // The square of cell Index (right and bottom exclusive).
    static plat::TRect CellRect(int32_t Index);

    void MouseMove(plat::TShiftState Shift, int32_t X, int32_t Y) override;
    void MouseDown(plat::TMouseButton Button, plat::TShiftState Shift, int32_t X, int32_t Y) override;
    void Click() override;
    void KeyDown(uint16_t& Key, plat::TShiftState Shift) override;
    void SetVisible(bool Value) override;

protected:
    void PaintWindow(plat::TPaintCanvas& Canvas) override;

private:
    void Pick();
    plat::TButton* FCancelButton = nullptr;  // owned by the form
    const TRGB* FPalette = nullptr;
    int32_t FCount = 0;
    int32_t FHighlighted = -1;
};

}  // namespace velbrin
