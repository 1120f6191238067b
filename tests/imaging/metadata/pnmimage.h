// Portable any-map pictures (P5 grey, P6 colour, 8 bits) to and from library bitmaps, for checks
// against tools that read and write them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"

namespace pnmtest {

// A P5 picture becomes vl8g, a P6 picture vl24RGB; nullptr for anything else.
inline std::unique_ptr<velbrin::TVLBitmap> ReadPnm(const std::vector<uint8_t>& B) {
    size_t Pos = 0;
    auto Token = [&]() {
        std::string T;
        while (Pos < B.size()) {
            const char c = char(B[Pos]);
            if (c == '#') {
                while (Pos < B.size() && B[Pos] != '\n') ++Pos;
            } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
                if (!T.empty()) break;
                ++Pos;
            } else {
                T += c;
                ++Pos;
            }
        }
        return T;
    };
    const std::string Magic = Token();
    if (Magic != "P5" && Magic != "P6") return nullptr;
    const int W = std::stoi(Token()), H = std::stoi(Token()), Max = std::stoi(Token());
    ++Pos;
    const int Channels = Magic == "P6" ? 3 : 1;
    if (Max != 255 || B.size() < Pos + size_t(W) * H * Channels) return nullptr;
    auto Bmp = std::make_unique<velbrin::TVLBitmap>(W, H, Channels == 3 ? velbrin::vl24RGB : velbrin::vl8g);
    for (int y = 0; y < H; ++y) {
        uint8_t* Row = Bmp->GetScanLine(y);
        const uint8_t* In = B.data() + Pos + size_t(y) * W * Channels;
        for (int x = 0; x < W; ++x) {
            if (Channels == 1) {
                Row[x] = In[x];
            } else {
                Row[ptrdiff_t(x) * 3] = In[ptrdiff_t(x) * 3 + 2];
                Row[ptrdiff_t(x) * 3 + 1] = In[ptrdiff_t(x) * 3 + 1];
                Row[ptrdiff_t(x) * 3 + 2] = In[ptrdiff_t(x) * 3];
            }
        }
    }
    return Bmp;
}

// The largest difference of one sample between two bitmaps of the same size and format; -1 when
// size or format differ.
inline int MaxDifference(velbrin::TVLBitmap& A, velbrin::TVLBitmap& B) {
    if (A.GetWidth() != B.GetWidth() || A.GetHeight() != B.GetHeight() || A.GetPixelFormat() != B.GetPixelFormat())
        return -1;
    const int Bytes = A.GetPixelFormat() == velbrin::vl24RGB ? 3 : 1;
    int Max = 0;
    for (int y = 0; y < A.GetHeight(); ++y) {
        const std::vector<uint8_t> RowA(A.GetScanLine(y), A.GetScanLine(y) + ptrdiff_t(A.GetWidth()) * Bytes);
        const uint8_t* RowB = B.GetScanLine(y);
        for (int k = 0; k < A.GetWidth() * Bytes; ++k)
            Max = std::max(Max, std::abs(int(RowA[size_t(k)]) - int(RowB[k])));
    }
    return Max;
}

// The mean difference of one sample; -1 when size or format differ.
inline double MeanDifference(velbrin::TVLBitmap& A, velbrin::TVLBitmap& B) {
    if (A.GetWidth() != B.GetWidth() || A.GetHeight() != B.GetHeight() || A.GetPixelFormat() != B.GetPixelFormat())
        return -1;
    const int Bytes = A.GetPixelFormat() == velbrin::vl24RGB ? 3 : 1;
    double Sum = 0;
    for (int y = 0; y < A.GetHeight(); ++y) {
        const std::vector<uint8_t> RowA(A.GetScanLine(y), A.GetScanLine(y) + ptrdiff_t(A.GetWidth()) * Bytes);
        const uint8_t* RowB = B.GetScanLine(y);
        for (int k = 0; k < A.GetWidth() * Bytes; ++k) Sum += std::abs(int(RowA[size_t(k)]) - int(RowB[k]));
    }
    return Sum / (double(A.GetWidth()) * A.GetHeight() * Bytes);
}

}  // namespace pnmtest
