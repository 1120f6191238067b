/*
 * Keeps a layer's Bitmap pointer usable whether the layer owns the bitmap or borrows it, and moves
 * lists of layers into a view. FOwned holds the owned bitmap and FOwnedPlatform the platform
 * bitmap it may wrap; TakeBitmap and ShowBitmap switch between owning and borrowing and keep
 * OwnsBitmap in step. For a load done on a worker thread, HandOverLayers queues the result under a
 * lock, and ApplyHandedLayers later takes the queue and puts the layers into the host.
 */
#include "imaging/core/vllayer.h"

#include "imaging/core/vlbitmap.h"

namespace velbrin {

TVLLayer::TVLLayer(TVLView* AOwner, bool UseGiven, TVLBitmap* ABitmap) : Owner(AOwner) {
    // UseGiven with a null bitmap falls through to the last branch, so the layer still gets an
    // empty bitmap of its own.
    if (UseGiven && ABitmap != nullptr) {
        FOwned.reset(ABitmap);
    } else if (ABitmap != nullptr && ABitmap->Location() == vlTBitmap && ABitmap->GetVclBitmap()) {
        plat::TBitmap* like = ABitmap->GetVclBitmap();
        FOwnedPlatform = std::make_unique<plat::TBitmap>();
        FOwnedPlatform->SetPixelFormat(like->PixelFormat());
        FOwnedPlatform->SetSize(like->Width(), like->Height());
        FOwned = std::make_unique<TVLBitmap>();
        FOwned->EncapsulateTBitmap(FOwnedPlatform.get(), true);
    } else {
        FOwned = std::make_unique<TVLBitmap>();
        if (ABitmap != nullptr && !ABitmap->IsEmpty())
            FOwned->Allocate(ABitmap->GetWidth(), ABitmap->GetHeight(), ABitmap->PixelFormat());
    }
    Bitmap = FOwned.get();
}

void TVLLayer::FreeOwned() {
    FOwned.reset();  // before the platform bitmap it may wrap
    FOwnedPlatform.reset();
}

std::unique_ptr<TVLLayer> TVLLayer::Sharing(TVLBitmap* ABitmap) {
    // The constructor's empty bitmap is a placeholder that ShowBitmap frees; a null ABitmap leaves
    // a new empty one.
    auto Layer = std::make_unique<TVLLayer>(nullptr, false, nullptr);
    Layer->ShowBitmap(ABitmap);
    return Layer;
}

TVLLayer::~TVLLayer() { FreeOwned(); }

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
    for (int32_t& v : DrawInfo) v = 0;
    DrawOuter = false;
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
    DrawOuter = Source.DrawOuter;
    // Copies into the bitmap this layer already shows, so a borrowed bitmap is overwritten too and
    // ownership does not change.
    Bitmap->Assign(Source.Bitmap);
}

void TVLLayer::TakeBitmap(std::unique_ptr<TVLBitmap> ABitmap, std::unique_ptr<plat::TBitmap> APlatformBitmap) {
    FreeOwned();
    FOwnedPlatform = std::move(APlatformBitmap);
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
    if (ABitmap == Bitmap) return;
    // The owned bitmap survives if it is the one to show; freeing it would leave Bitmap dangling.
    if (FOwned.get() != ABitmap) FreeOwned();
    Bitmap = ABitmap;
    OwnsBitmap = FOwned.get() == ABitmap;
}

// --- TVLLayerHandOver and TVLLayerHost --------------------------------------------------------

TVLLayerHandOver::TVLLayerHandOver() : Composite(std::make_unique<TVLBitmap>()) {}
TVLLayerHandOver::~TVLLayerHandOver() = default;

TVLLayerHost::~TVLLayerHost() = default;

void TVLLayerHost::AssignLayers(const TVLLayerList& List) {
    if (List.empty()) return;
    // Layer 0 is reused, so a list of three calls LayersAdd twice. Layers already above it stay
    // unless LayersClear ran before.
    GetLayer(0)->Assign(*List[0]);
    for (size_t i = 1; i < List.size(); ++i) GetLayer(LayersAdd())->Assign(*List[i]);
}

void TVLLayerHost::HandOverLayers(std::unique_ptr<TVLLayerHandOver> Layers) {
    if (!Layers) return;
    std::lock_guard<std::mutex> lock(FHandOverLock);
    FHandedOver.push_back(std::move(Layers));
}

void TVLLayerHost::ApplyHandedLayers() {
    std::vector<std::unique_ptr<TVLLayerHandOver>> handed;
    {
        // The queue is swapped out so the lock is not held while layers are applied; a hand-over
        // arriving meanwhile waits for the next call.
        std::lock_guard<std::mutex> lock(FHandOverLock);
        handed.swap(FHandedOver);
    }
    for (const auto& h : handed) {
        LayersClear();
        if (h->Layers.empty())
            GetLayer(0)->Bitmap->Assign(h->Composite.get());
        else
            AssignLayers(h->Layers);
    }
}

}  // namespace velbrin
