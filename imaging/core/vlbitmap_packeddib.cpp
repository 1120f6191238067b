// The library bitmap's entry points for packed DIBs.
#include "imaging/core/vlbitmap.h"
#include "imaging/core/vldib.h"

namespace velbrin {

// Hands packed DIB conversion to shared routines: the CopyFromDIB overloads load this bitmap, and
// the CreateDIB overloads return a new DIB.
void TVLBitmap::CopyFromDIB(const TVLPackedDIB& DIB) { _CopyDIB2BitmapEx(DIB, *this); }

void TVLBitmap::CopyFromDIB(const plat::TBitmapInfo& BitmapInfo, const void* Bits, size_t BitsSize) {
    _CopyDIB2BitmapEx(BitmapInfo, *this, Bits, BitsSize);
}

// The four zeros ask for the whole picture; CreateDIB(0, 0, 0, 0) makes the identical call.
TVLPackedDIB TVLBitmap::CreateDIB() { return _CopyBitmaptoDIBEx(*this, 0, 0, 0, 0); }

TVLPackedDIB TVLBitmap::CreateDIB(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return _CopyBitmaptoDIBEx(*this, x1, y1, x2, y2);
}

}  // namespace velbrin
