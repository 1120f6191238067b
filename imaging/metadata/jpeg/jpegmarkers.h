// The one walker over the marker structure of a JPEG stream, without a JPEG library: the segment
// scans (stream length, quality tables, ICC chunks) and the injection of EXIF and IPTC blocks
// both read markers and segments through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/core/bufferedstreams.h"
#include "platform/rtl/streams.h"

namespace velbrin {

// How far into the data the start of a JPEG stream is looked for (VLJpegStreamStart).
constexpr size_t VLJPEG_START_WINDOW = 100;

// Where the JPEG stream in Data (Size bytes, of which the first VLJPEG_START_WINDOW + 2 are looked
// at) starts: at 0 when the data start with the start-of-image marker FF D8, whatever follows it
// (decoders pass over stray bytes after a marker, and a start-of-image marker that may lie in a
// segment after it is that segment's data); otherwise at the first FF D8 FF among the first
// VLJPEG_START_WINDOW positions; -1 when there is none. The reader, the format probe and the
// editors all take a stream to start there.
int64_t VLJpegStreamStart(const uint8_t* Data, size_t Size);

// Reads a JPEG stream from the source's position through a buffer; the source's own position is
// left wherever the buffer left it (callers that need it back restore it).
class TVLJpegMarkerWalker {
public:
    explicit TVLJpegMarkerWalker(plat::TStream& Source);

    // The next marker code: the byte after the next FF, fill bytes FF passed over. PassedOver, when
    // given, receives every byte passed over on the way (stray bytes and fill bytes; at the end of
    // the data also a trailing FF), so a copy can keep them. False at the end of the data.
    bool NextMarker(uint8_t& Marker, std::vector<uint8_t>* PassedOver = nullptr);
    // Reads a segment's length field and answers the payload length; false for a length that does
    // not even hold itself, or at the end of the data.
    bool PayloadLength(int32_t& Length);

    bool Byte(uint8_t& Out) { return FStream.Read(&Out, 1) == 1; }
    bool Word(uint16_t& Out);  // big-endian
    bool Bytes(uint8_t* Out, int64_t Count) { return Count <= 0 || FStream.Read(Out, Count) == Count; }
    // Skips Count bytes; false (and at the end) when that passes the end of the data.
    bool Skip(int64_t Count);
    // The position in the source (never past its end).
    int64_t Position();

    // Markers without a length field: TEM (01), the restart markers RST0..RST7, SOI and EOI; 00
    // is a stuffed FF inside coded data.
    static bool IsStandAlone(uint8_t Marker) { return Marker <= 0x01 || (Marker >= 0xD0 && Marker <= 0xD9); }

private:
    TVLBufferedReadStream FStream;
};

}  // namespace velbrin
