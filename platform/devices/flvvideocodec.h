// The codec ids of FLV video tags (the low four bits of a video tag's first byte).
#pragma once

#include <cstdint>

namespace plat {

enum class TFLVVideoCodec : uint8_t {
    Unknown = 0,  // none the reader reads
    H263 = 2,     // the FLV variant of H.263
    Screen = 3,   // screen video
    VP6 = 4,
    VP6Alpha = 5,  // VP6 with an alpha channel
    Screen2 = 6,   // screen video version 2
    H264 = 7,
};

}  // namespace plat
