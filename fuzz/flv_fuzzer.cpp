// Coverage-guided fuzzing of the FLV reader: the walk of the input's tags (the search for the next
// tag after one that does not check included) and the numbering of its frames, then the data of a
// few of the frames it finds. A refusal is a correct answer; a crash, a sanitizer report, a hang or
// a runaway allocation is a fault.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/formats/flv/flvfile.h"
#include "platform/rtl/streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    plat::TMemoryStream Stream;
    if (Size > 0) Stream.WriteBuffer(Data, int64_t(Size));
    velbrin::TVLFLVVideo Video;
    std::string Why;
    if (!velbrin::VLReadFLVVideo(Stream, Video, Why)) return 0;
    // Every frame has a number below the count, no two the same.
    if (Video.Frames.empty() || Video.ShownCount < int64_t(Video.Frames.size())) __builtin_trap();
    std::vector<bool> taken(size_t(Video.ShownCount));
    for (const velbrin::TVLFLVFrame& F : Video.Frames) {
        if (F.Shown < 0 || F.Shown >= Video.ShownCount || taken[size_t(F.Shown)]) __builtin_trap();
        taken[size_t(F.Shown)] = true;
    }
    const uint32_t Count = uint32_t(std::min<size_t>(Video.Frames.size(), 8));
    for (uint32_t k = 0; k < Count; ++k) {
        std::vector<uint8_t> Bytes;
        velbrin::VLReadFLVFrame(Stream, Video, k, Bytes, Why);
    }
    return 0;
}
