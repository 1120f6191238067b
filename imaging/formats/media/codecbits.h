// What the video codecs' own bytes are read with: their start codes, and the bits of a header.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velbrin {

// The start codes (0 0 1 and the code's byte) of the Size bytes at Data, in order: Visit(At, Code)
// with At the place of the code's byte; a false answer ends the walk.
template <typename TVisit>
void VLForEachStartCode(const uint8_t* Data, size_t Size, TVisit Visit) {
    for (size_t k = 0; k + 3 < Size; ++k) {
        if (Data[k] != 0 || Data[k + 1] != 0 || Data[k + 2] != 1) continue;
        if (!Visit(k + 3, Data[k + 3])) return;
        k += 2;
    }
}

// The bits of a header, most significant first; an H.264 unit's emulation prevention bytes (0 0 3)
// left out. Every read past the bytes held fails, and so does every read after it.
class TVLCodecBits {
public:
    // The most header bytes read of one unit: a sequence parameter set with its scaling lists fits.
    static constexpr size_t kMostBytes = 1024;
    TVLCodecBits(const uint8_t* Data, size_t Size, bool Escaped) {
        int zeros = 0;
        for (size_t k = 0; k < Size && FBytes.size() < kMostBytes; ++k) {
            if (Data[k] == 3 && zeros >= 2 && Escaped) {
                zeros = 0;
                continue;
            }
            zeros = Data[k] == 0 ? zeros + 1 : 0;
            FBytes.push_back(Data[k]);
        }
    }
    bool Ok() const { return FOk; }
    uint32_t U(uint32_t Count) {
        uint32_t value = 0;
        for (uint32_t k = 0; k < Count; ++k) value = value << 1 | Bit();
        return value;
    }
    bool Flag() { return Bit() != 0; }
    // An unsigned Exp-Golomb number (at most 31 leading zeros).
    uint32_t UE() {
        uint32_t zeros = 0;
        while (FOk && Bit() == 0)
            if (++zeros > 31) FOk = false;
        if (!FOk) return 0;
        const uint64_t rest = U(zeros);
        return uint32_t(std::min<uint64_t>((uint64_t(1) << zeros) - 1 + rest, UINT32_MAX));
    }
    int64_t SE() {
        const uint32_t v = UE();
        return (v & 1) ? int64_t(v / 2) + 1 : -int64_t(v / 2);
    }

private:
    uint32_t Bit() {
        if (!FOk || FAt >= FBytes.size() * 8) {
            FOk = false;
            return 0;
        }
        const uint32_t bit = (FBytes[FAt / 8] >> (7 - FAt % 8)) & 1;
        ++FAt;
        return bit;
    }
    std::vector<uint8_t> FBytes;
    size_t FAt = 0;
    bool FOk = true;
};

// The start code of an MPEG-4 Part 2 video object layer.
inline bool VLIsMPEG4LayerCode(uint8_t Code) { return Code >= 0x20 && Code <= 0x2F; }

}  // namespace velbrin
