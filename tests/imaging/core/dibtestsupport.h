// Helpers of the DIB and video-frame tests: building DIB bytes, reading bitmap pixels as colours,
// and choosing memory or file storage for the bitmaps a test makes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlfilebuffer.h"
#include "tests/imaging/core/bitmapstorage.h"
#include "tests/support/testsupport.h"

namespace velbrin::dibtest {

using Storage = storagetest::StorageScope;

using Bytes = std::vector<uint8_t>;

// An expected colour, red first.
struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    return os << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
}
using Rows = std::vector<std::vector<Rgb>>;

inline void PutLE(Bytes& Out, uint64_t Value, int Count) {
    for (int i = 0; i < Count; ++i) Out.push_back(static_cast<uint8_t>(Value >> (8 * i)));
}

// A 40-byte information header (or a longer one, zero after byte 40) as little-endian bytes.
inline Bytes Header(int32_t Width, int32_t Height, uint16_t BitCount, uint32_t Compression, uint32_t ClrUsed = 0,
                    uint32_t HeaderSize = 40) {
    Bytes b;
    PutLE(b, HeaderSize, 4);
    PutLE(b, static_cast<uint32_t>(Width), 4);
    PutLE(b, static_cast<uint32_t>(Height), 4);
    PutLE(b, 1, 2);
    PutLE(b, BitCount, 2);
    PutLE(b, Compression, 4);
    PutLE(b, 0, 4);
    PutLE(b, 2835, 4);
    PutLE(b, 2835, 4);
    PutLE(b, ClrUsed, 4);
    PutLE(b, 0, 4);
    b.resize(HeaderSize < 40 ? 40 : HeaderSize, 0);
    return b;
}

inline void Append(Bytes& Out, const Bytes& More) { Out.insert(Out.end(), More.begin(), More.end()); }

// A colour-table entry: blue, green, red, 0.
inline void Quad(Bytes& Out, Rgb C) {
    Out.push_back(C.b);
    Out.push_back(C.g);
    Out.push_back(C.r);
    Out.push_back(0);
}

// Every pixel of a vl24RGB bitmap (or of any format through GetPixels), top row first.
inline Rows Pixels(TVLBitmap& B) {
    Rows out;
    for (int32_t y = 0; y < B.GetHeight(); ++y) {
        std::vector<Rgb> row;
        for (int32_t x = 0; x < B.GetWidth(); ++x) {
            const TRGB c = B.GetPixels(x, y);
            row.push_back(Rgb{c.r, c.g, c.b});
        }
        out.push_back(row);
    }
    return out;
}

// The pixels of a vl1g bitmap as '0' and '1', top row first.
inline std::vector<std::string> Bits(TVLBitmap& B) {
    std::vector<std::string> out;
    for (int32_t y = 0; y < B.GetHeight(); ++y) {
        std::string row;
        for (int32_t x = 0; x < B.GetWidth(); ++x) row += B.GetPixels_vl1g(x, y) ? '1' : '0';
        out.push_back(row);
    }
    return out;
}

}  // namespace velbrin::dibtest
