// Coverage-guided fuzzing of the MP4 reader: the boxes and sample table of the input, then the
// data of the samples it lists (at most a few, so that one input stays quick). A refusal is a
// correct answer; a crash, a sanitizer report, a hang or a runaway allocation is a fault.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/formats/mp4/mp4file.h"
#include "platform/rtl/streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    plat::TMemoryStream Stream;
    if (Size > 0) Stream.WriteBuffer(Data, int64_t(Size));
    velbrin::TVLMP4Video Video;
    std::string Why;
    if (!velbrin::VLReadMP4Video(Stream, Video, Why)) return 0;
    // The shown frames are samples the file lists, each with its time.
    if (Video.Order.size() != Video.Samples.size() || Video.ShownCount == 0 || Video.Spans.empty()) __builtin_trap();
    for (const uint32_t K : {uint32_t(0), Video.ShownCount / 2, Video.ShownCount - 1}) {
        if (Video.ShownSample(K) >= Video.Samples.size()) __builtin_trap();
        (void)Video.ShownAt(K);
    }
    // The codec's configuration is bytes of the input.
    if (Video.Config.size() > Size) __builtin_trap();
    const uint32_t Count = uint32_t(std::min<size_t>(Video.Samples.size(), 8));
    for (uint32_t k = 0; k < Count; ++k) {
        std::vector<uint8_t> Bytes;
        velbrin::VLReadMP4Sample(Stream, Video, Video.Order[k], Bytes, Why);
    }
    return 0;
}
