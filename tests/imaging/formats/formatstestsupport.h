// Shared pieces of the codec tests: streams over bytes, pixels of a bitmap as RGBA bytes, and the
// pixels ImageMagick reads from a file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmask.h"
#include "platform/rtl/streams.h"
#include "tests/support/oracles.h"
#include "tests/support/testsupport.h"

namespace qmtest {

// V appended to B, least significant byte first.
inline void Put16(std::vector<uint8_t>& B, uint32_t V) {
    B.push_back(uint8_t(V));
    B.push_back(uint8_t(V >> 8));
}
inline void Put32(std::vector<uint8_t>& B, uint32_t V) {
    Put16(B, V);
    Put16(B, V >> 16);
}

inline void LoadStream(plat::TMemoryStream& Stream, const std::vector<uint8_t>& Bytes) {
    Stream.Clear();
    if (!Bytes.empty()) Stream.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
    Stream.SetPosition(0);
}

inline std::vector<uint8_t> StreamBytes(plat::TMemoryStream& Stream) {
    std::vector<uint8_t> Out(size_t(Stream.Size()));
    Stream.SetPosition(0);
    if (!Out.empty()) Stream.ReadBuffer(Out.data(), int64_t(Out.size()));
    return Out;
}

// Red, green, blue and alpha of every pixel, top row first; the alpha from Mask (255 without).
inline std::vector<uint8_t> BitmapRGBA(velbrin::TVLBitmap& Bitmap, velbrin::TVLMask* Mask = nullptr) {
    std::vector<uint8_t> Out;
    const int32_t W = Bitmap.GetWidth(), H = Bitmap.GetHeight();
    Out.reserve(size_t(W) * H * 4);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            const velbrin::TRGB c = Bitmap.GetPixels(x, y);
            Out.insert(Out.end(), {c.r, c.g, c.b, uint8_t(Mask ? Mask->GetPixel(x, y) : 255)});
        }
    return Out;
}

// The pixels ImageMagick reads from image Frame of Path as 8-bit RGBA, with its width and height;
// false when it cannot read the file.
inline bool MagickRGBA(const std::string& Path, int32_t& W, int32_t& H, std::vector<uint8_t>& Pixels,
                       int32_t Frame = 0) {
    const std::string Source = "'" + Path + "[" + std::to_string(Frame) + "]'";
    const std::optional<std::string> Size = Identify(Path + "[" + std::to_string(Frame) + "]", "%w %h");
    if (!Size || sscanf(Size->c_str(), "%d %d", &W, &H) != 2) return false;
    std::vector<uint8_t> Out;
    if (RunWithInput("convert " + Source + " -depth 8 rgba:- 2>/dev/null", {}, Out) != 0) return false;
    Pixels = std::move(Out);
    return Pixels.size() == size_t(W) * H * 4;
}

}  // namespace qmtest
