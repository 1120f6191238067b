// Pages of PostScript and PDF files rendered by independent tools (ghostscript, poppler) at 72
// dots per inch, one pixel per point, and the picture a page should show: the bitmap fitted
// into the paper at its top left, white elsewhere.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlgeometry.h"
#include "tests/support/testsupport.h"

namespace qmtest {

// Red, green, blue bytes of every pixel, top row first.
struct Raster {
    int W = 0;
    int H = 0;
    std::vector<uint8_t> RGB;
};

// A binary PPM (P6) or PGM (P5) of maxval 255.
inline bool ReadPNM(const std::string& Path, Raster& Out) {
    const std::vector<uint8_t> b = ReadFileBytes(Path);
    size_t i = 0;
    auto Token = [&]() {
        std::string t;
        while (i < b.size()) {
            if (b[i] == '#') {
                while (i < b.size() && b[i] != '\n') ++i;
            } else if (isspace(b[i])) {
                if (!t.empty()) break;
                ++i;
            } else {
                t += char(b[i++]);
            }
        }
        return t;
    };
    const std::string Magic = Token();
    if (Magic != "P6" && Magic != "P5") return false;
    Out.W = std::atoi(Token().c_str());
    Out.H = std::atoi(Token().c_str());
    if (std::atoi(Token().c_str()) != 255) return false;
    ++i;  // the one blank after maxval
    const size_t n = size_t(Out.W) * Out.H;
    const size_t Channels = Magic == "P6" ? 3 : 1;
    if (b.size() < i + n * Channels) return false;
    Out.RGB.resize(n * 3);
    for (size_t p = 0; p < n; ++p)
        for (size_t c = 0; c < 3; ++c) Out.RGB[p * 3 + c] = b[i + p * Channels + (Channels == 3 ? c : 0)];
    return true;
}

// Every page of a PostScript file on paper of PaperW x PaperH points, through ghostscript.
inline bool RenderPS(const std::string& Path, int PaperW, int PaperH, std::vector<Raster>& Pages) {
    const std::string Dir = Path + ".gs";
    RunCommand("rm -rf '" + Dir + "' && mkdir -p '" + Dir + "'");
    const std::string Cmd = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r72 -dFIXEDMEDIA -dDEVICEWIDTHPOINTS=" +
                            std::to_string(PaperW) + " -dDEVICEHEIGHTPOINTS=" + std::to_string(PaperH) + " -o '" + Dir +
                            "/p%d.ppm' '" + Path + "' 2>&1";
    std::string Output;
    if (RunCommand(Cmd, &Output) != 0 || Output.find("Error") != std::string::npos) {
        ADD_FAILURE() << Output;
        return false;
    }
    Pages.clear();
    for (int n = 1;; ++n) {
        Raster r;
        if (!ReadPNM(Dir + "/p" + std::to_string(n) + ".ppm", r)) break;
        Pages.push_back(std::move(r));
    }
    return !Pages.empty();
}

// Every page of a PDF file through ghostscript (Poppler false) or poppler's pdftoppm.
inline bool RenderPDF(const std::string& Path, bool Poppler, std::vector<Raster>& Pages) {
    const std::string Dir = Path + (Poppler ? ".poppler" : ".gs");
    RunCommand("rm -rf '" + Dir + "' && mkdir -p '" + Dir + "'");
    const std::string Cmd =
        Poppler ? "pdftoppm -r 72 '" + Path + "' '" + Dir + "/p' 2>&1"
                : "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r72 -o '" + Dir + "/p-%d.ppm' '" + Path + "' 2>&1";
    std::string Output;
    if (RunCommand(Cmd, &Output) != 0 || !Output.empty()) {
        ADD_FAILURE() << Output;
        return false;
    }
    std::string List;
    RunCommand("ls '" + Dir + "' | sort -t- -k2 -n", &List);
    Pages.clear();
    size_t At = 0;
    while (At < List.size()) {
        const size_t End = List.find('\n', At);
        const std::string Name = List.substr(At, End - At);
        At = End == std::string::npos ? List.size() : End + 1;
        if (Name.empty()) continue;
        Raster r;
        if (!ReadPNM(std::string(Dir).append("/").append(Name), r)) return false;
        Pages.push_back(std::move(r));
    }
    return !Pages.empty();
}

// The page a picture should give: the bitmap fitted into PaperW x PaperH (a whole scale factor
// in these tests, so each pixel becomes a square block), at the top left, white elsewhere.
inline Raster FittedPage(velbrin::TVLBitmap& Bitmap, int PaperW, int PaperH) {
    const int w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
    int32_t W = 1, H = 1;
    velbrin::VLFitResample(w, h, PaperW, PaperH, W, H);
    Raster r;
    r.W = PaperW;
    r.H = PaperH;
    r.RGB.assign(size_t(PaperW) * PaperH * 3, 255);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const velbrin::TRGB c = Bitmap.GetPixels(x * w / W, y * h / H);
            uint8_t* p = &r.RGB[(size_t(y) * PaperW + x) * 3];
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
        }
    return r;
}

