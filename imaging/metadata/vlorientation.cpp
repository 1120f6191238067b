#include "imaging/metadata/vlorientation.h"

#include "imaging/core/vlbitmap.h"
#include "imaging/proc/vlflip.h"
#include "imaging/proc/vlrotate.h"

namespace velbrin {

namespace {

// A quarter turn: +90 counter-clockwise, -90 clockwise; exact, no background needed.
void Turn(TVLBitmap& Bitmap, double Angle) { _RotateEx(Bitmap, Angle, false, TRGB{0, 0, 0}); }

}  // namespace

void VLAdjustEXIFOrientation(TVLBitmap& Bitmap, int32_t Orientation) {
    if (Bitmap.IsEmpty()) return;
    switch (Orientation) {
        case 2: _FlipEx(Bitmap, fdHorizontal); break;
        case 3:
            _FlipEx(Bitmap, fdVertical);
            _FlipEx(Bitmap, fdHorizontal);
            break;
        case 4: _FlipEx(Bitmap, fdVertical); break;
        case 5:  // transpose: a quarter clockwise, then mirrored left-right
            Turn(Bitmap, -90);
            _FlipEx(Bitmap, fdHorizontal);
            break;
        case 6: Turn(Bitmap, -90); break;
        case 7:  // transverse: a quarter counter-clockwise, then mirrored left-right
            Turn(Bitmap, 90);
            _FlipEx(Bitmap, fdHorizontal);
            break;
        case 8: Turn(Bitmap, 90); break;
        default: break;
    }
}

}  // namespace velbrin
