/*
 * Lets platform picture code work on a library bitmap that each graphic owns. Drawing, sizing and
 * clipboard transfers go straight to that bitmap, while stream loads and saves pass through the
 * I/O component attached to it in the constructor. The methods here that replace or resize the
 * image call Changed() once the bitmap has its new state. A single static table links extensions
 * to graphic classes, and both registering and unregistering walk it.
 */
#include "imaging/io/vlgraphicadapters.h"

#include "imaging/core/vldib.h"
#include "platform/rtl/streams.h"

namespace velbrin {

TVLGraphicBase::TVLGraphicBase(int32_t FileType)
    : FBitmap(std::make_unique<TVLBitmap>()), FIO(std::make_unique<TVelbrinIO>(nullptr)), FFileType(FileType) {
    FIO->SetAttachedVLBitmap(FBitmap.get());
}

TVLGraphicBase::~TVLGraphicBase() {
    // The I/O component holds a plain pointer to the bitmap, so it must go first.
    FIO.reset();
    FBitmap.reset();
}

void TVLGraphicBase::Assign(plat::TGraphic& Source) {
    if (&Source == this) return;
    if (auto* other = dynamic_cast<TVLGraphicBase*>(&Source)) {
        FBitmap->Assign(other->FBitmap.get());
        Changed();
        return;
    }
    if (auto* platform = dynamic_cast<plat::TBitmapGraphic*>(&Source)) {
        plat::TBitmap& b = platform->Bitmap();
        // The conversion works on the source's own bitmap, so a pf8bit source is itself 24-bit
        // afterwards.
        if (b.PixelFormat() != plat::pf1bit && b.PixelFormat() != plat::pf24bit) VLConvertTBitmapTo24(b);
        FBitmap->CopyFromTBitmap(&b);
        Changed();
        return;
    }
    plat::TGraphic::Assign(Source);
}

void TVLGraphicBase::Draw(plat::TCanvas& Canvas, const plat::TRect& Rect) {
    // Right and Bottom lie outside the rectangle: (10, 20, 110, 70) renders 100 by 50 pixels.
    FBitmap->RenderToCanvas(&Canvas, Rect.Left, Rect.Top, Rect.Right - Rect.Left, Rect.Bottom - Rect.Top, Filter, 1.0);
}

void TVLGraphicBase::SetWidth(int32_t Value) {
    FBitmap->SetWidth(Value);
    Changed();
}

void TVLGraphicBase::SetHeight(int32_t Value) {
    FBitmap->SetHeight(Value);
    Changed();
}

void TVLGraphicBase::LoadFromStream(plat::TStream& Stream) {
    FIO->LoadFromStreamFormat(Stream, FFileType);
    // Reached also after a load that failed without raising; a stream exception skips it.
    Changed();
}

void TVLGraphicBase::SaveToStream(plat::TStream& Stream) { FIO->SaveToStream(Stream, FFileType); }

void TVLGraphicBase::LoadFromClipboardFormat(uint32_t Format, const std::vector<uint8_t>& Data) {
    if (Format != plat::CF_DIB) return;
    FBitmap->CopyFromDIB(TVLPackedDIB(Data));
    Changed();
}

void TVLGraphicBase::SaveToClipboardFormat(uint32_t& Format, std::vector<uint8_t>& Data) {
    Data = FBitmap->CreateDIB().Bytes();
    Format = plat::CF_DIB;
}

const std::vector<TVLPictureFormat>& VLPictureFormats() {
    using plat::MakeGraphic;
    // Built on the first call and kept, so the returned reference stays valid.
    static const std::vector<TVLPictureFormat> formats = {
        {{"TIF", "TIFF", "FAX", "G3N", "G3F"}, "TIFF Bitmap", &MakeGraphic<TVLTIFFImage>},
        {{"GIF"}, "CompuServe Bitmap", &MakeGraphic<TVLGIFImage>},
        {{"JPG", "JPEG", "JPE"}, "JPEG Bitmap", &MakeGraphic<TVLJpegImage>},
        {{"PCX"}, "PaintBrush", &MakeGraphic<TVLPCXImage>},
        {{"DIB", "RLE"}, "Windows Bitmap", &MakeGraphic<TVLBMPImage>},
        {{"PNG"}, "Portable Network Graphics", &MakeGraphic<TVLPNGImage>},
        {{"TGA", "TARGA", "VDA", "ICB", "VST", "PIX"}, "Targa Bitmap", &MakeGraphic<TVLTGAImage>},
        {{"PXM", "PPM", "PGM", "PBM"}, "Portable Pixmap, GreyMap, BitMap", &MakeGraphic<TVLPXMImage>},
        {{"JP2"}, "JPEG2000", &MakeGraphic<TVLJP2Image>},
        {{"J2K", "JPC", "J2C"}, "JPEG2000 Code Stream", &MakeGraphic<TVLJ2KImage>},
        {{"PSD"}, "Adobe PSD", &MakeGraphic<TVLPSDImage>},
    };
    return formats;
}

void VLRegisterFormats() {
    // One registration per extension: the TIFF row alone makes five, all with the same class.
    for (const TVLPictureFormat& f : VLPictureFormats())
        for (const std::string& ext : f.Extensions) plat::TPicture::RegisterFileFormat(ext, f.Description, f.Class);
}

void VLUnregisterFormats() {
    for (const TVLPictureFormat& f : VLPictureFormats()) {
        try {
            // Unregistering goes by class, so one call per row is enough. The try sits inside the
            // loop so that a failing row does not stop the later ones.
            plat::TPicture::UnregisterGraphicClass(f.Class);
        } catch (...) {
            // The picture's registry may already be gone at shutdown.
        }
    }
}

}  // namespace velbrin
