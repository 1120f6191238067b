// The single-image view's mouse modes, cursors and keyboard.
#include "imaging/view/velbrinview.h"

namespace velbrin {

namespace {

// The selection cursors and their forms while Shift adds to the selection.
constexpr plat::TCursor kCrossCursor = 1785, kCrossAddCursor = 1791;
constexpr plat::TCursor kSquareCrossCursor = 1793, kSquareCrossAddCursor = 1794;

// A mode newly added to the set keeps only the modes of its mask; the first rule that applies
// decides.
struct TModeRule {
    TVLMouseInteractItems Added;
    uint16_t Keep;
};
constexpr TModeRule kModeRules[] = {
    {miScroll, 0xFC03},      {miSelect, 0xFC05},     {miSelectPolygon, 0xFC08}, {miSelectCircle, 0xFC11},
    {miSelectLasso, 0xFC81}, {miSelectZoom, 0xFC21}, {miZoom, 0xFCB7},          {miSelectMagicWand, 0xFC40},
};
// The layer modes alone.
constexpr uint16_t kLayerModesOnly = 0xFF00;

}  // namespace

void TVelbrinView::SetMouseInteract(TVLMouseInteract Value) {
    if (Value == FMouseInteract) return;
    // Leaving the polygon mode ends a polygon still being drawn: its rubber point goes, and what
    // was drawn becomes the selection.
    if (FGesture.PolygonInProgress && FMouseInteract.Contains(miSelectPolygon)) {
        AnimPolygonRemoveLastPoint(FAnimPolygons[0].get());
        FSelMask->Empty();
        EndSelect();
        FGesture.PolygonInProgress = false;
        Invalidate();
    }
    for (const TModeRule& r : kModeRules)
        if (Value.Contains(r.Added) && !FMouseInteract.Contains(r.Added)) {
            FMouseInteract = TVLMouseInteract::FromBits(static_cast<uint16_t>(Value.Bits() & r.Keep));
            return;
        }
    if (Value.Contains(miMoveLayers) || Value.Contains(miResizeLayers))
        Value = TVLMouseInteract::FromBits(static_cast<uint16_t>(Value.Bits() & kLayerModesOnly));
    FMouseInteract = Value;
}

void TVelbrinView::SetCursor(plat::TCursor Value) {
    FDefaultCursor = Value;
    plat::TCustomControl::SetCursor(Value);
}

void TVelbrinView::SetTempCursor(plat::TCursor Value) { plat::TCustomControl::SetCursor(Value); }

void TVelbrinView::RestoreCursor() { SetTempCursor(FDefaultCursor); }

void TVelbrinView::KeyDown(uint16_t& Key, plat::TShiftState Shift) {
    plat::TCustomControl::KeyDown(Key, Shift);
    if (!Shift.Contains(plat::ssShift) || !MultipleSelections) return;
    if (Cursor() == kCrossCursor)
        SetTempCursor(kCrossAddCursor);
    else if (Cursor() == kSquareCrossCursor)
        SetTempCursor(kSquareCrossAddCursor);
}

void TVelbrinView::KeyUp(uint16_t& Key, plat::TShiftState Shift) {
    plat::TCustomControl::KeyUp(Key, Shift);
    if (!Shift.Contains(plat::ssShift) && MultipleSelections) RestoreCursor();
}

void TVelbrinView::CMWantSpecialKey(plat::TMessage& Message) {
    plat::TCustomControl::WndProc(Message);
    bool handled = false;
    if (OnSpecialKey)
        OnSpecialKey(static_cast<TVLView*>(this), plat::LoWord(Message.WParam),
                     plat::TShiftState::FromBits(static_cast<uint64_t>(Message.LParam)), handled);
    if (handled) Message.Result = 1;
}

}  // namespace velbrin
