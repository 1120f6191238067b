#include "imaging/dialogs/vlpalettedialog.h"

#include "imaging/core/vlcolorhelpers.h"
#include "platform/ui/paintcanvas.h"

namespace velbrin {

using namespace plat;

namespace {
constexpr int32_t CellSize = 16, CellsPerRow = 32;
}

TVelbrinPaletteDialog::TVelbrinPaletteDialog(TComponent* AOwner) : TForm(AOwner) {
    SetBorderStyle(bsDialog);
    SetBorderIcons(TBorderIcons{biSystemMenu});
    SetCaption("Palette");
    SetBounds(0, 0, 520, 199);
    plat::CenterForm(*this, dynamic_cast<plat::TControl*>(AOwner));
    SetTabStop(true);                   // the cells take the keyboard
    FCancelButton = new TButton(this);  // owned by the form
    FCancelButton->SetParent(this);
    FCancelButton->SetBounds(4, 136, 75, 25);
    FCancelButton->SetCaption("&Cancel");
    FCancelButton->SetModalResult(mrCancel);
}

TVelbrinPaletteDialog::~TVelbrinPaletteDialog() = default;

void TVelbrinPaletteDialog::SetPalette(const TRGB* Palette, int32_t NumColors) {
    FPalette = Palette;
    FCount = Palette ? std::max(NumColors, 0) : 0;
    if (FHighlighted >= FCount) FHighlighted = -1;
    Invalidate();
}

bool TVelbrinPaletteDialog::Execute() { return ShowModal() == mrOk; }

TRect TVelbrinPaletteDialog::CellRect(int32_t Index) {
    const int32_t c = Index % CellsPerRow, r = Index / CellsPerRow;
    return TRect{CellSize * c + 1, CellSize * r + 1, CellSize * c + CellSize, CellSize * r + CellSize};
}

int32_t TVelbrinPaletteDialog::CellAt(int32_t X, int32_t Y) const {
    const int32_t column = (X - 1) / CellSize, row = (Y - 1) / CellSize;
    // Points right of the last column would otherwise land in the next row's cells.
    if (X < 1 || Y < 1 || column >= CellsPerRow) return -1;
    const int32_t i = column + row * CellsPerRow;
    return i < FCount ? i : -1;
}

void TVelbrinPaletteDialog::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
    TForm::MouseMove(Shift, X, Y);
    const int32_t i = CellAt(X, Y);
    if (i >= 0 && i != FHighlighted) {
        FHighlighted = i;
        Invalidate();
    }
}

void TVelbrinPaletteDialog::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
    MouseMove(Shift, X, Y);
    TForm::MouseDown(Button, Shift, X, Y);
}

void TVelbrinPaletteDialog::Click() {
    TForm::Click();
    Pick();
}

// The highlighted cell's colour ends the dialog, wherever the pointer is now; before any cell was
// highlighted there is nothing to pick.
void TVelbrinPaletteDialog::Pick() {
    if (FHighlighted < 0 || FHighlighted >= FCount) return;
    SelectedColor = TRGB2TColor(FPalette[FHighlighted]);
    SetModalResult(mrOk);
}

void TVelbrinPaletteDialog::SetVisible(bool Value) {
    TForm::SetVisible(Value);
    if (Value && CanFocus()) SetFocus();
}

// The arrows move the highlight a cell (a row up or down), Home and End to the first and last
// cell; Enter and the space bar pick it.
void TVelbrinPaletteDialog::KeyDown(uint16_t& Key, TShiftState Shift) {
    TForm::KeyDown(Key, Shift);
    if (FCount <= 0 || !Shift.Empty()) return;
    int32_t next = FHighlighted;
    switch (Key) {
        case VK_LEFT: next = FHighlighted - 1; break;
        case VK_RIGHT: next = FHighlighted + 1; break;
        case VK_UP: next = FHighlighted - CellsPerRow; break;
        case VK_DOWN: next = FHighlighted + CellsPerRow; break;
        case VK_HOME: next = 0; break;
        case VK_END: next = FCount - 1; break;
        case VK_RETURN:
        case VK_SPACE:
            if (FHighlighted < 0) return;
            Key = 0;
            Pick();
            return;
        default: return;
    }
    if (FHighlighted < 0 && Key != VK_HOME && Key != VK_END) next = 0;  // the first arrow shows the highlight
    Key = 0;
    if (next < 0 || next >= FCount || next == FHighlighted) return;
    FHighlighted = next;
    Invalidate();
}

void TVelbrinPaletteDialog::PaintWindow(TPaintCanvas& Canvas) {
    TForm::PaintWindow(Canvas);
    Canvas.Pen.Mode = pmCopy;
    Canvas.Pen.Style = psSolid;
    Canvas.Pen.Width = 1;
    Canvas.Brush.Style = bsSolid;
    for (int32_t i = 0; i < FCount; ++i) {
        Canvas.Brush.Color = TRGB2TColor(FPalette[i]);
        Canvas.Pen.Color = i == FHighlighted ? clBlack : clWhite;
        Canvas.Rectangle(CellRect(i));
    }
}

}  // namespace velbrin
