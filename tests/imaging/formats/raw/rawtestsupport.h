// Shared pieces of the camera RAW tests: synthetic files of the headerless cameras and what
// dcraw, used strictly as a black box, says about a file.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "tests/support/testsupport.h"

namespace qmtest {

// A known byte pattern without short periods or repeated runs: a 32-bit integer hash of i.
inline uint8_t RawPatternByte(uint64_t i) {
    uint32_t x = uint32_t(i);
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return uint8_t(x);
}

// FNV-1a of a bitmap's pixel bytes (24 or 48 bits a pixel), row by row, the padding at the end of
// a row left out.
inline uint64_t PixelHash(velbrin::TVLBitmap& B) {
    uint64_t h = 14695981039346656037ull;
    const size_t RowBytes = size_t(B.GetWidth()) * (B.GetPixelFormat() == velbrin::vl48RGB ? 6 : 3);
    for (int32_t y = 0; y < B.GetHeight(); y++) {
        const uint8_t* L = B.GetScanLine(y);
        for (size_t i = 0; i < RowBytes; i++) h = (h ^ L[i]) * 1099511628211ull;
    }
    return h;
}

// How many of the 256 byte values a bitmap's pixels hold: a hash of a flat picture pins little.
inline int DistinctPixelBytes(velbrin::TVLBitmap& B) {
    bool Seen[256] = {};
    const size_t RowBytes = size_t(B.GetWidth()) * (B.GetPixelFormat() == velbrin::vl48RGB ? 6 : 3);
    for (int32_t y = 0; y < B.GetHeight(); y++) {
        const uint8_t* L = B.GetScanLine(y);
        for (size_t i = 0; i < RowBytes; i++) Seen[L[i]] = true;
    }
    int n = 0;
    for (const bool s : Seen) n += s;
    return n;
}

inline std::vector<uint8_t> RawPatternFile(int64_t Size) {
    std::vector<uint8_t> B(static_cast<size_t>(Size));
    for (size_t i = 0; i < B.size(); i++) B[i] = RawPatternByte(i);
    return B;
}

struct DcrawInfo {
    std::string Camera;          // "Make Model"
    int FullW = 0, FullH = 0;    // stored size
    int ImageW = 0, ImageH = 0;  // visible size
    std::string Filter;          // "RG/GB"
    int Colors = 0;
};

inline bool ParseSize(const std::string& Line, int& W, int& H) {
    const size_t C = Line.find(':');
    return C != std::string::npos && std::sscanf(Line.c_str() + C + 1, " %d x %d", &W, &H) == 2;
}

inline DcrawInfo DcrawIdentify(const std::string& Path) {
    std::string Out;
    RunCommand("dcraw -i -v '" + Path + "' 2>/dev/null", &Out);
    DcrawInfo I;
    std::istringstream In(Out);
    std::string L;
    while (std::getline(In, L)) {
        if (L.rfind("Camera: ", 0) == 0) I.Camera = L.substr(8);
        if (L.rfind("Full size:", 0) == 0) ParseSize(L, I.FullW, I.FullH);
        if (L.rfind("Image size:", 0) == 0) ParseSize(L, I.ImageW, I.ImageH);
        if (L.rfind("Filter pattern: ", 0) == 0) I.Filter = L.substr(16);
        if (L.rfind("Raw colors: ", 0) == 0) I.Colors = std::atoi(L.c_str() + 12);
    }
    return I;
}

// The raw values of `dcraw -D -4` (written as a 16-bit PGM to stdout): W x H samples.
inline bool DcrawRawValues(const std::string& Path, int& W, int& H, std::vector<uint16_t>& Values) {
    std::vector<uint8_t> Out;
    if (RunWithInput("dcraw -D -4 -c '" + Path + "' 2>/dev/null", {}, Out) != 0) return false;
    size_t P = 0;
    std::vector<long> Fields;
    std::string Magic;
    while (Fields.size() < 3 && P < Out.size()) {
        while (P < Out.size() && std::isspace(Out[P])) P++;
        if (P < Out.size() && Out[P] == '#') {
            while (P < Out.size() && Out[P] != '\n') P++;
            continue;
        }
        std::string Tok;
        while (P < Out.size() && !std::isspace(Out[P])) Tok.push_back(char(Out[P++]));
        if (Magic.empty())
            Magic = Tok;
        else
            Fields.push_back(std::atol(Tok.c_str()));
    }
    if (Magic != "P5" || Fields.size() < 3) return false;
    P++;
    W = int(Fields[0]);
    H = int(Fields[1]);
    const size_t N = size_t(W) * size_t(H);
    if (Out.size() < P + 2 * N) return false;
    Values.resize(N);
    for (size_t i = 0; i < N; i++) Values[i] = uint16_t(Out[P + 2 * i] << 8 | Out[P + 2 * i + 1]);
    return true;
}

}  // namespace qmtest
