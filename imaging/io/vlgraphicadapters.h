// The library's formats as graphic classes of the platform's picture: each class keeps its image
// in a library bitmap and loads and saves it through a private I/O component in its own file
// format, so that pictures of every format can be shown wherever the platform takes a picture.
// VLRegisterFormats registers them with the picture by extension.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vldefs.h"
#include "imaging/io/velbrinio.h"
#include "platform/gdi/picture.h"

namespace velbrin {

class TVLGraphicBase : public plat::TGraphic {
public:
    // File type 0: loads by content, saves nothing.
    TVLGraphicBase() : TVLGraphicBase(VLFileTypeUnknown) {}
    ~TVLGraphicBase() override;

    TVLBitmap& VLBitmap() { return *FBitmap; }
    int32_t FileType() const { return FFileType; }
    // The filter Draw renders with.
    TResampleFilter Filter = rfNone;
    // Why the last load or save failed ("" when it did not). Loads and saves raise nothing for bad
    // data: a picture that could not be read keeps the image it had.
    std::string AbortReason() const { return FIO->AbortReason(); }

    // Another library graphic: a copy of its bitmap. A platform bitmap graphic: its bitmap is
    // made 24-bit first unless it is 1-bit or 24-bit, then copied. Others: EConvertError.
    void Assign(plat::TGraphic& Source) override;
    // The whole image rendered into Rect with Filter, gamma 1.0.
    void Draw(plat::TCanvas& Canvas, const plat::TRect& Rect) override;
    // Always false, also before any image was loaded.
    bool Empty() override { return false; }
    int32_t Width() override { return FBitmap->GetWidth(); }
    int32_t Height() override { return FBitmap->GetHeight(); }
    void SetWidth(int32_t Value) override;
    void SetHeight(int32_t Value) override;
    // Through the I/O component in the class's file format; the stream's own errors pass on.
    void LoadFromStream(plat::TStream& Stream) override;
    void SaveToStream(plat::TStream& Stream) override;
    // CF_DIB: the packed DIB becomes the image (EReadError for one that does not hold what its
    // header says); other formats are ignored. The saved form is a packed DIB of the whole image.
    void LoadFromClipboardFormat(uint32_t Format, const std::vector<uint8_t>& Data) override;
    void SaveToClipboardFormat(uint32_t& Format, std::vector<uint8_t>& Data) override;

protected:
    explicit TVLGraphicBase(int32_t FileType);

private:
    std::unique_ptr<TVLBitmap> FBitmap;
    std::unique_ptr<TVelbrinIO> FIO;  // declared after the bitmap: freed before it
    int32_t FFileType;
};

#define VL_GRAPHIC_CLASS(Name, Type)                                                            \
    class Name : public TVLGraphicBase { /* NOLINT(bugprone-macro-parentheses): a class name */ \
    public:                                                                                     \
        Name() : TVLGraphicBase(Type) {}                                                        \
    }
VL_GRAPHIC_CLASS(TVLTIFFImage, VLFileTypeTIFF);
VL_GRAPHIC_CLASS(TVLGIFImage, VLFileTypeGIF);
VL_GRAPHIC_CLASS(TVLJpegImage, VLFileTypeJPEG);
VL_GRAPHIC_CLASS(TVLPCXImage, VLFileTypePCX);
VL_GRAPHIC_CLASS(TVLBMPImage, VLFileTypeBMP);
VL_GRAPHIC_CLASS(TVLICOImage, VLFileTypeICO);
VL_GRAPHIC_CLASS(TVLPNGImage, VLFileTypePNG);
VL_GRAPHIC_CLASS(TVLTGAImage, VLFileTypeTGA);
VL_GRAPHIC_CLASS(TVLPXMImage, VLFileTypePXM);
VL_GRAPHIC_CLASS(TVLJP2Image, VLFileTypeJP2);
VL_GRAPHIC_CLASS(TVLJ2KImage, VLFileTypeJ2K);
VL_GRAPHIC_CLASS(TVLPSDImage, VLFileTypePSD);
#undef VL_GRAPHIC_CLASS

// One registration of VLRegisterFormats.
struct TVLPictureFormat {
    std::vector<std::string> Extensions;
    std::string Description;
    plat::TGraphicClass Class;
};
// The eleven registrations in their order (TIFF, GIF, JPEG, PCX, BMP, PNG, TGA, PXM, JP2, J2K,
// PSD). "BMP" stays with the platform's bitmap; the icon class is not registered.
const std::vector<TVLPictureFormat>& VLPictureFormats();
void VLRegisterFormats();
void VLUnregisterFormats();

}  // namespace velbrin
