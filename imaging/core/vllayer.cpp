#include "imaging/core/vllayer.h"

#include "imaging/core/vlbitmap.h"

namespace velbrin {

TVLLayer::TVLLayer(TVLView* AOwner, bool UseGiven, TVLBitmap* ABitmap) : Owner(AOwner) {
    if (UseGiven && ABitmap != nullptr) {
        FOwned.reset(ABitmap);
    } else {
        FOwned = std::make_unique<TVLBitmap>();
        if (ABitmap != nullptr && !ABitmap->IsEmpty())
            FOwned->Allocate(ABitmap->GetWidth(), ABitmap->GetHeight(), ABitmap->PixelFormat());
    }
    Bitmap = FOwned.get();
}

std::unique_ptr<TVLLayer> TVLLayer::Sharing(TVLBitmap* ABitmap) {
    auto Layer = std::make_unique<TVLLayer>(nullptr, false, nullptr);
    Layer->ShowBitmap(ABitmap);
    return Layer;
}

TVLLayer::~TVLLayer() = default;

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
    UseResampleFilter = false;
    IsMask = false;
}

int32_t TVLLayer::GetWidth() const { return Width != 0 ? Width : Bitmap->GetWidth(); }
int32_t TVLLayer::GetHeight() const { return Height != 0 ? Height : Bitmap->GetHeight(); }

void TVLLayer::Assign(const TVLLayer& Source) {
    if (&Source == this) return;
    Width = Source.Width;
    Height = Source.Height;
    Visible = Source.Visible;
    ShowBox = Source.ShowBox;
    Transparency = Source.Transparency;
    PosX = Source.PosX;
    PosY = Source.PosY;
    ClientRect = Source.ClientRect;
    Cropped = Source.Cropped;
    Locked = Source.Locked;
    Selectable = Source.Selectable;
    Magnification = Source.Magnification;
    Operation = Source.Operation;
    UserData = Source.UserData;
    ResampleFilter = Source.ResampleFilter;
    UseResampleFilter = Source.UseResampleFilter;
    Name = Source.Name;
    IsMask = Source.IsMask;
    Bitmap->Assign(Source.Bitmap);
}

void TVLLayer::TakeBitmap(std::unique_ptr<TVLBitmap> ABitmap) {
    FOwned = std::move(ABitmap);
    if (!FOwned) FOwned = std::make_unique<TVLBitmap>();
    Bitmap = FOwned.get();
    OwnsBitmap = true;
}

void TVLLayer::ShowBitmap(TVLBitmap* ABitmap) {
    if (ABitmap == nullptr) {
        TakeBitmap(nullptr);
        return;
    }
    FOwned.reset();
    Bitmap = ABitmap;
    OwnsBitmap = false;
}

}  // namespace velbrin
