/*
 * Scans start codes for a second, bidirectional VOP, cuts it off its chunk and puts it in place of
 * the placeholder that follows; no state is kept between calls, so the caller supplies the
 * previous chunk.
 */
#include "imaging/formats/avi/avipackedbframes.h"

#include "imaging/formats/media/codecbits.h"

namespace velbrin {

namespace {

constexpr uint8_t kVOPCode = 0xB6;
// The largest placeholder: a VOP's start code, its header and stuffing.
constexpr size_t kMostPlaceholderBytes = 19;

}  // namespace

size_t VLPackedBVOPAt(const uint8_t* Data, size_t Size) {
    int vops = 0;
    size_t second = 0;
    bool bidirectional = false;
    VLForEachStartCode(Data, Size, [&](size_t At, uint8_t Code) {
        if (Code != kVOPCode) return true;
        if (++vops == 2) {
            // At indexes the code byte: with 00 00 01 B6 at 10 to 13, second is 10.
            second = At - 3;
            bidirectional = At + 1 < Size && (Data[At + 1] >> 6) == 2;  // vop_coding_type B
        }
        // A third VOP stops the scan, and the count of 3 then yields 0.
        return vops <= 2;
    });
    return vops == 2 && bidirectional ? second : 0;
}

bool VLIsVOPPlaceholder(const uint8_t* Data, size_t Size) {
    if (Size > kMostPlaceholderBytes) return false;
    int vops = 0;
    VLForEachStartCode(Data, Size, [&](size_t, uint8_t Code) {
        vops += Code == kVOPCode;
        return true;
    });
    return vops == 1;
}

void VLUnpackBFrame(std::vector<uint8_t>& Chunk, const std::vector<uint8_t>& Before) {
    if (const size_t at = VLPackedBVOPAt(Chunk.data(), Chunk.size()); at > 0) {
        Chunk.resize(at);
        return;
    }
    if (!VLIsVOPPlaceholder(Chunk.data(), Chunk.size())) return;
    // Before must be the uncut chunk: once shortened as above it holds one VOP, yields 0, and the
    // placeholder stays.
    if (const size_t at = VLPackedBVOPAt(Before.data(), Before.size()); at > 0)
        Chunk.assign(Before.begin() + std::ptrdiff_t(at), Before.end());
}

}  // namespace velbrin
