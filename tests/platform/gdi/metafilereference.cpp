/*
 * Has other programs (wmf2gd, wmf2svg, Inkscape) render a metafile and measures how far our own
 * drawing departs from theirs. Each renderer runs shell commands that leave a PNG beside the
 * input, which one shared step turns into an RGB picture through pngtopnm. PictureOf brings a
 * bitmap into the same form, so that ComparePictures can class the pixels of both and count those
 * without a match nearby. Ask the matching Have function first, since a renderer reports a missing
 * tool as an ordinary failure.
 */
#include "tests/platform/gdi/metafilereference.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace plat::mftest {

namespace {

bool PngToPicture(const std::string& Png, qmtest::TPpmImage& Out, std::string& Why) {
    const std::string ppm = Png + ".ppm";
    // Transparent parts are laid over white, the colour Ink counts as blank. The file is read only
    // if the command succeeded, and both failures give the same reason.
    if (qmtest::RunCommand("pngtopnm -mix -background white " + qmtest::ShellQuoted(Png) + " > " +
                           qmtest::ShellQuoted(ppm) + " 2>/dev/null") != 0 ||
        !qmtest::ReadPpm(ppm, Out)) {
        Why = "pngtopnm could not convert " + Png;
        return false;
    }
    return true;
}

// Squared distance between A, here 0x00RRGGBB, and the bytes R, G, B at P. It is at most 3 x 255 x
// 255 = 195075, so an int holds it.
int Distance2(uint32_t A, const uint8_t* P) {
    const int dr = int(A >> 16 & 0xFF) - P[0], dg = int(A >> 8 & 0xFF) - P[1], db = int(A & 0xFF) - P[2];
    return dr * dr + dg * dg + db * db;
}

// Gives each pixel the index of its nearest palette colour, row by row; a tie keeps the lower
// index. With {white, black}, grey 128 is 3 x 127² from white and 3 x 128² from black, so
// antialiased edges fall to 0 or 1. A palette of fewer than two colours puts every pixel in class
// 0, and nothing can then disagree.
std::vector<int> Classes(const qmtest::TPpmImage& P, const std::vector<uint32_t>& Palette) {
    std::vector<int> out(size_t(P.W) * size_t(P.H));
    for (int y = 0; y < P.H; ++y)
        for (int x = 0; x < P.W; ++x) {
            int best = 0;
            for (size_t k = 1; k < Palette.size(); ++k)
                if (Distance2(Palette[k], P.Pixel(x, y)) < Distance2(Palette[size_t(best)], P.Pixel(x, y)))
                    best = int(k);
            out[size_t(y) * size_t(P.W) + size_t(x)] = best;
        }
    return out;
}

}  // namespace

bool HaveLibwmf(std::string& Why) {
    if (qmtest::ToolAvailable("wmf2gd") && qmtest::ToolAvailable("pngtopnm")) return true;
    Why = "wmf2gd (libwmf-bin) or pngtopnm is not installed";
    return false;
}

bool HaveInkscape(std::string& Why) {
    if (qmtest::ToolAvailable("inkscape") && qmtest::ToolAvailable("pngtopnm")) return true;
    Why = "inkscape or pngtopnm is not installed";
    return false;
}

bool RenderWithLibwmf(const std::string& Wmf, int Width, int Height, qmtest::TPpmImage& Out, std::string& Why) {
    const std::string png = Wmf + ".png";
    if (qmtest::RunCommand("wmf2gd --maxwidth=" + std::to_string(Width) + " --maxheight=" + std::to_string(Height) +
                           " --maxsize -o " + qmtest::ShellQuoted(png) + " " + qmtest::ShellQuoted(Wmf) +
                           " >/dev/null 2>&1") != 0) {
        Why = "wmf2gd failed on " + Wmf;
        return false;
    }
    return PngToPicture(png, Out, Why);
}

