#include "imaging/metadata/jpeg/jpegpicturecheck.h"

#include <algorithm>
#include <cstdio>

namespace velbrin {

namespace {

bool IsMetadataSegment(uint8_t Marker) { return (Marker >= 0xE0 && Marker <= 0xEF) || Marker == 0xFE; }

std::string Hex(uint8_t Value) {
    char Text[8];
    std::snprintf(Text, sizeof Text, "0x%02X", Value);
    return Text;
}

// The marker code at the picture part's start, or "the end of the data".
std::string MarkerAt(const uint8_t* Data, size_t Size, size_t Start) {
    return Start + 1 < Size ? "the marker " + Hex(Data[Start + 1]) : std::string("the end of the data");
}

}  // namespace

size_t VLJpegPictureStart(const uint8_t* Data, size_t Size) {
    if (Data == nullptr || Size < 2 || Data[0] != 0xFF || Data[1] != 0xD8) return 0;
    size_t Pos = 2;
    for (;;) {
        while (Pos < Size && Data[Pos] != 0xFF) ++Pos;          // stray bytes, which decoders pass over
        while (Pos + 1 < Size && Data[Pos + 1] == 0xFF) ++Pos;  // fill bytes
        if (Pos + 1 >= Size) return Size;
        if (!IsMetadataSegment(Data[Pos + 1])) return Pos;
        if (Pos + 4 > Size) return Pos;
        const size_t Length = size_t(Data[Pos + 2]) << 8 | Data[Pos + 3];
        if (Length < 2 || Pos + 2 + Length > Size) return Pos;
        Pos += 2 + Length;
    }
}

bool VLJpegPictureKept(const uint8_t* Before, size_t BeforeSize, const uint8_t* After, size_t AfterSize,
                       std::string& Why) {
    const size_t A = VLJpegPictureStart(Before, BeforeSize), B = VLJpegPictureStart(After, AfterSize);
    const size_t OldSize = BeforeSize - A, NewSize = AfterSize - B;
    const size_t Common = std::min(OldSize, NewSize);
    const auto Diff = std::mismatch(Before + A, Before + A + Common, After + B);
    if (OldSize == NewSize && Diff.first == Before + A + Common) return true;
    const std::string Old = MarkerAt(Before, BeforeSize, A), New = MarkerAt(After, AfterSize, B);
    if (Old != New) {
        Why = "the picture data would change: the metadata segments would be followed by " + New + " instead of " + Old;
    } else {
        Why = "the picture data would change: from " + Old + " after the metadata segments on, " +
              (Diff.first != Before + A + Common
                   ? "the bytes would differ at offset " + std::to_string(Diff.first - Before - A)
                   : std::to_string(NewSize) + " bytes would follow instead of " + std::to_string(OldSize));
    }
    return false;
}

}  // namespace velbrin
