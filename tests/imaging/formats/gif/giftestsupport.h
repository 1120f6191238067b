// Shared pieces of the GIF tests: code streams built and taken apart bit by bit, pictures of
// known indices, files made by the independent tools (giflib's gifbuild, ImageMagick) and their
// decodings.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "platform/rtl/streams.h"
#include "tests/support/testsupport.h"

namespace giftest {

using Bytes = std::vector<uint8_t>;

inline Bytes StreamBytes(plat::TMemoryStream& S) {
    const auto* p = static_cast<const uint8_t*>(S.Memory());
    return Bytes(p, p + S.Size());
}

inline void Load(plat::TMemoryStream& S, const Bytes& Data) {
    S.Clear();
    if (!Data.empty()) S.WriteBuffer(Data.data(), int64_t(Data.size()));
    S.SetPosition(0);
}

// Writes codes least significant bit first, following the decoder's code width: after a clear
// the width is m + 1; every code but the first after a clear adds an entry, and the width grows
// when the next free code reaches 2^width (up to 12 bits).
class CodeBuilder {
public:
    explicit CodeBuilder(int m) : M(m) { Reset(); }
    void Clear() {
        Put(1 << M);
        Reset();
    }
    void End() { Put((1 << M) + 1); }
    void Code(int c) {
        Put(c);
        if (First) {
            First = false;
            return;
        }
        if (NextFree < 4096) ++NextFree;
        if (NextFree == (1 << Width) && Width < 12) ++Width;
    }
    int NextFreeCode() const { return NextFree; }
    // The image data: code size byte, sub-blocks of at most 255 bytes, terminator (unless told
    // not to write it).
    Bytes Data(bool Terminator = true) {
        Bytes Packed = Out;
        if (Bits > 0) Packed.push_back(uint8_t(Acc));
        Bytes D{uint8_t(M)};
        for (size_t i = 0; i < Packed.size(); i += 255) {
            const size_t n = std::min<size_t>(255, Packed.size() - i);
            D.push_back(uint8_t(n));
            D.insert(D.end(), Packed.begin() + long(i), Packed.begin() + long(i + n));
        }
        if (Terminator) D.push_back(0);
        return D;
    }

private:
    void Reset() {
        Width = M + 1;
        NextFree = (1 << M) + 2;
        First = true;
    }
    void Put(int c) {
        Acc |= uint64_t(c) << Bits;
        Bits += Width;
        while (Bits >= 8) {
            Out.push_back(uint8_t(Acc & 0xFF));
            Acc >>= 8;
            Bits -= 8;
        }
    }
    int M, Width = 0, NextFree = 0;
    bool First = true;
    uint64_t Acc = 0;
    int Bits = 0;
    Bytes Out;
};

// Takes a code stream apart again: the code size, the sub-block lengths and every code in order
// (the widths followed as the decoder follows them).
struct ParsedData {
    int M = 0;
    std::vector<int> BlockLengths;
    std::vector<int> Codes;
};
inline ParsedData ParseData(const Bytes& D) {
    ParsedData P;
    size_t pos = 0;
    P.M = D.at(pos++);
    Bytes Packed;
    for (;;) {
        const int n = D.at(pos++);
        if (n == 0) break;
        P.BlockLengths.push_back(n);
        Packed.insert(Packed.end(), D.begin() + long(pos), D.begin() + long(pos + size_t(n)));
        pos += size_t(n);
    }
    const int Clear = 1 << P.M, End = Clear + 1;
    int Width = P.M + 1, NextFree = Clear + 2;
    bool First = true;
    uint64_t Acc = 0;
    int Bits = 0;
    size_t Byte = 0;
    for (;;) {
        while (Bits < Width && Byte < Packed.size()) {
            Acc |= uint64_t(Packed[Byte++]) << Bits;
            Bits += 8;
        }
        if (Bits < Width) break;
        const int c = int(Acc & ((1u << Width) - 1));
        Acc >>= Width;
        Bits -= Width;
        P.Codes.push_back(c);
        if (c == End) break;
        if (c == Clear) {
            Width = P.M + 1;
            NextFree = Clear + 2;
            First = true;
            continue;
        }
        if (First) {
            First = false;
            continue;
        }
        if (NextFree < 4096) ++NextFree;
        if (NextFree == (1 << Width) && Width < 12) ++Width;
    }
    return P;
}

inline Bytes Noise(size_t Count, int Bits, unsigned Seed) {
    std::mt19937 Rng(Seed);
    Bytes B(Count);
    for (auto& v : B) v = uint8_t(Rng() & ((1u << Bits) - 1));
    return B;
}

// A palette of 2^Bits distinct colours.
inline velbrin::TRGB PaletteColor(int i) {
    return velbrin::TRGB{uint8_t(i * 7 + 3), uint8_t(255 - i), uint8_t(i * 13 + 1)};
}

// RGB bytes of a picture: ImageMagick's decoding of frame k, or our bitmap's pixels.
inline bool MagickRGB(const std::string& File, int Frame, Bytes& Out, const std::string& Options = "") {
    const std::string Cmd = "convert " + Options + " '" + File + "[" + std::to_string(Frame) + "]' rgb:- 2>/dev/null";
    Bytes None;
    return qmtest::RunWithInput(Cmd, None, Out) == 0;
}
// Every frame of File as ImageMagick composes the animation (-coalesce), RGBA, one after another.
inline bool MagickCoalescedRGBA(const std::string& File, Bytes& Out) {
    Bytes None;
    return qmtest::RunWithInput("convert '" + File + "' -coalesce rgba:- 2>/dev/null", None, Out) == 0;
}
// The pixels of B differing from frame k of Coalesced (MagickCoalescedRGBA's output): a pixel
// ImageMagick leaves transparent must have alpha 0, any other alpha 255 and the same colour. -1
// when the sizes differ.
inline int CoalescedDifferences(velbrin::TVLBitmap& B, const Bytes& Coalesced, int k, int W, int H) {
    if (B.GetWidth() != W || B.GetHeight() != H || Coalesced.size() < size_t(k + 1) * size_t(W) * size_t(H) * 4)
        return -1;
    int Wrong = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const uint8_t* M = &Coalesced[((size_t(k) * size_t(H) + size_t(y)) * size_t(W) + size_t(x)) * 4];
            const velbrin::TRGB c = B.GetPixels(x, y);
            const uint8_t a = B.GetAlpha(x, y);
            const bool Same = M[3] == 0 ? a == 0 : a == 255 && c.r == M[0] && c.g == M[1] && c.b == M[2];
            Wrong += !Same;
        }
    return Wrong;
}

