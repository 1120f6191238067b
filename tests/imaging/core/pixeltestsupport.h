// Test helpers for pixel-level tests of TVLBitmap: a storage choice for the bitmaps a test makes,
// and pixel values of any format written and compared through the per-format accessors.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlfilebuffer.h"
#include "tests/imaging/core/bitmapstorage.h"
#include "tests/support/testsupport.h"

namespace velbrin::pixeltest {

using storagetest::StorageScope;

// A pixel of any format: vl1g, vl8g, vl16g, vl32f use v[0]; vl24RGB, vl8p (its palette colour)
// and vl48RGB red, green, blue; vlCMYK c, m, y, k; vlCIELab l, a, b.
struct Px {
    double v[4] = {0, 0, 0, 0};
};
inline Px P1(double a) { return Px{{a, 0, 0, 0}}; }
inline Px P3(double a, double b, double c) { return Px{{a, b, c, 0}}; }
inline Px P4(double a, double b, double c, double d) { return Px{{a, b, c, d}}; }

// Writes p at (x, y) through the setter of the bitmap's format. vl8p takes the index in v[0].
inline void SetPx(TVLBitmap& B, int x, int y, const Px& p) {
    const auto& v = p.v;
    switch (B.GetPixelFormat()) {
        case vl1g: B.SetPixels_vl1g(x, y, v[0] != 0); break;
        case vl8p:
        case vl8g: B.SetPixels_vl8(x, y, static_cast<uint8_t>(v[0])); break;
        case vl16g: B.SetPixels_vl16g(x, y, static_cast<uint16_t>(v[0])); break;
        case vl24RGB: B.SetPixels_vl24RGB(x, y, TRGB{uint8_t(v[2]), uint8_t(v[1]), uint8_t(v[0])}); break;
        case vl32f: B.SetPixels_vl32f(x, y, static_cast<float>(v[0])); break;
        case vlCMYK: B.SetPixels_vlCMYK(x, y, TCMYK{uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2]), uint8_t(v[3])}); break;
        case vl48RGB: B.SetPixels_vl48RGB(x, y, TRGB48{uint16_t(v[0]), uint16_t(v[1]), uint16_t(v[2])}); break;
        case vlCIELab: B.SetPixels_vlCIELab(x, y, TCIELab{uint8_t(v[0]), int8_t(v[1]), int8_t(v[2])}); break;
        case vlnull: break;
    }
}

// Compares the pixel at (x, y) with p through the getter of the bitmap's format; vl8p compares
// the palette colour of the index. Floats must agree to 4 units in the last place.
inline ::testing::AssertionResult PxIs(TVLBitmap& B, int x, int y, const Px& p) {
    std::array<double, 4> got{};
    int n = 1;
    switch (B.GetPixelFormat()) {
        case vl1g: got[0] = B.GetPixels_vl1g(x, y); break;
        case vl8g: got[0] = B.GetPixels_vl8(x, y); break;
        case vl16g: got[0] = B.GetPixels_vl16g(x, y); break;
        case vl32f: got[0] = B.GetPixels_vl32f(x, y); break;
        case vl8p:
        case vl24RGB: {
            const TRGB c = B.GetPixelFormat() == vl8p ? B.GetPalette(B.GetPixels_vl8(x, y)) : B.GetPixels_vl24RGB(x, y);
            got = {double(c.r), double(c.g), double(c.b), 0};
            n = 3;
            break;
        }
        case vlCMYK: {
            const TCMYK c = B.GetPixels_vlCMYK(x, y);
            got = {double(c.c), double(c.m), double(c.y), double(c.k)};
            n = 4;
            break;
        }
        case vl48RGB: {
            const TRGB48 c = B.GetPixels_vl48RGB(x, y);
            got = {double(c.r), double(c.g), double(c.b), 0};
            n = 3;
            break;
        }
        case vlCIELab: {
            const TCIELab c = B.GetPixels_vlCIELab(x, y);
            got = {double(c.l), double(c.a), double(c.b), 0};
            n = 3;
            break;
        }
        case vlnull: return ::testing::AssertionFailure() << "no pixel format";
    }
    for (int i = 0; i < n; ++i) {
        const double want = B.GetPixelFormat() == vl32f ? double(float(p.v[i])) : p.v[i];
        const bool same = B.GetPixelFormat() == vl32f ? std::fabs(got[i] - want) <= 4 * 1.1920929e-7 * std::fabs(want)
                                                      : got[i] == want;
        if (!same) {
            auto r = ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is (";
            for (int k = 0; k < n; ++k) r << (k ? ", " : "") << got[k];
            r << "), expected (";
            for (int k = 0; k < n; ++k) r << (k ? ", " : "") << p.v[k];
            return r << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

inline const char* FormatName(TVLPixelFormat F) {
    static const char* const names[] = {"vlnull",  "vl1g",  "vl8p",   "vl8g",    "vl16g",
                                        "vl24RGB", "vl32f", "vlCMYK", "vl48RGB", "vlCIELab"};
    return F < kPixelFormatCount ? names[F] : "?";
}

}  // namespace velbrin::pixeltest
