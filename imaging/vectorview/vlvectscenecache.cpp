/*
 * Holds the picture before and after the objects are drawn, plus the drawing's key, and returns
 * the second when the first and the key recur. After a miss the order is StoreUnder, the drawing,
 * StoreOver; only the last makes the cache valid.
 */
#include "imaging/vectorview/vlvectscenecache.h"

#include <algorithm>
#include <cstring>

namespace velbrin {

namespace {

// The bytes of a row's pixels (the row's padding left out); 0 for formats the cache does not keep.
size_t RowBytes(const plat::TBitmap& B) {
    const int32_t bits = B.BitsPerPixel();
    if (bits != 24 && bits != 32) return 0;
    // Three pixels at 24 bits give 9 bytes.
    return static_cast<size_t>(B.Width()) * static_cast<size_t>(bits / 8);
}

void CopyPixels(const plat::TBitmap& Source, plat::TBitmap& Dest) {
    const size_t n = RowBytes(Source);
    for (int32_t y = 0; y < Source.Height(); ++y) std::memcpy(Dest.ScanLine(y), Source.ScanLine(y), n);
}

// Dest made the size and format of Source, then its pixels copied.
void Keep(const plat::TBitmap& Source, plat::TBitmap& Dest) {
    if (Dest.PixelFormat() != Source.PixelFormat()) Dest.SetPixelFormat(Source.PixelFormat());
    if (Dest.Width() != Source.Width() || Dest.Height() != Source.Height())
        Dest.SetSize(Source.Width(), Source.Height());
    CopyPixels(Source, Dest);
}

}  // namespace

bool TVLVectSceneCache::SameFormat(const plat::TBitmap& A, const plat::TBitmap& B) {
    // The RowBytes test also rejects zero width, so a cleared cache never matches.
    return A.PixelFormat() == B.PixelFormat() && A.Width() == B.Width() && A.Height() == B.Height() && RowBytes(A) > 0;
}

// Cheap tests come first, and Dest is written only after every row has matched, so a false result
// leaves it untouched.
bool TVLVectSceneCache::Restore(plat::TBitmap& Dest, const TVLVectSceneKey& Key) const {
    if (!FValid || !SameFormat(Dest, FUnder) || !SameFormat(Dest, FOver) || !(Key == FKey)) return false;
    const size_t n = RowBytes(Dest);
    const plat::TBitmap& dest = Dest;
    for (int32_t y = 0; y < dest.Height(); ++y)
        if (std::memcmp(dest.ScanLine(y), FUnder.ScanLine(y), n) != 0) return false;
    CopyPixels(FOver, Dest);
    return true;
}

void TVLVectSceneCache::StoreUnder(const plat::TBitmap& Dest) {
    // FOver and FKey still belong to the previous picture and must not be paired with the new
    // FUnder.
    FValid = false;
    if (RowBytes(Dest) == 0 || Dest.Empty()) return;
    Keep(Dest, FUnder);
}

void TVLVectSceneCache::StoreOver(const plat::TBitmap& Dest, TVLVectSceneKey Key) {
    // Dest changed size or format since StoreUnder, or its format is not kept.
    if (!SameFormat(Dest, FUnder)) {
        Clear();
        return;
    }
    Keep(Dest, FOver);
    FKey = std::move(Key);
    FValid = true;
}

void TVLVectSceneCache::Clear() {
    FValid = false;
    FKey = {};
    FUnder.SetSize(0, 0);
    FOver.SetSize(0, 0);
}

}  // namespace velbrin
