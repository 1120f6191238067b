// The one size check every reader makes before it allocates the pixels a header declares, so
// that a few hostile bytes cannot make the library reserve gigabytes of memory or temporary file.
#pragma once

#include <cstdint>
#include <string>

namespace velbrin {

// Largest side and pixel count any reader allocates (a 32768 x 32768 picture is allowed).
inline constexpr int64_t VLMaxImageSide = int64_t(1) << 20;
inline constexpr int64_t VLMaxImagePixels = int64_t(1) << 30;
// Largest coded picture taken into memory whole before it is read (a download).
inline constexpr int64_t VLMaxImageFileBytes = int64_t(1) << 30;

// True when a picture of Width x Height pixels may be allocated: both sides at least 1 and at
// most VLMaxImageSide, and no more than VLMaxImagePixels pixels. When PixelsPerByte > 0 the
// coded data must also be able to hold that many pixels: AvailableBytes x PixelsPerByte pixels
// at most, where PixelsPerByte is the densest coding the format allows (a sound upper bound,
// never a typical ratio). AvailableBytes < 0 skips that test (size of the input not known).
bool VLImageSizeAllowed(int64_t Width, int64_t Height, int64_t AvailableBytes = -1, int64_t PixelsPerByte = 0);

// Why VLImageSizeAllowed refuses the same arguments, as the reason of a refusal ("declared size
// 65500 x 65500 exceeds the limit"); What names the size ("declared size", "declared screen").
// Empty when the size is allowed.
std::string VLImageSizeRefusal(int64_t Width, int64_t Height, int64_t AvailableBytes = -1, int64_t PixelsPerByte = 0,
                               const char* What = "declared size");

}  // namespace velbrin
