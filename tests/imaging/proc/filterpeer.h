// Comparing filtered library bitmaps with ImageMagick: binary PPM/PGM files written and read by
// the test itself (not by the library's codecs) and a runner for the tool.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "tests/support/testsupport.h"

namespace velbrin::filterpeer {

// ImageMagick's own binaries, not the command's shell wrappers.
inline std::string Magick(const std::string& Tool) {
    const std::string own = "/usr/bin/" + Tool + "-im6.q16";
    return qmtest::ToolAvailable(own) ? own : Tool;
}

#define REQUIRE_MAGICK()                                                        \
    do {                                                                        \
        if (!::qmtest::ToolAvailable(::velbrin::filterpeer::Magick("convert"))) \
            GTEST_SKIP() << "ImageMagick is not installed";                     \
    } while (0)

// A vl24RGB bitmap as P6 or a vl8g one as P5.
inline void WritePnm(TVLBitmap& B, const std::string& Path) {
    const bool rgb = B.GetPixelFormat() == vl24RGB;
    const int32_t w = B.GetWidth(), h = B.GetHeight();
    std::string head = std::string(rgb ? "P6" : "P5") + "\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    std::vector<uint8_t> bytes(head.begin(), head.end());
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            if (rgb) {
                const TRGB c = B.GetPixels_vl24RGB(x, y);
                bytes.insert(bytes.end(), {c.r, c.g, c.b});
            } else {
                bytes.push_back(B.GetPixels_vl8(x, y));
            }
        }
    qmtest::WriteFileBytes(Path, bytes);
}

// A binary PPM (as vl24RGB) or PGM (as vl8g) with 8-bit samples; nullptr when unreadable.
inline std::unique_ptr<TVLBitmap> ReadPnm(const std::string& Path) {
    const std::vector<uint8_t> b = qmtest::ReadFileBytes(Path);
    size_t pos = 0;
    auto token = [&]() {
        std::string t;
        while (pos < b.size() && (std::isspace(b[pos]) || b[pos] == '#')) {
            if (b[pos] == '#')
                while (pos < b.size() && b[pos] != '\n') ++pos;
            else
                ++pos;
        }
        while (pos < b.size() && !std::isspace(b[pos])) t += char(b[pos++]);
        return t;
    };
    const std::string magic = token();
    if (magic != "P6" && magic != "P5") return nullptr;
    const int32_t w = std::atoi(token().c_str()), h = std::atoi(token().c_str());
    if (token() != "255" || w <= 0 || h <= 0) return nullptr;
    ++pos;
    const bool rgb = magic == "P6";
    if (b.size() - pos < size_t(w) * h * (rgb ? 3 : 1)) return nullptr;
    auto out = std::make_unique<TVLBitmap>();
    out->Allocate(w, h, rgb ? vl24RGB : vl8g);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            if (rgb) {
                out->SetPixels_vl24RGB(x, y, TRGB{b[pos + 2], b[pos + 1], b[pos]});
                pos += 3;
            } else {
                out->SetPixels_vl8(x, y, b[pos++]);
            }
        }
    return out;
}

// Runs ImageMagick's convert on Input with Arguments and reads the result back (as PPM for
// colour input, PGM for grey); nullptr (with a test failure) when the tool fails.
inline std::unique_ptr<TVLBitmap> Convert(TVLBitmap& Input, const std::string& Arguments) {
    qmtest::TempDir dir;
    const bool rgb = Input.GetPixelFormat() == vl24RGB;
    const std::string in = dir.File(rgb ? "in.ppm" : "in.pgm"), out = dir.File(rgb ? "out.ppm" : "out.pgm");
    WritePnm(Input, in);
    const std::string cmd = Magick("convert") + " '" + in + "' " + Arguments + " -depth 8 '" + out + "'";
    EXPECT_EQ(qmtest::RunCommand(cmd), 0) << cmd;
    auto result = ReadPnm(out);
    EXPECT_NE(result, nullptr) << cmd;
    return result;
}

// The largest difference of any sample of two images of the same size and format (-1 when they
// differ in size or format).
inline int32_t MaxDifference(TVLBitmap& A, TVLBitmap& B) {
    if (A.GetWidth() != B.GetWidth() || A.GetHeight() != B.GetHeight() || A.GetPixelFormat() != B.GetPixelFormat())
        return -1;
    int32_t worst = 0;
    const int32_t bytes = A.GetWidth() * (A.GetBitCount() / 8);
    for (int32_t y = 0; y < A.GetHeight(); ++y) {
        std::vector<uint8_t> a(A.GetScanLine(y), A.GetScanLine(y) + bytes);
        const uint8_t* b = B.GetScanLine(y);
        for (int32_t i = 0; i < bytes; ++i) worst = std::max(worst, std::abs(int32_t(a[size_t(i)]) - b[i]));
    }
    return worst;
}

// Pseudo-random samples (a fixed linear congruential sequence), every pixel different.
inline std::unique_ptr<TVLBitmap> Noise(int32_t W, int32_t H, TVLPixelFormat Format, uint32_t Seed) {
    auto b = std::make_unique<TVLBitmap>();
    b->Allocate(W, H, Format);
    const int32_t bytes = W * (b->GetBitCount() / 8);
    for (int32_t y = 0; y < H; ++y) {
        uint8_t* row = b->GetScanLine(y);
        for (int32_t i = 0; i < bytes; ++i) {
            Seed = Seed * 1664525u + 1013904223u;
            row[i] = uint8_t(Seed >> 24);
        }
    }
    return b;
}

}  // namespace velbrin::filterpeer
