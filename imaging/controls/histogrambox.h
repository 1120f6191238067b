// A passive control that plots the histogram of an attached processing component's picture: the
// chosen channels as bars or lines scaled to the largest count, optional axis labels and a colour
// bar under the plot. Everything is drawn into a back bitmap; painting copies it.
#pragma once

#include <cstdint>
#include <memory>

#include "imaging/proc/vlhistogram.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/graphics.h"
#include "platform/rtl/sets.h"
#include "platform/ui/controls.h"

namespace velbrin {

class TVelbrinProc;

enum THistogramKindItem : uint8_t { hkRed, hkGreen, hkBlue, hkGray };
using THistogramKind = plat::TSet<THistogramKindItem>;
enum THistogramLabel : uint8_t { hlVertical, hlHorizontal };
using THistogramLabels = plat::TSet<THistogramLabel>;
enum THistogramStyle : uint8_t { hsBars, hsLines };

class THistogramBox : public plat::TCustomControl {
public:
    explicit THistogramBox(plat::TComponent* AOwner);
    ~THistogramBox() override;

    // Redraws the back bitmap and invalidates the control.
    virtual void Update();
    void Paint() override;
    void Resize() override;

    plat::TColor Background() const { return FBackground; }
    void SetBackground(plat::TColor Value);
    TVelbrinProc* AttachedVelbrinProc() const { return FProc; }
    void SetAIEP(TVelbrinProc* Value);
    THistogramKind GetHistogramKind() const { return FKind; }
    void SetHistogramKind(THistogramKind Value);
    THistogramLabels GetLabels() const { return FLabels; }
    void SetLabels(THistogramLabels Value);
    bool CompBar() const { return FCompBar; }
    void SetCompBar(bool Value);
    THistogramStyle HistogramStyle() const { return FStyle; }
    void SetHistogramStyle(THistogramStyle Value);
    plat::TColor GrayColor() const { return FGrayColor; }
    void SetGrayColor(plat::TColor Value);
    // After each update: the control's Left plus the plot's left edge, in the parent's coordinates.
    int32_t HistogramXPos() const { return FHistogramXPos; }

    // The font of the axis labels; call Update after changing it.
    plat::TFont Font;

    // The drawn picture (24 bits per pixel, the control's size).
    const plat::TBitmap& BackBitmap() const { return *FBack; }

protected:
    void Notification(plat::TComponent* AComponent, plat::TOperation Operation) override;

private:
    std::unique_ptr<plat::TBitmap> FBack;
    plat::TColor FBackground = plat::clWhite;
    TVelbrinProc* FProc = nullptr;
    THistogramKind FKind{hkGray};
    THistogramLabels FLabels{hlVertical, hlHorizontal};
    bool FCompBar = true;
    THistogramStyle FStyle = hsBars;
    plat::TColor FGrayColor = plat::clBlack;
    int32_t FHistogramXPos = 0;
};

}  // namespace velbrin
