/*
 * Checks the window and bar number, then hands the request to the window's own scroll bar methods.
 * The range and page calls read the bar's present state first and write it back with their fields
 * changed, so the other values carry over. The unnamed parameters have no effect.
 */
#include "imaging/view/vlscrollbars.h"

namespace velbrin {

namespace {
// SB_BOTH is refused here, since a range, page or position is set for one bar at a time.
bool OneBar(plat::TWinControl* Wnd, int32_t Bar) { return Wnd && (Bar == plat::SB_HORZ || Bar == plat::SB_VERT); }
}  // namespace

bool VLSetScrollRange(plat::TWinControl* Wnd, int32_t Bar, int32_t Min, int32_t Max, bool, bool) {
    if (!OneBar(Wnd, Bar)) return false;
    plat::TScrollInfo info = Wnd->GetScrollInfo(Bar);
    info.Min = Min;
    info.Max = Max;
    Wnd->SetScrollInfo(Bar, info);
    return true;
}

bool VLSetScrollInfo(plat::TWinControl* Wnd, int32_t Bar, const plat::TScrollInfo& Info, bool, bool) {
    if (!OneBar(Wnd, Bar)) return false;
    Wnd->SetScrollInfo(Bar, Info);
    return true;
}

bool VLSetSBPageSize(plat::TWinControl* Wnd, int32_t Bar, int32_t Page, bool, bool) {
    if (!OneBar(Wnd, Bar)) return false;
    plat::TScrollInfo info = Wnd->GetScrollInfo(Bar);
    info.Page = Page;
    Wnd->SetScrollInfo(Bar, info);
    return true;
}

bool VLSetScrollPos(plat::TWinControl* Wnd, int32_t Bar, int32_t Pos, bool, bool) {
    if (!OneBar(Wnd, Bar)) return false;
    Wnd->SetScrollPos(Bar, Pos);
    return true;
}

bool VLEnableScrollBar(plat::TWinControl* Wnd, int32_t Bar, uint32_t Arrows, bool) {
    if (!Wnd || (Bar != plat::SB_HORZ && Bar != plat::SB_VERT && Bar != plat::SB_BOTH)) return false;
    // Only the exact value ESB_DISABLE_BOTH disables; another value, such as ESB_ENABLE_BOTH,
    // enables the bar.
    Wnd->EnableScrollBar(Bar, Arrows != plat::ESB_DISABLE_BOTH);
    return true;
}

bool VLShowScrollBar(plat::TWinControl* Wnd, int32_t Bar, bool Show, bool) {
    if (!Wnd || (Bar != plat::SB_HORZ && Bar != plat::SB_VERT && Bar != plat::SB_BOTH)) return false;
    Wnd->ShowScrollBar(Bar, Show);
    return true;
}

}  // namespace velbrin
