// One layer of a single-image view: a bitmap placed over layer 0 at a position in layer-0 pixels,
// drawn with its own opacity, blend operation and optional display size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/vlblend.h"
#include "imaging/core/vldefs.h"
#include "platform/gdi/bitmap.h"
#include "platform/rtl/types.h"

namespace velbrin {

class TVLBitmap;
class TVelbrinView;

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
    // With UseGiven the layer takes Bitmap itself; otherwise it gets a new bitmap: empty for
    // nullptr, else of Bitmap's size and pixel format (a platform bitmap when Bitmap is held as
    // one; the contents are not initialised). The layer owns its bitmap in every case.
    TVLLayer(TVelbrinView* AOwner, bool UseGiven, TVLBitmap* ABitmap);
    // Frees the bitmap (and the platform bitmap it wraps) when it owns it.
    ~TVLLayer();
    TVLLayer(const TVLLayer&) = delete;
    TVLLayer& operator=(const TVLLayer&) = delete;

    // The defaults of a new layer; Owner, Bitmap, OwnsBitmap, the own filter and Name stay.
    void SetDefaults();
    // Display size: Width (Height) when not 0, else the bitmap's.
    int32_t GetWidth() const;
    int32_t GetHeight() const;

    // Hands the layer a bitmap it owns together with the platform bitmap that bitmap wraps (the
    // bitmap goes first). The previous owned bitmap is freed.
    void TakeBitmap(std::unique_ptr<TVLBitmap> ABitmap, std::unique_ptr<plat::TBitmap> APlatformBitmap);
    // Shows Bitmap without owning it; an owned bitmap is freed.
    void ShowBitmap(TVLBitmap* ABitmap);

    int32_t Width = 0, Height = 0;
    TVelbrinView* Owner = nullptr;
    TVLBitmap* Bitmap = nullptr;
    bool Visible = true;
    bool ShowBox = true;
    int32_t Transparency = 255;
    int32_t PosX = 0, PosY = 0;
    plat::TRect ClientRect;
    bool Cropped = false;
    bool Locked = false;
    bool Selectable = true;
    TVLLayerMagnification Magnification;
    TVLRenderOperation Operation = vllNormal;
    std::vector<uint8_t> UserData;   // the application's block, freed with the layer
    bool OwnsBitmap = true;
    TResampleFilter ResampleFilter = rfNone;
    bool UseResampleFilter = false;
    std::string Name;
    bool IsMask = false;
    int32_t DrawInfo[8] = {};   // destination x, y, w, h and source x, y, w, h of the last drawing
    bool DrawOuter = false;

private:
    void FreeOwned();
    std::unique_ptr<TVLBitmap> FOwned;
    std::unique_ptr<plat::TBitmap> FOwnedPlatform;   // the platform bitmap FOwned wraps, if any
};

}  // namespace velbrin
