// The single-image view's navigator: a second view that shows the same bitmap whole, with the
// part visible here as its selection; moving that selection scrolls this view.
#include <cmath>

#include "imaging/core/vlmath.h"
#include "imaging/view/velbrinview.h"

namespace velbrin {

namespace {

// Clears a re-entry flag when the guarded call ends, also by an exception.
class TReentryGuard {
public:
    explicit TReentryGuard(bool& Flag) : FFlag(Flag) { FFlag = true; }
    ~TReentryGuard() { FFlag = false; }
    TReentryGuard(const TReentryGuard&) = delete;
    TReentryGuard& operator=(const TReentryGuard&) = delete;

private:
    bool& FFlag;
};

}  // namespace

void TVelbrinView::SetNavigator(TVelbrinView* View) {
    if (View == this) return;  // a view cannot steer itself
    if (FNavigator) {
        TVelbrinView* old = FNavigator;
        FNavigator = nullptr;
        old->OnSelectionChanging = nullptr;
        old->SetExternalBitmap(nullptr);
        old->AsControl()->RemoveFreeNotification(AsControl());
    }
    if (!View) return;
    FNavigator = View;
    View->SetAutoFit(true);
    View->SetMouseInteract(TVLMouseInteract{miSelect});
    View->SetSelectionBase(vlsbBitmap);
    View->SetSelectionOptions({vlsoMoveable, vlsoCanScroll});
    View->SetExternalBitmap(FBitmap);
    View->OnSelectionChanging = [this](plat::TObject* Sender) { NavigatorSelectionChanging(Sender); };
    View->AsControl()->FreeNotification(AsControl());
    SetNavigatorRect();
}

void TVelbrinView::SetNavigatorRect() {
    if (!FNavigator || FInNavigatorRect) return;
    TReentryGuard guard(FInNavigatorRect);
    Paint();
    const int32_t x1 = XScr2Bmp(FOffX), y1 = YScr2Bmp(FOffY);
    const int32_t x2 = XScr2Bmp(FOffX + FDrawnW), y2 = YScr2Bmp(FOffY + FDrawnH);
    FNavigator->FixedSelectionWidth = x2 - x1;
    FNavigator->FixedSelectionHeight = y2 - y1;
    FNavigator->SetSelectionAspectRatio(0);
    // The rectangle is in bitmap pixels, also while the navigator's own mouse handler runs in
    // client coordinates.
    const TVLSelectionBase base = FNavigator->SelectionBase();
    FNavigator->SetSelectionBase(vlsbBitmap);
    FNavigator->Select(x1, y1, x2, y2, vlspReplace);
    FNavigator->SetSelectionBase(base);
}

void TVelbrinView::NavigatorSelectionChanging(plat::TObject*) {
    if (!FNavigator || FInNavigatorChanging) return;
    TReentryGuard guard(FInNavigatorChanging);
    SetViewXY(VLRoundInt32(FNavigator->GetSelX1() * FZoomX / 100), VLRoundInt32(FNavigator->GetSelY1() * FZoomY / 100));
}

void TVelbrinView::Notification(plat::TComponent* AComponent, plat::TOperation Operation) {
    plat::TCustomControl::Notification(AComponent, Operation);
    // Only the pointer is compared: the navigator may be half destroyed.
    if (Operation == plat::opRemove && FNavigator &&
        AComponent == static_cast<plat::TComponent*>(static_cast<plat::TCustomControl*>(FNavigator)))
        FNavigator = nullptr;
}

}  // namespace velbrin
