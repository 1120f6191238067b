#include "imaging/formats/metafile/metafileprobe.h"

#include <cstdint>

namespace velbrin {

namespace {

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

}  // namespace

bool VLEMFTryStream(plat::TStream& Stream) {
    const int64_t Pos = Stream.Position();
    uint8_t b[100];
    const int64_t n = Stream.Read(b, sizeof b);
    Stream.SetPosition(Pos);
    return n >= 44 && Le32(b) == 1 && Le32(b + 40) == 0x464D4520;
}

bool VLWMFTryStream(plat::TStream& Stream) {
    const int64_t Pos = Stream.Position();
    uint8_t p[22];
    bool Result = false;
    if (Stream.Read(p, 4) == 4) {
        if (Le32(p) == 0x9AC6CDD7)
            Stream.SetPosition(Pos + 22);
        else
            Stream.SetPosition(Pos);
        uint8_t h[18];
        Result = Stream.Read(h, 18) == 18 && Le16(h) == 1 && Le16(h + 2) == 9 && Le16(h + 16) == 0;
    }
    Stream.SetPosition(Pos);
    return Result;
}

}  // namespace velbrin