bool RenderWithInkscape(const std::string& Emf, int Width, int Height, qmtest::TPpmImage& Out, std::string& Why) {
    const std::string png = Emf + ".png";
    // Inkscape keeps its settings and caches beside the file, not in the user's home.
    const std::string home = qmtest::ShellQuoted(Emf.substr(0, Emf.find_last_of('/') + 1) + "inkscape-home");
    // In a path without a slash, npos + 1 wraps to 0 and the home becomes a relative directory.
    // The XDG variables are set too because, where the environment has them, they take precedence
    // over HOME.
    if (qmtest::RunCommand("HOME=" + home + " XDG_CONFIG_HOME=" + home + " XDG_CACHE_HOME=" + home +
                           " XDG_DATA_HOME=" + home + " inkscape " + qmtest::ShellQuoted(Emf) +
                           " --export-type=png --export-filename=" + qmtest::ShellQuoted(png) +
                           " --export-width=" + std::to_string(Width) + " --export-height=" + std::to_string(Height) +
                           " --export-background=white --export-background-opacity=1 >/dev/null 2>&1") != 0) {
        Why = "inkscape failed on " + Emf;
        return false;
    }
    return PngToPicture(png, Out, Why);
}

bool HaveLibwmfSvg(std::string& Why) {
    if (qmtest::ToolAvailable("wmf2svg") && qmtest::ToolAvailable("inkscape") && qmtest::ToolAvailable("pngtopnm"))
        return true;
    Why = "wmf2svg (libwmf-bin), inkscape or pngtopnm is not installed";
    return false;
}

// Works in three steps: wmf2svg writes the SVG, its text is patched and written back in place, and
// Inkscape rasterises the patched file.
bool RenderWithLibwmfSvg(const std::string& Wmf, int Width, int Height, qmtest::TPpmImage& Out, std::string& Why) {
    const std::string svg = Wmf + ".svg", png = Wmf + ".svg.png";
    if (qmtest::RunCommand("wmf2svg -o " + qmtest::ShellQuoted(svg) + " " + qmtest::ShellQuoted(Wmf) +
                           " >/dev/null 2>&1") != 0) {
        Why = "wmf2svg failed on " + Wmf;
        return false;
    }
    // wmf2svg leaves the fill of its polylines unsaid, which SVG takes as black: they are strokes.
    // It also draws the picture into less than the SVG's width: the first rectangle (the picture's
    // ground, drawn first by the callers) becomes the SVG's view box.
    const std::vector<uint8_t> bytes = qmtest::ReadFileBytes(svg);
    std::string text(bytes.begin(), bytes.end());
    // The 7 skips past the opening quote of the style. The inserted text also breaks the match, so
    // no style is patched twice, and one that starts with another property keeps its fill.
    for (size_t at = 0; (at = text.find("style=\"stroke-width", at)) != std::string::npos; at += 20)
        text.insert(at + 7, "fill:none; ");
    double x = 0, y = 0, w = 0, h = 0;
    // Searched only after the loop above, whose insertions shift the offsets.
    const size_t rect = text.find("<rect x=\""), svgTag = text.find("<svg ");
    if (rect == std::string::npos || svgTag == std::string::npos ||
        std::sscanf(text.c_str() + rect, "<rect x=\"%lf\" y=\"%lf\" width=\"%lf\" height=\"%lf\"", &x, &y, &w, &h) !=
            4) {
        Why = "wmf2svg drew no ground rectangle in " + svg;
        return false;
    }
    // Without preserveAspectRatio none, a ground of other proportions would leave margins. A 100 x
    // 50 ground exported at 200 x 200 is stretched 2 times across and 4 times down.
    text.insert(svgTag + 5, "viewBox=\"" + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
                                std::to_string(h) + "\" preserveAspectRatio=\"none\" ");
    qmtest::WriteFileBytes(svg, std::vector<uint8_t>(text.begin(), text.end()));
    const std::string home = qmtest::ShellQuoted(Wmf.substr(0, Wmf.find_last_of('/') + 1) + "inkscape-home");
    if (qmtest::RunCommand("HOME=" + home + " XDG_CONFIG_HOME=" + home + " XDG_CACHE_HOME=" + home +
                           " XDG_DATA_HOME=" + home + " inkscape " + qmtest::ShellQuoted(svg) +
                           " --export-type=png --export-filename=" + qmtest::ShellQuoted(png) +
                           " --export-width=" + std::to_string(Width) + " --export-height=" + std::to_string(Height) +
                           " --export-background=white --export-background-opacity=1 >/dev/null 2>&1") != 0) {
        Why = "inkscape failed on " + svg;
        return false;
    }
    return PngToPicture(png, Out, Why);
}

