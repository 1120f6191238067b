/*
 * Checks VLImageSizeAllowed against a table of sizes on both sides of each bound: positive sides,
 * the longest side, the pixel total and, where input size and ratio are both given, the number of
 * pixels the input bytes can hold.
 */
#include "imaging/core/vlimagesize.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace velbrin {
namespace {

struct SizeCase {
    const char* Name;
    // Available -1 means that the input size is unknown and PixelsPerByte 0 that there is no
    // ratio; either one switches the byte bound off. With both given, 311 bytes at 512 allow
    // 159232 pixels.
    int64_t W, H, Available, PixelsPerByte;
    bool Allowed;
};

TEST(VLImageSizeAllowed, BoundsSidesPixelsAndWhatTheBytesCanHold) {
    const int64_t Side = VLMaxImageSide, Pixels = VLMaxImagePixels;
    const SizeCase Cases[] = {
        {"one pixel", 1, 1, -1, 0, true},
        {"empty side", 0, 5, -1, 0, false},
        {"negative side", -1, 5, -1, 0, false},
        {"longest side on one row", Side, 1, -1, 0, true},
        {"side past the limit", Side + 1, 1, -1, 0, false},
        {"exactly the pixel limit", 32768, Pixels / 32768, -1, 0, true},
        {"one row past the pixel limit", 32768, Pixels / 32768 + 1, -1, 0, false},
        {"65500 square from 311 bytes", 65500, 65500, 311, 512, false},
        {"what 311 bytes can hold", int64_t{311} * 512, 1, 311, 512, true},
        {"one pixel more", 311 * 512 + 1, 1, 311, 512, false},
        {"unknown input size", 4000, 4000, -1, 512, true},
        {"no ratio given", 4000, 4000, 10, 0, true},
        {"no bytes at all", 1, 1, 0, 512, false},
    };
    for (const SizeCase& c : Cases)
        EXPECT_EQ(VLImageSizeAllowed(c.W, c.H, c.Available, c.PixelsPerByte), c.Allowed) << c.Name;
}

}  // namespace
}  // namespace velbrin
