// A list of small images of one size, each with its transparent pixels (from a mask bitmap or a
// mask colour). Menus show them as item icons; canvases draw them.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/colors.h"
#include "platform/rtl/classes.h"

namespace plat {

class TPaintCanvas;

class TImageList : public TComponent {
public:
    explicit TImageList(TComponent* AOwner);  // 16 x 16
    ~TImageList() override;

    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }
    // Clears the list when the size changes.
    void SetSize(int32_t AWidth, int32_t AHeight);
    int32_t Count() const;

    // Adds the image (a bitmap as wide as several images adds each of them, left to right) and
    // answers the index of the first. Mask: set (non-black) pixels are transparent; nullptr for
    // none. EInvalidOperation ("Invalid image size") when the height differs from the list's or
    // the width is not a whole number of images.
    int32_t Add(const TBitmap& Image, const TBitmap* Mask);
    // The same with the pixels of MaskColor transparent.
    int32_t AddMasked(const TBitmap& Image, TColor MaskColor);
    void Delete(int32_t Index);  // EListError out of range
    void Clear();

    // Draws the image's opaque pixels at (X, Y); a disabled image is drawn greyed.
    void Draw(TPaintCanvas& Canvas, int32_t X, int32_t Y, int32_t Index, bool Enabled = true) const;
    // The image as a 24-bit bitmap of the list's size, its transparent pixels in Background.
    // EListError for an index out of range.
    void GetBitmap(int32_t Index, TBitmap& Image, TColor Background) const;
    // Whether the image's pixel is transparent; false outside.
    bool Transparent(int32_t Index, int32_t X, int32_t Y) const;

private:
    friend struct TImageListAccess;
    int32_t AddImages(const TBitmap& Image, const TBitmap* Mask, bool UseColor, TColor MaskColor);
    int32_t FWidth = 16, FHeight = 16;
    struct TQt;
    std::unique_ptr<TQt> FQt;
};

}  // namespace plat