// The largest difference of one sample between two rasters of the same size (256 when the
// sizes differ), and the mean difference.
inline int MaxDifference(const Raster& A, const Raster& B, double* Mean = nullptr) {
    if (A.W != B.W || A.H != B.H || A.RGB.size() != B.RGB.size()) return 256;
    int Max = 0;
    double Sum = 0;
    for (size_t i = 0; i < A.RGB.size(); ++i) {
        const int d = std::abs(int(A.RGB[i]) - int(B.RGB[i]));
        Max = std::max(Max, d);
        Sum += d;
    }
    if (Mean) *Mean = A.RGB.empty() ? 0 : Sum / double(A.RGB.size());
    return Max;
}

// The samples of Got that lie outside the range of Want's 3 x 3 neighbourhood widened by
// Tolerance: a renderer that smooths edges blends neighbours but never makes other values.
inline int OutsideNeighbours(const Raster& Got, const Raster& Want, int Tolerance) {
    if (Got.W != Want.W || Got.H != Want.H) return Got.W * Got.H * 3 + 1;
    int Count = 0;
    for (int y = 0; y < Got.H; ++y)
        for (int x = 0; x < Got.W; ++x)
            for (int c = 0; c < 3; ++c) {
                int Lo = 255, Hi = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int xx = std::clamp(x + dx, 0, Got.W - 1), yy = std::clamp(y + dy, 0, Got.H - 1);
                        const int v = Want.RGB[(size_t(yy) * Want.W + xx) * 3 + c];
                        Lo = std::min(Lo, v);
                        Hi = std::max(Hi, v);
                    }
                const int v = Got.RGB[(size_t(y) * Got.W + x) * 3 + c];
                if (v < Lo - Tolerance || v > Hi + Tolerance) ++Count;
            }
    return Count;
}

// Test pictures: a colour pattern (ramps, a block, and with Stripes green changing from column
// to column, which only lossless codings keep), and a 1-bit picture
// with a black square on white and a small checker pattern.
inline void ColourPicture(velbrin::TVLBitmap& B, int W, int H, bool Stripes = true) {
    B.Allocate(W, H, velbrin::vl24RGB);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            velbrin::TRGB c{uint8_t(255 * y / std::max(1, H - 1)), uint8_t(Stripes ? 128 + 127 * (x % 2) : 128),
                            uint8_t(255 * x / std::max(1, W - 1))};  // blue, green, red
            if (x >= W / 2 && y >= H / 2) c = {40, 200, 10};
            B.SetPixels_vl24RGB(x, y, c);
        }
}

inline void BlackSquarePicture(velbrin::TVLBitmap& B, int W, int H) {
    B.Allocate(W, H, velbrin::vl1g);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            bool Black = x >= W / 4 && x < W * 3 / 4 && y >= H / 4 && y < H * 3 / 4;
            if (y < 3 && x < 6) Black = (x + y) % 2 == 0;
            B.SetPixels_vl1g(x, y, !Black);
        }
}

}  // namespace qmtest
