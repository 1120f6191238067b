#include "imaging/proc/vlrotate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/core/vlaccessscope.h"
#include "imaging/core/vlbitdepth.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/proc/vlflip.h"
#include "platform/gdi/bitmap.h"

namespace velbrin {

int64_t VLTurnBandBytes = int64_t(32) << 20;

namespace {

// Copies pixel From of row Source to pixel To of row Dest; Bits per pixel is 1, 4 or a multiple
// of 8.
inline void CopyPixel(const uint8_t* Source, int32_t From, uint8_t* Dest, int32_t To, int32_t Bits) {
    switch (Bits) {
        case 1: _SetPixelbw(Dest, To, _GetPixelbw(Source, From)); return;
        case 4: {
            const uint8_t v = (From & 1) ? (Source[From >> 1] & 0x0F) : (Source[From >> 1] >> 4);
            uint8_t& d = Dest[To >> 1];
            d = (To & 1) ? static_cast<uint8_t>((d & 0xF0) | v) : static_cast<uint8_t>((d & 0x0F) | (v << 4));
            return;
        }
        case 8: Dest[To] = Source[From]; return;
        case 24: {
            const uint8_t* s = Source + int64_t(From) * 3;
            uint8_t* d = Dest + int64_t(To) * 3;
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            return;
        }
        default: {
            const int32_t n = Bits / 8;
            std::memcpy(Dest + int64_t(To) * n, Source + int64_t(From) * n, static_cast<size_t>(n));
        }
    }
}

// Writes into destination row y of the turned picture the pixels that source rows First..Last-1
// (Rows[0] is row First) give it. W, H are the source's size.
void FillTurnedRow(const uint8_t* const* Rows, int32_t First, int32_t Last, int32_t W, int32_t H, int32_t Bits,
                   bool Clockwise, int32_t y, uint8_t* Dest) {
    // Counter-clockwise: destination row y is source column W - 1 - y, source row r its pixel r.
    // Clockwise: destination row y is source column y, source row r its pixel H - 1 - r.
    const int32_t column = Clockwise ? y : W - 1 - y;
    for (int32_t r = First; r < Last; ++r)
        CopyPixel(Rows[r - First], column, Dest, Clockwise ? H - 1 - r : r, Bits);
}

bool TurnableBits(int32_t Bits) { return Bits == 1 || Bits == 4 || (Bits > 0 && Bits % 8 == 0); }

// Fills Dest, already allocated H x W in Source's format, with Source turned.
void TurnPixels(TVLBitmap& Source, TVLBitmap& Dest, bool Clockwise) {
    const int32_t w = Source.GetWidth(), h = Source.GetHeight(), bits = Source.GetBitCount();
    const int32_t destRowLen = Dest.GetRowLen();
    TVLAccessScope readSource(Source, {vldRead});
    // Each destination row is written once per band of source rows, so it must be read back too.
    TVLAccessScope readWriteDest(Dest, {vldRead, vldWrite});
    int32_t band = h;
    if (Source.Location() == vlFile)
        band = static_cast<int32_t>(std::clamp<int64_t>(VLTurnBandBytes / std::max(1, Source.GetRowLen()), 1, h));
    std::vector<const uint8_t*> rows;
    for (int32_t first = 0; first < h; first += band) {
        const int32_t last = std::min(h, first + band);
        rows.clear();
        for (int32_t r = first; r < last; ++r) rows.push_back(Source.GetRow(r));
        for (int32_t y = 0; y < w; ++y) {
            uint8_t* d = Dest.GetScanLine(y);
            // The first band starts every row from zeros, the bits and bytes after its last pixel too.
            if (first == 0) std::memset(d, 0, static_cast<size_t>(destRowLen));
            FillTurnedRow(rows.data(), first, last, w, h, bits, Clockwise, y, d);
        }
        for (int32_t r = last - 1; r >= first; --r) Source.FreeRow(r);
    }
    Dest.FreeAllMaps();
    Source.FreeAllMaps();
}

// Dest (another bitmap than Source) becomes Source turned, with palette, Full flag and alpha channel.
void TurnInto(TVLBitmap& Source, TVLBitmap& Dest, bool Clockwise) {
    const int32_t w = Source.GetWidth(), h = Source.GetHeight();
    const bool empty = Source.IsEmpty();
    if (!empty && !TurnableBits(Source.GetBitCount())) return;
    Dest.ForceReallocate = true;
    Dest.Allocate(h, w, Source.GetPixelFormat());
    const int32_t n = std::min(Source.GetPaletteLen(), Dest.GetPaletteLen());
    for (int32_t i = 0; i < n; ++i) Dest.SetPalette(i, Source.GetPalette(i));
    if (!empty) TurnPixels(Source, Dest, Clockwise);
    Dest.Full = Source.Full;
    TVLBitmap* alpha = Source.GetHasAlphaChannel() && !empty ? Source.GetAlphaChannel() : nullptr;
    TVLBitmap* destAlpha = alpha ? Dest.GetAlphaChannel() : nullptr;
    if (!destAlpha) {
        Dest.RemoveAlphaChannel(false, 0);
        return;
    }
    destAlpha->ForceReallocate = true;
    destAlpha->Allocate(h, w, vl8g);
    if (alpha->GetWidth() == w && alpha->GetHeight() == h && alpha->GetBitCount() == 8) {
        TurnPixels(*alpha, *destAlpha, Clockwise);
        destAlpha->Full = alpha->Full;
    } else {
        destAlpha->Fill(255);   // an alpha channel out of step with its image: opaque
    }
}

// Bitmap takes over the image, palette, Full flag and alpha channel of Turned, keeping its own
// storage kind and settings.
void TakeOver(TVLBitmap& Bitmap, TVLBitmap& Turned) {
    Bitmap.AssignImage(Turned);
    Bitmap.Full = Turned.Full;
    TVLBitmap* alpha = Turned.GetHasAlphaChannel() ? Turned.GetAlphaChannel() : nullptr;
    TVLBitmap* own = alpha ? Bitmap.GetAlphaChannel() : nullptr;
    if (own) {
        own->AssignImage(*alpha);
        own->Full = alpha->Full;
    } else {
        Bitmap.RemoveAlphaChannel(false, 0);
    }
}

void Turn(TVLBitmap& Source, TVLBitmap& Dest, bool Clockwise) {
    if (&Source != &Dest) {
        TurnInto(Source, Dest, Clockwise);
        return;
    }
    TVLBitmap turned;
    turned.MinFileSize = Source.MinFileSize;
    TurnInto(Source, turned, Clockwise);
    if (!turned.IsEmpty()) TakeOver(Source, turned);
}

void TurnPlatform(const plat::TBitmap& Source, plat::TBitmap& Dest, bool Clockwise) {
    if (&Source == &Dest) {
        plat::TBitmap turned;
        TurnPlatform(Source, turned, Clockwise);
        Dest.Assign(turned);
        return;
    }
    const int32_t w = Source.Width(), h = Source.Height(), bits = Source.BitsPerPixel();
    Dest.SetPixelFormat(Source.PixelFormat());
    Dest.SetMonochrome(Source.Monochrome());
    Dest.SetSize(h, w);
    for (int32_t i = 0; i < Source.PaletteSize(); ++i) Dest.SetPaletteEntry(i, Source.GetPaletteEntry(i));
    if (Source.Empty() || !TurnableBits(bits)) return;
    std::vector<const uint8_t*> rows(static_cast<size_t>(h));
    for (int32_t r = 0; r < h; ++r) rows[static_cast<size_t>(r)] = Source.ScanLine(r);
    for (int32_t y = 0; y < w; ++y) {
        uint8_t* d = Dest.ScanLine(y);
        std::memset(d, 0, static_cast<size_t>(Dest.BytesPerLine()));
        FillTurnedRow(rows.data(), 0, h, w, h, bits, Clockwise, y, d);
    }
}

}  // namespace

void _Rot90Ex(TVLBitmap& Source, TVLBitmap& Dest) { Turn(Source, Dest, false); }
void _Rot90oEx(TVLBitmap& Source, TVLBitmap& Dest) { Turn(Source, Dest, true); }
void _Rot90Ex8(TVLBitmap& Source, TVLBitmap& Dest) { Turn(Source, Dest, false); }
void _Rot90oEx8(TVLBitmap& Source, TVLBitmap& Dest) { Turn(Source, Dest, true); }

void _Rot90(const plat::TBitmap& Source, plat::TBitmap& Dest) { TurnPlatform(Source, Dest, false); }
void _Rot90o(const plat::TBitmap& Source, plat::TBitmap& Dest) { TurnPlatform(Source, Dest, true); }

void _RotateEx(TVLBitmap& Bitmap, double Angle, bool /*Antialias*/, TRGB /*Background*/,
               const TVLProgressEvent& /*OnProgress*/, plat::TObject* /*Sender*/) {
    if (!std::isfinite(Angle)) return;
    // Thousandths of a degree, reduced into (-360000, 360000) with the sign of the angle.
    const double thousandths = std::fmod(std::trunc(Angle * 1000.0), 360000.0);
    if (!std::isfinite(thousandths) || std::fmod(thousandths, 90000.0) != 0) return;
    if (Bitmap.GetWidth() <= 0 || Bitmap.GetHeight() <= 0 || Bitmap.IsEmpty()) return;
    // Quarter turns counter-clockwise, 0..3.
    const int quarters = ((static_cast<int>(thousandths / 90000.0) % 4) + 4) % 4;
    switch (quarters) {
        case 1: Turn(Bitmap, Bitmap, false); break;
        case 2:
            _FlipEx(Bitmap, fdHorizontal);
            _FlipEx(Bitmap, fdVertical);
            break;
        case 3: Turn(Bitmap, Bitmap, true); break;
        default: break;
    }
}

}  // namespace velbrin
