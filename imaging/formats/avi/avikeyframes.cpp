#include "imaging/formats/avi/avikeyframes.h"

#include "imaging/formats/media/codecbits.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>

namespace velbrin {

namespace {

using TBitstream = TVLAVIKeyFrames::TBitstream;

// The codes each bitstream is stored under, in capitals (writers spell some in small letters).
struct TCodes {
    TBitstream Bitstream;
    std::initializer_list<const char*> Codes;
};
const TCodes kCodes[] = {
    {TBitstream::MPEG4Part2,
     {"FMP4", "DIVX", "DX50", "XVID", "XVIX", "MP4V", "M4S2", "MP4S", "3IV2", "UMP4", "DM4V", "HDX4", "BLZ0", "SMP4",
      "SEDG", "RMP4", "DXGM"}},
    {TBitstream::MSMPEG4v3, {"MP43", "DIV3", "DIV4", "DIV5", "DIV6", "MPG3", "AP41", "COL1", "DVX3"}},
    {TBitstream::H264, {"H264", "X264", "AVC1", "DAVC", "VSSH"}},
    {TBitstream::MPEG12, {"MPG1", "MPG2", "MPEG", "PIM1", "PIM2", "MMES", "LMP2", "EM2V"}},
};
// MPEG-1 and MPEG-2 video as some writers code them: a number, not characters.
constexpr uint32_t kMPEG1Number = 0x10000001, kMPEG2Number = 0x10000002;

bool MPEG4Key(const uint8_t* Data, size_t Size, bool HeadersInFormat) {
    bool layer = HeadersInFormat, key = false;
    VLForEachStartCode(Data, Size, [&](size_t At, uint8_t Code) {
        if (VLIsMPEG4LayerCode(Code)) layer = true;
        if (Code != 0xB6) return true;                           // not a VOP
        key = At + 1 < Size && Data[At + 1] >> 6 == 0 && layer;  // vop_coding_type I
        return false;
    });
    return key;
}

bool MPEG12Key(const uint8_t* Data, size_t Size, bool HeadersInFormat) {
    bool sequence = HeadersInFormat, key = false;
    VLForEachStartCode(Data, Size, [&](size_t At, uint8_t Code) {
        if (Code == 0xB3) sequence = true;
        if (Code != 0x00) return true;  // not a picture
        // temporal_reference (10 bits), picture_coding_type (3 bits): 1 is intra.
        key = At + 2 < Size && (Data[At + 2] >> 3 & 7) == 1 && sequence;
        return false;
    });
    return key;
}

bool H264Key(const uint8_t* Data, size_t Size, bool HeadersInFormat) {
    bool sps = false, pps = false, key = false;
    VLForEachStartCode(Data, Size, [&](size_t At, uint8_t Header) {
        if (Header & 0x80) return false;  // forbidden_zero_bit: no NAL unit
        const uint8_t type = Header & 0x1F;
        if (type == 7) sps = true;
        if (type == 8) pps = true;
        if (type != 1 && type != 5) return true;  // not a slice
        const bool headers = (sps && pps) || HeadersInFormat;
        if (type == 5) {
            key = headers;
            return false;
        }
        // first_mb_in_slice, slice_type: I (2, 7) or SI (4, 9). An I slice that is no IDR is a
        // key frame where the encoder wrote the parameter sets before it, as it does at one.
        TVLCodecBits bits(Data + At + 1, Size - At - 1, /*Escaped=*/true);
        bits.UE();  // first_mb_in_slice
        const uint32_t sliceType = bits.UE();
        key = sps && pps && bits.Ok() && sliceType <= 9 && (sliceType % 5 == 2 || sliceType % 5 == 4);
        return false;
    });
    return key;
}

// Whether Data holds a start code whose byte Wanted accepts.
template <typename TWanted>
bool HoldsStartCode(const std::vector<uint8_t>& Data, TWanted Wanted) {
    bool found = false;
    VLForEachStartCode(Data.data(), Data.size(), [&](size_t, uint8_t Code) {
        found = Wanted(Code);
        return !found;
    });
    return found;
}

}  // namespace

TVLAVIKeyFrames::TVLAVIKeyFrames(uint32_t Compression, const std::vector<uint8_t>& FormatExtra) {
    char code[5] = {};
    for (int k = 0; k < 4; ++k) code[k] = char(std::toupper(uint8_t(Compression >> (8 * k))));
    for (const TCodes& c : kCodes)
        for (const char* name : c.Codes)
            if (std::equal(name, name + 4, code)) FBitstream = c.Bitstream;
    if (Compression == kMPEG1Number || Compression == kMPEG2Number) FBitstream = TBitstream::MPEG12;
    switch (FBitstream) {
        case TBitstream::MPEG4Part2: FHeadersInFormat = HoldsStartCode(FormatExtra, VLIsMPEG4LayerCode); break;
        case TBitstream::MPEG12:
            FHeadersInFormat = HoldsStartCode(FormatExtra, [](uint8_t Code) { return Code == 0xB3; });
            break;
        case TBitstream::H264:
            // A configuration record (its first byte 1) goes with frames whose units are prefixed
            // by their lengths, not by start codes: their bytes are not looked at.
            if (!FormatExtra.empty() && FormatExtra[0] == 1)
                FBitstream = TBitstream::Unknown;
            else
                FHeadersInFormat = HoldsStartCode(FormatExtra, [](uint8_t H) { return (H & 0x9F) == 7; }) &&
                                   HoldsStartCode(FormatExtra, [](uint8_t H) { return (H & 0x9F) == 8; });
            break;
        default: break;
    }
}

bool TVLAVIKeyFrames::IsKey(const uint8_t* Data, size_t Size) const {
    if (!Data || Size == 0) return false;
    switch (FBitstream) {
        case TBitstream::MPEG4Part2: return MPEG4Key(Data, Size, FHeadersInFormat);
        // picture_type (2 bits) plus one: 1 is intra.
        case TBitstream::MSMPEG4v3: return Data[0] >> 6 == 0;
        case TBitstream::H264: return H264Key(Data, Size, FHeadersInFormat);
        case TBitstream::MPEG12: return MPEG12Key(Data, Size, FHeadersInFormat);
        case TBitstream::Unknown: break;
    }
    return false;
}

}  // namespace velbrin
