#include "imaging/metadata/vlondemandbitmap.h"

#include <utility>

#include "imaging/core/vlbitmap.h"

namespace velbrin {

TVLOnDemandBitmap::TVLOnDemandBitmap() = default;
TVLOnDemandBitmap::~TVLOnDemandBitmap() = default;

TVLOnDemandBitmap& TVLOnDemandBitmap::operator=(std::unique_ptr<TVLBitmap> Bitmap) {
    FMaker = nullptr;
    FBitmap = std::move(Bitmap);
    return *this;
}

void TVLOnDemandBitmap::reset() {
    FMaker = nullptr;
    FBitmap.reset();
}

void TVLOnDemandBitmap::SetMaker(TMaker Maker) { FMaker = std::move(Maker); }

TVLBitmap* TVLOnDemandBitmap::get() const {
    if (FMaker) {
        const TMaker Maker = std::move(FMaker);
        FMaker = nullptr;  // a maker that looks at the bitmap itself must not run again
        if (!FBitmap) FBitmap = std::make_unique<TVLBitmap>();
        FBitmap->FreeImage(true);
        Maker(*FBitmap);
    }
    return FBitmap.get();
}

}  // namespace velbrin