// Expects 24 or 32 bits a pixel, stored blue, green, red; the copy swaps them to red, green, blue
// and drops a fourth byte.
qmtest::TPpmImage PictureOf(TBitmap& Bitmap) {
    qmtest::TPpmImage p;
    p.W = Bitmap.Width();
    p.H = Bitmap.Height();
    p.Rgb.resize(size_t(p.W) * size_t(p.H) * 3);
    const int bytes = Bitmap.BitsPerPixel() / 8;
    for (int y = 0; y < p.H; ++y)
        for (int x = 0; x < p.W; ++x) {
            const uint8_t* s = Bitmap.ScanLine(y) + ptrdiff_t(x) * bytes;
            uint8_t* d = &p.Rgb[(size_t(y) * size_t(p.W) + size_t(x)) * 3];
            d[0] = s[2], d[1] = s[1], d[2] = s[0];
        }
    return p;
}

TComparison ComparePictures(const qmtest::TPpmImage& Ours, const qmtest::TPpmImage& Reference,
                            const std::vector<uint32_t>& Palette) {
    TComparison c;
    // Different sizes count as one disagreement out of one, a full mismatch by ratio, and the
    // return keeps the shared indices below within both pictures.
    if (Ours.W != Reference.W || Ours.H != Reference.H) {
        c.Disagreeing = c.Total = 1;
        c.Map = "sizes differ: " + std::to_string(Ours.W) + " x " + std::to_string(Ours.H) + " and " +
                std::to_string(Reference.W) + " x " + std::to_string(Reference.H);
        return c;
    }
    const int w = Ours.W, h = Ours.H;
    const std::vector<int> a = Classes(Ours, Palette), b = Classes(Reference, Palette);
    // Whether the class occurs in the 3 x 3 pixels around (X, Y), cut off at the picture's edges.
    auto near = [&](const std::vector<int>& In, int X, int Y, int Class) {
        for (int y = std::max(0, Y - 1); y <= std::min(h - 1, Y + 1); ++y)
            for (int x = std::max(0, X - 1); x <= std::min(w - 1, X + 1); ++x)
                if (In[size_t(y) * size_t(w) + size_t(x)] == Class) return true;
        return false;
    };
    c.Total = w * h;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            // Both directions are needed: a dot only in the reference passes the first test, as
            // our white finds white beside it, and fails the second. A one-pixel line shifted by 1
            // agrees; shifted by 2, it disagrees at both its places.
            const bool agree = near(b, x, y, a[i]) && near(a, x, y, b[i]);
            if (!agree) ++c.Disagreeing;
            c.Map += agree ? '.' : 'X';
        }
        c.Map += '\n';
    }
    return c;
}

// Share of the pixels nearer to Color (0x00RRGGBB) than to white, from 0 to 1. Right and Bottom
// are exclusive, and the bounds are not clamped, so they must lie within the picture. An equal
// distance counts as blank, and an empty area gives 0.
double Ink(const qmtest::TPpmImage& Picture, int Left, int Top, int Right, int Bottom, uint32_t Color) {
    int ink = 0, all = 0;
    for (int y = Top; y < Bottom; ++y)
        for (int x = Left; x < Right; ++x, ++all)
            if (Distance2(Color, Picture.Pixel(x, y)) < Distance2(0xFFFFFF, Picture.Pixel(x, y))) ++ink;
    return all ? double(ink) / all : 0;
}

}  // namespace plat::mftest
