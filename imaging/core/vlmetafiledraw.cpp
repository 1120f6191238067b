#include "imaging/core/vlmetafiledraw.h"

#include <cstring>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vldibbitmap.h"
#include "platform/gdi/bitmap.h"

namespace velbrin {

namespace {

// The key colour a drawing with alpha starts from: red 3, green 2, blue 1.
constexpr plat::TColor kAlphaKey = plat::RGB(3, 2, 1);

// A 24-bit platform bitmap of W x H filled with Color.
void FillBitmap(plat::TBitmap& B, int32_t W, int32_t H, plat::TColor Color) {
    B.SetPixelFormat(plat::pf24bit);
    B.SetSize(W, H);
    const uint32_t c = plat::ColorToRGB(Color);
    for (int32_t y = 0; y < H; ++y) {
        uint8_t* p = B.ScanLine(y);
        for (int32_t x = 0; x < W; ++x, p += 3)
            p[0] = plat::GetBValue(c), p[1] = plat::GetGValue(c), p[2] = plat::GetRValue(c);
    }
}

}  // namespace

plat::TMetafilePlayReport VLPlayMetafile(const plat::TMetafile& Metafile, int32_t Width, int32_t Height,
                                         plat::TColor Background, bool WithAlpha, TVLBitmap& Dest) {
    plat::TBitmap drawing;
    FillBitmap(drawing, Width, Height, Background);
    plat::TMetafilePlayReport report = Metafile.Draw(drawing, {0, 0, Width, Height});
    {
        TVLDibbitmap dib;
        dib.AllocateBits(Width, Height, 24);
        for (int32_t y = 0; y < Height; ++y) std::memcpy(dib.GetScanLine(y), drawing.ScanLine(y), size_t(Width) * 3);
        Dest.CopyFromTDibBitmap(&dib);
    }
    Dest.RemoveAlphaChannel(false, 0);
    // A play stopped for the work its drawing needs would do that work again over the key colour,
    // for a picture that is refused anyway.
    if (WithAlpha && !report.OverBudget) {
        FillBitmap(drawing, Width, Height, kAlphaKey);
        Metafile.Draw(drawing, {0, 0, Width, Height});
        TVLBitmap* alpha = Dest.GetAlphaChannel();
        for (int32_t y = 0; y < Height; ++y) {
            const uint8_t* p = drawing.ScanLine(y);
            for (int32_t x = 0; x < Width; ++x, p += 3)
                Dest.SetAlpha(x, y, (p[0] == 1 && p[1] == 2 && p[2] == 3) ? 0 : 255);
        }
        alpha->SyncFull();
    }
    return report;
}

}  // namespace velbrin
