/*
 * Decides whether declared picture dimensions are acceptable, and words a refusal by running the
 * same test again, so that answer and reason agree.
 */
#include "imaging/core/vlimagesize.h"

namespace velbrin {

bool VLImageSizeAllowed(int64_t Width, int64_t Height, int64_t AvailableBytes, int64_t PixelsPerByte) {
    if (Width < 1 || Height < 1 || Width > VLMaxImageSide || Height > VLMaxImageSide) return false;
    const int64_t Pixels = Width * Height;  // both at most 2^20: no overflow
    if (Pixels > VLMaxImagePixels) return false;
    if (PixelsPerByte > 0 && AvailableBytes >= 0) {
        // Compared by division so that a huge AvailableBytes cannot overflow the product.
        const int64_t BytesNeeded = (Pixels + PixelsPerByte - 1) / PixelsPerByte;
        // The bytes are rounded up: 9 pixels at 8 per byte need (9 + 7) / 8 = 2, so 1 available
        // byte is refused.
        if (BytesNeeded > AvailableBytes) return false;
    }
    return true;
}

std::string VLImageSizeRefusal(int64_t Width, int64_t Height, int64_t AvailableBytes, int64_t PixelsPerByte,
                               const char* What) {
    if (VLImageSizeAllowed(Width, Height, AvailableBytes, PixelsPerByte)) return std::string();
    const std::string Size = std::string(What) + " " + std::to_string(Width) + " x " + std::to_string(Height);
    if (Width < 1 || Height < 1) return Size + " is empty";
    // The defaults leave out the data test, so passing now means that the data was the reason.
    if (VLImageSizeAllowed(Width, Height)) return Size + " exceeds what the data can hold";
    return Size + " exceeds the limit";
}

}  // namespace velbrin
