// Coverage-guided fuzzing of the picture order reader: the first byte chooses the codec and how
// the chunks are given (a restart, a lost key frame), the rest is cut into chunks at each "CHNK"
// marker and given in turn; MPEG-4 Part 2 chunks are first unpacked as an AVI file's packed
// B-frames are. Any place is a correct answer as long as it is unknown or not below
// 0; a crash, a sanitizer report, a hang or a runaway allocation is a fault.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/formats/avi/avipackedbframes.h"
#include "imaging/formats/media/pictureorder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size == 0) return 0;
    using TCodec = velbrin::TVLPictureOrder::TCodec;
    const TCodec codecs[] = {TCodec::H264, TCodec::MPEG12, TCodec::MPEG4Part2, TCodec::Unknown};
    const uint8_t mode = Data[0];
    const uint8_t* at = Data + 1;
    const uint8_t* const end = Data + Size;
    const auto next = [&]() {
        const uint8_t* const mark = reinterpret_cast<const uint8_t*>("CHNK");
        const uint8_t* found = std::search(at, end, mark, mark + 4);
        std::vector<uint8_t> chunk(at, found);
        at = found == end ? end : found + 4;
        return chunk;
    };
    // The first chunk is the decoder's configuration.
    velbrin::TVLPictureOrder order(codecs[mode & 3], next(), 1 + (mode >> 4 & 3), 25);
    int64_t index = 0;
    std::vector<uint8_t> before;
    while (at < end) {
        std::vector<uint8_t> chunk = next();
        if (codecs[mode & 3] == TCodec::MPEG4Part2) {
            const std::vector<uint8_t> read = chunk;
            velbrin::VLUnpackBFrame(chunk, before);
            before = read;
        }
        if ((mode & 4) && index % 7 == 3) order.KeyLost(index++);
        if ((mode & 8) && index % 11 == 5) order.Restart();
        const int64_t place = order.Place(index++, chunk.data(), chunk.size());
        if (place < velbrin::TVLPictureOrder::kUnknown) __builtin_trap();
    }
    return 0;
}
