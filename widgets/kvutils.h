// Small routines the widgets share: embossed (disabled) pictures, an image list of masked
// images, a parent's background behind a control, captions cut to a width, point conversion
// between controls, text helpers and the widgets' screen cursors.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/colors.h"
#include "platform/rtl/types.h"
#include "platform/ui/controls.h"
#include "platform/ui/paintcanvas.h"

namespace velbrin {

// System colours the platform names by index only.
constexpr plat::TColor clWindowFrame = plat::SysColor(plat::COLOR_WINDOWFRAME);
constexpr plat::TColor cl3DLight = plat::SysColor(plat::COLOR_3DLIGHT);

// Screen cursors of the widgets: a hand and a dragging hand.
constexpr plat::TCursor crHandCursor = 14000, crDragCursor = 14001;

// The colour of a pixel of a 1, 4, 8, 24 or 32-bit bitmap as 0x00BBGGRR.
uint32_t BitmapPixel(const plat::TBitmap& Bitmap, int32_t X, int32_t Y);
void SetBitmapPixel(plat::TBitmap& Bitmap, int32_t X, int32_t Y, uint32_t Rgb);  // 24 or 32-bit bitmaps

// Images of one size, each with a mask of the pixels it covers.
class TImageList : public plat::TObject {
public:
    TImageList(int32_t AWidth, int32_t AHeight) : FWidth(AWidth), FHeight(AHeight) {}
    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }
    int32_t Count() const { return static_cast<int32_t>(FImages.size()); }
    // Appends an image; pixels of MaskColor (clNone: none) stay uncovered. Answers its index.
    int32_t AddMasked(const plat::TBitmap& Image, plat::TColor MaskColor);
    // Replaces image Index (grown with blank images as needed).
    void ReplaceMasked(int32_t Index, const plat::TBitmap& Image, plat::TColor MaskColor);
    // Draws the covered pixels of image Index with their top-left corner at (X, Y).
    void Draw(plat::TPaintCanvas& Canvas, int32_t X, int32_t Y, int32_t Index) const;
    bool Covered(int32_t Index, int32_t X, int32_t Y) const;
    uint32_t Pixel(int32_t Index, int32_t X, int32_t Y) const;

private:
    struct TImage {
        std::vector<uint32_t> Rgb;
        std::vector<bool> Mask;  // true: covered
    };
    void Store(TImage& Target, const plat::TBitmap& Image, plat::TColor MaskColor) const;
    int32_t FWidth, FHeight;
    std::vector<TImage> FImages;
};

// An embossed copy of Source: Face everywhere, the pixels not of MaskColor drawn in Shadow with
// (with the highlight flag) a Highlight copy one pixel down and right beneath. The caller owns it.
std::unique_ptr<plat::TBitmap> DisabledBitmap(const plat::TBitmap& Source, plat::TColor MaskColor, plat::TColor Face,
                                              bool WithHighlight, plat::TColor Shadow, plat::TColor Highlight);
std::unique_ptr<plat::TBitmap> DisabledBitmap(const plat::TBitmap& Source, plat::TColor MaskColor);
// Draws image Index of the list embossed at (X, Y).
void ImageListDisabledDraw(const TImageList& Images, plat::TPaintCanvas& Canvas, int32_t X, int32_t Y, int32_t Index,
                           bool WithHighlight, plat::TColor Shadow, plat::TColor Highlight);

// Paints what lies beneath the control (its parent's pixels) into Canvas, whose origin is the
// control's top-left corner.
void PaintParentBackground(plat::TControl& Control, plat::TPaintCanvas& Canvas);

// Text cut to fit Width with "..." (see the loop in the source); measured by Measure.
std::string ShortenText(const std::string& Text, const std::function<int32_t(const std::string&)>& Measure,
                        int32_t Width);
std::string ShortenText(const std::string& Text, plat::TPaintCanvas& Canvas, int32_t Width);

// The point in Source's client coordinates converted into Target's, through the screen.
plat::TPoint ClientToClient(const plat::TControl& Target, const plat::TControl& Source, plat::TPoint P);
// Scales the control's size and its children's bounds by M / D (rounded), then realigns them;
// used to follow a screen resolution other than 96 pixels per inch.
void ScaleBy(plat::TWinControl& Control, int32_t M, int32_t D);
// Whether one of the program's windows is the active window.
bool AppIsActive();

bool OnlyCharsOf(const std::string& Text, const std::string& Chars);
std::string ReplaceAll(const std::string& Text, const std::string& Search, const std::string& Replacement);
std::string RepeatChar(char C, int32_t Count);
inline int32_t Max(int32_t A, int32_t B) { return A > B ? A : B; }
inline int32_t Min(int32_t A, int32_t B) { return A < B ? A : B; }
inline int32_t RectWidth(const plat::TRect& R) { return R.Right - R.Left; }
inline int32_t RectHeight(const plat::TRect& R) { return R.Bottom - R.Top; }

// Start of the widget modules: registers the screen cursors once (when the application exists).
void WidgetsStartup();

}  // namespace velbrin
