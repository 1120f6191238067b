#include "imaging/metadata/vlondemandbitmap.h"

#include <cstring>
#include <utility>

#include "imaging/core/vlbitmap.h"

namespace velbrin {

namespace {

// A 64-bit fingerprint of the bitmap's size, format and pixels (a multiply-xor over 8-byte words):
// cheap enough for a thumbnail, and it tells a bitmap changed in place from the one made.
uint64_t Fingerprint(TVLBitmap* B) {
    constexpr uint64_t kPrime = 0x100000001B3ull;
    uint64_t H = 0xCBF29CE484222325ull;
    auto Mix = [&](uint64_t W) {
        H = (H ^ W) * kPrime;
        H ^= H >> 29;
    };
    if (!B) return H;
    Mix(uint64_t(B->IsEmpty()));
    if (B->IsEmpty()) return H;
    Mix(uint64_t(uint32_t(B->GetWidth())) << 32 | uint32_t(B->GetHeight()));
    Mix(uint64_t(B->GetPixelFormat()));
    const size_t RowBytes = size_t((int64_t(B->GetWidth()) * B->GetBitCount() + 7) / 8);
    for (int32_t y = 0; y < B->GetHeight(); ++y) {
        const uint8_t* Row = B->GetScanLine(y);
        size_t k = 0;
        for (; k + 8 <= RowBytes; k += 8) {
            uint64_t W;
            std::memcpy(&W, Row + k, 8);
            Mix(W);
        }
        uint64_t Last = 0;
        std::memcpy(&Last, Row + k, RowBytes - k);
        Mix(Last);
    }
    return H;
}

}  // namespace

TVLOnDemandBitmap::TVLOnDemandBitmap() = default;
TVLOnDemandBitmap::~TVLOnDemandBitmap() = default;

TVLOnDemandBitmap& TVLOnDemandBitmap::operator=(std::unique_ptr<TVLBitmap> Bitmap) {
    FMaker = nullptr;
    FOrigin.reset();
    FBitmap = std::move(Bitmap);
    return *this;
}

void TVLOnDemandBitmap::reset() {
    FMaker = nullptr;
    FOrigin.reset();
    FBitmap.reset();
}

void TVLOnDemandBitmap::SetMaker(TMaker Maker, TOrigin Origin) {
    FMaker = std::move(Maker);
    FOrigin = FMaker ? std::move(Origin) : nullptr;
}

const std::vector<uint8_t>* TVLOnDemandBitmap::Origin() const {
    if (!FOrigin) return nullptr;
    if (FMaker) return FOrigin.get();
    return Fingerprint(FBitmap.get()) == FMadePrint ? FOrigin.get() : nullptr;
}

void TVLOnDemandBitmap::Assign(const TVLOnDemandBitmap& Source) {
    if (&Source == this) return;
    FMaker = Source.FMaker;
    FOrigin = Source.FOrigin;
    FMadePrint = Source.FMadePrint;
    if (FMaker || !Source.FBitmap) {
        FBitmap.reset();
        return;
    }
    // A copy of a bitmap changed since it was made must not pass for the made one.
    if (FOrigin && !Source.Origin()) FOrigin.reset();
    if (!FBitmap) FBitmap = std::make_unique<TVLBitmap>();
    FBitmap->Assign(Source.FBitmap.get());
}

TVLBitmap* TVLOnDemandBitmap::get() const {
    if (FMaker) {
        const TMaker Maker = std::move(FMaker);
        FMaker = nullptr;  // a maker that looks at the bitmap itself must not run again
        if (!FBitmap) FBitmap = std::make_unique<TVLBitmap>();
        FBitmap->FreeImage(true);
        Maker(*FBitmap);
        if (FOrigin) FMadePrint = Fingerprint(FBitmap.get());
    }
    return FBitmap.get();
}

}  // namespace velbrin
