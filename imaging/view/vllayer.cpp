/*
 * Keeps a layer's bitmap together with its ownership and display settings. Bitmap is the pointer
 * to read, while FOwned and FOwnedPlatform hold what the layer must free. The constructor,
 * TakeBitmap and ShowBitmap keep these in step, and replacing an owned bitmap makes earlier
 * pointers to it invalid.
 */
#include "imaging/view/vllayer.h"

#include "imaging/core/vlbitmap.h"

namespace velbrin {

TVLLayer::TVLLayer(TVelbrinView* AOwner, bool UseGiven, TVLBitmap* ABitmap) : Owner(AOwner) {
    if (UseGiven) {
        FOwned.reset(ABitmap);
        Bitmap = ABitmap;
    } else if (!ABitmap) {
        FOwned = std::make_unique<TVLBitmap>();
        Bitmap = FOwned.get();
    } else if (ABitmap->Location() == vlTBitmap && ABitmap->GetVclBitmap()) {
        plat::TBitmap* like = ABitmap->GetVclBitmap();
        // The layer's bitmap wraps this one, so it has to live as long as FOwned does.
        FOwnedPlatform = std::make_unique<plat::TBitmap>();
        FOwnedPlatform->SetPixelFormat(like->PixelFormat());
        FOwnedPlatform->SetSize(like->Width(), like->Height());
        FOwned = std::make_unique<TVLBitmap>();
        FOwned->EncapsulateTBitmap(FOwnedPlatform.get(), true);
        Bitmap = FOwned.get();
    } else {
        FOwned = std::make_unique<TVLBitmap>(ABitmap->GetWidth(), ABitmap->GetHeight(), ABitmap->GetPixelFormat());
        Bitmap = FOwned.get();
    }
    OwnsBitmap = true;
    SetDefaults();
}

// Left alone, the members would be destroyed in reverse order, platform bitmap first, so the
// release is done explicitly here.
TVLLayer::~TVLLayer() { FreeOwned(); }

void TVLLayer::FreeOwned() {
    FOwned.reset();   // before the platform bitmap it may wrap
    FOwnedPlatform.reset();
}

void TVLLayer::SetDefaults() {
    Width = Height = 0;
    Visible = true;
    ShowBox = true;
    Transparency = 255;
    PosX = PosY = 0;
    ClientRect = plat::TRect{};
    Cropped = false;
    Locked = false;
    Selectable = true;
    Magnification = TVLLayerMagnification{};
    Operation = vllNormal;
    UserData.clear();
    IsMask = false;
    for (int32_t& v : DrawInfo) v = 0;
    DrawOuter = false;
}

// 0 means no size of its own: a bitmap 640 pixels wide shows at 640 until Width is set to, say,
// 320.
int32_t TVLLayer::GetWidth() const { return Width != 0 ? Width : (Bitmap ? Bitmap->GetWidth() : 0); }
int32_t TVLLayer::GetHeight() const { return Height != 0 ? Height : (Bitmap ? Bitmap->GetHeight() : 0); }

void TVLLayer::TakeBitmap(std::unique_ptr<TVLBitmap> ABitmap, std::unique_ptr<plat::TBitmap> APlatformBitmap) {
    FreeOwned();
    FOwnedPlatform = std::move(APlatformBitmap);
    FOwned = std::move(ABitmap);
    Bitmap = FOwned.get();
    OwnsBitmap = true;
}

void TVLLayer::ShowBitmap(TVLBitmap* ABitmap) {
    if (ABitmap == Bitmap) return;
    if (FOwned.get() != ABitmap) FreeOwned();
    Bitmap = ABitmap;
    // The second test matters for nullptr, which equals an empty FOwned but must not count as
    // owned.
    OwnsBitmap = FOwned.get() == ABitmap && ABitmap;
}

}  // namespace velbrin
