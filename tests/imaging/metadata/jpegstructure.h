// The segment structure of JPEG files for the writer and injection tests: the segments before the
// first scan, and the bytes from the first scan on.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace jpegtest {

// A marker segment: FF, Marker, the big-endian length (Payload and the length bytes), Payload.
inline std::vector<uint8_t> MarkerSegment(uint8_t Marker, const std::vector<uint8_t>& Payload) {
    std::vector<uint8_t> s = {0xFF, Marker, static_cast<uint8_t>((Payload.size() + 2) >> 8),
                              static_cast<uint8_t>((Payload.size() + 2) & 0xFF)};
    s.insert(s.end(), Payload.begin(), Payload.end());
    return s;
}

struct Segment {
    uint8_t Marker = 0;
    std::vector<uint8_t> Payload;  // bytes after the length field
    bool operator==(const Segment& O) const { return Marker == O.Marker && Payload == O.Payload; }
};

struct Structure {
    bool Valid = false;
    std::vector<Segment> Segments;  // SOI excluded, up to the first SOS
    std::vector<uint8_t> Tail;      // from the first SOS marker to the end
};

// Walks the segments after SOI; fill bytes are passed over. Invalid for anything malformed.
inline Structure Parse(const std::vector<uint8_t>& B) {
    Structure S;
    if (B.size() < 2 || B[0] != 0xFF || B[1] != 0xD8) return S;
    size_t Pos = 2;
    while (Pos + 1 < B.size()) {
        if (B[Pos] != 0xFF) return S;
        while (Pos + 1 < B.size() && B[Pos + 1] == 0xFF) ++Pos;
        if (Pos + 1 >= B.size()) return S;
        const uint8_t M = B[Pos + 1];
        if (M == 0xDA || M == 0xD9) {
            S.Tail.assign(B.begin() + long(Pos), B.end());
            S.Valid = true;
            return S;
        }
        if (Pos + 4 > B.size()) return S;
        const size_t Len = (size_t(B[Pos + 2]) << 8) | B[Pos + 3];
        if (Len < 2 || Pos + 2 + Len > B.size()) return S;
        Segment Seg;
        Seg.Marker = M;
        Seg.Payload.assign(B.begin() + long(Pos + 4), B.begin() + long(Pos + 2 + Len));
        S.Segments.push_back(std::move(Seg));
        Pos += 2 + Len;
    }
    return S;
}

inline bool StartsWith(const std::vector<uint8_t>& Payload, const std::string& Text, size_t Size = std::string::npos) {
    const size_t n = Size == std::string::npos ? Text.size() : Size;
    return Payload.size() >= n && std::memcmp(Payload.data(), Text.data(), n) == 0;
}

inline bool IsExif(const Segment& S) { return S.Marker == 0xE1 && StartsWith(S.Payload, std::string("Exif\0", 5)); }

inline bool IsXmp(const Segment& S) {
    return S.Marker == 0xE1 && StartsWith(S.Payload, "http://ns.adobe.com/xap/1.0/");
}

// Offset of the first marker after the metadata segments (APPn and COM) that follow the
// start-of-image marker, stray bytes and fill bytes passed over as decoders pass them (the fill
// bytes before it excluded); B.size() when the data end first; npos when B does not start with
// SOI or a metadata segment's length runs past the data.
inline size_t PictureStart(const std::vector<uint8_t>& B) {
    if (B.size() < 2 || B[0] != 0xFF || B[1] != 0xD8) return std::string::npos;
    size_t Pos = 2;
    for (;;) {
        while (Pos < B.size() && B[Pos] != 0xFF) ++Pos;
        while (Pos + 1 < B.size() && B[Pos + 1] == 0xFF) ++Pos;
        if (Pos + 1 >= B.size()) return B.size();
        const uint8_t M = B[Pos + 1];
        if (!((M >= 0xE0 && M <= 0xEF) || M == 0xFE)) return Pos;
        if (Pos + 4 > B.size()) return std::string::npos;
        const size_t Len = (size_t(B[Pos + 2]) << 8) | B[Pos + 3];
        if (Len < 2 || Pos + 2 + Len > B.size()) return std::string::npos;
        Pos += 2 + Len;
    }
}

// The bytes from PictureStart to the end; empty when it is npos.
inline std::vector<uint8_t> PicturePart(const std::vector<uint8_t>& B) {
    const size_t Start = PictureStart(B);
    return Start == std::string::npos ? std::vector<uint8_t>{} : std::vector<uint8_t>(B.begin() + long(Start), B.end());
}

// The payloads of the segments with the marker, in order.
inline std::vector<std::vector<uint8_t>> PayloadsOf(const Structure& S, uint8_t Marker) {
    std::vector<std::vector<uint8_t>> Out;
    for (const Segment& Seg : S.Segments)
        if (Seg.Marker == Marker) Out.push_back(Seg.Payload);
    return Out;
}

}  // namespace jpegtest
