/*
 * Holds equally sized images as 32-bit pixels that are either fully opaque or fully clear. Both
 * ways of adding end in AddImages, which cuts a bitmap into cells and settles transparency once;
 * drawing, export to a bitmap and pixel queries then rely on the stored alpha alone. Icons for
 * toolkit widgets are built from the same store through an access struct.
 */
#include "platform/ui/imagelist.h"

#include <QImage>
#include <QPixmap>
#include <vector>

#include "platform/ui/imagelistqt.h"
#include "platform/ui/paintcanvas.h"
#include "platform/ui/paintsurface.h"

namespace plat {

struct TImageList::TQt {
    std::vector<QImage> Images;  // ARGB32, alpha 0 or 255
};

struct TImageListAccess {
    static const std::vector<QImage>& Images(const TImageList& L) { return L.FQt->Images; }
};

QIcon ImageListIcon(const TImageList* List, int Index) {
    if (!List || Index < 0 || Index >= List->Count()) return QIcon();
    return QIcon(QPixmap::fromImage(TImageListAccess::Images(*List)[static_cast<size_t>(Index)]));
}

TImageList::TImageList(TComponent* AOwner) : TComponent(AOwner), FQt(std::make_unique<TQt>()) {}

// Defined here because unique_ptr needs the complete TQt to delete it.
TImageList::~TImageList() = default;

void TImageList::SetSize(int32_t AWidth, int32_t AHeight) {
    // A size of at least 1 also keeps the remainder by FWidth in AddImages from dividing by zero.
    AWidth = std::max(AWidth, 1);
    AHeight = std::max(AHeight, 1);
    if (AWidth == FWidth && AHeight == FHeight) return;
    FWidth = AWidth;
    FHeight = AHeight;
    Clear();
}

int32_t TImageList::Count() const { return static_cast<int32_t>(FQt->Images.size()); }

void TImageList::GetBitmap(int32_t Index, TBitmap& Image, TColor Background) const {
    if (Index < 0 || Index >= Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    const QImage& img = FQt->Images[static_cast<size_t>(Index)];
    // Blue is the high byte here but the low byte in a stored pixel, hence the opposite shifts
    // below. A background of 0x00FF8000 is written as FF, 80, 00.
    const uint32_t back = ColorToRGB(Background);  // 0x00BBGGRR
    Image.SetPixelFormat(pf24bit);
    Image.SetSize(img.width(), img.height());
    for (int y = 0; y < img.height(); ++y) {
        const auto* s = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
        uint8_t* d = Image.ScanLine(y);
        for (int x = 0; x < img.width(); ++x) {
            const bool opaque = (s[x] >> 24) != 0;
            // Bitmap rows are blue, green, red.
            uint8_t* p = d + ptrdiff_t(x) * 3;
            p[0] = opaque ? static_cast<uint8_t>(s[x]) : static_cast<uint8_t>(back >> 16);
            p[1] = opaque ? static_cast<uint8_t>(s[x] >> 8) : static_cast<uint8_t>(back >> 8);
            p[2] = opaque ? static_cast<uint8_t>(s[x] >> 16) : static_cast<uint8_t>(back);
        }
    }
}

int32_t TImageList::Add(const TBitmap& Image, const TBitmap* Mask) { return AddImages(Image, Mask, false, 0); }

int32_t TImageList::AddMasked(const TBitmap& Image, TColor MaskColor) {
    return AddImages(Image, nullptr, true, MaskColor);
}

// Both size checks come before the first append, so a rejected bitmap leaves the list unchanged. A
// colour key takes precedence over a mask.
int32_t TImageList::AddImages(const TBitmap& Image, const TBitmap* Mask, bool UseColor, TColor MaskColor) {
    if (Image.Height() != FHeight || Image.Width() == 0 || Image.Width() % FWidth != 0 ||
        Image.PixelFormat() == pfCustom)
        throw EInvalidOperation("Invalid image size");
    if (Mask && (Mask->Width() < Image.Width() || Mask->Height() < Image.Height() || Mask->PixelFormat() == pfCustom))
        throw EInvalidOperation("Invalid image size");
    // The key is brought to the layout of the pixels read below, and both sides drop the top byte
    // so that only colour is compared.
    const uint32_t key = UseColor ? ColorToPixel(ColorToRGB(MaskColor)) & 0xFFFFFFu : 0;
    const int32_t first = Count();
    // With 16-pixel cells and five images present, a 48-pixel bitmap is cut at 0, 16 and 32; the
    // answer is 5 and the count becomes 8.
    for (int32_t left = 0; left < Image.Width(); left += FWidth) {
        QImage img(FWidth, FHeight, QImage::Format_ARGB32);
        for (int32_t y = 0; y < FHeight; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(img.scanLine(y));
            for (int32_t x = 0; x < FWidth; ++x) {
                const uint32_t p = ReadBitmapPixel(Image, left + x, y) & 0xFFFFFFu;
                bool clear = false;
                if (UseColor)
                    clear = p == key;
                else if (Mask)
                    clear = (ReadBitmapPixel(*Mask, left + x, y) & 0xFFFFFFu) != 0;
                // A clear pixel loses its colour too, so the key colour cannot be recovered later.
                row[x] = clear ? 0u : (0xFF000000u | p);
            }
        }
        FQt->Images.push_back(img);
    }
    return first;
}

void TImageList::Delete(int32_t Index) {
    if (Index < 0 || Index >= Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    // Images after Index move down by one, so indexes held by callers shift.
    FQt->Images.erase(FQt->Images.begin() + Index);
}

void TImageList::Clear() { FQt->Images.clear(); }

bool TImageList::Transparent(int32_t Index, int32_t X, int32_t Y) const {
    if (Index < 0 || Index >= Count() || X < 0 || Y < 0 || X >= FWidth || Y >= FHeight) return false;
    return qAlpha(FQt->Images[static_cast<size_t>(Index)].pixel(X, Y)) == 0;
}

void TImageList::Draw(TPaintCanvas& Canvas, int32_t X, int32_t Y, int32_t Index, bool Enabled) const {
    if (Index < 0 || Index >= Count()) return;
    // A copy of the image, so the greyed version below never reaches the list.
    QImage img = FQt->Images[static_cast<size_t>(Index)];
    if (!Enabled) {
        // The toolkit's disabled look of an icon.
        img = QIcon(QPixmap::fromImage(img))
                  .pixmap(img.size(), QIcon::Disabled)
                  .toImage()
                  .convertToFormat(QImage::Format_ARGB32);
    }
    // Pixels are written whole, without blending. Stored alpha is 0 or 255, so the threshold of
    // 128 matters only for partial alpha in the disabled rendering.
    for (int32_t y = 0; y < img.height(); ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
        for (int32_t x = 0; x < img.width(); ++x)
            if (qAlpha(row[x]) >= 128)
                Canvas.SetPixels(X + x, Y + y, static_cast<TColor>(PixelToColor(row[x] & 0xFFFFFFu)));
    }
}

}  // namespace plat
