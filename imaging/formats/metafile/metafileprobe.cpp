/*
 * Recognises metafiles by comparing little-endian header fields, read from wherever the stream
 * stands rather than from its start.
 */
#include "imaging/formats/metafile/metafileprobe.h"

#include <cstdint>

#include "imaging/core/vlbytes.h"

namespace velbrin {

bool VLEMFTryStream(plat::TStream& Stream) {
    const int64_t Pos = Stream.Position();
    uint8_t b[100];
    const int64_t n = Stream.Read(b, sizeof b);
    Stream.SetPosition(Pos);
    // The signature ends at byte 44, so a file shorter than the buffer can still match.
    return n >= 44 && VLGetLE32(b) == 1 && VLGetLE32(b + 40) == 0x464D4520;
}

bool VLWMFTryStream(plat::TStream& Stream) {
    const int64_t Pos = Stream.Position();
    uint8_t p[22];
    bool Result = false;
    if (Stream.Read(p, 4) == 4) {
        // Without the key, the four bytes just read already belong to the header, hence the step
        // back.
        if (VLGetLE32(p) == 0x9AC6CDD7)
            Stream.SetPosition(Pos + 22);
        else
            Stream.SetPosition(Pos);
        uint8_t h[18];
        Result = Stream.Read(h, 18) == 18 && VLGetLE16(h) == 1 && VLGetLE16(h + 2) == 9 && VLGetLE16(h + 16) == 0;
    }
    Stream.SetPosition(Pos);
    return Result;
}

}  // namespace velbrin