// A two-level animation on an 8 x 6 screen (global table black, white): a black block on white,
// a frame of black only, then white only in a table of its own, white first.
inline const char* const kTwoLevelAnimation =
    "convert -size 8x6 xc:white -fill black -draw 'rectangle 0,0 3,2' xc:black xc:white ";

// A 16 x 12 colour gradient (global table of 16 colours), then a 10 x 8 black-and-white frame at
// (3, 2) with a table of its own (black, white) and disposal none: the second screen mixes both.
inline const char* const kBlackWhiteOverColour =
    "convert -size 16x12 gradient:yellow-blue -dispose none "
    "\\( -size 10x8 xc:white -fill black -draw 'rectangle 0,0 4,3' -monochrome -repage 16x12+3+2 \\) ";

inline Bytes BitmapRGB(velbrin::TVLBitmap& B) {
    Bytes Out;
    for (int y = 0; y < B.GetHeight(); ++y)
        for (int x = 0; x < B.GetWidth(); ++x) {
            const velbrin::TRGB c = B.GetPixels(x, y);
            Out.push_back(c.r);
            Out.push_back(c.g);
            Out.push_back(c.b);
        }
    return Out;
}

// Runs gifbuild on a text description; empty when it failed.
inline Bytes GifBuild(const std::string& Description) {
    Bytes In(Description.begin(), Description.end()), Out;
    if (qmtest::RunWithInput("gifbuild 2>/dev/null", In, Out) != 0) return {};
    return Out;
}

}  // namespace giftest
