// The vector view's composed picture kept between paints: the picture as the base view composed
// it, the same with the objects drawn over it, and everything the objects' drawing depends on.
// A later composition whose picture and inputs are equal takes the objects from it instead of
// drawing them again, so that a click that only changes the selection, the grips or the hint
// costs a copy, not a drawing of every object through the render buffer.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/vector/vlvobject.h"
#include "platform/gdi/bitmap.h"

namespace velbrin {

// What the drawing of the objects onto a composed picture depends on besides that picture.
struct TVLVectSceneKey {
    std::vector<int32_t> List;           // the drawing order
    std::vector<TVLVObject> Records;     // the listed records, in that order
    std::vector<const TVLBitmap*> Pool;  // the pool's bitmaps
    uint64_t Revision = 0;               // changes told by the objects or an Update (pool pictures too)
    // The mapping of bitmap pixels to client pixels, the client and the picture size.
    double ZoomX = 0, ZoomY = 0;
    int32_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0, ClientW = 0, ClientH = 0, ImageW = 0, ImageH = 0;
    // The drawer's settings.
    bool Render = false, Antialias = false, ZoomWidth = false, Hidden = false;
    int32_t Filter = 0, Dragging = 0, Editing = -1;
    uint8_t Charset = 0;
    // What rulers and angles write.
    int32_t Unit = 0, FloatDigits = 0, FloatPrecision = 0;
    double Scale = 0, UnitsX = 0, UnitsY = 0;
    bool operator==(const TVLVectSceneKey&) const = default;
};

class TVLVectSceneCache {
public:
    // True, with the objects of the stored composition copied into Dest, when Dest (just composed
    // without the objects) equals the stored picture under them and Key the stored key.
    bool Restore(plat::TBitmap& Dest, const TVLVectSceneKey& Key) const;
    // The picture under the objects, before they are drawn onto it.
    void StoreUnder(const plat::TBitmap& Dest);
    // The picture with the objects, and the key they were drawn with.
    void StoreOver(const plat::TBitmap& Dest, TVLVectSceneKey Key);
    void Clear();
    bool Empty() const { return !FValid; }

private:
    static bool SameFormat(const plat::TBitmap& A, const plat::TBitmap& B);
    plat::TBitmap FUnder, FOver;
    TVLVectSceneKey FKey;
    bool FValid = false;
};

}  // namespace velbrin
