/*
 * Works out the drawing size in 64-bit arithmetic, first filling in the sides left negative, then
 * shrinking to the limit.
 */
#include "imaging/core/vlmetafilesize.h"

namespace velbrin {

bool VLMetafileDrawSize(int32_t Width, int32_t Height, int32_t MetaWidth, int32_t MetaHeight, int32_t& OutWidth,
                        int32_t& OutHeight) {
    int64_t w = Width, h = Height;
    if (Width < 0 && Height < 0) {
        w = MetaWidth;
        h = MetaHeight;
    } else if (Width < 0) {
        w = MetaHeight ? h * MetaWidth / MetaHeight : 0;
    } else if (Height < 0) {
        h = MetaWidth ? int64_t(MetaHeight) * w / MetaWidth : 0;
    }
    // Example: 32000 x 8000 becomes 16000 x 4000. A very thin picture can lose its shorter side to
    // 0 here, which makes the answer false.
    if (w > VLMetafileMaxSide || h > VLMetafileMaxSide) {
        if (w < h) {
            w = w * VLMetafileMaxSide / h;
            h = VLMetafileMaxSide;
        } else {
            h = h * VLMetafileMaxSide / w;
            w = VLMetafileMaxSide;
        }
    }
    OutWidth = w > 0 ? int32_t(w) : 0;
    OutHeight = h > 0 ? int32_t(h) : 0;
    return OutWidth > 0 && OutHeight > 0;
}

}  // namespace velbrin
