// For the print dialogs' tests: where the print methods put the page and the picture of a preview
// (the rules written out again from the I/O component's description, independently of its code),
// and finding a one-coloured picture on a page.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/io/vlprintparams.h"
#include "tests/support/testsupport.h"

namespace qmtest::printgeometry {

using velbrin::TVLBitmap;

constexpr uint8_t PictureRed = 200, PictureGreen = 30, PictureBlue = 60;

struct Box {
    int32_t Left = 0, Top = 0, Width = 0, Height = 0;
    bool operator==(const Box&) const = default;
    // The part inside a W x H page.
    Box Clipped(int32_t W, int32_t H) const {
        const int32_t l = std::max(Left, 0), t = std::max(Top, 0);
        const int32_t r = std::min(Left + Width, W), b = std::min(Top + Height, H);
        return r > l && b > t ? Box{l, t, r - l, b - t} : Box{};
    }
};

inline std::ostream& operator<<(std::ostream& Out, const Box& B) {
    return Out << "(" << B.Left << ", " << B.Top << ") " << B.Width << " x " << B.Height;
}

// Settings in inches.
struct Placement {
    double MarginTop, MarginLeft, MarginRight, MarginBottom;
    velbrin::TVLVerticalPos Vertical;
    velbrin::TVLHorizontalPos Horizontal;
    velbrin::TVLSize Size;
    double SpecWidth, SpecHeight;
};

struct Geometry {
    int32_t PageWidth = 0, PageHeight = 0;  // the preview bitmap
    Box Picture;                            // the picture's device rectangle on it
};

inline int32_t Trunc(double X) { return static_cast<int32_t>(std::trunc(X)); }

// The printed rectangle on a device of DpiX x DpiY pixels per inch whose page is PageW x PageH
// inches: the available area inside the margins, the size by its mode (the normal size at the
// picture's resolution, fitting with the device's), the place by the two positions, each device
// value truncated.
inline Box PrintedRect(int32_t DpiX, int32_t DpiY, double PageW, double PageH, int32_t PictureW, int32_t PictureH,
                       int32_t PictureDpi, const Placement& P) {
    const double aw = PageW - (P.MarginLeft + P.MarginRight), ah = PageH - (P.MarginTop + P.MarginBottom);
    double w = 0, h = 0;
    switch (P.Size) {
        case velbrin::vlsNORMAL:
            w = double(PictureW) / PictureDpi;
            h = double(PictureH) / PictureDpi;
            break;
        case velbrin::vlsFITTOPAGE: {
            const double w0 = double(PictureW) / DpiX, h0 = double(PictureH) / DpiY;
            const double k = std::min(aw / w0, ah / h0);
            w = w0 * k;
            h = h0 * k;
            break;
        }
        case velbrin::vlsFITTOPAGESTRETCH:
            w = aw;
            h = ah;
            break;
        case velbrin::vlsSPECIFIEDSIZE:
            w = P.SpecWidth;
            h = P.SpecHeight;
            break;
    }
    const double x = P.Horizontal == velbrin::vlhpLEFT     ? P.MarginLeft
                     : P.Horizontal == velbrin::vlhpCENTER ? P.MarginLeft + (aw - w) / 2
                                                           : P.MarginLeft + aw - w;
    const double y = P.Vertical == velbrin::vlvpTOP      ? P.MarginTop
                     : P.Vertical == velbrin::vlvpCENTER ? P.MarginTop + (ah - h) / 2
                                                         : P.MarginTop + ah - h;
    return Box{Trunc(DpiX * x), Trunc(DpiY * y), Trunc(DpiX * w), Trunc(DpiY * h)};
}

// The preview of a printer's page (PrinterW x PrinterH device pixels at PrinterDpi) in a view of
// ViewW x ViewH pixels: scaled to fit 5 pixels less than the view, the printer's resolution scaled
// alike, and the picture placed on it as on the printer.
inline Geometry PreviewGeometry(int32_t ViewW, int32_t ViewH, int32_t PrinterW, int32_t PrinterH, int32_t PrinterDpi,
                                int32_t PictureW, int32_t PictureH, int32_t PictureDpi, const Placement& P) {
    const double zoom = std::min((ViewW - 5) / (PrinterW / 100.0), (ViewH - 5) / (PrinterH / 100.0));
    const double factor = zoom / 100;
    Geometry g;
    g.PageWidth = std::max(Trunc(PrinterW * factor), 1);
    g.PageHeight = std::max(Trunc(PrinterH * factor), 1);
    const int32_t a = Trunc(PrinterDpi * factor);
    g.Picture = PrintedRect(a, a, double(g.PageWidth) / a, double(g.PageHeight) / a, PictureW, PictureH, PictureDpi, P);
    return g;
}

// The smallest box holding every pixel of the picture's colour or of its inversion (where the
// preview's dashed margin line crosses the picture).
inline Box FindPicture(TVLBitmap& Page) {
    const auto near = [](int a, int b) { return std::abs(a - b) < 24; };
    int32_t l = Page.GetWidth(), t = Page.GetHeight(), r = -1, b = -1;
    for (int32_t y = 0; y < Page.GetHeight(); ++y)
        for (int32_t x = 0; x < Page.GetWidth(); ++x) {
            const velbrin::TRGB p = Page.GetPixels_vl24RGB(x, y);
            const bool plain = near(p.r, PictureRed) && near(p.g, PictureGreen) && near(p.b, PictureBlue);
            const bool inverted =
                near(p.r, 255 - PictureRed) && near(p.g, 255 - PictureGreen) && near(p.b, 255 - PictureBlue);
            if (!plain && !inverted) continue;
            l = std::min(l, x);
            t = std::min(t, y);
            r = std::max(r, x);
            b = std::max(b, y);
        }
    return r < 0 ? Box{} : Box{l, t, r - l + 1, b - t + 1};
}

// A binary P6 file as pdftoppm writes it, into a 24-bit bitmap (left as it was when it is none).
inline void ReadPpm(const std::string& File, TVLBitmap& out) {
    const std::vector<uint8_t> bytes = qmtest::ReadFileBytes(File);
    std::istringstream head(std::string(bytes.begin(), bytes.begin() + long(std::min<size_t>(bytes.size(), 64))));
    std::string magic;
    int w = 0, h = 0, maxval = 0;
    head >> magic >> w >> h >> maxval;
    if (magic != "P6" || maxval != 255 || w <= 0 || h <= 0) return;
    const size_t start = size_t(head.tellg()) + 1;
    if (bytes.size() < start + size_t(3) * size_t(w) * size_t(h)) return;
    out.Allocate(w, h, velbrin::vl24RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = &bytes[start + 3 * (size_t(y) * size_t(w) + size_t(x))];
            out.SetPixels_vl24RGB(x, y, velbrin::TRGB{p[2], p[1], p[0]});
        }
}

}  // namespace qmtest::printgeometry
