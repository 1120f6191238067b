// Helpers for the flip and rotation tests: bitmaps in a chosen storage, a per-format pixel
// pattern, and netpbm images of a bitmap made through the per-format pixel getters, so that
// pamflip can say what a mirrored or turned bitmap must hold.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlfilebuffer.h"
#include "tests/imaging/core/bitmapstorage.h"
#include "tests/support/testsupport.h"

namespace velbrin::geomtest {

inline const char* FormatName(TVLPixelFormat F) {
    static const char* const names[] = {"vlnull",  "vl1g",  "vl8p",   "vl8g",    "vl16g",
                                        "vl24RGB", "vl32f", "vlCMYK", "vl48RGB", "vlCIELab"};
    return F < kPixelFormatCount ? names[F] : "?";
}

using storagetest::LocationName;

using storagetest::HoldsFormat;

using storagetest::StorageScope;

// An allocated bitmap whose pixels live in Location (new bitmaps made inside a StorageScope for
// files also go to files).
inline std::unique_ptr<TVLBitmap> MakeBitmap(TVLLocation Location, int32_t Width, int32_t Height,
                                             TVLPixelFormat Format) {
    auto b = std::make_unique<TVLBitmap>();
    b->MinFileSize = Location == vlFile ? 0 : 1 << 30;
    b->SetLocation(Location);
    b->Allocate(Width, Height, Format);
    return b;
}

// A value that differs between neighbouring pixels and channels.
inline uint32_t Mix(int32_t x, int32_t y, int32_t Channel, uint32_t Seed) {
    uint32_t v = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(Channel + 1) * 83492791u ^ Seed;
    v ^= v >> 13;
    v *= 0x5bd1e995u;
    return v ^ (v >> 15);
}

// Gives every pixel of B (any format) a value of the pattern, through the format's setter; a vl8p
// bitmap also gets a palette of distinct colours.
inline void FillPattern(TVLBitmap& B, uint32_t Seed) {
    const int32_t w = B.GetWidth(), h = B.GetHeight();
    if (B.GetPixelFormat() == vl8p)
        for (int32_t i = 0; i < 256; ++i) B.SetPalette(i, TRGB{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            auto m = [&](int c) { return Mix(x, y, c, Seed); };
            switch (B.GetPixelFormat()) {
                case vl1g: B.SetPixels_vl1g(x, y, (m(0) & 1) != 0); break;
                case vl8p:
                case vl8g: B.SetPixels_vl8(x, y, uint8_t(m(0))); break;
                case vl16g: B.SetPixels_vl16g(x, y, uint16_t(m(0))); break;
                case vl24RGB: B.SetPixels_vl24RGB(x, y, TRGB{uint8_t(m(0)), uint8_t(m(1)), uint8_t(m(2))}); break;
                case vl32f: B.SetPixels_vl32f(x, y, float(m(0) % 100000) / 99999.0f); break;
                case vlCMYK:
                    B.SetPixels_vlCMYK(x, y, TCMYK{uint8_t(m(0)), uint8_t(m(1)), uint8_t(m(2)), uint8_t(m(3))});
                    break;
                case vl48RGB: B.SetPixels_vl48RGB(x, y, TRGB48{uint16_t(m(0)), uint16_t(m(1)), uint16_t(m(2))}); break;
                case vlCIELab: B.SetPixels_vlCIELab(x, y, TCIELab{uint8_t(m(0)), int8_t(m(1)), int8_t(m(2))}); break;
                case vlnull: break;
            }
        }
}

// Gives B an alpha channel holding a pattern.
inline void AddAlphaPattern(TVLBitmap& B, uint32_t Seed) {
    TVLBitmap& a = *B.GetAlphaChannel();
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        for (int32_t x = 0; x < a.GetWidth(); ++x) B.SetAlpha(x, y, uint8_t(Mix(x, y, 9, Seed)));
}

// A netpbm image: its size and samples, Depth per pixel, rows from the top.
struct TNetpbm {
    int32_t Width = 0, Height = 0, Depth = 0, MaxVal = 0;
    std::vector<uint32_t> Samples;
    bool operator==(const TNetpbm&) const = default;
};

inline void PutSample(std::vector<uint8_t>& Out, uint32_t v, int32_t MaxVal) {
    if (MaxVal > 255) Out.push_back(uint8_t(v >> 8));
    Out.push_back(uint8_t(v));
}

// The netpbm file of B, read pixel by pixel through the getters of its format: PBM for vl1g (a
// set bit of the file is black), PGM for vl8g, vl8p (the index) and vl16g, PPM for vl24RGB and
// vl48RGB, PAM for vlCMYK (four samples), vlCIELab (l and the bytes of a and b) and vl32f (the
// four bytes of each float).
inline std::vector<uint8_t> ToNetpbm(TVLBitmap& B) {
    const int32_t w = B.GetWidth(), h = B.GetHeight();
    const TVLPixelFormat f = B.GetPixelFormat();
    std::ostringstream head;
    int32_t maxval = 255;
    switch (f) {
        case vl1g: head << "P4\n" << w << ' ' << h << '\n'; break;
        case vl8p:
        case vl8g: head << "P5\n" << w << ' ' << h << "\n255\n"; break;
        case vl16g: head << "P5\n" << w << ' ' << h << "\n65535\n", maxval = 65535; break;
        case vl24RGB: head << "P6\n" << w << ' ' << h << "\n255\n"; break;
        case vl48RGB: head << "P6\n" << w << ' ' << h << "\n65535\n", maxval = 65535; break;
        case vl32f:
        case vlCMYK:
        case vlCIELab:
            head << "P7\nWIDTH " << w << "\nHEIGHT " << h << "\nDEPTH " << (f == vlCIELab ? 3 : 4)
                 << "\nMAXVAL 255\nENDHDR\n";
            break;
        case vlnull: break;
    }
    const std::string hs = head.str();
    std::vector<uint8_t> out(hs.begin(), hs.end());
    for (int32_t y = 0; y < h; ++y) {
        uint8_t bits = 0;
        for (int32_t x = 0; x < w; ++x) {
            switch (f) {
                case vl1g:
                    if (!B.GetPixels_vl1g(x, y)) bits |= uint8_t(0x80 >> (x % 8));
                    if (x % 8 == 7 || x == w - 1) {
                        out.push_back(bits);
                        bits = 0;
                    }
                    break;
                case vl8p:
                case vl8g: out.push_back(B.GetPixels_vl8(x, y)); break;
                case vl16g: PutSample(out, B.GetPixels_vl16g(x, y), maxval); break;
                case vl24RGB: {
                    const TRGB c = B.GetPixels_vl24RGB(x, y);
                    out.insert(out.end(), {c.r, c.g, c.b});
                    break;
                }
                case vl48RGB: {
                    const TRGB48 c = B.GetPixels_vl48RGB(x, y);
                    PutSample(out, c.r, maxval);
                    PutSample(out, c.g, maxval);
                    PutSample(out, c.b, maxval);
                    break;
                }
                case vl32f: {
                    const float v = B.GetPixels_vl32f(x, y);
                    uint8_t b[4];
                    std::memcpy(b, &v, 4);
                    out.insert(out.end(), b, b + 4);
                    break;
                }
                case vlCMYK: {
                    const TCMYK c = B.GetPixels_vlCMYK(x, y);
                    out.insert(out.end(), {c.c, c.m, c.y, c.k});
                    break;
                }
                case vlCIELab: {
                    const TCIELab c = B.GetPixels_vlCIELab(x, y);
                    out.insert(out.end(), {c.l, uint8_t(c.a), uint8_t(c.b)});
                    break;
                }
                case vlnull: break;
            }
        }
    }
    return out;
}

// Reads a binary PBM, PGM, PPM or PAM file (no comments); an empty result when it is malformed.
inline TNetpbm ParseNetpbm(const std::vector<uint8_t>& Data) {
    TNetpbm r;
    size_t pos = 0;
    auto word = [&]() {
        while (pos < Data.size() && std::isspace(Data[pos])) ++pos;
        std::string s;
        while (pos < Data.size() && !std::isspace(Data[pos])) s += char(Data[pos++]);
        return s;
    };
    const std::string magic = word();
    if (magic == "P7") {
        for (std::string key = word(); key != "ENDHDR" && !key.empty(); key = word()) {
            if (key == "TUPLTYPE") {
                word();
                continue;
            }
            const int v = std::stoi(word());
            if (key == "WIDTH") r.Width = v;
            if (key == "HEIGHT") r.Height = v;
            if (key == "DEPTH") r.Depth = v;
            if (key == "MAXVAL") r.MaxVal = v;
        }
    } else if (magic == "P4" || magic == "P5" || magic == "P6") {
        r.Width = std::stoi(word());
        r.Height = std::stoi(word());
        r.Depth = magic == "P6" ? 3 : 1;
        r.MaxVal = magic == "P4" ? 1 : std::stoi(word());
    } else {
        return TNetpbm{};
    }
    ++pos;  // the single white-space character after the header
    if (r.MaxVal == 1 && magic == "P4") {
        const size_t rowBytes = size_t(r.Width + 7) / 8;
        if (pos + rowBytes * size_t(r.Height) > Data.size()) return TNetpbm{};
        for (int32_t y = 0; y < r.Height; ++y)
            for (int32_t x = 0; x < r.Width; ++x)
                r.Samples.push_back((Data[pos + size_t(y) * rowBytes + size_t(x / 8)] >> (7 - x % 8)) & 1);
        return r;
    }
    const size_t bytes = r.MaxVal > 255 ? 2 : 1;
    const size_t count = size_t(r.Width) * size_t(r.Height) * size_t(r.Depth);
    if (pos + count * bytes > Data.size()) return TNetpbm{};
    for (size_t i = 0; i < count; ++i, pos += bytes)
        r.Samples.push_back(bytes == 2 ? (uint32_t(Data[pos]) << 8) | Data[pos + 1] : Data[pos]);
    return r;
}

// What pamflip with Args (for example "-lr" or "-r90") makes of the netpbm image of B.
inline TNetpbm PamflipOf(TVLBitmap& B, const std::string& Args) {
    std::vector<uint8_t> out;
    const int status = qmtest::RunWithInput("pamflip " + Args, ToNetpbm(B), out);
    EXPECT_EQ(status, 0) << "pamflip " << Args;
    return ParseNetpbm(out);
}

inline TNetpbm NetpbmOf(TVLBitmap& B) { return ParseNetpbm(ToNetpbm(B)); }

}  // namespace velbrin::geomtest
