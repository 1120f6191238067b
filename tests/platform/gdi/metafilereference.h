// Metafiles drawn by independent renderers (libwmf's wmf2gd for classic metafiles, Inkscape for
// enhanced ones) and compared with the player's drawing, allowing for anti-aliased and
// differently rounded edges.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi/bitmap.h"
#include "tests/support/testsupport.h"

namespace plat::mftest {

// Whether the independent renderers are installed (`make test` installs them); false, with Why,
// when one is missing.
bool HaveLibwmf(std::string& Why);
bool HaveInkscape(std::string& Why);

// Draws the file at Width x Height on white with the independent renderer of its kind; false,
// with Why, when the renderer fails.
bool RenderWithLibwmf(const std::string& Wmf, int Width, int Height, qmtest::TPpmImage& Out, std::string& Why);
bool RenderWithInkscape(const std::string& Emf, int Width, int Height, qmtest::TPpmImage& Out, std::string& Why);
// libwmf's SVG of a classic metafile (wmf2svg, which keeps the pens' caps, joins and dashes that
// wmf2gd drops), rasterised by Inkscape at Width x Height; false, with Why, when a tool is
// missing (HaveLibwmfSvg) or fails.
bool HaveLibwmfSvg(std::string& Why);
bool RenderWithLibwmfSvg(const std::string& Wmf, int Width, int Height, qmtest::TPpmImage& Out, std::string& Why);

// A 24-bit bitmap as an RGB picture.
qmtest::TPpmImage PictureOf(TBitmap& Bitmap);

// The two pictures after every pixel is taken as the nearest colour of Palette (0xRRGGBB): a
// pixel disagrees when the other picture has no pixel of its colour within one pixel of it (in
// either direction). Map marks them ('X') row by row, for the failure message.
struct TComparison {
    int Disagreeing = 0;
    int Total = 0;
    std::string Map;
};
TComparison ComparePictures(const qmtest::TPpmImage& Ours, const qmtest::TPpmImage& Reference,
                            const std::vector<uint32_t>& Palette);

// The share of the pixels of rows Top..Bottom-1 and columns Left..Right-1 nearer Color than white.
double Ink(const qmtest::TPpmImage& Picture, int Left, int Top, int Right, int Bottom, uint32_t Color);

}  // namespace plat::mftest
