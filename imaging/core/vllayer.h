// One layer of a layered picture: a bitmap placed over layer 0 at a position in layer-0 pixels,
// drawn with its own opacity, blend operation and optional display size. The record needs no
// display: codecs fill it (PSD layers) and a view shows a list of them.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "imaging/core/vlblend.h"
#include "imaging/core/vldefs.h"
#include "platform/gdi/bitmap.h"
#include "platform/rtl/types.h"

namespace velbrin {

class TVLBitmap;
class TVLView;

enum TVLMagnifyStyle : uint8_t { vlmRectangle, vlmEllipse };
enum TVLMagnifySource : uint8_t { vlmBackgroundLayer, vlmCanvas };

struct TVLLayerMagnification {
    bool Enabled = false;
    double Rate = 2.0;
    TVLMagnifyStyle Style = vlmRectangle;
    TVLMagnifySource Source = vlmCanvas;
};

class TVLLayer {
public:
    // With UseGiven the layer takes Bitmap itself (and owns it); otherwise it gets a new bitmap
    // it owns: empty for nullptr, else of Bitmap's size and pixel format (a platform bitmap when
    // Bitmap is held as one; contents not initialised).
    TVLLayer(TVLView* AOwner, bool UseGiven, TVLBitmap* ABitmap);
    // Shows Bitmap without owning it (Bitmap must outlive the layer or ShowBitmap(nullptr)).
    static std::unique_ptr<TVLLayer> Sharing(TVLBitmap* ABitmap);
    ~TVLLayer();
    TVLLayer(const TVLLayer&) = delete;
    TVLLayer& operator=(const TVLLayer&) = delete;

    // The defaults of a new layer; Owner, Bitmap, OwnsBitmap, the own filter and Name stay.
    void SetDefaults();
    // Display size: Width (Height) when not 0, else the bitmap's.
    int32_t GetWidth() const;
    int32_t GetHeight() const;

    // Takes the settings and a copy of the pixels (with the alpha channel) of Source; Owner stays.
    void Assign(const TVLLayer& Source);

    // Hands the layer a bitmap it owns, with the platform bitmap that bitmap wraps if any (the
    // bitmap is freed first); the previous owned bitmap is freed.
    void TakeBitmap(std::unique_ptr<TVLBitmap> ABitmap, std::unique_ptr<plat::TBitmap> APlatformBitmap = nullptr);
    // Shows Bitmap without owning it; an owned bitmap is freed. nullptr leaves a new empty own one.
    void ShowBitmap(TVLBitmap* ABitmap);

    int32_t Width = 0, Height = 0;
    TVLView* Owner = nullptr;
    TVLBitmap* Bitmap = nullptr;  // never nullptr
    bool Visible = true;
    bool ShowBox = true;
    int32_t Transparency = 255;  // opacity 0..255
    int32_t PosX = 0, PosY = 0;
    plat::TRect ClientRect;
    bool Cropped = false;
    bool Locked = false;
    bool Selectable = true;
    TVLLayerMagnification Magnification;
    TVLRenderOperation Operation = vllNormal;
    std::vector<uint8_t> UserData;
    bool OwnsBitmap = true;
    TResampleFilter ResampleFilter = rfNone;
    bool UseResampleFilter = false;
    std::string Name;
    bool IsMask = false;       // the user mask of the layer before it in a list
    int32_t DrawInfo[8] = {};  // destination x, y, w, h and source x, y, w, h of the last drawing
    bool DrawOuter = false;

private:
    void FreeOwned();
    std::unique_ptr<TVLBitmap> FOwned;
    std::unique_ptr<plat::TBitmap> FOwnedPlatform;  // the platform bitmap FOwned wraps, if any
};

using TVLLayerList = std::vector<std::unique_ptr<TVLLayer>>;

// What a view with layers lets non-visual components (the I/O component's PSD entry points) do
// with them. A view without layers answers nullptr for TVLView::LayerHost.
// The result of a PSD load read on a worker thread for a view: the merged image (layer 0's
// image when the file has no layers) and the layers, owned until the main thread applies them.
struct TVLLayerHandOver {
    TVLLayerHandOver();
    ~TVLLayerHandOver();
    std::unique_ptr<TVLBitmap> Composite;
    TVLLayerList Layers;
};

class TVLLayerHost {
public:
    virtual ~TVLLayerHost();
    virtual int32_t LayersCount() = 0;
    virtual TVLLayer* GetLayer(int32_t Index) = 0;
    // The index of the layer whose bitmap is the view's current bitmap; -1 when none is.
    virtual int32_t LayersCurrent() const { return -1; }
    // Removes every layer but layer 0.
    virtual void LayersClear() = 0;
    // Appends a new empty layer and answers its index.
    virtual int32_t LayersAdd() = 0;
    // Dest becomes the composition of every layer, at layer 0's size.
    virtual void LayersDrawTo(TVLBitmap& Dest) = 0;

    // Layer 0 takes List[0] and a new layer is added for each further one. Main thread only.
    void AssignLayers(const TVLLayerList& List);
    // Any thread: keeps a load's layers until ApplyHandedLayers (a worker thread then posts
    // VLM_LAYERS to the view, whose handler applies them on the main thread).
    void HandOverLayers(std::unique_ptr<TVLLayerHandOver> Layers);
    // Main thread: applies the kept hand-overs, oldest first: LayersClear, then the layers
    // (AssignLayers), or the merged image into layer 0 when the file had none.
    void ApplyHandedLayers();

private:
    std::mutex FHandOverLock;
    std::vector<std::unique_ptr<TVLLayerHandOver>> FHandedOver;  // guarded by FHandOverLock
};

}  // namespace velbrin
