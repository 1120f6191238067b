// The single-image view's copies through polygons, on its legacy platform bitmap.
#include "imaging/proc/vlpolygoncopy.h"
#include "imaging/view/velbrinview.h"

namespace velbrin {

// Copies pixels through a polygon between the view's own platform bitmap and one passed in. Both
// directions return false without a platform bitmap; copying into the view ends with Update, while
// copying out changes Dest alone and needs none.
bool TVelbrinView::CopyFromPolygon(plat::TBitmap& Source, const plat::TPoint* Polygon, int32_t Count,
                                   plat::TPoint Position) {
    plat::TBitmap* own = GetFBitmap();
    if (!own) return false;
    _CopyPolygonToPoint(Source, Polygon, Count, *own, Position);
    Update();
    return true;
}

bool TVelbrinView::CopyToPolygon(plat::TBitmap& Dest, const plat::TPoint* Polygon, int32_t Count,
                                 plat::TPoint Position) {
    plat::TBitmap* own = GetFBitmap();
    if (!own) return false;
    _CopyPointToPolygon(*own, Polygon, Count, Dest, Position);
    return true;
}

}  // namespace velbrin
