// Shared pieces of the geometric workers (rotations, lens, distortions): rounding as the workers
// define it, whole-image row tables, and handing a computed image back to its bitmap with the
// alpha channel kept the same size.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "imaging/core/vlaccessscope.h"
#include "imaging/core/vlbitdepth.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlcolorhelpers.h"
#include "imaging/core/vlmath.h"

namespace velbrin::geomwork {

// Every row of a bitmap at once, for workers that read rows in any order. A bitmap held in a
// temporary file is copied to memory; the others are read in place.
class TRowTable {
public:
    explicit TRowTable(TVLBitmap& B) {
        const int32_t h = B.GetHeight();
        const size_t rowLen = size_t(B.GetRowLen());
        FRows.resize(size_t(h));
        TVLAccessScope read(B, {vldRead});
        if (B.Location() == vlFile) {
            FCopy.resize(rowLen * size_t(h));
            for (int32_t y = 0; y < h; ++y) {
                std::memcpy(FCopy.data() + rowLen * size_t(y), B.GetScanLine(y), rowLen);
                FRows[size_t(y)] = FCopy.data() + rowLen * size_t(y);
            }
            B.FreeAllMaps();
        } else {
            for (int32_t y = 0; y < h; ++y) FRows[size_t(y)] = B.GetScanLine(y);
        }
    }
    const uint8_t* operator[](int32_t Row) const { return FRows[size_t(Row)]; }

private:
    std::vector<uint8_t> FCopy;
    std::vector<const uint8_t*> FRows;
};

// A new in-memory bitmap of Source's format, palette, row alignment and dither method.
inline void MakeLike(TVLBitmap& Source, TVLBitmap& Result, int32_t Width, int32_t Height) {
    Result.MinFileSize = std::numeric_limits<int32_t>::max();
    Result.SetLocation(vlMemory);
    Result.SetBitAlignment(Source.BitAlignment());
    Result.DitherMethod = Source.DitherMethod;
    Result.Allocate(Width, Height, Source.GetPixelFormat());
    const int32_t n = std::min(Source.GetPaletteLen(), Result.GetPaletteLen());
    for (int32_t i = 0; i < n; ++i) Result.SetPalette(i, Source.GetPalette(i));
}

// The value TVLBitmap::Fill takes to paint Color in Bitmap's format: grey formats its grey level
// at their own scale, vl8p the nearest palette entry, the colour formats the colour itself.
inline double FillValueFor(TVLBitmap& Bitmap, plat::TColor Color) {
    const TRGB c = TColor2TRGB(Color);
    const int32_t grey = std::clamp(_RGBToGray(c), 0, 255);
    switch (Bitmap.GetPixelFormat()) {
        case vl1g: return grey >= 128 ? 1 : 0;
        case vl8g: return grey;
        case vl16g: return grey * 257;
        case vl32f: return grey / 255.0;
        case vl8p: {
            const int32_t n = Bitmap.GetPaletteLen();
            if (n < 1 || !Bitmap.Palette()) return 0;
            return _GetSimilColor(std::span<const TRGB>(Bitmap.Palette(), size_t(n)), n, c);
        }
        default: return TRGB2TColor(c);
    }
}

// The bytes of one pixel of Bitmap's format (whole bytes per pixel) filled with Value.
inline std::vector<uint8_t> PixelBytesOfFill(TVLBitmap& Bitmap, double Value) {
    TVLBitmap one;
    one.MinFileSize = std::numeric_limits<int32_t>::max();
    one.SetLocation(vlMemory);
    one.Allocate(1, 1, Bitmap.GetPixelFormat());
    one.Fill(Value);
    const uint8_t* p = one.GetScanLine(0);
    return std::vector<uint8_t>(p, p + std::max(1, one.GetBitCount() / 8));
}

// Bitmap takes over the pixels and palette of Result (made by MakeLike), keeping its alpha
// channel. An image in plain memory takes Result's storage without a copy; others are copied into.
inline void Adopt(TVLBitmap& Bitmap, TVLBitmap& Result) {
    if (Bitmap.Location() == vlMemory && !Bitmap.MemoryEncapsulated() && !Bitmap.GetHasAlphaChannel() &&
        !Bitmap.IsAlpha() && Bitmap.BitAlignment() == Result.BitAlignment()) {
        const int32_t minFileSize = Bitmap.MinFileSize;
        const TVLMemoryAllocator allocator = Bitmap.MemoryAllocator;
        Result.SwitchTo(Bitmap);
        Bitmap.MinFileSize = minFileSize;
        Bitmap.MemoryAllocator = allocator;
        Bitmap.Full = false;
        return;
    }
    Bitmap.AssignImage(Result);
}

// Takes the alpha channel out of Bitmap as a separate in-memory vl8g copy (nullptr when it has
// none), so that a worker can transform it like the image and put it back with PutAlpha.
inline std::unique_ptr<TVLBitmap> TakeAlpha(TVLBitmap& Bitmap) {
    if (!Bitmap.GetHasAlphaChannel()) return nullptr;
    auto copy = std::make_unique<TVLBitmap>();
    copy->MinFileSize = std::numeric_limits<int32_t>::max();
    copy->SetLocation(vlMemory);
    copy->Assign(Bitmap.GetAlphaChannel());
    Bitmap.RemoveAlphaChannel(false, 0);
    return copy;
}

// Gives Bitmap the alpha channel Alpha when it has the image's size (else none), Full recomputed.
inline void PutAlpha(TVLBitmap& Bitmap, std::unique_ptr<TVLBitmap> Alpha) {
    if (!Alpha || Alpha->IsEmpty()) return;
    if (Alpha->GetWidth() != Bitmap.GetWidth() || Alpha->GetHeight() != Bitmap.GetHeight()) return;
    TVLBitmap* own = Bitmap.GetAlphaChannel();
    if (!own) return;
    own->AssignImage(*Alpha);
    own->SyncFull();
}

// Reports Percent through OnProgress when it is assigned.
inline void Report(const TVLProgressEvent& OnProgress, plat::TObject* Sender, int32_t Percent) {
    if (OnProgress) OnProgress(Sender, Percent);
}

}  // namespace velbrin::geomwork
