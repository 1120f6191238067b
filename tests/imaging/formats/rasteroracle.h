// Shared pieces of the raster codec tests: pictures as plain RGBA arrays, small test bitmaps, and
// the independent decoders (ImageMagick, netpbm) whose pixels the codecs are compared with.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmask.h"
#include "tests/support/oracles.h"
#include "tests/support/testsupport.h"

namespace rasteroracle {

// Width x Height pixels, red, green, blue, alpha.
struct RGBA {
    int W = 0, H = 0;
    std::vector<uint8_t> Px;
    const uint8_t* At(int x, int y) const { return &Px[(size_t(y) * W + x) * 4]; }
};

// The bitmap's colours and its alpha channel (255 everywhere without one).
inline RGBA FromBitmap(velbrin::TVLBitmap& B) {
    RGBA Out;
    Out.W = B.GetWidth();
    Out.H = B.GetHeight();
    Out.Px.resize(size_t(Out.W) * Out.H * 4);
    const bool Alpha = B.GetHasAlphaChannel();
    for (int y = 0; y < Out.H; ++y)
        for (int x = 0; x < Out.W; ++x) {
            const velbrin::TRGB c = B.GetPixels(x, y);
            uint8_t* p = &Out.Px[(size_t(y) * Out.W + x) * 4];
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = Alpha ? B.GetAlphaChannel()->GetPixels_vl8(x, y) : 255;
        }
    return Out;
}

// The first pixel where the colours (and the alphas when WithAlpha) differ, as text; empty when
// the pictures are equal.
inline std::string Difference(const RGBA& A, const RGBA& B, bool WithAlpha) {
    if (A.W != B.W || A.H != B.H) {
        std::ostringstream s;
        s << "sizes " << A.W << "x" << A.H << " and " << B.W << "x" << B.H;
        return s.str();
    }
    for (int y = 0; y < A.H; ++y)
        for (int x = 0; x < A.W; ++x) {
            const uint8_t *a = A.At(x, y), *b = B.At(x, y);
            for (int k = 0; k < (WithAlpha ? 4 : 3); ++k)
                if (a[k] != b[k]) {
                    std::ostringstream s;
                    s << "pixel " << x << "," << y << " channel " << k << ": " << int(a[k]) << " and " << int(b[k]);
                    return s.str();
                }
        }
    return std::string();
}

// ImageMagick's decoding of a file (Frame -1: the only picture), each sample the high byte of its
// 16-bit value. False when ImageMagick cannot read it.
inline bool MagickDecode(const std::string& Path, RGBA& Out, int Frame = -1) {
    const std::string Selected = Path + (Frame >= 0 ? "[" + std::to_string(Frame) + "]" : "");
    const std::string Name = qmtest::Quoted(Selected);
    const std::optional<std::string> Size = qmtest::Identify(Selected, "%w %h\n");
    if (!Size) return false;
    std::istringstream s(*Size);
    if (!(s >> Out.W >> Out.H)) return false;
    std::string Raw;
    if (qmtest::RunCommand("convert " + Name + " -depth 16 -endian MSB rgba:- 2>/dev/null", &Raw) != 0) return false;
    if (Raw.size() != size_t(Out.W) * Out.H * 8) return false;
    Out.Px.resize(size_t(Out.W) * Out.H * 4);
    for (size_t i = 0; i < Out.Px.size(); ++i) Out.Px[i] = uint8_t(Raw[i * 2]);
    return true;
}

// A binary PPM or PGM (maxval 255) as RGBA; false for anything else.
inline bool ParsePNM(const std::string& Data, RGBA& Out) {
    std::istringstream s(Data);
    std::string Magic;
    int MaxVal = 0;
    if (!(s >> Magic >> Out.W >> Out.H >> MaxVal) || MaxVal != 255 || (Magic != "P6" && Magic != "P5")) return false;
    s.get();
    const int Channels = Magic == "P6" ? 3 : 1;
    const size_t Start = size_t(s.tellg());
    if (Data.size() < Start + size_t(Out.W) * Out.H * Channels) return false;
    Out.Px.resize(size_t(Out.W) * Out.H * 4);
    for (size_t i = 0; i < size_t(Out.W) * Out.H; ++i)
        for (int k = 0; k < 4; ++k)
            Out.Px[i * 4 + k] = k == 3 ? 255 : uint8_t(Data[Start + i * Channels + (Channels == 3 ? k : 0)]);
    return true;
}

// A netpbm converter's output for a file ("pcxtoppm", "tgatoppm"), as RGBA.
inline bool NetpbmDecode(const std::string& Tool, const std::string& Path, RGBA& Out) {
    std::string Data;
    if (qmtest::RunCommand(Tool + " '" + Path + "' 2>/dev/null", &Data) != 0) return false;
    return ParsePNM(Data, Out);
}

// Writes the picture as a binary PPM (colours), PGM (red as the grey level, Grey) or PAM with
// alpha (Alpha), for the independent tools to convert.
inline void WriteNetpbm(const std::string& Path, const RGBA& Img, bool Grey = false, bool Alpha = false) {
    std::string Out;
    if (Alpha)
        Out = "P7\nWIDTH " + std::to_string(Img.W) + "\nHEIGHT " + std::to_string(Img.H) +
              "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    else
        Out = std::string(Grey ? "P5\n" : "P6\n") + std::to_string(Img.W) + " " + std::to_string(Img.H) + "\n255\n";
    for (size_t i = 0; i < size_t(Img.W) * Img.H; ++i) {
        const int n = Alpha ? 4 : (Grey ? 1 : 3);
        for (int k = 0; k < n; ++k) Out += char(Img.Px[i * 4 + k]);
    }
    qmtest::WriteFileBytes(Path, std::vector<uint8_t>(Out.begin(), Out.end()));
}

// A bitmap whose pixels come from Colour(x, y).
inline std::unique_ptr<velbrin::TVLBitmap> MakeRGB(int W, int H, const std::function<velbrin::TRGB(int, int)>& Colour) {
    auto B = std::make_unique<velbrin::TVLBitmap>(W, H, velbrin::vl24RGB);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) B->SetPixels_vl24RGB(x, y, Colour(x, y));
    return B;
}

// A picture of many colours: smooth ramps with a little noise.
inline std::unique_ptr<velbrin::TVLBitmap> MakePhoto(int W, int H) {
    return MakeRGB(W, H, [](int x, int y) {
        return velbrin::TRGB{uint8_t((x * 7 + y * 3) & 255), uint8_t((y * 5 + (x ^ y)) & 255), uint8_t((x * y) & 255)};
    });
}

// An 8-bit mask of the bitmap's size from Value(x, y).
inline std::unique_ptr<velbrin::TVLMask> MakeMask(int W, int H, const std::function<int(int, int)>& Value) {
    auto M = std::make_unique<velbrin::TVLMask>();
    M->AllocateBits(W, H, 8);
    M->Fill(255);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) M->SetPixel(x, y, Value(x, y));
    M->SyncFull();
    return M;
}

}  // namespace rasteroracle
